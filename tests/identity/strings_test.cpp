// The strings of a file in ASCII, UTF-16LE and GBK: on files made by the PE builder with
// texts planted at known places (each text's encoding, offset, size, section, RVA and
// conversions), files cut in the middle of a text, the length and the limit; and on real
// files against strings(1) of binutils and iconv (Linux only): the ASCII runs are those
// of `strings -a -n N` but the ones inside a GBK text, every run of `strings -e l` lies in
// one of the UTF-16LE runs, and the character sets are GB2312's as iconv knows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "identity/strings.h"
#include "pe/pe_headers.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <iconv.h>
#endif

#ifndef TESSOR_SAMPLE_DIR
#define TESSOR_SAMPLE_DIR ""
#endif
#ifndef TESSOR_CORPUS_DIR
#define TESSOR_CORPUS_DIR ""
#endif

namespace tessor {
namespace {

using namespace tessor::testing;
namespace fs = std::filesystem;

// A UTF-8 literal as the bytes of a std::string (narrow literals here are GBK).
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

Bytes Utf16Bytes(std::u16string_view text) {
  Bytes bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The characters of a UTF-8 text: its bytes that are not continuation bytes.
std::uint64_t CodePoints(const std::string& utf8) {
  return static_cast<std::uint64_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A text planted in the built file, and how it must be listed: in `encoding` with the
// texts `utf8` and `gbk`, its first `listedSize` bytes (0: all of them); or not at all.
struct Plant {
  const char* what;
  Bytes bytes;
  std::optional<StringEncoding> encoding;
  std::string utf8;
  std::string gbk;
  bool odd = false;  // placed at an odd offset
  std::size_t listedSize = 0;
};

std::vector<Plant> Plants() {
  const Bytes hanziUtf16 = Utf16Bytes(u"汉字汉字汉字");  // 49 6C 57 5B ...: printable ASCII
  Bytes rare = ToBytes("abcde");
  rare.insert(rare.end(), {0xF7, 0xFE});  // 齄, a level-2 hanzi of GB2312
  for (const char c : std::string("xyz")) rare.push_back(static_cast<std::uint8_t>(c));
  return {
      {"ASCII", ToBytes("Hello, world"), StringEncoding::Ascii, "Hello, world", "Hello, world"},
      {"ASCII with a tab", ToBytes("name\tvalue"), StringEncoding::Ascii, "name\tvalue", "name\tvalue"},
      {"ASCII of four characters", ToBytes("abcd"), std::nullopt},
      {"ASCII that the GBK scan also reads", ToBytes("plain text only"), StringEncoding::Ascii, "plain text only",
       "plain text only"},
      {"GBK", ToBytes("静态分析示例"), StringEncoding::Gbk, Utf8(u8"静态分析示例"), "静态分析示例"},
      {"GBK with ASCII", ToBytes("Tessor 静态分析 v1.0"), StringEncoding::Gbk, Utf8(u8"Tessor 静态分析 v1.0"),
       "Tessor 静态分析 v1.0"},
      {"GBK at an odd offset", ToBytes("第二段文字"), StringEncoding::Gbk, Utf8(u8"第二段文字"), "第二段文字", true},
      {"GBK of four characters", ToBytes("反汇编器"), std::nullopt},
      {"GBK extension characters", ToBytes("丂丄丅丆丏"), std::nullopt},
      {"ASCII beside a lone level-2 hanzi", rare, StringEncoding::Ascii, "abcde", "abcde", false, 5},
      {"UTF-16 Latin", Utf16Bytes(u"Hello UTF-16"), StringEncoding::Utf16Le, "Hello UTF-16", "Hello UTF-16"},
      {"UTF-16 Chinese", Utf16Bytes(u"静态分析示例工具"), StringEncoding::Utf16Le, Utf8(u8"静态分析示例工具"),
       "静态分析示例工具"},
      {"UTF-16 Chinese at an odd offset", Utf16Bytes(u"反汇编与伪代码"), StringEncoding::Utf16Le,
       Utf8(u8"反汇编与伪代码"), "反汇编与伪代码", true},
      {"UTF-16 Latin at an odd offset", Utf16Bytes(u"Odd offset"), StringEncoding::Utf16Le, "Odd offset", "Odd offset",
       true},
      {"UTF-16 mixed, full-width forms", Utf16Bytes(u"版本号 1.2（测试）"), StringEncoding::Utf16Le,
       Utf8(u8"版本号 1.2（测试）"), "版本号 1.2（测试）"},
      {"UTF-16 with 一 (U+4E00)", Utf16Bytes(u"一二三四五"), StringEncoding::Utf16Le, Utf8(u8"一二三四五"),
       "一二三四五"},
      {"UTF-16 of four characters", Utf16Bytes(u"中文ab"), std::nullopt},
      {"UTF-16 that reads as ASCII", hanziUtf16, StringEncoding::Ascii, AsText(hanziUtf16), AsText(hanziUtf16)},
  };
}

// Where a plant went: its file offset.
struct Placed {
  Plant plant;
  std::uint64_t offset;
};

struct Fixture {
  PeImage image;
  std::vector<Placed> placed;  // in .rdata
  std::size_t rdata = 0;       // the index of .rdata in the section table
  std::uint64_t overlayText = 0;
  std::uint64_t overlayGbk = 0;
};

const Bytes kSomeCode = {0x55, 0x89, 0xE5, 0x31, 0xC0, 0x5D, 0xC3, 0x00, 0x00, 0x90, 0x90, 0xCC, 0xCC};

Fixture BuildFixture(ImageKind kind) {
  Fixture f;
  const std::vector<Plant> plants = Plants();
  Bytes data(8, 0);
  std::vector<std::size_t> at;
  for (const Plant& p : plants) {
    data.insert(data.end(), 4, 0);
    if ((data.size() % 2 == 1) != p.odd) data.push_back(0);
    at.push_back(data.size());
    data.insert(data.end(), p.bytes.begin(), p.bytes.end());
    data.insert(data.end(), 4, 0);
  }
  Bytes overlay(4, 0);
  f.overlayText = overlay.size();
  for (const char c : std::string("Overlay marker")) overlay.push_back(static_cast<std::uint8_t>(c));
  overlay.insert(overlay.end(), 4, 0);
  f.overlayGbk = overlay.size();
  const Bytes gbk = ToBytes("覆盖区的数据");
  overlay.insert(overlay.end(), gbk.begin(), gbk.end());
  overlay.insert(overlay.end(), 4, 0);

  PeBuilder builder(kind);
  builder.AddSection({.name = ".text", .data = kSomeCode, .characteristics = testing::kCode});
  builder.AddSection({.name = ".rdata", .data = data, .characteristics = kData});
  builder.Append(overlay);
  f.image = builder.Build();
  f.rdata = 1;
  for (std::size_t i = 0; i < plants.size(); ++i)
    f.placed.push_back({plants[i], f.image.sections[f.rdata].rawOffset + at[i]});
  f.overlayText += f.image.overlayOffset;
  f.overlayGbk += f.image.overlayOffset;
  return f;
}

StringOptions Unlimited(std::uint64_t minLength = kDefaultStringMinLength) {
  StringOptions options;
  options.minLength = minLength;
  options.limit = std::numeric_limits<std::uint64_t>::max();
  return options;
}

class PlantedTexts : public ::testing::TestWithParam<ImageKind> {};

// The listed texts of .rdata are exactly the planted ones that must be listed, each once,
// in its encoding, with its section, RVA, size, character count and both conversions.
TEST_P(PlantedTexts, EachIsListedOnceInItsEncodingWithItsSectionAndRva) {
  const Fixture f = BuildFixture(GetParam());
  const ByteView file(f.image.bytes);
  const PeHeaders headers = ReadPeHeaders(file);
  ASSERT_EQ(headers.sections.size(), 2u);
  const StringList list = FindStrings(headers, file);
  EXPECT_FALSE(list.limited);
  EXPECT_TRUE(list.diagnostics.empty());

  const BuiltSection& rdata = f.image.sections[f.rdata];
  std::vector<FoundString> inRdata;
  for (const FoundString& s : list.strings)
    if (s.offset >= rdata.rawOffset && s.offset < rdata.rawOffset + rdata.rawSize) inRdata.push_back(s);

  std::vector<Placed> listed;
  for (const Placed& p : f.placed)
    if (p.plant.encoding) listed.push_back(p);
  ASSERT_EQ(inRdata.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Plant& plant = listed[i].plant;
    const FoundString& s = inRdata[i];
    SCOPED_TRACE(plant.what);
    EXPECT_EQ(s.offset, listed[i].offset);
    EXPECT_EQ(s.size, plant.listedSize ? plant.listedSize : plant.bytes.size());
    EXPECT_EQ(s.encoding, *plant.encoding);
    ASSERT_TRUE(s.section.has_value());
    EXPECT_EQ(*s.section, f.rdata);
    EXPECT_EQ(headers.sections[*s.section].Name, ".rdata");
    EXPECT_EQ(s.rva, rdata.rva + (s.offset - rdata.rawOffset));
    EXPECT_EQ(StringUtf8(file, s), plant.utf8);
    EXPECT_EQ(StringGbk(file, s), plant.gbk);
    EXPECT_EQ(StringCharacterCount(file, s), CodePoints(plant.utf8));
  }
}

// Texts after the sections (the overlay) and in the headers lie in no section; the list
// is in file-offset order.
TEST_P(PlantedTexts, TextsOutsideTheSectionsHaveNoSectionAndTheListIsInFileOrder) {
  const Fixture f = BuildFixture(GetParam());
  const ByteView file(f.image.bytes);
  const StringList list = FindStrings(ReadPeHeaders(file), file);
  EXPECT_TRUE(std::is_sorted(list.strings.begin(), list.strings.end(), [](const FoundString& a, const FoundString& b) {
    return std::tie(a.offset, a.encoding) < std::tie(b.offset, b.encoding);
  }));

  std::vector<FoundString> overlay;
  for (const FoundString& s : list.strings) {
    if (s.offset < f.image.sections[0].rawOffset || s.offset >= f.image.overlayOffset) {
      EXPECT_FALSE(s.section.has_value()) << s.offset;
      EXPECT_EQ(s.rva, 0u);
    }
    if (s.offset >= f.image.overlayOffset) overlay.push_back(s);
  }
  ASSERT_EQ(overlay.size(), 2u);
  EXPECT_EQ(overlay[0].offset, f.overlayText);
  EXPECT_EQ(overlay[0].encoding, StringEncoding::Ascii);
  EXPECT_EQ(StringUtf8(file, overlay[0]), "Overlay marker");
  EXPECT_EQ(overlay[1].offset, f.overlayGbk);
  EXPECT_EQ(overlay[1].encoding, StringEncoding::Gbk);
  EXPECT_EQ(StringUtf8(file, overlay[1]), Utf8(u8"覆盖区的数据"));

  // The name of the first section header is a text of the headers.
  const auto name = std::find_if(list.strings.begin(), list.strings.end(),
                                 [&](const FoundString& s) { return StringUtf8(file, s) == ".text"; });
  ASSERT_NE(name, list.strings.end());
  EXPECT_EQ(name->offset, f.image.SectionHeaderOffset(0));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, PlantedTexts, ::testing::Values(ImageKind::Pe32, ImageKind::Pe32Plus));

// Two sections that claim the same raw data: a text there is the first one's.
TEST(StringSections, OverlappingRawDataGoesToTheFirstSectionInTableOrder) {
  Bytes data(0x40, 0);
  PutText(data, 0x10, "shared bytes");
  PeBuilder builder;
  builder.AddSection({.name = ".one", .data = data});
  builder.AddSection({.name = ".two", .data = data});
  PeImage image = builder.Build();
  // The second section's header points at the first one's data.
  PutU32(image.bytes, image.SectionHeaderOffset(1) + offsetof(layout::SectionHeader, PointerToRawData),
         image.sections[0].rawOffset);
  const ByteView file(image.bytes);
  const StringList list = FindStrings(ReadPeHeaders(file), file);
  std::vector<FoundString> shared;
  for (const FoundString& s : list.strings)
    if (StringUtf8(file, s) == "shared bytes") shared.push_back(s);
  // The first section's copy, and the second one's bytes that no header points at now.
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].offset, image.sections[0].rawOffset + 0x10);
  ASSERT_TRUE(shared[0].section.has_value());
  EXPECT_EQ(*shared[0].section, 0u);
  EXPECT_EQ(shared[0].rva, image.sections[0].rva + 0x10);
  EXPECT_EQ(shared[1].offset, image.sections[1].rawOffset + 0x10);
  EXPECT_FALSE(shared[1].section.has_value());
}

// Files that end inside a text, and texts just long enough or too short. Files without
// the PE signature: the whole file is scanned all the same.
struct RawCase {
  const char* what;
  Bytes bytes;
  std::uint64_t minLength;
  std::optional<StringEncoding> encoding;  // the one text listed, at offset 2, or none
  std::uint64_t size = 0;
};

Bytes Prefixed(const Bytes& text, std::size_t cut = 0) {
  Bytes bytes = {0, 0};
  bytes.insert(bytes.end(), text.begin(), text.end() - static_cast<std::ptrdiff_t>(cut));
  return bytes;
}

TEST(StringRuns, TextsCutByTheEndOfTheFileAndTheMinimumLength) {
  Bytes helloThenOdd = Prefixed(Utf16Bytes(u"Hello"));
  helloThenOdd.push_back(0x01);
  const RawCase cases[] = {
      {"ASCII to the last byte", Prefixed(ToBytes("end of file")), 5, StringEncoding::Ascii, 11},
      {"GBK cut inside its last character", Prefixed(ToBytes("静态分析示例"), 1), 5, StringEncoding::Gbk, 10},
      {"GBK cut to four characters", Prefixed(ToBytes("静态分析示例"), 3), 5, std::nullopt},
      {"UTF-16 cut inside its last unit", Prefixed(Utf16Bytes(u"静态分析示例"), 1), 5, StringEncoding::Utf16Le, 10},
      {"UTF-16 followed by one odd byte", helloThenOdd, 5, StringEncoding::Utf16Le, 10},
      {"ASCII of three with a minimum of 3", Prefixed(ToBytes("abc")), 3, StringEncoding::Ascii, 3},
      {"ASCII of three with a minimum of 4", Prefixed(ToBytes("abc")), 4, std::nullopt},
      {"one character with a minimum of 1", Prefixed(ToBytes("x")), 1, StringEncoding::Ascii, 1},
      {"one character with a minimum of 0", Prefixed(ToBytes("x")), 0, StringEncoding::Ascii, 1},
      {"GBK of four characters (8 bytes) with a minimum of 4", Prefixed(ToBytes("静态分析")), 4, StringEncoding::Gbk,
       8},
      {"GBK of four characters (8 bytes) with a minimum of 5", Prefixed(ToBytes("静态分析")), 5, std::nullopt},
      {"UTF-16 of five units with a minimum of 5", Prefixed(Utf16Bytes(u"Hello")), 5, StringEncoding::Utf16Le, 10},
      {"UTF-16 of five units with a minimum of 6", Prefixed(Utf16Bytes(u"Hello")), 6, std::nullopt},
      {"an empty file", Bytes{}, 5, std::nullopt},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteView file(c.bytes);
    const StringList list = FindStrings(ReadPeHeaders(file), file, Unlimited(c.minLength));
    if (!c.encoding) {
      EXPECT_TRUE(list.strings.empty()) << StringUtf8(file, list.strings.front());
      continue;
    }
    ASSERT_EQ(list.strings.size(), 1u);
    EXPECT_EQ(list.strings[0].offset, 2u);
    EXPECT_EQ(list.strings[0].encoding, *c.encoding);
    EXPECT_EQ(list.strings[0].size, c.size);
    EXPECT_FALSE(list.strings[0].section.has_value());
  }
}

// Chinese UTF-16 whose first bytes are printable ASCII: both readings are listed, the
// ASCII one first.
TEST(StringRuns, Utf16TextWhoseBytesHoldAnAsciiRunIsListedBesideIt) {
  const Bytes text = Utf16Bytes(u"版本 1.2（测试）");  // 48 72 2C 67 20 00 ...: "Hr,g "
  const Bytes bytes = Prefixed(text);
  const ByteView file(bytes);
  const StringList list = FindStrings(ReadPeHeaders(file), file);
  ASSERT_EQ(list.strings.size(), 2u);
  EXPECT_EQ(list.strings[0].offset, 2u);
  EXPECT_EQ(list.strings[0].encoding, StringEncoding::Ascii);
  EXPECT_EQ(StringUtf8(file, list.strings[0]), AsText(Bytes(text.begin(), text.begin() + 5)));
  EXPECT_EQ(list.strings[1].offset, 2u);
  EXPECT_EQ(list.strings[1].encoding, StringEncoding::Utf16Le);
  EXPECT_EQ(list.strings[1].size, text.size());
  EXPECT_EQ(StringUtf8(file, list.strings[1]), Utf8(u8"版本 1.2（测试）"));
}

// The limit keeps the first texts in file order and says where it ended the list.
TEST(StringLimit, TheFirstTextsAreKeptAndANoteSaysWhereTheListEnded) {
  const Fixture f = BuildFixture(ImageKind::Pe32);
  const ByteView file(f.image.bytes);
  const PeHeaders headers = ReadPeHeaders(file);
  const StringList all = FindStrings(headers, file, Unlimited());
  ASSERT_GT(all.strings.size(), 4u);
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3},
                                    std::uint64_t{all.strings.size() - 1}, std::uint64_t{all.strings.size()}}) {
    SCOPED_TRACE(limit);
    StringOptions options;
    options.limit = limit;
    const StringList list = FindStrings(headers, file, options);
    const bool cut = limit < all.strings.size();
    ASSERT_EQ(list.strings.size(), cut ? limit : all.strings.size());
    for (std::size_t i = 0; i < list.strings.size(); ++i) {
      EXPECT_EQ(list.strings[i].offset, all.strings[i].offset);
      EXPECT_EQ(list.strings[i].encoding, all.strings[i].encoding);
    }
    EXPECT_EQ(list.limited, cut);
    const auto notes = list.diagnostics.List();
    ASSERT_EQ(notes.size(), cut ? 1u : 0u);
    if (cut) {
      EXPECT_EQ(notes[0].where, "strings");
      EXPECT_EQ(notes[0].offset, all.strings[limit].offset);
    }
  }
}

TEST(StringLimit, ACancelledScanEndsWithoutTexts) {
  const Fixture f = BuildFixture(ImageKind::Pe32);
  const ByteView file(f.image.bytes);
  const std::atomic<bool> cancel{true};
  StringOptions options;
  options.cancel = &cancel;
  const StringList list = FindStrings(ReadPeHeaders(file), file, options);
  EXPECT_TRUE(list.cancelled);
  EXPECT_TRUE(list.strings.empty());
}

// The units that may be text, beyond the CJK ideographs that the iconv check covers.
TEST(StringCharacterClasses, Utf16UnitsOfLatinGb2312SymbolsAndNoneOfTheRest) {
  const std::pair<char16_t, bool> cases[] = {
      {0x0009, true},  {0x000A, false}, {0x0000, false}, {0x0020, true},  {0x007E, true},  {0x007F, false},
      {0x0080, false}, {0x00A0, true},  {0x00E9, true},  {0x00FF, true},  {0x0100, false}, {0x0101, true},
      {0x0391, true},  {0x0416, true},  {0x2460, true},  {0x2500, true},  {0x3000, true},  {0x3001, true},
      {0x3042, true},  {0x30A2, true},  {0x3400, false}, {0x4E00, true},  {0x9FA5, false}, {0xAC00, false},
      {0xD800, false}, {0xDC00, false}, {0xE000, false}, {0xF900, false}, {0xFF01, true},  {0xFF5E, true},
      {0xFFFD, false}, {0xFFFF, false},
  };
  for (const auto& [unit, text] : cases) EXPECT_EQ(IsStringUtf16Unit(unit), text) << std::hex << unsigned{unit};
  EXPECT_TRUE(IsStringAsciiByte('\t'));
  EXPECT_FALSE(IsStringAsciiByte('\n'));
  EXPECT_FALSE(IsStringAsciiByte(0x7F));
  EXPECT_TRUE(IsGb2312Level2(0xD8));
  EXPECT_FALSE(IsGb2312Level2(0xD7));
}

#ifndef _WIN32

// ---- against iconv and strings(1) ---------------------------------------------------------

// The pair of bytes as one character of `encoding` by iconv, or none.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // True when all of `in` converts, and into `outSize` bytes.
  bool Converts(const char* in, std::size_t inSize, std::size_t outSize) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* src = const_cast<char*>(in);
    char* dst = buffer;
    std::size_t srcLeft = inSize, dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
    return rc != static_cast<std::size_t>(-1) && srcLeft == 0 && sizeof buffer - dstLeft == outSize;
  }

 private:
  iconv_t cd_;
};

TEST(StringCharacterClasses, Gb2312CellsAreThePairsIconvDecodesAsGb2312) {
  Iconv gb2312("UTF-32LE", "GB2312");
  if (!gb2312.ok()) GTEST_SKIP() << "iconv has no GB2312";
  int cells = 0;
  for (unsigned lead = 0x80; lead < 0x100; ++lead)
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const bool decodes = gb2312.Converts(pair, 2, 4);
      EXPECT_EQ(IsGb2312Character(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)), decodes)
          << std::hex << lead << " " << trail;
      cells += decodes;
    }
  EXPECT_EQ(cells, 7445);
}

TEST(StringCharacterClasses, CjkUnitsAreTextExactlyWhenGb2312HasThem) {
  Iconv gb2312("GB2312", "UTF-16LE");
  if (!gb2312.ok()) GTEST_SKIP() << "iconv has no GB2312";
  int text = 0;
  for (unsigned unit = 0x4E00; unit < 0xA000; ++unit) {
    const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    const bool inGb2312 = gb2312.Converts(bytes, 2, 2);
    EXPECT_EQ(IsStringUtf16Unit(static_cast<char16_t>(unit)), inGb2312) << std::hex << unit;
    text += inGb2312;
  }
  EXPECT_EQ(text, 6763);  // the hanzi of GB2312
}

struct ToolString {
  std::uint64_t offset;
  std::string text;
};

// The output of `strings -a -n N -t d [-e l] FILE`: "OFFSET TEXT" lines, the offset padded
// with blanks on the left.
std::optional<std::vector<ToolString>> RunStrings(const fs::path& path, std::uint64_t minLength, bool utf16) {
  const std::string command = "strings -a -n " + std::to_string(minLength) + " -t d " + (utf16 ? "-e l " : "") + "'" +
                              path.string() + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
  if (pclose(pipe) != 0) return std::nullopt;
  std::vector<ToolString> list;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::size_t digits = out.find_first_not_of(' ', at);
    const std::size_t space = out.find(' ', digits);
    if (digits >= end || space >= end) return std::nullopt;
    list.push_back({std::stoull(out.substr(digits, space - digits)), out.substr(space + 1, end - space - 1)});
    at = end + 1;
  }
  return list;
}

std::vector<fs::path> RealFiles() {
  std::vector<fs::path> files;
  if (!std::string(TESSOR_SAMPLE_DIR).empty())
    for (const char* name :
         {"sample32/sample.exe", "sample32/sample.dll", "sample64/sample.exe", "sample64/sample.dll"})
      files.push_back(fs::path(TESSOR_SAMPLE_DIR) / name);
  if (!std::string(TESSOR_CORPUS_DIR).empty())
    for (const char* dir :
         {"wine-amd64/x86_64-linux-gnu/wine/x86_64-windows", "wine-i386/i386-linux-gnu/wine/i386-windows"})
      for (const char* name : {"kernel32.dll", "comctl32.dll"})
        files.push_back(fs::path(TESSOR_CORPUS_DIR) / dir / name);
  std::erase_if(files, [](const fs::path& p) { return !fs::is_regular_file(p); });
  return files;
}

// Each file with each length.
std::vector<std::pair<fs::path, std::uint64_t>> Pairs(const std::vector<fs::path>& files,
                                                      std::initializer_list<std::uint64_t> lengths) {
  std::vector<std::pair<fs::path, std::uint64_t>> pairs;
  for (const fs::path& file : files)
    for (const std::uint64_t length : lengths) pairs.emplace_back(file, length);
  return pairs;
}

bool InsideOne(const std::vector<FoundString>& runs, std::uint64_t offset, std::uint64_t size, bool sameParity) {
  // The runs that start at or before the offset; runs of one encoding may overlap only
  // across parities, so a few back are enough.
  auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                             [](std::uint64_t value, const FoundString& s) { return value < s.offset; });
  for (int back = 0; back < 4 && it != runs.begin(); ++back) {
    --it;
    if (it->offset <= offset && offset + size <= it->offset + it->size &&
        (!sameParity || (offset - it->offset) % 2 == 0))
      return true;
  }
  return false;
}

// The ASCII texts are strings(1)'s runs at the same offsets, but those inside a GBK text;
// each strings(1) run of UTF-16LE lies inside a UTF-16LE text of the same parity (its
// scan may start inside one of ours, after a failed try one byte before). With the
// default length and a longer one.
TEST(StringsAgainstStringsTool, AsciiRunsAreTheToolsButThoseInsideGbkTexts) {
  if (std::system("strings --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "strings (binutils) is not installed";
  TempDir dir;
  std::vector<fs::path> files = RealFiles();
  files.push_back(dir.Write("planted32.exe", BuildFixture(ImageKind::Pe32).image.bytes));
  files.push_back(dir.Write("planted64.exe", BuildFixture(ImageKind::Pe32Plus).image.bytes));
  for (const auto& [path, minLength] : Pairs(files, {kDefaultStringMinLength, 8})) {
    SCOPED_TRACE(path.string() + " -n " + std::to_string(minLength));
    std::string reason;
    const SharedFileBytes bytes = ReadFileBytes(path, reason);
    ASSERT_TRUE(bytes) << reason;
    const ByteView file = bytes->View();
    const StringList list = FindStrings(ReadPeHeaders(file), file, Unlimited(minLength));
    std::vector<FoundString> ascii, gbk, utf16;
    for (const FoundString& s : list.strings)
      (s.encoding == StringEncoding::Ascii ? ascii : s.encoding == StringEncoding::Gbk ? gbk : utf16).push_back(s);

    const auto tool = RunStrings(path, minLength, false);
    ASSERT_TRUE(tool) << "strings -a -t d failed or printed something unexpected";
    std::size_t mine = 0, covered = 0;
    for (const ToolString& t : *tool) {
      if (mine < ascii.size() && ascii[mine].offset == t.offset) {
        EXPECT_EQ(StringUtf8(file, ascii[mine]), t.text) << t.offset;
        ++mine;
        continue;
      }
      EXPECT_TRUE(InsideOne(gbk, t.offset, t.text.size(), false)) << t.offset << " " << t.text;
      ++covered;
    }
    EXPECT_EQ(mine, ascii.size()) << "an ASCII text that strings(1) does not list, at "
                                  << (mine < ascii.size() ? ascii[mine].offset : 0);
    EXPECT_EQ(mine + covered, tool->size());

    const auto wide = RunStrings(path, minLength, true);
    ASSERT_TRUE(wide) << "strings -a -e l -t d failed or printed something unexpected";
    for (const ToolString& t : *wide)
      EXPECT_TRUE(InsideOne(utf16, t.offset, 2 * t.text.size(), true)) << t.offset << " " << t.text;
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace tessor
