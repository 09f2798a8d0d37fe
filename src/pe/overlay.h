// The overlay: data appended after the end of the image's last section in the file.
#pragma once

#include <cstdint>

#include "pe/pe_headers.h"

namespace tessor {

struct Overlay {
  bool present = false;
  std::uint64_t offset = 0;  // where the image ends in the file
  std::uint64_t size = 0;
  Diagnostics diagnostics{"overlay"};
};

// The end of the headers and of every section's raw data (PointerToRawData +
// SizeOfRawData) is where the image ends in the file; what follows is the overlay. None
// when nothing follows, and none when a section's raw data runs past the end of the
// file (then the file is cut short, not extended).
Overlay FindOverlay(const PeHeaders& headers, ByteView file);

}  // namespace tessor
