/*
 * Builds and runs a small modal options window from a static control table instead of a dialog
 * resource. AskSweepLength registers the class once, sizes and centres the frame, and passes an
 * OptionsWindow through CreateWindowExW so WindowProc can reach it. It then runs its own message
 * loop with the owner disabled until the window is gone. OnCreate creates each control from the
 * table at the owner's DPI, and OptionsControl finds a control again by name through its id. Close
 * records the combo box text only for 确定, so Chosen stays empty on every other way out.
 */
#include "ui/options_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "ui/shell_commands.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

struct OptionsControlDef {
  std::string_view name;
  const wchar_t* windowClass;
  DWORD style;
  int id;
  RECT place;  // left, top, width, height at 96 DPI
  std::string_view text;
};

// OptionsControl finds a control by GetDlgItem on its id, so each id here must differ from the
// others; FindControl takes the first entry of a name.
constexpr std::array kOptionsControls = {
    OptionsControlDef{"标签_长度", L"STATIC", SS_LEFT, 1100, {16, 20, 100, 20}, "伪代码分析长度:"},
    OptionsControlDef{kOptionsLengthName,
                      WC_COMBOBOXW,
                      WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                      1101,
                      {120, 16, 160, 200},
                      {}},
    OptionsControlDef{kOptionsOkName, L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, {112, 60, 80, 28}, "确定"},
    OptionsControlDef{kOptionsCancelName, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, {200, 60, 80, 28}, "取消"},
};
// Client area at 96 DPI: the buttons end at 60+28=88 and 200+80=280, leaving 16 pixels of margin
// inside 296 x 104.
constexpr SIZE kOptionsClientSize = {296, 104};

const OptionsControlDef* FindControl(std::string_view name) {
  for (const auto& def : kOptionsControls)
    if (def.name == name) return &def;
  return nullptr;
}

// One OptionsWindow: its controls, the text chosen and whether it is still open.
class OptionsWindow {
 public:
  OptionsWindow(HWND owner, HFONT font, const std::wstring& length, std::span<const std::wstring> choices, int dpi)
      : owner_(owner), font_(font), length_(length), choices_(choices), dpi_(dpi) {}

  // Messages that arrive before WM_NCCREATE find no object in GWLP_USERDATA and go straight to
  // DefWindowProcW.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      // lpCreateParams is the OptionsWindow that AskSweepLength passed as CreateWindowExW's last
      // argument.
      auto* self = static_cast<OptionsWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<OptionsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
      case WM_CREATE: self->OnCreate(); return 0;
      case WM_COMMAND:
        // IsDialogMessageW turns Enter into IDOK for the default button and Esc into IDCANCEL, so
        // both keys also close the window here.
        if (LOWORD(wparam) == IDOK) self->Close(true);
        else if (LOWORD(wparam) == IDCANCEL) self->Close(false);
        return 0;
      case WM_CLOSE: self->Close(false); return 0;
      // Clearing window_ is what ends AskSweepLength's loop, since Open() tests it. The user data
      // is cleared so that later messages find no object.
      case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wparam, lparam);
      default: return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  bool Open() const { return window_ != nullptr; }
  HWND Handle() const { return window_; }
  const std::optional<std::wstring>& Chosen() const { return chosen_; }

 private:
  // Runs inside CreateWindowExW, so the controls exist before AskSweepLength checks Open(). Each
  // place's right and bottom hold a width and a height.
  void OnCreate() {
    for (const auto& def : kOptionsControls) {
      const std::wstring text = Wide(def.text);
      HWND control =
          CreateWindowExW(0, def.windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | def.style, Scaled(def.place.left),
                          Scaled(def.place.top), Scaled(def.place.right), Scaled(def.place.bottom), window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.id)), GetModuleHandleW(nullptr), nullptr);
      // With no font, the controls keep the system's default font.
      if (font_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    HWND box = OptionsControl(window_, kOptionsLengthName);
    // Without CBS_SORT, CB_ADDSTRING appends, so the choices keep their given order.
    for (const auto& choice : choices_) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.c_str()));
    // On a CBS_DROPDOWN box this sets the edit text, even when length is not one of the choices.
    SetWindowTextW(box, length_.c_str());
    SetFocus(box);
  }
  void Close(bool accepted) {
    // Read before DestroyWindow, while the box still exists; typed text counts as well as a listed
    // choice.
    if (accepted) chosen_ = WindowText(OptionsControl(window_, kOptionsLengthName));
    // The owner takes input again before this window goes, so that it becomes the active one.
    if (owner_) EnableWindow(owner_, TRUE);
    DestroyWindow(window_);
  }
  int Scaled(int pixels) const { return ScaleForDpi(pixels, dpi_); }
  // Sized for the length plus the terminator, then cut to the count GetWindowTextW reports. The
  // result has no trailing nul and is empty when the call returns 0.
  static std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(std::max(0, GetWindowTextW(window, text.data(), static_cast<int>(text.size())))));
    return text;
  }

  HWND window_ = nullptr;
  HWND owner_;
  HFONT font_;
  std::wstring length_;
  std::span<const std::wstring> choices_;
  int dpi_;
  std::optional<std::wstring> chosen_;
};

void RegisterOptionsClass() {
  // Registered once per process by the static's initialiser; a failed registration is not tried
  // again.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OptionsWindow::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The system-colour convention: a colour index plus one stands for that colour's brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kOptionsWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

// Example: an owner spanning x 100..900 and a width 300 give left = 100 + (800-300)/2 = 350. A
// window wider than the work area ends at area.left.
RECT CentredOver(HWND owner, int width, int height) {
  RECT over{};
  // With no owner, or when its rectangle can't be read, the primary monitor's work area is centred
  // on instead.
  if (!owner || !GetWindowRect(owner, &over)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromRect(&over, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcWork;
  LONG left = over.left + (over.right - over.left - width) / 2;
  LONG top = over.top + (over.bottom - over.top - height) / 2;
  // On the monitor: its right and bottom edges first, so that its left and top win.
  left = std::max(std::min(left, area.right - width), area.left);
  top = std::max(std::min(top, area.bottom - height), area.top);
  return RECT{left, top, left + width, top + height};
}

std::optional<std::wstring> AskSweepLength(HWND owner, HFONT font, const std::wstring& length,
                                           std::span<const std::wstring> choices) {
  RegisterOptionsClass();
  const int dpi = WindowDpi(owner);
  OptionsWindow options(owner, font, length, choices, dpi);
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  constexpr DWORD extendedStyle = WS_EX_DLGMODALFRAME;
  // The client keeps the DPI-scaled size, and AdjustWindowRectEx grows it by the caption and the
  // border.
  RECT frame{0, 0, ScaleForDpi(kOptionsClientSize.cx, dpi), ScaleForDpi(kOptionsClientSize.cy, dpi)};
  AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
  const RECT place = CentredOver(owner, frame.right - frame.left, frame.bottom - frame.top);
  CreateWindowExW(extendedStyle, kOptionsWindowClass, Wide(kOptionsCaption).c_str(), style, place.left, place.top,
                  place.right - place.left, place.bottom - place.top, owner, nullptr, GetModuleHandleW(nullptr),
                  &options);
  // Creation failed, so the owner was never disabled and nothing is chosen.
  if (!options.Open()) return std::nullopt;
  ShowWindow(options.Handle(), SW_SHOW);
  if (owner) EnableWindow(owner, FALSE);
  MSG message;
  while (options.Open()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returning 0 means this loop took WM_QUIT; it is posted again so that the
    // program's own loop also ends.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    // -1 is GetMessageW's error return.
    if (got < 0) break;
    if (!IsDialogMessageW(options.Handle(), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // This also covers the loop ending on WM_QUIT or an error, when Close did not run.
  if (owner) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  if (options.Open()) DestroyWindow(options.Handle());
  return options.Chosen();
}

// An unknown name gives nullptr, as does a name whose control the window lacks.
HWND OptionsControl(HWND optionsWindow, std::string_view name) {
  const OptionsControlDef* def = FindControl(name);
  return def ? GetDlgItem(optionsWindow, def->id) : nullptr;
}

}  // namespace tessor::ui
