/*
 * Reads the delay-load import directory into one record per DLL, with the DLL's functions in one
 * shared list. ReadDelayImports finds the directory's file offset and runs Walk with the thunk
 * width of PE32 or PE32+. Walk reads descriptors until one lacks a name or a table, then walks
 * that DLL's name table. Two budgets are shared by every DLL, one for thunk entries and one for
 * name bytes, so a hostile file cannot make the walk run without bound.
 */
#include "pe/delay_imports.h"

namespace tessor {

namespace {

template <typename Format>
void Walk(const PeHeaders& headers, ByteView file, std::uint64_t start, DelayImportTable& table) {
  using Thunk = typename Format::Thunk;
  constexpr std::uint64_t width = sizeof(Thunk);
  Diagnostics& notes = table.diagnostics;
  // The thunk entries of all DLLs together are bounded by how many thunks the file could hold. For
  // example, a 1 MiB PE32+ file with 8-byte thunks gives 131072.
  std::uint64_t slotBudget = file.size() / width;
  // The name bytes of all DLLs are bounded by 16 MiB plus 16 times the file size.
  std::uint64_t nameBudget = (std::uint64_t{16} << 20) + 16 * file.size();

  // The loop has no condition and ends only through a return.
  for (std::uint64_t at = start;; at += sizeof(layout::DelayLoadDescriptor)) {
    if (!file.HoldsRecord<layout::DelayLoadDescriptor>(at)) {
      notes.Add(at, "delay import descriptors run past the end of the file without a terminating entry");
      return;
    }
    const auto d = file.Read<layout::DelayLoadDescriptor>(at);
    // A descriptor that lacks any of the three RVAs ends the walk. A note is left only when the
    // three are not all zero.
    if (d.DllNameRVA == 0 || d.ImportAddressTableRVA == 0 || d.ImportNameTableRVA == 0) {
      if (d.DllNameRVA != 0 || d.ImportAddressTableRVA != 0 || d.ImportNameTableRVA != 0)
        notes.Add(at, "delay import descriptor without a name or its tables ends the directory");
      return;
    }
    DelayImportDll dll;
    dll.descriptorOffset = at;
    dll.Attributes = d.Attributes;
    dll.vaBased = !(d.Attributes & 1);
    // The old form holds VAs; an address below the image base is taken as an RVA.
    auto rva = [&](std::uint32_t value) -> std::uint32_t {
      // With ImageBase 0x400000, 0x401000 becomes 0x1000, while 0x2000 and 0 stay as they are.
      if (!dll.vaBased || value == 0 || value < headers.ImageBase) return value;
      return static_cast<std::uint32_t>(value - headers.ImageBase);
    };
    dll.DllNameRVA = rva(d.DllNameRVA);
    dll.ModuleHandleRVA = rva(d.ModuleHandleRVA);
    dll.ImportAddressTableRVA = rva(d.ImportAddressTableRVA);
    dll.ImportNameTableRVA = rva(d.ImportNameTableRVA);
    dll.BoundImportAddressTableRVA = rva(d.BoundImportAddressTableRVA);
    dll.UnloadInformationTableRVA = rva(d.UnloadInformationTableRVA);
    dll.TimeDateStamp = d.TimeDateStamp;
    bool cut = false;
    const auto nameAt = MappedOffset(headers, file, dll.DllNameRVA);
    if (const auto name =
            nameAt ? ReadZeroTerminated(file, static_cast<std::int64_t>(*nameAt), kNameLimit, &cut) : std::nullopt)
      dll.name = *name;
    else notes.Add(at, "delay-loaded DLL's name lies outside the file");
    // functionCount, set after the name table walk, counts from this index in table.functions.
    dll.firstFunction = table.functions.size();

    const auto names = MappedOffset(headers, file, dll.ImportNameTableRVA);
    const auto slots = MappedOffset(headers, file, dll.ImportAddressTableRVA);
    if (!names) notes.Add(at, "delay import name table lies outside the file");
    // The name table is walked only when it maps into the file. The address table may still be
    // missing.
    for (std::uint64_t i = 0; names; ++i) {
      const std::uint64_t entryAt = *names + i * width;
      // When the thunk budget runs out, the whole walk ends, but the current DLL is still kept
      // with the functions found so far.
      if (slotBudget == 0) {
        notes.Add(entryAt, "delay import entries outnumber the file's thunks; the walk ends here");
        dll.functionCount = table.functions.size() - dll.firstFunction;
        table.dlls.push_back(dll);
        return;
      }
      --slotBudget;
      if (!file.HoldsRecord<Thunk>(entryAt)) {
        notes.Add(entryAt, "delay import name table runs past the end of the file");
        break;
      }
      const std::uint64_t entry = file.Read<Thunk>(entryAt).Value;
      // A zero entry ends this DLL's list.
      if (entry == 0) break;
      ImportFunction f;
      // slotRva is computed even when the address table does not map, and it wraps within 32 bits.
      f.slotRva = static_cast<std::uint32_t>(dll.ImportAddressTableRVA + i * width);
      // slotOffset and slotValue stay at their defaults unless the address table holds this slot.
      if (slots && file.HoldsRecord<Thunk>(*slots + i * width)) {
        f.slotOffset = *slots + i * width;
        f.slotValue = file.Read<Thunk>(f.slotOffset).Value;
      }
      if (entry & Format::kOrdinalFlag) {
        f.byOrdinal = true;
        // An import by ordinal keeps the low 16 bits of the entry.
        f.hintOrOrdinal = static_cast<std::uint16_t>(entry & 0xFFFF);
      } else {
        // The hint/name RVA also goes through rva(), so VA-based descriptors are converted here as
        // well.
        const auto hintName = MappedOffset(headers, file, rva(static_cast<std::uint32_t>(entry)));
        // The 2-byte hint is read from the record, and the name starts right after it.
        const auto text = hintName && file.HoldsRecord<layout::ImportByName>(*hintName)
                              ? ReadZeroTerminated(file, static_cast<std::int64_t>(*hintName + 2), kNameLimit, &cut)
                              : std::nullopt;
        if (!text) {
          notes.Add(entryAt, "hint and name of a delay import lie outside the file");
          // This ends only this DLL's list. The DLL is still kept, and the next descriptor is
          // read.
          break;
        }
        if (text->size() > nameBudget) {
          notes.Add(entryAt, "delay import names exceed the budget for this file; the walk ends here");
          break;
        }
        nameBudget -= text->size();
        f.hintOrOrdinal = file.Read<layout::ImportByName>(*hintName).Hint;
        f.name = *text;
      }
      table.functions.push_back(f);
    }
    dll.functionCount = table.functions.size() - dll.firstFunction;
    table.dlls.push_back(dll);
  }
}

}  // namespace

DelayImportTable ReadDelayImports(const PeHeaders& headers, ByteView file) {
  DelayImportTable table;
  // Nothing is returned when PresentDirectory yields no directory.
  const auto dir = PresentDirectory(headers, kDelayImportDirectory);
  if (!dir) return table;
  const auto start = MappedOffset(headers, file, dir->rva);
  if (!start) {
    table.diagnostics.Add(0, "delay import directory lies outside the file");
    return table;
  }
  if (headers.isPe32Plus) Walk<layout::Pe32Plus>(headers, file, *start, table);
  else Walk<layout::Pe32>(headers, file, *start, table);
  return table;
}

}  // namespace tessor
