/*
 * Turns 40-byte section headers into SectionEntry records and maps file offsets to virtual
 * addresses through them. OffsetToAddress scans the list that ReadSectionEntry fills, in list
 * order.
 */
#include "pe/sections.h"

#include "pe/layout.h"

namespace tessor {

SectionEntry ReadSectionEntry(ByteView file, std::uint64_t offset) {
  const auto h = file.Read<layout::SectionHeader>(offset);
  // Each 32-bit field is kept reinterpreted as signed, so a stored value of 0x80000000 or above
  // reads back negative.
  auto s32 = [](const layout::U32& field) { return static_cast<std::int32_t>(field.value()); };
  SectionEntry e;
  for (const std::uint8_t b : h.Name) {
    if (b == 0) break;
    e.Name += static_cast<char>(b);
  }
  e.VirtualSize = s32(h.VirtualSize);
  e.VirtualAddress = s32(h.VirtualAddress);
  e.SizeOfRawData = s32(h.SizeOfRawData);
  e.PointerToRawData = s32(h.PointerToRawData);
  e.PointerToRelocations = s32(h.PointerToRelocations);
  e.PointerToLinenumbers = s32(h.PointerToLinenumbers);
  e.NumberOfRelocations = h.NumberOfRelocations;
  e.NumberOfLinenumbers = h.NumberOfLinenumbers;
  e.Characteristics = s32(h.Characteristics);
  return e;
}

std::optional<std::uint64_t> OffsetToAddress(std::span<const SectionEntry> sections, std::uint64_t imageBase,
                                             std::uint64_t offset) {
  const auto off = static_cast<std::int64_t>(offset);
  for (const auto& s : sections) {
    const std::int64_t raw = s.PointerToRawData;
    // A section whose SizeOfRawData is 0 or negative holds no offset; e.g. raw 0x400, size 0x200,
    // VirtualAddress 0x1000: offset 0x450 gives imageBase + 0x1050.
    if (raw <= off && off < raw + s.SizeOfRawData)
      return imageBase + static_cast<std::uint64_t>(std::int64_t{s.VirtualAddress} + (off - raw));
  }
  return std::nullopt;
}

}  // namespace tessor
