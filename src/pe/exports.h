// The export directory as records: its fields, the names in AddressOfNames order, and
// every entry of the export address table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

// One entry of AddressOfNames, with the function its ordinal index selects. Texts are
// views of the file's bytes.
struct ExportName {
  std::uint16_t ordinalIndex = 0;  // from AddressOfNameOrdinals
  std::uint32_t functionRva = 0;   // AddressOfFunctions[ordinalIndex]
  std::string_view name;
};

// One entry of the export address table whose RVA is not 0.
struct ExportFunction {
  static constexpr std::uint32_t kNoName = 0xFFFFFFFF;
  std::uint32_t index = 0;  // in the address table; the ordinal is Base + index
  std::uint32_t rva = 0;
  std::uint32_t name = kNoName;  // the first entry of `names` that selects it
  bool isForwarder = false;      // the RVA lies inside the export directory
  std::string_view forwarder;    // then the text there: "DLL.Function"
};

struct ExportTable {
  // A directory is present when the file has the signature, the directory's Size is
  // above 0, its 40 bytes lie whole in the file and its Name is not 0.
  bool present = false;
  std::uint64_t directoryOffset = 0;
  std::uint32_t Characteristics = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint16_t MajorVersion = 0;
  std::uint16_t MinorVersion = 0;
  std::uint32_t Name = 0;
  std::uint32_t Base = 0;
  std::uint32_t NumberOfFunctions = 0;
  std::uint32_t NumberOfNames = 0;
  std::uint32_t AddressOfFunctions = 0;
  std::uint32_t AddressOfNames = 0;
  std::uint32_t AddressOfNameOrdinals = 0;
  std::optional<std::string_view> moduleName;  // nullopt when Name lies outside the file

  // In AddressOfNames order, until an entry, its ordinal index or its function cannot
  // be read, or the names exceed their budget.
  std::vector<ExportName> names;
  // In address-table order, until the table runs past the end of the file.
  std::vector<ExportFunction> functions;
  Diagnostics diagnostics{"exports"};
};

ExportTable ReadExports(const PeHeaders& headers, ByteView file);

}  // namespace tessor
