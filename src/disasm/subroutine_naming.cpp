#include "disasm/subroutine_naming.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "text/text_ops.h"
#include "text/vocabulary.h"

namespace tessor {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The subroutines by an address of theirs (their own, or the slot their thunk jumps
// through). Each naming pass reads its records once, in order, and finds the
// subroutines of a record's address here: the index holds only the subroutines, however
// many records a file has.
class SubroutinesByAddress {
 public:
  explicit SubroutinesByAddress(std::size_t count) : next_(count, kNone) { first_.reserve(count); }

  void Add(std::uint64_t address, std::size_t entry) {
    const auto [it, added] = first_.try_emplace(address, entry);
    if (!added) {
      next_[entry] = it->second;
      it->second = entry;
    }
  }

  template <typename Visit>
  void ForEach(std::uint64_t address, Visit visit) const {
    const auto it = first_.find(address);
    if (it == first_.end()) return;
    for (std::size_t e = it->second; e != kNone; e = next_[e]) visit(e);
  }

 private:
  std::unordered_map<std::uint64_t, std::size_t> first_;
  std::vector<std::size_t> next_;  // the next subroutine with the same address
};

// The address an address text shows, when the text is one that AddressText writes:
// uppercase digits without leading zeros, at most 8 of them for PE32 and 16 for PE32+.
std::optional<std::uint64_t> AddressOfText(std::string_view text, bool wide) {
  if (text.empty() || text.size() > (wide ? 16u : 8u) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') value = value * 16 + static_cast<std::uint64_t>(c - '0');
    else if (c >= 'A' && c <= 'F') value = value * 16 + static_cast<std::uint64_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

}  // namespace

void NameSubroutines(std::vector<SubroutineEntry>& entries, const NamingInput& in) {
  auto value = [&](std::uint64_t address) { return in.wideAddresses ? address : (address & 0xFFFFFFFF); };
  auto address_of_rva = [&](std::uint32_t rva) { return value(in.imageBase + rva); };

  SubroutinesByAddress by_address(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e)
    if (!entries[e].address.empty()) by_address.Add(entries[e].addressValue, e);

  // Signature names: the first match at the entry's address.
  std::vector<bool> signed_entry(entries.size(), false);
  for (const SignatureName& match : in.signatures) {
    by_address.ForEach(value(match.address), [&](std::size_t e) {
      if (signed_entry[e]) return;
      signed_entry[e] = true;
      entries[e].title = match.name;
      entries[e].library = match.library;
    });
  }

  // Export names: later names win over earlier ones and over signatures.
  for (const ExportName& name : in.exports)
    by_address.ForEach(address_of_rva(name.functionRva), [&](std::size_t e) { entries[e].title = name.name; });

  // Import-thunk names: the bracketed address of a jump through the import table; of
  // several imports with that slot the last wins.
  SubroutinesByAddress by_slot(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::string& title = entries[e].title;
    const TextPos open = Find(title, "[");
    if (open < 6) continue;
    const TextPos close = Find(title, "]");
    if (const auto slot = AddressOfText(Mid(title, open + 1, close - open - 1), in.wideAddresses))
      by_slot.Add(*slot, e);
  }
  for (const ImportFunction& function : in.imports) {
    by_slot.ForEach(address_of_rva(function.slotRva), [&](std::size_t e) {
      entries[e].title = function.byOrdinal ? words::kByOrdinal : function.name;
      entries[e].listing = entries[e].title + "()";
    });
  }
}

}  // namespace tessor
