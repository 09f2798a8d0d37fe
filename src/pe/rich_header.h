// The Rich header that Microsoft's linkers write into the DOS stub: which tools built
// the file's objects, how many of each.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

struct RichEntry {
  std::uint16_t productId = 0;
  std::uint16_t build = 0;
  std::uint32_t count = 0;
};

struct RichHeader {
  bool present = false;
  std::uint64_t offset = 0;     // of "DanS" (XOR the key)
  std::uint64_t endOffset = 0;  // past the key that follows "Rich"
  std::uint32_t key = 0;
  std::uint32_t computedChecksum = 0;
  bool checksumValid = false;
  std::vector<RichEntry> entries;
  Diagnostics diagnostics{"rich header"};
};

// Looks for "Rich" and its key between the DOS header and the NT headers, and back from
// it for "DanS" XOR the key.
RichHeader ReadRichHeader(const PeHeaders& headers, ByteView file);

}  // namespace tessor
