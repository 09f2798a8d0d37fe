// The idiom rules of the sweep: compiled loops and array accesses recognised from the
// dumps of single instructions, marked by lines of the listing or by a new command text,
// and the mnemonic rules that turn a command into an assignment or a call. The rules are
// the rows of rule_tables.h; Apply is the one function that applies them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disasm/rule_tables.h"
#include "disasm/rule_text.h"
#include "disasm/subroutine_split.h"

namespace tessor {

// The hyphens that lead the marker lines of the idiom rules.
inline constexpr std::string_view kHyphens29 = "-----------------------------";
inline constexpr std::string_view kHyphens27 = "---------------------------";

// The sweep's look at the instruction after the current one (rule R12).
class ConditionLookAhead {
 public:
  virtual ~ConditionLookAhead() = default;
  // Lists a condition when the next instruction is a jump if not zero.
  virtual void Look(const sweep::CommandText& t, SubroutineSplit& split) = 0;
};

class IdiomRules {
 public:
  // Applies the rows in table order to the instruction at position `pos`. The state
  // lives for the whole sweep, across subroutine boundaries.
  void Apply(std::span<const sweep::IdiomRule> rules, const sweep::DumpScan& scan, std::uint32_t pos,
             sweep::CommandText& t, SubroutineSplit& split, ConditionLookAhead& lookAhead);

 private:
  std::uint8_t flags_ = sweep::kNoFlag;
  std::string arrayBase_;
};

}  // namespace tessor
