// The import table as records: each descriptor with its DLL name, and each imported
// function with its slot and its hint and name or its ordinal.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

// One imported function. Texts are views of the file's bytes.
struct ImportFunction {
  std::uint32_t slotRva = 0;        // FirstThunk + the slot's index times the thunk width
  std::uint16_t hintOrOrdinal = 0;  // the hint of an import by name, the ordinal of one by ordinal
  bool byOrdinal = false;
  std::uint64_t slotOffset = 0;  // the slot's file offset
  std::uint64_t slotValue = 0;   // the value stored in the slot in the file
  std::string_view name;         // empty for an import by ordinal
};

// One import descriptor; its functions are functions[firstFunction, firstFunction + functionCount)
// of the table.
struct ImportDll {
  std::uint64_t descriptorOffset = 0;
  std::uint32_t OriginalFirstThunk = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint32_t ForwarderChain = 0;
  std::uint32_t Name = 0;
  std::uint32_t FirstThunk = 0;
  std::string_view name;  // the DLL's name; empty when it lies outside the file
  std::size_t firstFunction = 0;
  std::size_t functionCount = 0;
};

struct ImportTable {
  std::vector<ImportDll> dlls;            // in descriptor order
  std::vector<ImportFunction> functions;  // in descriptor order, and in thunk order within one
  Diagnostics diagnostics{"imports"};
};

// Walks every import descriptor until one whose Name is 0 or one that cannot be read
// whole, and every thunk of each until a zero slot or a slot, lookup value or hint/name
// that cannot be read. PE32+ images have 8-byte thunks with the ordinal flag in bit 63.
// In a well-formed file every slot is a distinct place in the file, so the slots of all
// descriptors together are bounded by the file's thunk-sized pieces, and the names
// together by a budget of their own: a hostile chain that reuses slots or names ends.
ImportTable ReadImports(const PeHeaders& headers, ByteView file);

// The descriptor a function of the table belongs to.
const ImportDll& DllOf(const ImportTable& table, std::size_t function);

}  // namespace tessor
