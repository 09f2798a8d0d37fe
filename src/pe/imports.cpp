/*
 * Reads the import directory into an ImportTable. ReadImports chooses the thunk width from the
 * headers and runs Walk. Walk goes through the descriptors in order and, for each one, through its
 * import address table and its lookup table side by side. Each DLL record marks where its
 * functions begin in the table's single shared function list, so DllOf can find a function's DLL
 * by binary search. Problems become diagnostics instead of stopping the walk, and two budgets
 * shared by all descriptors limit the work on a file whose descriptors reuse the same slots or
 * names.
 */
#include "pe/imports.h"

#include <algorithm>

namespace tessor {

namespace {

// Reads a thunk of the image's width at a file offset, when it lies wholly inside.
template <typename Format>
std::optional<std::uint64_t> ReadThunk(ByteView file, std::int64_t offset) {
  using Thunk = typename Format::Thunk;
  // A negative offset is refused before the unsigned cast, which would otherwise turn it into a
  // huge value.
  if (offset < 0 || !file.HoldsRecord<Thunk>(static_cast<std::uint64_t>(offset))) return std::nullopt;
  return file.Read<Thunk>(static_cast<std::uint64_t>(offset)).Value.value();
}

template <typename Format>
void Walk(const PeHeaders& headers, ByteView file, ImportTable& table) {
  constexpr std::int64_t width = sizeof(typename Format::Thunk);
  Diagnostics& notes = table.diagnostics;
  // One slot per thunk-sized piece of the file, counted across all descriptors: a 1000-byte PE32
  // file allows 250 slots.
  std::uint64_t slot_budget = file.size() / width;
  // 16 MiB plus 16 characters per file byte: a 1000-byte file allows 16,793,216 characters of
  // names in all.
  std::uint64_t name_budget = (std::uint64_t{16} << 20) + 16 * file.size();

  const std::int64_t descriptors = RvaToOffset(headers, headers.DataDirectories[kImportDirectory].VirtualAddress);
  // The loop ends only on a zero Name, a descriptor that can't be read whole, or a spent slot
  // budget.
  for (std::int64_t k = 0;; ++k) {
    const std::int64_t d = descriptors + static_cast<std::int64_t>(sizeof(layout::ImportDescriptor)) * k;
    if (d < 0 || !file.HoldsRecord<layout::ImportDescriptor>(static_cast<std::uint64_t>(d))) {
      notes.Add(NoteOffset(d), "import descriptors run past the end of the file without a terminating entry");
      return;
    }
    const auto desc = file.Read<layout::ImportDescriptor>(static_cast<std::uint64_t>(d));
    // The terminating entry is not recorded as a DLL.
    if (desc.Name.value() == 0) return;

    ImportDll dll;
    dll.descriptorOffset = static_cast<std::uint64_t>(d);
    dll.OriginalFirstThunk = desc.OriginalFirstThunk;
    dll.TimeDateStamp = desc.TimeDateStamp;
    dll.ForwarderChain = desc.ForwarderChain;
    dll.Name = desc.Name;
    dll.FirstThunk = desc.FirstThunk;
    const std::int64_t name_at = RvaToOffset(headers, static_cast<std::int32_t>(dll.Name));
    // ReadZeroTerminated resets cut on every call, so after each call it describes only the text
    // just read.
    bool cut = false;
    if (const auto name = ReadZeroTerminated(file, name_at, kNameLimit, &cut)) dll.name = *name;
    else notes.Add(NoteOffset(name_at), "DLL name lies outside the file");
    if (cut) notes.Add(NoteOffset(name_at), "DLL name cut short by the end of the file");
    // Recorded before this DLL's functions are appended, so the functionCount assigned after the
    // thunk loop is the number this DLL added.
    dll.firstFunction = table.functions.size();

    const std::int64_t lookup_rva = static_cast<std::int32_t>(dll.OriginalFirstThunk);
    const std::int64_t first_thunk = static_cast<std::int32_t>(dll.FirstThunk);
    const std::int64_t slots = RvaToOffset(headers, first_thunk);
    // Without a lookup table, lookups is never used and each slot also serves as its own lookup
    // value.
    const std::int64_t lookups = lookup_rva != 0 ? RvaToOffset(headers, lookup_rva) : 0;
    bool budget_spent = false;
    // The same o indexes both tables, so lookup k is always paired with slot k.
    for (std::int64_t o = 0;; o += width) {
      if (slot_budget == 0) {
        notes.Add(NoteOffset(slots + o), "import slots outnumber the file's thunks; the walk ends here");
        budget_spent = true;
        break;
      }
      --slot_budget;
      const auto slot = ReadThunk<Format>(file, slots + o);
      if (!slot) {
        notes.Add(NoteOffset(slots + o), "import address table runs past the end of the file");
        break;
      }
      const auto lookup = lookup_rva != 0 ? ReadThunk<Format>(file, lookups + o) : slot;
      if (!lookup) {
        notes.Add(NoteOffset(lookups + o), "import lookup table runs past the end of the file");
        break;
      }
      // The zero-slot test comes after both reads, so an unreadable lookup table is still reported
      // at the terminating slot.
      if (*slot == 0) break;

      ImportFunction f;
      f.slotRva = static_cast<std::uint32_t>(first_thunk + o);
      f.slotOffset = static_cast<std::uint64_t>(slots + o);
      f.slotValue = *slot;
      // The ordinal is the low 16 bits: a PE32 lookup value of 0x80000010 gives ordinal 16.
      if (*lookup & Format::kOrdinalFlag) {
        f.byOrdinal = true;
        f.hintOrOrdinal = static_cast<std::uint16_t>(*lookup & 0xFFFF);
      } else {
        const std::int64_t hint_name = RvaToOffset(headers, static_cast<std::int32_t>(*lookup & 0xFFFFFFFF));
        // Each break here ends only this DLL's functions; the descriptor loop goes on.
        if (hint_name < 0 || !file.HoldsRecord<layout::ImportByName>(static_cast<std::uint64_t>(hint_name))) {
          notes.Add(NoteOffset(hint_name), "hint and name of an import lie outside the file");
          break;
        }
        const auto text = ReadZeroTerminated(file, hint_name + static_cast<std::int64_t>(sizeof(layout::ImportByName)),
                                             kNameLimit, &cut);
        if (!text) {
          notes.Add(NoteOffset(hint_name), "name of an import lies outside the file");
          break;
        }
        // The budget is tested before the subtraction, so name_budget never wraps below zero.
        if (text->size() > name_budget) {
          notes.Add(NoteOffset(hint_name), "import names exceed the budget for this file; the walk ends here");
          break;
        }
        if (cut) notes.Add(NoteOffset(hint_name), "name of an import cut short by the end of the file");
        name_budget -= text->size();
        f.hintOrOrdinal = file.Read<layout::ImportByName>(static_cast<std::uint64_t>(hint_name)).Hint;
        f.name = *text;
      }
      table.functions.push_back(f);
    }
    dll.functionCount = table.functions.size() - dll.firstFunction;
    table.dlls.push_back(dll);
    // After recording the partly read DLL, a spent slot budget ends the walk over all remaining
    // descriptors.
    if (budget_spent) return;
  }
}

}  // namespace

ImportTable ReadImports(const PeHeaders& headers, ByteView file) {
  ImportTable table;
  // Without a signature, or with an import directory Size of zero or less, the table is empty and
  // carries no diagnostics.
  if (!headers.hasSignature || headers.DataDirectories[kImportDirectory].Size <= 0) return table;
  if (headers.isPe32Plus) Walk<layout::Pe32Plus>(headers, file, table);
  else Walk<layout::Pe32>(headers, file, table);
  return table;
}

// upper_bound finds the first DLL that starts after the function, and the DLL before it owns the
// function. With firstFunction values 0, 3, 3, 5, function 3 resolves to the third DLL, skipping
// the second, which has no functions. The index must belong to table.functions, which means dlls
// is non-empty.
const ImportDll& DllOf(const ImportTable& table, std::size_t function) {
  auto it = std::upper_bound(table.dlls.begin(), table.dlls.end(), function,
                             [](std::size_t f, const ImportDll& dll) { return f < dll.firstFunction; });
  return *std::prev(it);
}

}  // namespace tessor
