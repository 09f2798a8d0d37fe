// The split of the swept code into subroutines: which instructions are listed, where a
// subroutine opens and where it closes, and the entries collected on the way.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "disasm/dump_scan.h"
#include "disasm/rule_text.h"
#include "disasm/subroutines.h"

namespace tessor {

class SubroutineSplit {
 public:
  explicit SubroutineSplit(const SweepInput& in) : in_(in), collectedFrom_(in.basePosition) {
    current_.firstPosition = in.basePosition;
  }

  // A line of the current listing, when the listings are kept.
  void AddLine(std::string_view line) {
    if (in_.keepListings) sweep::AppendLine(current_.listing, line);
  }

  // The listing rule: T is listed unless the dump is one of sweep::kUnlistedDumps.
  void ListingRule(const sweep::DumpScan& scan, const sweep::CommandText& t);

  // A subroutine starts at its first byte: the push of EBP that closed the previous
  // one when it opens right after it, otherwise the opening instruction itself. Filler
  // (sweep::kNoOpeningDumps) opens nothing.
  void OpeningRule(const sweep::DumpScan& scan, std::uint32_t pos, std::uint64_t k);

  // A dump of sweep::kClosingDumps or sweep::kThunkDumps closes the current subroutine.
  // `next` is the offset just past the instruction at k; every instruction passes here.
  void ClosingRule(const sweep::DumpScan& scan, std::uint32_t pos, std::uint64_t k, std::uint64_t next,
                   const sweep::CommandText& t);

  // The entries of the sweep; never empty (the current entry when none was closed).
  std::vector<SubroutineEntry> Finish();

 private:
  // The address of an offset of the code as the closing rule writes it: the image base
  // plus the code section's address the closing rule assumes, whatever the section
  // table says. The opening rule counts from the section's own address instead; a
  // subroutine that opens gets its address there, so the assumed one stays only with
  // the thunks that follow a closing directly.
  static constexpr std::uint64_t kAssumedCodeAddress = 0x1000;

  // The current entry's address, as text and as the value the text shows.
  void SetAddress(std::uint64_t value);

  const SweepInput& in_;
  std::vector<SubroutineEntry> entries_;
  SubroutineEntry current_;
  std::int64_t openCount_ = 0;
  bool previousClosedOnPush_ = false;
  std::uint64_t pushOffset_ = 0;
  std::uint64_t sweptEnd_ = 0;       // the offset just past the last instruction swept
  std::uint32_t collectedFrom_ = 0;  // the position the current entry's instructions start from
  bool openedHere_ = false;          // the current instruction opened the current entry
};

}  // namespace tessor
