/*
 * Reads the export directory into its fields, its names and its address-table entries. ReadExports
 * reads the fixed directory and then runs ReadNames before ReadFunctions, because ReadFunctions
 * gives each function the first name that selects it. Both walks stop at the first entry they
 * cannot read, and they leave a note for it.
 */
#include "pe/exports.h"

#include <algorithm>

namespace tessor {

namespace {

// The arrays of the directory: 16-bit ordinal indexes, 32-bit RVAs.
constexpr std::int64_t kOrdinalSize = sizeof(layout::U16);
constexpr std::int64_t kRvaSize = sizeof(layout::U32);

// Negative offsets from RvaToOffset are rejected before the unsigned bounds check.
bool Readable(ByteView file, std::int64_t offset, std::uint64_t width) {
  return offset >= 0 && file.Holds(static_cast<std::uint64_t>(offset), width);
}

// Walks AddressOfNames and AddressOfNameOrdinals in parallel. Entry i of the ordinals array
// selects the function whose RVA is recorded with the name.
void ReadNames(const PeHeaders& headers, ByteView file, ExportTable& t) {
  const std::int64_t ordinals = RvaToOffset(headers, static_cast<std::int32_t>(t.AddressOfNameOrdinals));
  const std::int64_t function_rvas = RvaToOffset(headers, static_cast<std::int32_t>(t.AddressOfFunctions));
  const std::int64_t name_rvas = RvaToOffset(headers, static_cast<std::int32_t>(t.AddressOfNames));
  // NumberOfNames is unsigned; the names array itself bounds the walk, since every
  // entry must be read from the file.
  std::uint64_t name_budget = (std::uint64_t{16} << 20) + 16 * file.size();
  for (std::uint64_t i = 0; i < t.NumberOfNames; ++i) {
    const std::int64_t ordinal_at = ordinals + kOrdinalSize * static_cast<std::int64_t>(i);
    const std::int64_t name_rva_at = name_rvas + kRvaSize * static_cast<std::int64_t>(i);
    // If either array runs out, the walk ends. The note names the ordinal entry when that entry is
    // unreadable, and otherwise the name RVA.
    if (!Readable(file, ordinal_at, kOrdinalSize) || !Readable(file, name_rva_at, kRvaSize)) {
      t.diagnostics.Add(NoteOffset(Readable(file, ordinal_at, kOrdinalSize) ? name_rva_at : ordinal_at),
                        "export names run past the end of the file after " + std::to_string(i) + " of " +
                            std::to_string(t.NumberOfNames));
      return;
    }
    const std::uint16_t index = file.U16(static_cast<std::uint64_t>(ordinal_at));
    // The index is at most 65535, so the function entry lies within 262140 bytes of the table's
    // start.
    const std::int64_t function_at = function_rvas + kRvaSize * std::int64_t{index};
    if (!Readable(file, function_at, kRvaSize)) {
      t.diagnostics.Add(NoteOffset(function_at), "the function of an export name lies outside the file");
      return;
    }
    // The name's RVA is read as signed before it is mapped to a file offset.
    const std::int64_t name_at = RvaToOffset(headers, file.S32(static_cast<std::uint64_t>(name_rva_at)));
    bool cut = false;
    const auto text = ReadZeroTerminated(file, name_at, kNameLimit, &cut);
    if (!text) {
      t.diagnostics.Add(NoteOffset(name_at), "an export name lies outside the file");
      return;
    }
    // Exceeding the name budget ends the walk. Names already read are kept.
    if (text->size() > name_budget) {
      t.diagnostics.Add(NoteOffset(name_at), "export names exceed the budget for this file");
      return;
    }
    // A name cut short is still kept.
    if (cut) t.diagnostics.Add(NoteOffset(name_at), "an export name is cut short by the end of the file");
    name_budget -= text->size();
    t.names.push_back({index, file.U32(static_cast<std::uint64_t>(function_at)), *text});
  }
}

// Records every nonzero entry of the export address table and gives it a name by merging it with
// the name indexes, sorted by index.
void ReadFunctions(const PeHeaders& headers, ByteView file, ExportTable& t) {
  const std::int64_t function_rvas = RvaToOffset(headers, static_cast<std::int32_t>(t.AddressOfFunctions));
  const DataDirectory& dir = headers.DataDirectories[kExportDirectory];
  const std::uint64_t dir_start = static_cast<std::uint32_t>(dir.VirtualAddress);
  // The directory's range is held in 64 bits, so its end cannot wrap.
  const std::uint64_t dir_end = dir_start + static_cast<std::uint32_t>(dir.Size);
  // The first name of each entry, by the entry's index.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> named;  // (index, name)
  named.reserve(t.names.size());
  for (std::size_t n = 0; n < t.names.size(); ++n)
    named.emplace_back(t.names[n].ordinalIndex, static_cast<std::uint32_t>(n));
  // A stable sort keeps AddressOfNames order among equal indexes, so the first name wins. For
  // example, names 1 and 5 both with index 3 give entry 3 the name 1.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto next_name = named.begin();

  for (std::uint64_t i = 0; i < t.NumberOfFunctions; ++i) {
    const std::int64_t at = function_rvas + kRvaSize * static_cast<std::int64_t>(i);
    if (!Readable(file, at, kRvaSize)) {
      t.diagnostics.Add(NoteOffset(at), "export address table runs past the end of the file after " +
                                            std::to_string(i) + " of " + std::to_string(t.NumberOfFunctions) +
                                            " entries");
      return;
    }
    const std::uint32_t rva = file.U32(static_cast<std::uint64_t>(at));
    while (next_name != named.end() && next_name->first < i) ++next_name;
    // Zero entries are not recorded, but they still take up their index.
    if (rva == 0) continue;
    ExportFunction f;
    f.index = static_cast<std::uint32_t>(i);
    f.rva = rva;
    if (next_name != named.end() && next_name->first == i) f.name = next_name->second;
    // An RVA inside the directory's own range points at forwarder text, not at code.
    if (rva >= dir_start && rva < dir_end) {
      f.isForwarder = true;
      bool cut = false;
      const std::int64_t text_at = RvaToOffset(headers, static_cast<std::int32_t>(rva));
      if (const auto text = ReadZeroTerminated(file, text_at, kNameLimit, &cut)) f.forwarder = *text;
      else t.diagnostics.Add(NoteOffset(text_at), "a forwarder text lies outside the file");
      if (cut) t.diagnostics.Add(NoteOffset(text_at), "a forwarder text is cut short by the end of the file");
    }
    t.functions.push_back(f);
  }
}

}  // namespace

ExportTable ReadExports(const PeHeaders& headers, ByteView file) {
  ExportTable t;
  const DataDirectory& dir = headers.DataDirectories[kExportDirectory];
  // Size is compared as signed, so a negative Size means no directory.
  if (!headers.hasSignature || dir.Size <= 0) return t;
  const std::int64_t start = RvaToOffset(headers, dir.VirtualAddress);
  if (start < 0 || !file.HoldsRecord<layout::ExportDirectory>(static_cast<std::uint64_t>(start))) {
    t.diagnostics.Add(NoteOffset(start), "export directory lies outside the file");
    return t;
  }
  t.directoryOffset = static_cast<std::uint64_t>(start);
  const auto d = file.Read<layout::ExportDirectory>(t.directoryOffset);
  t.Characteristics = d.Characteristics;
  t.TimeDateStamp = d.TimeDateStamp;
  t.MajorVersion = d.MajorVersion;
  t.MinorVersion = d.MinorVersion;
  t.Name = d.Name;
  t.Base = d.Base;
  t.NumberOfFunctions = d.NumberOfFunctions;
  t.NumberOfNames = d.NumberOfNames;
  t.AddressOfFunctions = d.AddressOfFunctions;
  t.AddressOfNames = d.AddressOfNames;
  t.AddressOfNameOrdinals = d.AddressOfNameOrdinals;
  // With a Name of 0, the fields are kept, but present stays false and neither walk runs.
  if (t.Name == 0) return t;
  t.present = true;
  // moduleName is nullopt when the name does not lie in the file.
  t.moduleName = ReadZeroTerminated(file, RvaToOffset(headers, static_cast<std::int32_t>(t.Name)), kNameLimit);
  ReadNames(headers, file, t);
  ReadFunctions(headers, file, t);
  return t;
}

}  // namespace tessor
