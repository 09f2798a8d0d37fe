/*
 * Reads the bound import directory into a list of DLLs. The directory's RVA is mapped to a file
 * offset, and descriptors are then read one after another, each followed by its forwarder
 * references as records of the same size. Reading stops at a descriptor whose three fields are all
 * zero. Module names are offsets from the directory's start, read from the file as zero-terminated
 * text, and each problem becomes a note in the table's diagnostics.
 */
#include "pe/bound_imports.h"

namespace tessor {

BoundImportTable ReadBoundImports(const PeHeaders& headers, ByteView file) {
  BoundImportTable table;
  const auto dir = PresentDirectory(headers, kBoundImportDirectory);
  if (!dir) return table;
  // The table lies in the headers, where an RVA is its own file offset.
  const auto mapped = MappedOffset(headers, file, dir->rva);
  if (!mapped) {
    table.diagnostics.Add(0, "bound import directory lies outside the file");
    return table;
  }
  const std::uint64_t start = *mapped;
  constexpr std::uint64_t kRecord = sizeof(layout::BoundImportDescriptor);
  auto name = [&](std::uint16_t offset) -> std::string_view {
    bool cut = false;
    const auto text = ReadZeroTerminated(file, static_cast<std::int64_t>(start + offset), kNameLimit, &cut);
    if (!text) table.diagnostics.Add(start + offset, "bound import name lies outside the file");
    return text.value_or(std::string_view{});
  };
  // Descriptors and forwarder references are records of the file, each read once.
  for (std::uint64_t at = start;;) {
    if (!file.HoldsRecord<layout::BoundImportDescriptor>(at)) {
      table.diagnostics.Add(at, "bound import directory runs past the end of the file without its terminating entry");
      return table;
    }
    const auto d = file.Read<layout::BoundImportDescriptor>(at);
    if (d.TimeDateStamp == 0 && d.OffsetModuleName == 0 && d.NumberOfModuleForwarderRefs == 0) return table;
    BoundImport dll;
    dll.offset = at;
    dll.TimeDateStamp = d.TimeDateStamp;
    dll.name = name(d.OffsetModuleName);
    at += kRecord;
    for (std::uint16_t i = 0; i < d.NumberOfModuleForwarderRefs; ++i, at += kRecord) {
      // A forwarder record past the file ends this loop with `at` left on it. The outer loop's
      // check at that same offset then adds the note and returns, after this DLL is kept.
      if (!file.HoldsRecord<layout::BoundImportDescriptor>(at)) break;
      const auto f = file.Read<layout::BoundImportDescriptor>(at);
      dll.forwarders.push_back({f.TimeDateStamp, name(f.OffsetModuleName)});
    }
    table.dlls.push_back(std::move(dll));
  }
}

}  // namespace tessor
