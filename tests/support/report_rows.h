// Reading a report's lists in tests: whole rows, one column, and information values.
#pragma once

#include <string>
#include <vector>

#include "app/analysis.h"

namespace tessor::testing {

using Texts = std::vector<std::string>;
using Rows = std::vector<Texts>;

inline Rows RowsOf(const ReportTable& table) {
  Rows rows;
  for (std::size_t i = 0; i < table.RowCount(); ++i) rows.push_back(table.RowAt(i));
  return rows;
}

inline Texts Column(const ReportTable& table, std::size_t column) {
  Texts cells;
  for (std::size_t i = 0; i < table.RowCount(); ++i) cells.emplace_back(table.Cell(i, column));
  return cells;
}

// The value of the first row with this label from the top of the information list, or
// a text that says there is none.
inline std::string Info(const Analysis& analysis, const std::string& label) {
  const ReportTable& info = analysis.report.Table(ListId::PeInfo);
  for (std::size_t i = 0; i < info.RowCount(); ++i)
    if (info.Cell(i, 0) == label) return std::string(info.Cell(i, 1));
  return "(no row " + label + ")";
}

}  // namespace tessor::testing
