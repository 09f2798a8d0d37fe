/*
 * Parses the DOS header, the NT headers, the optional header and the section table into a
 * PeHeaders, and supplies the RVA-to-file-offset conversion used by the directory readers.
 * ReadPeHeaders works in a fixed order. It finds the signature, reads the file header, and chooses
 * the PE32 or PE32+ optional header by Magic. It then reads the sections, which builds the
 * conversion list, and last finds the entry point, which needs the whole section table.
 * ConversionList turns the sections' virtual ranges into sorted, non-overlapping ranges that each
 * carry one delta, so that a lookup is a binary search. Problems go into the diagnostics, and
 * parsing continues wherever it can.
 */
#include "pe/pe_headers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <type_traits>

namespace tessor {

namespace {

constexpr std::uint64_t kOptionalHeaderAt = sizeof(layout::NtHeadersStart);

// The fields that differ between the layouts, read from the optional header of one.
template <typename Format>
void ReadOptionalHeader(ByteView file, PeHeaders& h) {
  using Optional = typename Format::OptionalHeader;
  const std::uint64_t at = h.ntOffset + kOptionalHeaderAt;
  const auto o = file.Read<Optional>(at);
  // The fields are taken even when the header is cut short; this check only adds a note.
  if (!file.HoldsRecord<Optional>(at)) h.diagnostics.Add(at, "optional header cut short by the end of the file");
  h.MajorLinkerVersion = o.MajorLinkerVersion;
  h.MinorLinkerVersion = o.MinorLinkerVersion;
  h.AddressOfEntryPoint = static_cast<std::int32_t>(o.AddressOfEntryPoint.value());
  h.BaseOfCode = static_cast<std::int32_t>(o.BaseOfCode.value());
  // Only PE32 has BaseOfData; for PE32+ it keeps its default.
  if constexpr (std::is_same_v<Format, layout::Pe32>) h.BaseOfData = static_cast<std::int32_t>(o.BaseOfData.value());
  h.ImageBase = o.ImageBase;
  h.SectionAlignment = static_cast<std::int32_t>(o.SectionAlignment.value());
  h.FileAlignment = static_cast<std::int32_t>(o.FileAlignment.value());
  h.SizeOfImage = static_cast<std::int32_t>(o.SizeOfImage.value());
  h.SizeOfHeaders = static_cast<std::int32_t>(o.SizeOfHeaders.value());
  h.CheckSum = static_cast<std::int32_t>(o.CheckSum.value());
  h.Subsystem = o.Subsystem;
  h.DllCharacteristics = o.DllCharacteristics;
  h.NumberOfRvaAndSizes = static_cast<std::int32_t>(o.NumberOfRvaAndSizes.value());
  for (std::size_t i = 0; i < layout::kDirectoryCount; ++i) {
    h.DataDirectories[i].VirtualAddress = static_cast<std::int32_t>(o.DataDirectory[i].VirtualAddress.value());
    h.DataDirectories[i].Size = static_cast<std::int32_t>(o.DataDirectory[i].Size.value());
  }
  const std::uint64_t first = at + offsetof(Optional, DataDirectory);
  // Read as unsigned, so a value with the top bit set counts as huge and gets the above-16 note.
  const auto declared = static_cast<std::uint32_t>(h.NumberOfRvaAndSizes);
  if (declared > layout::kDirectoryCount)
    h.diagnostics.Add(at + offsetof(Optional, NumberOfRvaAndSizes),
                      "NumberOfRvaAndSizes " + std::to_string(declared) + " is above 16; 16 directories read");
  const std::size_t count = std::min<std::size_t>(declared, layout::kDirectoryCount);
  // Counts the directories whose first byte lies in the file. If the file ends 20 bytes after
  // first, three count, and the third is only partly inside.
  while (h.directoryCount < count && first + sizeof(layout::DataDirectory) * h.directoryCount < file.size())
    ++h.directoryCount;
}

void ReadSections(ByteView file, PeHeaders& h) {
  // The table follows SizeOfOptionalHeader as declared, not the size of the structure that was
  // read.
  const std::uint64_t table = h.ntOffset + kOptionalHeaderAt + h.SizeOfOptionalHeader;
  constexpr std::uint64_t size = sizeof(layout::SectionHeader);
  h.sections.reserve(h.NumberOfSections);
  // One entry is pushed for every declared section, including headers past the end of the file.
  for (std::uint64_t i = 0; i < h.NumberOfSections; ++i) h.sections.push_back(ReadSectionEntry(file, table + size * i));
  h.sectionTableWhole = file.Holds(table, size * h.NumberOfSections);
  if (!h.sectionTableWhole) {
    // Whole headers that fit: 100 bytes after the table hold 2 of them.
    const std::uint64_t whole = table < file.size() ? (file.size() - table) / size : 0;
    h.diagnostics.Add(table + size * whole, "section table cut short by the end of the file: " + std::to_string(whole) +
                                                " of " + std::to_string(h.NumberOfSections) + " headers whole");
    // Returning early leaves the conversion list empty, so only header RVAs map to offsets, and
    // FindEntryPoint finds nothing.
    return;
  }
  for (std::size_t i = 0; i < h.sections.size(); ++i) {
    const SectionEntry& s = h.sections[i];
    // The sum is taken in 64 bits, so it cannot overflow.
    const std::int64_t end = std::int64_t{s.PointerToRawData} + s.SizeOfRawData;
    if (s.SizeOfRawData > 0 && (s.PointerToRawData < 0 || static_cast<std::uint64_t>(end) > file.size()))
      h.diagnostics.Add(table + size * i,
                        "raw data of section " + std::to_string(i) + " runs past the end of the file");
  }
  h.conversionList = ConversionList(h.sections);
}

// The rule of the entry-point section: both ends inclusive, VirtualSize only.
void FindEntryPoint(ByteView file, PeHeaders& h) {
  if (!h.sectionTableWhole) return;
  const std::int64_t ep = h.AddressOfEntryPoint;
  for (std::size_t i = 0; i < h.sections.size(); ++i) {
    const SectionEntry& s = h.sections[i];
    // The first section in table order wins, and an entry point exactly at VirtualAddress +
    // VirtualSize still matches.
    if (std::int64_t{s.VirtualAddress} <= ep && ep <= std::int64_t{s.VirtualAddress} + s.VirtualSize) {
      h.entryPoint.section = i;
      // With VirtualAddress 0x1000, PointerToRawData 0x400 and entry point 0x1234, the offset is
      // 0x634.
      h.entryPoint.fileOffset = ep - (std::int64_t{s.VirtualAddress} - s.PointerToRawData);
      const std::int64_t offset = h.entryPoint.fileOffset;
      // firstBytes is set only when all 4 bytes lie in the file.
      if (offset >= 0 && file.Holds(static_cast<std::uint64_t>(offset), 4)) {
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), file.Slice(static_cast<std::uint64_t>(offset), 4).data(), 4);
        h.entryPoint.firstBytes = bytes;
      }
      return;
    }
  }
}

}  // namespace

// e_lfanew is taken as signed and counts from dosHeader, not from the start of the file; only the
// 4-byte signature is checked.
std::optional<std::uint64_t> ProbeNtHeaders(ByteView file, std::uint64_t dosHeader) {
  if (!file.HoldsRecord<layout::DosHeader>(dosHeader)) return std::nullopt;
  const auto e_lfanew = static_cast<std::int32_t>(file.Read<layout::DosHeader>(dosHeader).e_lfanew.value());
  if (e_lfanew < 0) return std::nullopt;
  const std::uint64_t nt = dosHeader + static_cast<std::uint64_t>(e_lfanew);
  if (!file.Holds(nt, sizeof(layout::U32)) || file.U32(nt) != layout::kNtSignature) return std::nullopt;
  return nt;
}

// Returns the bytes before the first zero within limit bytes, or nullopt when the offset is
// outside the file. cut is set only when no zero was found and fewer than limit bytes were left.
// With 5 bytes left and a limit of 256, the result is a 5-character view with cut true. A text
// that fills the whole limit without a zero is shortened with no flag.
std::optional<std::string_view> ReadZeroTerminated(ByteView file, std::int64_t offset, std::size_t limit, bool* cut) {
  if (cut) *cut = false;
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= file.size()) return std::nullopt;
  const auto bytes = file.Slice(static_cast<std::uint64_t>(offset), limit);
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), 0, bytes.size()));
  const std::size_t length = zero ? static_cast<std::size_t>(zero - bytes.data()) : bytes.size();
  if (cut && !zero && bytes.size() < limit) *cut = true;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), length);
}

PeHeaders ReadPeHeaders(ByteView file) {
  PeHeaders h;
  // e_lfanew is recorded even when no signature is found.
  h.e_lfanew = static_cast<std::int32_t>(file.Read<layout::DosHeader>(0).e_lfanew.value());
  const auto nt = ProbeNtHeaders(file);
  if (!nt) {
    // The note is added only for a file that starts with "MZ", so a file that isn't a PE at all
    // gets no diagnostic.
    if (file.HoldsRecord<layout::DosHeader>(0) && file.U16(0) == layout::kDosSignature)
      h.diagnostics.Add(offsetof(layout::DosHeader, e_lfanew), "no PE signature where e_lfanew points");
    return h;
  }
  h.hasSignature = true;
  h.ntOffset = *nt;

  const auto start = file.Read<layout::NtHeadersStart>(*nt);
  const layout::FileHeader& f = start.FileHeader;
  h.Machine = f.Machine;
  h.NumberOfSections = f.NumberOfSections;
  h.TimeDateStamp = static_cast<std::int32_t>(f.TimeDateStamp.value());
  h.SizeOfOptionalHeader = f.SizeOfOptionalHeader;
  h.Characteristics = f.Characteristics;
  // Any Magic other than the PE32+ value is parsed as PE32.
  h.Magic = file.Read<layout::U16>(*nt + kOptionalHeaderAt);
  h.isPe32Plus = h.Magic == layout::kMagicPe32Plus;
  if (h.isPe32Plus) ReadOptionalHeader<layout::Pe32Plus>(file, h);
  else ReadOptionalHeader<layout::Pe32>(file, h);

  ReadSections(file, h);
  // Must follow ReadSections, which sets sectionTableWhole and fills sections.
  FindEntryPoint(file, h);
  return h;
}

ConversionList::ConversionList(std::span<const SectionEntry> sections) {
  // A sweep over the range ends: between two neighbouring ends the sections that cover
  // the stretch are the same, and the one of the lowest table index is its section.
  struct Edge {
    std::int64_t at;
    std::size_t index;
    bool opens;
  };
  std::vector<Edge> edges;
  edges.reserve(2 * sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionEntry& s = sections[i];
    const std::int64_t start = s.VirtualAddress;
    // A VirtualSize of 0 falls back to SizeOfRawData.
    const std::int64_t size = s.VirtualSize != 0 ? s.VirtualSize : s.SizeOfRawData;
    if (size <= 0) continue;  // covers nothing
    edges.push_back({start, i, true});
    edges.push_back({start + size, i, false});
  }
  // Edges at the same position are applied together by the inner loop, so their order after
  // sorting doesn't matter.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
  std::set<std::size_t> open;
  for (std::size_t e = 0; e < edges.size();) {
    const std::int64_t at = edges[e].at;
    for (; e < edges.size() && edges[e].at == at; ++e) {
      if (edges[e].opens) open.insert(edges[e].index);
      else open.erase(edges[e].index);
    }
    // No range is made for a gap where no section is open, nor after the last edge.
    if (open.empty() || e == edges.size()) continue;
    // std::set is ordered, so begin() is the open section with the lowest index.
    const SectionEntry& first = sections[*open.begin()];
    const std::int64_t delta = std::int64_t{first.VirtualAddress} - first.PointerToRawData;
    const std::int64_t end = edges[e].at;
    // Neighbouring ranges with equal deltas merge. Take section 0 at [0x1000, 0x2000) and section
    // 1 at [0x1800, 0x3000): the sweep yields [0x1000, 0x2000) with section 0's delta and [0x2000,
    // 0x3000) with section 1's.
    if (!ranges_.empty() && ranges_.back().end == at && ranges_.back().delta == delta) ranges_.back().end = end;
    else ranges_.push_back({at, end, delta});
  }
}

// Relies on the ranges being sorted and non-overlapping, which the constructor guarantees.
std::optional<std::int64_t> ConversionList::DeltaFor(std::int64_t rva) const {
  // The last range that starts at or before the RVA.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), rva,
                             [](std::int64_t value, const Range& r) { return value < r.start; });
  if (it == ranges_.begin()) return std::nullopt;
  --it;
  // Past the end of the found range is a gap, which belongs to no section.
  if (rva >= it->end) return std::nullopt;
  return it->delta;
}

std::int64_t SectionDeltaForRva(const PeHeaders& headers, std::int64_t rva) {
  // An RVA outside every section gets delta 0, so it converts to the same number as an offset.
  return headers.conversionList.DeltaFor(rva).value_or(0);
}

}  // namespace tessor

namespace tessor {

std::optional<std::uint64_t> MappedOffset(const PeHeaders& headers, ByteView file, std::uint64_t rva) {
  // Values above 32 bits cannot be RVAs.
  if (rva > 0xFFFFFFFFu) return std::nullopt;
  std::optional<std::int64_t> offset;
  if (const auto delta = headers.conversionList.DeltaFor(static_cast<std::int64_t>(rva)))
    offset = static_cast<std::int64_t>(rva) - *delta;
  else if (rva < static_cast<std::uint32_t>(headers.SizeOfHeaders)) offset = static_cast<std::int64_t>(rva);
  // A converted offset must also lie inside the file.
  if (!offset || *offset < 0 || static_cast<std::uint64_t>(*offset) >= file.size()) return std::nullopt;
  return static_cast<std::uint64_t>(*offset);
}

// An index at or beyond directoryCount is absent whatever DataDirectories holds, and so is any
// entry with a zero address or a zero size.
std::optional<DirectoryRange> PresentDirectory(const PeHeaders& headers, int index) {
  if (!headers.hasSignature || index < 0 || static_cast<std::size_t>(index) >= headers.directoryCount)
    return std::nullopt;
  const DataDirectory& d = headers.DataDirectories[static_cast<std::size_t>(index)];
  if (d.VirtualAddress == 0 || d.Size == 0) return std::nullopt;
  return DirectoryRange{static_cast<std::uint32_t>(d.VirtualAddress), static_cast<std::uint32_t>(d.Size)};
}

}  // namespace tessor
