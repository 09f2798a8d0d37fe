/*
 * Checks the debug-directory rows that DebugPageRows builds from images made by PeBuilder. A
 * well-formed image with two entries must give eight rows, all taken from the first entry, with
 * every value written as eight hex digits. An image whose debug directory has size 0 or a negative
 * size, lies outside the file, or ends in a partial entry must give no rows at all.
 */
#include "pe/debug_directory.h"

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

#include "support/page_rows.h"
#include "support/pe_builder.h"

namespace tessor {
namespace {

using namespace tessor::testing;

// Reads the rows straight from the raw file bytes, as the page code does.
InfoRows Read(const Bytes& bytes) { return DebugPageRows(bytes); }

PeImage WithTwoEntries() {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode});
  // Each field gets its own value, so every expected row can be matched to one field; minor
  // version 3, for example, must appear as 00000003.
  b.AddDebugEntry({.characteristics = 0,
                   .timeDateStamp = 0x5E000000,
                   .majorVersion = 0,
                   .minorVersion = 3,
                   .type = 2,
                   .sizeOfData = 0x40,
                   .addressOfRawData = 0x3100,
                   .pointerToRawData = 0x900});
  // The second entry has a different characteristics value and type, yet the expected list has no
  // row for it.
  b.AddDebugEntry({.characteristics = 0x11, .type = 13});
  return b.Build();
}

TEST(DebugDirectory, FirstEntryOnlyEveryValueInEightDigits) {
  const InfoRows expected = {
      {"调试表特性:", "00000000"},     {"调试表时间戳:", "5E000000"}, {"调试表主版本:", "00000000"},
      {"调试表次版本:", "00000003"},   {"调试表类型:", "00000002"},   {"调试表数据大小:", "00000040"},
      {"调试表原始地址:", "00003100"}, {"调试表Ptr:", "00000900"},
  };
  EXPECT_EQ(Read(WithTwoEntries().bytes), expected);
}

TEST(DebugDirectory, NoRowsWithoutAWholeEntry) {
  struct Case {
    const char* what;
    std::function<void(PeImage&)> patch;
  };
  // The debug entry of the data directories: where its RVA and its size are.
  static constexpr auto rvaOf = [](const PeImage& image) {
    // File offset of the debug directory's RVA field among the data directories, worked out for
    // each image so a patch lands on that field.
    return image.DataDirectoryOffset(kDebugDirectory) + offsetof(layout::DataDirectory, VirtualAddress);
  };
  static constexpr auto sizeOf = [](const PeImage& image) {
    return image.DataDirectoryOffset(kDebugDirectory) + offsetof(layout::DataDirectory, Size);
  };
  const Case cases[] = {
      {"Size 0", [](PeImage& image) { PutU32(image.bytes, sizeOf(image), 0); }},
      {"Size negative", [](PeImage& image) { PutU32(image.bytes, sizeOf(image), 0xFFFFFFE4); }},
      {"directory outside the file", [](PeImage& image) { PutU32(image.bytes, rvaOf(image), 0x00F00000); }},
      {"entry cut by the end of the file",
       [](PeImage& image) {
         const auto at = static_cast<std::uint32_t>(image.bytes.size());
         // Appends one byte fewer than a whole entry, so the directory points at a partial entry
         // that ends exactly at the end of the file.
         PutBytes(image.bytes, at, Bytes(sizeof(layout::DebugDirectory) - 1, 1));
         PutU32(image.bytes, rvaOf(image), at);  // below every section: its own offset
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeImage image = WithTwoEntries();
    // Backs the fourth case: the file end must lie below the first section for the appended offset
    // to serve as an RVA.
    ASSERT_LT(image.bytes.size(), 0x1000u);
    c.patch(image);
    // Each case must leave no rows rather than rows read from a partial or unreachable entry.
    EXPECT_TRUE(Read(image.bytes).empty());
  }
}

}  // namespace
}  // namespace tessor
