// Section headers as records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pe/file_bytes.h"

namespace tessor {

// One 40-byte section header.
struct SectionEntry {
  std::string Name;  // the 8 name bytes up to the first zero byte
  std::int32_t VirtualSize = 0;
  std::int32_t VirtualAddress = 0;
  std::int32_t SizeOfRawData = 0;
  std::int32_t PointerToRawData = 0;
  std::int32_t PointerToRelocations = 0;
  std::int32_t PointerToLinenumbers = 0;
  std::uint16_t NumberOfRelocations = 0;
  std::uint16_t NumberOfLinenumbers = 0;
  std::int32_t Characteristics = 0;
};

// Reads one section header at a file offset; fields past the end of the file are 0.
SectionEntry ReadSectionEntry(ByteView file, std::uint64_t offset);

// The virtual address of a file offset: imageBase + VirtualAddress + the offset's
// distance from PointerToRawData, for the first section whose raw data holds it.
std::optional<std::uint64_t> OffsetToAddress(std::span<const SectionEntry> sections, std::uint64_t imageBase,
                                             std::uint64_t offset);

}  // namespace tessor
