/*
 * Provides the Win32 pieces the plugin tests share. There is a top-level test frame with a file,
 * window and plugin menu bar, whose window procedure records each WM_COMMAND wParam in one static
 * list. There is also a message pump, and readers for window text, visibility and menu item texts.
 * Menu texts are converted from GBK when built, so the tests compare wide strings. A TestFrame
 * registers its class, clears the recorded commands, creates the window and pumps messages. Its
 * destructor destroys the window if it still exists and pumps again.
 */
#include "test_windows.h"

#include "plugins/mdi_host.h"
#include "text/wide_gbk.h"

namespace tessor::testing {
namespace {

constexpr wchar_t kFrameClass[] = L"TessorTestFrame";

LRESULT CALLBACK TestFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Commands are recorded and still passed on to DefWindowProcW.
  if (message == WM_COMMAND) TestFrame::Commands().push_back(wParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

HMENU MakeMenuBar() {
  using tessor::WideFromGbk;
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 1, WideFromGbk("打开").c_str());
  HMENU window = CreatePopupMenu();
  AppendMenuW(window, MF_STRING, 2, WideFromGbk("展开").c_str());
  HMENU plugin = CreatePopupMenu();
  // The plugin menu's only item, id 3, starts grayed.
  AppendMenuW(plugin, MF_STRING | MF_GRAYED, 3, WideFromGbk("没有插件").c_str());
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), WideFromGbk("文件(F)").c_str());
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(window), WideFromGbk("窗口(W)").c_str());
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(plugin), WideFromGbk("插件(P)").c_str());
  return bar;
}

}  // namespace

std::vector<WPARAM>& TestFrame::Commands() {
  // A function-local static, so every frame shares one list and each new frame clears it.
  static std::vector<WPARAM> commands;
  return commands;
}

TestFrame::TestFrame(bool visible) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = TestFrameProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  cls.lpszClassName = kFrameClass;
  // The result is ignored: a second frame's registration fails because the class already exists,
  // and the existing class is used.
  RegisterClassExW(&cls);
  Commands().clear();
  window_ = CreateWindowExW(0, kFrameClass, L"Test frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 640, 480,
                            nullptr, MakeMenuBar(), GetModuleHandleW(nullptr), nullptr);
  if (visible) {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
  }
  // Creation messages are handled here, so a test starts with no queued work.
  PumpMessages();
}

TestFrame::~TestFrame() {
  // A test may already have destroyed the window, so it is checked first.
  if (IsWindow(window_)) DestroyWindow(window_);
  PumpMessages();
}

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  // Text longer than 511 characters is cut to fit the buffer.
  GetWindowTextW(window, text, 512);
  return text;
}

bool Shown(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

std::vector<std::wstring> MenuTexts(HMENU menu) {
  std::vector<std::wstring> texts;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    // Read by position; a separator gives an empty string, and longer texts are cut to 255
    // characters.
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    texts.emplace_back(text);
  }
  return texts;
}

}  // namespace tessor::testing
