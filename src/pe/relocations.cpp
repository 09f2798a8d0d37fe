/*
 * Reads the base relocation directory as a list of block records with per-type entry counts, and
 * decodes a single entry from the file bytes only when asked. ReadRelocations finds the directory
 * through MappedOffset and walks its blocks one after another. RelocationAt reads entry `index` as
 * the 16-bit word at the block's offset + 8 + 2 × index. RelocationTypeName turns an entry's type
 * into text for display.
 */
#include "pe/relocations.h"

namespace tessor {

Relocations ReadRelocations(const PeHeaders& headers, ByteView file) {
  Relocations r;
  const auto dir = PresentDirectory(headers, kBaseRelocationDirectory);
  if (!dir) return r;
  const auto start = MappedOffset(headers, file, dir->rva);
  if (!start) {
    r.diagnostics.Add(0, "base relocation directory lies outside the file");
    return r;
  }
  const std::uint64_t end = *start + dir->size;
  std::uint64_t at = *start;
  // A further block is read only if its whole header fits before the directory's end.
  while (at + sizeof(layout::BaseRelocationBlock) <= end) {
    if (!file.HoldsRecord<layout::BaseRelocationBlock>(at)) {
      r.diagnostics.Add(at, "base relocation block runs past the end of the file");
      break;
    }
    const auto header = file.Read<layout::BaseRelocationBlock>(at);
    if (header.SizeOfBlock < sizeof header) {
      // A size of 0 would read this block for ever; one below 8 cannot hold its header.
      if (header.SizeOfBlock != 0 || header.VirtualAddress != 0)
        r.diagnostics.Add(
            at, "base relocation block of size " + std::to_string(header.SizeOfBlock) + " ends the directory");
      break;
    }
    RelocationBlock block;
    block.offset = at;
    block.pageRva = header.VirtualAddress;
    block.sizeOfBlock = header.SizeOfBlock;
    // For example, a SizeOfBlock of 12 gives (12 - 8) / 2 = 2 entries.
    std::uint64_t entries = (header.SizeOfBlock - sizeof header) / 2;
    if (at + header.SizeOfBlock > end)
      r.diagnostics.Add(at, "base relocation block runs past the end of the directory");
    // HoldsRecord has already shown that the header lies in the file, so this subtraction cannot
    // wrap.
    const std::uint64_t present = (file.size() - at - sizeof header) / 2;
    if (entries > present) {
      r.diagnostics.Add(at, "base relocation block runs past the end of the file");
      entries = present;
    }
    block.count = static_cast<std::uint32_t>(entries);
    // The entry numbering runs across all blocks, so the first block starts at 0.
    block.firstEntry = r.entryCount;
    // A type is 4 bits (0 to 15), so it always indexes one of the 16 counters.
    for (std::uint32_t i = 0; i < block.count; ++i) ++r.typeCounts[RelocationAt(block, i, file).type];
    r.entryCount += block.count;
    r.blocks.push_back(block);
    // A block that overruns the directory or is cut short by the file is kept but ends the walk.
    if (at + header.SizeOfBlock > end || block.count < (header.SizeOfBlock - sizeof header) / 2) break;
    at += header.SizeOfBlock;
  }
  return r;
}

RelocationEntry RelocationAt(const RelocationBlock& block, std::uint32_t index, ByteView file) {
  const std::uint16_t value = file.U16(block.offset + sizeof(layout::BaseRelocationBlock) + 2 * std::uint64_t{index});
  // For example, the word 0xA123 gives type 10 (DIR64) and the RVA pageRva + 0x123.
  return {static_cast<std::uint8_t>(value >> 12), block.pageRva + (value & 0x0FFFu)};
}

std::string RelocationTypeName(std::uint8_t type) {
  switch (type) {
    case 0: return "ABSOLUTE";
    case 1: return "HIGH";
    case 2: return "LOW";
    case 3: return "HIGHLOW";
    case 4: return "HIGHADJ";
    case 10: return "DIR64";
    default: return std::to_string(type);
  }
}

}  // namespace tessor
