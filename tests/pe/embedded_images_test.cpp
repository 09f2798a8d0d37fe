/*
 * Tests the scan that finds whole PE images stored inside a larger file, the table row shown for
 * each image, and the export of each image to its own file. Small images from SmallImage are
 * appended after a Host file, and ScanEmbeddedImages must report each image's offset and length.
 * The length runs to the end of the image's section data and is cut off at the end of the file.
 * ImageRow turns a found image into six cells: "PE" plus the one-based offset, that offset, the
 * length, the machine bytes in file order, a kind, and the suffixes that match the subsystem.
 * Malformed candidates must be skipped.
 */
#include "pe/embedded_images.h"

#include <cstddef>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "app/analysis.h"
#include "app/render.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

using namespace tessor::testing;

using Row = ReportTable::Row;

// Where SmallImage puts its NT headers (right after the DOS header, unless told
// otherwise) and its section table (after a PE32 optional header).
constexpr std::uint64_t kSmallNt = sizeof(layout::DosHeader);
// Section table offset in a PE32 SmallImage; the truncation case cuts the file inside the first
// section header found here.
constexpr std::uint64_t kSmallTable = kSmallNt + sizeof(layout::NtHeadersStart) + sizeof(layout::OptionalHeader32);

// A compact image of one section: 384 bytes for PE32 (416 for PE32+), its size on disk
// being the end of that section's raw data.
Bytes SmallImage(ImageKind kind = ImageKind::Pe32, std::uint16_t subsystem = 3,
                 std::uint16_t characteristics = kFileExecutable, std::uint32_t e_lfanew = kSmallNt) {
  PeBuilder b(kind);
  // e_lfanew can be moved away from the DOS header, so the scanner can be tested on NT headers
  // placed further in.
  b.Headers().e_lfanew = e_lfanew;
  // The small file alignment keeps the headers and the section data packed together, which gives
  // the exact image sizes the tests expect.
  b.Headers().fileAlignment = 0x20;
  b.Headers().subsystem = subsystem;
  b.Headers().characteristics = characteristics;
  b.AddSection({.name = ".text", .data = Bytes(0x20, 0), .characteristics = kCode});
  return b.Build().bytes;
}

// A PE file without sections whose appended bytes start at offset 512.
PeBuilder Host() { return PeBuilder(); }

// Joins the parts in order, so each part starts where the previous one ended.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<EmbeddedImage> Scan(const Bytes& bytes) { return ScanEmbeddedImages(ByteView(bytes)); }

TEST(EmbeddedImages, AnImageAppendedToAProgram) {
  PeBuilder host;
  host.AddSection({.name = ".text", .data = Bytes(0x200, 0x90), .characteristics = kCode});
  PeImage built = host.Build();
  Bytes file = built.bytes;
  // Pads the host to 0x2000 (8192), so the image sits at a known offset past the host's own
  // section data.
  file.resize(0x2000, 0);
  const Bytes image = SmallImage();
  ASSERT_EQ(image.size(), 384u);
  PutBytes(file, 0x2000, image);
  // The bytes after the image must not count toward its length, which stays 384.
  PutBytes(file, file.size(), Bytes(0x100, 0xEE));

  const auto images = Scan(file);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].offset, 0x2000u);
  EXPECT_EQ(images[0].length, 384u);
  // The row shows the offset plus one: 0x2000 is 8192, shown as 8193. The machine bytes appear in
  // file order.
  EXPECT_EQ(ImageRow(images[0]), (Row{"PE8193", "8193", "384", "4C 01", "Windows控制台", ".exe"}));
}

TEST(EmbeddedImages, KindAndFileName) {
  struct Case {
    std::uint16_t subsystem;
    std::uint16_t characteristics;
    const char* kind;
    const char* suffix;
    const char* fileName;
  };
  const Case cases[] = {
      {1, kFileExecutable, "驱动程序", ".sys", "PE513.sys"},
      {2, kFileExecutable, "Windows图形界面", ".exe ，.dll", "PE513.exe"},
      {2, kFileExecutable | kFileDll, "Windows图形界面", ".exe ，.dll", "PE513.dll"},
      {3, kFileExecutable, "Windows控制台", ".exe", "PE513.exe"},
      {3, kFileExecutable | kFileDll, "Windows控制台", ".exe", "PE513.dll"},
      {10, kFileExecutable, "", "", "PE513.exe"},
  };
  for (const auto& c : cases) {
    // Packs the subsystem into the high half and the characteristics into the low half, so a
    // failure names its case.
    SCOPED_TRACE(c.subsystem * 0x10000 + c.characteristics);
    // The host is 512 bytes, so the image starts at offset 512 and is named PE513.
    const Bytes file = Concat({Host().Build().bytes, SmallImage(ImageKind::Pe32, c.subsystem, c.characteristics)});
    const auto images = Scan(file);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(ImageRow(images[0])[0], "PE513");
    EXPECT_EQ(ImageRow(images[0])[4], c.kind);
    EXPECT_EQ(ImageRow(images[0])[5], c.suffix);
    // The extension follows the DLL flag and the driver subsystem, not the suffix cell: a console
    // DLL lists .exe yet is saved as .dll, and subsystem 10, with no kind, still gets .exe.
    EXPECT_EQ(ImageFileName(images[0]), c.fileName);
  }
}

TEST(EmbeddedImages, MachineBytesOfA64BitImage) {
  const Bytes file = Concat({Host().Build().bytes, SmallImage(ImageKind::Pe32Plus, 2)});
  const auto images = Scan(file);
  ASSERT_EQ(images.size(), 1u);
  // A PE32+ image is 416 bytes, 32 more than PE32, and shows machine bytes 64 86.
  EXPECT_EQ(ImageRow(images[0]), (Row{"PE513", "513", "416", "64 86", "Windows图形界面", ".exe ，.dll"}));
}

TEST(EmbeddedImages, ImagesCloseTogetherAndEarlyInTheFileAreAllFound) {
  // Images at 512 and 896 (both in the first 1000 bytes, 384 apart), then a stray "MZ"
  // with ten bytes, then an image right after it. The file's own header is no image.
  const Bytes stray = ToBytes("MZ stray..");
  // Offsets: the host takes 512 bytes, the PE32 image runs from 512 to 896, the PE32+ image from
  // 896 to 1312, the ten stray bytes to 1322, and the driver image starts at 1322; each row shows
  // its offset plus one.
  const Bytes file = Concat({Host().Build().bytes, SmallImage(), SmallImage(ImageKind::Pe32Plus), stray,
                             SmallImage(ImageKind::Pe32, 1), Bytes(16, 0)});
  const auto images = Scan(file);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(ImageRow(images[0]), (Row{"PE513", "513", "384", "4C 01", "Windows控制台", ".exe"}));
  EXPECT_EQ(ImageRow(images[1]), (Row{"PE897", "897", "416", "64 86", "Windows控制台", ".exe"}));
  EXPECT_EQ(ImageRow(images[2]), (Row{"PE1323", "1323", "384", "4C 01", "驱动程序", ".sys"}));
  EXPECT_TRUE(Scan(Host().Build().bytes).empty());
}

TEST(EmbeddedImages, CandidatesThatAreNoImage) {
  // Offsets inside the image, before it is appended, of the PE signature and of the section count.
  static constexpr std::uint64_t kSignature = kSmallNt + offsetof(layout::NtHeadersStart, Signature);
  static constexpr std::uint64_t kSectionCount =
      kSmallNt + offsetof(layout::NtHeadersStart, FileHeader.NumberOfSections);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> patch;  // on the image, before it is appended
    bool found;
  };
  // The cases show that 96 sections is the largest count accepted and 97 is rejected; a set high
  // byte in e_lfanew rejects the candidate even though the rest of the value is small.
  const Case cases[] = {
      {"intact", [](Bytes&) {}, true},
      {"e_lfanew past the end of the file", [](Bytes& b) { PutU32(b, kElfanewOffset, 0x00100000); }, false},
      {"e_lfanew with upper bytes set", [](Bytes& b) { PutU32(b, kElfanewOffset, 0x01000040); }, false},
      {"negative e_lfanew", [](Bytes& b) { PutU32(b, kElfanewOffset, 0xFFFFFF40); }, false},
      {"signature PE\\1\\0", [](Bytes& b) { PutText(b, kSignature, std::string_view("PE\1\0", 4)); }, false},
      {"no signature", [](Bytes& b) { PutText(b, kSignature, "PX"); }, false},
      {"no sections", [](Bytes& b) { PutU16(b, kSectionCount, 0); }, false},
      {"97 sections", [](Bytes& b) { PutU16(b, kSectionCount, 97); }, false},
      {"96 sections", [](Bytes& b) { PutU16(b, kSectionCount, 96); }, true},
      {"section table cut by the end of the file",
       [](Bytes& b) { Truncate(b, kSmallTable + offsetof(layout::SectionHeader, PointerToRawData)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = SmallImage();
    c.patch(image);
    // 96 section headers need 3840 bytes: pad the file unless the case cuts it.
    const bool cut = image.size() < 384;
    const Bytes file = Concat({Host().Build().bytes, image, cut ? Bytes{} : Bytes(4000, 0)});
    const auto images = Scan(file);
    ASSERT_EQ(images.size(), c.found ? 1u : 0u);
    if (c.found) {
      // A found candidate still reports 384, even with 96 sections, so the headers read from the
      // zero padding do not make it longer.
      EXPECT_EQ(ImageRow(images[0])[2], "384");
    }
  }
}

TEST(EmbeddedImages, HeadersFarFromTheDosHeaderAreFound) {
  // An e_lfanew of 0x100 leaves a gap between the DOS header and the NT headers; the length must
  // still cover the whole built image.
  const Bytes image = SmallImage(ImageKind::Pe32, 3, kFileExecutable, 0x100);
  const auto images = Scan(Concat({Host().Build().bytes, image}));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].length, image.size());
}

TEST(EmbeddedImages, SizeIsClampedToTheEndOfTheFile) {
  Bytes file = Concat({Host().Build().bytes, SmallImage()});
  Truncate(file, file.size() - 16);  // into the raw data of the image's one section
  const auto images = Scan(file);
  ASSERT_EQ(images.size(), 1u);
  // 384 minus the 16 bytes cut off: the length stops at the end of the file.
  EXPECT_EQ(images[0].length, 368u);
  EXPECT_EQ(ImageRow(images[0])[2], "368");
}

TEST(EmbeddedImages, ExportWritesOneFilePerImage) {
  const Bytes exe = SmallImage(ImageKind::Pe32, 3);
  const Bytes dll = SmallImage(ImageKind::Pe32Plus, 2, kFileExecutable | kFileDll);
  const Bytes sys = SmallImage(ImageKind::Pe32, 1);
  // Images at 512 (a PE32 .exe), 896 (a PE32+ DLL) and 1312 (a driver), followed by 32 bytes that
  // belong to no image.
  const Bytes file = Concat({Host().Build().bytes, exe, dll, sys, Bytes(32, 0xAB)});
  const auto images = Scan(file);
  ASSERT_EQ(images.size(), 3u);

  // Written in the order of the list, which shows the image found last first.
  const AnalysisSnapshot analysis = AnalyseBytes(std::make_shared<const FileBytes>(file), "host.exe", {});
  ASSERT_TRUE(analysis);
  TempDir dir;
  const ExportResult result = ExportAllImages(*analysis, dir.path());
  EXPECT_EQ(result.written, 3u);
  EXPECT_EQ(result.firstFailure, "");
  // Each file holds exactly its image's bytes. It is named by its one-based offset, with the
  // extension taken from the DLL flag or the driver subsystem.
  EXPECT_EQ(ReadAll(dir.path() / "PE513.exe"), exe);
  EXPECT_EQ(ReadAll(dir.path() / "PE897.dll"), dll);
  EXPECT_EQ(ReadAll(dir.path() / "PE1313.sys"), sys);

  // A folder that cannot be made: a file stands where it would go.
  dir.Write("blocker", std::vector<std::uint8_t>{1});
  // The blocker file makes this folder impossible to create, so nothing is written and a first
  // failure is reported.
  const ExportResult missing = ExportAllImages(*analysis, dir.path() / "blocker" / "folder");
  EXPECT_EQ(missing.written, 0u);
  EXPECT_NE(missing.firstFailure, "");
}

}  // namespace
}  // namespace tessor
