// The report lists as a user works them: sorting by a click on a column title (by value or
// by text, reversed, then back to the analysis's order), several rows selected and copied,
// the find bar narrowing the current page's rows, columns fitted to their cells, room for
// 64-bit values, the imports' DLL names, a new file starting every list afresh, and a
// subroutine selected by its row in the analysis whatever the list shows. The files are
// built here with known imports, and the MinGW samples.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "app/pages.h"
#include "app/translation_jobs.h"
#include "pseudocode/translate.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

namespace pe = tessor::testing;
using testing::PumpUntil;
using testing::SampleFile;
using testing::WindowUnderTest;

using Rows = std::vector<std::vector<std::wstring>>;

std::wstring W(std::string_view gbk) { return Wide(gbk); }

HWND ListOf(const WindowUnderTest& ui, ListId id) { return ui.control(ListDefinition(id).control); }
HWND HeaderOf(HWND list) { return reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)); }

int ColumnCount(HWND list) { return static_cast<int>(SendMessageW(HeaderOf(list), HDM_GETITEMCOUNT, 0, 0)); }

Rows RowsOf(HWND list) {
  Rows rows;
  const int columns = ColumnCount(list);
  for (int row = 0; row < ListRowCount(list); ++row) {
    rows.emplace_back();
    for (int column = 0; column < columns; ++column) rows.back().push_back(ListCell(list, row, column));
  }
  return rows;
}

// What a click on a page's title does.
void ClickPage(const WindowUnderTest& ui, int page) {
  HWND tab = ui.control(kTabName);
  SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  NMHDR header{tab, static_cast<UINT_PTR>(GetDlgCtrlID(tab)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(ui.handle(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The mouse pressed and let go on a column's title, as the header control receives it.
void ClickColumnTitle(HWND list, int column) {
  HWND header = HeaderOf(list);
  RECT item{};
  SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
}

// A double-click on the divider at the right edge of a column's title.
void DoubleClickDivider(HWND list, int column) {
  HWND header = HeaderOf(list);
  RECT item{};
  SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM(item.right - 1, (item.top + item.bottom) / 2);
  SendMessageW(header, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
}

// The sort arrow a column's title shows: +1 up, -1 down, 0 none.
int SortArrow(HWND list, int column) {
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  SendMessageW(HeaderOf(list), HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  return (item.fmt & HDF_SORTUP) ? 1 : (item.fmt & HDF_SORTDOWN) ? -1 : 0;
}

void SelectRows(HWND list, std::initializer_list<int> rows) {
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  for (const int row : rows) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
}

void Command(const WindowUnderTest& ui, int command) {
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// Types `text` into an edit box key by key.
void Type(HWND edit, const std::wstring& text) {
  for (const wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

void Press(HWND control, WORD key) {
  SendMessageW(control, WM_KEYDOWN, key, 1);
  SendMessageW(control, WM_KEYUP, key, 0xC0000001);
}

// The menu a right-click on a list shows.
HMENU RightClick(const WindowUnderTest& ui, HWND list, int row) {
  return testing::MenuShownDuring([&] {
    NMITEMACTIVATE click{};
    click.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(NM_RCLICK)};
    click.iItem = row;
    SendMessageW(ui.handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    PumpUntil([] { return true; });
  });
}

std::wstring MenuItemText(HMENU menu, int position) {
  wchar_t buffer[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), buffer, 128, MF_BYPOSITION);
  return buffer;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

std::uint64_t HexOf(const std::wstring& text) { return std::wcstoull(text.c_str(), nullptr, 16); }

// The rows in the order the test expects of a sort by `column`: stable, by `key`, up or down.
template <typename Key>
Rows SortedBy(Rows rows, int column, bool down, Key key) {
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return down ? key(b[column]) < key(a[column]) : key(a[column]) < key(b[column]);
  });
  return rows;
}

// A file with imports from two DLLs, each function's name and hint chosen so that the
// orders by name, by hint and by slot all differ.
std::filesystem::path WriteImportFile(pe::TempDir& dir, pe::ImageKind kind, const char* name) {
  pe::PeBuilder builder(kind);
  builder.AddSection({".text", pe::Bytes(0x200, 0xC3), pe::kCode});
  builder.AddImport({"ALPHA.dll", {pe::ByName("zeta", 0x30), pe::ByName("Alpha", 0x5), pe::ByName("beta", 0x123)}});
  builder.AddImport({"gamma.DLL", {pe::ByName("Delta", 0x2), pe::ByOrdinal(0x1F), pe::ByName("echo", 0xA)}});
  return dir.Write(name, builder.Build().bytes);
}

// The DLL of each row as the builder wrote it, in the analysis's order.
const std::vector<std::wstring> kDllOfRow = {L"ALPHA.dll", L"ALPHA.dll", L"ALPHA.dll",
                                             L"gamma.DLL", L"gamma.DLL", L"gamma.DLL"};
constexpr int kHintColumn = 3;
constexpr int kNameColumn = 4;
constexpr int kDllColumn = 5;

class ListViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path32_ = WriteImportFile(dir_, pe::ImageKind::Pe32, "imports32.exe");
    path64_ = WriteImportFile(dir_, pe::ImageKind::Pe32Plus, "imports64.exe");
  }
  pe::TempDir dir_;
  std::filesystem::path path32_, path64_;
};

TEST_F(ListViewsTest, ImportsNameEachFunctionsDllInATrailingColumn) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path32_));
  HWND list = ListOf(ui, ListId::Imports);
  EXPECT_EQ(ListColumnTitle(list, kDllColumn), W("DLL名称"));
  EXPECT_EQ(ListColumnTitle(list, kNameColumn), W("API 名称"));
  const Rows rows = RowsOf(list);
  ASSERT_EQ(rows.size(), kDllOfRow.size());
  for (std::size_t row = 0; row < rows.size(); ++row) EXPECT_EQ(rows[row][kDllColumn], kDllOfRow[row]) << row;
  EXPECT_EQ(rows[0][kNameColumn], L"zeta");
  EXPECT_EQ(rows[4][kNameColumn], W("(按序数)"));
}

// Hexadecimal columns by value, the names by text without regard to case; each column
// clicked three times: up, down, the analysis's order again.
TEST_F(ListViewsTest, ColumnTitleClicksSortUpDownThenRestoreTheOrder) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path32_));
  ClickPage(ui, ListDefinition(ListId::Imports).page);
  HWND list = ListOf(ui, ListId::Imports);
  const Rows original = RowsOf(list);
  ASSERT_EQ(original.size(), 6u);
  struct Case {
    int column;
    bool byValue;
  };
  for (const Case c : {Case{kHintColumn, true}, Case{2, true}, Case{kNameColumn, false}, Case{kDllColumn, false}}) {
    SCOPED_TRACE(c.column);
    auto up = c.byValue ? SortedBy(original, c.column, false, HexOf) : SortedBy(original, c.column, false, Upper);
    auto down = c.byValue ? SortedBy(original, c.column, true, HexOf) : SortedBy(original, c.column, true, Upper);
    ClickColumnTitle(list, c.column);
    EXPECT_EQ(RowsOf(list), up);
    EXPECT_EQ(SortArrow(list, c.column), 1);
    ClickColumnTitle(list, c.column);
    EXPECT_EQ(RowsOf(list), down);
    EXPECT_EQ(SortArrow(list, c.column), -1);
    ClickColumnTitle(list, c.column);
    EXPECT_EQ(RowsOf(list), original);
    for (int column = 0; column < ColumnCount(list); ++column) EXPECT_EQ(SortArrow(list, column), 0);
  }
  // The names without regard to case; the ordinal import's "(" before the letters.
  ClickColumnTitle(list, kNameColumn);
  std::vector<std::wstring> names;
  for (const auto& row : RowsOf(list)) names.push_back(row[kNameColumn]);
  EXPECT_EQ(names, (std::vector<std::wstring>{W("(按序数)"), L"Alpha", L"beta", L"Delta", L"echo", L"zeta"}));
}

// Decimal cells by value: "长度" of the embedded images, where text order puts 10752 before 9216.
TEST_F(ListViewsTest, DecimalColumnSortsByValue) {
  auto image = [](std::size_t size) {
    pe::PeBuilder inner(pe::ImageKind::Pe32);
    inner.AddSection({".text", pe::Bytes(size, 0x90), pe::kCode});
    return inner.Build().bytes;
  };
  pe::PeBuilder outer(pe::ImageKind::Pe32);
  outer.AddSection({".text", pe::Bytes(0x200, 0xC3), pe::kCode});
  pe::Bytes overlay;
  for (const std::size_t size : {0x2800, 0x200, 0x2200}) {
    const pe::Bytes bytes = image(size);
    overlay.insert(overlay.end(), bytes.begin(), bytes.end());
  }
  outer.Append(overlay);
  const auto path = dir_.Write("images.exe", outer.Build().bytes);
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path));
  HWND list = ListOf(ui, ListId::Images);
  const Rows original = RowsOf(list);
  ASSERT_GE(original.size(), 3u);
  constexpr int kLengthColumn = 2;
  ClickColumnTitle(list, kLengthColumn);
  const Rows up = RowsOf(list);
  EXPECT_EQ(up, SortedBy(original, kLengthColumn, false, [](const std::wstring& t) { return std::stoull(t); }));
  EXPECT_NE(up, SortedBy(original, kLengthColumn, false, [](const std::wstring& t) { return t; }))
      << "the lengths should differ in their number of digits";
}

TEST_F(ListViewsTest, SelectedRowsCopyAsTabSeparatedLinesInTheOrderShown) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path32_));
  ClickPage(ui, ListDefinition(ListId::Imports).page);
  HWND list = ListOf(ui, ListId::Imports);
  EXPECT_FALSE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_SINGLESEL);
  ClickColumnTitle(list, kNameColumn);
  const Rows shown = RowsOf(list);
  SelectRows(list, {1, 3, 4});
  testing::SetClipboardText(L"before");
  Command(ui, kCmdCopy);
  std::wstring expected;
  for (const int row : {1, 3, 4}) {
    if (!expected.empty()) expected += L"\r\n";
    for (std::size_t column = 0; column < shown[row].size(); ++column)
      expected += (column ? L"\t" : L"") + shown[row][column];
  }
  EXPECT_EQ(testing::ClipboardText(), expected);

  // The right-click menu's "复制" does the same, on another designed list.
  HWND sections = ListOf(ui, ListId::Sections);
  ClickPage(ui, ListDefinition(ListId::Sections).page);
  SelectRows(sections, {0});
  HMENU menu = RightClick(ui, sections, 0);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(MenuItemText(menu, 0), W("复制"));
  EXPECT_EQ(menu, ui.window().PopupMenu(kStructureRowMenu));
  Command(ui, kCmdCopyStructureRow);
  std::wstring first;
  for (int column = 0; column < ColumnCount(sections); ++column)
    first += (column ? L"\t" : L"") + ListCell(sections, 0, column);
  EXPECT_EQ(testing::ClipboardText(), first);
  // The export list and the images list keep their own menus.
  EXPECT_EQ(RightClick(ui, ListOf(ui, ListId::Exports), -1), ui.window().PopupMenu(kExportNameMenu));
  EXPECT_EQ(RightClick(ui, ListOf(ui, ListId::Images), -1), ui.window().PopupMenu(kExportImagesMenu));
}

TEST_F(ListViewsTest, FindBarNarrowsTheRowsAsYouTypeAndEscRestoresThem) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path32_));
  ClickPage(ui, ListDefinition(ListId::Imports).page);
  HWND list = ListOf(ui, ListId::Imports);
  const Rows all = RowsOf(list);
  const RECT before = PlaceInParent(GetParent(list));
  EXPECT_FALSE(ui.window().FindBarShown());
  Command(ui, kCmdFind);
  ASSERT_TRUE(ui.window().FindBarShown());
  HWND edit = ui.window().FindBarEdit();
  EXPECT_TRUE(IsWindowVisible(edit));
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(WindowText(ui.window().FindBarCount()), W("6 / 6 行"));
  // The page moves down below the bar; the bar covers none of the list.
  const RECT open = PlaceInParent(GetParent(list));
  EXPECT_GT(open.top, before.top);
  EXPECT_EQ(open.bottom, before.bottom);

  // Any column, without regard to case: "ALPHA" is in three DLL cells and one name.
  struct Case {
    const wchar_t* text;
    std::vector<int> rows;  // of `all`
  };
  const Case cases[] = {
      {L"alpha", {0, 1, 2}},     {L"ELT", {3}},         {L"0123", {2}},  // the hint of beta
      {L"gamma.dll", {3, 4, 5}}, {L"no such text", {}}, {L"", {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetWindowTextW(edit, L"");
    Type(edit, c.text);
    Rows expected;
    for (const int row : c.rows) expected.push_back(all[row]);
    EXPECT_EQ(RowsOf(list), expected);
    EXPECT_EQ(WindowText(ui.window().FindBarCount()), std::to_wstring(c.rows.size()) + W(" / 6 行"));
  }
  Type(edit, L"zeta");
  ASSERT_EQ(ListRowCount(list), 1);
  Press(edit, VK_ESCAPE);
  EXPECT_FALSE(ui.window().FindBarShown());
  EXPECT_FALSE(IsWindowVisible(edit));
  EXPECT_EQ(RowsOf(list), all);
  EXPECT_EQ(PlaceInParent(GetParent(list)).top, before.top);

  // Opened again it starts empty; another page closes it and shows all its rows again.
  Command(ui, kCmdFind);
  EXPECT_EQ(WindowText(edit), L"");
  Type(edit, L"beta");
  EXPECT_EQ(ListRowCount(list), 1);
  ClickPage(ui, ListDefinition(ListId::Sections).page);
  EXPECT_FALSE(ui.window().FindBarShown());
  EXPECT_EQ(RowsOf(list), all);
}

TEST_F(ListViewsTest, FindBarAndSortWorkTogether) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path32_));
  ClickPage(ui, ListDefinition(ListId::Imports).page);
  HWND list = ListOf(ui, ListId::Imports);
  const Rows all = RowsOf(list);
  ClickColumnTitle(list, kHintColumn);
  ClickColumnTitle(list, kHintColumn);  // down
  Command(ui, kCmdFind);
  Type(ui.window().FindBarEdit(), L"a.dll");  // ALPHA.dll and gamma.DLL
  EXPECT_EQ(RowsOf(list), SortedBy(all, kHintColumn, true, HexOf));
  SetWindowTextW(ui.window().FindBarEdit(), L"");
  Type(ui.window().FindBarEdit(), L"ALPHA.");
  Rows alpha(all.begin(), all.begin() + 3);
  EXPECT_EQ(RowsOf(list), SortedBy(alpha, kHintColumn, true, HexOf));
  EXPECT_EQ(WindowText(ui.window().FindBarCount()), W("3 / 6 行"));
}

TEST_F(ListViewsTest, SixteenDigitColumnsStartWideEnoughAndEightDigitOnesAsDesigned) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path64_));
  HWND list = ListOf(ui, ListId::Imports);
  constexpr int kValueColumn = 2;  // "Thunk 值"
  const std::wstring value = ListCell(list, 0, kValueColumn);
  ASSERT_EQ(value.size(), 16u);
  const int needed =
      static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(value.c_str())));
  EXPECT_GT(ListColumnWidth(list, kValueColumn), needed);
  // The columns of 8-digit values keep their design widths.
  EXPECT_EQ(ListColumnWidth(list, 0), 80);
  EXPECT_EQ(ListColumnWidth(list, 1), 80);

  ASSERT_TRUE(ui.Analyse(path32_));
  EXPECT_EQ(ListCell(list, 0, kValueColumn).size(), 8u);
  EXPECT_EQ(ListColumnWidth(list, kValueColumn), 80);
}

TEST_F(ListViewsTest, DividerDoubleClickFitsTheWidestCell) {
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path32_));
  ClickPage(ui, ListDefinition(ListId::Imports).page);
  HWND list = ListOf(ui, ListId::Imports);
  auto textWidth = [&](const std::wstring& text) {
    return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
  };
  for (const int column : {kNameColumn, kDllColumn, 0}) {
    SCOPED_TRACE(column);
    int widest = textWidth(ListColumnTitle(list, column));
    for (int row = 0; row < ListRowCount(list); ++row)
      widest = std::max(widest, textWidth(ListCell(list, row, column)));
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(200, 0));
    DoubleClickDivider(list, column);
    const int width = ListColumnWidth(list, column);
    EXPECT_GT(width, widest);
    EXPECT_LT(width, widest + 60);
  }
}

// A second file starts every list at its top, in the analysis's order, with no find text.
TEST(ListViews, NewFileScrollsEveryListToItsTopAndForgetsTheOrder) {
  if (SampleFile("64", "sample.exe").empty()) GTEST_SKIP() << "the sample was not built";
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  HWND subs = ListOf(ui, ListId::Subroutines);
  HWND imports = ListOf(ui, ListId::Imports);
  ClickPage(ui, ListDefinition(ListId::Subroutines).page);
  SendMessageW(subs, LVM_ENSUREVISIBLE, static_cast<WPARAM>(ListRowCount(subs) - 1), FALSE);
  ASSERT_GT(SendMessageW(subs, LVM_GETTOPINDEX, 0, 0), 0);
  ClickColumnTitle(subs, 0);
  ClickPage(ui, ListDefinition(ListId::Imports).page);
  SendMessageW(imports, LVM_ENSUREVISIBLE, static_cast<WPARAM>(ListRowCount(imports) - 1), FALSE);
  Command(ui, kCmdFind);
  Type(ui.window().FindBarEdit(), L"e");

  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.dll")));
  const AnalysisSnapshot snapshot = ui.window().Snapshot();
  EXPECT_FALSE(ui.window().FindBarShown());
  for (const ListDef& def : kLists) {
    SCOPED_TRACE(def.cliName);
    HWND list = ui.control(def.control);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
    const ReportTable& table = snapshot->report.Table(def.id);
    ASSERT_EQ(static_cast<std::size_t>(ListRowCount(list)), table.RowCount());
    for (std::size_t row = 0; row < std::min<std::size_t>(table.RowCount(), 20); ++row)
      EXPECT_EQ(ListCell(list, static_cast<int>(row), 0), W(table.Cell(row, 0)));
    for (int column = 0; column < ColumnCount(list); ++column) EXPECT_EQ(SortArrow(list, column), 0);
  }
}

// The row of the analysis is selected wherever a sort puts it, and a find text that hides
// it is cleared; the pseudo-code box shows that row's translation.
TEST(ListViews, SelectListRowFindsTheAnalysisRowInASortedFilteredList) {
  if (SampleFile("64", "sample.exe").empty()) GTEST_SKIP() << "the sample was not built";
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("64", "sample.exe")));
  const AnalysisSnapshot snapshot = ui.window().Snapshot();
  const ReportTable& table = snapshot->report.Table(ListId::Subroutines);
  ASSERT_GT(table.RowCount(), 10u);
  HWND list = ListOf(ui, ListId::Subroutines);
  ClickPage(ui, ListDefinition(ListId::Subroutines).page);
  ClickColumnTitle(list, 1);
  ClickColumnTitle(list, 1);  // addresses down: the analysis's last rows first
  const std::size_t target = table.RowCount() / 2;
  Command(ui, kCmdFind);
  const std::wstring sought = W(table.Cell(0, 1));  // the first row's address
  Type(ui.window().FindBarEdit(), sought);
  ASSERT_LT(static_cast<std::size_t>(ListRowCount(list)), table.RowCount());
  for (const auto& row : RowsOf(list)) ASSERT_NE(row[1], W(table.Cell(target, 1))) << "the row is hidden";

  ClickPage(ui, 0);
  ui.window().SelectListRow(ListId::Subroutines, target);
  EXPECT_EQ(static_cast<int>(SendMessageW(ui.control(kTabName), TCM_GETCURSEL, 0, 0)),
            ListDefinition(ListId::Subroutines).page);
  EXPECT_FALSE(ui.window().FindBarShown());
  ASSERT_EQ(static_cast<std::size_t>(ListRowCount(list)), table.RowCount());
  const int selected = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  ASSERT_GE(selected, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(selected), LVNI_SELECTED), -1) << "one row";
  for (int column = 0; column < 4; ++column)
    EXPECT_EQ(ListCell(list, selected, column), W(table.Cell(target, static_cast<std::size_t>(column))));
  EXPECT_EQ(GetFocus(), list);
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
  const std::string expected =
      TranslateListing(snapshot->subroutines.at(target).listing, TranslationContextOf(*snapshot));
  EXPECT_EQ(WindowText(ui.control(kPseudoCodeBoxName)), W(expected));

  // A click on a row of the sorted list translates the row it shows.
  const int clicked = selected + 1 < ListRowCount(list) ? selected + 1 : selected - 1;
  SelectRows(list, {clicked});
  ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
  // The analysis's row with the address the clicked row shows (addresses are unique).
  std::size_t clickedRow = 0;
  while (clickedRow < table.RowCount() && W(table.Cell(clickedRow, 1)) != ListCell(list, clicked, 1)) ++clickedRow;
  ASSERT_LT(clickedRow, table.RowCount());
  EXPECT_NE(clickedRow, static_cast<std::size_t>(clicked)) << "the sort should have moved the rows";
  EXPECT_EQ(WindowText(ui.control(kPseudoCodeBoxName)),
            W(TranslateListing(snapshot->subroutines.at(clickedRow).listing, TranslationContextOf(*snapshot))));
}

}  // namespace
}  // namespace tessor::ui
