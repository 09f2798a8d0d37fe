// PE images embedded in the analysed file.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/file_bytes.h"

namespace tessor {

struct EmbeddedImage {
  std::uint64_t offset = 0;  // 0-based offset of the "MZ"
  std::uint64_t length = 0;  // size on disk (the largest end of a section's raw data), clamped to the end of the file
  std::uint16_t machine = 0;
  std::uint16_t magic = 0;  // of the optional header: 0x10B PE32, 0x20B PE32+
  std::uint16_t subsystem = 0;
  std::uint16_t characteristics = 0;
};

// Every image found, in file order. A candidate is an "MZ" at offset 1 or later whose
// NT headers the header probe finds with their file header inside the file, with 1 to
// 96 sections whose table lies inside the file. The search resumes right after each
// candidate's "MZ".
std::vector<EmbeddedImage> ScanEmbeddedImages(ByteView file);

}  // namespace tessor
