#include "disasm/subroutine_split.h"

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
  if (!current_.title.empty() || sweep::AnyRow(scan, sweep::kNoOpeningDumps)) return;
  const std::uint64_t first = after_push ? pushOffset_ : k;
  const std::uint32_t first_pos = after_push ? in_.basePosition + static_cast<std::uint32_t>(pushOffset_) : pos;
  current_.title = ".子程序 sub_" + Hex8(first_pos);
  SetAddress(in_.imageBase + in_.basePosition + first);
}

void SubroutineSplit::ClosingRule(const sweep::DumpScan& scan, std::uint32_t pos, std::uint64_t k,
                                  const sweep::CommandText& t) {
  const bool thunk = sweep::AnyRow(scan, sweep::kThunkDumps);
  if (!thunk && !sweep::AnyRow(scan, sweep::kClosingDumps)) return;
  if (openCount_ > 1) {
    // The entry is handed over whole; the address and library stay for a thunk.
    std::string address = current_.address, library = current_.library;
    const std::uint64_t address_value = current_.addressValue;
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
    entries_.push_back(current_);
    current_.thunkLabel.clear();
  }
  current_.title.clear();
  SetAddress(in_.imageBase + kAssumedCodeAddress + k);
  current_.listing.clear();
  AddLine(kReturnValueDeclaration);
  openCount_ = 0;
  if (scan.Holds(sweep::kClosingDumps[0].dump)) {  // the push of EBP
    previousClosedOnPush_ = true;
    pushOffset_ = k;
  }
}

std::vector<SubroutineEntry> SubroutineSplit::Finish() {
  if (entries_.empty()) entries_.push_back(current_);
  return std::move(entries_);
}

void SubroutineSplit::SetAddress(std::uint64_t value) {
  current_.address = in_.wideAddresses ? IntToHex64(value) : IntToHex(static_cast<std::int64_t>(value));
  current_.addressValue = in_.wideAddresses ? value : (value & 0xFFFFFFFF);
}

}  // namespace tessor
