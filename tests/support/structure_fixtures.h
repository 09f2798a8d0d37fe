// Structures of the rest of the PE laid out by hand for tests, each from the format's
// description: a resource tree with a version resource, TLS directories, relocation
// blocks, delay-load descriptors and Rich headers. Tests place them in an image of the
// PE builder with WithData, and the hostile ones are these with a field or two patched.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "support/pe_builder.h"

namespace tessor::testing {

inline constexpr std::uint32_t kDataRva = 0x2000;  // where WithData puts the structure

// An image with a code section and one data section at kDataRva holding `data`, with data
// directory `index` pointing at `directoryOffset` of it.
PeImage WithData(ImageKind kind, int index, const Bytes& data, std::uint32_t size, std::uint32_t directoryOffset = 0);

// UTF-16 units, little-endian, without a terminator.
void PutU16Text(Bytes& b, std::uint64_t at, std::u16string_view text);

// One block of a version resource: wLength, wValueLength, wType, the key and its zero,
// padding to 4, the value, padding, the children.
Bytes VersionBlock(std::u16string_view key, const Bytes& value, bool text, std::uint16_t valueLength,
                   const std::vector<Bytes>& children = {});
Bytes VersionString(std::u16string_view key, std::u16string_view value);
// VS_VERSION_INFO with file version 1.2.3.4, product version 5.0.0.7, a string table
// "080403A8" of CompanyName "Tessor 示例", Empty "" and OriginalFilename "sample.exe", and
// the translation 0804/03A8.
Bytes VersionResource();

// A resource section, laid out by hand: a root of one named type ("MYDATA") and RT_VERSION,
// each with one name and one language, the data entries and the data.
struct ResourceSection {
  Bytes bytes;
  std::uint32_t versionData = 0;  // offset of the version data in the section
  std::uint32_t myData = 0;
};

// Resource directories, their entries and data entries, at offsets of a section.
void PutDirectory(Bytes& b, std::uint32_t at, std::uint16_t named, std::uint16_t ids);
void PutEntry(Bytes& b, std::uint32_t directory, std::uint32_t index, std::uint32_t name, std::uint32_t target);
void PutDataEntry(Bytes& b, std::uint32_t at, std::uint32_t rva, std::uint32_t size, std::uint32_t codePage);
// The tree: a root of one named type ("MYDATA", name 7, language 0, data "payload!") and
// RT_VERSION (name 1, language 0804, code page 1200, VersionResource()).
ResourceSection Resources();

// A TLS directory of either width (layout::U32 or layout::U64) at offset 0 whose callback
// array lies at 0x80, holding `callbacks` and, when `terminated`, a zero after them.
template <typename Address>
Bytes TlsSection(const std::vector<std::uint64_t>& callbacks, bool terminated, std::uint64_t imageBase) {
  layout::TlsDirectory<Address> d{};
  d.StartAddressOfRawData = static_cast<decltype(d.StartAddressOfRawData.value())>(imageBase + kDataRva + 0x100);
  d.EndAddressOfRawData = static_cast<decltype(d.StartAddressOfRawData.value())>(imageBase + kDataRva + 0x108);
  d.AddressOfIndex = static_cast<decltype(d.StartAddressOfRawData.value())>(imageBase + kDataRva + 0x110);
  d.AddressOfCallBacks = static_cast<decltype(d.StartAddressOfRawData.value())>(imageBase + kDataRva + 0x80);
  d.SizeOfZeroFill = 0x20;
  d.Characteristics = 0x00300000;
  Bytes b;
  PutRecord(b, 0, d);
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    Address a{};
    a = static_cast<decltype(a.value())>(callbacks[i]);
    PutRecord(b, 0x80 + sizeof(Address) * i, a);
  }
  if (terminated) PutRecord(b, 0x80 + sizeof(Address) * callbacks.size(), Address{});
  return b;
}

// A relocation block at `at`: its SizeOfBlock is 8 + 2 per entry unless given.
void PutBlock(Bytes& b, std::uint32_t at, std::uint32_t page, const std::vector<std::uint16_t>& entries,
              std::optional<std::uint32_t> size = std::nullopt);

// A delay descriptor for "late.dll" with functions "Alpha" (hint 7) and ordinal 12, in
// the RVA form or in the old VA form; its IAT at kDataRva + 0x200 holds 1111 and 2222.
Bytes DelaySection(ImageKind kind, bool vaForm, std::uint64_t imageBase);

// The linker's checksum of a Rich header whose "DanS" lies at `dans`, worked out from its
// definition, and a program with a Rich header of these entries at 0x80 whose key is that
// checksum, or one more when not `rightChecksum`.
using RichEntries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
std::uint32_t RichChecksum(const Bytes& bytes, std::uint32_t dans, const RichEntries& entries);
PeImage WithRichHeader(const RichEntries& entries, bool rightChecksum);

}  // namespace tessor::testing
