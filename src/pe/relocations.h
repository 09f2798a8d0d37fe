// The base relocation directory: its blocks, and each block's entries read from the file
// when asked for, so a directory of millions of entries costs a few bytes per block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

struct RelocationBlock {
  std::uint64_t offset = 0;  // of the 8-byte block header
  std::uint32_t pageRva = 0;
  std::uint32_t sizeOfBlock = 0;
  std::uint32_t count = 0;       // the entries read: (SizeOfBlock - 8) / 2, less any past the end of the file
  std::uint64_t firstEntry = 0;  // the number of entries of the blocks before this one
};

struct RelocationEntry {
  std::uint8_t type = 0;  // the high 4 bits
  std::uint32_t rva = 0;  // the page RVA plus the low 12 bits
};

struct Relocations {
  std::vector<RelocationBlock> blocks;  // in file order
  std::uint64_t entryCount = 0;         // of all blocks, type-0 padding included
  std::array<std::uint64_t, 16> typeCounts{};
  Diagnostics diagnostics{"relocations"};
};

// Reads blocks inside the directory's Size until one whose SizeOfBlock is below 8 or
// that runs past the directory or the file.
Relocations ReadRelocations(const PeHeaders& headers, ByteView file);

// Entry `index` of block `block` (both exist).
RelocationEntry RelocationAt(const RelocationBlock& block, std::uint32_t index, ByteView file);

// The type's name without its IMAGE_REL_BASED_ prefix ("HIGHLOW", "DIR64", ...), or its
// number in decimal for a type without a common name.
std::string RelocationTypeName(std::uint8_t type);

}  // namespace tessor
