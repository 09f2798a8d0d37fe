// The idiom rules of the sweep: compiled loops and array accesses recognised from the
// dumps of single instructions, marked by lines of the listing or by a new command text,
// and the mnemonic rules that turn a command into an assignment or a call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "disasm/rule_text.h"
#include "disasm/subroutine_split.h"

namespace tessor {

class IdiomRules {
 public:
  // The rewrites of every instruction, before the instruction is tested for NOP.
  static void RewriteEveryInstruction(std::string_view dump, sweep::CommandText& t);

  // The loop and array rules, in order; they live for the whole sweep, across
  // subroutine boundaries. A compare of a frame slot (parts.cmpSlot) is followed by the
  // sweep's look at the next instruction, then by ApplyMnemonicRules.
  void ApplyLoopAndArrayRules(std::string_view dump, const sweep::DumpParts& parts, std::uint32_t pos,
                              sweep::CommandText& t, SubroutineSplit& split);

  // SUB and ADD lose their mnemonic and their commas become the sign; MOV's commas
  // become "="; CALL gets "()". Each test reads T as the rules before it left it.
  static void ApplyMnemonicRules(sweep::CommandText& t);

 private:
  bool countLoopArmed_ = false;
  bool forLoopOpen_ = false;
  bool arrayArmed_ = false;
  bool arrayIndexArmed_ = false;
  std::string arrayBase_;
};

// The hyphens that lead the marker lines of the idiom rules.
inline constexpr std::string_view kHyphens29 = "-----------------------------";
inline constexpr std::string_view kHyphens27 = "---------------------------";

}  // namespace tessor
