// The report lists' common behaviour: columns from a list definition, rows shown by index
// (a virtual list keeps no text), and for each list an order over its rows: sorted by a
// column (hexadecimal and decimal columns by value, text without regard to case), narrowed
// by a find text, copied as tab-separated rows, columns fitted to their widest cell. The
// list's owner keeps the rows; the view asks for a cell by the row's index in the owner's
// table (the model row), whatever the order shown.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/pages.h"

namespace tessor::ui {

// Replaces the list's columns with `columns`, at their design widths.
void SetListColumns(HWND list, std::span<const ColumnDef> columns);
// Shows rows 0 to rows-1 of the list's table, none selected, scrolled to the top. A list
// with an order (ReportList) keeps its sort column and find text over the new rows.
void ShowListRows(HWND list, std::size_t rows);
// Shows only these rows of the list's table (in table order), as ShowListRows.
void ShowListRowSubset(HWND list, std::vector<std::uint32_t> rows);
// The selected view rows, in view order.
std::vector<int> SelectedViewRows(HWND list);

// The order, filter and selection of one virtual list.
class ReportList {
 public:
  // A cell of the list's table (GBK) by model row and column; both exist.
  using CellText = std::function<std::string(std::size_t row, std::size_t column)>;
  enum class Sort { None, Up, Down };

  ReportList(HWND list, CellText cell);
  ~ReportList();
  ReportList(const ReportList&) = delete;
  ReportList& operator=(const ReportList&) = delete;

  // The order attached to a list window, or nullptr.
  static ReportList* Of(HWND list);

  HWND Handle() const { return list_; }
  // New rows in the table order (see ShowListRows and ShowListRowSubset).
  void ShowRows(std::size_t rows);
  void ShowSubset(std::vector<std::uint32_t> rows);
  // Back to the table's order with no find text and no sort arrow (the order the analysis
  // wrote); the rows themselves are shown again by the owner.
  void ResetOrder();
  // The list's columns are being replaced: as ResetOrder, and no column is widened.
  void ColumnsReplaced();

  // A click on a column title: sorts up by it, then down, then back to the table order.
  void OnColumnClick(int column);
  void SortBy(int column, Sort sort);
  int SortColumn() const { return sortColumn_; }
  Sort SortDirection() const { return sort_; }
  // Narrows the rows to those with `text` in any cell, without regard to case; empty: all.
  void SetFindText(std::wstring_view text);
  const std::wstring& FindText() const { return find_; }

  // Rows shown, and rows offered before the find text narrows them.
  std::size_t ShownCount() const;
  std::size_t OfferedCount() const;
  // The model row shown at a view row; the view row of a model row (none: not shown).
  std::size_t ModelRow(int viewRow) const;
  std::optional<int> ViewRow(std::size_t modelRow) const;
  std::vector<std::size_t> SelectedModelRows() const;
  // The selected rows, cells separated by tabs, rows by CR LF.
  std::wstring SelectedRowsText() const;
  // The text the view shows in a cell.
  std::wstring ViewCell(int viewRow, int column) const;
  // True while the rows are rearranged: the selection changes the list reports then are the
  // order's, not the user's.
  bool Rearranging() const { return rearranging_; }

  // Widens the column to its widest cell (the rows shown, or the rows on screen in a very
  // long list) and its title.
  void FitColumn(int column);
  // Columns whose cells hold 16-digit values get room for them; such a column widened before
  // goes back to its design width when the rows have shorter values.
  void FitLongValues();

  std::size_t ColumnCount() const;

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                       DWORD_PTR data);
  void Rebuild();
  void Show(bool toTop);
  void ShowSortArrow() const;
  std::size_t OfferedRow(std::size_t i) const;
  int TextWidth(const std::wstring& text) const;

  HWND list_;
  CellText cell_;
  std::size_t rows_ = 0;                              // the table's rows
  std::optional<std::vector<std::uint32_t>> subset_;  // the owner's choice of rows, in table order
  int sortColumn_ = -1;
  Sort sort_ = Sort::None;
  std::wstring find_;
  bool identity_ = true;              // the view shows the offered rows in table order
  std::vector<std::uint32_t> view_;   // otherwise: the model row of each view row
  std::vector<std::int32_t> viewOf_;  // the view row of each model row (-1: not shown); built when asked
  bool rearranging_ = false;
  std::map<int, int> widened_;  // columns widened for long values: their widths before
};

// Every report list of the window, by its window.
class ReportLists {
 public:
  // closeFind: what Esc in a list asks for (the find bar closes).
  explicit ReportLists(std::function<void()> closeFind);
  ReportLists(const ReportLists&) = delete;
  ReportLists& operator=(const ReportLists&) = delete;

  ReportList& Add(HWND list, ReportList::CellText cell);
  ReportList* Find(HWND list) const;
  // Every list back to its table order with no find text.
  void ResetAll();
  // The lists' own notifications (the cells shown, a click on a column title): true when
  // handled, with the result in `result`. Other notifications are left to the lists' owners.
  bool OnNotify(const NMHDR& header, LRESULT& result);

 private:
  std::function<void()> closeFind_;
  std::vector<std::unique_ptr<ReportList>> lists_;
};

}  // namespace tessor::ui
