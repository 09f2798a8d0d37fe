// The plugins in the main window: the page "插件", the menus, the children and the status
// bar, with no plugin, with the fixture plugins beside the test program and with the
// sample plugin in a folder given to the window.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

using tessor::testing::TempDir;
using testing::NoPluginFolder;
using testing::ProgramFolder;
using testing::PumpUntil;
using testing::WindowUnderTest;

// Turns narrow text into the wide strings the controls return, via Wide.
std::wstring W(std::string_view gbk) { return Wide(gbk); }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Texts in position order with separators as empty strings, so a whole menu compares against one
// expected vector; for a null menu GetMenuItemCount gives -1 and the result is empty.
std::vector<std::wstring> MenuTexts(HMENU menu) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t buffer[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
    texts.emplace_back(buffer);
  }
  return texts;
}

// The drop-down menu of the menu bar's entry with this text.
HMENU MenuOf(const WindowUnderTest& ui, std::string_view entry) {
  // Matches an entry's full text including its letter in brackets; nullptr when none matches.
  HMENU bar = GetMenu(ui.handle());
  const std::vector<std::wstring> entries = MenuTexts(bar);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == W(entry)) return GetSubMenu(bar, static_cast<int>(i));
  return nullptr;
}

// What choosing the item at position of menu does.
void Choose(const WindowUnderTest& ui, HMENU menu, int position) {
  // GetMenuItemID gives -1 for a drop-down or a missing position, including the -1 ItemPosition
  // returns, so the assert stops before any command is sent.
  const UINT command = GetMenuItemID(menu, position);
  ASSERT_NE(command, static_cast<UINT>(-1));
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
  // Lets the command's queued effects, such as a page change or child activation, be handled
  // before the caller checks.
  PumpUntil([] { return true; });
}

// The position of the item with this text, or -1.
int ItemPosition(HMENU menu, const std::wstring& text) {
  // Finds the first item whose whole text matches, so an item's tab and shortcut must be part of
  // the text sought.
  const std::vector<std::wstring> texts = MenuTexts(menu);
  const auto found = std::find(texts.begin(), texts.end(), text);
  return found == texts.end() ? -1 : static_cast<int>(found - texts.begin());
}

std::vector<std::wstring> PageTitles(const WindowUnderTest& ui) {
  HWND tab = ui.control(kTabName);
  std::vector<std::wstring> titles;
  // Reads as many titles as the tab control reports, so a plugin page shows up as a fifteenth
  // entry.
  const int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  for (int page = 0; page < count; ++page) {
    wchar_t buffer[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 128;
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(page), reinterpret_cast<LPARAM>(&item));
    titles.emplace_back(buffer);
  }
  return titles;
}

// The pages without plugins: the nine of the design, then "概要", "资源", "目录", "字符串"
// and "十六进制".
std::vector<std::wstring> PageTitlesWithoutPlugins() {
  // The fourteen titles a window without plugins must show, in order.
  std::vector<std::wstring> titles;
  for (const char* title : {"pe信息", "伪代码", "导入表", "PE资源", "区段", "导出表", "保护标记", "支持库", "首页",
                            "概要", "资源", "目录", "字符串", "十六进制"})
    titles.push_back(W(title));
  return titles;
}

int CurrentPage(const WindowUnderTest& ui) {
  return static_cast<int>(SendMessageW(ui.control(kTabName), TCM_GETCURSEL, 0, 0));
}

// What a click on a page's title does.
void ClickPage(const WindowUnderTest& ui, int page) {
  HWND tab = ui.control(kTabName);
  SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  NMHDR header{tab, static_cast<UINT_PTR>(GetDlgCtrlID(tab)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(ui.handle(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  // Unlike a bare notification, this also pumps, so showing or hiding the plugin client has
  // happened before the caller looks.
  PumpUntil([] { return true; });
}

std::wstring Status(const WindowUnderTest& ui) { return StatusText(ui.control(kStatusBarName), 0); }

// The window that holds the plugin children, or none.
HWND ClientOf(const WindowUnderTest& ui) { return FindWindowExW(ui.handle(), nullptr, L"MDICLIENT", nullptr); }

std::vector<HWND> ChildrenOf(HWND client) {
  std::vector<HWND> children;
  // Passes each found child as the start of the next search, walking all direct MDIForm children
  // of the client.
  for (HWND child = FindWindowExW(client, nullptr, L"MDIForm", nullptr); child;
       child = FindWindowExW(client, child, L"MDIForm", nullptr))
    children.push_back(child);
  return children;
}

// WM_MDIGETACTIVE gives the active MDI child, or null when there is none.
HWND ActiveChild(HWND client) { return reinterpret_cast<HWND>(SendMessageW(client, WM_MDIGETACTIVE, 0, 0)); }

// The display area of the selected page, in the main window's client coordinates.
RECT SelectedPageArea(const WindowUnderTest& ui) {
  // The first visible child of the tab control that is not its up-down arrows is taken as the
  // selected page. Its place is relative to the tab control, so it is offset by the tab control's
  // place to compare with the client's place; the result is empty when no page is visible.
  HWND tab = ui.control(kTabName);
  const RECT tabPlace = PlaceInParent(tab);
  for (HWND page = GetWindow(tab, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT)) {
    // The tab control's own arrows, shown when the titles do not fit, are no page.
    wchar_t kind[64] = {};
    GetClassNameW(page, kind, 64);
    if (!IsWindowVisible(page) || std::wstring(kind) == UPDOWN_CLASSW) continue;
    RECT r = PlaceInParent(page);
    OffsetRect(&r, tabPlace.left, tabPlace.top);
    return r;
  }
  return {};
}

// A folder of copies of the sample plugin and of fixture plugins.
std::filesystem::path FolderWith(const TempDir& dir, bool sample, const std::vector<std::wstring>& fixtures) {
  // copy_file throws when the target already exists, so each call needs a fresh TempDir; the
  // folder is named Plugin inside it.
  const auto folder = dir.path() / L"Plugin";
  std::filesystem::create_directories(folder);
  if (sample) std::filesystem::copy_file(TESSOR_HELLO_PLUGIN, folder / L"hello.dll");
  for (const auto& name : fixtures)
    std::filesystem::copy_file(ProgramFolder() / L"plugin-fixtures" / (name + L".dll"), folder / (name + L".dll"));
  return folder;
}

void ExpectNoPluginsShown(const WindowUnderTest& ui) {
  // No plugins shown: the fourteen pages, one item under each of the two menus, and no MDI client
  // at all.
  EXPECT_EQ(PageTitles(ui), PageTitlesWithoutPlugins());
  EXPECT_EQ(MenuTexts(MenuOf(ui, "插件(P)")), std::vector<std::wstring>{W("没有插件")});
  EXPECT_EQ(MenuTexts(MenuOf(ui, "窗口(W)")), std::vector<std::wstring>{W("展开")});
  EXPECT_EQ(ClientOf(ui), nullptr);
}

TEST(PluginsInWindow, WithoutAPluginFolderNothingChanges) {
  WindowUnderTest ui(NoPluginFolder());
  ASSERT_TRUE(ui.handle());
  ExpectNoPluginsShown(ui);
  EXPECT_EQ(Status(ui), L"");
}

// A DLL that is no plugin is counted as failed in the status but adds no page, menu item or
// client.
TEST(PluginsInWindow, FilesThatAreNoPluginsAreCountedAsFailedAndChangeNothingElse) {
  TempDir dir;
  WindowUnderTest ui(FolderWith(dir, false, {L"noexports"}));
  ASSERT_TRUE(ui.handle());
  ExpectNoPluginsShown(ui);
  EXPECT_EQ(Status(ui), W("插件：已加载 0 个，失败 1 个"));
}

TEST(PluginsInWindow, PluginsBesideTheProgramAddThePagePluginLast) {
  WindowUnderTest ui(std::nullopt);  // tests/Plugin: alpha and beta
  ASSERT_TRUE(ui.handle());
  // The plugin page comes last at index 14, and the window still opens on page 0.
  std::vector<std::wstring> titles = PageTitlesWithoutPlugins();
  titles.push_back(W("插件"));
  EXPECT_EQ(PageTitles(ui), titles);
  EXPECT_EQ(kPluginPage, 14);
  EXPECT_EQ(CurrentPage(ui), 0);
  EXPECT_EQ(Status(ui), W("插件：已加载 2 个，失败 0 个"));

  std::vector<std::wstring> plugins = MenuTexts(MenuOf(ui, "插件(P)"));
  // Both lists are sorted before comparing, so the test does not fix the order in which plugins
  // are listed.
  std::sort(plugins.begin(), plugins.end());
  std::vector<std::wstring> expected{W("甲插件"), W("乙插件")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(plugins, expected);

  const std::vector<std::wstring> windowItems = MenuTexts(MenuOf(ui, "窗口(W)"));
  // After the window menu's own item and a separator come the MDI commands, starting with cascade.
  ASSERT_GE(windowItems.size(), 9u);
  EXPECT_EQ(windowItems[0], W("展开"));
  EXPECT_EQ(windowItems[1], L"");
  EXPECT_EQ(windowItems[2], W("层叠(&C)"));

  HWND client = ClientOf(ui);
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(IsWindowVisible(client)) << "hidden on page 0";
  EXPECT_EQ(ChildrenOf(client).size(), 2u);
}

TEST(PluginsInWindow, ChoosingAPluginSelectsItsPageAndActivatesItsChild) {
  WindowUnderTest ui(std::nullopt);
  ASSERT_TRUE(ui.handle());
  HMENU menu = MenuOf(ui, "插件(P)");
  HWND client = ClientOf(ui);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  // Each pass starts on page 0, and choosing the first plugin again shows that a child already
  // created is activated once more rather than left behind.
  for (int position : {0, 1, 0}) {
    ClickPage(ui, 0);
    Choose(ui, menu, position);
    EXPECT_EQ(CurrentPage(ui), kPluginPage);
    EXPECT_TRUE(IsWindowVisible(client));
    HWND active = ActiveChild(client);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(WindowText(active), MenuTexts(menu)[static_cast<std::size_t>(position)]) << "titled by its plugin";
    HWND embedded = GetWindow(active, GW_CHILD);
    ASSERT_NE(embedded, nullptr) << "the plugin's window is inside its child";
    EXPECT_TRUE(IsWindowVisible(embedded));
  }
}

TEST(PluginsInWindow, TheSamplePluginsWindowFillsItsChildOnThePluginPage) {
  TempDir dir;
  WindowUnderTest ui(FolderWith(dir, true, {L"noexports"}));
  ASSERT_TRUE(ui.handle());
  // One sample plugin and one file that is no plugin give counts of 1 and 1.
  EXPECT_EQ(Status(ui), W("插件：已加载 1 个，失败 1 个"));
  HMENU menu = MenuOf(ui, "插件(P)");
  ASSERT_EQ(MenuTexts(menu), std::vector<std::wstring>{W("你好插件")});
  Choose(ui, menu, 0);
  EXPECT_EQ(CurrentPage(ui), kPluginPage);

  HWND client = ClientOf(ui);
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(IsWindowVisible(client));
  const RECT place = PlaceInParent(client);
  const RECT page = SelectedPageArea(ui);
  EXPECT_TRUE(EqualRect(&place, &page)) << "the client lies over the page's area";

  const std::vector<HWND> children = ChildrenOf(client);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(ActiveChild(client), children[0]);
  EXPECT_EQ(WindowText(children[0]), W("你好插件"));
  HWND embedded = GetWindow(children[0], GW_CHILD);
  ASSERT_NE(embedded, nullptr);
  // GA_PARENT is used because GetParent would give the owner, not the parent, for a window without
  // WS_CHILD.
  EXPECT_EQ(GetAncestor(embedded, GA_PARENT), children[0]) << "its style is left as the plugin made it";
  EXPECT_TRUE(IsWindowVisible(embedded));
  RECT inner{}, outer{};
  GetClientRect(children[0], &inner);
  GetWindowRect(embedded, &outer);
  // Only sizes are compared: the plugin window's outer size against its child's client size.
  EXPECT_EQ(Width(outer), Width(inner));
  EXPECT_EQ(Height(outer), Height(inner));
  EXPECT_NE(FindWindowExW(embedded, nullptr, L"BUTTON", nullptr), nullptr) << "the sample's controls";
}

TEST(PluginsInWindow, TheClientIsShownOnlyOnThePluginPageAndFollowsTheLayout) {
  WindowUnderTest ui(std::nullopt);
  ASSERT_TRUE(ui.handle());
  HWND client = ClientOf(ui);
  ASSERT_NE(client, nullptr);
  for (int page = 0; page <= kPluginPage; ++page) {
    ClickPage(ui, page);
    EXPECT_EQ(IsWindowVisible(client) != FALSE, page == kPluginPage) << page;
  }
  // These resizes happen while the plugin page is still selected from the loop above, so the page
  // area measured is the plugin page's.
  for (const auto& size : {SIZE{1000, 700}, SIZE{600, 450}}) {
    SetWindowPos(ui.handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    PumpUntil([] { return true; });
    const RECT place = PlaceInParent(client);
    const RECT page = SelectedPageArea(ui);
    EXPECT_TRUE(EqualRect(&place, &page)) << size.cx;
    RECT tab{};
    tab = PlaceInParent(ui.control(kTabName));
    EXPECT_EQ(place.left, tab.left);
    EXPECT_EQ(Width(place), Width(tab));
    EXPECT_GT(place.top, tab.top) << "below the page titles";
  }
  // Leaving the plugin page hides the client and shows that page's own controls again.
  ClickPage(ui, 1);
  EXPECT_FALSE(IsWindowVisible(client));
  EXPECT_TRUE(IsWindowVisible(ui.control(kPseudoCodeBoxName)));
}

TEST(PluginsInWindow, WindowMenuCommandsReachThePluginChildren) {
  WindowUnderTest ui(std::nullopt);
  ASSERT_TRUE(ui.handle());
  HWND client = ClientOf(ui);
  ASSERT_NE(client, nullptr);
  Choose(ui, MenuOf(ui, "插件(P)"), 0);
  HMENU windowMenu = MenuOf(ui, "窗口(W)");
  HWND before = ActiveChild(client);
  // Items are found by their full text with tab and shortcut; a missing item makes Choose fail its
  // assert rather than send a wrong command.
  Choose(ui, windowMenu, ItemPosition(windowMenu, W("下一个(&N)\tCtrl+F6")));
  EXPECT_NE(ActiveChild(client), before);
  Choose(ui, windowMenu, ItemPosition(windowMenu, W("关闭(&O)\tCtrl+F4")));
  // Closing the active child leaves one of the two, without changing the main window's page or
  // caption.
  EXPECT_EQ(ChildrenOf(client).size(), 1u);
  EXPECT_EQ(CurrentPage(ui), kPluginPage) << "the main window's own page stays";
  EXPECT_EQ(WindowText(ui.handle()), W("Tessor静态逆向 "));
}

}  // namespace
}  // namespace tessor::ui
