// The main window's report lists as one: the order of each (report_lists.h) over the
// rows its owner keeps, the list each page shows, the find bar over it, and the selection
// of a designed list's row by its index in the analysis.
#include <optional>

#include "ui/find_bar.h"
#include "ui/identity_pages.h"
#include "ui/main_window.h"
#include "ui/main_window_design.h"
#include "ui/report_lists.h"
#include "ui/structure_pages.h"
#include "ui/wide_text.h"

namespace tessor::ui {

// Registers every report list with a source of cell text: each designed list reads its own table
// of the snapshot's report, the overview list reads the identity pages, and the resource and
// directory lists read the structure pages. A source whose owner is absent yields an empty string,
// so a list can be drawn before any analysis. The control handles are taken here, so the controls
// must already exist.
void MainWindow::SetUpReportLists() {
  reportLists_ = std::make_unique<ReportLists>([this] { CloseFindBar(); });
  for (const ListDef& def : kLists) {
    const ListId id = def.id;
    // The id is captured by value, so each lambda keeps reading its own table after the loop moves
    // on.
    reportLists_->Add(Control(def.control), [this, id](std::size_t row, std::size_t column) {
      return snapshot_ ? snapshot_->report.Table(id).Cell(row, column) : std::string();
    });
  }
  // Gbk converts the overview's cell so that it comes back as a narrow string, like the other
  // sources' cells.
  reportLists_->Add(Control(kOverviewListName), [this](std::size_t row, std::size_t column) {
    return identityPages_ ? Gbk(identityPages_->OverviewCell(row, column)) : std::string();
  });
  reportLists_->Add(Control(kStringListName), [this](std::size_t row, std::size_t column) {
    return snapshot_ ? snapshot_->report.Table(ListId::Strings).Cell(row, column) : std::string();
  });
  // One lambda form serves both lists: the captured handle tells the structure pages which list is
  // asking.
  for (HWND list : {Control(kResourceListName), Control(kDirectoryListName)})
    reportLists_->Add(list, [this, list](std::size_t row, std::size_t column) {
      return structurePages_ ? structurePages_->Cell(list, row, column) : std::string();
    });
  // The find bar is made on the tab control; any change to its text re-filters the target list,
  // and its close button closes the bar.
  findBar_ = std::make_unique<FindBar>(
      Control(kTabName), font_, [this](const std::wstring&) { OnFindTextChanged(); }, [this] { CloseFindBar(); });
}

// Designed pages are matched first through kLists, then the added pages. The hex page and any page
// without a list give null, so the find bar and the sort option do nothing there.
HWND MainWindow::PageList(int page) const {
  for (const ListDef& def : kLists)
    if (def.page == page) return Control(def.control);
  switch (page) {
    case kOverviewPage: return Control(kOverviewListName);
    case kResourcePage: {
      // The resource list only while it shows a leaf's rows.
      HWND list = Control(kResourceListName);
      return IsWindowVisible(list) ? list : nullptr;
    }
    case kDirectoryPage: return Control(kDirectoryListName);
    case kStringsPage: return Control(kStringListName);
    default: return nullptr;
  }
}

// Opens the find bar over the current page's list, or on "字符串" focuses that page's own filter with
// all of its text selected.
void MainWindow::ShowFindBar() {
  const int page = static_cast<int>(SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0));
  if (page == kStringsPage) {
    // "字符串" has a filter of its own.
    HWND filter = Control(kStringFilterName);
    SetFocus(filter);
    SendMessageW(filter, EM_SETSEL, 0, -1);
    return;
  }
  HWND list = PageList(page);
  if (!list || !reportLists_->Find(list) || !findBar_) return;
  // Closing first clears the old target's find text, so that list is not left filtered once the
  // bar moves to another page.
  if (findBar_->IsOpen() && findTarget_ != list) CloseFindBar();
  findTarget_ = list;
  const bool wasOpen = findBar_->IsOpen();
  findBar_->Open();
  // The window is laid out again only when the bar newly takes its strip; reopening an open bar
  // leaves the layout as it is.
  if (!wasOpen) LayoutMainWindow();
  OnFindTextChanged();
}

// Applies the edit's text to the target's order, then shows the count as shown rows over offered
// rows.
void MainWindow::OnFindTextChanged() {
  ReportList* order = reportLists_ ? reportLists_->Find(findTarget_) : nullptr;
  if (!order || !findBar_->IsOpen()) return;
  order->SetFindText(WindowText(findBar_->Edit()));
  findBar_->SetCount(order->ShownCount(), order->OfferedCount());
}

void MainWindow::CloseFindBar() {
  if (!findBar_ || !findBar_->IsOpen()) return;
  // The target is saved before being cleared, so its find text can still be reset and focus can
  // return to it.
  HWND list = findTarget_;
  findTarget_ = nullptr;
  const bool hadFocus = GetFocus() == findBar_->Edit();
  findBar_->Hide();
  if (ReportList* order = reportLists_->Find(list)) order->SetFindText(L"");
  LayoutMainWindow();
  if (hadFocus && list && IsWindowVisible(list)) SetFocus(list);
}

// Both options apply once: the sort column is reset to -1 and the find text is cleared after use.
void MainWindow::ApplyListOptions() {
  const int page = static_cast<int>(SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0));
  if (options_.sortColumnAfterAnalysis >= 0) {
    if (ReportList* order = reportLists_->Find(PageList(page)))
      order->SortBy(options_.sortColumnAfterAnalysis,
                    options_.sortDownAfterAnalysis ? ReportList::Sort::Down : ReportList::Sort::Up);
    options_.sortColumnAfterAnalysis = -1;
  }
  if (!options_.findAfterAnalysis.empty()) {
    ShowFindBar();
    // ShowFindBar may open nothing, for example on the strings page or the hex page, so the text
    // is set only if the bar is open.
    if (FindBarShown()) SetWindowTextW(findBar_->Edit(), options_.findAfterAnalysis.c_str());
    options_.findAfterAnalysis.clear();
  }
}

bool MainWindow::FindBarShown() const { return findBar_ && findBar_->IsOpen(); }

HWND MainWindow::FindBarEdit() const { return findBar_ ? findBar_->Edit() : nullptr; }

HWND MainWindow::FindBarCount() const { return findBar_ ? findBar_->Count() : nullptr; }

// Maps the model row to its view row through the list's order. If the find text hides that row,
// the filter is dropped and the lookup is tried again. For example, a filter that hides model row
// 5 makes ViewRow empty; once the text is cleared, row 5 has a view row again.
void MainWindow::SelectListRow(ListId id, std::size_t modelRow) {
  if (static_cast<std::size_t>(id) >= kListCount || !reportLists_) return;
  const ListDef& def = ListDefinition(id);
  HWND list = Control(def.control);
  ReportList* order = reportLists_->Find(list);
  if (!order) return;
  std::optional<int> view = order->ViewRow(modelRow);
  if (!view && !order->FindText().empty()) {
    if (findTarget_ == list) CloseFindBar();
    else order->SetFindText(L"");
    view = order->ViewRow(modelRow);
  }
  if (!view) return;
  if (SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0) != def.page) SelectPage(def.page);
  // As a click does: the row alone selected and focused; the list reports the change.
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // The index -1 clears the selected and focused state on every row before the one row is set.
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  LVITEMW state{};
  state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(*view), reinterpret_cast<LPARAM>(&state));
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*view), FALSE);
  SetFocus(list);
}

}  // namespace tessor::ui
