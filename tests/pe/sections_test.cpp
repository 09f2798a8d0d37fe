/*
 * Tests how ReadPeHeaders yields the section table and the platform text, and how SectionRow
 * formats one entry. Read reduces the headers to three things: the PlatformText value, the
 * signature flag and the section entries. The cases cover a platform taken only from the Machine
 * field of a signed PE image, and entries kept in table order. They also cover a table placed
 * after the declared optional header size, input that is not a PE image, and a section count
 * larger than the file can hold.
 */
#include "pe/sections.h"

#include <cstddef>
#include <string_view>

#include <gtest/gtest.h>

#include "app/render.h"

#include "support/pe_builder.h"

namespace tessor {
namespace {

using namespace tessor::testing;

// The section table as the headers give it, with the platform row's value.
struct SectionTable {
  std::string platform;
  bool hasSignature = false;
  std::vector<SectionEntry> sections;
};

SectionTable Read(const Bytes& bytes) {
  const PeHeaders headers = ReadPeHeaders(ByteView(bytes));
  return {PlatformText(headers), headers.hasSignature, headers.sections};
}

// The name .textbss fills all eight bytes of the name field. DATA's virtual size 0x1234 is larger
// than its raw data.
PeImage TwoSections(ImageKind kind) {
  PeBuilder b(kind);
  b.AddSection({.name = ".textbss", .data = Bytes(0x80, 0x90), .characteristics = kCode});
  b.AddSection({.name = "DATA", .data = Bytes(0x10, 1), .virtualSize = 0x1234});
  return b.Build();
}

// The platform is read from the Machine field of a PE image, never guessed from the
// bytes 64 86 found somewhere in the file.
TEST(SectionTable, PlatformComesFromTheMachineField) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* platform;
  };
  std::vector<Case> cases;
  {
    PeBuilder b;
    b.AddSection({.name = ".data", .data = {0x64, 0x86, 0x64, 0x86}});
    // The bytes are appended after the image, so only a scan of the file contents could find them.
    b.Append({0x64, 0x86});
    cases.push_back({"32-bit image holding the bytes 64 86", b.Build().bytes, "X32"});
  }
  cases.push_back({"64-bit image", TwoSections(ImageKind::Pe32Plus).bytes, "X64"});
  {
    PeBuilder b;
    b.Headers().machine = kMachineX64;  // a PE32 optional header, but the Machine says AMD64
    b.AddSection({.name = ".text", .data = {0xC3}, .characteristics = kCode});
    cases.push_back({"Machine 8664 in a PE32 layout", b.Build().bytes, "X64"});
  }
  {
    PeImage image = TwoSections(ImageKind::Pe32Plus);
    // A wrong signature byte makes the file not a PE image, so the text falls back to X32 even
    // though the Machine field still says AMD64.
    PutText(image.bytes, image.ntOffset + offsetof(layout::NtHeadersStart, Signature), std::string_view("PE\1\0", 4));
    cases.push_back({"Machine 8664 without the signature", image.bytes, "X32"});
  }
  {
    Bytes text = ToBytes("just text, then the bytes d\x86 and MZ");
    cases.push_back({"a text file holding 64 86", text, "X32"});
  }
  // Empty input is not a PE image either, and it gives X32.
  cases.push_back({"an empty file", {}, "X32"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.bytes).platform, c.platform);
  }
}

TEST(SectionTable, EntriesInTableOrder) {
  const PeImage image = TwoSections(ImageKind::Pe32);
  const SectionTable table = Read(image.bytes);
  ASSERT_TRUE(table.hasSignature);
  ASSERT_EQ(table.sections.size(), 2u);
  const SectionEntry& text = table.sections[0];
  EXPECT_EQ(text.Name, ".textbss");  // eight bytes, no zero byte
  EXPECT_EQ(text.VirtualAddress, 0x1000);
  EXPECT_EQ(text.VirtualSize, 0x80);
  EXPECT_EQ(text.PointerToRawData, 0x200);
  // The raw size 0x200 is larger than the virtual size 0x80 that the data gives.
  EXPECT_EQ(text.SizeOfRawData, 0x200);
  EXPECT_EQ(text.Characteristics, static_cast<std::int32_t>(kCode));
  EXPECT_EQ(table.sections[1].Name, "DATA");  // four bytes, then zeros
  // Each column is eight hex digits: name, VirtualAddress, VirtualSize, PointerToRawData,
  // SizeOfRawData and Characteristics.
  EXPECT_EQ(SectionRow(text),
            (ReportTable::Row{".textbss", "00001000", "00000080", "00000200", "00000200", "60000020"}));
  // DATA's raw data follows the 0x200 bytes of .textbss at 0x200: 0x200 + 0x200 = 0x400.
  EXPECT_EQ(SectionRow(table.sections[1]),
            (ReportTable::Row{"DATA", "00002000", "00001234", "00000400", "00000200", "C0000040"}));
}

TEST(SectionTable, FollowsTheOptionalHeaderSize) {
  // PE32+: the table follows the signature, the file header and the 240 bytes of
  // optional header.
  const PeImage plus = TwoSections(ImageKind::Pe32Plus);
  ASSERT_EQ(plus.sectionTableOffset, plus.ntOffset + sizeof(layout::NtHeadersStart) + sizeof(layout::OptionalHeader64));
  const SectionTable table = Read(plus.bytes);
  ASSERT_EQ(table.sections.size(), 2u);
  EXPECT_EQ(table.sections[0].Name, ".textbss");
  EXPECT_EQ(table.sections[1].VirtualSize, 0x1234);

  PeBuilder b;
  // The declared size 0x100 differs from the size of the PE32 layout, and the table is still found
  // right after the declared size.
  b.Headers().sizeOfOptionalHeader = 0x100;
  b.AddSection({.name = ".odd", .data = {1}});
  const SectionTable odd = Read(b.Build().bytes);
  ASSERT_EQ(odd.sections.size(), 1u);
  EXPECT_EQ(odd.sections[0].Name, ".odd");
}

TEST(SectionTable, NotAPeImage) {
  Bytes bytes = TwoSections(ImageKind::Pe32).bytes;
  // Read as a signed value, 0xFFFFFFF8 is negative, so the NT headers are never probed.
  PutU32(bytes, kElfanewOffset, 0xFFFFFFF8);  // negative e_lfanew
  const SectionTable table = Read(bytes);
  EXPECT_FALSE(table.hasSignature);
  EXPECT_TRUE(table.sections.empty());
  EXPECT_EQ(table.platform, "X32");
}

TEST(SectionTable, TableRunningPastTheEndKeepsItsCount) {
  PeImage image = TwoSections(ImageKind::Pe32);
  PutU16(image.bytes, image.NumberOfSectionsOffset(), 0xFFFF);
  const SectionTable table = Read(image.bytes);
  // All 65535 entries are kept. Those past the end of the file read as zeros, as the last entry
  // shows.
  ASSERT_EQ(table.sections.size(), 0xFFFFu);
  EXPECT_EQ(table.sections[0].Name, ".textbss");
  EXPECT_EQ(table.sections[1].Name, "DATA");
  const SectionEntry& last = table.sections.back();
  EXPECT_EQ(last.Name, "");
  EXPECT_EQ(last.VirtualAddress, 0);
  EXPECT_EQ(last.SizeOfRawData, 0);
  EXPECT_EQ(last.Characteristics, 0);
}

}  // namespace
}  // namespace tessor
