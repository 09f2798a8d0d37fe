/*
 * Builds a find strip of child controls and reports typing and closing through two callbacks given
 * at construction. The strip's window procedure finds its FindBar through the pointer passed at
 * creation and stored in the window's user data. The edit box is subclassed with the same pointer
 * so Esc closes the bar. The owner calls Open and Hide, lays the strip out with Height and Place,
 * and updates the count with SetCount.
 */
#include "ui/find_bar.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "ui/main_window.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

constexpr wchar_t kStripClass[] = L"TessorFindBar";
// Identifies this subclass so the destructor removes exactly this one.
constexpr UINT_PTR kEditSubclassId = 1;
constexpr int kEditId = 1;
constexpr int kCloseId = 2;

// The static makes the first call's registration the only one; a failed registration stays failed.
bool RegisterStripClass(WNDPROC proc) {
  static const bool registered = [proc] {
    WNDCLASSEXW strip{};
    strip.cbSize = sizeof(strip);
    strip.lpfnWndProc = proc;
    strip.hInstance = GetModuleHandleW(nullptr);
    strip.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    strip.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    strip.lpszClassName = kStripClass;
    return RegisterClassExW(&strip) != 0;
  }();
  return registered;
}

HWND Child(HWND parent, const wchar_t* windowClass, const std::wstring& text, DWORD style, DWORD extendedStyle,
           const Place& p, int id, HFONT font) {
  HWND control = CreateWindowExW(extendedStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, p.left, p.top,
                                 p.width, p.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  // The font is only set, not owned; FALSE means no redraw, since the control is just being
  // created.
  if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

}  // namespace

FindBar::FindBar(HWND parent, HFONT font, std::function<void(const std::wstring& text)> changed,
                 std::function<void()> closed)
    : changed_(std::move(changed)), closed_(std::move(closed)) {
  // On failure strip_ stays null, and every member function returns early on a null strip.
  if (!RegisterStripClass(StripProc)) return;
  // The strip starts hidden (no WS_VISIBLE) and zero-wide; Open shows it and Place sizes it.
  // Passing this lets StripProc store the object at WM_NCCREATE.
  strip_ = CreateWindowExW(0, kStripClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, kFindBarHeight, parent, nullptr,
                           GetModuleHandleW(nullptr), this);
  if (!strip_) return;
  label_ = Child(strip_, L"STATIC", Wide(kFindLabelText), SS_LEFT, 0, kFindLabelPlace, 0, font);
  edit_ = Child(strip_, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kFindEditPlace, kEditId, font);
  count_ = Child(strip_, L"STATIC", L"", SS_LEFT, 0, kFindCountPlace, 0, font);
  close_ = Child(strip_, L"BUTTON", Wide(kFindCloseText), BS_PUSHBUTTON, 0, kFindClosePlace, kCloseId, font);
  SendMessageW(edit_, EM_SETLIMITTEXT, 256, 0);
  // The subclass data carries this pointer, which EditProc uses to reach the close callback.
  SetWindowSubclass(edit_, EditProc, kEditSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

FindBar::~FindBar() {
  if (edit_ && IsWindow(edit_)) RemoveWindowSubclass(edit_, EditProc, kEditSubclassId);
  // Clearing the user data makes later messages to a surviving strip see no object instead of a
  // destroyed one.
  if (strip_ && IsWindow(strip_)) SetWindowLongPtrW(strip_, GWLP_USERDATA, 0);
}

LRESULT CALLBACK FindBar::StripProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer is stored at the first message, before the controls exist, so their later
  // notifications already find the object.
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  auto* self = reinterpret_cast<FindBar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_COMMAND) {
    if (LOWORD(wparam) == kEditId && HIWORD(wparam) == EN_CHANGE) {
      // The edit box sends EN_CHANGE for text set in code too, so quiet_ keeps Hide's own clearing
      // from being reported.
      if (!self->quiet_ && self->changed_) self->changed_(WindowText(self->edit_));
      return 0;
    }
    if (LOWORD(wparam) == kCloseId && HIWORD(wparam) == BN_CLICKED) {
      if (self->closed_) self->closed_();
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK FindBar::EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<FindBar*>(data);
  // Esc is caught on key-down so the bar closes before the edit box sees it.
  if (message == WM_KEYDOWN && wparam == VK_ESCAPE) {
    if (self->closed_) self->closed_();
    return 0;
  }
  // Esc and Enter make no beep in a single-line edit box.
  if (message == WM_CHAR && (wparam == VK_ESCAPE || wparam == VK_RETURN)) return 0;
  return DefSubclassProc(window, message, wparam, lparam);
}

void FindBar::Open() {
  if (!strip_) return;
  open_ = true;
  ShowWindow(strip_, SW_SHOWNA);
  // Raised to the top of the z-order so it is not hidden under siblings it overlaps, without
  // taking activation.
  SetWindowPos(strip_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetFocus(edit_);
  // Selecting all the text lets a new search replace the old one by typing.
  SendMessageW(edit_, EM_SETSEL, 0, -1);
}

void FindBar::Hide() {
  if (!strip_) return;
  open_ = false;
  ShowWindow(strip_, SW_HIDE);
  // SetWindowTextW sends EN_CHANGE synchronously, so quiet_ is set only around that call.
  quiet_ = true;
  SetWindowTextW(edit_, L"");
  quiet_ = false;
}

int FindBar::Height() const { return open_ ? kFindBarHeight : 0; }

void FindBar::Place(int left, int top, int width) const {
  if (!strip_) return;
  SetWindowPos(strip_, nullptr, left, top, width, kFindBarHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  // The button keeps to the right edge; the count takes the room between it and the edit box.
  const auto& button = kFindClosePlace;
  // The button is held off the count's left edge, so a narrow strip pushes it right instead of
  // over the edit box; the count's width then falls to 0.
  const int buttonLeft = std::max(kFindCountPlace.left, width - button.width - kFindBarRightMargin);
  SetWindowPos(close_, nullptr, buttonLeft, button.top, button.width, button.height, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(count_, nullptr, kFindCountPlace.left, kFindCountPlace.top,
               std::max(0, buttonLeft - kFindCountPlace.left - kFindBarRightMargin), kFindCountPlace.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void FindBar::SetCount(std::size_t shown, std::size_t total) const {
  const std::string text = std::to_string(shown) + std::string(kStringCountSeparator) + std::to_string(total) +
                           std::string(kStringCountSuffix);
  SetWindowTextW(count_, Wide(text).c_str());
}

}  // namespace tessor::ui
