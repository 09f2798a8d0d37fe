/*
 * Lays out the code page and handles its interaction. The page has the subroutine list, a
 * draggable splitter, and two push-like radio buttons that switch between the pseudo-code edit box
 * and a virtual disassembly list. A subclass of the box turns a double-click on a word into a
 * subroutine selection. Sizes are kept in design pixels and scaled by the current DPI through
 * Scaled. Selections go out through the selectSubroutine callback and come back through
 * SubroutineSelected, which refills the listing only while the disassembly view is shown.
 */
#include "ui/code_page.h"

#include <windowsx.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/report_lists.h"
#include "ui/shell_commands.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

constexpr wchar_t kSplitterClass[] = L"TessorSplitter";
// Posted to the pseudo-code box after a double-click, with the character under the pointer.
constexpr UINT kMsgOpenNameAt = WM_APP + 40;
// The destructor's RemoveWindowSubclass call must use this same identifier.
constexpr UINT_PTR kBoxSubclassId = 1;
constexpr int kSwitchButtonWidth = 64;
constexpr int kSwitchButtonHeight = 22;
constexpr int kSwitchButtonGap = 4;
constexpr int kCodeFontHeight = 12;  // in the design's pixels, as CreateCodeFont makes it

void Move(HWND control, int left, int top, int width, int height) {
  SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only ASCII letters, digits and the underscore count; any other character, Chinese included, ends
// a word.
bool IsWordCharacter(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_';
}

// The word of letters, digits and underscores at or just before `at` in `text`.
std::wstring WordAt(const std::wstring& text, std::size_t at) {
  at = std::min(at, text.size());
  // A position just past a word still finds that word. For example, in "foo bar" at 3 (the space),
  // this steps back to 2 and yields "foo".
  if ((at == text.size() || !IsWordCharacter(text[at])) && at > 0 && IsWordCharacter(text[at - 1])) --at;
  // If neither the character at `at` nor the one before it is a word character, there is no word.
  if (at >= text.size() || !IsWordCharacter(text[at])) return {};
  std::size_t first = at, last = at;
  while (first > 0 && IsWordCharacter(text[first - 1])) --first;
  while (last < text.size() && IsWordCharacter(text[last])) ++last;
  return text.substr(first, last - first);
}

bool RegisterSplitterClass(WNDPROC proc) {
  // Registration happens only on the first call. The `proc` of later calls is ignored, and every
  // call returns the first result.
  static const bool registered = [proc] {
    WNDCLASSEXW splitter{};
    splitter.cbSize = sizeof(splitter);
    splitter.lpfnWndProc = proc;
    splitter.hInstance = GetModuleHandleW(nullptr);
    splitter.hCursor = LoadCursorW(nullptr, IDC_SIZEWE);
    splitter.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    splitter.lpszClassName = kSplitterClass;
    return RegisterClassExW(&splitter) != 0;
  }();
  return registered;
}

// Creates a push-like auto radio button. WS_GROUP on the first button starts the group, so
// checking one button unchecks the other.
HWND CreateSwitchButton(HWND page, std::string_view text, DWORD group, HFONT font) {
  HWND button = CreateWindowExW(
      0, L"BUTTON", Wide(text).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | BS_PUSHLIKE | group,
      0, 0, kSwitchButtonWidth, kSwitchButtonHeight, page, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return button;
}

}  // namespace

CodePage::CodePage(const Controls& controls, HFONT uiFont, std::function<void(std::size_t row)> selectSubroutine)
    : c_(controls), selectSubroutine_(std::move(selectSubroutine)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  codeFont_ = CreateCodeFont();
  // The splitter gets `this` as its creation parameter, and SplitterProc stores it. If the class
  // cannot be registered, splitter_ stays null.
  if (RegisterSplitterClass(SplitterProc))
    splitter_ = CreateWindowExW(0, kSplitterClass, L"", WS_CHILD | WS_VISIBLE, kCodeListDesignWidth, 0,
                                kCodeSplitterWidth, 0, c_.page, nullptr, instance, this);
  pseudoSwitch_ = CreateSwitchButton(c_.page, kPseudoCodeSwitchText, WS_GROUP, uiFont);
  disassemblySwitch_ = CreateSwitchButton(c_.page, kDisassemblySwitchText, 0, uiFont);
  SendMessageW(pseudoSwitch_, BM_SETCHECK, BST_CHECKED, 0);

  // LVS_OWNERDATA makes the list virtual: it holds only an item count and asks for each cell's
  // text through LVN_GETDISPINFOW in OnNotify.
  listingView_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                 WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                                 0, 0, 0, 0, c_.page, nullptr, instance, nullptr);
  SendMessageW(listingView_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  SendMessageW(listingView_, WM_SETFONT, reinterpret_cast<WPARAM>(codeFont_), FALSE);
  SetListColumns(listingView_, kDisassemblyColumns);

  // Code reads best in a fixed-width font; the box keeps its name, text and behaviour.
  SendMessageW(c_.pseudoCodeBox, WM_SETFONT, reinterpret_cast<WPARAM>(codeFont_), FALSE);
  SetWindowSubclass(c_.pseudoCodeBox, BoxProc, kBoxSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// The subclass and the splitter's user data both point at this object, so both are undone here to
// keep later messages away from it.
CodePage::~CodePage() {
  if (IsWindow(c_.pseudoCodeBox)) RemoveWindowSubclass(c_.pseudoCodeBox, BoxProc, kBoxSubclassId);
  if (IsWindow(splitter_)) SetWindowLongPtrW(splitter_, GWLP_USERDATA, 0);
  // The page owns the code font, which is made by the constructor or ApplyDpi.
  if (codeFont_) DeleteObject(codeFont_);
}

HWND CodePage::Control(std::string_view name) const {
  if (name == kCodeSplitterName) return splitter_;
  if (name == kPseudoCodeSwitchName) return pseudoSwitch_;
  if (name == kDisassemblySwitchName) return disassemblySwitch_;
  if (name == kDisassemblyListName) return listingView_;
  return nullptr;
}

// Example: at 144 DPI, a design width of 400 becomes 600.
int CodePage::Scaled(int designPixels) const { return MulDiv(designPixels, dpi_, kDesignDpi); }

int CodePage::ShownListWidth(int pageWidth) const {
  // Example at 96 DPI with a chosen width of 600 and a page 700 wide: 700 - 5 - 160 = 535, which
  // lies within 400 to 600, so the result is 535. A chosen width at or below the design width is
  // kept whatever the page width.
  const int chosen = Scaled(chosenListWidth_), design = Scaled(kCodeListDesignWidth);
  if (chosen <= design) return chosen;
  return std::clamp(pageWidth - Scaled(kCodeSplitterWidth) - Scaled(kCodeRightMinWidth), design, chosen);
}

void CodePage::Layout(int pageWidth, int pageHeight, int dpi) {
  pageWidth_ = pageWidth;
  pageHeight_ = pageHeight;
  // A DPI of zero or below keeps the current DPI.
  if (dpi > 0 && dpi != dpi_) ApplyDpi(dpi);
  Relayout();
}

void CodePage::ApplyDpi(int dpi) {
  dpi_ = dpi;
  // The code font at the design's size for this DPI (the window scales every list's
  // columns, the listing's too).
  LOGFONTW log{};
  // The current font's description is copied, so the new font differs only in height.
  if (codeFont_ && GetObjectW(codeFont_, sizeof(log), &log) == sizeof(log)) {
    // A negative height requests that character height rather than the cell height.
    log.lfHeight = -Scaled(kCodeFontHeight);
    if (HFONT scaled = CreateFontIndirectW(&log)) {
      // Both controls get the new font before the old one is deleted, because they use the old
      // font until then.
      SendMessageW(listingView_, WM_SETFONT, reinterpret_cast<WPARAM>(scaled), TRUE);
      SendMessageW(c_.pseudoCodeBox, WM_SETFONT, reinterpret_cast<WPARAM>(scaled), TRUE);
      DeleteObject(codeFont_);
      codeFont_ = scaled;
    }
  }
}

void CodePage::Relayout() {
  const int list = ShownListWidth(pageWidth_);
  const int splitter = Scaled(kCodeSplitterWidth), strip = Scaled(kCodeSwitchHeight);
  const int buttonWidth = Scaled(kSwitchButtonWidth), buttonHeight = Scaled(kSwitchButtonHeight);
  const int gap = Scaled(kSwitchButtonGap);
  // The right side starts after the list and the splitter. The box and the listing share its
  // rectangle, and SetView shows only one of them.
  const int right = list + splitter;
  const int rightWidth = std::max(0, pageWidth_ - right);
  const int below = std::max(0, pageHeight_ - strip);
  Move(c_.subroutineList, 0, 0, list, pageHeight_);
  Move(splitter_, list, 0, splitter, pageHeight_);
  // The buttons are centred in the strip: a strip of 26 design pixels and buttons of 22 give a top
  // of 2.
  const int top = (strip - buttonHeight) / 2;
  Move(pseudoSwitch_, right + gap, top, buttonWidth, buttonHeight);
  Move(disassemblySwitch_, right + 2 * gap + buttonWidth, top, buttonWidth, buttonHeight);
  Move(c_.pseudoCodeBox, right, strip, rightWidth, below);
  Move(listingView_, right, strip, rightWidth, below);
}

// Clears the row, listing and cached line of the previous analysis.
void CodePage::Show(AnalysisSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  selectedRow_.reset();
  listedRow_.reset();
  listing_ = SubroutineListing();
  cachedLine_.reset();
  SendMessageW(listingView_, LVM_SETITEMCOUNT, 0, 0);
  InvalidateRect(listingView_, nullptr, TRUE);
}

void CodePage::SubroutineSelected(std::size_t row) {
  selectedRow_ = row;
  // In the pseudo-code view, the listing is left as it is, and SetView rebuilds it when the user
  // switches.
  if (view_ == CodeView::Disassembly) FillListing();
}

void CodePage::SetView(CodeView view) {
  view_ = view;
  SendMessageW(pseudoSwitch_, BM_SETCHECK, view == CodeView::PseudoCode ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(disassemblySwitch_, BM_SETCHECK, view == CodeView::Disassembly ? BST_CHECKED : BST_UNCHECKED, 0);
  // The listing is rebuilt only when the selected row differs from the one it was made for.
  if (view == CodeView::Disassembly && listedRow_ != selectedRow_) FillListing();
  // SW_SHOWNA shows the control without activating it, so focus stays where it was.
  ShowWindow(listingView_, view == CodeView::Disassembly ? SW_SHOWNA : SW_HIDE);
  ShowWindow(c_.pseudoCodeBox, view == CodeView::PseudoCode ? SW_SHOWNA : SW_HIDE);
}

void CodePage::FillListing() {
  listedRow_ = selectedRow_;
  // With no selected row, the listing is empty.
  listing_ = selectedRow_ ? SubroutineListing(snapshot_, *selectedRow_) : SubroutineListing();
  cachedLine_.reset();
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Index -1 applies the state to every item. With a state of zero, this clears any selection and
  // focus left from the previous listing.
  SendMessageW(listingView_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  SendMessageW(listingView_, LVM_SETITEMCOUNT, listing_.size(), 0);
  if (!listing_.empty()) SendMessageW(listingView_, LVM_ENSUREVISIBLE, 0, FALSE);
  InvalidateRect(listingView_, nullptr, TRUE);
}

bool CodePage::OnNotify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != listingView_) return false;
  result = 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      // The notification header is the first member of NMLVDISPINFOW, so this cast reaches the
      // item to be filled.
      auto& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      // Only text requests with a usable buffer are answered.
      if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return true;
      std::wstring text;
      const auto line = static_cast<std::size_t>(item.iItem);
      if (item.iItem >= 0 && line < listing_.size()) {
        // The list asks once per column, so the three sub-items of a line share one decode.
        if (cachedLine_ != line) {
          cached_ = listing_.Line(line);
          cachedLine_ = line;
        }
        switch (item.iSubItem) {
          case 0: text = Wide(cached_.address); break;
          case 1: text = Wide(cached_.bytes); break;
          case 2: text = Wide(cached_.instruction); break;
          default: break;
        }
      }
      // Rows out of range and unknown columns get an empty string. lstrcpynW truncates to the
      // buffer size and always terminates the text.
      lstrcpynW(item.pszText, text.c_str(), item.cchTextMax);
      return true;
    }
    // A double-click follows the branch of the clicked line. OpenBranchOfLine ignores -1, which
    // comes from a click below the last item.
    case NM_DBLCLK: OpenBranchOfLine(reinterpret_cast<const NMITEMACTIVATE&>(header).iItem); return true;
    default: return true;
  }
}

bool CodePage::OnCommand(HWND control, int code) {
  if (control != pseudoSwitch_ && control != disassemblySwitch_) return false;
  // The switches' other notification codes are still claimed as the page's.
  if (code == BN_CLICKED) SetView(control == disassemblySwitch_ ? CodeView::Disassembly : CodeView::PseudoCode);
  return true;
}

void CodePage::SelectSubroutineAt(std::uint32_t position) {
  // With no analysis shown, there is nothing to select.
  if (!snapshot_) return;
  if (const auto row = SubroutineRowAt(*snapshot_, position)) selectSubroutine_(*row);
}

void CodePage::OpenNameAt(std::size_t character) {
  const std::wstring word = WordAt(WindowText(c_.pseudoCodeBox), character);
  // The word is converted back to GBK for the name lookup; a word that names no subroutine does
  // nothing.
  if (const auto position = SubroutineNamePosition(Gbk(word))) SelectSubroutineAt(*position);
}

void CodePage::OpenBranchOfLine(int line) {
  if (line < 0 || static_cast<std::size_t>(line) >= listing_.size()) return;
  const auto target = BranchTargetPosition(listing_.Line(static_cast<std::size_t>(line)).instruction);
  if (!target || !snapshot_) return;
  // A target that starts a subroutine selects it; one inside this subroutine selects its
  // line; any other the subroutine that holds it.
  const auto row = SubroutineRowAt(*snapshot_, *target);
  // `starts` separates a target at a subroutine's first position from a target inside one.
  const bool starts = row && snapshot_->subroutines[*row].firstPosition == *target;
  if (!starts) {
    // A target inside the current listing gets its line selected and scrolled into view, without
    // changing the subroutine.
    if (const auto here = listing_.LineAt(*target)) {
      LVITEMW state{};
      state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(listingView_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
      state.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(listingView_, LVM_SETITEMSTATE, *here, reinterpret_cast<LPARAM>(&state));
      SendMessageW(listingView_, LVM_ENSUREVISIBLE, *here, FALSE);
      return;
    }
  }
  // A target at a subroutine's start, or outside the listing, selects that subroutine's row
  // through the callback, as a user would.
  if (row) selectSubroutine_(*row);
}

LRESULT CALLBACK CodePage::BoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR selfParam) {
  auto* self = reinterpret_cast<CodePage*>(selfParam);
  switch (message) {
    case WM_LBUTTONDBLCLK: {
      // The character under the pointer; the name there is opened once the box has done
      // its own part of the double-click.
      const LRESULT at = SendMessageW(window, EM_CHARFROMPOS, 0, lparam);
      const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
      if (at != -1) {
        // The position comes in 16 bits: the line's start gives the rest.
        const auto line = static_cast<WPARAM>(HIWORD(at));
        const auto lineStart = static_cast<std::size_t>(SendMessageW(window, EM_LINEINDEX, line, 0));
        // Example: character 70000 on a line starting at 69990 comes back as 4464. Then (4464 -
        // 69990) & 0xFFFF is 10, and 69990 + 10 restores 70000.
        const std::size_t column = (static_cast<std::size_t>(LOWORD(at)) - lineStart) & 0xFFFF;
        // The message is posted to the box itself, so it returns through this BoxProc, which
        // passes it to OpenNameAt.
        PostMessageW(window, kMsgOpenNameAt, static_cast<WPARAM>(lineStart + column), 0);
      }
      return result;
    }
    case kMsgOpenNameAt: self->OpenNameAt(static_cast<std::size_t>(wparam)); return 0;
    default: return DefSubclassProc(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK CodePage::SplitterProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  auto* self = reinterpret_cast<CodePage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_NCCREATE itself, and any message when user data is zero (before it is set or after the
  // destructor clears it), gets default handling.
  if (!self || message == WM_NCCREATE) return DefWindowProcW(window, message, wparam, lparam);
  return self->OnSplitterMessage(window, message, wparam, lparam);
}

LRESULT CodePage::OnSplitterMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      // Remembers where on the bar the drag began, and captures the mouse so that moves off the
      // bar still arrive.
      dragGrab_ = GET_X_LPARAM(lparam);
      SetCapture(window);
      return 0;
    case WM_MOUSEMOVE:
      if (dragGrab_ >= 0 && (wparam & MK_LBUTTON))
        DragTo(PlaceInParent(window).left + GET_X_LPARAM(lparam) - dragGrab_);
      return 0;
    case WM_LBUTTONUP:
      dragGrab_ = -1;
      // Capture is released only if this bar still holds it.
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    // If capture is lost in some other way, the drag ends here.
    case WM_CAPTURECHANGED: dragGrab_ = -1; return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

void CodePage::DragTo(int listWidth) {
  const int narrowest = Scaled(kCodeListMinWidth);
  // The widest width keeps the right side's minimum. On a page too narrow even for that, the
  // narrowest width is used.
  const int widest = std::max(narrowest, pageWidth_ - Scaled(kCodeSplitterWidth) - Scaled(kCodeRightMinWidth));
  const int width = std::clamp(listWidth, narrowest, widest);
  // If the shown width does not change, there is no relayout.
  if (width == ShownListWidth(pageWidth_)) return;
  // Kept in the design's pixels, so that it stays in proportion when the DPI changes.
  chosenListWidth_ = MulDiv(width, kDesignDpi, dpi_);
  Relayout();
  // The controls follow the splitter at once, not at the end of the drag.
  UpdateWindow(c_.page);
}

}  // namespace tessor::ui
