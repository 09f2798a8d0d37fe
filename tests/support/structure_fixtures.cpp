/*
 * Builds PE structures byte by byte for tests and places them in images made with PeBuilder.
 * WithData makes an image with a code section and a data section at kDataRva, and points one data
 * directory into it. The other helpers produce the bytes for that data section. Every address they
 * write (resource data entries, delay descriptors, TLS fields) is kDataRva plus a section offset,
 * so the bytes are only consistent when placed at kDataRva. Version resources are built from the
 * leaves up: VersionString wraps a text in a VersionBlock, blocks nest as children, and Resources
 * stores the finished tree at offset 0x400. WithRichHeader works the other way round: it builds
 * the image first, then writes the Rich header into the DOS area from a checksum over the image's
 * own bytes.
 */
#include "support/structure_fixtures.h"

namespace tessor::testing {

// The directory size is stored as given and never compared with data.size(), so a directory can
// claim more or fewer bytes than the section holds.
PeImage WithData(ImageKind kind, int index, const Bytes& data, std::uint32_t size, std::uint32_t directoryOffset) {
  PeBuilder b(kind);
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode, .rva = 0x1000});
  b.AddSection({.name = ".data", .data = data, .rva = kDataRva});
  b.Headers().dataDirectories[static_cast<std::size_t>(index)] = {kDataRva + directoryOffset, size};
  return b.Build();
}

void PutU16Text(Bytes& b, std::uint64_t at, std::u16string_view text) {
  // Unit i goes to at + 2*i: "MY" at 0x202 puts 'M' at 0x202 and 'Y' at 0x204.
  for (std::size_t i = 0; i < text.size(); ++i) PutU16(b, at + 2 * i, static_cast<std::uint16_t>(text[i]));
}

// The three header words are written last because wLength must count the children appended below.
// Example: key "Translation" has 11 units, so the key ends at 6 + 2*12 = 30, which is padded to 32
// before the value.
Bytes VersionBlock(std::u16string_view key, const Bytes& value, bool text, std::uint16_t valueLength,
                   const std::vector<Bytes>& children) {
  Bytes b(6);
  PutU16Text(b, 6, key);
  // Sizing to the exact end leaves the key's two-byte zero terminator in place.
  b.resize(6 + 2 * (key.size() + 1), 0);
  while (b.size() % 4) b.push_back(0);
  b.insert(b.end(), value.begin(), value.end());
  // Padding goes before each child but never after the last, so wLength ends exactly at the last
  // child's end.
  for (const Bytes& child : children) {
    while (b.size() % 4) b.push_back(0);
    b.insert(b.end(), child.begin(), child.end());
  }
  PutU16(b, 0, static_cast<std::uint16_t>(b.size()));
  PutU16(b, 2, valueLength);
  // wType is 1 for a text value and 0 for a binary one.
  PutU16(b, 4, text ? 1 : 0);
  return b;
}

Bytes VersionString(std::u16string_view key, std::u16string_view value) {
  // The value keeps its zero terminator, and wValueLength counts UTF-16 units including it.
  // "Empty" therefore stores two zero bytes with a wValueLength of 1.
  Bytes v(2 * (value.size() + 1), 0);
  PutU16Text(v, 0, value);
  return VersionBlock(key, v, true, static_cast<std::uint16_t>(value.size() + 1));
}

Bytes VersionResource() {
  layout::FixedFileInfo fixed{};
  fixed.dwSignature = layout::kFixedFileInfoSignature;
  fixed.dwFileVersionMS = 0x00010002;
  fixed.dwFileVersionLS = 0x00030004;
  fixed.dwProductVersionMS = 0x00050000;
  fixed.dwProductVersionLS = 0x00000007;
  Bytes value;
  PutRecord(value, 0, fixed);
  const Bytes table = VersionBlock(u"080403A8", {}, true, 0,
                                   {VersionString(u"CompanyName", u"Tessor 示例"), VersionString(u"Empty", u""),
                                    VersionString(u"OriginalFilename", u"sample.exe")});
  const Bytes strings = VersionBlock(u"StringFileInfo", {}, true, 0, {table});
  Bytes translation;
  // Stored little-endian, this writes the word 0804 and then 03A8, matching the string table key
  // "080403A8".
  PutU32(translation, 0, 0x03A80804);
  const Bytes vars = VersionBlock(u"VarFileInfo", {}, true, 0, {VersionBlock(u"Translation", translation, false, 4)});
  return VersionBlock(u"VS_VERSION_INFO", value, false, sizeof fixed, {strings, vars});
}

// The caller's counts must match the entries later written with PutEntry. Named entries occupy the
// first indices, before the ID entries.
void PutDirectory(Bytes& b, std::uint32_t at, std::uint16_t named, std::uint16_t ids) {
  layout::ResourceDirectory d{};
  d.NumberOfNamedEntries = named;
  d.NumberOfIdEntries = ids;
  PutRecord(b, at, d);
}
void PutEntry(Bytes& b, std::uint32_t directory, std::uint32_t index, std::uint32_t name, std::uint32_t target) {
  layout::ResourceDirectoryEntry e{};
  e.Name = name;
  e.OffsetToData = target;
  // With the format's 16-byte directory header and 8-byte entries, root entry 1 lands at 0x18, and
  // a directory with two entries fills exactly the 0x20 bytes before the next one.
  PutRecord(b, directory + sizeof(layout::ResourceDirectory) + sizeof e * index, e);
}
void PutDataEntry(Bytes& b, std::uint32_t at, std::uint32_t rva, std::uint32_t size, std::uint32_t codePage) {
  layout::ResourceDataEntry d{};
  // OffsetToData here is an RVA, not a section offset, which is why callers pass kDataRva plus the
  // offset.
  d.OffsetToData = rva;
  d.Size = size;
  d.CodePage = codePage;
  PutRecord(b, at, d);
}

ResourceSection Resources() {
  // In Name, the high bit marks an offset to a name string. In OffsetToData, it marks a
  // subdirectory rather than a data entry.
  constexpr std::uint32_t H = layout::kResourceHighBit;
  ResourceSection r;
  Bytes& b = r.bytes;
  PutDirectory(b, 0x00, 1, 1);  // root: "MYDATA", then 16
  // The named type must take index 0, because named entries precede ID entries.
  PutEntry(b, 0x00, 0, H | 0x200, H | 0x20);
  PutEntry(b, 0x00, 1, 16, H | 0x40);
  PutDirectory(b, 0x20, 0, 1);  // MYDATA: 7
  PutEntry(b, 0x20, 0, 7, H | 0x60);
  PutDirectory(b, 0x40, 0, 1);  // RT_VERSION: 1
  PutEntry(b, 0x40, 0, 1, H | 0x80);
  PutDirectory(b, 0x60, 0, 1);  // MYDATA 7: language 0
  // The last level has no high bit, so these entries point at 16-byte data entries at 0x100 and
  // 0x110, which sit back to back.
  PutEntry(b, 0x60, 0, 0, 0x100);
  PutDirectory(b, 0x80, 0, 1);  // RT_VERSION 1: language 0x804
  PutEntry(b, 0x80, 0, 0x804, 0x110);
  // A name string is a 16-bit unit count (6) followed by UTF-16 text without a terminator.
  PutU16(b, 0x200, 6);
  PutU16Text(b, 0x202, u"MYDATA");
  r.myData = 0x300;
  PutText(b, r.myData, "payload!");
  // "payload!" is 8 bytes, the size recorded in its data entry.
  PutDataEntry(b, 0x100, kDataRva + r.myData, 8, 0);
  r.versionData = 0x400;
  const Bytes version = VersionResource();
  PutBytes(b, r.versionData, version);
  // The size is taken from the built resource, so it always agrees with the resource's own
  // wLength.
  PutDataEntry(b, 0x110, kDataRva + r.versionData, static_cast<std::uint32_t>(version.size()), 1200);
  return r;
}

void PutBlock(Bytes& b, std::uint32_t at, std::uint32_t page, const std::vector<std::uint16_t>& entries,
              std::optional<std::uint32_t> size) {
  layout::BaseRelocationBlock h{};
  h.VirtualAddress = page;
  // The 8-byte header plus 2 bytes per entry: three entries give 14. An explicit size lets a block
  // disagree with its entries.
  h.SizeOfBlock = size.value_or(static_cast<std::uint32_t>(8 + 2 * entries.size()));
  PutRecord(b, at, h);
  for (std::size_t i = 0; i < entries.size(); ++i) PutU16(b, at + 8 + 2 * i, entries[i]);
}

Bytes DelaySection(ImageKind kind, bool vaForm, std::uint64_t imageBase) {
  // Pe32Plus uses 8-byte thunks with the ordinal flag in bit 63, and other kinds use 4 bytes and
  // bit 31.
  const std::uint32_t width = kind == ImageKind::Pe32Plus ? 8 : 4;
  const std::uint64_t ordinalFlag = kind == ImageKind::Pe32Plus ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
  const std::uint64_t add = vaForm ? imageBase : 0;
  Bytes b;
  layout::DelayLoadDescriptor d{};
  // Attributes is 1 for the RVA form. In the VA form, every address below also carries imageBase.
  d.Attributes = vaForm ? 0 : 1;
  d.DllNameRVA = static_cast<std::uint32_t>(add + kDataRva + 0x100);
  d.ModuleHandleRVA = static_cast<std::uint32_t>(add + kDataRva + 0x180);
  d.ImportAddressTableRVA = static_cast<std::uint32_t>(add + kDataRva + 0x200);
  d.ImportNameTableRVA = static_cast<std::uint32_t>(add + kDataRva + 0x280);
  PutRecord(b, 0, d);
  // An all-zero descriptor ends the descriptor array.
  PutRecord(b, sizeof d, layout::DelayLoadDescriptor{});
  PutText(b, 0x100, std::string("late.dll") + '\0');
  // The hint/name entry: hint 7, then "Alpha" with its terminator.
  PutU16(b, 0x300, 7);
  PutText(b, 0x302, std::string("Alpha") + '\0');
  auto put = [&](std::uint32_t at, std::uint64_t v) {
    if (width == 8) PutU64(b, at, v);
    else PutU32(b, at, static_cast<std::uint32_t>(v));
  };
  // The name table holds the hint/name address (in the same form as the descriptor), then ordinal
  // 12 with the flag, then a zero that ends the table.
  put(0x280, add + kDataRva + 0x300);
  put(0x280 + width, ordinalFlag | 12);
  put(0x280 + 2 * width, 0);
  put(0x200, 0x1111);
  put(0x200 + width, 0x2222);
  return b;
}

std::uint32_t RichChecksum(const Bytes& bytes, std::uint32_t dans, const RichEntries& entries) {
  // n % 32 == 0 returns v unchanged, because shifting a 32-bit value by 32 is undefined.
  auto rol = [](std::uint32_t v, std::uint32_t n) { return n % 32 ? (v << (n % 32)) | (v >> (32 - n % 32)) : v; };
  std::uint32_t sum = dans;
  // Each byte before dans is added, rotated left by its own offset, except bytes 0x3C..0x3F.
  // Example: 0x5A at offset 1 adds 0xB4. The sum wraps modulo 2^32.
  for (std::uint32_t i = 0; i < dans; ++i)
    if (i < 0x3C || i >= 0x40) sum += rol(bytes[i], i);
  for (const auto& [id, count] : entries) sum += rol(id, count);
  return sum;
}

PeImage WithRichHeader(const RichEntries& entries, bool rightChecksum) {
  PeBuilder b;
  // Moving e_lfanew to 0xC0 leaves 64 bytes at 0x80: 16 for the opening dwords, 8 for "Rich" and
  // the key, and 8 per entry, so at most five entries fit.
  b.Headers().e_lfanew = 0xC0;
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode});
  PeImage image = b.Build();
  Bytes& bytes = image.bytes;
  const std::uint32_t dans = 0x80;
  // Only bytes below dans enter the checksum, and every write below starts at dans, so computing
  // the key first does not change the sum.
  const std::uint32_t key = RichChecksum(bytes, dans, entries) + (rightChecksum ? 0 : 1);
  // The first dword is the marker constant XORed with the key. The next three are zero padding
  // XORed with the key, which leaves the key itself.
  PutU32(bytes, dans, 0x536E6144 ^ key);
  for (int i = 1; i <= 3; ++i) PutU32(bytes, dans + 4 * i, key);
  std::uint32_t at = dans + 16;
  for (const auto& [id, count] : entries) {
    PutU32(bytes, at, id ^ key);
    PutU32(bytes, at + 4, count ^ key);
    at += 8;
  }
  // "Rich" is written in clear, followed by the key unmasked.
  PutText(bytes, at, "Rich");
  PutU32(bytes, at + 4, key);
  return image;
}


}  // namespace tessor::testing
