// The page "伪代码" beside its subroutine list: a splitter the user drags between the
// list and the right side, a switch of the right side between the pseudo-code box and
// the disassembly of the selected subroutine (a virtual list of address, bytes and
// instruction), the code font, and the double-click on a subroutine name in the
// pseudo-code that selects that subroutine.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "app/pages.h"
#include "app/analysis.h"
#include "app/disassembly.h"

namespace tessor::ui {

// The page's own controls, by name (MainWindow::Control finds them too).
inline constexpr std::string_view kCodeSplitterName = "分隔条_伪代码";
inline constexpr std::string_view kPseudoCodeSwitchName = "按钮_伪代码";
inline constexpr std::string_view kDisassemblySwitchName = "按钮_汇编";
inline constexpr std::string_view kDisassemblyListName = "超级列表框_汇编";
// The switch's texts; "汇编" is also what tessor.exe's --item takes on this page.
inline constexpr std::string_view kPseudoCodeSwitchText = "伪代码";
inline constexpr std::string_view kDisassemblySwitchText = "汇编";

// The layout: the list starts as wide as designed; the splitter is a thin bar right of
// it; the switch is a strip along the top of the right side, the box or the listing
// below it. A drag leaves neither side narrower than its minimum.
inline constexpr int kCodeListDesignWidth = 400;
inline constexpr int kCodeSplitterWidth = 5;
inline constexpr int kCodeSwitchHeight = 26;
inline constexpr int kCodeListMinWidth = 120;
inline constexpr int kCodeRightMinWidth = 160;

inline constexpr ColumnDef kDisassemblyColumns[] = {{"地址", 76}, {"字节", 150}, {"指令", 420}};

enum class CodeView { PseudoCode, Disassembly };

class CodePage {
 public:
  struct Controls {
    HWND page;            // the page panel
    HWND subroutineList;  // 列表框1
    HWND pseudoCodeBox;   // 伪代码编辑框
  };
  // `selectSubroutine` selects a row of the subroutine list (a model row), as the user
  // would; the list's selection then comes back through SubroutineSelected.
  CodePage(const Controls& controls, HFONT uiFont, std::function<void(std::size_t row)> selectSubroutine);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  HWND Control(std::string_view name) const;
  // Places the page's controls; `dpi` scales the design's sizes and the code font.
  void Layout(int pageWidth, int pageHeight, int dpi);
  // A new analysis (or none): nothing selected, the listing empty; the view stays.
  void Show(AnalysisSnapshot snapshot);
  // The subroutine list's selection moved to model row `row`.
  void SubroutineSelected(std::size_t row);
  void SetView(CodeView view);
  CodeView View() const { return view_; }
  // The width the user gave the list, in the design's pixels (the design's until a drag).
  int ChosenListWidth() const { return chosenListWidth_; }
  std::size_t ListingSize() const { return listing_.size(); }

  // The window's notifications and commands; true when they were the page's.
  bool OnNotify(const NMHDR& header, LRESULT& result);
  bool OnCommand(HWND control, int code);

 private:
  static LRESULT CALLBACK SplitterProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR self);
  LRESULT OnSplitterMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void DragTo(int splitterLeft);
  void Relayout();
  void ApplyDpi(int dpi);
  int Scaled(int designPixels) const;
  void FillListing();
  // The subroutine named by the word at a character of the pseudo-code box, if any.
  void OpenNameAt(std::size_t character);
  void OpenBranchOfLine(int line);
  void SelectSubroutineAt(std::uint32_t position);
  // The list's width at a page width: the chosen one, given up down to the design's width
  // when the page is too narrow for it and the right side's minimum.
  int ShownListWidth(int pageWidth) const;

  Controls c_;
  HWND splitter_ = nullptr;
  HWND pseudoSwitch_ = nullptr;
  HWND disassemblySwitch_ = nullptr;
  HWND listingView_ = nullptr;
  HFONT codeFont_ = nullptr;
  std::function<void(std::size_t)> selectSubroutine_;
  CodeView view_ = CodeView::PseudoCode;
  int chosenListWidth_ = kCodeListDesignWidth;  // in the design's pixels
  int dpi_ = 96;
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  int dragGrab_ = -1;  // while dragging: where the splitter was grabbed, in its own coordinates
  AnalysisSnapshot snapshot_;
  std::optional<std::size_t> selectedRow_;
  std::optional<std::size_t> listedRow_;  // the row the listing shows
  SubroutineListing listing_;
  // The line last decoded for the list (it asks once per column).
  mutable std::optional<std::size_t> cachedLine_;
  mutable DisassemblyLine cached_;
};

}  // namespace tessor::ui
