/*
 * Fills and lays out two pages: an overview list of the file's path, hash rows and signature
 * summary above an entropy chart, and a list of found strings narrowed by a text filter and an
 * encoding choice. Show stores the snapshot, then fills the overview, the chart and the strings in
 * turn. Typing in the filter only arms a timer on the owner; the timer's tick or a new encoding
 * choice runs ApplyFilter, which rebuilds shownStrings_ and the count label. OnNotify, OnCommand
 * and OnTimer take the messages meant for these controls, and OverviewCell reads the overview's
 * text from overviewRows_.
 */
#include "ui/identity_pages.h"

#include <algorithm>

#include "app/identity_rows.h"
#include "text/text_ops.h"
#include "ui/entropy_chart_view.h"
#include "ui/main_window.h"
#include "ui/main_window_design.h"
#include "ui/report_lists.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

// The timer lives on the owner window, so this id has to stay apart from the owner's other timers;
// OnTimer claims only this one.
constexpr UINT_PTR kFilterTimer = 1;
constexpr int kBarRightMargin = 6;  // between the count and the page's right edge

void Move(HWND control, int left, int top, int width, int height) {
  SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Finds a control's place in the design table by name; an unknown name gets a default-constructed
// Place instead of failing.
const Place& DesignPlace(std::string_view name) {
  for (const ControlDef& def : kMainWindowControls)
    if (def.name == name) return def.place;
  static constexpr Place kNowhere{};
  return kNowhere;
}

// Only a-z are folded to upper case; every other unit, including non-ASCII letters, must match
// exactly.
wchar_t FoldCase(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Whether the UTF-16LE units of `bytes` hold `sought`, the 26 ASCII letters matching either case.
bool Utf16Contains(std::span<const std::uint8_t> bytes, std::wstring_view sought) {
  // An odd trailing byte is left out: 7 bytes give 3 units.
  const std::size_t units = bytes.size() / 2;
  if (sought.size() > units) return false;
  // Each unit is assembled little-endian, low byte first.
  auto unit = [&](std::size_t i) { return static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  // A plain scan from every start position, so the cost grows with units times the filter's
  // length.
  for (std::size_t at = 0; at + sought.size() <= units; ++at) {
    std::size_t i = 0;
    while (i < sought.size() && FoldCase(unit(at + i)) == FoldCase(sought[i])) ++i;
    if (i == sought.size()) return true;
  }
  return false;
}

// The strings whose encoding is `encoding` (none: any) and whose text holds `filter`, the
// 26 ASCII letters matching either case; as indices, in the list's order. ASCII and GBK
// texts are searched as the GBK bytes they are, character by character; UTF-16LE texts
// unit by unit.
std::vector<std::uint32_t> FilterStrings(const StringList& list, ByteView file, std::wstring_view filter,
                                         const std::optional<StringEncoding>& encoding) {
  const std::string gbkFilter = Gbk(filter);
  // A filter with a character that GBK lacks is found in no GBK or ASCII text.
  const bool gbkCanMatch = Wide(gbkFilter) == filter;
  std::vector<std::uint32_t> shown;
  for (std::size_t i = 0; i < list.strings.size(); ++i) {
    const FoundString& s = list.strings[i];
    if (encoding && s.encoding != *encoding) continue;
    // An empty filter keeps every string of the chosen encoding.
    bool found = filter.empty();
    if (!found) {
      const auto bytes = StringBytes(file, s);
      if (s.encoding == StringEncoding::Utf16Le) {
        found = Utf16Contains(bytes, filter);
      } else if (gbkCanMatch) {
        found = Contains(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), gbkFilter,
                         CaseMode::Insensitive);
      }
    }
    if (found) shown.push_back(static_cast<std::uint32_t>(i));
  }
  return shown;
}

}  // namespace

IdentityPages::IdentityPages(const Controls& controls, std::function<void(std::string_view menu)> showMenu)
    : controls_(controls), showMenu_(std::move(showMenu)) {
  SetListColumns(controls_.overviewList, kOverviewColumns);
  SetListColumns(controls_.stringList, ListDefinition(ListId::Strings).columns);
  for (const EncodingChoice& choice : kEncodingChoices)
    SendMessageW(controls_.encodingChoice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice.text).c_str()));
  SendMessageW(controls_.encodingChoice, CB_SETCURSEL, 0, 0);
  ShowCount();
}

void IdentityPages::Show(const AnalysisSnapshot& snapshot) {
  snapshot_ = snapshot;
  ShowOverview();
  ShowEntropyChart(controls_.chart, snapshot_);
  ApplyFilter();
}

void IdentityPages::ShowOverview() {
  ShowListRows(controls_.overviewList, 0);
  overviewRows_.clear();
  if (snapshot_) {
    overviewRows_.emplace_back(Wide(kOverviewPathLabel), snapshot_->filePath.native());
    const ReportTable& hashes = snapshot_->report.Table(ListId::Hashes);
    for (std::size_t row = 0; row < hashes.RowCount(); ++row)
      overviewRows_.emplace_back(Wide(hashes.Cell(row, 0)), Wide(hashes.Cell(row, 1)));
    for (const auto& [label, value] : SignatureSummaryRows(snapshot_->certificates, snapshot_->signature))
      overviewRows_.emplace_back(Wide(label), Wide(value));
  }
  ShowListRows(controls_.overviewList, overviewRows_.size());
  // The list's height follows its rows.
  RECT page{};
  GetClientRect(GetParent(controls_.overviewList), &page);
  PlaceOverview(page.right, page.bottom);
}

void IdentityPages::Layout(int pageWidth, int pageHeight) const {
  PlaceOverview(pageWidth, pageHeight);
  const Place& count = DesignPlace(kStringCountName);
  Move(controls_.countLabel, count.left, count.top, std::max(0, pageWidth - count.left - kBarRightMargin),
       count.height);
  const Place& list = DesignPlace(kStringListName);
  Move(controls_.stringList, 0, list.top, pageWidth, std::max(0, pageHeight - list.top));
}

void IdentityPages::PlaceOverview(int pageWidth, int pageHeight) const {
  // With -1, -1 the list measures itself at its current width; the high word of the result is the
  // height its rows need.
  const auto needed = HIWORD(SendMessageW(controls_.overviewList, LVM_APPROXIMATEVIEWRECT,
                                          static_cast<WPARAM>(overviewRows_.size()), MAKELPARAM(-1, -1)));
  // The view rectangle leaves out the list's border.
  RECT outer{}, inner{};
  GetWindowRect(controls_.overviewList, &outer);
  GetClientRect(controls_.overviewList, &inner);
  // The difference between the window's height and its client height covers both edges of the
  // border.
  const int border = (outer.bottom - outer.top) - inner.bottom;
  // The clamp keeps at least kChartMinHeight for the chart; a page shorter than that leaves the
  // overview list 0 high.
  const int listHeight = std::clamp(static_cast<int>(needed) + border, 0, std::max(0, pageHeight - kChartMinHeight));
  Move(controls_.overviewList, 0, 0, pageWidth, listHeight);
  Move(controls_.chart, 0, listHeight, pageWidth, pageHeight - listHeight);
}

void IdentityPages::ApplyFilter() {
  // Killing the timer here means an encoding change made during typing does not filter a second
  // time when the delay ends.
  KillTimer(controls_.owner, kFilterTimer);
  filterPending_ = false;
  const auto choice = SendMessageW(controls_.encodingChoice, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected; that, or any index outside the table, falls
  // back to the first choice.
  const EncodingChoice& chosen =
      kEncodingChoices[choice > 0 && static_cast<std::size_t>(choice) < std::size(kEncodingChoices)
                           ? static_cast<std::size_t>(choice)
                           : 0];
  // The list is emptied before shownStrings_ is cleared and rebuilt, so it never holds rows beyond
  // the vector.
  ShowListRows(controls_.stringList, 0);
  shownStrings_.clear();
  // Without a snapshot or its file the list stays empty and the count reads 0 of the total.
  if (snapshot_ && snapshot_->file)
    shownStrings_ =
        FilterStrings(snapshot_->strings, snapshot_->file->View(), WindowText(controls_.filterEdit), chosen.encoding);
  // The list shows these strings, in the order chosen by a column title if any.
  ShowListRowSubset(controls_.stringList, shownStrings_);
  ShowCount();
}

void IdentityPages::ShowCount() const {
  const std::size_t total = snapshot_ ? snapshot_->strings.strings.size() : 0;
  // With 12 strings shown out of 340, the label reads 12, the separator, 340, then the suffix.
  const std::string text = std::to_string(shownStrings_.size()) + std::string(kStringCountSeparator) +
                           std::to_string(total) + std::string(kStringCountSuffix);
  SetWindowTextW(controls_.countLabel, Wide(text).c_str());
}

std::wstring IdentityPages::OverviewCell(std::size_t row, std::size_t column) const {
  if (row >= overviewRows_.size()) return {};
  // Any column past the second is empty.
  return column == 0 ? overviewRows_[row].first : column == 1 ? overviewRows_[row].second : std::wstring();
}

bool IdentityPages::OnNotify(const NMHDR& header, LRESULT& result) {
  HWND from = header.hwndFrom;
  if (from != controls_.overviewList && from != controls_.stringList) return false;
  // Every notification from either list is taken as handled, with result 0 unless a case below
  // sets it.
  result = 0;
  switch (header.code) {
    // Returning -1 tells the list that no item matched.
    case LVN_ODFINDITEMW: result = -1; break;  // no search by typing
    case LVN_KEYDOWN: OnKeyDown(from, reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey); break;
    case NM_RCLICK: showMenu_(kStructureRowMenu); break;
    default: break;
  }
  return true;
}

void IdentityPages::OnKeyDown(HWND list, WORD key) {
  // GetKeyState is negative while the key is down, so keys pressed without Ctrl are ignored.
  if (GetKeyState(VK_CONTROL) >= 0) return;
  if (key == 'C') {
    SendMessageW(controls_.owner, WM_COMMAND, MAKEWPARAM(kCmdCopyStructureRow, 0), 0);
  } else if (key == 'A' && list == controls_.stringList) {
    LVITEMW all{};
    all.stateMask = all.state = LVIS_SELECTED;
    // An index of -1 makes LVM_SETITEMSTATE apply the state to every item.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
  }
}

bool IdentityPages::OnCommand(HWND control, UINT code) {
  if (control == controls_.filterEdit) {
    if (code == EN_CHANGE) {
      // Typing goes on undisturbed; the strings follow once it pauses.
      filterPending_ = true;
      // Setting the timer again with the same id restarts it, so each keystroke pushes the
      // filtering back by the full delay.
      SetTimer(controls_.owner, kFilterTimer, kStringFilterDelayMs, nullptr);
    }
    // All other notifications from the filter edit are taken as handled too, with nothing done.
    return true;
  }
  if (control == controls_.encodingChoice) {
    if (code == CBN_SELCHANGE) ApplyFilter();
    return true;
  }
  return false;
}

bool IdentityPages::OnTimer(UINT_PTR id) {
  if (id != kFilterTimer) return false;
  ApplyFilter();
  return true;
}

}  // namespace tessor::ui
