/*
 * Drives the real main window through Windows messages and checks it against the design tables. It
 * covers the caption, status, size, parents, the fourteen pages, columns, menus, the length
 * chooser, the open filter, analysis, row selection, copying, image export, the layout formulas
 * and the icon. Each test builds its own WindowUnderTest and acts by sending what a user's click
 * would send: tab notifications, list item state changes and WM_COMMAND. It then pumps messages
 * until background work ends before it reads text or cells back. Analysis results are compared
 * with the window's own snapshot tables rather than fixed values, and tests needing the built
 * sample skip when it is absent.
 */
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/pages.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "ui/main_window_design.h"
#include "app/translation_jobs.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

using testing::PumpUntil;
using testing::SampleFile;
using testing::WindowUnderTest;

// Turns narrow text into the wide strings the controls return, via Wide, so every comparison is
// wide against wide.
std::wstring W(std::string_view gbk) { return Wide(gbk); }

// The core's translation of one row of the subroutine list.
std::string TranslateSubroutine(const Analysis& analysis, std::size_t row) {
  // Calls the core directly with the same listing and context of the analysis, giving an expected
  // pseudo-code text that does not depend on the window.
  return TranslateListing(analysis.subroutines.at(row).listing, TranslationContextOf(analysis));
}

// Lists are found by the control name their ListDefinition gives, so tests address them by ListId
// only.
HWND ListOf(const WindowUnderTest& ui, ListId id) { return ui.control(ListDefinition(id).control); }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Reads by position, not command ID, so a separator comes back as an empty string; the zeroed
// buffer also makes a failed read empty.
std::wstring MenuText(HMENU menu, int position) {
  wchar_t buffer[256] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), buffer, 256, MF_BYPOSITION);
  return buffer;
}

// TCM_GETITEMW copies at most cchTextMax characters into the caller's buffer; zeroing it first
// makes an out-of-range page read as an empty title.
std::wstring TabTitle(HWND tab, int page) {
  wchar_t buffer[128] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 128;
  SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(page), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// TCM_GETCURSEL gives the selected index, or -1 when no page is selected.
int CurrentPage(const WindowUnderTest& ui) {
  return static_cast<int>(SendMessageW(ui.control(kTabName), TCM_GETCURSEL, 0, 0));
}

// What a click on a page's title does.
void ClickPage(const WindowUnderTest& ui, int page) {
  HWND tab = ui.control(kTabName);
  SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  NMHDR header{tab, static_cast<UINT_PTR>(GetDlgCtrlID(tab)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(ui.handle(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// What a click on a row does: it becomes the focused and selected row.
void ClickRow(HWND list, int row) {
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  state.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// Text of the status bar's first part.
std::wstring Status(const WindowUnderTest& ui) { return StatusText(ui.control(kStatusBarName), 0); }

// For every list in kLists, row counts must equal the snapshot table's exactly, while cells are
// compared for at most the first five rows across all columns. The ASSERT on an empty snapshot
// only returns from this helper, so the calling test carries on.
void ExpectListsShowSnapshot(const WindowUnderTest& ui) {
  const AnalysisSnapshot& snapshot = ui.window().Snapshot();
  ASSERT_TRUE(snapshot);
  for (const auto& def : kLists) {
    // Adds a per-list marker to any failure below; the list's numeric id is also streamed with
    // each expectation.
    SCOPED_TRACE(Gbk(W(def.control)).size());
    HWND list = ListOf(ui, def.id);
    const ReportTable& table = snapshot->report.Table(def.id);
    ASSERT_EQ(ListRowCount(list), static_cast<int>(table.RowCount())) << static_cast<int>(def.id);
    // For a table of 3 rows all 3 are compared; for 200 rows only rows 0 to 4.
    for (std::size_t row = 0; row < std::min<std::size_t>(table.RowCount(), 5); ++row)
      for (std::size_t column = 0; column < table.ColumnCount(); ++column)
        EXPECT_EQ(ListCell(list, static_cast<int>(row), static_cast<int>(column)), W(table.Cell(row, column)))
            << static_cast<int>(def.id) << " " << row << " " << column;
  }
}

// Expands to a bare if with GTEST_SKIP, so it must stand as a statement at the top of a test body,
// before any window is created.
#define REQUIRE_SAMPLE() \
  if (SampleFile("64", "sample.exe").empty()) GTEST_SKIP() << "the sample was not built"

// The caption keeps its trailing space until a file is analysed; the outer size is the one the
// window is created with and every list starts empty.
TEST(MainWindow, OpensWithTheDesignCaptionEmptyStatusAndTheCreatedSize) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.handle());
  EXPECT_EQ(WindowText(ui.handle()), W("Tessor静态逆向 "));
  EXPECT_EQ(Status(ui), L"");
  RECT outer{};
  GetWindowRect(ui.handle(), &outer);
  EXPECT_EQ(Width(outer), 760);
  EXPECT_EQ(Height(outer), 520);
  for (const auto& def : kLists) EXPECT_EQ(ListRowCount(ListOf(ui, def.id)), 0);
}

// A control with a page index sits on a page that is itself a child of the tab control, hence the
// grandparent check; otherwise its named parent, or the main window when no parent is named. Only
// labels have their text checked.
TEST(MainWindow, HasEveryControlOfTheDesignUnderItsParent) {
  WindowUnderTest ui;
  for (const auto& def : kMainWindowControls) {
    HWND control = ui.control(def.name);
    ASSERT_TRUE(control) << Gbk(W(def.name));
    if (def.page >= 0) {
      EXPECT_EQ(GetParent(GetParent(control)), ui.control(kTabName));
    } else if (!def.parent.empty()) {
      EXPECT_EQ(GetParent(control), ui.control(def.parent));
    } else {
      EXPECT_EQ(GetParent(control), ui.handle());
    }
    if (!def.text.empty() && def.kind == ControlKind::Label) {
      EXPECT_EQ(WindowText(control), W(def.text));
    }
  }
  // Left edges within the parent, and the seven toolbar buttons, as placed by the design.
  EXPECT_EQ(PlaceInParent(ui.control("标签1")).left, 88);
  EXPECT_EQ(PlaceInParent(ui.control("标签2")).left, 400);
  EXPECT_EQ(PlaceInParent(ui.control(kLengthChooserName)).left, 504);
  EXPECT_EQ(PlaceInParent(ui.control(kToolbarName)).left, 5);
  EXPECT_EQ(SendMessageW(ui.control(kToolbarName), TB_BUTTONCOUNT, 0, 0), 7);
}

// After a click on a list's page, that list alone of all in kLists is visible.
TEST(MainWindow, HasTheNineDesignedPagesThenTheAddedPagesInOrder) {
  WindowUnderTest ui;
  HWND tab = ui.control(kTabName);
  ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 14);
  const char* titles[] = {"pe信息", "伪代码", "导入表", "PE资源", "区段", "导出表", "保护标记",
                          "支持库", "首页",   "概要",   "资源",   "目录", "字符串", "十六进制"};
  for (int page = 0; page < 14; ++page) EXPECT_EQ(TabTitle(tab, page), W(titles[page]));
  for (const auto& def : kLists) {
    ClickPage(ui, def.page);
    EXPECT_EQ(CurrentPage(ui), def.page);
    EXPECT_TRUE(IsWindowVisible(ListOf(ui, def.id))) << def.page;
    for (const auto& other : kLists) {
      if (other.page != def.page) {
        EXPECT_FALSE(IsWindowVisible(ListOf(ui, other.id)));
      }
    }
  }
  ClickPage(ui, 1);
  EXPECT_TRUE(IsWindowVisible(ui.control(kPseudoCodeBoxName)));
  // The added pages, each with its own controls; the resource views wait for a leaf.
  const std::pair<int, std::string_view> controls[] = {
      {9, kOverviewListName},   {9, kEntropyChartName},  {10, kResourceTreeName},
      {11, kDirectoryTreeName}, {12, kStringFilterName}, {12, kEncodingChoiceName},
      {12, kStringCountName},   {12, kStringListName},   {13, kHexViewName}};
  // On each added page exactly the controls paired with that page number are visible, and no list
  // of kLists.
  for (int page = 9; page < 14; ++page) {
    ClickPage(ui, page);
    EXPECT_EQ(CurrentPage(ui), page);
    for (const auto& [other, otherName] : controls)
      EXPECT_EQ(IsWindowVisible(ui.control(otherName)) != FALSE, other == page) << page << " " << other;
    for (const auto& def : kLists) EXPECT_FALSE(IsWindowVisible(ListOf(ui, def.id)));
  }
  // The directory list shows as soon as its page does, with no choice in its tree needed.
  ClickPage(ui, 11);
  EXPECT_TRUE(IsWindowVisible(ui.control(kDirectoryListName)));
  for (std::string_view view : {kResourceListName, kResourceTextName, kResourcePictureName})
    EXPECT_FALSE(IsWindowVisible(ui.control(view)));
}

// The lambda checks each given column's title and width in order, then reads one column past the
// last and expects an empty title, proving there are no extra columns.
TEST(MainWindow, ListsHaveTheirColumnTitlesAndWidths) {
  WindowUnderTest ui;
  const auto expect = [&](ListId id, std::initializer_list<std::pair<const char*, int>> columns) {
    HWND list = ListOf(ui, id);
    int column = 0;
    for (const auto& [title, width] : columns) {
      EXPECT_EQ(ListColumnTitle(list, column), W(title));
      EXPECT_EQ(ListColumnWidth(list, column), width);
      ++column;
    }
    EXPECT_EQ(ListColumnTitle(list, column), L"");
  };
  expect(ListId::PeInfo, {{"名称", 200}, {"基地址", 300}});
  expect(ListId::Subroutines, {{"名称", 160}, {"地址", 100}, {"库名", 100}, {"OD假名称", 200}});
  expect(ListId::Imports, {{"Thunk RAV", 80},
                           {"Thunk 偏移", 80},
                           {"Thunk 值", 80},
                           {"提示/序数", 80},
                           {"API 名称", 200},
                           {"DLL名称", 160}});
  expect(ListId::Images,
         {{"PE文件", 110}, {"起点", 100}, {"长度", 100}, {"运行平台", 70}, {"项目格式", 120}, {"后缀名", 100}});
  expect(ListId::Sections,
         {{"名称", 80}, {"V.偏移", 80}, {"V.大小", 80}, {"R.偏移", 80}, {"R.大小", 80}, {"标志", 80}});
  expect(ListId::Exports, {{"序数", 80}, {"RAV", 80}, {"偏移", 80}, {"名称", 200}});
  expect(ListId::Markers, {{"保护标记", 200}, {"数据", 500}});
  expect(ListId::Signatures, {{"名称", 160}, {"地址", 100}, {"库名", 200}});
  expect(ListId::Home, {{"名称", 500}});
  // An owner-data list holds no item data of its own; the window supplies each cell when the list
  // asks, and only the row count sets its size.
  EXPECT_TRUE(GetWindowLongPtrW(ListOf(ui, ListId::PeInfo), GWL_STYLE) & LVS_OWNERDATA);
}

// The item count of each drop-down is asserted before its texts, so the inner loop can never index
// past the expected vector.
TEST(MainWindow, MenuBarHasItsLiteralTexts) {
  WindowUnderTest ui;
  HMENU bar = GetMenu(ui.handle());
  ASSERT_TRUE(bar);
  ASSERT_EQ(GetMenuItemCount(bar), 7);
  const char* entries[] = {"文件(F)", "编辑(E)", "调试(D)", "插件(P)", "选项(T)", "窗口(W)", "关于(H)"};
  // "文件(F)": the designed "打开", then the shell's items (a separator has no text).
  const std::vector<std::vector<const char*>> items = {{"打开", "保存报告…", "重新分析", "", "退出"},
                                                       {"撤销", "重复"},
                                                       {"启动"},
                                                       {"没有插件"},
                                                       {"窗口设置"},
                                                       {"展开"},
                                                       {"帮助", "关于"}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(MenuText(bar, i), W(entries[i]));
    HMENU sub = GetSubMenu(bar, i);
    ASSERT_EQ(GetMenuItemCount(sub), static_cast<int>(items[static_cast<std::size_t>(i)].size()));
    for (int k = 0; k < GetMenuItemCount(sub); ++k)
      EXPECT_EQ(MenuText(sub, k), W(items[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]));
  }
}

// Each named popup has exactly one item and is none of the bar's drop-downs, so it appears only
// when shown as a context menu.
TEST(MainWindow, HiddenMenusHoldTheirOneItem) {
  WindowUnderTest ui;
  const std::pair<const char*, const char*> menus[] = {
      {"导出资源菜单", "导出全部资源"}, {"导出表菜单", "复制"}, {"资源树菜单", "导出"}, {"结构列表菜单", "复制"}};
  HMENU bar = GetMenu(ui.handle());
  for (const auto& [name, item] : menus) {
    HMENU menu = ui.window().PopupMenu(name);
    ASSERT_TRUE(menu) << item;
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_EQ(MenuText(menu, 0), W(item));
    for (int i = 0; i < GetMenuItemCount(bar); ++i) EXPECT_NE(GetSubMenu(bar, i), menu);
  }
}

// Commands of items with no handler, once their messages are handled, leave caption, status and
// selected page as they started.
TEST(MainWindow, ItemsWithoutHandlersChangeNothing) {
  WindowUnderTest ui;
  for (int command : {kCmdUndo, kCmdRedo, kCmdStart, kCmdNoPlugins, kCmdWindowSettings, kCmdExpand, kCmdHelp})
    SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
  // A predicate that is already true lets the queued messages be handled before the checks.
  PumpUntil([] { return true; });
  EXPECT_EQ(WindowText(ui.handle()), W("Tessor静态逆向 "));
  EXPECT_EQ(Status(ui), L"");
  EXPECT_EQ(CurrentPage(ui), 0);
}

// The chooser shows 2000 while its only list item is the whole .text section; the other combo box
// starts empty.
TEST(MainWindow, LengthChooserStartsWith2000AndOffersTheWholeSection) {
  WindowUnderTest ui;
  HWND chooser = ui.control(kLengthChooserName);
  EXPECT_EQ(WindowText(chooser), L"2000");
  ASSERT_EQ(SendMessageW(chooser, CB_GETCOUNT, 0, 0), 1);
  wchar_t item[64] = {};
  SendMessageW(chooser, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(std::wstring(item), W("整个.text"));
  EXPECT_EQ(WindowText(ui.control("组合框1")), L"");
}

// Description and pattern strings each end in a NUL and one more NUL ends the list; each NUL is
// appended as a character so it stays inside the string.
TEST(MainWindow, OpenDialogFilterOffersExecutablesAndAllFiles) {
  const std::wstring filter = OpenDialogFilter();
  const std::wstring expected = W("可执行文件") + std::wstring(1, L'\0') + L"*.exe;*.dll;*.sys" + L'\0' +
                                W("所有文件") + L'\0' + L"*.*" + L'\0' + L'\0';
  EXPECT_EQ(filter, expected);
}

// AnalyseFile returns before the work is done: the status and page 1 change at once, and only
// after pumping until AnalysisPending turns false do the caption, status and lists carry the
// result.
TEST(MainWindow, AnalysisShowsProgressThenCaptionStatusAndEveryList) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  const auto path = SampleFile("64", "sample.exe");
  ui.window().AnalyseFile(path);
  EXPECT_EQ(Status(ui), W("分析中"));
  EXPECT_EQ(CurrentPage(ui), 1);
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().AnalysisPending(); }));
  EXPECT_EQ(WindowText(ui.handle()), W("Tessor静态逆向 - ") + path.native());
  EXPECT_EQ(Status(ui), W("已分析大概代码 - ") + path.native());
  EXPECT_GT(ListRowCount(ListOf(ui, ListId::PeInfo)), 0);
  EXPECT_GT(ListRowCount(ListOf(ui, ListId::Subroutines)), 0);
  EXPECT_GT(ListRowCount(ListOf(ui, ListId::Imports)), 0);
  EXPECT_GT(ListRowCount(ListOf(ui, ListId::Sections)), 0);
  ExpectListsShowSnapshot(ui);
}

// A good analysis runs first so the lists hold rows; ui.Analyse still returns true for the missing
// file, so the failure shows only through the status and the now empty lists.
TEST(MainWindow, FileThatCannotBeOpenedShowsEmptyListsAndSaysSo) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  const std::filesystem::path missing = SampleFile("64", "no-such-file.exe");
  ASSERT_TRUE(ui.Analyse(missing));
  EXPECT_EQ(Status(ui), W("无法打开文件 - ") + missing.native());
  for (const auto& def : kLists) EXPECT_EQ(ListRowCount(ListOf(ui, def.id)), 0);
}

// Two requests with no pumping between: the caption and snapshot must name the second file, so the
// test fails if the first's result is the one shown at the end.
TEST(MainWindow, NewRequestSupersedesTheRunningOne) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  const auto first = SampleFile("64", "sample.exe");
  const auto second = SampleFile("64", "sample.dll");
  ui.window().AnalyseFile(first);
  ui.window().AnalyseFile(second);
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().AnalysisPending(); }));
  EXPECT_EQ(WindowText(ui.handle()), W("Tessor静态逆向 - ") + second.native());
  EXPECT_EQ(ui.window().Snapshot()->filePath, second);
  ExpectListsShowSnapshot(ui);
}

// Uses the window's drop target directly: DragEnter must accept a copy, and Drop of two files
// starts analysis of the first only. The test releases the data object it created once Drop
// returns.
TEST(MainWindow, DropOfSeveralFilesAnalysesTheFirst) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  IDropTarget* target = ui.window().DropTarget();
  ASSERT_TRUE(target);
  const auto first = SampleFile("64", "sample.dll");
  IDataObject* data = testing::CreateFileListData({first.native(), SampleFile("64", "sample.exe").native()});
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragEnter(data, MK_LBUTTON, {10, 10}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // effect is in and out, so it is reset to the offered copy before Drop.
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->Drop(data, 0, {10, 10}, &effect), S_OK);
  data->Release();
  EXPECT_EQ(Status(ui), W("分析中"));
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().AnalysisPending(); }));
  EXPECT_EQ(WindowText(ui.handle()), W("Tessor静态逆向 - ") + first.native());
  EXPECT_EQ(Status(ui), W("已分析大概代码 - ") + first.native());
  EXPECT_GT(ListRowCount(ListOf(ui, ListId::Exports)), 0);
  ExpectListsShowSnapshot(ui);
}

// A PE32 with one code section of 0x120 bytes; the expected text is the raw size the builder
// reports, which must be under 2000 for the chooser's correction to show.
TEST(MainWindow, LengthChooserIsCorrectedToTheCodeSectionLength) {
  tessor::testing::PeBuilder builder(tessor::testing::ImageKind::Pe32);
  tessor::testing::Bytes code(0x120, 0x90);
  code[0] = 0x55;
  code[1] = 0x8B;
  code[2] = 0xEC;
  code[0x11F] = 0xC3;
  builder.AddSection({".text", code, tessor::testing::kCode});
  const auto image = builder.Build();
  tessor::testing::TempDir dir;
  const auto path = dir.Write("short.exe", image.bytes);
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path));
  const auto rawSize = image.sections.at(0).rawSize;
  ASSERT_LT(rawSize, 2000u);
  EXPECT_EQ(WindowText(ui.control(kLengthChooserName)), std::to_wstring(rawSize));
  EXPECT_EQ(ui.window().Snapshot()->lengthText, std::to_string(rawSize));
}

// One click and a wait show row 2's translation; three clicks without waiting empty the box at
// once, and only the last clicked row's translation arrives.
TEST(MainWindow, SelectingSubroutineRowsShowsTheLastRowsTranslation) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  const AnalysisSnapshot snapshot = ui.window().Snapshot();
  ASSERT_GE(snapshot->subroutines.size(), 4u);
  HWND list = ListOf(ui, ListId::Subroutines);
  HWND box = ui.control(kPseudoCodeBoxName);

  ClickRow(list, 2);
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
  EXPECT_EQ(WindowText(box), W(TranslateSubroutine(*snapshot, 2)));
  EXPECT_FALSE(WindowText(box).empty());

  for (int row : {0, 1, 3}) ClickRow(list, row);
  EXPECT_EQ(WindowText(box), L"");
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
  EXPECT_EQ(WindowText(box), W(TranslateSubroutine(*snapshot, 3)));
}

// A second analysis leaves the pseudo-code box empty although it held the first file's
// translation.
TEST(MainWindow, NewAnalysisEmptiesThePseudoCodeBox) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  ClickRow(ListOf(ui, ListId::Subroutines), 0);
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
  ASSERT_FALSE(WindowText(ui.control(kPseudoCodeBoxName)).empty());
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.dll")));
  EXPECT_EQ(WindowText(ui.control(kPseudoCodeBoxName)), L"");
}

// With no export row selected the command leaves the clipboard as set; after selecting row 0 it
// copies column 3, the name column of the exports list.
TEST(MainWindow, CopyPutsTheSelectedExportNameOnTheClipboard) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.dll")));
  testing::SetClipboardText(L"unchanged");
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdCopyExportName, 0), 0);
  EXPECT_EQ(testing::ClipboardText(), L"unchanged");

  HWND exports = ListOf(ui, ListId::Exports);
  ASSERT_GT(ListRowCount(exports), 0);
  ClickRow(exports, 0);
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdCopyExportName, 0), 0);
  EXPECT_EQ(testing::ClipboardText(), ListCell(exports, 0, 3));
  EXPECT_EQ(testing::ClipboardText(), L"SampleChecksum");
}

// The carrier file is the EXE's bytes followed by the DLL's, so it holds two images back to back;
// export then writes one file per listed image.
TEST(MainWindow, ExportAllImagesReportsTheFilesWritten) {
  REQUIRE_SAMPLE();
  tessor::testing::TempDir dir;
  auto bytes = tessor::testing::ReadAll(SampleFile("64", "sample.exe"));
  const auto dll = tessor::testing::ReadAll(SampleFile("64", "sample.dll"));
  bytes.insert(bytes.end(), dll.begin(), dll.end());
  const auto path = dir.Write("carrier.exe", bytes);
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path));
  const int images = ListRowCount(ListOf(ui, ListId::Images));
  ASSERT_GT(images, 0);
  // This folder does not exist beforehand; iterating it below would throw if the export had not
  // created it.
  const auto folder = dir.path() / "out";
  ui.window().ExportAllImagesTo(folder);
  const std::wstring status = Status(ui);
  // A substring search, so a count of 2 would also match inside 12.
  EXPECT_NE(status.find(std::to_wstring(images)), std::wstring::npos);
  EXPECT_EQ(status.find(W("失败")), std::wstring::npos);
  int written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) written += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(written, images);
}

// The outer window size a layout case resizes to.
struct LayoutCase {
  int width, height;
};

class MainWindowLayout : public ::testing::TestWithParam<LayoutCase> {};

// Checks places against formulas in the outer width and height and the client height. TW and TH
// are the tab control's size, and pages sit under a 28-pixel title strip. std::max(0, ...) covers
// sizes where a formula goes negative: at 360 wide TW is 342, so the pseudo-code box's 342 - 405 =
// -63 is expected as 0.
TEST_P(MainWindowLayout, PlacesControlsByTheFormulas) {
  WindowUnderTest ui;
  SetWindowPos(ui.handle(), nullptr, 0, 0, GetParam().width, GetParam().height, SWP_NOMOVE | SWP_NOZORDER);
  PumpUntil([] { return true; });
  RECT outer{}, client{};
  GetWindowRect(ui.handle(), &outer);
  GetClientRect(ui.handle(), &client);
  // These locals shadow the helper W within this test.
  const int W = Width(outer), H = Height(outer), C = Height(client);
  ASSERT_EQ(W, GetParam().width);

  // The bottom bar follows the outer height, not the client height: top H - 100, as wide as the
  // whole window.
  const RECT bar = PlaceInParent(ui.control(kPictureBoxName));
  EXPECT_EQ(bar.left, 1);
  EXPECT_EQ(bar.top, H - 100);
  EXPECT_EQ(Width(bar), W);
  EXPECT_EQ(Height(bar), 23);

  const RECT tab = PlaceInParent(ui.control(kTabName));
  EXPECT_EQ(tab.left, 1);
  EXPECT_EQ(tab.top, 31);
  EXPECT_EQ(Width(tab), W - 18);
  EXPECT_EQ(Height(tab), C - 74);

  const RECT frame = PlaceInParent(ui.control(kShapeFrameName));
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.top, 0);
  EXPECT_EQ(Width(frame), W - 1);
  EXPECT_EQ(Height(frame), 30);

  const int TW = W - 18, TH = C - 74;
  for (const auto& def : kLists) {
    const RECT r = PlaceInParent(ListOf(ui, def.id));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // The subroutines list keeps a fixed width of 400 whatever the window size.
    EXPECT_EQ(Width(r), def.id == ListId::Subroutines ? 400 : TW) << static_cast<int>(def.id);
    EXPECT_EQ(Height(r), TH - 28);
  }
  // Right of the list a splitter 5 wide, then the pseudo-code box below the 26 pixels of
  // the switch between "伪代码" and "汇编".
  const RECT box = PlaceInParent(ui.control(kPseudoCodeBoxName));
  EXPECT_EQ(box.left, 405);
  EXPECT_EQ(box.top, 26);
  EXPECT_EQ(Width(box), std::max(0, TW - 405));
  EXPECT_EQ(Height(box), std::max(0, TH - 28 - 26));

  // The structure pages: a tree 260 wide along the left, the list or view beside it.
  for (std::string_view tree : {kResourceTreeName, kDirectoryTreeName}) {
    const RECT r = PlaceInParent(ui.control(tree));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(Width(r), 260);
    EXPECT_EQ(Height(r), TH - 28);
  }
  // Views beside a tree start at 260 and take the rest, floored at zero width.
  for (std::string_view view : {kResourceListName, kResourceTextName, kResourcePictureName, kDirectoryListName}) {
    const RECT r = PlaceInParent(ui.control(view));
    EXPECT_EQ(r.left, 260);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(Width(r), std::max(0, TW - 260));
    EXPECT_EQ(Height(r), TH - 28);
  }

  // "概要": the list along the top as wide as the page, the chart below it to the bottom,
  // at least 150 high.
  const RECT overview = PlaceInParent(ui.control(kOverviewListName));
  const RECT chart = PlaceInParent(ui.control(kEntropyChartName));
  EXPECT_EQ(overview.left, 0);
  EXPECT_EQ(overview.top, 0);
  EXPECT_EQ(Width(overview), TW);
  EXPECT_EQ(chart.left, 0);
  EXPECT_EQ(chart.top, overview.bottom);
  EXPECT_EQ(Width(chart), TW);
  EXPECT_EQ(chart.bottom, TH - 28);
  // When the page is shorter than 150, the chart is only required to be as high as the whole page.
  EXPECT_GE(Height(chart), std::min(150, TH - 28));
  // "字符串": the bar's controls where designed, the count to 6 pixels from the right, the
  // list below the bar.
  const RECT filter = PlaceInParent(ui.control(kStringFilterName));
  EXPECT_EQ(filter.left, 40);
  EXPECT_EQ(filter.top, 3);
  EXPECT_EQ(Width(filter), 240);
  // The count's right edge is TW - 6 but never left of 452: at TW 342 that gives 336, so it is
  // expected at 452, a zero-width control.
  const RECT count = PlaceInParent(ui.control(kStringCountName));
  EXPECT_EQ(count.left, 452);
  EXPECT_EQ(count.right, std::max(452, TW - 6));
  const RECT strings = PlaceInParent(ui.control(kStringListName));
  EXPECT_EQ(strings.left, 0);
  EXPECT_EQ(strings.top, 29);
  EXPECT_EQ(Width(strings), TW);
  // The string list ends at the page bottom, and never above its own top of 29.
  EXPECT_EQ(strings.bottom, std::max(29, TH - 28));
}

// The created size, a larger one, and one where TW is under 405, which drives every clamped case
// above.
INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowLayout,
                         ::testing::Values(LayoutCase{760, 520}, LayoutCase{1000, 700}, LayoutCase{360, 420}));

// A worked example of the layout, computed by hand from the design for a client area of
// 900 x 500. Of the window's own frame only the thicknesses of Wine's default desktop
// enter: 4 pixels of border a side, and above the client the top border, the caption and
// the menu bar, 46 pixels in all; so the outer size is 908 x 546.
//   bottom bar "图片框2": left 1, top 546 - 100 = 446, the outer width 908, 23 high
//   strip "外形框1": at 0, 0; 908 - 1 = 907 wide, 30 high as designed
//   tab control: at 1, 31; 908 - 18 = 890 wide, 500 - 74 = 426 high
//   a page below the 28 pixels of page titles: at 0, 28; 890 wide, 426 - 28 = 398 high
//   a list filling its page: at 0, 0; 890 x 398
//   the subroutines' list: 400 x 398; the splitter beside it at 400, 0: 5 x 398; the switch
//   strip above the right side 26 high; the pseudo-code box at 405, 26: 485 x 372
//   a tree of "资源" or "目录": 260 x 398; the view or list beside it at 260, 0: 630 x 398
//   on "字符串" the count from 452, 7 to 890 - 6 = 884, 7 + 18 = 25; the list from 0, 29 to 890, 398
TEST(MainWindow, ResizedWindowPlacesItsControlsAsTheWorkedExample) {
  // The client size is asserted first, so the hand-computed places are only checked when the frame
  // matches the example.
  WindowUnderTest ui;
  SetWindowPos(ui.handle(), nullptr, 0, 0, 908, 546, SWP_NOMOVE | SWP_NOZORDER);
  PumpUntil([] { return true; });
  RECT client{};
  GetClientRect(ui.handle(), &client);
  ASSERT_EQ(Width(client), 900) << "the example assumes Wine's default frame";
  ASSERT_EQ(Height(client), 500) << "the example assumes Wine's default frame";

  struct Expected {
    HWND control;
    RECT place;  // left, top, right, bottom in the parent
  };
  // Rectangles are left, top, right, bottom; the tab control at 1, 31, 890 wide and 426 high,
  // gives right 891 and bottom 31 + 426 = 457.
  const Expected cases[] = {
      {ui.control(kPictureBoxName), {1, 446, 909, 469}},
      {ui.control(kShapeFrameName), {0, 0, 907, 30}},
      {ui.control(kTabName), {1, 31, 891, 457}},
      {GetParent(ListOf(ui, ListId::PeInfo)), {0, 28, 890, 426}},
      {ListOf(ui, ListId::PeInfo), {0, 0, 890, 398}},
      {ListOf(ui, ListId::Imports), {0, 0, 890, 398}},
      {ListOf(ui, ListId::Home), {0, 0, 890, 398}},
      {ListOf(ui, ListId::Subroutines), {0, 0, 400, 398}},
      {ui.control(kPseudoCodeBoxName), {405, 26, 890, 398}},
      {ui.control(kResourceTreeName), {0, 0, 260, 398}},
      {ui.control(kResourceTextName), {260, 0, 890, 398}},
      {ui.control(kDirectoryListName), {260, 0, 890, 398}},
      {ui.control(kStringCountName), {452, 7, 884, 25}},
      {ui.control(kStringListName), {0, 29, 890, 398}},
  };
  for (const Expected& c : cases) {
    // Names the failing control by its text and control ID.
    SCOPED_TRACE(WindowText(c.control) + L" " + std::to_wstring(GetDlgCtrlID(c.control)));
    const RECT r = PlaceInParent(c.control);
    EXPECT_EQ(r.left, c.place.left);
    EXPECT_EQ(r.top, c.place.top);
    EXPECT_EQ(r.right, c.place.right);
    EXPECT_EQ(r.bottom, c.place.bottom);
  }
}

// The title bar and the taskbar show the program's icon (its first icon group, the one
// make-icon.py draws: navy around a white ring), big and small.
TEST(MainWindow, ShowsTheProgramsIcon) {
  // For the big and the small icon: the colour bitmap is as wide as the system metric for that
  // size. Drawn over white, the pixel at (1, size / 2) is the expected navy, and the corner keeps
  // each channel at least 0xE0.
  testing::WindowUnderTest ui;
  for (const auto& [which, size] :
       {std::pair{ICON_BIG, GetSystemMetrics(SM_CXICON)}, std::pair{ICON_SMALL, GetSystemMetrics(SM_CXSMICON)}}) {
    SCOPED_TRACE(which == ICON_BIG ? "big" : "small");
    // WM_GETICON hands back the window's icon without passing ownership, so the icon itself is not
    // destroyed here.
    auto icon = reinterpret_cast<HICON>(SendMessageW(ui.handle(), WM_GETICON, static_cast<WPARAM>(which), 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates colour and mask bitmaps that the caller owns; they are deleted at the
    // end of each pass.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // Drawn on white: the middle of the left edge is the mark's navy.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(GetPixel(dc, 1, size / 2), RGB(0x1F, 0x3A, 0x5F));
    // The rounded corner lets the white through (at 16 pixels its edge is smoothed a little).
    const COLORREF corner = GetPixel(dc, 0, 0);
    EXPECT_GE(std::min({GetRValue(corner), GetGValue(corner), GetBValue(corner)}), 0xE0) << std::hex << corner;
    // The old bitmap is selected back before the canvas is deleted, since a bitmap still selected
    // into a device context cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

}  // namespace
}  // namespace tessor::ui
