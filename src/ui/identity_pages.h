// The pages "概要" and "字符串": the file's path, hashes and signature in brief as a list
// of names and values above its entropy chart; and the file's strings as a virtual list,
// narrowed by a filter text and an encoding. The controls are the main window's, created
// from its design; this class fills them from a snapshot and answers their notifications.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis.h"

namespace tessor::ui {

class IdentityPages {
 public:
  struct Controls {
    HWND owner;         // the main window: the filter's timer is its
    HWND overviewList;  // names and values
    HWND chart;         // the entropy chart (entropy_chart_view.h)
    HWND filterEdit;
    HWND encodingChoice;
    HWND countLabel;  // "n / m 行"
    HWND stringList;
  };

  // showMenu shows the hidden menu of that name at the cursor.
  IdentityPages(const Controls& controls, std::function<void(std::string_view menu)> showMenu);
  IdentityPages(const IdentityPages&) = delete;
  IdentityPages& operator=(const IdentityPages&) = delete;

  // Fills both pages from an analysis (none: empties them). The filter text and the
  // encoding chosen stay, and narrow the new analysis's strings at once.
  void Show(const AnalysisSnapshot& snapshot);
  // Places the controls on pages of this size: the list above the chart; the bar of the
  // filter above the strings.
  void Layout(int pageWidth, int pageHeight) const;
  // A notification from one of the controls: true when it was one of them, with the
  // message's result in `result`.
  bool OnNotify(const NMHDR& header, LRESULT& result);
  // A command notification (EN_CHANGE, CBN_SELCHANGE) from a control: true when it was one
  // of them.
  bool OnCommand(HWND control, UINT code);
  // The owner's timer with this identifier: true when it was the filter's.
  bool OnTimer(UINT_PTR id);
  // True from a change of the filter text until the strings shown follow it.
  bool FilterPending() const { return filterPending_; }

  // A cell of "概要": row's name (column 0) or value (column 1).
  std::wstring OverviewCell(std::size_t row, std::size_t column) const;

 private:
  void ShowOverview();
  void PlaceOverview(int pageWidth, int pageHeight) const;
  void ApplyFilter();
  void ShowCount() const;
  void OnKeyDown(HWND list, WORD key);

  Controls controls_;
  std::function<void(std::string_view)> showMenu_;
  AnalysisSnapshot snapshot_;
  std::vector<std::pair<std::wstring, std::wstring>> overviewRows_;  // names and values shown
  // The strings shown: indices into the analysis's strings, in file order.
  std::vector<std::uint32_t> shownStrings_;
  bool filterPending_ = false;
};

}  // namespace tessor::ui
