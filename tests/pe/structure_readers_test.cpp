// The readers of the rest of the PE's structure on files made by the PE builder: each
// reader's records on a well-formed file of both layouts, and the hostile cases it must
// end on (a resource directory that refers to itself, a TLS callback array without its
// terminator, a load configuration smaller than its structure, relocation blocks of size
// 0 or past the end, delay descriptors in the old VA form, a Rich header with a wrong
// checksum, a section whose raw data runs past the end of the file).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pe/bound_imports.h"
#include "pe/delay_imports.h"
#include "pe/exceptions.h"
#include "pe/load_config.h"
#include "pe/overlay.h"
#include "pe/relocations.h"
#include "pe/resources.h"
#include "pe/rich_header.h"
#include "pe/tls.h"
#include "support/pe_builder.h"
#include "support/structure_fixtures.h"
#include "text/utf16.h"

namespace tessor {
namespace {

using namespace tessor::testing;

// A UTF-8 literal as the bytes of a std::string (narrow literals here are GBK).
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Scans every diagnostic for the substring, so tests can check that a hostile case was reported
// without pinning its whole wording; an empty list gives false.
bool Mentions(const Diagnostics& notes, std::string_view text) {
  const auto list = notes.List();
  return std::any_of(list.begin(), list.end(),
                     [&](const Diagnostic& d) { return d.message.find(text) != std::string::npos; });
}

// --- resources ---------------------------------------------------------------------

class ResourcesOfBothLayouts : public ::testing::TestWithParam<ImageKind> {};

// Expects the fixture's two leaves in tree order: the named type MYDATA before the version
// resource. The version's fixed fields, string table and translations must also decode with no
// diagnostics, in either layout.
TEST_P(ResourcesOfBothLayouts, EveryLeafInTreeOrderWithItsKeysAndTheVersionDecoded) {
  const ResourceSection section = Resources();
  // Index 2 is the resource entry of the data directories; the directory size is the whole
  // section, so the reader may walk anywhere in it.
  const PeImage image = WithData(GetParam(), 2, section.bytes, static_cast<std::uint32_t>(section.bytes.size()));
  const ByteView file(image.bytes);
  const ResourceTable table = ReadResources(ReadPeHeaders(file), file);
  ASSERT_TRUE(table.present);
  ASSERT_EQ(table.leaves.size(), 2u);
  const ResourceLeaf& mine = table.leaves[0];
  EXPECT_TRUE(mine.type.isName);
  EXPECT_EQ(mine.type.name, u"MYDATA");
  EXPECT_TRUE(mine.name.Is(7));
  EXPECT_TRUE(mine.language.Is(0));
  // The leaf keeps the RVA from its data entry, and the file offset found for it must agree with
  // the builder's own mapping of that RVA through the section table.
  EXPECT_EQ(mine.rva, kDataRva + section.myData);
  ASSERT_TRUE(mine.offset);
  EXPECT_EQ(*mine.offset, image.OffsetOf(kDataRva + section.myData));
  // LeafData cuts the leaf's bytes out of the file by that offset and the entry's size; the
  // fixture stores the eight bytes "payload!" there.
  const auto data = LeafData(mine, file);
  EXPECT_EQ(std::string(data.begin(), data.end()), "payload!");

  const ResourceLeaf& version = table.leaves[1];
  EXPECT_TRUE(version.type.Is(resource_type::kVersion));
  EXPECT_TRUE(version.language.Is(0x804));
  EXPECT_EQ(version.codePage, 1200u);
  ASSERT_TRUE(table.version);
  EXPECT_EQ(table.version->fileVersion, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(table.version->productVersion, (std::array<std::uint16_t, 4>{5, 0, 0, 7}));
  ASSERT_EQ(table.version->strings.size(), 3u);
  EXPECT_EQ(table.version->strings[0].table, u"080403A8");
  EXPECT_EQ(Utf16ToUtf8(table.version->strings[0].key), "CompanyName");
  EXPECT_EQ(Utf16ToUtf8(table.version->strings[0].value), Utf8(u8"Tessor 示例"));
  // A string whose value is empty is still kept as an entry, which is why the count is three with
  // the middle one empty.
  EXPECT_EQ(table.version->strings[1].value, u"");
  EXPECT_EQ(table.version->strings[2].value, u"sample.exe");
  // The translation packs the same pair as the string table's name: language in the low 16 bits,
  // code page in the high 16 bits.
  EXPECT_EQ(table.version->translations, (std::vector<std::uint32_t>{0x03A80804}));
  EXPECT_TRUE(table.diagnostics.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResourcesOfBothLayouts, ::testing::Values(ImageKind::Pe32, ImageKind::Pe32Plus));

TEST(Resources, DirectoriesThatReferToThemselvesOrTheirParentAreReadOnce) {
  constexpr std::uint32_t H = layout::kResourceHighBit;
  ResourceSection section = Resources();
  // MYDATA's name directory gains an entry that points at itself, RT_VERSION's one that
  // points at the root.
  PutDirectory(section.bytes, 0x20, 0, 2);
  // The offset carries the high bit, which marks a subdirectory rather than a data entry, and
  // points back at 0x20 itself.
  PutEntry(section.bytes, 0x20, 1, 8, H | 0x20);
  PutDirectory(section.bytes, 0x40, 0, 2);
  // This one points at offset 0, the root, so following it would restart the whole tree.
  PutEntry(section.bytes, 0x40, 1, 9, H | 0x00);
  const PeImage image = WithData(ImageKind::Pe32, 2, section.bytes, static_cast<std::uint32_t>(section.bytes.size()));
  const ByteView file(image.bytes);
  const ResourceTable table = ReadResources(ReadPeHeaders(file), file);
  // The looping entries add no leaves. Each of the two back-references is reported once as already
  // read rather than followed, hence exactly two such notes.
  ASSERT_EQ(table.leaves.size(), 2u);
  EXPECT_EQ(table.leaves[0].type.name, u"MYDATA");
  EXPECT_TRUE(table.leaves[1].type.Is(resource_type::kVersion));
  const auto notes = table.diagnostics.List();
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                          [](const Diagnostic& d) { return d.message.find("already read") != std::string::npos; }),
            2);
}

TEST(Resources, AHostileTreeEndsWithinWhatTheFileHolds) {
  // Every entry of a large root points at the root itself: each is read once.
  constexpr std::uint32_t H = layout::kResourceHighBit;
  Bytes b;
  PutDirectory(b, 0, 0, 0xFFFF);
  // Entry i gets ID i and points at the root with the subdirectory bit set.
  for (std::uint32_t i = 0; i < 0x1000; ++i) PutEntry(b, 0, i, i, H | 0);
  const PeImage image = WithData(ImageKind::Pe32, 2, b, static_cast<std::uint32_t>(b.size()));
  const ByteView file(image.bytes);
  // The root declares far more entries than were written, so the walk runs on into whatever bytes
  // follow.
  const ResourceTable table = ReadResources(ReadPeHeaders(file), file);
  // The entries past those written are zeros: data entries at the root's own offset.
  EXPECT_LE(table.leaves.size(), image.bytes.size() / sizeof(layout::ResourceDirectoryEntry));
  // The bound is the number of entry records the whole file could hold, so the walk cannot produce
  // more leaves than distinct entries it could read.
  EXPECT_TRUE(Mentions(table.diagnostics, "already read"));
}

TEST(Resources, StringTablesIconGroupsAndBitmapsDecode) {
  // RT_STRING block 2 holds IDs 16..31: strings 0 and 3 set.
  Bytes strings;
  std::size_t at = 0;
  // Each string is a 16-bit count of UTF-16 units followed by that many units, with no terminator.
  // The cursor moves 2 + 2 × length: after "第一" (length 2) it is at 6, then each empty string
  // takes 2 bytes.
  for (int i = 0; i < 16; ++i) {
    const std::u16string text = i == 0 ? u"第一" : i == 3 ? u"four" : u"";
    PutU16(strings, at, static_cast<std::uint16_t>(text.size()));
    PutU16Text(strings, at + 2, text);
    at += 2 + 2 * text.size();
  }
  // Built by hand with no file: DecodeStringTable uses only the leaf's name, as the block number,
  // and the raw bytes.
  ResourceLeaf stringLeaf;
  stringLeaf.type.id = resource_type::kString;
  stringLeaf.name.id = 2;
  const auto decoded = DecodeStringTable(stringLeaf, strings);
  // IDs come from (block − 1) × 16 + position, so positions 0 and 3 of block 2 give 16 and 19.
  // Zero-length strings yield no entry, which leaves two.
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].id, 16u);
  EXPECT_EQ(Utf16ToUtf8(decoded[0].text), Utf8(u8"第一"));
  EXPECT_EQ(decoded[1].id, 19u);
  EXPECT_EQ(decoded[1].text, u"four");

  // A bitmap of 40-byte header, 2-colour palette and 4 bytes of pixels.
  Bytes dib(40 + 8 + 4, 0);
  // Header size 40, width 1, height 1, one plane, one bit per pixel. At one bit the palette holds
  // two 4-byte colours, the 8 bytes between header and pixels.
  PutU32(dib, 0, 40);
  PutU32(dib, 4, 1);
  PutU32(dib, 8, 1);
  PutU16(dib, 12, 1);
  PutU16(dib, 14, 1);
  // BitmapFile prepends the 14-byte file header. The result is 14 + 52 = 66 bytes, with "BM", the
  // total size at offset 2, and the pixel offset 14 + 40 + 8 = 62 at offset 10.
  const auto bmp = BitmapFile(dib);
  ASSERT_EQ(bmp.size(), 14 + dib.size());
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  const ByteView header(bmp);
  EXPECT_EQ(header.U32(2), bmp.size());
  EXPECT_EQ(header.U32(10), 14u + 40 + 8);  // the pixels follow the palette
}

TEST(Resources, AnIconGroupBecomesAnIcoFileWithItsIcons) {
  constexpr std::uint32_t H = layout::kResourceHighBit;
  Bytes b;
  // root: RT_ICON (3) and RT_GROUP_ICON (14)
  PutDirectory(b, 0x00, 0, 2);
  // Root entries point at name directories at 0x20 and 0x40. Those lead to language directories at
  // 0x60 and 0x80, whose entries lack the high bit and so point at data entries at 0x100 and
  // 0x110.
  PutEntry(b, 0x00, 0, 3, H | 0x20);
  PutEntry(b, 0x00, 1, 14, H | 0x40);
  PutDirectory(b, 0x20, 0, 1);
  PutEntry(b, 0x20, 0, 5, H | 0x60);  // icon ID 5
  PutDirectory(b, 0x40, 0, 1);
  PutEntry(b, 0x40, 0, 1, H | 0x80);  // group 1
  PutDirectory(b, 0x60, 0, 1);
  PutEntry(b, 0x60, 0, 0x409, 0x100);
  PutDirectory(b, 0x80, 0, 1);
  PutEntry(b, 0x80, 0, 0x409, 0x110);
  Bytes icon(40 + 64, 0x11);  // a DIB header of 16x32 (16x16 and its mask)
  PutU32(icon, 0, 40);
  PutU32(icon, 4, 16);
  PutU32(icon, 8, 32);
  PutBytes(b, 0x200, icon);
  // The icon's data entry gives its RVA in the data section and its 104-byte size.
  PutDataEntry(b, 0x100, kDataRva + 0x200, static_cast<std::uint32_t>(icon.size()), 0);
  layout::IconDirHeader group{};
  group.idType = 1;
  group.idCount = 1;
  layout::GroupIconEntry entry{};
  entry.bWidth = 16;
  entry.bHeight = 16;
  entry.wPlanes = 1;
  entry.wBitCount = 4;
  entry.dwBytesInRes = static_cast<std::uint32_t>(icon.size());
  entry.nID = 5;
  // The group resource is a 6-byte header followed by one 14-byte entry, 20 bytes in all, matching
  // the size given to its data entry. Its nID 5 names the RT_ICON leaf to fetch.
  PutRecord(b, 0x300, group);
  PutRecord(b, 0x306, entry);
  PutDataEntry(b, 0x110, kDataRva + 0x300, 6 + 14, 0);
  const PeImage image = WithData(ImageKind::Pe32, 2, b, static_cast<std::uint32_t>(b.size()));
  const ByteView file(image.bytes);
  const ResourceTable table = ReadResources(ReadPeHeaders(file), file);
  // RT_ICON (type 3) sorts before RT_GROUP_ICON (type 14), so leaf 0 is the icon and leaf 1 the
  // group.
  ASSERT_EQ(table.leaves.size(), 2u);
  const auto ico = IconFile(table, table.leaves[1], file);
  // The .ico is a 6-byte header plus one 16-byte directory entry plus the image. Its entries are
  // two bytes longer than the group's because the 2-byte nID becomes a 4-byte file offset.
  ASSERT_EQ(ico.size(), 6 + 16 + icon.size());
  const ByteView out(ico);
  EXPECT_EQ(out.U16(0), 0);
  EXPECT_EQ(out.U16(2), 1);
  // Reserved 0, type 1 for icons, then one image.
  EXPECT_EQ(out.U16(4), 1);
  EXPECT_EQ(out.U8(6), 16);
  EXPECT_EQ(out.U32(6 + 8), icon.size());
  // The image's file offset is 22, that is 6 + 16, straight after the single directory entry; the
  // byte count sits 8 bytes into that entry.
  EXPECT_EQ(out.U32(6 + 12), 22u);
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), ico.begin() + 22));
  // The single icon is an .ico of its own too, sized from its DIB header.
  const auto single = IconFile(table, table.leaves[0], file);
  ASSERT_EQ(single.size(), 6 + 16 + icon.size());
  // Width and height bytes of the entry come out as 16 and 16: the DIB's height of 32 is halved
  // because it counts the mask too.
  EXPECT_EQ(single[6], 16);
  EXPECT_EQ(single[7], 16);
}

// --- TLS ---------------------------------------------------------------------------

TEST(Tls, FieldsAndCallbacksUpToTheTerminatorInBothLayouts) {
  {
    // Index 9 is the TLS entry of the data directories. The fixture writes the directory with VAs
    // against image base 0x400000, and the callbacks are followed by a zero.
    const PeImage image = WithData(ImageKind::Pe32, 9, TlsSection<layout::U32>({0x401000, 0x401010}, true, 0x400000),
                                   sizeof(layout::TlsDirectory32));
    const ByteView file(image.bytes);
    const TlsDirectory tls = ReadTls(ReadPeHeaders(file), file);
    ASSERT_TRUE(tls.present);
    // Directory fields are VAs, so the callback array at offset 0x80 of the data section reads as
    // base plus its RVA.
    EXPECT_EQ(tls.AddressOfCallBacks, 0x400000u + kDataRva + 0x80);
    EXPECT_EQ(tls.SizeOfZeroFill, 0x20u);
    EXPECT_EQ(tls.Characteristics, 0x00300000u);
    // Callbacks are read through their VAs up to the terminating zero; the zero itself is not
    // reported.
    EXPECT_EQ(tls.callbacks, (std::vector<std::uint64_t>{0x401000, 0x401010}));
    EXPECT_TRUE(tls.diagnostics.empty());
  }
  {
    // A PE32+ base above 4 GiB checks that the 64-bit fields are read whole.
    const std::uint64_t base = 0x140000000;
    const PeImage image = WithData(ImageKind::Pe32Plus, 9, TlsSection<layout::U64>({base + 0x1000}, true, base),
                                   sizeof(layout::TlsDirectory64));
    const ByteView file(image.bytes);
    const TlsDirectory tls = ReadTls(ReadPeHeaders(file), file);
    ASSERT_TRUE(tls.present);
    EXPECT_EQ(tls.StartAddressOfRawData, base + kDataRva + 0x100);
    EXPECT_EQ(tls.callbacks, (std::vector<std::uint64_t>{base + 0x1000}));
  }
}

TEST(Tls, ACallbackArrayWithoutItsTerminatorEndsAtTheEndOfTheFile) {
  // The array is the last thing of the file: its pointers run to the end of the
  // section's raw data, which is the end of the file, with no zero among them.
  Bytes section = TlsSection<layout::U32>({}, false, 0x400000);
  // Growing the section to 0x200 fills every byte after the directory with 0x41, so no 4-byte slot
  // of the array is zero.
  section.resize(0x200, 0x41);
  PeImage image = WithData(ImageKind::Pe32, 9, section, sizeof(layout::TlsDirectory32));
  // Cutting the file where the section's data ends leaves the array running into the end of the
  // file.
  Truncate(image.bytes, image.OffsetOf(kDataRva) + 0x200);
  const ByteView file(image.bytes);
  const TlsDirectory tls = ReadTls(ReadPeHeaders(file), file);
  ASSERT_TRUE(tls.present);
  // From offset 0x80 to 0x200 there are (0x200 − 0x80) / 4 = 96 four-byte slots, and each one is
  // read.
  EXPECT_EQ(tls.callbacks.size(), (0x200u - 0x80) / 4);
  EXPECT_EQ(tls.callbacks.front(), 0x41414141u);
  EXPECT_TRUE(Mentions(tls.diagnostics, "without its zero terminator"));
}

// --- load configuration ----------------------------------------------------------------

TEST(LoadConfig, OnlyTheFieldsTheStructuresSizeCovers) {
  struct Case {
    ImageKind kind;
    std::uint32_t size;
    bool cookie, seh, guard;
  };
  // For PE32, 0x40 ends just after the security cookie, 0x48 adds the SE handler table and count,
  // and 92 reaches through the guard flags. Size 8 covers only the time stamp. The PE32+ cases
  // expect no SE handler fields at any size.
  for (const Case c :
       {Case{ImageKind::Pe32, 0x40, true, false, false}, Case{ImageKind::Pe32, 0x48, true, true, false},
        Case{ImageKind::Pe32, 92, true, true, true}, Case{ImageKind::Pe32, 8, false, false, false},
        Case{ImageKind::Pe32Plus, 0x60, true, false, false}, Case{ImageKind::Pe32Plus, 148, true, false, true}}) {
    SCOPED_TRACE(std::to_string(c.size));
    Bytes b;
    if (c.kind == ImageKind::Pe32) {
      layout::LoadConfigDirectory32 d{};
      d.Size = c.size;
      d.TimeDateStamp = 0x11223344;
      d.SecurityCookie = 0x00403000;
      d.SEHandlerTable = 0x00402000;
      d.SEHandlerCount = 3;
      d.GuardCFFunctionTable = 0x00402100;
      d.GuardCFFunctionCount = 9;
      d.GuardFlags = 0x10500;
      PutRecord(b, 0, d);
    } else {
      layout::LoadConfigDirectory64 d{};
      d.Size = c.size;
      d.TimeDateStamp = 0x11223344;
      d.SecurityCookie = 0x140003000;
      d.GuardCFFunctionTable = 0x140002100;
      d.GuardCFFunctionCount = 9;
      d.GuardFlags = 0x10500;
      PutRecord(b, 0, d);
    }
    // The directory size stays 0x40 in every case. Expected fields follow only the record's own
    // Size field, so at 92 or 148 the reader goes beyond the directory's size.
    const PeImage image = WithData(c.kind, 10, b, 0x40);
    const ByteView file(image.bytes);
    const LoadConfig config = ReadLoadConfig(ReadPeHeaders(file), file);
    ASSERT_TRUE(config.present);
    EXPECT_EQ(config.Size, c.size);
    // The time stamp sits at offset 4 in both layouts, so any Size of 8 or more covers it.
    EXPECT_EQ(config.TimeDateStamp.has_value(), c.size >= 8);
    EXPECT_EQ(config.SecurityCookie.has_value(), c.cookie);
    if (c.cookie) EXPECT_EQ(*config.SecurityCookie, c.kind == ImageKind::Pe32 ? 0x00403000u : 0x140003000u);
    EXPECT_EQ(config.SEHandlerTable.has_value(), c.seh);
    EXPECT_EQ(config.SEHandlerCount.has_value(), c.seh);
    if (c.seh) EXPECT_EQ(*config.SEHandlerCount, 3u);
    EXPECT_EQ(config.GuardCFFunctionTable.has_value(), c.guard);
    EXPECT_EQ(config.GuardFlags.has_value(), c.guard);
    if (c.guard) EXPECT_EQ(*config.GuardCFFunctionCount, 9u);
  }
}

// --- relocations ---------------------------------------------------------------------

TEST(Relocations, BlocksEntriesAndCountsPerTypeWithThePadding) {
  Bytes b;
  // Each block is an 8-byte header plus 2 bytes per entry: 4 entries make 16, hence the second
  // block at 16, and 2 more make the 28-byte directory. An entry's high 4 bits are its type and
  // its low 12 bits the offset in the page; 0x0000 is type-0 padding.
  PutBlock(b, 0, 0x1000, {0x3004, 0x3010, 0xA020, 0x0000});
  PutBlock(b, 16, 0x5000, {0x3FFC, 0x0000});
  const PeImage image = WithData(ImageKind::Pe32, 5, b, 28);
  const ByteView file(image.bytes);
  const Relocations r = ReadRelocations(ReadPeHeaders(file), file);
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].pageRva, 0x1000u);
  EXPECT_EQ(r.blocks[0].count, 4u);
  EXPECT_EQ(r.blocks[1].count, 2u);
  // firstEntry is the block's start in the flat entry sequence: block 0 holds indices 0 to 3, so
  // block 1 starts at 4.
  EXPECT_EQ(r.blocks[1].firstEntry, 4u);
  EXPECT_EQ(r.entryCount, 6u);
  // Type 3 comes from 0x3004, 0x3010 and 0x3FFC, type 10 from 0xA020, and the two 0x0000 pads
  // count as type 0.
  EXPECT_EQ(r.typeCounts[3], 3u);
  EXPECT_EQ(r.typeCounts[10], 1u);
  EXPECT_EQ(r.typeCounts[0], 2u);
  const RelocationEntry e = RelocationAt(r.blocks[1], 0, file);
  EXPECT_EQ(e.type, 3);
  // The entry's RVA is the page RVA plus its low 12 bits: 0x5000 + 0xFFC.
  EXPECT_EQ(e.rva, 0x5FFCu);
  EXPECT_EQ(RelocationTypeName(3), "HIGHLOW");
  EXPECT_EQ(RelocationTypeName(10), "DIR64");
  // A type without a name is given as its decimal number.
  EXPECT_EQ(RelocationTypeName(7), "7");
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(Relocations, ABlockOfSizeZeroOrPastTheEndEndsTheWalk) {
  {
    // A block of size 0 inside the directory: it would be read for ever.
    Bytes b;
    PutBlock(b, 0, 0x1000, {0x3004, 0x3008});
    // The fifth argument overrides the block's size field, here to 0. The first block took 8 + 4 =
    // 12 bytes, and the directory's 32 bytes also cover a third block at 20.
    PutBlock(b, 12, 0x2000, {}, 0);
    PutBlock(b, 20, 0x3000, {0x3004, 0x3008});
    const PeImage image = WithData(ImageKind::Pe32, 5, b, 32);
    const ByteView file(image.bytes);
    const Relocations r = ReadRelocations(ReadPeHeaders(file), file);
    // The walk stops at the zero-sized block, so the third block is never reached: one block, two
    // entries.
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.entryCount, 2u);
    EXPECT_TRUE(Mentions(r.diagnostics, "of size 0"));
  }
  {
    // A block that claims far more entries than the file holds.
    Bytes b;
    // A size of 0x7FFFFFF0 claims about a billion 2-byte entries, and the directory size claims as
    // much.
    PutBlock(b, 0, 0x1000, {0x3004, 0x3008}, 0x7FFFFFF0);
    PeImage image = WithData(ImageKind::Pe32, 5, b, 0x7FFFFFF0);
    const ByteView file(image.bytes);
    const Relocations r = ReadRelocations(ReadPeHeaders(file), file);
    ASSERT_EQ(r.blocks.size(), 1u);
    // Entries are 2 bytes, so no more than half the file's bytes can be counted as entries.
    EXPECT_LE(r.entryCount, image.bytes.size() / 2);
    EXPECT_TRUE(Mentions(r.diagnostics, "past the end of the file"));
  }
}

// --- exceptions --------------------------------------------------------------------

TEST(Exceptions, RuntimeFunctionsOfAnX64ImageAndNoneOfA32BitOne) {
  Bytes b;
  for (std::uint32_t i = 0; i < 3; ++i) {
    layout::RuntimeFunction f{};
    f.BeginAddress = 0x1000 + 0x10 * i;
    f.EndAddress = 0x1008 + 0x10 * i;
    f.UnwindInfoAddress = 0x3000 + 8 * i;
    // Each runtime function is three 32-bit RVAs, 12 bytes, so three of them fill the 36-byte
    // directory.
    PutRecord(b, 12 * i, f);
  }
  {
    const PeImage image = WithData(ImageKind::Pe32Plus, 3, b, 36);
    const ByteView file(image.bytes);
    const ExceptionTable t = ReadExceptions(ReadPeHeaders(file), file);
    ASSERT_TRUE(t.present);
    ASSERT_EQ(t.functions.size(), 3u);
    EXPECT_EQ(t.functions[2].begin, 0x1020u);
    EXPECT_EQ(t.functions[2].end, 0x1028u);
    // The third record is offset by 0x20 in begin and end and by 16 in unwind info.
    EXPECT_EQ(t.functions[2].unwindInfo, 0x3010u);
  }
  {
    const PeImage image = WithData(ImageKind::Pe32, 3, b, 36);
    const ByteView file(image.bytes);
    // The same bytes under index 3 of a PE32 image are not reported as a table.
    EXPECT_FALSE(ReadExceptions(ReadPeHeaders(file), file).present);
  }
}

// --- delay imports ------------------------------------------------------------------

TEST(DelayImports, NamesOrdinalsAndSlotsInTheRvaAndTheOldVaForm) {
  for (const ImageKind kind : {ImageKind::Pe32, ImageKind::Pe32Plus}) {
    for (const bool vaForm : {false, true}) {
      if (kind == ImageKind::Pe32Plus && vaForm) continue;  // 32-bit fields cannot hold a PE32+ VA
      SCOPED_TRACE(std::string(kind == ImageKind::Pe32 ? "PE32" : "PE32+") + (vaForm ? " VA form" : " RVA form"));
      const std::uint64_t base = kind == ImageKind::Pe32 ? 0x400000 : 0x140000000;
      // Index 13 is the delay import entry of the data directories; the 64 bytes cover the
      // fixture's descriptor and its terminator.
      const PeImage image = WithData(kind, 13, DelaySection(kind, vaForm, base), 64);
      const ByteView file(image.bytes);
      const DelayImportTable t = ReadDelayImports(ReadPeHeaders(file), file);
      ASSERT_EQ(t.dlls.size(), 1u);
      EXPECT_EQ(t.dlls[0].name, "late.dll");
      EXPECT_EQ(t.dlls[0].vaBased, vaForm);
      // In the old VA form the fields hold base + RVA. The reader reports them as RVAs, so both
      // forms give the same import address table RVA.
      EXPECT_EQ(t.dlls[0].ImportAddressTableRVA, kDataRva + 0x200);
      ASSERT_EQ(t.functions.size(), 2u);
      EXPECT_EQ(t.functions[0].name, "Alpha");
      EXPECT_EQ(t.functions[0].hintOrOrdinal, 7);
      EXPECT_EQ(t.functions[0].slotRva, kDataRva + 0x200);
      EXPECT_EQ(t.functions[0].slotValue, 0x1111u);
      EXPECT_TRUE(t.functions[1].byOrdinal);
      EXPECT_EQ(t.functions[1].hintOrOrdinal, 12);
      // Slots are pointer-sized, so the second slot follows the first by 4 bytes in PE32 and by 8
      // in PE32+.
      EXPECT_EQ(t.functions[1].slotRva, kDataRva + 0x200 + (kind == ImageKind::Pe32 ? 4 : 8));
      EXPECT_TRUE(t.diagnostics.empty());
    }
  }
}

// --- bound imports -------------------------------------------------------------------

TEST(BoundImports, DllsWithTheirForwarders) {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode});
  // Enlarging the headers to 0x400 leaves room at 0x300, past the section table, for a table the
  // loader would find in the header region.
  b.Headers().sizeOfHeaders = 0x400;
  PeImage image = b.Build();
  // The table in the headers, after the section table.
  const std::uint32_t at = 0x300;
  Bytes& bytes = image.bytes;
  // Each descriptor is 8 bytes: a 32-bit stamp, a 16-bit name offset counted from the table's
  // start, and a 16-bit forwarder count. Forwarder references have the same shape and follow their
  // descriptor directly.
  auto descriptor = [&](std::uint32_t offset, std::uint32_t stamp, std::uint16_t name, std::uint16_t refs) {
    layout::BoundImportDescriptor d{};
    d.TimeDateStamp = stamp;
    d.OffsetModuleName = name;
    d.NumberOfModuleForwarderRefs = refs;
    PutRecord(bytes, at + offset, d);
  };
  // KERNEL32 declares one forwarder, so the record at 8 is read as its forwarder rather than a
  // DLL. USER32 at 16 is the second DLL and the all-zero record ends the list.
  descriptor(0, 0x11111111, 0x30, 1);
  descriptor(8, 0x22222222, 0x3D, 0);
  descriptor(16, 0x33333333, 0x48, 0);
  descriptor(24, 0, 0, 0);
  // Each name is written with its terminator, so "KERNEL32.dll" ends at 0x3D, where NTDLL's
  // begins.
  PutText(bytes, at + 0x30, std::string("KERNEL32.dll") + '\0');
  PutText(bytes, at + 0x3D, std::string("NTDLL.DLL") + '\0');
  PutText(bytes, at + 0x48, std::string("USER32.dll") + '\0');
  // Index 11 is the bound import entry. Inside the headers an RVA equals its file offset, so 0x300
  // serves as the directory's RVA.
  PutU32(bytes, image.DataDirectoryOffset(11), at);
  PutU32(bytes, image.DataDirectoryOffset(11) + 4, 0x60);
  const ByteView file(bytes);
  const BoundImportTable t = ReadBoundImports(ReadPeHeaders(file), file);
  ASSERT_EQ(t.dlls.size(), 2u);
  EXPECT_EQ(t.dlls[0].name, "KERNEL32.dll");
  EXPECT_EQ(t.dlls[0].TimeDateStamp, 0x11111111u);
  ASSERT_EQ(t.dlls[0].forwarders.size(), 1u);
  EXPECT_EQ(t.dlls[0].forwarders[0].name, "NTDLL.DLL");
  EXPECT_EQ(t.dlls[0].forwarders[0].TimeDateStamp, 0x22222222u);
  EXPECT_EQ(t.dlls[1].name, "USER32.dll");
  EXPECT_TRUE(t.dlls[1].forwarders.empty());
}

// --- Rich header ---------------------------------------------------------------------

TEST(RichHeader, EntriesKeyAndChecksum) {
  // Each pair is a tool identifier and a use count. The identifier's high 16 bits are the product
  // and its low 16 bits the build, so 0x01047809 gives product 0x0104 and build 0x7809.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> entries = {
      {0x01047809, 5}, {0x00010000, 0x9A}, {0x00FF7809, 1}};
  for (const bool right : {true, false}) {
    // With right false the fixture stores a wrong checksum. The entries must still decode in full,
    // and only checksumValid changes.
    const PeImage image = WithRichHeader(entries, right);
    const ByteView file(image.bytes);
    const RichHeader rich = ReadRichHeader(ReadPeHeaders(file), file);
    ASSERT_TRUE(rich.present);
    EXPECT_EQ(rich.offset, 0x80u);
    EXPECT_EQ(rich.checksumValid, right);
    ASSERT_EQ(rich.entries.size(), 3u);
    EXPECT_EQ(rich.entries[0].productId, 0x0104);
    EXPECT_EQ(rich.entries[0].build, 0x7809);
    EXPECT_EQ(rich.entries[0].count, 5u);
    EXPECT_EQ(rich.entries[1].count, 0x9Au);
  }
  // A stub without "Rich" has none.
  PeBuilder b;
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode});
  const PeImage plain = b.Build();
  // The builder's default stub is expected to hold no Rich header.
  EXPECT_FALSE(ReadRichHeader(ReadPeHeaders(ByteView(plain.bytes)), ByteView(plain.bytes)).present);
}

// --- overlay -------------------------------------------------------------------------

TEST(Overlay, AppendedBytesAndNoneWhenASectionRunsPastTheEnd) {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode});
  b.AddSection({.name = ".data", .data = Bytes(0x30, 1)});
  {
    const PeImage image = b.Build();
    const ByteView file(image.bytes);
    // Sections that end exactly at the end of the file leave nothing appended.
    EXPECT_FALSE(FindOverlay(ReadPeHeaders(file), file).present);
  }
  // The appended bytes go after the last section's raw data, and the builder records where they
  // start in overlayOffset.
  b.Append(Bytes(0x123, 0xEE));
  const PeImage image = b.Build();
  {
    const ByteView file(image.bytes);
    const Overlay overlay = FindOverlay(ReadPeHeaders(file), file);
    ASSERT_TRUE(overlay.present);
    EXPECT_EQ(overlay.offset, image.overlayOffset);
    EXPECT_EQ(overlay.size, 0x123u);
  }
  {
    // The last section's raw size now claims more than the file holds.
    Bytes bytes = image.bytes;
    // Section 1 is .data, the last section, whose raw data would now end far past the end of the
    // file.
    PutU32(bytes, image.SectionHeaderOffset(1) + offsetof(layout::SectionHeader, SizeOfRawData), 0x10000);
    const ByteView file(bytes);
    const Overlay overlay = FindOverlay(ReadPeHeaders(file), file);
    // With the section data claiming more than exists, no overlay is reported and the reader notes
    // the overrun.
    EXPECT_FALSE(overlay.present);
    EXPECT_TRUE(Mentions(overlay.diagnostics, "runs past the end of the file"));
  }
}

}  // namespace
}  // namespace tessor
