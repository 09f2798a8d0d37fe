/*
 * Checks that ByteView's little-endian reads and slices return only the bytes that exist and never
 * wrap past the end, and that ReadFileBytes loads a whole file, returns an empty buffer for an
 * empty file, or returns null with a non-empty reason.
 */
#include "pe/file_bytes.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tessor {
namespace {

using testing::TempDir;

TEST(ByteView, ReadsPastTheEndYieldOnlyThePresentBytes) {
  const std::vector<std::uint8_t> data = {0x4D, 0x5A, 0x90, 0x00, 0x03};
  const ByteView view(data);
  EXPECT_EQ(view.U16(0), 0x5A4D);
  // The bytes 5A 90 00 03 at offset 1, read low byte first, give 0x0300905A.
  EXPECT_EQ(view.U32(1), 0x0300905Au);
  EXPECT_EQ(view.U8(4), 0x03);
  EXPECT_EQ(view.U8(5), 0x00);
  // Only the bytes 00 03 at offsets 3 and 4 exist, and the missing high bytes count as zero,
  // giving 0x0300.
  EXPECT_EQ(view.U32(3), 0x0300u);      // two bytes present, two missing
  EXPECT_EQ(view.U32(5), 0u);           // at the end
  EXPECT_EQ(view.U32(UINT64_MAX), 0u);  // far past it, no wrap
  // Five bytes exist, so the top three bytes of the 64-bit value are zero.
  EXPECT_EQ(view.U64(0), 0x0300905A4Dull);
  // The slice is clamped: starting at 3, only bytes 3 and 4 remain.
  EXPECT_EQ(view.Slice(3, 10).size(), 2u);
  EXPECT_TRUE(view.Slice(5, 1).empty());
  // The offset plus the length overflows 64 bits, and the result is empty, not a wrapped slice.
  EXPECT_TRUE(view.Slice(UINT64_MAX - 1, 4).empty());
  EXPECT_TRUE(view.Holds(0, 5));
  // An empty range that starts exactly at the end counts as held.
  EXPECT_TRUE(view.Holds(5, 0));
  // 4 + 2 = 6 runs one byte past the five bytes present.
  EXPECT_FALSE(view.Holds(4, 2));
  EXPECT_FALSE(view.Holds(1, UINT64_MAX));
}

TEST(FileBytes, ReadsTheWholeFile) {
  TempDir dir;
  std::vector<std::uint8_t> data(3 * 1024 * 1024 + 17);
  // The i * 7 pattern is cut to a byte, so any block copied to the wrong place shows up as a
  // mismatch.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  std::string reason;
  const auto file = ReadFileBytes(dir.Write("big.bin", data), reason);
  ASSERT_NE(file, nullptr) << reason;
  ASSERT_EQ(file->size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file->View().span().begin()));

  const auto empty = ReadFileBytes(dir.Write("empty.bin", std::vector<std::uint8_t>{}), reason);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size(), 0u);
}

TEST(FileBytes, UnreadableFilesGiveAReason) {
  TempDir dir;
  std::string reason;
  EXPECT_EQ(ReadFileBytes(dir.path() / "missing.exe", reason), nullptr);
  EXPECT_FALSE(reason.empty());
  reason.clear();
  // A directory cannot be read as a file, so it also returns null with a reason.
  EXPECT_EQ(ReadFileBytes(dir.path(), reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace tessor
