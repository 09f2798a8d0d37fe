// The bound import directory: the DLLs the image was bound against, with their time
// stamps and forwarder references.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

struct BoundForwarder {
  std::uint32_t TimeDateStamp = 0;
  std::string_view name;
};

struct BoundImport {
  std::uint64_t offset = 0;
  std::uint32_t TimeDateStamp = 0;
  std::string_view name;
  std::vector<BoundForwarder> forwarders;
};

struct BoundImportTable {
  std::vector<BoundImport> dlls;
  Diagnostics diagnostics{"bound imports"};
};

// Descriptors are read until an all-zero one, within the file.
BoundImportTable ReadBoundImports(const PeHeaders& headers, ByteView file);

}  // namespace tessor
