// Report tables: the contents of the window's lists, kept apart from any window so
// that the stages fill them and the front ends only show them.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/pages.h"

namespace tessor {

// The rows of a list made from records when they are read, for lists that can hold
// millions of rows: a cell's text is written when asked for, never kept.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::size_t RowCount() const = 0;
  // The text of one cell; row and column exist.
  virtual std::string Cell(std::size_t row, std::size_t column) const = 0;
};

// One list: fixed columns and rows of GBK texts, with the operations the stages use.
// Every row has exactly one cell per column. Operations on a row or column that does
// not exist do nothing (reads give the empty text). A list holds either rows of its own
// or the rows of a source.
class ReportTable {
 public:
  using Row = std::vector<std::string>;

  explicit ReportTable(const ListDef& def) : def_(&def) {}

  const ListDef& Definition() const { return *def_; }
  std::size_t ColumnCount() const { return def_->columns.size(); }
  std::size_t RowCount() const { return source_ ? source_->RowCount() : rows_.size(); }

  // Appends a row; missing cells are empty, surplus cells are dropped.
  void AppendRow(Row cells = {});
  // Inserts a row at index 0, so the latest insertion is shown first.
  void InsertTop(Row cells = {});
  void SetCell(std::size_t row, std::size_t column, std::string text);
  std::string Cell(std::size_t row, std::size_t column) const;
  Row RowAt(std::size_t row) const;
  void DeleteRow(std::size_t row);
  void Clear();
  // Shows the rows of `source` from now on, in place of any rows of its own. The rows
  // are those of a source that lives at least as long as the list.
  void ShowRows(std::unique_ptr<const RowSource> source);

 private:
  Row Fit(Row cells) const;

  const ListDef* def_;
  std::deque<Row> rows_;
  std::unique_ptr<const RowSource> source_;
};

// Every list of the window, indexed by ListId.
class Report {
 public:
  Report();
  ReportTable& Table(ListId id) { return tables_[static_cast<std::size_t>(id)]; }
  const ReportTable& Table(ListId id) const { return tables_[static_cast<std::size_t>(id)]; }
  void Clear();

 private:
  std::vector<ReportTable> tables_;
};

}  // namespace tessor
