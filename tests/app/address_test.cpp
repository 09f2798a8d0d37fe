// Typed addresses: the three forms and bad text, their conversions on a built image
// (sections, headers, overlay, out of range), the part of the file an offset lies in as
// the status bar names it, the subroutine that holds an address, and, on Linux, the
// conversions against pefile's on real files of the corpus.
#include "app/address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;
using namespace tessor::testing;

// ---- the forms ----

struct ParseCase {
  const char* text;
  std::optional<TypedAddress> expected;
};

TEST(ParseAddress, ReadsEachFormAndRefusesBadText) {
  const ParseCase cases[] = {
      {"401000", TypedAddress{AddressKind::Va, 0x401000}},
      {"0x401000", TypedAddress{AddressKind::Va, 0x401000}},
      {"0X7fFe", TypedAddress{AddressKind::Va, 0x7FFE}},
      {"  140001000\t", TypedAddress{AddressKind::Va, 0x140001000}},
      {"FFFFFFFFFFFFFFFF", TypedAddress{AddressKind::Va, 0xFFFFFFFFFFFFFFFF}},
      {"+1000", TypedAddress{AddressKind::Rva, 0x1000}},
      {" +0x2a ", TypedAddress{AddressKind::Rva, 0x2A}},
      {"#0", TypedAddress{AddressKind::FileOffset, 0}},
      {"#0x400", TypedAddress{AddressKind::FileOffset, 0x400}},
      {"#1f", TypedAddress{AddressKind::FileOffset, 0x1F}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"#", std::nullopt},
      {"0x", std::nullopt},
      {"+0x", std::nullopt},
      {"xyz", std::nullopt},
      {"40 1000", std::nullopt},
      {"+-10", std::nullopt},
      {"#+10", std::nullopt},
      {"-10", std::nullopt},
      {"10h", std::nullopt},
      {"11112222333344445", std::nullopt},  // 17 digits
      {"\xD6\xD0\xCE\xC4", std::nullopt},   // Chinese text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ParseAddress(c.text), c.expected);
  }
}

// ---- a built image: .text and .data, the headers below them, an overlay after ----

// Three subroutines open with "push ebp; mov ebp, esp" in the code; padding between.
Bytes Code() {
  Bytes code(0x200, 0xCC);
  PutBytes(code, 0x00, {0x55, 0x8B, 0xEC, 0x90, 0x90, 0xC3});
  PutBytes(code, 0x10, {0x55, 0x8B, 0xEC, 0x90, 0xC3});
  PutBytes(code, 0x20, {0x55, 0x8B, 0xEC, 0x5D, 0xC3});
  return code;
}

PeImage BuiltImage(ImageKind kind) {
  PeBuilder b(kind);
  b.AddSection({.name = ".text", .data = Code(), .characteristics = kCode});
  b.AddSection({.name = ".data", .data = Bytes(0x200, 0x11)});
  b.Append(Bytes(0x100, 0x22));
  return b.Build();
}

AnalysisSnapshot Analyse(const Bytes& bytes, const std::string& length = "2000") {
  AnalysisOptions options;
  options.lengthText = length;
  return AnalyseBytes(std::make_shared<const FileBytes>(bytes), "test.bin", options);
}

TEST(AddressConversions, OfEachFormThroughTheHeadersAndSections) {
  const PeImage image = BuiltImage(ImageKind::Pe32);
  const auto analysis = Analyse(image.bytes);
  ASSERT_NE(analysis, nullptr);
  const ByteView file = analysis->file->View();
  const PeHeaders& h = analysis->headers;
  ASSERT_EQ(image.sections.size(), 2u);
  const BuiltSection& text = image.sections[0];
  const BuiltSection& data = image.sections[1];
  // The layout the cases rely on: raw data and RVAs apart, so that no conversion is an identity.
  ASSERT_NE(text.rva, text.rawOffset);
  const std::uint64_t base = 0x400000;
  const std::uint64_t end = image.bytes.size();
  ASSERT_EQ(end, image.overlayOffset + 0x100);

  struct Case {
    TypedAddress address;
    std::optional<std::uint64_t> offset, rva, va;
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      // In a section, by each form.
      {{AddressKind::Va, base + text.rva + 0x15}, text.rawOffset + 0x15, text.rva + 0x15, base + text.rva + 0x15},
      {{AddressKind::Rva, data.rva + 4}, data.rawOffset + 4, data.rva + 4, base + data.rva + 4},
      {{AddressKind::FileOffset, data.rawOffset + 0x1FF},
       data.rawOffset + 0x1FF,
       data.rva + 0x1FF,
       base + data.rva + 0x1FF},
      // The headers: offset and RVA are the same.
      {{AddressKind::FileOffset, 0x80}, 0x80, 0x80, base + 0x80},
      {{AddressKind::Rva, 0x3C}, 0x3C, 0x3C, base + 0x3C},
      {{AddressKind::Va, base}, 0, 0, base},
      // The overlay is in the file but not in the image.
      {{AddressKind::FileOffset, image.overlayOffset}, image.overlayOffset, none, none},
      {{AddressKind::FileOffset, end - 1}, end - 1, none, none},
      // Out of range: past the end of the file, below the image base, past every section,
      // wider than an RVA.
      {{AddressKind::FileOffset, end}, none, none, none},
      {{AddressKind::Va, base - 1}, none, none, none},
      {{AddressKind::Rva, 0x8000}, none, 0x8000, base + 0x8000},
      {{AddressKind::Rva, 0x100000000}, none, none, none},
      {{AddressKind::Va, base + 0x100000000}, none, none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.address.kind)) + " value " +
                 std::to_string(c.address.value));
    EXPECT_EQ(FileOffsetOf(h, file, c.address), c.offset);
    EXPECT_EQ(RvaOf(h, file, c.address), c.rva);
    EXPECT_EQ(VaOf(h, file, c.address), c.va);
  }
}

TEST(AddressConversions, PlusImageKeepsAllSixtyFourBits) {
  const PeImage image = BuiltImage(ImageKind::Pe32Plus);
  const auto analysis = Analyse(image.bytes);
  ASSERT_NE(analysis, nullptr);
  const ByteView file = analysis->file->View();
  const std::uint64_t base = 0x140000000;
  const BuiltSection& text = image.sections[0];
  const TypedAddress va{AddressKind::Va, base + text.rva + 0x20};
  EXPECT_EQ(FileOffsetOf(analysis->headers, file, va), text.rawOffset + 0x20);
  EXPECT_EQ(RvaOf(analysis->headers, file, va), text.rva + 0x20);
  EXPECT_EQ(VaOf(analysis->headers, file, TypedAddress{AddressKind::FileOffset, text.rawOffset + 0x20}),
            base + text.rva + 0x20);
  // The low 32 bits alone are no address of this image.
  EXPECT_EQ(FileOffsetOf(analysis->headers, file, TypedAddress{AddressKind::Va, text.rva + 0x20}), std::nullopt);
}

TEST(AddressConversions, FileThatIsNoImageHasOnlyOffsets) {
  const Bytes bytes(0x300, 0x41);
  const auto analysis = Analyse(bytes);
  ASSERT_NE(analysis, nullptr);
  const ByteView file = analysis->file->View();
  EXPECT_EQ(FileOffsetOf(analysis->headers, file, TypedAddress{AddressKind::FileOffset, 0x2FF}), 0x2FFu);
  EXPECT_EQ(FileOffsetOf(analysis->headers, file, TypedAddress{AddressKind::FileOffset, 0x300}), std::nullopt);
  EXPECT_EQ(FileOffsetOf(analysis->headers, file, TypedAddress{AddressKind::Rva, 0x10}), std::nullopt);
  EXPECT_EQ(FileOffsetOf(analysis->headers, file, TypedAddress{AddressKind::Va, 0x10}), std::nullopt);
  EXPECT_EQ(VaOf(analysis->headers, file, TypedAddress{AddressKind::FileOffset, 0x10}), std::nullopt);
}

// ---- where an offset lies ----

SectionEntry Section(const char* name, std::int32_t rva, std::int32_t raw, std::int32_t rawSize) {
  SectionEntry s;
  s.Name = name;
  s.VirtualAddress = rva;
  s.VirtualSize = rawSize;
  s.PointerToRawData = raw;
  s.SizeOfRawData = rawSize;
  return s;
}

TEST(DescribeOffset, NamesTheHeadersTheSectionTheGapAndTheOverlay) {
  PeHeaders h;
  h.hasSignature = true;
  h.SizeOfHeaders = 0x400;
  // A gap between the two sections' raw data; .bss has none.
  h.sections = {Section(".text", 0x1000, 0x400, 0x800), Section(".bss", 0x2000, 0, 0),
                Section("\xB4\xFA\xC2\xEB", 0x3000, 0x1000, 0x200)};  // "代码"
  Overlay overlay;
  overlay.present = true;
  overlay.offset = 0x1200;
  const std::uint64_t size = 0x1300;
  struct Case {
    std::uint64_t offset;
    const char* text;
  };
  const Case cases[] = {
      {0x0, "偏移 00000000 (头部)"},
      {0x3FF, "偏移 000003FF (头部)"},
      {0x400, "偏移 00000400 (.text, RVA 00001000)"},
      {0xC00 - 1, "偏移 00000BFF (.text, RVA 000017FF)"},
      {0xC00, "偏移 00000C00 (区段之外)"},
      {0x1010, "偏移 00001010 (\xB4\xFA\xC2\xEB, RVA 00003010)"},
      {0x1200, "偏移 00001200 (附加数据)"},
      {0x12FF, "偏移 000012FF (附加数据)"},
      {0x1300, "偏移 00001300"},  // past the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(DescribeOffset(h, overlay, size, c.offset), c.text);
  }
  EXPECT_EQ(RegionOfOffset(h, overlay, size, 0x1010).section, 2u);
}

TEST(DescribeOffset, ShowsSixteenDigitsInAFileOfFourGigabytesAndNoPlaceInOneThatIsNoImage) {
  const PeHeaders notImage;
  EXPECT_EQ(DescribeOffset(notImage, Overlay{}, 0x100, 0x10), "偏移 00000010");
  EXPECT_EQ(DescribeOffset(notImage, Overlay{}, 0xFFFFFFFF, 0xFFFFFFFE), "偏移 FFFFFFFE");
  EXPECT_EQ(DescribeOffset(notImage, Overlay{}, 0x100000000, 0xFFFFFFFF), "偏移 00000000FFFFFFFF");
  EXPECT_EQ(OffsetDigits(0xFFFFFFFF), 8);
  EXPECT_EQ(OffsetDigits(0x100000000), 16);
}

// ---- the subroutine that holds an address ----

std::vector<std::string> AddressCells(const Analysis& analysis) {
  std::vector<std::string> cells;
  const ReportTable& list = analysis.report.Table(ListId::Subroutines);
  for (std::size_t r = 0; r < list.RowCount(); ++r) cells.push_back(list.Cell(r, 1));
  return cells;
}

TEST(SubroutineHolding, IsTheLastOneStartingAtOrBeforeTheAddressWithinTheSweep) {
  for (const ImageKind kind : {ImageKind::Pe32, ImageKind::Pe32Plus}) {
    const bool plus = kind == ImageKind::Pe32Plus;
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const PeImage image = BuiltImage(kind);
    const auto analysis = Analyse(image.bytes);
    ASSERT_NE(analysis, nullptr);
    const std::uint64_t code = (plus ? 0x140000000 : 0x400000) + image.sections[0].rva;
    // The list the user sees: the subroutines at +10 and +20 of the code (the split lists
    // none from the first byte).
    const std::vector<std::string> shown =
        plus ? std::vector<std::string>{"140001010", "140001020"} : std::vector<std::string>{"401010", "401020"};
    ASSERT_EQ(AddressCells(*analysis), shown);
    struct Case {
      std::uint64_t va;
      std::optional<std::size_t> row;
    };
    const Case cases[] = {
        {code, std::nullopt},            // before the first subroutine
        {code + 0x10, 0},                // its first byte
        {code + 0x17, 0},                // between it and the next
        {code + 0x20, 1},                // the next one's first byte
        {code + 0x1FF, 1},               // the sweep's last byte
        {code + 0x200, std::nullopt},    // past the sweep
        {code + 0x10000, std::nullopt},  // far past it
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.va);
      EXPECT_EQ(SubroutineHolding(*analysis, c.va), c.row);
    }
    // The other forms, through their virtual address.
    const ByteView file = analysis->file->View();
    const auto byRva = VaOf(analysis->headers, file, *ParseAddress("+1024"));
    ASSERT_TRUE(byRva);
    EXPECT_EQ(SubroutineHolding(*analysis, *byRva), 1u);
    const auto byOffset =
        VaOf(analysis->headers, file, TypedAddress{AddressKind::FileOffset, image.sections[0].rawOffset + 0x12});
    ASSERT_TRUE(byOffset);
    EXPECT_EQ(SubroutineHolding(*analysis, *byOffset), 0u);
  }
}

TEST(SubroutineHolding, EndsWhereTheChosenLengthEndsTheSweep) {
  const PeImage image = BuiltImage(ImageKind::Pe32);
  const auto analysis = Analyse(image.bytes, "48");
  ASSERT_NE(analysis, nullptr);
  const std::uint64_t code = 0x400000 + image.sections[0].rva;
  const SweptRange swept = SweptAddresses(*analysis);
  EXPECT_EQ(swept.first, code);
  EXPECT_EQ(swept.end, code + 48);
  ASSERT_FALSE(AddressCells(*analysis).empty());
  EXPECT_TRUE(SubroutineHolding(*analysis, code + 47).has_value());
  EXPECT_EQ(SubroutineHolding(*analysis, code + 48), std::nullopt);
}

// ---- real files, against pefile ----

#ifndef _WIN32

bool PefilePresent() { return std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0; }

// pefile's answers for a list of queries, one a line: "r RVA" asks get_offset_from_rva,
// "o OFFSET" get_rva_from_offset; each answer is a number or "-" where pefile has none.
std::vector<std::string> PefileAnswers(const fs::path& file, const std::vector<std::string>& queries,
                                       const TempDir& dir) {
  const fs::path script = dir.Write("ask.py",
                                    "import sys, pefile\n"
                                    "pe = pefile.PE(sys.argv[1], fast_load=True)\n"
                                    "for line in open(sys.argv[2]):\n"
                                    "    kind, value = line.split()\n"
                                    "    value = int(value)\n"
                                    "    try:\n"
                                    "        got = pe.get_offset_from_rva(value) if kind == 'r' else "
                                    "pe.get_rva_from_offset(value)\n"
                                    "    except Exception:\n"
                                    "        got = None\n"
                                    "    print('-' if got is None else got)\n");
  std::string list;
  for (const auto& q : queries) list += q + "\n";
  const fs::path input = dir.Write("queries.txt", list);
  const fs::path output = dir.path() / "answers.txt";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' '" + input.string() +
                              "' >'" + output.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> answers;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);) answers.push_back(line);
  return answers;
}

TEST(AddressConversions, AgreeWithPefileOnRealFiles) {
  if (!PefilePresent()) GTEST_SKIP() << "python3-pefile is not installed";
  const fs::path corpus(TESSOR_CORPUS_DIR);
  std::vector<fs::path> files;
  for (const char* name : {"wine-i386/i386-linux-gnu/wine/i386-windows/comctl32.dll",
                           "wine-amd64/x86_64-linux-gnu/wine/x86_64-windows/comctl32.dll"}) {
    std::error_code ec;
    if (!corpus.empty() && fs::is_regular_file(corpus / name, ec)) files.push_back(corpus / name);
  }
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    std::string error;
    AnalysisOptions options;
    options.stages = AnalysisStages{false, false, false, false, true, false};
    const auto analysis = AnalyseFile(path, options, error);
    ASSERT_NE(analysis, nullptr) << error;
    const PeHeaders& h = analysis->headers;
    const ByteView file = analysis->file->View();
    // Each section's first, middle and last byte of raw data, as RVA and as offset.
    std::vector<std::string> queries;
    std::vector<TypedAddress> asked;
    for (const SectionEntry& s : h.sections) {
      if (s.SizeOfRawData <= 0 || s.VirtualSize <= 0) continue;
      const std::uint32_t size = static_cast<std::uint32_t>(std::min(s.SizeOfRawData, s.VirtualSize));
      for (const std::uint32_t at : {0u, size / 2, size - 1}) {
        const std::uint64_t rva = static_cast<std::uint32_t>(s.VirtualAddress) + at;
        const std::uint64_t offset = static_cast<std::uint32_t>(s.PointerToRawData) + at;
        queries.push_back("r " + std::to_string(rva));
        asked.push_back({AddressKind::Rva, rva});
        queries.push_back("o " + std::to_string(offset));
        asked.push_back({AddressKind::FileOffset, offset});
      }
    }
    ASSERT_GE(asked.size(), 12u);
    TempDir dir;
    const std::vector<std::string> answers = PefileAnswers(path, queries, dir);
    ASSERT_EQ(answers.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
      SCOPED_TRACE(queries[i]);
      const std::optional<std::uint64_t> ours =
          asked[i].kind == AddressKind::Rva ? FileOffsetOf(h, file, asked[i]) : RvaOf(h, file, asked[i]);
      ASSERT_NE(answers[i], "-");
      ASSERT_TRUE(ours.has_value());
      EXPECT_EQ(std::to_string(*ours), answers[i]);
    }
  }
}

#endif

}  // namespace
}  // namespace tessor
