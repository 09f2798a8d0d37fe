// The delay-load import directory: per DLL its descriptor and the functions by name or
// ordinal with the RVAs of their slots, in the RVA-based and the old VA-based forms.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pe/imports.h"

namespace tessor {

struct DelayImportDll {
  std::uint64_t descriptorOffset = 0;
  std::uint32_t Attributes = 0;
  bool vaBased = false;  // bit 0 of Attributes clear: the fields below are VAs in the file
  // The fields as RVAs (a VA-based descriptor's VAs less the image base).
  std::uint32_t DllNameRVA = 0;
  std::uint32_t ModuleHandleRVA = 0;
  std::uint32_t ImportAddressTableRVA = 0;
  std::uint32_t ImportNameTableRVA = 0;
  std::uint32_t BoundImportAddressTableRVA = 0;
  std::uint32_t UnloadInformationTableRVA = 0;
  std::uint32_t TimeDateStamp = 0;
  std::string_view name;
  std::size_t firstFunction = 0;
  std::size_t functionCount = 0;
};

struct DelayImportTable {
  std::vector<DelayImportDll> dlls;
  // slotRva is the RVA of the function's slot in the delay import address table,
  // slotOffset its file offset and slotValue the value it holds in the file.
  std::vector<ImportFunction> functions;
  Diagnostics diagnostics{"delay imports"};
};

// Walks the descriptors until an all-zero one (or one without a name or an address
// table) and each name table until its zero entry, bounded like the import walk.
DelayImportTable ReadDelayImports(const PeHeaders& headers, ByteView file);

}  // namespace tessor
