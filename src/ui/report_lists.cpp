/*
 * Shows report tables in virtual list views and gives each registered list an order over its rows.
 * The free helpers work on any list view, and hand over to the ReportList attached through a
 * window property when one exists. A ReportList maps view rows to model rows: identity_ means the
 * offered rows (all rows_ or the owner's subset_) in table order; otherwise view_ holds them after
 * sorting and find filtering. Rebuild must recompute that mapping before Show passes ShownCount to
 * the list. ReportLists routes LVN_GETDISPINFOW so that each cell is fetched through cell_ only
 * when drawn.
 */
#include "ui/report_lists.h"

#include <algorithm>
#include <numeric>

#include "text/text_ops.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

// Name of the window property that holds the ReportList pointer, read back by ReportList::Of.
constexpr wchar_t kOrderProperty[] = L"TessorReportList";
// The same id must be passed to RemoveWindowSubclass in the destructor.
constexpr UINT_PTR kSubclassId = 1;
// A double-click on a column divider measures every row shown up to this many; a longer
// list measures the rows on screen.
constexpr std::size_t kFitAllRowsLimit = 50000;
// The room a list view leaves around a cell's text, first column and the others.
constexpr int kFirstCellPadding = 16;
constexpr int kCellPadding = 14;
// A cell of this many hexadecimal digits is a 64-bit value; the rows looked at for them.
constexpr std::size_t kLongValueDigits = 16;
constexpr std::size_t kLongValueSampleRows = 64;
// More selected rows than this are not selected again after the rows are rearranged.
constexpr std::size_t kKeptSelectionLimit = 10000;

HWND HeaderOf(HWND list) { return reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)); }

// Index -1 applies the state to every item; state 0 under this mask clears selection and focus
// from all rows.
void ClearSelection(HWND list) {
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
}

// Only the bits in the mask change, so other rows' and this row's other states stay as they were.
void SetRowState(HWND list, int row, UINT state) {
  LVITEMW item{};
  item.stateMask = state;
  item.state = state;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// -1 when no row has the focus.
int FocusedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// The value of a cell of hexadecimal digits (decimal cells read the same way keep their
// order), or none for any other text.
std::optional<std::uint64_t> HexValue(std::string_view text) {
  // More than 16 digits would overflow 64 bits. Empty text passes and reads as 0, so Rebuild skips
  // empty cells. Example: "1F" gives 1*16+15 = 31.
  if (text.size() > kLongValueDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Only exactly 16 digits count, not shorter values.
bool IsLongValue(std::string_view text) { return text.size() == kLongValueDigits && HexValue(text).has_value(); }

}  // namespace

// ---- helpers over list windows ----

void SetListColumns(HWND list, std::span<const ColumnDef> columns) {
  // Resetting first drops the sort column and the widened widths, whose indexes belong to the old
  // columns.
  if (ReportList* order = ReportList::Of(list)) order->ColumnsReplaced();
  // Column 0 is deleted until LVM_DELETECOLUMN fails, which happens once none remain.
  while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0)) {}
  int index = 0;
  for (const ColumnDef& def : columns) {
    std::wstring title = Wide(def.title);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = title.data();
    // The definition's width is passed to the list as it stands.
    column.cx = def.width;
    column.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&column));
  }
}

void ShowListRows(HWND list, std::size_t rows) {
  // A list with an order keeps its sort and find text over the new rows.
  if (ReportList* order = ReportList::Of(list)) return order->ShowRows(rows);
  ClearSelection(list);
  // The selection is cleared before the count changes, so no old index stays selected.
  SendMessageW(list, LVM_SETITEMCOUNT, rows, 0);
  if (rows > 0) SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
  InvalidateRect(list, nullptr, TRUE);
}

void ShowListRowSubset(HWND list, std::vector<std::uint32_t> rows) {
  if (ReportList* order = ReportList::Of(list)) return order->ShowSubset(std::move(rows));
  // Without an order there is no row mapping, so only the subset's count reaches the list.
  ShowListRows(list, rows.size());
}

std::vector<int> SelectedViewRows(HWND list) {
  std::vector<int> rows;
  // LVM_GETNEXTITEM from -1 starts at the first item; each call then continues after the last row
  // found.
  for (int row = -1;;) {
    row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
    if (row < 0) return rows;
    rows.push_back(row);
  }
}

// ---- ReportList ----

ReportList::ReportList(HWND list, CellText cell) : list_(list), cell_(std::move(cell)) {
  // Of finds the object through the property, and SubclassProc gets it through the subclass data.
  SetPropW(list_, kOrderProperty, this);
  SetWindowSubclass(list_, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

ReportList::~ReportList() {
  // If the window is already destroyed, there is nothing to detach.
  if (IsWindow(list_)) {
    RemoveWindowSubclass(list_, SubclassProc, kSubclassId);
    RemovePropW(list_, kOrderProperty);
  }
}

ReportList* ReportList::Of(HWND list) {
  return list ? static_cast<ReportList*>(GetPropW(list, kOrderProperty)) : nullptr;
}

LRESULT CALLBACK ReportList::SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                          DWORD_PTR data) {
  // The header's double-click on a divider is measured here: the list view's own measure
  // would ask for every row of a virtual list, however long.
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    // Only this list's own header counts, under either the ANSI or the wide notification code.
    if (header && header->hwndFrom == HeaderOf(window) &&
        (header->code == HDN_DIVIDERDBLCLICKW || header->code == HDN_DIVIDERDBLCLICKA)) {
      // Returning without DefSubclassProc keeps the list view from sizing the column itself.
      reinterpret_cast<ReportList*>(data)->FitColumn(reinterpret_cast<const NMHEADERW*>(lparam)->iItem);
      return 0;
    }
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

std::size_t ReportList::ColumnCount() const {
  // HDM_GETITEMCOUNT gives -1 on failure, which is clamped to 0.
  return static_cast<std::size_t>(std::max<LRESULT>(SendMessageW(HeaderOf(list_), HDM_GETITEMCOUNT, 0, 0), 0));
}

std::size_t ReportList::OfferedCount() const { return subset_ ? subset_->size() : rows_; }

// Offered position i is subset entry i, or row i itself when there is no subset.
std::size_t ReportList::OfferedRow(std::size_t i) const { return subset_ ? (*subset_)[i] : i; }

std::size_t ReportList::ShownCount() const { return identity_ ? OfferedCount() : view_.size(); }

std::size_t ReportList::ModelRow(int viewRow) const {
  // A negative view row reads as 0, and a row past the end is returned unchanged. Example:
  // identity with subset {5, 9} gives ModelRow(1) = 9 and ModelRow(4) = 4.
  const auto row = static_cast<std::size_t>(std::max(viewRow, 0));
  if (identity_) return row < OfferedCount() ? OfferedRow(row) : row;
  return row < view_.size() ? view_[row] : row;
}

std::optional<int> ReportList::ViewRow(std::size_t modelRow) const {
  // Only the unsorted, unfiltered full table maps directly. Otherwise each call scans up to
  // ShownCount rows, which is why SortBy caps how many selected rows it maps back.
  if (identity_ && !subset_) {
    if (modelRow < rows_) return static_cast<int>(modelRow);
    return std::nullopt;
  }
  const std::size_t shown = ShownCount();
  for (std::size_t i = 0; i < shown; ++i)
    if (ModelRow(static_cast<int>(i)) == modelRow) return static_cast<int>(i);
  return std::nullopt;
}

std::wstring ReportList::ViewCell(int viewRow, int column) const {
  // The list view may ask for any index, so out-of-range cells are empty.
  if (viewRow < 0 || column < 0 || static_cast<std::size_t>(viewRow) >= ShownCount()) return {};
  return Wide(cell_(ModelRow(viewRow), static_cast<std::size_t>(column)));
}

std::vector<std::size_t> ReportList::SelectedModelRows() const {
  std::vector<std::size_t> rows;
  for (const int row : SelectedViewRows(list_)) rows.push_back(ModelRow(row));
  return rows;
}

std::wstring ReportList::SelectedRowsText() const {
  const std::size_t columns = ColumnCount();
  std::string text;
  bool first = true;
  for (const int row : SelectedViewRows(list_)) {
    // A selected index beyond the shown rows is skipped.
    if (static_cast<std::size_t>(row) >= ShownCount()) continue;
    if (!first) text += "\r\n";
    first = false;
    const std::size_t model = ModelRow(row);
    for (std::size_t column = 0; column < columns; ++column) {
      if (column > 0) text += '\t';
      text += cell_(model, column);
    }
  }
  return Wide(text);
}

void ReportList::ShowRows(std::size_t rows) {
  // New full rows drop any earlier subset.
  rows_ = rows;
  subset_.reset();
  Rebuild();
  Show(true);
}

void ReportList::ShowSubset(std::vector<std::uint32_t> rows) {
  subset_ = std::move(rows);
  Rebuild();
  Show(true);
}

void ReportList::ResetOrder() {
  sortColumn_ = -1;
  sort_ = Sort::None;
  find_.clear();
  identity_ = true;
  view_.clear();
  ShowSortArrow();
}

void ReportList::ColumnsReplaced() {
  ResetOrder();
  widened_.clear();
}

void ReportList::OnColumnClick(int column) {
  if (column != sortColumn_) return SortBy(column, Sort::Up);
  // Clicks on one column cycle Up, Down, None and back to Up; a click on a different column always
  // starts at Up.
  SortBy(column, sort_ == Sort::Up ? Sort::Down : sort_ == Sort::Down ? Sort::None : Sort::Up);
}

void ReportList::SortBy(int column, Sort sort) {
  // None clears the sort column, and a cleared column forces None, so the two never disagree.
  sortColumn_ = sort == Sort::None ? -1 : column;
  sort_ = sortColumn_ < 0 ? Sort::None : sort;
  // The rows selected stay selected, and the focused row focused, wherever they move.
  const std::vector<std::size_t> selected = SelectedModelRows();
  const int focused = FocusedRow(list_);
  const std::optional<std::size_t> focusedModel =
      focused >= 0 ? std::optional<std::size_t>(ModelRow(focused)) : std::nullopt;
  Rebuild();
  ShowSortArrow();
  // While set, the owner can tell that the selection changes caused below are not the user's.
  rearranging_ = true;
  ClearSelection(list_);
  // LVSICF_NOSCROLL keeps the scroll position, unlike Show, which scrolls to the top.
  SendMessageW(list_, LVM_SETITEMCOUNT, ShownCount(), LVSICF_NOSCROLL);
  // Above the limit the selection is dropped rather than mapped back row by row.
  if (selected.size() <= kKeptSelectionLimit)
    for (const std::size_t row : selected)
      if (const auto view = ViewRow(row)) SetRowState(list_, *view, LVIS_SELECTED);
  if (focusedModel)
    if (const auto view = ViewRow(*focusedModel)) {
      SetRowState(list_, *view, LVIS_FOCUSED);
      SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*view), FALSE);
    }
  rearranging_ = false;
  InvalidateRect(list_, nullptr, TRUE);
}

void ReportList::SetFindText(std::wstring_view text) {
  // An unchanged text keeps the selection and the scroll position.
  if (text == find_) return;
  find_ = text;
  Rebuild();
  Show(true);
}

void ReportList::Rebuild() {
  view_.clear();
  viewOf_.clear();
  // With neither a sort nor a find text, view_ stays empty and ModelRow maps through the offered
  // rows.
  identity_ = sortColumn_ < 0 && find_.empty();
  if (identity_) return;
  const std::size_t offered = OfferedCount();
  view_.resize(offered);
  for (std::size_t i = 0; i < offered; ++i) view_[i] = static_cast<std::uint32_t>(OfferedRow(i));

  // A sort column beyond the current columns leaves the table order.
  if (sortColumn_ >= 0 && static_cast<std::size_t>(sortColumn_) < ColumnCount()) {
    const auto column = static_cast<std::size_t>(sortColumn_);
    // The keys, once per row: by value when every non-empty cell is a number, else by the
    // text with the letters in one case.
    std::vector<std::string> texts(view_.size());
    std::vector<std::uint64_t> values(view_.size());
    // The column is numeric only if every non-empty cell parses; if every cell is empty, it stays
    // numeric with all keys equal.
    bool numeric = true;
    for (std::size_t i = 0; i < view_.size(); ++i) {
      texts[i] = cell_(view_[i], column);
      if (numeric && !texts[i].empty()) {
        if (const auto value = HexValue(texts[i])) values[i] = *value;
        else numeric = false;
      }
    }
    // Order the positions, then the rows; equal keys keep the table's order either way.
    std::vector<std::uint32_t> positions(view_.size());
    std::iota(positions.begin(), positions.end(), 0u);
    const bool down = sort_ == Sort::Down;
    if (numeric) {
      // An empty cell comes before every value.
      std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        // false sorts before true, so empty cells come first going up and last going down.
        // Example: "", "A", "9" sort up as "", "9" (9), "A" (10).
        const auto ka = std::make_pair(!texts[a].empty(), values[a]);
        const auto kb = std::make_pair(!texts[b].empty(), values[b]);
        return down ? kb < ka : ka < kb;
      });
    } else {
      // Only ASCII letters change case; other bytes compare as they are.
      for (std::string& text : texts) text = ToUpperAscii(text);
      std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        return down ? texts[b] < texts[a] : texts[a] < texts[b];
      });
    }
    std::vector<std::uint32_t> sorted(view_.size());
    // positions[i] is the old index of the row that now goes to place i.
    for (std::size_t i = 0; i < positions.size(); ++i) sorted[i] = view_[positions[i]];
    view_ = std::move(sorted);
  }

  if (!find_.empty()) {
    // A text with a character that GBK lacks is in no cell.
    const std::string sought = Gbk(find_);
    const bool canMatch = Wide(sought) == find_;
    const std::size_t columns = ColumnCount();
    // Filtering after sorting keeps the remaining rows in sorted order; each row asks cell_ for
    // every column until one matches.
    std::erase_if(view_, [&](std::uint32_t row) {
      if (!canMatch) return true;
      for (std::size_t column = 0; column < columns; ++column)
        if (Contains(cell_(row, column), sought, CaseMode::Insensitive)) return false;
      return true;
    });
  }
}

// The selection is cleared under rearranging_, and long values are fitted once the new count is
// set.
void ReportList::Show(bool toTop) {
  rearranging_ = true;
  ClearSelection(list_);
  SendMessageW(list_, LVM_SETITEMCOUNT, ShownCount(), 0);
  if (toTop && ShownCount() > 0) SendMessageW(list_, LVM_ENSUREVISIBLE, 0, FALSE);
  rearranging_ = false;
  FitLongValues();
  InvalidateRect(list_, nullptr, TRUE);
}

void ReportList::ShowSortArrow() const {
  HWND header = HeaderOf(list_);
  const int columns = static_cast<int>(ColumnCount());
  for (int column = 0; column < columns; ++column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    // A column whose format can't be read is skipped.
    if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item))) continue;
    const int before = item.fmt;
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    // sortColumn_ is non-negative only with Up or Down, so Sort::None never gets an arrow.
    if (column == sortColumn_) item.fmt |= sort_ == Sort::Up ? HDF_SORTUP : HDF_SORTDOWN;
    // Only changed header items are written back.
    if (item.fmt != before)
      SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  }
}

// Measured in the list's font.
int ReportList::TextWidth(const std::wstring& text) const {
  return static_cast<int>(SendMessageW(list_, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void ReportList::FitColumn(int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= ColumnCount()) return;
  const int padding = column == 0 ? kFirstCellPadding : kCellPadding;
  // The title, with room for the sort arrow.
  wchar_t title[256] = {};
  HDITEMW item{};
  item.mask = HDI_TEXT;
  item.pszText = title;
  item.cchTextMax = static_cast<int>(std::size(title));
  SendMessageW(HeaderOf(list_), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  // Example: a 60-pixel title asks for at least 60 + 2*14 = 88 pixels.
  int widest = TextWidth(title) + 2 * kCellPadding;
  const auto shown = static_cast<int>(ShownCount());
  int first = 0, last = shown;
  // Over 50000 rows, only the top visible row through one page, plus one partly shown row, are
  // measured.
  if (static_cast<std::size_t>(shown) > kFitAllRowsLimit) {
    first = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
    last = std::min(shown, first + static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0)) + 1);
  }
  for (int row = first; row < last; ++row) widest = std::max(widest, TextWidth(ViewCell(row, column)) + padding);
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(widest, 0));
}

void ReportList::FitLongValues() {
  const std::size_t columns = ColumnCount();
  // Only the first 64 shown rows are sampled for 16-digit values.
  const std::size_t rows = std::min(ShownCount(), kLongValueSampleRows);
  for (std::size_t column = 0; column < columns; ++column) {
    int needed = 0;
    for (std::size_t row = 0; row < rows; ++row) {
      const std::wstring cell = ViewCell(static_cast<int>(row), static_cast<int>(column));
      // The cheap length test runs before the GBK conversion and the parse.
      if (cell.size() == kLongValueDigits && IsLongValue(Gbk(cell))) needed = std::max(needed, TextWidth(cell));
    }
    const int c = static_cast<int>(column);
    const int width = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, column, 0));
    if (needed > 0) {
      needed += column == 0 ? kFirstCellPadding : kCellPadding;
      if (width < needed) {
        // try_emplace keeps the width from the first widening, so later widenings don't overwrite
        // the width to go back to.
        widened_.try_emplace(c, width);
        SendMessageW(list_, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(needed, 0));
      }
    } else if (const auto before = widened_.find(c); before != widened_.end() && rows > 0) {
      SendMessageW(list_, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(before->second, 0));
      widened_.erase(before);
    }
  }
}

// ---- ReportLists ----

ReportLists::ReportLists(std::function<void()> closeFind) : closeFind_(std::move(closeFind)) {}

ReportList& ReportLists::Add(HWND list, ReportList::CellText cell) {
  // Each ReportList is held by pointer, so its address, stored in the window property and the
  // subclass, stays fixed as the vector grows.
  lists_.push_back(std::make_unique<ReportList>(list, std::move(cell)));
  return *lists_.back();
}

ReportList* ReportLists::Find(HWND list) const {
  for (const auto& order : lists_)
    if (order->Handle() == list) return order.get();
  return nullptr;
}

void ReportLists::ResetAll() {
  for (const auto& order : lists_) order->ResetOrder();
}

bool ReportLists::OnNotify(const NMHDR& header, LRESULT& result) {
  ReportList* order = Find(header.hwndFrom);
  if (!order) return false;
  result = 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      // The notification is const here, but the list view expects the text to be written into the
      // buffer it supplies.
      auto& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::wstring text = order->ViewCell(item.iItem, item.iSubItem);
        // lstrcpynW truncates to cchTextMax characters, the terminator included.
        lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
      }
      return true;
    }
    case LVN_COLUMNCLICK: order->OnColumnClick(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem); return true;
    case LVN_KEYDOWN:
      if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_ESCAPE && closeFind_) closeFind_();
      return false;  // the owner sees the key too
    default: return false;
  }
}

}  // namespace tessor::ui
