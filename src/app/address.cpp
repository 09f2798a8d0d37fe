/*
 * Converts addresses between three kinds (virtual address, RVA and file offset) using the headers
 * and the section table, finds which part of the file an offset lies in, and finds the subroutine
 * row that holds a virtual address. ParseAddress turns typed text into a TypedAddress, which
 * FileOffsetOf, RvaOf and VaOf then convert. VaOf goes through RvaOf, so a virtual address is
 * accepted only when it yields an RVA. RegionOfOffset serves both RvaOf and DescribeOffset.
 * SubroutineHolding relies on SweptAddresses, which rebuilds the swept range from the analysis's
 * length text.
 */
#include "app/address.h"

#include <algorithm>

#include "app/disassembly.h"
#include "text/hex.h"

namespace tessor {

namespace {

// With at most 16 digits, the four-bit shifts in ParseAddress fill exactly 64 bits and never drop
// a digit.
constexpr std::size_t kMostDigits = 16;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// An address as the lists show one: all 64 bits for PE32+, the low 32 for PE32.
std::uint64_t ShownAddress(const PeHeaders& headers, std::uint64_t va) {
  return headers.isPe32Plus ? va : (va & 0xFFFFFFFFu);
}

}  // namespace

std::optional<TypedAddress> ParseAddress(std::string_view text) {
  text = Trimmed(text);
  TypedAddress address;
  if (!text.empty() && text.front() == kRvaMark) {
    address.kind = AddressKind::Rva;
    text.remove_prefix(1);
  } else if (!text.empty() && text.front() == kFileOffsetMark) {
    address.kind = AddressKind::FileOffset;
    text.remove_prefix(1);
  }
  // The prefix is removed only when digits follow it. "0x" alone keeps its 'x', which then fails
  // as a digit, giving nullopt.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    // For example, "+1A" becomes an Rva: 0 becomes 1, then (1 << 4) | 10 = 0x1A.
    address.value = (address.value << 4) | static_cast<std::uint64_t>(digit);
  }
  return address;
}

std::optional<std::uint64_t> FileOffsetOf(const PeHeaders& headers, ByteView file, const TypedAddress& address) {
  switch (address.kind) {
    case AddressKind::FileOffset:
      // The offset must lie strictly below the file size, so any offset in an empty file gives
      // nullopt.
      if (address.value < file.size()) return address.value;
      return std::nullopt;
    case AddressKind::Rva:
      if (!headers.hasSignature) return std::nullopt;
      return MappedOffset(headers, file, address.value);
    case AddressKind::Va:
      if (!headers.hasSignature || address.value < headers.ImageBase) return std::nullopt;
      // For example, 0x401000 with ImageBase 0x400000 maps as RVA 0x1000.
      return MappedOffset(headers, file, address.value - headers.ImageBase);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> RvaOf(const PeHeaders& headers, ByteView file, const TypedAddress& address) {
  if (!headers.hasSignature) return std::nullopt;
  switch (address.kind) {
    case AddressKind::Rva:
      // An RVA wider than 32 bits cannot be mapped by the image, so it is refused.
      if (address.value > 0xFFFFFFFFu) return std::nullopt;
      return address.value;
    case AddressKind::Va: {
      if (address.value < headers.ImageBase) return std::nullopt;
      const std::uint64_t rva = address.value - headers.ImageBase;
      if (rva > 0xFFFFFFFFu) return std::nullopt;
      return rva;
    }
    case AddressKind::FileOffset: {
      // An empty overlay is enough here, because only the Section and Headers results are used
      // below.
      const OffsetRegion region = RegionOfOffset(headers, Overlay{}, file.size(), address.value);
      // Between, Overlay, NotImage and Outside have no RVA.
      if (region.kind == OffsetRegion::Kind::Section || region.kind == OffsetRegion::Kind::Headers) return region.rva;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> VaOf(const PeHeaders& headers, ByteView file, const TypedAddress& address) {
  if (address.kind == AddressKind::Va) {
    // RvaOf checks the signature, the image base and the 32-bit RVA limit. The address itself is
    // returned, cut to 32 bits for PE32.
    if (!RvaOf(headers, file, address)) return std::nullopt;
    return ShownAddress(headers, address.value);
  }
  const auto rva = RvaOf(headers, file, address);
  if (!rva) return std::nullopt;
  // For PE32, ShownAddress keeps only the low 32 bits of the sum.
  return ShownAddress(headers, headers.ImageBase + *rva);
}

OffsetRegion RegionOfOffset(const PeHeaders& headers, const Overlay& overlay, std::uint64_t fileSize,
                            std::uint64_t offset) {
  OffsetRegion region;
  // An offset at or past the end of the file keeps the default kind, Outside.
  if (offset >= fileSize) return region;
  if (!headers.hasSignature) {
    region.kind = OffsetRegion::Kind::NotImage;
    return region;
  }
  for (std::size_t i = 0; i < headers.sections.size(); ++i) {
    const SectionEntry& s = headers.sections[i];
    // Sections with a negative raw pointer or no raw size can hold no offset.
    if (s.PointerToRawData < 0 || s.SizeOfRawData <= 0) continue;
    const auto raw = static_cast<std::uint64_t>(s.PointerToRawData);
    // Comparing offset - raw against the size, rather than raw + size against the offset, cannot
    // overflow.
    if (offset >= raw && offset - raw < static_cast<std::uint64_t>(s.SizeOfRawData)) {
      region.kind = OffsetRegion::Kind::Section;
      region.section = i;
      // For example, VirtualAddress 0x2000, raw 0x400 and offset 0x634 give RVA 0x2234, wrapped to
      // 32 bits.
      region.rva =
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.VirtualAddress)) + (offset - raw)) & 0xFFFFFFFFu;
      return region;
    }
  }
  // Sections are tried first, so a section whose raw data overlaps the headers takes the offset.
  if (headers.SizeOfHeaders > 0 && offset < static_cast<std::uint64_t>(headers.SizeOfHeaders)) {
    region.kind = OffsetRegion::Kind::Headers;
    region.rva = offset;
    return region;
  }
  // Overlay is reached only for offsets in no section and past the headers.
  if (overlay.present && offset >= overlay.offset) {
    region.kind = OffsetRegion::Kind::Overlay;
    return region;
  }
  region.kind = OffsetRegion::Kind::Between;
  return region;
}

// For example, a 5 GiB file shows offsets with 16 digits, and a 1 MiB file with 8.
int OffsetDigits(std::uint64_t fileSize) { return fileSize > 0xFFFFFFFFu ? 16 : 8; }

std::string DescribeOffset(const PeHeaders& headers, const Overlay& overlay, std::uint64_t fileSize,
                           std::uint64_t offset) {
  // The width depends on the file size, so every offset of one file shows with the same number of
  // digits.
  std::string text = std::string(kOffsetWord) + HexDigits(offset, OffsetDigits(fileSize));
  const OffsetRegion region = RegionOfOffset(headers, overlay, fileSize, offset);
  switch (region.kind) {
    case OffsetRegion::Kind::Outside:
    case OffsetRegion::Kind::NotImage: break;
    case OffsetRegion::Kind::Headers: text += " (" + std::string(kHeadersWord) + ")"; break;
    case OffsetRegion::Kind::Section:
      text += " (" + headers.sections[region.section].Name + ", " + std::string(kRvaWord) +
              Hex8(static_cast<std::uint32_t>(region.rva)) + ")";
      break;
    case OffsetRegion::Kind::Overlay: text += " (" + std::string(kOverlayWord) + ")"; break;
    case OffsetRegion::Kind::Between: text += " (" + std::string(kBetweenWord) + ")"; break;
  }
  return text;
}

SweptRange SweptAddresses(const Analysis& analysis) {
  // With no file, the range is {0, 0}, which makes SubroutineHolding refuse every address.
  if (!analysis.file) return {};
  const SweptCode code = CodeOfSweep(analysis.headers, analysis.file->View());
  if (!code.present) return {};
  std::uint64_t length = code.bytes.size();
  if (analysis.lengthText != kWholeCodeSection) {
    const std::int64_t asked = LeadingInteger(analysis.lengthText);
    // A non-positive count gives 0, and a larger one is cut to the code's size: for example,
    // "5000" over 2048 code bytes sweeps 2048.
    length = asked <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(asked), length);
  }
  SweptRange range;
  // Only first is cut to 32 bits for PE32. end is first plus the length.
  range.first = ShownAddress(analysis.headers, code.imageBase + code.basePosition);
  range.end = range.first + length;
  return range;
}

std::optional<std::size_t> SubroutineHolding(const Analysis& analysis, std::uint64_t va) {
  const SweptRange swept = SweptAddresses(analysis);
  // Only the upper bound is checked, so an address below the range's first address still searches
  // the rows.
  if (va >= swept.end) return std::nullopt;
  std::optional<std::size_t> best;
  for (std::size_t row = 0; row < analysis.subroutines.size(); ++row) {
    const SubroutineEntry& entry = analysis.subroutines[row];
    if (entry.address.empty() || entry.addressValue > va) continue;
    // The strict comparison keeps the earliest row among rows with equal addresses.
    if (!best || entry.addressValue > analysis.subroutines[*best].addressValue) best = row;
  }
  return best;
}

}  // namespace tessor
