// The rules of the sweep as data: the idiom rules R1 to R16, the listing rule's
// exceptions and the dumps that open and close a subroutine. Each rule is one row;
// IdiomRules::Apply and SubroutineSplit apply the rows in table order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "disasm/dump_scan.h"
#include "text/vocabulary.h"

namespace tessor::sweep {

// The state the idiom rules keep across instructions (and subroutines) of one sweep.
enum RuleFlag : std::uint8_t {
  kNoFlag = 0,
  kCountLoopArmed = 1,   // a 33C9 was seen; the next 8D45 FC heads a counted loop
  kForLoopOpen = 2,      // between an 8D45 F8 and the next 83C4 08
  kArrayArmed = 4,       // an 8B5D was seen in this sweep
  kArrayIndexArmed = 8,  // an 8B5D was seen since the last array index
};

// What a rule does when its tests hold.
enum class RuleAction : std::uint8_t {
  None,              // only the state changes
  SetCommand,        // T becomes `text`
  CommasTo,          // every "," of T becomes `sign`
  AppendLine,        // `text` is listed
  AppendMarker,      // 29 hyphens, `text` and the instruction's position (8 digits) are listed
  AppendArrayIndex,  // 27 hyphens, the array base, "[", T without "MOV EAX," and "]" are listed
  AppendArrayBase,   // a marker as AppendMarker; the array base becomes T after its first "["
  LookAhead,         // the next instruction is decoded; a jump if not zero lists a condition
  SignAndDrop,       // every "," of T becomes `sign`, then every `command` is removed from T
  AppendToCommand,   // `text` is added to the end of T
};

struct IdiomRule {
  constexpr IdiomRule(std::string_view name_, DumpCondition dump_, std::string_view command_, std::uint8_t needs_,
                      RuleAction action_, std::string_view text_ = {}, char sign_ = 0, std::uint8_t sets_ = kNoFlag,
                      std::uint8_t clears_ = kNoFlag)
      : name(name_),
        dump(dump_),
        command(command_),
        needs(needs_),
        action(action_),
        text(text_),
        sign(sign_),
        sets(sets_),
        clears(clears_) {}

  std::string_view name;
  DumpCondition dump;        // a test of the dump, or none
  std::string_view command;  // T must contain this (case-sensitive), when not empty
  std::uint8_t needs;        // every one of these flags must be set
  RuleAction action;
  std::string_view text;
  char sign;
  std::uint8_t sets;
  std::uint8_t clears;
  std::int8_t commandBit = -1;  // the command word's place in kCommandParts
};

using RA = RuleAction;

// R1 and R2 rewrite every instruction, before the test for NOP.
inline constexpr std::array<IdiomRule, 2> kEveryInstructionRuleRows = {{
    {"R1", Starts("0F8F"), {}, kNoFlag, RA::SetCommand, words::Join<words::kCountLoopEntry, "？">()},
    {"R2", Starts("8B"), {}, kNoFlag, RA::CommasTo, {}, '='},
}};

// R3 to R16 run in this order on every instruction but NOP, each seeing T as the rows
// before it left it.
inline constexpr std::array<IdiomRule, 14> kIdiomRuleRows = {{
    {"R3", Contains("EB "), {}, kNoFlag, RA::SetCommand, words::Join<".", words::kCountLoopTail, "()\r\n">()},
    {"R4",
     Equals("8D45 FC"),
     {},
     kCountLoopArmed,
     RA::AppendLine,
     words::Join<".", words::kCountLoopHead, "()">(),
     0,
     kNoFlag,
     kCountLoopArmed},
    {"R5", Equals("33C9"), {}, kNoFlag, RA::None, {}, 0, kCountLoopArmed},
    {"R6", Contains("83F9"), {}, kForLoopOpen, RA::AppendMarker, "循环次数()"},
    {"R7", Contains("83C4 08"), {}, kForLoopOpen, RA::AppendMarker, "for循环尾()", 0, kNoFlag, kForLoopOpen},
    {"R8", Contains("8D45 F8"), {}, kNoFlag, RA::AppendMarker, "for循环首()", 0, kForLoopOpen},
    {"R9", StartsAndEnds("E9", "0000"), {}, kNoFlag, RA::SetCommand, "跳出循环 ()"},
    {"R10", Contains("B8"), {}, kArrayArmed | kArrayIndexArmed, RA::AppendArrayIndex, {}, 0, kNoFlag, kArrayIndexArmed},
    {"R11", Contains("8B5D"), {}, kNoFlag, RA::AppendArrayBase, "动态数组EBP", 0, kArrayArmed | kArrayIndexArmed},
    {"R12", Contains("837D"), {}, kNoFlag, RA::LookAhead},
    {"R13", NoDumpTest(), "SUB", kNoFlag, RA::SignAndDrop, {}, '-'},
    {"R14", NoDumpTest(), "ADD", kNoFlag, RA::SignAndDrop, {}, '+'},
    {"R15", NoDumpTest(), "MOV", kNoFlag, RA::CommasTo, {}, '='},
    {"R16", NoDumpTest(), "CALL", kNoFlag, RA::AppendToCommand, "()"},
}};

// The dumps the listing rule leaves out of the listing: frame set-up and tear-down,
// zero padding and the jumps of import thunks.
struct DumpRule {
  DumpCondition dump;
};
inline constexpr std::array<DumpRule, 8> kUnlistedDumpRows = {{
    {Starts("0000")},
    {Equals("55")},
    {Equals("8BE5")},
    {Equals("FF25")},
    {Equals("8BEC")},
    {Equals("5D")},
    {Starts("81EC")},
    {Contains("FF25")},
}};

// A subroutine does not open on filler: a dump holding "CC".
inline constexpr std::array<DumpRule, 1> kNoOpeningDumpRows = {{{Contains("CC")}}};

// A push of EBP or a return closes a subroutine, and so does an import thunk's jump.
inline constexpr std::array<DumpRule, 2> kClosingDumpRows = {{{Equals("55")}, {Equals("C3")}}};
inline constexpr std::array<DumpRule, 1> kThunkDumpRows = {{{Contains("FF25")}}};

// The parts every containment test above looks for, found in one pass over a dump.
inline constexpr ScanParts kScanParts = [] {
  ScanParts scan;
  GatherParts(kEveryInstructionRuleRows, scan);
  GatherParts(kIdiomRuleRows, scan);
  GatherParts(kUnlistedDumpRows, scan);
  GatherParts(kNoOpeningDumpRows, scan);
  GatherParts(kClosingDumpRows, scan);
  GatherParts(kThunkDumpRows, scan);
  return scan;
}();

// The words the rules look for in a command text, found in one pass over an ASCII one.
inline constexpr ScanParts kCommandParts = [] {
  ScanParts scan;
  for (const auto& row : kIdiomRuleRows)
    if (!row.command.empty()) scan.Add(row.command);
  return scan;
}();

// The rows with the bits of their dump parts and command words filled in.
template <std::size_t N>
constexpr std::array<IdiomRule, N> WithBits(std::array<IdiomRule, N> rows) {
  rows = WithScanBits(rows, kScanParts);
  for (auto& row : rows)
    if (!row.command.empty()) row.commandBit = static_cast<std::int8_t>(kCommandParts.IndexOf(row.command));
  return rows;
}

inline constexpr auto kEveryInstructionRules = WithBits(kEveryInstructionRuleRows);
inline constexpr auto kIdiomRules = WithBits(kIdiomRuleRows);
inline constexpr auto kUnlistedDumps = WithScanBits(kUnlistedDumpRows, kScanParts);
inline constexpr auto kNoOpeningDumps = WithScanBits(kNoOpeningDumpRows, kScanParts);
inline constexpr auto kClosingDumps = WithScanBits(kClosingDumpRows, kScanParts);
inline constexpr auto kThunkDumps = WithScanBits(kThunkDumpRows, kScanParts);

// True when the dump holds for any row of the table.
template <typename Row, std::size_t N>
bool AnyRow(const DumpScan& scan, const std::array<Row, N>& rows) {
  for (const auto& row : rows)
    if (scan.Holds(row.dump)) return true;
  return false;
}

}  // namespace tessor::sweep
