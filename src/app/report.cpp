/*
 * Implements list storage in two modes: a table either owns a deque of rows fitted to its column
 * count, or it hands every read to a RowSource. Edits take effect only in the first mode, and
 * reads check bounds against whichever mode is active.
 */
#include "app/report.h"

namespace tessor {

// Pads with empty strings or drops trailing cells: a 5-cell row in a 3-column list keeps its first
// three.
ReportTable::Row ReportTable::Fit(Row cells) const {
  cells.resize(ColumnCount());
  return cells;
}

void ReportTable::AppendRow(Row cells) {
  // Ignored while a source is shown, like every other edit.
  if (!source_) rows_.push_back(Fit(std::move(cells)));
}

void ReportTable::InsertTop(Row cells) {
  if (!source_) rows_.push_front(Fit(std::move(cells)));
}

void ReportTable::SetCell(std::size_t row, std::size_t column, std::string text) {
  if (!source_ && row < rows_.size() && column < ColumnCount()) rows_[row][column] = std::move(text);
}

std::string ReportTable::Cell(std::size_t row, std::size_t column) const {
  if (row >= RowCount() || column >= ColumnCount()) return {};
  return source_ ? source_->Cell(row, column) : rows_[row][column];
}

ReportTable::Row ReportTable::RowAt(std::size_t row) const {
  // Own rows are read with at(), which throws std::out_of_range for a missing row, whereas a
  // source row past the end gives an empty Row.
  if (!source_) return rows_.at(row);
  Row cells;
  if (row >= RowCount()) return cells;
  for (std::size_t c = 0; c < ColumnCount(); ++c) cells.push_back(source_->Cell(row, c));
  return cells;
}

void ReportTable::DeleteRow(std::size_t row) {
  if (!source_ && row < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

void ReportTable::Clear() {
  rows_.clear();
  source_.reset();
}

void ReportTable::ShowRows(std::unique_ptr<const RowSource> source) {
  // Own rows are dropped first, so a table never holds both kinds at once.
  rows_.clear();
  source_ = std::move(source);
}

Report::Report() {
  // Tables are placed in kLists order, then kStructureLists order; each keeps a pointer to its
  // ListDef, so those definitions must outlive the report.
  tables_.reserve(kListCount + kStructureListCount);
  for (const auto& def : kLists) tables_.emplace_back(def);
  for (const auto& def : kStructureLists) tables_.emplace_back(def);
}

void Report::Clear() {
  for (auto& table : tables_) table.Clear();
}

}  // namespace tessor
