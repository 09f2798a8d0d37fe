// The window's shell: the toolbar's buttons and tips, "文件(F)" with the recent files, the
// keys, the options, the saved report against the command-line tool's output, the length
// chooser's re-analysis, the remembered settings, the bars after a size change, the about
// box's place and the scale for a display's DPI.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/pages.h"
#include "support/temp_dir.h"
#include "ui/about_window.h"
#include "ui/main_plugin_windows.h"
#include "ui/main_window_design.h"
#include "ui/options_window.h"
#include "ui/settings.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

using testing::PumpUntil;
using testing::SampleFile;

// Expected texts are written as narrow literals and converted with Wide, so they can be compared
// with the window's wide text.
std::wstring W(std::string_view gbk) { return Wide(gbk); }
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Skips rather than fails a test when the 64-bit sample exe is absent. It expands to an `if`
// statement, so it must stand as a statement.
#define REQUIRE_SAMPLE() \
  if (SampleFile("64", "sample.exe").empty()) GTEST_SKIP() << "the sample was not built"

// A main window for one test, as the tests' driver makes it, with a settings file or none.
class ShellWindow {
 public:
  // Shows the window without activating it by default. Without a settings path, the window gets no
  // settings file.
  explicit ShellWindow(std::optional<std::filesystem::path> settings = std::nullopt,
                       int showCommand = SW_SHOWNOACTIVATE) {
    MainWindowOptions options;
    options.signatureFolder = TESSOR_SIGNATURE_DIR;
    options.pluginWindows = PluginHostWindows();
    options.pluginFolder = testing::NoPluginFolder();
    options.showCommand = showCommand;
    options.quitOnClose = false;
    options.settingsFile = std::move(settings);
    // Create may return null; the handle then stays null and Close does nothing.
    window_ = MainWindow::Create(options);
    handle_ = window_ ? window_->Handle() : nullptr;
    // A predicate that is already true is used throughout as one pass over pending messages before
    // the test goes on.
    PumpUntil([] { return true; });
  }
  ~ShellWindow() { Close(); }
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  MainWindow& window() const { return *window_; }
  HWND handle() const { return handle_; }
  HWND control(std::string_view name) const { return window_->Control(name); }
  // Starts an analysis and waits for it. It returns false when PumpUntil gives up before the
  // analysis stops pending.
  bool Analyse(const std::filesystem::path& path) const {
    window_->AnalyseFile(path);
    return Settle();
  }
  bool Settle() const {
    return PumpUntil([this] { return !window_->AnalysisPending(); });
  }
  void Close() {
    // Several tests destroy the window themselves through the exit commands, so it is destroyed
    // here only while it still exists.
    if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
    handle_ = nullptr;
    PumpUntil([] { return true; });
  }
  // The current tab's index, or -1 when no tab is selected.
  int Page() const { return static_cast<int>(SendMessageW(control(kTabName), TCM_GETCURSEL, 0, 0)); }
  std::wstring Status() const { return StatusText(control(kStatusBarName), 0); }

 private:
  MainWindow* window_ = nullptr;
  HWND handle_ = nullptr;
};

// Reads the item text by position into a 1024-unit buffer. The buffer is zeroed first, so a failed
// call yields an empty string.
std::wstring MenuText(HMENU menu, int position) {
  wchar_t buffer[1024] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), buffer, 1024, MF_BYPOSITION);
  return buffer;
}

// "文件(F)": each item's text ("-" for a separator) and command.
std::vector<std::pair<std::wstring, int>> FileMenu(HWND window) {
  // The first menu of the menu bar is taken as "文件(F)".
  HMENU menu = GetSubMenu(GetMenu(window), 0);
  std::vector<std::pair<std::wstring, int>> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    // Only the item type is requested, which is enough to tell separators from commands.
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    const bool separator = (info.fType & MFT_SEPARATOR) != 0;
    // Separators become ("-", 0), so the expected lists can write them literally; other items
    // carry their text and command ID.
    items.emplace_back(separator ? L"-" : MenuText(menu, i), separator ? 0 : static_cast<int>(GetMenuItemID(menu, i)));
  }
  return items;
}

// Sets the focused and selected states on one row through LVM_SETITEMSTATE, with no mouse
// messages. Other rows keep their state.
void ClickRow(HWND list, int row) {
  LVITEMW state{};
  state.stateMask = state.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// A mouse click on the toolbar's button `index`, as the user clicks it.
void ClickToolbarButton(const ShellWindow& ui, int index) {
  HWND toolbar = ui.control(kToolbarName);
  RECT r{};
  // An ASSERT in a void helper ends only the helper. The failure is still recorded for the test.
  ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
  // The button's centre in toolbar coordinates: a rect of (0,0,24,22) gives the point (12,11).
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // Gives the toolbar the messages a real click gives: a move, then a press and a release at the
  // same point.
  SendMessageW(toolbar, WM_MOUSEMOVE, 0, at);
  SendMessageW(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(toolbar, WM_LBUTTONUP, 0, at);
}

// Runs `action`; while it runs (it may run a modal loop), the first visible top-level
// window of class `windowClass` that appears is handed to `act`. True when one appeared.
struct DialogWatch {
  const wchar_t* windowClass = nullptr;
  std::function<void(HWND)> act;
  bool seen = false;
};
// A TIMERPROC receives no user pointer, so the active watch is reached through this global; only
// one watch can run at a time.
DialogWatch* g_watch = nullptr;

// Each tick ignores everything until a visible window of the class exists, then hands that window
// over once.
void CALLBACK WatchForDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  if (!g_watch) return;
  HWND dialog = FindWindowW(g_watch->windowClass, nullptr);
  if (!dialog || !IsWindowVisible(dialog)) return;
  // The timer is killed before `act` runs, so a slow act or one that runs its own loop cannot be
  // entered a second time.
  KillTimer(nullptr, timer);
  g_watch->seen = true;
  g_watch->act(dialog);
}

bool WithDialog(const wchar_t* windowClass, const std::function<void(HWND)>& act, const std::function<void()>& action) {
  DialogWatch watch{windowClass, act, false};
  g_watch = &watch;
  // A thread timer with no window. Any message loop on this thread dispatches it, including the
  // modal loop that `action` may enter.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, WatchForDialog);
  action();
  // If a dialog appeared, the callback already killed the timer; otherwise it is killed here.
  if (!watch.seen) KillTimer(nullptr, timer);
  // Cleared so that any later stray tick sees null and returns.
  g_watch = nullptr;
  return watch.seen;
}

constexpr wchar_t kDialogClass[] = L"#32770";  // the common dialogs'

// Keys held down while the object lives (the thread's key state the keys are read from).
class HeldKeys {
 public:
  // Copies the current key state, then sets the generic and left codes of each key. 0x80 marks a
  // key as down; keys not asked for are marked up, so a key actually held does not leak in.
  HeldKeys(bool control, bool shift) {
    GetKeyboardState(saved_);
    BYTE state[256];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(state));
    for (int key : {VK_CONTROL, VK_LCONTROL}) state[key] = control ? 0x80 : 0;
    for (int key : {VK_SHIFT, VK_LSHIFT}) state[key] = shift ? 0x80 : 0;
    SetKeyboardState(state);
  }
  // Restores the exact state that was saved.
  ~HeldKeys() { SetKeyboardState(saved_); }

 private:
  BYTE saved_[256] = {};
};

// A key going down in `target`, as the message loop gets it.
MSG KeyDown(HWND target, WPARAM key) {
  // A repeat count of 1 in lParam. The message is never posted; tests pass it straight to
  // TranslateKeys.
  MSG msg{};
  msg.hwnd = target;
  msg.message = WM_KEYDOWN;
  msg.wParam = key;
  msg.lParam = 1;
  return msg;
}

// True when the window takes the key as its own. The keys count as held only while TranslateKeys
// runs.
bool PressKeys(ShellWindow& ui, HWND target, WPARAM key, bool control, bool shift) {
  HeldKeys held(control, shift);
  MSG msg = KeyDown(target, key);
  return ui.window().TranslateKeys(&msg);
}

// Pairs bytes as little-endian units and drops a trailing odd byte. A leading byte-order mark
// stays in as the first character, which the substring searches ignore.
std::wstring ReadUtf16File(const std::filesystem::path& file) {
  const auto bytes = tessor::testing::ReadAll(file);
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

// Writes an FF FE byte-order mark, then each 16-bit unit low byte first.
void WriteUtf16File(const std::filesystem::path& file, const std::wstring& text) {
  std::ofstream out(file, std::ios::binary);
  out.write("\xFF\xFE", 2);
  for (wchar_t c : text) {
    const char pair[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    out.write(pair, 2);
  }
}

// ---- the toolbar ----

TEST(ShellToolbar, ButtonsCarryTheirCommandsAndTheirTips) {
  ShellWindow ui;
  HWND toolbar = ui.control(kToolbarName);
  // Asserted before the loop indexes `expected` by b.
  ASSERT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 7);
  EXPECT_TRUE(GetWindowLongPtrW(toolbar, GWL_STYLE) & TBSTYLE_TOOLTIPS);
  HWND tips = reinterpret_cast<HWND>(SendMessageW(toolbar, TB_GETTOOLTIPS, 0, 0));
  ASSERT_TRUE(tips);
  const std::pair<int, const char*> expected[] = {
      {kCmdOptions, "选项"},       {kCmdSaveReport, "保存报告 (Ctrl+S)"},        {kCmdReanalyse, "重新分析 (F5)"},
      {kCmdCopy, "复制 (Ctrl+C)"}, {kCmdExportSelected, "导出选中的资源或映像"}, {kCmdFind, "查找 (Ctrl+F)"},
      {kCmdExit, "退出"},
  };
  for (int b = 0; b < 7; ++b) {
    const auto& [command, tip] = expected[b];
    TBBUTTON button{};
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(b), reinterpret_cast<LPARAM>(&button)));
    EXPECT_EQ(button.idCommand, command) << b;
    // Each button's image index equals its position.
    EXPECT_EQ(button.iBitmap, b);
    // The tooltip asks the toolbar for its text, which asks the window.
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = tips;
    // The tooltip request names the button by its command ID.
    info.hdr.idFrom = static_cast<UINT_PTR>(command);
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(toolbar, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    // Null would mean the window supplied no text for this button.
    ASSERT_TRUE(info.lpszText) << b;
    EXPECT_EQ(std::wstring(info.lpszText), W(tip)) << b;
  }
}

TEST(ShellToolbar, OptionsButtonAsksTheLengthAndItsChoiceReanalyses) {
  REQUIRE_SAMPLE();
  ShellWindow ui;
  const auto file = SampleFile("64", "sample.exe");
  ASSERT_TRUE(ui.Analyse(file));
  HWND chooser = ui.control(kLengthChooserName);
  // The chooser's text before the dialog, which the dialog's length box must show.
  const std::wstring before = WindowText(chooser);

  // 取消 leaves everything as it was.
  std::wstring caption, shown;
  int offered = 0;
  ASSERT_TRUE(WithDialog(
      kOptionsWindowClass,
      [&](HWND options) {
        caption = WindowText(options);
        HWND box = OptionsControl(options, kOptionsLengthName);
        shown = WindowText(box);
        offered = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
        SetWindowTextW(box, L"1234");
        SendMessageW(OptionsControl(options, kOptionsCancelName), BM_CLICK, 0, 0);
      },
      [&] { ClickToolbarButton(ui, 0); }));
  EXPECT_EQ(caption, W("选项"));
  EXPECT_EQ(shown, before);
  EXPECT_EQ(offered, 1);
  EXPECT_FALSE(ui.window().AnalysisPending());
  EXPECT_EQ(WindowText(chooser), before);
  // The main window is enabled again once the modal dialog has closed.
  EXPECT_TRUE(IsWindowEnabled(ui.handle()));

  // 确定 with the whole section: the chooser takes it and the file is analysed again.
  const AnalysisSnapshot first = ui.window().Snapshot();
  ASSERT_TRUE(WithDialog(
      kOptionsWindowClass,
      [&](HWND options) {
        HWND box = OptionsControl(options, kOptionsLengthName);
        // Selects item 0 and also sets the text, so the box reads 整个.text either way.
        SendMessageW(box, CB_SETCURSEL, 0, 0);
        SetWindowTextW(box, W("整个.text").c_str());
        SendMessageW(OptionsControl(options, kOptionsOkName), BM_CLICK, 0, 0);
      },
      [&] { ClickToolbarButton(ui, 0); }));
  EXPECT_EQ(FindWindowW(kOptionsWindowClass, nullptr), nullptr);
  // OK starts a new analysis, which is already pending when the dialog has closed.
  EXPECT_TRUE(ui.window().AnalysisPending());
  ASSERT_TRUE(ui.Settle());
  ASSERT_TRUE(ui.window().Snapshot());
  EXPECT_NE(ui.window().Snapshot(), first);
  EXPECT_EQ(ui.window().Snapshot()->lengthText, "整个.text");
  EXPECT_EQ(WindowText(chooser), W("整个.text"));
  // The whole section yields at least as many subroutines as the first analysis did.
  EXPECT_GE(ui.window().Snapshot()->subroutines.size(), first->subroutines.size());
}

TEST(ShellToolbar, ReanalyseButtonAnalysesTheFileAgainOnTheSamePage) {
  REQUIRE_SAMPLE();
  ShellWindow ui;
  // Without a file there is nothing to analyse.
  ClickToolbarButton(ui, 2);
  EXPECT_FALSE(ui.window().AnalysisPending());
  EXPECT_EQ(ui.Status(), W("没有已分析的文件"));

  const auto file = SampleFile("64", "sample.dll");
  ASSERT_TRUE(ui.Analyse(file));
  const AnalysisSnapshot first = ui.window().Snapshot();
  // A page other than 0, so the test can show that reanalysis keeps the page.
  ui.window().SelectPage(4);
  ClickToolbarButton(ui, 2);
  EXPECT_TRUE(ui.window().AnalysisPending());
  EXPECT_EQ(ui.Status(), W("分析中"));
  ASSERT_TRUE(ui.Settle());
  ASSERT_TRUE(ui.window().Snapshot());
  EXPECT_NE(ui.window().Snapshot(), first);
  EXPECT_EQ(ui.window().Snapshot()->filePath, file);
  EXPECT_EQ(ui.Status(), W("已分析大概代码 - ") + file.native());
  EXPECT_EQ(ui.Page(), 4);
}

TEST(ShellToolbar, CopyButtonPutsTheSelectedRowOnTheClipboard) {
  REQUIRE_SAMPLE();
  ShellWindow ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  ui.window().SelectPage(4);
  HWND sections = ui.control(ListDefinition(ListId::Sections).control);
  ASSERT_GT(ListRowCount(sections), 1);
  ClickRow(sections, 1);
  testing::SetClipboardText(L"unchanged");
  ClickToolbarButton(ui, 3);
  std::wstring row;
  // The expected text: row 1's six cells joined by tabs.
  for (int column = 0; column < 6; ++column) row += (column ? L"\t" : L"") + ListCell(sections, 1, column);
  const std::wstring copied = testing::ClipboardText();
  EXPECT_EQ(copied.substr(0, row.size()), row);
  // The copy may end with one CRLF after the row, and with nothing else.
  EXPECT_TRUE(copied.size() == row.size() || copied.substr(row.size()) == L"\r\n") << Gbk(copied);
}

TEST(ShellToolbar, FindButtonOpensTheFindBar) {
  ShellWindow ui;
  ui.window().SelectPage(2);
  EXPECT_FALSE(ui.window().FindBarShown());
  ClickToolbarButton(ui, 5);
  EXPECT_TRUE(ui.window().FindBarShown());
}

TEST(ShellToolbar, ExportButtonSavesTheSelectedImageOrSaysWhatToSelect) {
  REQUIRE_SAMPLE();
  tessor::testing::TempDir dir;
  // The carrier is the exe with the dll appended, so the analysis finds one embedded image, as
  // asserted below.
  auto bytes = tessor::testing::ReadAll(SampleFile("64", "sample.exe"));
  const auto dll = tessor::testing::ReadAll(SampleFile("64", "sample.dll"));
  bytes.insert(bytes.end(), dll.begin(), dll.end());
  const auto carrier = dir.Write("carrier.exe", bytes);
  ShellWindow ui;
  ASSERT_TRUE(ui.Analyse(carrier));

  // Nothing exportable selected on this page: the status bar says what to select.
  ui.window().SelectPage(0);
  // Button 4 exports; page 0 holds nothing exportable.
  ClickToolbarButton(ui, 4);
  EXPECT_EQ(ui.Status(), W("请先在“资源”页选中资源，或在“PE资源”页选中映像"));

  // An image selected on "PE资源": the button asks where to save it.
  ui.window().SelectPage(3);
  HWND images = ui.control(ListDefinition(ListId::Images).control);
  ASSERT_EQ(ListRowCount(images), 1);
  ClickRow(images, 0);
  std::wstring title;
  EXPECT_TRUE(WithDialog(
      kDialogClass,
      [&](HWND dialog) {
        title = WindowText(dialog);
        // The cancel is posted, so the dialog handles it in its own loop after `act` returns. This
        // click writes nothing, and the image is then exported directly to a known path.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      },
      [&] { ClickToolbarButton(ui, 4); }));
  EXPECT_EQ(title, W("导出映像"));

  // The image written is the embedded file's bytes.
  const auto out = dir.path() / "image.dll";
  ASSERT_TRUE(ui.window().ExportSelectedImageTo(out));
  // The exported image is exactly the appended dll's bytes.
  EXPECT_EQ(tessor::testing::ReadAll(out), dll);
  EXPECT_EQ(ui.Status(), W("已导出映像到 ") + out.native());
}

TEST(ShellToolbar, ExitButtonClosesTheWindow) {
  ShellWindow ui;
  HWND window = ui.handle();
  ClickToolbarButton(ui, 6);
  // Waits until the window is destroyed; false if PumpUntil gives up first.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
}

// ---- "文件(F)" ----

TEST(ShellMenu, FileMenuOffersSaveReanalyseRecentFilesAndExit) {
  REQUIRE_SAMPLE();
  ShellWindow ui;
  // With no recent files, only one separator comes before 退出.
  const std::vector<std::pair<std::wstring, int>> fresh = {{W("打开"), kCmdOpen},
                                                           {W("保存报告…"), kCmdSaveReport},
                                                           {W("重新分析"), kCmdReanalyse},
                                                           {L"-", 0},
                                                           {W("退出"), kCmdExit}};
  EXPECT_EQ(FileMenu(ui.handle()), fresh);

  const auto first = SampleFile("64", "sample.exe");
  const auto second = SampleFile("64", "sample.dll");
  ASSERT_TRUE(ui.Analyse(first));
  ASSERT_TRUE(ui.Analyse(second));
  // The recent files come most recent first, prefixed &1, &2, with consecutive command IDs from
  // kCmdRecentFirst.
  const std::vector<std::pair<std::wstring, int>> recent = {{W("打开"), kCmdOpen},
                                                            {W("保存报告…"), kCmdSaveReport},
                                                            {W("重新分析"), kCmdReanalyse},
                                                            {L"-", 0},
                                                            {L"&1 " + second.native(), kCmdRecentFirst},
                                                            {L"&2 " + first.native(), kCmdRecentFirst + 1},
                                                            {L"-", 0},
                                                            {W("退出"), kCmdExit}};
  EXPECT_EQ(FileMenu(ui.handle()), recent);

  // The second recent file, chosen, is analysed and comes first.
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdRecentFirst + 1, 0), 0);
  ASSERT_TRUE(ui.Settle());
  EXPECT_EQ(ui.window().Snapshot()->filePath, first);
  EXPECT_EQ(ui.window().RecentFiles(), (std::vector<std::wstring>{first.native(), second.native()}));

  // A file that can no longer be opened leaves the list.
  tessor::testing::TempDir dir;
  // A copy of `second`, so its analysis succeeds; it is then removed, so reopening it fails.
  const auto gone = dir.Write("gone.exe", tessor::testing::ReadAll(second));
  ASSERT_TRUE(ui.Analyse(gone));
  EXPECT_EQ(ui.window().RecentFiles().front(), gone.native());
  std::filesystem::remove(gone);
  // kCmdRecentFirst is `gone`, the front entry.
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdRecentFirst, 0), 0);
  ASSERT_TRUE(ui.Settle());
  EXPECT_EQ(ui.Status(), W("无法打开文件 - ") + gone.native());
  // The failure drops `gone`, and the earlier two keep their order.
  EXPECT_EQ(ui.window().RecentFiles(), (std::vector<std::wstring>{first.native(), second.native()}));
}

TEST(ShellMenu, ExitItemClosesTheWindow) {
  ShellWindow ui;
  HWND window = ui.handle();
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(kCmdExit, 0), 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
}

TEST(ShellMenu, RecentFilesKeepEightMostRecentFirstEachOnce) {
  std::vector<std::wstring> recent;
  // Nine additions to a list capped at eight: f1, the oldest, is dropped, f9 is first and f2 is
  // last.
  for (int i = 1; i <= 9; ++i) AddRecentFile(recent, L"C:\\f" + std::to_wstring(i) + L".dll");
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), L"C:\\f9.dll");
  EXPECT_EQ(recent.back(), L"C:\\f2.dll");
  // Matching ignores case: c:\F5.DLL replaces C:\f5.dll and moves to the front with its new
  // spelling, and the size stays 8.
  AddRecentFile(recent, L"c:\\F5.DLL");
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), L"c:\\F5.DLL");
  EXPECT_EQ(std::count_if(recent.begin(), recent.end(), [](const std::wstring& f) { return f == L"C:\\f5.dll"; }), 0);
  // Item text is a 1-based number with an & mnemonic. An & in the path is doubled so it shows
  // literally.
  EXPECT_EQ(RecentFileItemText(0, L"C:\\a&b.dll"), L"&1 C:\\a&&b.dll");
}

// ---- keys ----

TEST(ShellKeys, PageKeysStepThroughThePagesBothWaysAndWrap) {
  ShellWindow ui;
  // The focus in a control of a page: the keys are the window's all the same.
  HWND list = ui.control(ListDefinition(ListId::PeInfo).control);
  ASSERT_EQ(ui.Page(), 0);
  // Ctrl+Tab steps forward and Ctrl+Shift+Tab steps back. Going back from 0 wraps to the last
  // page, and going forward from the last wraps to 0.
  EXPECT_TRUE(PressKeys(ui, list, VK_TAB, true, false));
  EXPECT_EQ(ui.Page(), 1);
  EXPECT_TRUE(PressKeys(ui, list, VK_TAB, true, true));
  EXPECT_EQ(ui.Page(), 0);
  const int last = static_cast<int>(SendMessageW(ui.control(kTabName), TCM_GETITEMCOUNT, 0, 0)) - 1;
  // At least 13 pages, so the wrap is checked on the full tab strip.
  ASSERT_GE(last, 12);
  EXPECT_TRUE(PressKeys(ui, list, VK_TAB, true, true));
  EXPECT_EQ(ui.Page(), last);
  EXPECT_TRUE(PressKeys(ui, ui.handle(), VK_TAB, true, false));
  EXPECT_EQ(ui.Page(), 0);
  // Tab alone is not the window's.
  EXPECT_FALSE(PressKeys(ui, list, VK_TAB, false, false));
  EXPECT_EQ(ui.Page(), 0);
}

TEST(ShellKeys, KeysRunTheirCommands) {
  REQUIRE_SAMPLE();
  ShellWindow ui;
  HWND list = ui.control(ListDefinition(ListId::Imports).control);
  // Ctrl+S without a file says so.
  EXPECT_TRUE(PressKeys(ui, list, 'S', true, false));
  EXPECT_EQ(ui.Status(), W("没有已分析的文件，未保存报告"));
  // Ctrl+O shows the open dialog.
  std::wstring openTitle;
  EXPECT_TRUE(WithDialog(
      kDialogClass,
      [&](HWND dialog) {
        openTitle = WindowText(dialog);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      },
      [&] { EXPECT_TRUE(PressKeys(ui, list, 'O', true, false)); }));

  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  ui.window().SelectPage(2);
  // F5 analyses again.
  const AnalysisSnapshot first = ui.window().Snapshot();
  EXPECT_TRUE(PressKeys(ui, list, VK_F5, false, false));
  EXPECT_TRUE(ui.window().AnalysisPending());
  ASSERT_TRUE(ui.Settle());
  EXPECT_NE(ui.window().Snapshot(), first);
  // Ctrl+C copies the selected row of the list that has the focus.
  ASSERT_GT(ListRowCount(list), 0);
  // Selects row 0 and gives the list the focus, since Ctrl+C copies from the focused list.
  ClickRow(list, 0);
  SetFocus(list);
  testing::SetClipboardText(L"unchanged");
  EXPECT_TRUE(PressKeys(ui, list, 'C', true, false));
  const std::wstring copied = testing::ClipboardText();
  // The copy starts with row 0's first cell followed by a tab.
  EXPECT_EQ(copied.substr(0, ListCell(list, 0, 0).size() + 1), ListCell(list, 0, 0) + L"\t");
  // Ctrl+F opens the find bar.
  EXPECT_TRUE(PressKeys(ui, list, 'F', true, false));
  EXPECT_TRUE(ui.window().FindBarShown());
  // Ctrl+S shows the save dialog once a file is shown.
  std::wstring saveTitle;
  EXPECT_TRUE(WithDialog(
      kDialogClass,
      [&](HWND dialog) {
        saveTitle = WindowText(dialog);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      },
      [&] { EXPECT_TRUE(PressKeys(ui, list, 'S', true, false)); }));
  EXPECT_EQ(saveTitle, W("保存报告"));
}

TEST(ShellKeys, CtrlCInAnEditBoxCopiesItsText) {
  ShellWindow ui;
  HWND box = ui.control(kPseudoCodeBoxName);
  SetWindowTextW(box, L"abc def");
  // Selects characters 4 to 7 of "abc def", which is "def".
  SendMessageW(box, EM_SETSEL, 4, 7);
  testing::SetClipboardText(L"unchanged");
  // The key is left to the box, which copies its selection.
  EXPECT_FALSE(PressKeys(ui, box, 'C', true, false));
  EXPECT_EQ(testing::ClipboardText(), L"unchanged");
  {
    HeldKeys held(true, false);
    SendMessageW(box, WM_CHAR, 3, 1);  // what the key gives the box
  }
  EXPECT_EQ(testing::ClipboardText(), L"def");
  // The length chooser's own edit box, too.
  HWND chooserEdit = FindWindowExW(ui.control(kLengthChooserName), nullptr, L"Edit", nullptr);
  ASSERT_TRUE(chooserEdit);
  EXPECT_FALSE(PressKeys(ui, chooserEdit, 'C', true, false));
}

// ---- the length chooser ----

TEST(ShellLengthChooser, AChangedLengthAnalysesTheFileAgain) {
  REQUIRE_SAMPLE();
  ShellWindow ui;
  HWND chooser = ui.control(kLengthChooserName);
  // Without a file a choice only changes the text.
  SendMessageW(chooser, CB_SETCURSEL, 0, 0);
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(chooser), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(chooser));
  EXPECT_FALSE(ui.window().AnalysisPending());
  EXPECT_EQ(WindowText(chooser), W("整个.text"));
  // Set so that the next analysis uses 2000, as checked below.
  SetWindowTextW(chooser, L"2000");

  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  ASSERT_EQ(ui.window().Snapshot()->lengthText, "2000");
  // Choosing the whole section from the list.
  SendMessageW(chooser, CB_SETCURSEL, 0, 0);
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(chooser), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(chooser));
  EXPECT_TRUE(ui.window().AnalysisPending());
  ASSERT_TRUE(ui.Settle());
  EXPECT_EQ(ui.window().Snapshot()->lengthText, "整个.text");

  // A typed length, ended with Enter in the box.
  HWND edit = FindWindowExW(chooser, nullptr, L"Edit", nullptr);
  ASSERT_TRUE(edit);
  SetWindowTextW(chooser, L"1000");
  // Enter in the chooser's edit is consumed by the window and starts a new analysis.
  MSG enter = KeyDown(edit, VK_RETURN);
  EXPECT_TRUE(ui.window().TranslateKeys(&enter));
  EXPECT_TRUE(ui.window().AnalysisPending());
  ASSERT_TRUE(ui.Settle());
  EXPECT_EQ(ui.window().Snapshot()->lengthText, "1000");

  // The same length again, or the focus leaving the box unchanged: nothing to do.
  EXPECT_TRUE(ui.window().TranslateKeys(&enter));
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(chooser), CBN_KILLFOCUS),
               reinterpret_cast<LPARAM>(chooser));
  EXPECT_FALSE(ui.window().AnalysisPending());
  // A typed length, left by the focus.
  SetWindowTextW(chooser, L"1500");
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(chooser), CBN_KILLFOCUS),
               reinterpret_cast<LPARAM>(chooser));
  EXPECT_TRUE(ui.window().AnalysisPending());
  ASSERT_TRUE(ui.Settle());
  EXPECT_EQ(ui.window().Snapshot()->lengthText, "1500");
}

// ---- the saved report ----

// The command-line tool's output for `arguments`, written to `out` (and its messages to
// `err`); its exit code.
DWORD RunCliTo(const std::wstring& arguments, const std::filesystem::path& out, const std::filesystem::path& err) {
  // Inheritable handles, passed as the child's standard handles because CreateProcessW is called
  // with inheritance on.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // 255 is returned when the output file cannot be made, the same code returned when the process
  // cannot start.
  if (file == INVALID_HANDLE_VALUE) return 255;
  // These two may be invalid. They are passed on as they are and closed only when valid.
  HANDLE messages = CreateFileW(err.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof(start);
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nul;
  start.hStdOutput = file;
  start.hStdError = messages;
  // The quoted tool path, then the arguments. CreateProcessW may write into the command line, so
  // it takes the data of a local string.
  std::wstring command = L"\"" + std::filesystem::path(TESSOR_CLI_EXE).native() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  DWORD code = 255;
  // Without a console of its own: with one (even a hidden one) Wine may give the tool the
  // console's output instead of the file handed to it.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &start,
                     &process)) {
    // Waits with no limit. The code stays 255 when the process did not start.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The output handle is closed only after the child exited, so the file is complete before it is
  // read.
  CloseHandle(file);
  if (messages != INVALID_HANDLE_VALUE) CloseHandle(messages);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  return code;
}

// The window's report format, the tool's --format name, and the sample's bit width and file name.
struct ReportCase {
  ReportFormat format;
  const wchar_t* cliFormat;
  const char* bits;
  const char* name;
};

class SavedReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SavedReport, EqualsTheCommandLineToolsOutputWithEveryPage) {
  REQUIRE_SAMPLE();
  const ReportCase& c = GetParam();
  const auto file = SampleFile(c.bits, c.name);
  // Skips when no sample of these bits exists.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << c.bits << "-bit sample";
  tessor::testing::TempDir dir;
  ShellWindow ui;
  ASSERT_TRUE(ui.Analyse(file));
  const auto saved = dir.path() / "saved";
  // Writes the report directly to `saved`, with no dialog.
  ASSERT_TRUE(ui.window().SaveReportTo(saved, c.format));
  EXPECT_EQ(ui.Status(), W("已保存报告到 ") + saved.native());

  // The same file through the tool, every page named, the window's length and signatures.
  std::wstring arguments = std::wstring(L"--format ") + c.cliFormat;
  for (const char* page :
       {"pe",           "subs",         "imports", "images",  "sections",   "exports",     "markers",
        "esig",         "resources",    "version", "tls",     "loadconfig", "relocations", "exceptions",
        "delayimports", "boundimports", "rich",    "overlay", "hashes",     "signature",   "strings"})
    arguments += L" --page " + W(page);
  arguments += L" --length 2000 --esig \"" + std::filesystem::path(TESSOR_SIGNATURE_DIR).native() + L"\" \"" +
               file.native() + L"\"";
  const auto printed = dir.path() / "printed";
  const auto messages = dir.path() / "messages";
  // The tool must exit with 0. Its messages file is shown only by the size check below.
  ASSERT_EQ(RunCliTo(arguments, printed, messages), 0u);
  const auto expected = tessor::testing::ReadAll(printed);
  const auto actual = tessor::testing::ReadAll(saved);
  const auto said = tessor::testing::ReadAll(messages);
  // Less than 1000 bytes is treated as a failed run, and the tool's messages are printed.
  ASSERT_GT(expected.size(), 1000u) << std::string(said.begin(), said.end());
  // Compared as whole byte vectors; only the sizes are printed on failure.
  EXPECT_TRUE(actual == expected) << "saved " << actual.size() << " bytes, the tool printed " << expected.size();
}

// JSON and TSV run on 64-bit samples, and text on a 32-bit dll.
INSTANTIATE_TEST_SUITE_P(Formats, SavedReport,
                         ::testing::Values(ReportCase{ReportFormat::Json, L"json", "64", "sample.dll"},
                                           ReportCase{ReportFormat::Tsv, L"tsv", "64", "sample.exe"},
                                           ReportCase{ReportFormat::Text, L"text", "32", "sample.dll"}));

TEST(ShellSaveReport, TheSaveDialogWritesTheTypeChosen) {
  REQUIRE_SAMPLE();
  tessor::testing::TempDir dir;
  ShellWindow ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.dll")));
  const auto target = dir.path() / "chosen.json";
  std::wstring title;
  int types = 0;
  EXPECT_TRUE(WithDialog(
      kDialogClass,
      [&](HWND dialog) {
        title = WindowText(dialog);
        types = static_cast<int>(SendDlgItemMessageW(dialog, 0x470 /* cmb1, the types */, CB_GETCOUNT, 0, 0));
        // The name typed into the dialog's name box, then its 保存 button.
        for (int box : {0x47c /* cmb13 */, 0x480 /* edt1 */}) SetDlgItemTextW(dialog, box, target.c_str());
        // OK is posted, so the dialog acts on it after `act` returns and the modal loop can end.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      },
      [&] { SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdSaveReport, 0), 0); }));
  EXPECT_EQ(title, W("保存报告"));
  // Three types are offered, one per report format.
  EXPECT_EQ(types, 3);
  ASSERT_TRUE(std::filesystem::exists(target));
  const auto written = tessor::testing::ReadAll(target);
  ASSERT_FALSE(written.empty());
  // A name ending in .json gives a file starting with '{', a JSON report.
  EXPECT_EQ(written.front(), '{');
  EXPECT_EQ(ui.Status(), W("已保存报告到 ") + target.native());
}

TEST(ShellSaveReport, AFileThatCannotBeWrittenIsReported) {
  REQUIRE_SAMPLE();
  tessor::testing::TempDir dir;
  ShellWindow ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.dll")));
  // The parent folder does not exist, so the write fails and nothing is created.
  const auto target = dir.path() / "no-such-folder" / "report.txt";
  EXPECT_FALSE(ui.window().SaveReportTo(target, ReportFormat::Text));
  EXPECT_EQ(ui.Status(), W("无法写入文件 - ") + target.native());
  EXPECT_FALSE(std::filesystem::exists(target));
}

// ---- settings ----

TEST(ShellSettings, PlaceLengthAndRecentFilesAreRememberedInTheIniFile) {
  REQUIRE_SAMPLE();
  tessor::testing::TempDir dir;
  // The ini file lies in a folder that does not exist yet; its existence afterwards shows that
  // saving creates the folder.
  const auto ini = dir.path() / "Tessor" / "tessor.ini";
  const auto file = SampleFile("64", "sample.dll");
  {
    ShellWindow ui(ini);
    // Outer rect at 120,80, 900 by 600, which gives the Right=1020 and Bottom=680 checked below.
    SetWindowPos(ui.handle(), nullptr, 120, 80, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(ui.Analyse(file));
    SetWindowTextW(ui.control(kLengthChooserName), L"3000");
  }
  // The block's end destroyed `ui`, and closing wrote the file.
  ASSERT_TRUE(std::filesystem::exists(ini));
  // The file itself: Unicode, with the values under their keys.
  const std::wstring text = ReadUtf16File(ini);
  for (const std::wstring& line :
       {std::wstring(L"Left=120"), std::wstring(L"Top=80"), std::wstring(L"Right=1020"), std::wstring(L"Bottom=680"),
        std::wstring(L"Maximised=0"), std::wstring(L"Length=3000"), L"File1=" + file.native()})
    EXPECT_NE(text.find(line), std::wstring::npos) << Gbk(line);

  // A second window from the same file must come back at the same place with the same length and
  // recent files.
  ShellWindow again(ini);
  RECT outer{};
  GetWindowRect(again.handle(), &outer);
  EXPECT_EQ(outer.left, 120);
  EXPECT_EQ(outer.top, 80);
  EXPECT_EQ(Width(outer), 900);
  EXPECT_EQ(Height(outer), 600);
  EXPECT_FALSE(IsZoomed(again.handle()));
  EXPECT_EQ(WindowText(again.control(kLengthChooserName)), L"3000");
  EXPECT_EQ(again.window().RecentFiles(), std::vector<std::wstring>{file.native()});
  const auto menu = FileMenu(again.handle());
  // int{} makes the pair's type match the menu's element type for find.
  EXPECT_NE(std::find(menu.begin(), menu.end(), std::pair{L"&1 " + file.native(), int{kCmdRecentFirst}}), menu.end());
}

TEST(ShellSettings, AMaximisedWindowOpensMaximisedWithItsNormalPlaceKept) {
  tessor::testing::TempDir dir;
  const auto ini = dir.path() / "tessor.ini";
  {
    ShellWindow ui(ini);
    SetWindowPos(ui.handle(), nullptr, 60, 40, 800, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    // Wine's X11 driver takes the move's own configure events as they come: they must have
    // come before the window is maximised, or they would restore it.
    PumpUntil([] { return true; });
    // The result is the window's previous visibility, printed only on failure.
    const bool shown = ShowWindow(ui.handle(), SW_MAXIMIZE);
    PumpUntil([] { return true; });
    ASSERT_TRUE(IsZoomed(ui.handle())) << shown << " " << IsWindowVisible(ui.handle());
  }
  // The settings are written on close with the maximised flag set.
  EXPECT_NE(ReadUtf16File(ini).find(L"Maximised=1"), std::wstring::npos) << Gbk(ReadUtf16File(ini));
  ShellWindow again(ini);
  EXPECT_TRUE(IsZoomed(again.handle()));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(again.handle(), &placement);
  // The normal place stays as it was set before maximising: 60,40, 800 by 500.
  EXPECT_EQ(placement.rcNormalPosition.left, 60);
  EXPECT_EQ(placement.rcNormalPosition.top, 40);
  EXPECT_EQ(Width(placement.rcNormalPosition), 800);
  EXPECT_EQ(Height(placement.rcNormalPosition), 500);
}

struct DamagedCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

TEST(ShellSettings, AMissingOrDamagedFileGivesTheDefaults) {
  tessor::testing::TempDir dir;
  // A binary prefix, an unclosed section, non-numeric and overflowing numbers, and a key with no
  // value.
  const std::string garbage = "\x01\x02[Window\nLeft=abc\nTop=\x7f\nRight=99999999999\nBottom=-\n[Recent]\nFile1";
  // A non-numeric Left, Right and Bottom smaller than Top, and a word instead of a number for
  // Maximised.
  const std::string badNumbers = "[Window]\r\nLeft=12x\r\nTop=10\r\nRight=20\r\nBottom=5\r\nMaximised=yes\r\n";
  const DamagedCase cases[] = {
      {"missing", {}},
      {"garbage", std::vector<std::uint8_t>(garbage.begin(), garbage.end())},
      {"bad numbers", std::vector<std::uint8_t>(badNumbers.begin(), badNumbers.end())},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ini = dir.path() / (std::string(c.name) + ".ini");
    // For the missing case, nothing is written, so the file does not exist.
    if (!c.bytes.empty()) dir.Write(ini.filename().string(), c.bytes);
    {
      ShellWindow ui(ini);
      ASSERT_TRUE(ui.handle());
      RECT outer{};
      GetWindowRect(ui.handle(), &outer);
      // The defaults are 760 by 520, not maximised, with length 2000 and no recent files.
      EXPECT_EQ(Width(outer), 760);
      EXPECT_EQ(Height(outer), 520);
      EXPECT_FALSE(IsZoomed(ui.handle()));
      EXPECT_EQ(WindowText(ui.control(kLengthChooserName)), L"2000");
      EXPECT_TRUE(ui.window().RecentFiles().empty());
    }
    // Closing the window writes a sound file in its place.
    const WindowSettings written = LoadSettings(ini);
    ASSERT_TRUE(written.normalPlace);
    EXPECT_EQ(Width(*written.normalPlace), 760);
    EXPECT_EQ(written.lengthText, std::optional<std::wstring>(L"2000"));
  }
}

TEST(ShellSettings, AnOffScreenPlaceIsPulledBackOntoTheMonitor) {
  tessor::testing::TempDir dir;
  const auto ini = dir.path() / "tessor.ini";
  // A place far off the screen: 700 by 450, which must be kept while the window is moved onto the
  // work area.
  WriteUtf16File(ini, L"[Window]\r\nLeft=9000\r\nTop=7000\r\nRight=9700\r\nBottom=7450\r\nMaximised=0\r\n");
  ShellWindow ui(ini);
  RECT outer{}, work{};
  GetWindowRect(ui.handle(), &outer);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(Width(outer), 700);
  EXPECT_EQ(Height(outer), 450);
  EXPECT_GE(outer.left, work.left);
  EXPECT_GE(outer.top, work.top);
  EXPECT_LE(outer.right, work.right);
  EXPECT_LE(outer.bottom, work.bottom);
}

TEST(ShellSettings, WindowsWithoutASettingsFileWriteNone) {
  // Only the existence of the real settings file is checked, before and after, so a real user file
  // is never written or removed.
  const std::filesystem::path real = DefaultSettingsFile();
  ASSERT_FALSE(real.empty());
  std::error_code error;
  const bool before = std::filesystem::exists(real, error);
  {
    // The driver's window has no settings file, so a changed length must not be saved anywhere.
    testing::WindowUnderTest ui;
    SetWindowTextW(ui.control(kLengthChooserName), L"4321");
  }
  EXPECT_EQ(std::filesystem::exists(real, error), before);
  ShellWindow fresh;
  // A new window without a file still shows the default 2000, so nothing was loaded.
  EXPECT_EQ(WindowText(fresh.control(kLengthChooserName)), L"2000");
}

// ---- the bars after a size change, the about box ----

// The controls of the bottom bar are shown, and lie inside the window's client area.
void ExpectBottomBarShown(const ShellWindow& ui) {
  RECT client{};
  GetClientRect(ui.handle(), &client);
  // Converts the client rect's two corners to screen coordinates, to compare with the controls'
  // window rects.
  MapWindowPoints(ui.handle(), HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  for (const char* name : {"标签1", "组合框1", "标签2", "组合框2"}) {
    SCOPED_TRACE(name);
    HWND control = ui.control(name);
    EXPECT_TRUE(IsWindowVisible(control));
    RECT r{};
    GetWindowRect(control, &r);
    EXPECT_GE(r.left, client.left);
    EXPECT_GE(r.top, client.top);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
  }
}

void ExpectStatusParts(const ShellWindow& ui, int progressWidth = 160) {
  RECT client{};
  GetClientRect(ui.handle(), &client);
  int parts[4] = {};
  // SB_GETPARTS returns the number of parts, which must be exactly two.
  ASSERT_EQ(SendMessageW(ui.control(kStatusBarName), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(parts)), 2);
  // Part 0 ends progressWidth before the client's right edge (a client 744 wide gives 584), and
  // part 1 runs to the end.
  EXPECT_EQ(parts[0], Width(client) - progressWidth);
  EXPECT_EQ(parts[1], -1);
}

TEST(ShellLayout, BarsArePlacedShownAndRedrawnAfterEverySizeChange) {
  ShellWindow ui;
  ExpectBottomBarShown(ui);
  ExpectStatusParts(ui);
  HWND bar = ui.control(kPictureBoxName);
  HWND status = ui.control(kStatusBarName);
  // The window grows, then shrinks.
  for (const SIZE size : {SIZE{1100, 760}, SIZE{800, 560}}) {
    SCOPED_TRACE(size.cx);
    // Pumps before the change, so the update region checked next comes only from the size change.
    PumpUntil([] { return true; });
    SetWindowPos(ui.handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Right after the change the whole of both bars (as far as the window shows them)
    // waits to be drawn again.
    for (HWND redrawn : {bar, status}) {
      RECT whole{}, pending{}, client{};
      GetWindowRect(redrawn, &whole);
      GetClientRect(ui.handle(), &client);
      MapWindowPoints(ui.handle(), HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
      // Only the part of the bar inside the client area counts, mapped into the bar's own
      // coordinates to match its update rect.
      IntersectRect(&whole, &whole, &client);
      MapWindowPoints(HWND_DESKTOP, redrawn, reinterpret_cast<POINT*>(&whole), 2);
      EXPECT_TRUE(GetUpdateRect(redrawn, &pending, FALSE));
      EXPECT_TRUE(EqualRect(&whole, &pending)) << pending.left << "," << pending.top << "," << pending.right << ","
                                               << pending.bottom << " of " << whole.right << "," << whole.bottom;
    }
    PumpUntil([] { return true; });
    ExpectBottomBarShown(ui);
    ExpectStatusParts(ui);
  }
  ShowWindow(ui.handle(), SW_MAXIMIZE);
  PumpUntil([] { return true; });
  ASSERT_TRUE(IsZoomed(ui.handle()));
  ExpectBottomBarShown(ui);
  ExpectStatusParts(ui);
  // After pumping, no update region is left.
  EXPECT_FALSE(GetUpdateRect(bar, nullptr, FALSE));  // drawn by now
  // A long path fits in part 0 of a wide window.
  RECT part{};
  SendMessageW(status, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
  RECT client{};
  GetClientRect(ui.handle(), &client);
  // In a wide window, part 0 is more than the client width minus 170.
  EXPECT_GT(Width(part), Width(client) - 170);
}

// Globals, because the timer callback gets no context.
RECT g_aboutPlace{};
bool g_aboutSeen = false;

void CALLBACK NoteAboutPlaceAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND about = FindWindowW(kAboutWindowClass, nullptr);
  if (!about) return;
  KillTimer(nullptr, timer);
  g_aboutSeen = true;
  GetWindowRect(about, &g_aboutPlace);
  // Records the about box's rect, then closes it with its button, ending the modal loop.
  SendMessageW(AboutControl(about, "按钮1"), BM_CLICK, 0, 0);
}

TEST(ShellLayout, AboutBoxOpensCentredOverTheWindowInItsDesignSize) {
  ShellWindow ui;
  // The second place lies near the screen's corner, and the box must still be centred over the
  // window.
  for (const POINT at : {POINT{300, 200}, POINT{20, 30}}) {
    SetWindowPos(ui.handle(), nullptr, at.x, at.y, 760, 520, SWP_NOZORDER | SWP_NOACTIVATE);
    PumpUntil([] { return true; });
    g_aboutSeen = false;
    // Set before the about command, because SendMessageW returns only after the modal box has
    // closed.
    SetTimer(nullptr, 0, 20, NoteAboutPlaceAndClose);
    SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdAbout, 0), 0);
    ASSERT_TRUE(g_aboutSeen);
    RECT main{};
    GetWindowRect(ui.handle(), &main);
    EXPECT_EQ(Width(g_aboutPlace), 403);
    EXPECT_EQ(Height(g_aboutPlace), 282);
    // Edge sums compare doubled centres without halving. A tolerance of 1 is half a pixel, so an
    // odd size difference may round either way.
    EXPECT_LE(std::abs((g_aboutPlace.left + g_aboutPlace.right) - (main.left + main.right)), 1);
    EXPECT_LE(std::abs((g_aboutPlace.top + g_aboutPlace.bottom) - (main.top + main.bottom)), 1);
  }
}

// ---- DPI ----

int FontHeight(HWND control) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW log{};
  GetObjectW(font, sizeof(log), &log);
  return log.lfHeight;
}

TEST(ShellDpi, AChangeOfDpiRescalesTheLayoutAndTheFontAndBack) {
  ShellWindow ui;
  ASSERT_EQ(ui.window().Dpi(), 96) << "the tests run at 96 DPI";
  const int designFont = FontHeight(ui.control(kTabName));
  // What the system sends when the window moves to a display of 150 %.
  RECT suggested{100, 60, 100 + 1140, 60 + 780};
  // Both axes go to 144. The suggested rect must be taken exactly, as checked below.
  SendMessageW(ui.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  PumpUntil([] { return true; });
  EXPECT_EQ(ui.window().Dpi(), 144);
  RECT outer{};
  GetWindowRect(ui.handle(), &outer);
  EXPECT_TRUE(EqualRect(&outer, &suggested));
  EXPECT_EQ(PlaceInParent(ui.control(kTabName)).top, 47);             // 31 × 1.5, rounded
  EXPECT_EQ(Height(PlaceInParent(ui.control(kPictureBoxName))), 35);  // 23 × 1.5
  EXPECT_EQ(Height(PlaceInParent(ui.control(kShapeFrameName))), 45);  // 30 × 1.5
  // Integer arithmetic, so the expected height is truncated toward zero when the design height is
  // odd.
  EXPECT_EQ(FontHeight(ui.control(kTabName)), designFont * 3 / 2);
  EXPECT_EQ(ListColumnWidth(ui.control(ListDefinition(ListId::PeInfo).control), 0), 300);  // 200 × 1.5
  ExpectBottomBarShown(ui);

  // Going back to 96 must restore the design values exactly, with no rounding left over from 144.
  RECT back{100, 60, 100 + 760, 60 + 520};
  SendMessageW(ui.handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
  PumpUntil([] { return true; });
  EXPECT_EQ(PlaceInParent(ui.control(kTabName)).top, 31);
  EXPECT_EQ(Height(PlaceInParent(ui.control(kPictureBoxName))), 23);
  EXPECT_EQ(FontHeight(ui.control(kTabName)), designFont);
  EXPECT_EQ(ListColumnWidth(ui.control(ListDefinition(ListId::PeInfo).control), 0), 200);
}

// Run by the test entry ui_tests_high_dpi in a prefix set to 144 DPI (TESSOR_EXPECT_DPI=144):
// the window is made for the display's DPI from the start.
TEST(HighDpi, TheWindowStartsScaledForTheDisplay) {
  const char* expected = std::getenv("TESSOR_EXPECT_DPI");
  if (!expected) GTEST_SKIP() << "run by ui_tests_high_dpi in a prefix of another DPI";
  // A non-numeric value gives 0, and the DPI assertion below then fails.
  const int dpi = std::atoi(expected);
  // A program that says it is aware of each display's DPI, as tessor.exe's manifest does.
  using SetAwareness = BOOL(WINAPI*)(HANDLE);
  const auto setAwareness = reinterpret_cast<SetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // Falls back to system-wide awareness when the function is missing or refuses.
  if (!setAwareness || !setAwareness(reinterpret_cast<HANDLE>(-4) /* per monitor, version 2 */)) SetProcessDPIAware();
  ShellWindow ui;
  ASSERT_EQ(ui.window().Dpi(), dpi);
  // MulDiv rounds to nearest: at 144, 31 becomes 46.5, which rounds to 47, the same value the 150
  // % test expects.
  const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  EXPECT_EQ(PlaceInParent(ui.control(kTabName)).top, scaled(31));
  EXPECT_EQ(Height(PlaceInParent(ui.control(kPictureBoxName))), scaled(23));
  EXPECT_EQ(Height(PlaceInParent(ui.control(kShapeFrameName))), scaled(30));
  EXPECT_EQ(FontHeight(ui.control(kTabName)), -scaled(12));
  EXPECT_EQ(ListColumnWidth(ui.control(ListDefinition(ListId::PeInfo).control), 0), scaled(200));
  RECT outer{};
  GetWindowRect(ui.handle(), &outer);
  EXPECT_EQ(Width(outer), scaled(760));
  EXPECT_EQ(Height(outer), scaled(520));
  ExpectBottomBarShown(ui);
  // The progress part's width scales with the DPI too.
  ExpectStatusParts(ui, scaled(160));
}

}  // namespace
}  // namespace tessor::ui
