// The naming passes after the sweep: signature matches, then export names, then the
// names of the imports that thunks jump through.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "disasm/subroutines.h"
#include "pe/exports.h"
#include "pe/imports.h"

namespace tessor {

// A signature entry's match: the address it titles, its name and its library.
struct SignatureName {
  std::uint64_t address = 0;
  std::string_view name;
  std::string_view library;
};

struct NamingInput {
  std::uint64_t imageBase = 0;
  bool wideAddresses = false;                 // PE32+: addresses keep all 64 bits
  std::span<const SignatureName> signatures;  // in the order of the signature list
  std::span<const ExportName> exports;        // in AddressOfNames order
  std::span<const ImportFunction> imports;    // in descriptor and thunk order
};

// The three passes, in order:
// 1. signatures: the first match at an entry's address gives its title and library;
// 2. exports: every export whose RVA plus the image base is an entry's address titles
//    it, later ones over earlier ones and over signatures;
// 3. thunks: an entry whose title holds the bracketed address of an import slot (the
//    slot's RVA plus the image base) takes the import's name as its title and that name
//    followed by "()" as its listing; of several imports of one slot the last wins.
// Addresses compare as the address texts show them: the low 32 bits for PE32.
void NameSubroutines(std::vector<SubroutineEntry>& entries, const NamingInput& input);

}  // namespace tessor
