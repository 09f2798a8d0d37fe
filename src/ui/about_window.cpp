/*
 * Shows a modal about box whose child controls come from a constant table, with each control's
 * identifier taken from its table index. ShowAboutBox registers the window class once and creates
 * the popup centred over the window it blocks. It then disables that window and runs its own
 * message loop until the box is destroyed, and afterwards re-enables and activates the blocked
 * window. AboutWindow links the Win32 handle to the object through user data, builds the controls
 * on WM_CREATE, and destroys the window on the close button, IDCANCEL or WM_CLOSE. AboutControl
 * looks up a control by its table name.
 */
#include "ui/about_window.h"

#include <array>

#include "tessor_version.h"
#include "ui/main_window_design.h"
#include "ui/options_window.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

struct AboutControlDef {
  std::string_view name;
  const wchar_t* windowClass;
  DWORD style;
  Place place;
  std::string_view text;
};

constexpr int kFirstAboutControlId = 1000;  // a control's identifier: this plus its index in the table

// Identifiers follow table order starting from kFirstAboutControlId. For example, 按钮1 is the
// fourth entry, so its identifier is 1003.
constexpr std::array kAboutControls = {
    AboutControlDef{"编辑框1", L"EDIT", ES_MULTILINE | ES_READONLY, {16, 8, 368, 112}, kAboutText},
    AboutControlDef{"标签2", L"STATIC", SS_LEFT, {48, 136, 248, 24}, "作者：Tessor 开发组　版本 " TESSOR_VERSION},
    AboutControlDef{"标签1", L"STATIC", SS_LEFT, {48, 168, 296, 32}, "地址：随程序附带的 README"},
    AboutControlDef{"按钮1", L"BUTTON", BS_DEFPUSHBUTTON, {144, 216, 80, 32}, "确定"},
};

// Returns the table index of a control name by linear search, or -1 when no entry has that name.
int IndexOf(std::string_view name) {
  for (std::size_t i = 0; i < kAboutControls.size(); ++i)
    if (kAboutControls[i].name == name) return static_cast<int>(i);
  return -1;
}

int CloseButtonId() { return kFirstAboutControlId + IndexOf("按钮1"); }

// One AboutWindow: its controls, and the close button's handler.
class AboutWindow {
 public:
  // On WM_NCCREATE, binds the AboutWindow passed as the creation parameter to the handle. Messages
  // that arrive earlier find no pointer in user data and get default handling.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<AboutWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<AboutWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
      case WM_CREATE: self->OnCreate(); return 0;
      case WM_COMMAND:
        // IDCANCEL arrives when Escape is pressed, through IsDialogMessageW in ShowAboutBox's
        // loop.
        if (LOWORD(wparam) == CloseButtonId() || LOWORD(wparam) == IDCANCEL) self->CloseAboutBox();
        return 0;
      case WM_CLOSE: self->CloseAboutBox(); return 0;
      // Clearing window_ makes Open() false, which ends ShowAboutBox's loop. Resetting user data
      // keeps any later messages away from the stack object.
      case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wparam, lparam);
      default: return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  explicit AboutWindow(HFONT font) : font_(font) {}
  bool Open() const { return window_ != nullptr; }
  HWND Handle() const { return window_; }

 private:
  void OnCreate() {
    int id = kFirstAboutControlId;
    for (const auto& def : kAboutControls) {
      HWND control =
          CreateWindowExW(0, def.windowClass, Wide(def.text).c_str(), WS_CHILD | WS_VISIBLE | def.style, def.place.left,
                          def.place.top, def.place.width, def.place.height, window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), GetModuleHandleW(nullptr), nullptr);
      if (font_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
  }
  void CloseAboutBox() { DestroyWindow(window_); }

  HWND window_ = nullptr;
  HFONT font_;
};

void RegisterAboutClass() {
  // The class is registered only on the first call. If registration fails, it is not retried, and
  // the failure shows up only as CreateWindowExW producing no window.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = AboutWindow::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The usual system-colour brush convention: a colour index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kAboutWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

void ShowAboutBox(HWND blocked, HFONT font) {
  RegisterAboutClass();
  // This object lives on this stack frame for the whole modal loop, and its address reaches
  // WindowProc as the creation parameter.
  AboutWindow about(font);
  // The design's size, centred over the window it blocks.
  const Place& p = kAboutWindowPlace;
  const RECT place = CentredOver(blocked, p.width, p.height);
  CreateWindowExW(WS_EX_DLGMODALFRAME, kAboutWindowClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                  place.left, place.top, p.width, p.height, nullptr, nullptr, GetModuleHandleW(nullptr), &about);
  // If creation failed, return here, before the blocked window has been disabled.
  if (!about.Open()) return;
  // Disabling the blocked window is what makes the box modal.
  if (blocked) EnableWindow(blocked, FALSE);
  MSG message;
  while (about.Open()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // WM_QUIT ends this loop, and posting it again lets an outer message loop see it too.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    // GetMessageW returns -1 on error, and the loop gives up.
    if (got < 0) break;
    if (!IsDialogMessageW(about.Handle(), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // If the loop ended through WM_QUIT or an error while the box is still open, destroy it here
  // before `about` goes out of scope.
  if (about.Open()) DestroyWindow(about.Handle());
  if (blocked) {
    // The window is enabled again before activation, because a disabled window cannot be
    // activated.
    EnableWindow(blocked, TRUE);
    SetActiveWindow(blocked);
  }
}

HWND AboutControl(HWND aboutWindow, std::string_view name) {
  const int index = IndexOf(name);
  // Returns null for a name that is not in the table.
  return index < 0 ? nullptr : GetDlgItem(aboutWindow, kFirstAboutControlId + index);
}

}  // namespace tessor::ui
