// The addresses a user types to go somewhere in the file: a virtual address, an RVA with a
// leading "+", or a file offset with a leading "#". Their conversions to one another
// through the headers and the section table, the part of the file an offset lies in, and
// the subroutine that holds an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/analysis.h"
#include "pe/overlay.h"
#include "pe/pe_headers.h"

namespace tessor {

enum class AddressKind {
  Va,          // "401000", "0x401000"
  Rva,         // "+1000"
  FileOffset,  // "#400"
};

struct TypedAddress {
  AddressKind kind = AddressKind::Va;
  std::uint64_t value = 0;
  bool operator==(const TypedAddress&) const = default;
};

// The marks that begin an RVA and a file offset.
inline constexpr char kRvaMark = '+';
inline constexpr char kFileOffsetMark = '#';

// Reads a typed address: blanks around it are ignored; a leading "+" makes it an RVA, a
// leading "#" a file offset, none a virtual address; then an optional "0x", then 1 to 16
// hexadecimal digits (either case). nullopt for anything else.
std::optional<TypedAddress> ParseAddress(std::string_view text);

// The file offset of an address: a file offset inside the file; an RVA where the headers
// or a section map it (MappedOffset); a virtual address at or above the image base as
// the RVA it is. nullopt when it has no byte in the file (or, for an RVA or a virtual
// address, when the file is no PE image).
std::optional<std::uint64_t> FileOffsetOf(const PeHeaders& headers, ByteView file, const TypedAddress& address);

// The RVA of an address: an RVA as it is (at most 32 bits); a virtual address less the
// image base; a file offset inside a section's raw data or the headers as the image
// maps it. nullopt when it has none, or the file is no PE image.
std::optional<std::uint64_t> RvaOf(const PeHeaders& headers, ByteView file, const TypedAddress& address);

// The virtual address of an address: the image base plus its RVA, the low 32 bits for
// PE32 (as the lists show addresses). nullopt when it has no RVA.
std::optional<std::uint64_t> VaOf(const PeHeaders& headers, ByteView file, const TypedAddress& address);

// The part of the file a file offset lies in.
struct OffsetRegion {
  enum class Kind {
    Outside,   // past the end of the file
    NotImage,  // the file is no PE image
    Headers,   // below SizeOfHeaders, in no section's raw data
    Section,   // in a section's raw data
    Overlay,   // after the image's end in the file
    Between,   // in none of them: between or after the sections' raw data
  };
  Kind kind = Kind::Outside;
  std::size_t section = 0;  // Section: the first section in table order whose raw data holds it
  std::uint64_t rva = 0;    // Headers and Section: the RVA the image maps it to
};

OffsetRegion RegionOfOffset(const PeHeaders& headers, const Overlay& overlay, std::uint64_t fileSize,
                            std::uint64_t offset);

// The number of hexadecimal digits a file offset shows with: 8, or 16 in a file of 4 GiB
// and more.
int OffsetDigits(std::uint64_t fileSize);

// The words of DescribeOffset.
inline constexpr std::string_view kOffsetWord = "偏移 ";
inline constexpr std::string_view kHeadersWord = "头部";
inline constexpr std::string_view kOverlayWord = "附加数据";
inline constexpr std::string_view kBetweenWord = "区段之外";
inline constexpr std::string_view kRvaWord = "RVA ";

// A file offset and where it lies, as the status bar shows it:
// "偏移 00001234 (.text, RVA 00002234)", "偏移 00000080 (头部)", "偏移 0001E000 (附加数据)",
// "偏移 00000010" in a file that is no PE image.
std::string DescribeOffset(const PeHeaders& headers, const Overlay& overlay, std::uint64_t fileSize,
                           std::uint64_t offset);

// The addresses the sweep covered: [first, end) as virtual addresses, from the code
// section's RVA for the length the analysis swept. Empty when nothing was swept.
struct SweptRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};
SweptRange SweptAddresses(const Analysis& analysis);

// The row of the subroutine list that holds a virtual address: of the rows with an
// address, the one whose address is the greatest at or below `va` (the first such row
// when several show it), provided the sweep covered `va`. nullopt when none holds it.
std::optional<std::size_t> SubroutineHolding(const Analysis& analysis, std::uint64_t va);

}  // namespace tessor
