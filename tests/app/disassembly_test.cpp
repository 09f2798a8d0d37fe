/*
 * Tests the disassembly view: SubroutineListing, which shows one subroutine row of an analysis
 * snapshot as decoded lines, and the position helpers SubroutineNamePosition, BranchTargetPosition
 * and SubroutineRowAt. The first two tests analyse the built sample files with the whole code
 * section swept and every instruction kept. They then check each listing against the sweep's own
 * instructions and against objdump fixtures of the same files, and they skip when the sample or
 * the fixtures were not built. A third test builds a PE whose one function holds 200,000 NOPs, and
 * the last two feed hand-made inputs to the helpers.
 */
#include "app/disassembly.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pe_builder.h"

namespace tessor {
namespace {

using namespace tessor::testing;

// Formats a position as eight upper-case hex digits, the form the listing's address texts are
// compared against; 0x1000 gives "00001000".
std::string Hex8Text(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// With the spaces gone a dump holds exactly two characters per byte, which the objdump test uses
// to count an instruction's bytes.
std::string WithoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// kWholeCodeSection and keepInstructions make analysis->instructions hold every swept instruction,
// which the listing tests use as their reference. The helper only expects a result, so each caller
// asserts on it.
AnalysisSnapshot AnalyseWhole(const std::filesystem::path& path) {
  AnalysisOptions options;
  options.lengthText = kWholeCodeSection;
  options.keepInstructions = true;
  std::string error;
  auto analysis = AnalyseFile(path, options, error);
  EXPECT_NE(analysis, nullptr) << path.string() << ": " << error;
  return analysis;
}

// Each pair is a bit-width directory and a file name, so {"64", "sample.dll"} resolves to
// TESSOR_SAMPLE_DIR/sample64/sample.dll.
const char* const kSampleFiles[][2] = {
    {"32", "sample.exe"}, {"32", "sample.dll"}, {"64", "sample.exe"}, {"64", "sample.dll"}};

std::filesystem::path SampleFile(const char* bits, const char* name) {
  return std::filesystem::path(TESSOR_SAMPLE_DIR) / (std::string("sample") + bits) / name;
}

// Each subroutine's listing is the run of instructions the sweep itself kept for it:
// the same positions, dumps and commands, in order.
TEST(SubroutineListing, EveryRowListsTheInstructionsTheSweepKeptForIt) {
  // An empty TESSOR_SAMPLE_DIR means the sample programs were not built.
  if (std::string(TESSOR_SAMPLE_DIR).empty()) GTEST_SKIP() << "the sample was not built";
  for (const auto& [bits, name] : kSampleFiles) {
    SCOPED_TRACE(std::string(bits) + "/" + name);
    const AnalysisSnapshot analysis = AnalyseWhole(SampleFile(bits, name));
    ASSERT_NE(analysis, nullptr);
    ASSERT_GT(analysis->subroutines.size(), 10u);
    const auto& swept = analysis->instructions;
    std::size_t listed = 0;
    for (std::size_t row = 0; row < analysis->subroutines.size(); ++row) {
      const SubroutineEntry& entry = analysis->subroutines[row];
      const SubroutineListing listing(analysis, row);
      std::vector<const SweptInstruction*> expected;
      // The expected lines are the swept instructions in the half-open range [firstPosition,
      // endPosition), taken in sweep order, so the listing must keep that order line for line.
      for (const auto& i : swept)
        if (i.position >= entry.firstPosition && i.position < entry.endPosition) expected.push_back(&i);
      ASSERT_EQ(listing.size(), expected.size()) << "row " << row;
      for (std::size_t line = 0; line < listing.size(); ++line) {
        const DisassemblyLine text = listing.Line(line);
        ASSERT_EQ(text.address, Hex8Text(expected[line]->position)) << row << ":" << line;
        ASSERT_EQ(text.bytes, expected[line]->dump) << row << ":" << line;
        ASSERT_EQ(text.instruction, expected[line]->command) << row << ":" << line;
        // LineAt must map each instruction's position back to the index of its own line.
        ASSERT_EQ(listing.LineAt(expected[line]->position), line);
      }
      listed += listing.size();
    }
    EXPECT_GT(listed, swept.size() / 2) << "most of the code belongs to a subroutine";
    // A row index one past the last gives an empty listing rather than an error.
    EXPECT_FALSE(SubroutineListing(analysis, analysis->subroutines.size()).size());
  }
}

// objdump's reading of the same files (the decoder fixtures: the code section's bytes and
// objdump's instruction addresses): each listing's bytes are the file's bytes at its
// addresses, one instruction right after the other, and a subroutine that opens with a
// push of EBP starts where objdump starts an instruction.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  // A missing fixture reads as an empty vector, which the size assertion further on then rejects.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SubroutineListing, BytesAndAddressesAgreeWithObjdump) {
  if (std::string(TESSOR_SAMPLE_DIR).empty()) GTEST_SKIP() << "the sample was not built";
  const std::string fixtures = TESSOR_DECODER_FIXTURES;
  if (fixtures.find("sample32-dll") == std::string::npos) GTEST_SKIP() << "no objdump fixtures of the sample";
  for (const auto& [bits, name] : kSampleFiles) {
    // For example, bits "32" with sample.dll gives the fixture name "sample32-dll".
    const std::string fixture = std::string("sample") + bits + (std::string(name) == "sample.dll" ? "-dll" : "-exe");
    SCOPED_TRACE(fixture);
    const std::string base = std::string(TESSOR_DECODER_FIXTURE_DIR) + "/" + fixture;
    const std::vector<std::uint8_t> text = ReadAll(base + ".text");
    std::ifstream boundaries(base + ".boundaries");
    std::string word;
    std::uint64_t start = 0, address = 0;
    // The file opens with a word and the code section's start address, followed by objdump's
    // instruction addresses. std::hex stays set on the stream, so those addresses are also read as
    // hex.
    boundaries >> word >> std::hex >> start;
    std::set<std::uint64_t> theirs;
    while (boundaries >> address) theirs.insert(address);
    ASSERT_GT(text.size(), 1000u);
    ASSERT_GT(theirs.size(), 1000u);

    const AnalysisSnapshot analysis = AnalyseWhole(SampleFile(bits, name));
    ASSERT_NE(analysis, nullptr);
    std::size_t framed = 0;
    for (std::size_t row = 0; row < analysis->subroutines.size(); ++row) {
      const SubroutineListing listing(analysis, row);
      std::uint64_t expectedNext = 0;
      for (std::size_t line = 0; line < listing.size(); ++line) {
        const DisassemblyLine l = listing.Line(line);
        // Listing addresses are hex RVAs, and adding imageBase gives the VA the fixture uses. With
        // image base 400000, address "00001000" and start 401000, the offset into the .text bytes
        // is 0.
        const std::uint64_t va = analysis->imageBase + std::stoul(l.address, nullptr, 16);
        ASSERT_GE(va, start);
        const std::uint64_t offset = va - start;
        const std::string dump = WithoutSpaces(l.bytes);
        ASSERT_LE(offset + dump.size() / 2, text.size());
        std::string file;
        for (std::size_t b = 0; b < dump.size() / 2; ++b) {
          char hex[4];
          std::snprintf(hex, sizeof(hex), "%02X", text[offset + b]);
          file += hex;
        }
        ASSERT_EQ(dump, file) << fixture << " row " << row << " line " << line << " at " << l.address;
        // Each line after the first must begin exactly where the previous one ended, so the
        // listing has no gaps or overlaps.
        if (line > 0) {
          ASSERT_EQ(va, expectedNext) << row << ":" << line;
        }
        expectedNext = va + dump.size() / 2;
        // Only rows whose first instruction is the single byte 55 are checked against objdump's
        // boundaries. At least six of them are required below.
        if (line == 0 && dump == "55") {
          ++framed;
          EXPECT_TRUE(theirs.contains(va)) << "row " << row << " at " << l.address;
        }
      }
    }
    EXPECT_GT(framed, 5u);
  }
}

// A subroutine of 200,000 instructions is listed whole, and any line of it is decoded
// when asked for.
TEST(SubroutineListing, ALongSubroutineIsListedWhole) {
  // The code is 55 8B EC, then kNops bytes of 90, then 33 C0 5D C3, padded with zeros. Setting
  // lengthText to kNops + 7 covers exactly the bytes up to C3, which gives 2 + kNops + 3 = kNops +
  // 5 lines.
  constexpr std::size_t kNops = 200000;
  Bytes code(kNops + 0x200, 0x00);
  PutBytes(code, 0, {0x55, 0x8B, 0xEC});
  for (std::size_t i = 3; i < 3 + kNops; ++i) code[i] = 0x90;
  PutBytes(code, 3 + kNops, {0x33, 0xC0, 0x5D, 0xC3});
  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = code, .characteristics = kCode});
  AnalysisOptions options;
  options.lengthText = std::to_string(kNops + 7);
  const AnalysisSnapshot analysis =
      AnalyseBytes(std::make_shared<const FileBytes>(b.Build().bytes), "long.exe", options);
  ASSERT_NE(analysis, nullptr);
  const auto row = SubroutineRowAt(*analysis, 0x1000);
  ASSERT_TRUE(row.has_value());
  const SubroutineListing listing(analysis, *row);
  ASSERT_EQ(listing.size(), kNops + 5);
  EXPECT_EQ(listing.Line(0).instruction, "PUSH EBP");
  EXPECT_EQ(listing.Line(1).bytes, "8BEC");
  EXPECT_EQ(listing.Line(kNops / 2).instruction, "NOP");
  EXPECT_EQ(listing.Line(kNops / 2).address, Hex8Text(0x1000 + 3 + static_cast<std::uint32_t>(kNops / 2) - 2));
  EXPECT_EQ(listing.Line(kNops + 4).instruction, "RETN");
  EXPECT_EQ(listing.Line(kNops + 4).address, Hex8Text(0x1000 + 3 + static_cast<std::uint32_t>(kNops) + 3));
}

// Names need the exact lower-case prefix "sub_" followed by one to eight hex digits of either
// case. Branch targets come only from direct CALL, Jcc, JMP or LOOP operands written as eight hex
// digits; indirect, register, far and non-branch texts give nothing.
TEST(SubroutineNames, NamesAndBranchTargetsGivePositions) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> name, branch;
  };
  const Case cases[] = {
      {"sub_00401000", 0x401000, std::nullopt},
      {"sub_1a2B", 0x1A2B, std::nullopt},
      {"sub_", std::nullopt, std::nullopt},
      {"sub_123456789", std::nullopt, std::nullopt},
      {"sub_12G", std::nullopt, std::nullopt},
      {"SUB_1000", std::nullopt, std::nullopt},
      {"xsub_1000", std::nullopt, std::nullopt},
      {"CALL 00001000", std::nullopt, 0x1000},
      {"JNZ SHORT 00001234", std::nullopt, 0x1234},
      {"JMP 0000100A", std::nullopt, 0x100A},
      {"LOOP SHORT 00001020", std::nullopt, 0x1020},
      {"CALL DWORD PTR DS:[402000]", std::nullopt, std::nullopt},
      {"JMP EAX", std::nullopt, std::nullopt},
      {"JMP FAR FWORD PTR DS:[EAX]", std::nullopt, std::nullopt},
      {"MOV EAX,00401000", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubroutineNamePosition(c.text), c.name) << c.text;
    EXPECT_EQ(BranchTargetPosition(c.text), c.branch) << c.text;
  }
}

// The rows overlap on purpose. A row that starts at the position wins over one that merely covers
// it (1008 gives row 3, not row 0). The empty row is never chosen (1010 gives row 2), end
// positions are exclusive, and a position outside every row gives nullopt.
TEST(SubroutineNames, TheRowAtAPositionPrefersTheOneStartingThere) {
  Analysis analysis;
  auto add = [&](std::uint32_t first, std::uint32_t end) {
    SubroutineEntry e;
    e.firstPosition = first;
    e.endPosition = end;
    analysis.subroutines.push_back(e);
  };
  add(0x1000, 0x1010);
  add(0x1010, 0x1010);  // empty
  add(0x1010, 0x1020);
  add(0x1008, 0x100C);  // starts inside the first
  EXPECT_EQ(SubroutineRowAt(analysis, 0x1000), 0u);
  EXPECT_EQ(SubroutineRowAt(analysis, 0x1004), 0u);
  EXPECT_EQ(SubroutineRowAt(analysis, 0x1008), 3u);
  EXPECT_EQ(SubroutineRowAt(analysis, 0x1010), 2u);
  EXPECT_EQ(SubroutineRowAt(analysis, 0x101F), 2u);
  EXPECT_EQ(SubroutineRowAt(analysis, 0x1020), std::nullopt);
  EXPECT_EQ(SubroutineRowAt(analysis, 0x0FFF), std::nullopt);
}

}  // namespace
}  // namespace tessor
