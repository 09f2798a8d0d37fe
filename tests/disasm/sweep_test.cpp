#include "disasm/subroutines.h"

#include <set>

#include <gtest/gtest.h>

namespace tessor {
namespace {

using Code = std::vector<std::uint8_t>;

constexpr std::uint32_t kBase = 0x1000;  // the code section's RVA

constexpr std::int64_t kWhole = INT64_MIN;

SweepResult Sweep(const Code& code, std::int64_t length = kWhole, std::uint32_t base = kBase) {
  SweepInput in;
  in.code = ByteView(code);
  in.basePosition = base;
  in.sweepLength = length == kWhole ? static_cast<std::int64_t>(code.size()) : length;
  in.imageBase = 0x400000;
  in.imageSize = 0x10000;
  in.keepInstructions = true;
  return SweepCode(in);
}

Code Join(std::initializer_list<Code> parts) {
  Code code;
  for (const auto& p : parts) code.insert(code.end(), p.begin(), p.end());
  return code;
}

const Code kRet = {0xC3};
const Code kPushEbp = {0x55};
const Code kMovEbpEsp = {0x8B, 0xEC};
const Code kSubEsp8 = {0x83, 0xEC, 0x08};
const Code kXorEaxEax = {0x33, 0xC0};
const Code kLeave = {0xC9};
const Code kInt3 = {0xCC};
const Code kNop = {0x90};

const std::string kDecl = std::string(kReturnValueDeclaration) + "\r\n";

TEST(Sweep, AFramedSubroutineStartsAtItsPush) {
  const auto result = Sweep(Join({kRet, kPushEbp, kMovEbpEsp, kSubEsp8, kXorEaxEax, kLeave, kRet}));
  ASSERT_EQ(result.subroutines.size(), 1u);
  const SubroutineEntry& s = result.subroutines[0];
  EXPECT_EQ(s.title, ".子程序 sub_00001001");
  EXPECT_EQ(s.address, "401001");
  EXPECT_EQ(s.listing, kDecl + " ESP-8\r\nXOR EAX,EAX\r\nLEAVE\r\nRETN\r\n");
  EXPECT_EQ(s.thunkLabel, "");
  EXPECT_EQ(s.library, "");
  // Every instruction is kept for listing, with its position value.
  ASSERT_EQ(result.instructions.size(), 7u);
  EXPECT_EQ(result.instructions[2].position, 0x1002u);
  EXPECT_EQ(result.instructions[2].dump, "8BEC");
}

// A code section that does not start at 1000: titles and the addresses of opened
// subroutines count from the section's own address, while the address a closing leaves
// (kept by an entry that no instruction opens again) counts from the 1000 the closing
// rule assumes.
TEST(Sweep, ACodeSectionAwayFrom1000) {
  constexpr std::uint32_t kOther = 0x3000;
  const auto framed = Sweep(Join({kRet, kPushEbp, kMovEbpEsp, kSubEsp8, kXorEaxEax, kLeave, kRet}), kWhole, kOther);
  ASSERT_EQ(framed.subroutines.size(), 1u);
  EXPECT_EQ(framed.subroutines[0].title, ".子程序 sub_00003001");
  EXPECT_EQ(framed.subroutines[0].address, "403001");
  EXPECT_EQ(framed.subroutines[0].addressValue, 0x403001u);
  EXPECT_EQ(framed.instructions[1].position, 0x3001u);

  // RETN opens (at 3000) and closes; the INT3 after it opens nothing, so the entry the
  // sweep ends with holds the closing's address.
  const auto closed = Sweep(Join({kRet, kInt3}), kWhole, kOther);
  ASSERT_EQ(closed.subroutines.size(), 1u);
  EXPECT_EQ(closed.subroutines[0].title, "");
  EXPECT_EQ(closed.subroutines[0].address, "401000");
  EXPECT_EQ(closed.subroutines[0].addressValue, 0x401000u);
}

TEST(Sweep, FillerBeforeAPushFormsAnEntryOfItsOwn) {
  // RETN, INT3, INT3, then a framed routine: the two INT3 lines are stored when the
  // push closes them, titled at the push.
  const auto result = Sweep(Join({kRet, kInt3, kInt3, kPushEbp, kMovEbpEsp, kXorEaxEax, kLeave, kRet}));
  ASSERT_EQ(result.subroutines.size(), 2u);
  EXPECT_EQ(result.subroutines[0].title, ".子程序 sub_00001003");
  EXPECT_EQ(result.subroutines[0].listing, kDecl + "INT3\r\nINT3\r\n");
  EXPECT_EQ(result.subroutines[1].title, ".子程序 sub_00001003");
  EXPECT_EQ(result.subroutines[1].address, "401003");
  EXPECT_EQ(result.subroutines[1].listing, kDecl + "XOR EAX,EAX\r\nLEAVE\r\nRETN\r\n");
}

TEST(Sweep, SingleLineSubroutinesAreDroppedAndAnEmptySweepGivesOneEmptyEntry) {
  const auto dropped = Sweep(Join({kXorEaxEax, kRet, kRet}));
  ASSERT_EQ(dropped.subroutines.size(), 1u);  // XOR + RETN; the lone RETN after it is dropped
  EXPECT_EQ(dropped.subroutines[0].listing, "XOR EAX,EAX\r\nRETN\r\n");  // the first listing has no declaration
  EXPECT_EQ(dropped.subroutines[0].address, "401000");

  for (const auto& result : {Sweep({}), Sweep(Join({kXorEaxEax, kRet}), 0), Sweep(Join({kRet}), -5)}) {
    ASSERT_EQ(result.subroutines.size(), 1u);
    const SubroutineEntry& s = result.subroutines[0];
    EXPECT_EQ(s.title + s.address + s.listing + s.thunkLabel + s.library, "");
  }
  // A lone return is dropped; the entry left after it keeps the closing's texts.
  const auto lone = Sweep(Join({kRet}));
  ASSERT_EQ(lone.subroutines.size(), 1u);
  EXPECT_EQ(lone.subroutines[0].title, "");
  EXPECT_EQ(lone.subroutines[0].listing, kDecl);
}

TEST(Sweep, CodeWithoutBoundariesIsOneEntry) {
  const auto result = Sweep(Join({kInt3, kXorEaxEax, kXorEaxEax, kInt3}));
  ASSERT_EQ(result.subroutines.size(), 1u);
  // Titled at the first instruction whose dump has no CC.
  EXPECT_EQ(result.subroutines[0].title, ".子程序 sub_00001001");
  EXPECT_EQ(result.subroutines[0].listing, "INT3\r\nXOR EAX,EAX\r\nXOR EAX,EAX\r\nINT3\r\n");
}

TEST(Sweep, ImportThunks) {
  const Code thunk1 = {0xFF, 0x25, 0x00, 0x20, 0x40, 0x00};
  const Code thunk2 = {0xFF, 0x25, 0x04, 0x20, 0x40, 0x00};
  const auto result = Sweep(Join({kXorEaxEax, kRet, thunk1, thunk2}));
  ASSERT_EQ(result.subroutines.size(), 3u);
  const SubroutineEntry& a = result.subroutines[1];
  EXPECT_EQ(a.thunkLabel, "sub_00001003");
  EXPECT_EQ(a.title, ".子程序 JMP DWORD PTR DS:[402000]");
  EXPECT_EQ(a.listing, "JMP DWORD PTR DS:[402000]");
  EXPECT_EQ(a.address, "401003");  // opened on its own jump
  const SubroutineEntry& b = result.subroutines[2];
  EXPECT_EQ(b.thunkLabel, "sub_00001009");
  EXPECT_EQ(b.listing, "JMP DWORD PTR DS:[402004]");
  EXPECT_EQ(b.address, "401009");
}

struct IdiomCase {
  const char* what;
  Code code;
  std::string listing;  // of the one stored entry (the first: no declaration line)
};

TEST(Sweep, IdiomRules) {
  const IdiomCase cases[] = {
      {"a count loop opens at the LEA after XOR ECX,ECX, once",
       Join({{0x33, 0xC9}, {0x8D, 0x45, 0xFC}, {0x8D, 0x45, 0xFC}, kRet}),
       "XOR ECX,ECX\r\n.计次循环首()\r\nLEA EAX,DWORD PTR SS:[EBP-4]\r\nLEA EAX,DWORD PTR SS:[EBP-4]\r\nRETN\r\n"},
      {"for-loop markers carry the position values",
       Join({{0x8D, 0x45, 0xF8}, {0x83, 0xF9, 0x05}, {0x83, 0xC4, 0x08}, kRet}),
       "-----------------------------for循环首()00001000\r\nLEA EAX,DWORD PTR SS:[EBP-8]\r\n"
       "-----------------------------循环次数()00001003\r\nCMP ECX,5\r\n"
       "-----------------------------for循环尾()00001006\r\n ESP+8\r\nRETN\r\n"},
      {"a short jump is the count loop's end", Join({kXorEaxEax, {0xEB, 0x00}, kRet}),
       "XOR EAX,EAX\r\n.计次循环尾()\r\n\r\nRETN\r\n"},
      {"a near jump with a zero upper half leaves the loop", Join({kXorEaxEax, {0xE9, 0x23, 0x01, 0x00, 0x00}, kRet}),
       "XOR EAX,EAX\r\n跳出循环 ()\r\nRETN\r\n"},
      {"a compare of a frame slot before JNZ announces a condition",
       Join({{0x83, 0x7D, 0xFC, 0x00}, {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00}, kRet}),
       "-----------------------------如果(CMP DWORD PTR SS:[EBP-4]=0)\r\nCMP DWORD PTR SS:[EBP-4],0\r\n"
       "JNZ 0000101A\r\nRETN\r\n"},
      {"moves, additions and calls", Join({{0x8B, 0xC1}, {0x03, 0xC3}, {0xE8, 0x00, 0x00, 0x00, 0x00}, kRet}),
       "MOV EAX=ECX\r\n EAX+EBX\r\nCALL 00001009()\r\nRETN\r\n"},
      {"NOP adds nothing", Join({kNop, kXorEaxEax, kNop, kRet}), "XOR EAX,EAX\r\nRETN\r\n"},
  };
  for (const auto& c : cases) {
    const auto result = Sweep(c.code);
    ASSERT_FALSE(result.subroutines.empty()) << c.what;
    EXPECT_EQ(result.subroutines[0].listing, c.listing) << c.what;
  }
}

TEST(Sweep, ArrayMarkers) {
  // MOV EBX,[EBP-8] arms the array; the next move of a constant into EAX indexes it.
  const auto result =
      Sweep(Join({{0x8B, 0x5D, 0xF8}, {0xB8, 0x01, 0x00, 0x00, 0x00}, {0xB8, 0x02, 0x00, 0x00, 0x00}, kRet}));
  ASSERT_EQ(result.subroutines.size(), 1u);
  EXPECT_EQ(result.subroutines[0].listing,
            "-----------------------------动态数组EBP00001000\r\nMOV EBX=DWORD PTR SS:[EBP-8]\r\n"
            "---------------------------EBP-8[1]\r\nMOV EAX=1\r\nMOV EAX=2\r\nRETN\r\n");
}

}  // namespace
}  // namespace tessor

namespace tessor {
namespace {

bool SameEntries(const std::vector<SubroutineEntry>& a, const std::vector<SubroutineEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].title != b[i].title || a[i].thunkLabel != b[i].thunkLabel || a[i].listing != b[i].listing ||
        a[i].address != b[i].address || a[i].library != b[i].library || a[i].firstPosition != b[i].firstPosition ||
        a[i].endPosition != b[i].endPosition)
      return false;
  }
  return true;
}

// Idiom triggers (frames, loops, a compare of a frame slot before JNZ, thunks, arrays,
// filler) between runs of pseudo-random bytes: 300 KiB.
Code MixedCode() {
  const Code idioms = Join({kPushEbp,
                            kMovEbpEsp,
                            {0x33, 0xC9},
                            {0x8D, 0x45, 0xFC},
                            {0x83, 0xF9, 0x05},
                            {0x8D, 0x45, 0xF8},
                            {0x83, 0xC4, 0x08},
                            {0x83, 0x7D, 0xFC, 0x01},
                            {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00},
                            {0x8B, 0x5D, 0x08},
                            {0xB8, 0x02, 0x00, 0x00, 0x00},
                            {0xEB, 0x02},
                            {0xE9, 0x00, 0x01, 0x00, 0x00},
                            {0xFF, 0x25, 0x00, 0x20, 0x40, 0x00},
                            kLeave,
                            kRet,
                            kInt3,
                            kInt3,
                            kNop});
  Code code;
  std::uint32_t state = 12345;
  while (code.size() < 300 * 1024) {
    code.insert(code.end(), idioms.begin(), idioms.end());
    for (int i = 0; i < 200; ++i) {
      state = state * 1103515245u + 12345u;
      code.push_back(static_cast<std::uint8_t>(state >> 16));
    }
  }
  return code;
}

// A long sweep decodes on a second thread while the rules run; what it yields must be
// what decoding and the rules in turn yield, batch boundaries and look-aheads included.
TEST(Sweep, DecodingOnASecondThreadChangesNothing) {
  const Code code = MixedCode();
  for (const DecodeMode mode : {DecodeMode::Bits32, DecodeMode::Bits64}) {
    for (const std::int64_t length : {static_cast<std::int64_t>(code.size()), std::int64_t{200000}}) {
      SCOPED_TRACE(testing::Message() << (mode == DecodeMode::Bits32 ? "32" : "64") << "-bit, " << length);
      SweepInput in;
      in.code = ByteView(code);
      in.basePosition = kBase;
      in.sweepLength = length;
      in.mode = mode;
      in.imageBase = 0x400000;
      in.imageSize = 0x100000;
      in.keepInstructions = true;
      in.pipelineFrom = UINT64_MAX;
      const SweepResult inline_result = SweepCode(in);
      in.pipelineFrom = 0;
      const SweepResult pipelined = SweepCode(in);
      ASSERT_GT(inline_result.subroutines.size(), 100u);
      EXPECT_TRUE(SameEntries(pipelined.subroutines, inline_result.subroutines));
      ASSERT_EQ(pipelined.instructions.size(), inline_result.instructions.size());
      for (std::size_t i = 0; i < pipelined.instructions.size(); ++i) {
        const auto& p = pipelined.instructions[i];
        const auto& s = inline_result.instructions[i];
        ASSERT_TRUE(p.position == s.position && p.length == s.length && p.dump == s.dump && p.command == s.command)
            << i;
      }
    }
  }
}

}  // namespace
}  // namespace tessor

namespace tessor {
namespace {

// Without listings every entry keeps its title, address, thunk label and library.
TEST(Sweep, LeavingOutTheListingsChangesNoRow) {
  const Code code = MixedCode();
  SweepInput in;
  in.code = ByteView(code);
  in.basePosition = kBase;
  in.sweepLength = static_cast<std::int64_t>(code.size());
  in.imageBase = 0x400000;
  in.imageSize = 0x100000;
  const SweepResult with = SweepCode(in);
  in.keepListings = false;
  const SweepResult without = SweepCode(in);
  ASSERT_EQ(without.subroutines.size(), with.subroutines.size());
  for (std::size_t i = 0; i < with.subroutines.size(); ++i) {
    const SubroutineEntry& a = with.subroutines[i];
    const SubroutineEntry& b = without.subroutines[i];
    ASSERT_TRUE(a.title == b.title && a.address == b.address && a.thunkLabel == b.thunkLabel && a.library == b.library)
        << i;
    ASSERT_EQ(b.listing, "") << i;
  }
}

}  // namespace
}  // namespace tessor

namespace tessor {
namespace {

// Each entry knows which swept instructions make it, as position values: from its first
// byte to just past its return or thunk jump; a push of EBP that closes an entry opens
// the next and is not the closed one's; filler that a push closes is an entry of its own.
struct RangeCase {
  const char* what;
  Code code;
  std::int64_t length;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // of each entry, in order
};

TEST(Sweep, EachEntryKnowsTheInstructionsThatMakeIt) {
  const Code thunk1 = {0xFF, 0x25, 0x00, 0x20, 0x40, 0x00};
  const Code thunk2 = {0xFF, 0x25, 0x04, 0x20, 0x40, 0x00};
  const RangeCase cases[] = {
      {"framed after a return",
       Join({kRet, kPushEbp, kMovEbpEsp, kSubEsp8, kXorEaxEax, kLeave, kRet}),
       kWhole,
       {{0x1001, 0x100B}}},
      {"filler closed by a push",
       Join({kRet, kInt3, kInt3, kPushEbp, kMovEbpEsp, kXorEaxEax, kLeave, kRet}),
       kWhole,
       {{0x1001, 0x1003}, {0x1003, 0x100A}}},
      {"import thunks",
       Join({kXorEaxEax, kRet, thunk1, thunk2}),
       kWhole,
       {{0x1000, 0x1003}, {0x1003, 0x1009}, {0x1009, 0x100F}}},
      {"a push closes the one before",
       Join({kPushEbp, kMovEbpEsp, kXorEaxEax, kXorEaxEax, kPushEbp, kMovEbpEsp, kXorEaxEax, kRet}),
       kWhole,
       {{0x1000, 0x1007}, {0x1007, 0x100D}}},
      {"no boundary at all", Join({kInt3, kXorEaxEax, kXorEaxEax, kInt3}), kWhole, {{0x1001, 0x1006}}},
      {"a sweep cut short ends with its last instruction",
       Join({kXorEaxEax, kXorEaxEax, kXorEaxEax}),
       3,
       {{0x1000, 0x1004}}},
      {"nothing swept", {}, kWhole, {{0x1000, 0x1000}}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SweepResult result = Sweep(c.code, c.length);
    ASSERT_EQ(result.subroutines.size(), c.ranges.size());
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(result.subroutines[i].firstPosition, c.ranges[i].first) << i;
      EXPECT_EQ(result.subroutines[i].endPosition, c.ranges[i].second) << i;
    }
  }
}

// Over a long mixed sweep every entry's range begins and ends on the boundaries of the
// swept instructions, and the ranges follow each other without overlapping.
TEST(Sweep, EntryRangesLieOnInstructionBoundariesInOrder) {
  const Code code = MixedCode();
  SweepInput in;
  in.code = ByteView(code);
  in.basePosition = kBase;
  in.sweepLength = static_cast<std::int64_t>(code.size());
  in.imageBase = 0x400000;
  in.imageSize = 0x100000;
  in.keepInstructions = true;
  const SweepResult result = SweepCode(in);
  std::set<std::uint32_t> starts;
  for (const auto& i : result.instructions) starts.insert(i.position);
  const std::uint32_t end = result.instructions.back().position + result.instructions.back().length;
  ASSERT_GT(result.subroutines.size(), 100u);
  std::uint32_t previousEnd = kBase;
  for (std::size_t e = 0; e < result.subroutines.size(); ++e) {
    const SubroutineEntry& s = result.subroutines[e];
    SCOPED_TRACE(e);
    ASSERT_LT(s.firstPosition, s.endPosition);
    EXPECT_TRUE(starts.contains(s.firstPosition));
    EXPECT_TRUE(starts.contains(s.endPosition) || s.endPosition == end);
    EXPECT_GE(s.firstPosition, previousEnd);
    previousEnd = s.endPosition;
  }
}

}  // namespace
}  // namespace tessor
