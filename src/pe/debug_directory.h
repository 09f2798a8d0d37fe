// The debug directory's entries as records.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

struct DebugEntry {
  std::uint64_t offset = 0;  // of the 28-byte entry
  std::uint32_t Characteristics = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint16_t MajorVersion = 0;
  std::uint16_t MinorVersion = 0;
  std::uint32_t Type = 0;
  std::uint32_t SizeOfData = 0;
  std::uint32_t AddressOfRawData = 0;
  std::uint32_t PointerToRawData = 0;
};

struct DebugDirectory {
  // The entries that lie whole in the file, in order: as many as the directory's Size
  // (taken as unsigned) holds, and at least the first when the Size is not 0.
  std::vector<DebugEntry> entries;
  // How many entries the Size holds: Size / 28.
  std::uint64_t declaredCount = 0;
  Diagnostics diagnostics{"debug"};
};

DebugDirectory ReadDebugDirectory(const PeHeaders& headers, ByteView file);

}  // namespace tessor
