/*
 * Builds the text that the import hash is taken from, out of the parsed import table. Imports by
 * ordinal are named through tables compiled in from an include file. Hashing the text is left to
 * the caller.
 */
#include "identity/imphash.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tessor {

namespace {

struct OrdinalName {
  std::uint16_t ordinal;
  std::string_view name;
};
struct OrdinalTable {
  std::string_view dll;
  // Must be sorted by ordinal, because OrdinalImportName binary-searches it with lower_bound.
  std::initializer_list<OrdinalName> names;  // by ordinal
};

// Made at build time from python3-pefile's tables (scripts/gen-ordinal-names.py).
const OrdinalTable kTables[] = {
#include "ordinal_names.inc"
};

// Only ASCII A to Z are lowered; every other byte, including UTF-8 sequences, passes through
// unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// The lowercased DLL name is compared whole with each table's name. An unknown DLL or ordinal
// gives "ord" and the number, for example ordinal 115 becomes "ord115".
std::string OrdinalImportName(std::string_view dll, std::uint16_t ordinal) {
  const std::string lower = Lower(dll);
  for (const OrdinalTable& table : kTables) {
    if (table.dll != lower) continue;
    const auto it = std::lower_bound(table.names.begin(), table.names.end(), ordinal,
                                     [](const OrdinalName& n, std::uint16_t o) { return n.ordinal < o; });
    if (it != table.names.end() && it->ordinal == ordinal) return std::string(it->name);
  }
  return "ord" + std::to_string(ordinal);
}

std::optional<std::string> ImphashInput(const ImportTable& imports) {
  std::string text;
  bool any = false;
  for (const ImportDll& dll : imports.dlls) {
    std::string library = Lower(dll.name);
    // Only the last extension is examined: "MSVCRT.DLL" becomes "msvcrt", "a.b.dll" becomes "a.b",
    // and "x.exe" keeps its extension.
    if (const auto dot = library.rfind('.'); dot != std::string::npos) {
      const std::string_view extension = std::string_view(library).substr(dot + 1);
      if (extension == "dll" || extension == "ocx" || extension == "sys") library.resize(dot);
    }
    for (std::size_t i = 0; i < dll.functionCount; ++i) {
      // The functions of every DLL sit in one flat array, and firstFunction with functionCount
      // pick out this DLL's run.
      const ImportFunction& f = imports.functions[dll.firstFunction + i];
      // The ordinal lookup gets the DLL's original name, not the stripped `library`.
      const std::string name = f.byOrdinal ? OrdinalImportName(dll.name, f.hintOrOrdinal) : std::string(f.name);
      // A nameless import adds nothing, not even a comma. A named one adds, for example,
      // "kernel32.exitprocess" for ExitProcess from KERNEL32.dll.
      if (name.empty()) continue;
      if (any) text += ',';
      any = true;
      text += library;
      text += '.';
      text += Lower(name);
    }
  }
  if (!any) return std::nullopt;
  return text;
}

}  // namespace tessor
