#include "disasm/subroutine_split.h"

#include <algorithm>

#include "disasm/rule_tables.h"
#include "text/hex.h"

namespace tessor {

void SubroutineSplit::ListingRule(const sweep::DumpScan& scan, const sweep::CommandText& t) {
  if (sweep::AnyRow(scan, sweep::kUnlistedDumps)) return;
  ++openCount_;
  AddLine(t.text());
}

void SubroutineSplit::OpeningRule(const sweep::DumpScan& scan, std::uint32_t pos, std::uint64_t k) {
  const bool after_push = previousClosedOnPush_;
  previousClosedOnPush_ = false;
  openedHere_ = false;
  if (!current_.title.empty() || sweep::AnyRow(scan, sweep::kNoOpeningDumps)) return;
  const std::uint64_t first = after_push ? pushOffset_ : k;
  const std::uint32_t first_pos = after_push ? in_.basePosition + static_cast<std::uint32_t>(pushOffset_) : pos;
  current_.title = ".子程序 sub_" + Hex8(first_pos);
  current_.firstPosition = first_pos;
  openedHere_ = true;
  SetAddress(in_.imageBase + in_.basePosition + first);
}

void SubroutineSplit::ClosingRule(const sweep::DumpScan& scan, std::uint32_t pos, std::uint64_t k, std::uint64_t next,
                                  const sweep::CommandText& t) {
  sweptEnd_ = next;
  const bool thunk = sweep::AnyRow(scan, sweep::kThunkDumps);
  if (!thunk && !sweep::AnyRow(scan, sweep::kClosingDumps)) return;
  // A push of EBP opens the next subroutine and a thunk's jump is an entry of its own:
  // neither is an instruction of the subroutine it closes.
  const bool opensNext = scan.Holds(sweep::kClosingDumps[0].dump);
  const std::uint32_t next_pos = in_.basePosition + static_cast<std::uint32_t>(next);
  if (openCount_ > 1) {
    // The entry is handed over whole; the address and library stay for a thunk.
    std::string address = current_.address, library = current_.library;
    const std::uint64_t address_value = current_.addressValue;
    // Opened by the very instruction that closes it, its instructions are those collected
    // since the last closing.
    if (openedHere_) current_.firstPosition = collectedFrom_;
    current_.endPosition = thunk || opensNext ? pos : next_pos;
    entries_.push_back(std::move(current_));
    current_ = SubroutineEntry{};
    current_.address = std::move(address);
    current_.addressValue = address_value;
    current_.library = std::move(library);
  }
  if (thunk) {
    current_.thunkLabel = "sub_" + Hex8(pos);
    current_.title = ".子程序 " + t.text();
    if (in_.keepListings) current_.listing = t.text();
    current_.firstPosition = pos;
    current_.endPosition = next_pos;
    entries_.push_back(current_);
    current_.thunkLabel.clear();
  }
  current_.title.clear();
  // Until a subroutine opens, its instructions start after this one (or at the push).
  collectedFrom_ = opensNext ? pos : next_pos;
  current_.firstPosition = collectedFrom_;
  current_.endPosition = 0;
  SetAddress(in_.imageBase + kAssumedCodeAddress + k);
  current_.listing.clear();
  AddLine(kReturnValueDeclaration);
  openCount_ = 0;
  if (opensNext) {  // the push of EBP
    previousClosedOnPush_ = true;
    pushOffset_ = k;
  }
}

std::vector<SubroutineEntry> SubroutineSplit::Finish() {
  if (entries_.empty()) {
    const std::uint32_t end = in_.basePosition + static_cast<std::uint32_t>(sweptEnd_);
    current_.firstPosition = std::min(current_.firstPosition, end);
    current_.endPosition = end;
    entries_.push_back(current_);
  }
  return std::move(entries_);
}

void SubroutineSplit::SetAddress(std::uint64_t value) {
  current_.address = in_.wideAddresses ? IntToHex64(value) : IntToHex(static_cast<std::int64_t>(value));
  current_.addressValue = in_.wideAddresses ? value : (value & 0xFFFFFFFF);
}

}  // namespace tessor
