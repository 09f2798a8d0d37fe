// The GBK <-> UTF-16 conversion of the Windows builds (code page 936 whatever the
// locale of the process).
#include "text/wide_gbk.h"

#include <gtest/gtest.h>

namespace tessor {
namespace {

// Each case is a round trip: both decoders must agree on valid input, and encoding back must
// restore the original bytes.
TEST(WideGbk, ConvertsBothWays) {
  struct Case {
    std::string gbk;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"PUSH EBP\r\n", L"PUSH EBP\r\n"},
      {"伪代码分析长度:", L"\u4F2A\u4EE3\u7801\u5206\u6790\u957F\u5EA6:"},
      {"\xA1\xA1", L"\u3000"},
      {"\x80", L"\u20AC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gbk);
    EXPECT_EQ(WideFromGbk(c.gbk), c.wide);
    EXPECT_EQ(StrictWideFromGbk(c.gbk), c.wide);
    EXPECT_EQ(GbkFromWide(c.wide), c.gbk);
  }
}

TEST(WideGbk, BytesThatAreNoCharacter) {
  // The bad inputs are a lone lead byte, an invalid byte between letters, and a character cut off
  // after its lead byte.
  for (const std::string bad : {"\x81",
                                "a\xFF"
                                "b",
                                "\xB7\xD6\xB7"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(StrictWideFromGbk(bad), std::nullopt);
    EXPECT_FALSE(WideFromGbk(bad).empty()) << "the lenient form still gives a text";
  }
}

// Each character GBK cannot encode becomes one '?', whether alone or between others.
TEST(WideGbk, CharactersGbkLacksBecomeQuestionMarks) {
  EXPECT_EQ(GbkFromWide(L"a\u0E01b"), "a?b");
  EXPECT_EQ(GbkFromWide(L"\u0E01"), "?");
}

}  // namespace
}  // namespace tessor
