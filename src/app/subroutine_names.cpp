#include "app/subroutine_names.h"

#include <string_view>
#include <unordered_map>

#include "text/hex.h"
#include "text/text_ops.h"

namespace tessor {

namespace {

// Row numbers by an address text. Each pass asks one address per subroutine, so the
// rows are indexed once instead of being searched for every subroutine.
class RowsByAddress {
 public:
  // Keeps the first row of each address (`later` false) or the last one (true).
  RowsByAddress(const std::vector<std::string_view>& addresses, bool later) {
    rows_.reserve(addresses.size());
    for (std::size_t r = 0; r < addresses.size(); ++r) {
      if (later) rows_[addresses[r]] = r;
      else rows_.emplace(addresses[r], r);
    }
  }
  const std::size_t* Find(std::string_view address) const {
    const auto it = rows_.find(address);
    return it == rows_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string_view, std::size_t> rows_;
};

}  // namespace

void NameSubroutines(Analysis& a) {
  const ReportTable& signatures = a.report.Table(ListId::Signatures);
  const ReportTable& exports = a.report.Table(ListId::Exports);
  const ReportTable& imports = a.report.Table(ListId::Imports);
  auto address_of_rva = [&](const std::string& rva_text) {
    return AddressText(a.headers, a.imageBase + static_cast<std::uint32_t>(HexToInt(rva_text)));
  };
  auto column = [](const ReportTable& table, std::size_t c) {
    std::vector<std::string_view> cells;
    cells.reserve(table.RowCount());
    for (std::size_t r = 0; r < table.RowCount(); ++r) cells.emplace_back(table.Cell(r, c));
    return cells;
  };
  auto addresses_of_rvas = [&](const ReportTable& table, std::size_t c, std::vector<std::string>& texts) {
    texts.reserve(table.RowCount());
    for (std::size_t r = 0; r < table.RowCount(); ++r) texts.push_back(address_of_rva(table.Cell(r, c)));
    return std::vector<std::string_view>(texts.begin(), texts.end());
  };

  // Signature names: the first row at the entry's address.
  const RowsByAddress signature_rows(column(signatures, 1), false);
  for (auto& entry : a.subroutines) {
    if (const std::size_t* r = signature_rows.Find(entry.address)) {
      entry.title = signatures.Cell(*r, 0);
      entry.library = signatures.Cell(*r, 2);
    }
  }

  // Export names: later rows win over earlier ones and over signatures.
  std::vector<std::string> export_addresses;
  const RowsByAddress export_rows(addresses_of_rvas(exports, 1, export_addresses), true);
  for (auto& entry : a.subroutines)
    if (const std::size_t* r = export_rows.Find(entry.address)) entry.title = exports.Cell(*r, 3);

  // Import-thunk names: the bracketed address of a jump through the import table; of
  // several rows at that address the last wins.
  std::vector<std::string> import_addresses;
  const RowsByAddress import_rows(addresses_of_rvas(imports, 0, import_addresses), true);
  ReportTable& list = a.report.Table(ListId::Subroutines);
  list.Clear();
  for (auto& entry : a.subroutines) {
    const TextPos open = Find(entry.title, "[");
    if (open >= 6) {
      const TextPos close = Find(entry.title, "]");
      const std::string inner = Mid(entry.title, open + 1, close - open - 1);
      if (const std::size_t* r = import_rows.Find(inner)) {
        entry.title = imports.Cell(*r, 4);
        entry.listing = entry.title + "()";
      }
    }
    list.AppendRow({entry.title, entry.address, entry.library, entry.thunkLabel});
  }
}

}  // namespace tessor
