/*
 * Checks GbkToUtf8 on a table of cases and Utf8ToGbk directly and by round trip; the Chinese plain
 * literals stand for GBK bytes only when the execution character set is GBK.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

namespace tessor {
namespace {

// Copies the char8_t bytes into std::string so that the expectations compare with what the
// converters return.
std::string U8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

TEST(Encoding, GbkToUtf8) {
  struct Case {
    std::string gbk;
    std::string utf8;
  };
  // For example, "\x81\x7F" gives U+FFFD and then keeps 0x7F, because 0x7F cannot complete a
  // character begun by 0x81.
  const Case cases[] = {
      {"", ""},
      {"PUSH EBP\r\n", "PUSH EBP\r\n"},
      {"分析中", U8(u8"分析中")},
      {"\xA1\xA1", U8(u8"\u3000")},
      {"\x80", U8(u8"\u20AC")},
      // Bytes that start no GBK character become U+FFFD, one each, and the rest goes on.
      {"\x81", U8(u8"\uFFFD")},
      {"a\x81 b", U8(u8"a\uFFFD b")},
      {"\xFF\xFF", U8(u8"\uFFFD\uFFFD")},
      {"\x81\x7F"
       "A",
       U8(u8"\uFFFD\u007FA")},
      {"\xB7\xD6\xB7", U8(u8"分\uFFFD")},
  };
  for (const auto& c : cases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.gbk;
}

TEST(Encoding, Utf8ToGbk) {
  EXPECT_EQ(Utf8ToGbk(U8(u8"整个.text")), "整个.text");
  EXPECT_EQ(Utf8ToGbk("2000"), "2000");
  // Every character here is in GBK, so converting there and back must give the text unchanged.
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk(U8(u8"伪代码分析长度:"))), U8(u8"伪代码分析长度:"));
}

}  // namespace
}  // namespace tessor
