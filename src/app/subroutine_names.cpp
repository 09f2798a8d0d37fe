/*
 * Gathers the signature matches as address, name and library entries, then passes them with the
 * image base, address width, export names and imports to the naming routine that fills the
 * subroutine list.
 */
#include "app/subroutine_names.h"

#include <vector>

#include "disasm/subroutine_naming.h"

namespace tessor {

void NameSubroutines(Analysis& a) {
  std::vector<SignatureName> signatures;
  // With no signature library loaded, the signature list passed on stays empty.
  if (a.signatures) {
    const SignatureLibrary& library = a.signatures->library();
    signatures.reserve(a.signatureMatches.size());
    for (const SignatureMatch& match : a.signatureMatches) {
      // Each match holds an index into the library's files and one into that file's entries.
      const SignatureFile& file = library.files[match.file];
      signatures.push_back({match.address, file.entries[match.entry].name, file.library});
    }
  }
  NamingInput input;
  input.imageBase = a.imageBase;
  input.wideAddresses = a.headers.isPe32Plus;
  input.signatures = signatures;
  input.exports = a.exports.names;
  input.imports = a.imports.functions;
  NameSubroutines(a.subroutines, input);
}

}  // namespace tessor
