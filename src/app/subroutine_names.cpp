#include "app/subroutine_names.h"

#include <string_view>
#include <unordered_map>

#include "text/hex.h"
#include "text/text_ops.h"

namespace tessor {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The subroutines by a text of theirs (their address, or the address their thunk jumps
// through). Each naming pass reads its list's rows once, in order, and finds the
// subroutines of a row's address here: the index holds only the subroutines, however
// many rows a file gives the lists.
class SubroutinesByText {
 public:
  explicit SubroutinesByText(std::size_t count) : next_(count, kNone) { first_.reserve(count); }

  // `text` must outlive the index.
  void Add(std::string_view text, std::size_t entry) {
    const auto [it, added] = first_.try_emplace(text, entry);
    if (!added) {
      next_[entry] = it->second;
      it->second = entry;
    }
  }

  template <typename Visit>
  void ForEach(std::string_view text, Visit visit) const {
    const auto it = first_.find(text);
    if (it == first_.end()) return;
    for (std::size_t e = it->second; e != kNone; e = next_[e]) visit(e);
  }

 private:
  std::unordered_map<std::string_view, std::size_t> first_;
  std::vector<std::size_t> next_;  // the next subroutine with the same text
};

}  // namespace

void NameSubroutines(Analysis& a) {
  const ReportTable& signatures = a.report.Table(ListId::Signatures);
  const ReportTable& exports = a.report.Table(ListId::Exports);
  const ReportTable& imports = a.report.Table(ListId::Imports);
  auto address_of_rva = [&](const std::string& rva_text) {
    return AddressText(a.headers, a.imageBase + static_cast<std::uint32_t>(HexToInt(rva_text)));
  };
  std::vector<SubroutineEntry>& entries = a.subroutines;

  SubroutinesByText by_address(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) by_address.Add(entries[e].address, e);

  // Signature names: the first row at the entry's address.
  std::vector<bool> signed_entry(entries.size(), false);
  for (std::size_t r = 0; r < signatures.RowCount(); ++r) {
    by_address.ForEach(signatures.Cell(r, 1), [&](std::size_t e) {
      if (signed_entry[e]) return;
      signed_entry[e] = true;
      entries[e].title = signatures.Cell(r, 0);
      entries[e].library = signatures.Cell(r, 2);
    });
  }

  // Export names: later rows win over earlier ones and over signatures.
  for (std::size_t r = 0; r < exports.RowCount(); ++r)
    by_address.ForEach(address_of_rva(exports.Cell(r, 1)), [&](std::size_t e) { entries[e].title = exports.Cell(r, 3); });

  // Import-thunk names: the bracketed address of a jump through the import table; of
  // several rows at that address the last wins.
  std::vector<std::string> inner(entries.size());
  SubroutinesByText by_slot(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::string& title = entries[e].title;
    const TextPos open = Find(title, "[");
    if (open < 6) continue;
    const TextPos close = Find(title, "]");
    inner[e] = Mid(title, open + 1, close - open - 1);
    by_slot.Add(inner[e], e);
  }
  for (std::size_t r = 0; r < imports.RowCount(); ++r) {
    by_slot.ForEach(address_of_rva(imports.Cell(r, 0)), [&](std::size_t e) {
      entries[e].title = imports.Cell(r, 4);
      entries[e].listing = entries[e].title + "()";
    });
  }

  ReportTable& list = a.report.Table(ListId::Subroutines);
  list.Clear();
  for (const auto& entry : entries) list.AppendRow({entry.title, entry.address, entry.library, entry.thunkLabel});
}

}  // namespace tessor
