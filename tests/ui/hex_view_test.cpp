// The page "十六进制" and going to places: the hex view's rows against the file's bytes
// (Chinese text included), the status bar naming where the cursor is, the keys, the wheel
// and a click, Ctrl+G's dialog and what it does on "伪代码" and on "十六进制", a
// double-click on a row of the sections, imports, exports, embedded images and signature
// matches, real files of the corpus, and files of 1 and 20 GiB scrolled to their end.
#include <windows.h>
#include <commctrl.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/pages.h"
#include "pe/file_bytes.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "ui/go_to.h"
#include "ui/hex_view.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

namespace fs = std::filesystem;
namespace pe = tessor::testing;
using testing::PumpUntil;
using testing::SampleFile;
using testing::WindowUnderTest;

constexpr int kSubroutinePage = 1;

std::wstring W(std::string_view gbk) { return Wide(gbk); }

std::wstring Hex(std::uint64_t value, int digits = 8) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// A row as the view should show it, laid out here from the bytes: the offset, two blanks,
// the bytes (two blanks after the eighth), two blanks, then `text`.
std::wstring ExpectedRow(const std::vector<std::uint8_t>& bytes, std::uint64_t start, const std::wstring& text,
                         int digits = 8) {
  std::wstring row = Hex(start, digits) + L" ";
  for (std::uint64_t i = 0; i < 16; ++i) {
    row += i == 8 ? L"  " : L" ";
    row += start + i < bytes.size() ? Hex(bytes[start + i], 2) : L"  ";
  }
  return row + L"  " + text;
}

// The text of a row of plain ASCII: printable bytes as they are, others as ".".
std::wstring AsciiText(const std::vector<std::uint8_t>& bytes, std::uint64_t start) {
  std::wstring text;
  for (std::uint64_t i = start; i < start + 16 && i < bytes.size(); ++i)
    text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<wchar_t>(bytes[i]) : L'.');
  return text;
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int CurrentPage(const WindowUnderTest& ui) {
  return static_cast<int>(SendMessageW(ui.control(kTabName), TCM_GETCURSEL, 0, 0));
}

void ClickPage(const WindowUnderTest& ui, int page) {
  HWND tab = ui.control(kTabName);
  SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  NMHDR change{tab, static_cast<UINT_PTR>(GetDlgCtrlID(tab)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(ui.handle(), WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
  PumpUntil([] { return true; });
}

std::wstring Status(const WindowUnderTest& ui) { return StatusText(ui.control(kStatusBarName), 0); }

HWND ListOf(const WindowUnderTest& ui, ListId id) { return ui.control(ListDefinition(id).control); }

int SelectedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The row of a list whose cell in `column` reads `text`, or -1.
int RowShowing(HWND list, int column, const std::wstring& text) {
  for (int row = 0; row < ListRowCount(list); ++row)
    if (ListCell(list, row, column) == text) return row;
  return -1;
}

// A double-click on a list's row, as the mouse gives it.
void DoubleClickRow(HWND list, int row) {
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  PumpUntil([] { return true; });
}

bool RowOnScreen(HWND view, std::uint64_t offset) {
  const std::uint64_t row = offset / 16, top = HexViewTopRow(view);
  return row >= top && row < top + static_cast<std::uint64_t>(HexViewVisibleRows(view));
}

// Keys as the hex view gets them; `control` holds Ctrl down meanwhile.
void Key(HWND view, WPARAM key, bool control = false) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  const BYTE before = keys[VK_CONTROL];
  keys[VK_CONTROL] = control ? 0x80 : 0;
  SetKeyboardState(keys);
  SendMessageW(view, WM_KEYDOWN, key, 0);
  keys[VK_CONTROL] = before;
  SetKeyboardState(keys);
}

// ---- the file: code, data with Chinese text, an import, an export, an embedded image ----

// Subroutines open with "push ebp; mov ebp, esp" at +10 and +20 of the code (the split
// lists none from the first byte).
pe::Bytes Code() {
  pe::Bytes code(0x200, 0xCC);
  pe::PutBytes(code, 0x00, {0x55, 0x8B, 0xEC, 0x90, 0x90, 0xC3});
  pe::PutBytes(code, 0x10, {0x55, 0x8B, 0xEC, 0x90, 0xC3});
  pe::PutBytes(code, 0x20, {0x55, 0x8B, 0xEC, 0x5D, 0xC3});
  return code;
}

// Rows of the data section and the text each shows.
struct DataRow {
  std::uint32_t at;
  pe::Bytes bytes;
  const wchar_t* text;
};

const std::vector<DataRow>& DataRows() {
  static const std::vector<DataRow> rows = {
      {0x00, {'H', 'e', 'l', 'l', 'o', ',', ' ', 'h', 'e', 'x', ' ', 'v', 'i', 'e', 'w', '!'}, L"Hello, hex view!"},
      // Control and invalid bytes as ".".
      {0x10,
       {0x00, 0x01, 0x1F, 0x7F, 0x80, 0xFF, 0x20, 0x41, 0x7E, 0x09, 0x0A, 0x0D, 0x30, 0x31, 0x32, 0x33},
       L"...... A~...0123"},
      // "中文测试" in GBK, then ASCII.
      {0x20,
       {0xD6, 0xD0, 0xCE, 0xC4, 0xB2, 0xE2, 0xCA, 0xD4, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
       L"\u4E2D\u6587\u6D4B\u8BD5ABCDEFGH"},
      // "中" begins at the row's last byte and shows there; the next row begins after it.
      {0x30,
       {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 0xD6},
       L"0123456789ABCDE\u4E2D"},
      {0x40, {0xD0, 'x', 'y', 'z'}, L" xyz............"},
      // A lead byte without its trail: "." and the next byte alone.
      {0x50, {0x81, 0x30, 0xFE, 0xFF}, L".0.............."},
  };
  return rows;
}

pe::Bytes Data() {
  pe::Bytes data(0x200, 0);
  for (const auto& row : DataRows()) pe::PutBytes(data, row.at, row.bytes);
  return data;
}

pe::Bytes InnerImage() {
  pe::PeBuilder inner;
  inner.Headers().fileAlignment = 0x20;
  inner.Headers().e_lfanew = sizeof(layout::DosHeader);
  inner.AddSection({.name = ".text", .data = pe::Bytes(0x20, 0), .characteristics = pe::kCode});
  return inner.Build().bytes;
}

struct BuiltFile {
  pe::PeImage image;
  pe::TempDir dir;
  fs::path path;
};

std::unique_ptr<BuiltFile> MakeFile() {
  auto file = std::make_unique<BuiltFile>();
  pe::PeBuilder b;
  b.Headers().characteristics = pe::kFileExecutable | pe::kFileDll;
  b.AddSection({.name = ".text", .data = Code(), .characteristics = pe::kCode});
  b.AddSection({.name = ".data", .data = Data()});
  b.AddImport({.name = "KERNEL32.dll", .functions = {pe::ByName("ExitProcess", 0x0120)}});
  b.SetExports({.moduleName = "hex.dll", .functions = {{"Alpha", 0x1010}}});
  b.Append(InnerImage());
  b.Append(pe::Bytes(0x40, 0x5A));
  file->image = b.Build();
  file->path = file->dir.Write("hex.dll", file->image.bytes);
  return file;
}

class HexViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = MakeFile();
    ASSERT_TRUE(ui_.Analyse(file_->path));
    ASSERT_TRUE(ui_.window().Snapshot());
    view_ = ui_.control(kHexViewName);
    ASSERT_NE(view_, nullptr);
  }
  const pe::PeImage& Image() const { return file_->image; }
  const pe::BuiltSection& Section(const char* name) const {
    for (const auto& s : Image().sections)
      if (s.name == name) return s;
    ADD_FAILURE() << "no section " << name;
    return Image().sections.front();
  }

  WindowUnderTest ui_;
  std::unique_ptr<BuiltFile> file_;
  HWND view_ = nullptr;
};

// ---- the rows and the status bar ----

TEST_F(HexViewTest, RowsAtTheDataSectionShowItsBytesAndTextAndTheStatusNamesTheSection) {
  const pe::BuiltSection& data = Section(".data");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file_->path);
  ASSERT_EQ(HexViewRowCount(view_), (bytes.size() + 15) / 16);
  ClickPage(ui_, kHexPage);
  EXPECT_TRUE(IsWindowVisible(view_));
  ASSERT_TRUE(ui_.window().GoToAddress(L"#" + Hex(data.rawOffset + 0x20)));
  EXPECT_EQ(CurrentPage(ui_), kHexPage);
  EXPECT_EQ(HexViewCursor(view_), data.rawOffset + 0x20u);
  EXPECT_TRUE(RowOnScreen(view_, data.rawOffset + 0x50));
  EXPECT_EQ(Status(ui_), W("偏移 ") + Hex(data.rawOffset + 0x20) + L" (.data, RVA " + Hex(data.rva + 0x20) + L")");
  for (const auto& row : DataRows()) {
    const std::uint64_t start = data.rawOffset + row.at;
    SCOPED_TRACE(start);
    EXPECT_EQ(HexViewRowText(view_, start / 16), ExpectedRow(bytes, start, row.text));
  }
  // The headers' first row, and the file's last row, cut short by the end.
  EXPECT_EQ(HexViewRowText(view_, 0), ExpectedRow(bytes, 0, L"MZ.............."));
  const std::uint64_t last = (bytes.size() - 1) / 16 * 16;
  EXPECT_EQ(HexViewRowText(view_, last / 16), ExpectedRow(bytes, last, AsciiText(bytes, last)));
  EXPECT_EQ(HexViewRowText(view_, bytes.size() / 16 + 1), L"");
}

TEST_F(HexViewTest, StatusBarNamesTheHeadersTheSectionAndTheOverlay) {
  ClickPage(ui_, kHexPage);
  const pe::BuiltSection& text = Section(".text");
  struct Case {
    std::wstring go;
    std::uint64_t offset;
    std::wstring status;
  };
  const std::uint64_t overlay = Image().overlayOffset;
  const Case cases[] = {
      {L"#3C", 0x3C, W("偏移 0000003C (头部)")},
      {L"+" + Hex(text.rva + 0x11), text.rawOffset + 0x11u,
       W("偏移 ") + Hex(text.rawOffset + 0x11) + L" (.text, RVA " + Hex(text.rva + 0x11) + L")"},
      {Hex(0x400000 + text.rva + 0x22), text.rawOffset + 0x22u,
       W("偏移 ") + Hex(text.rawOffset + 0x22) + L" (.text, RVA " + Hex(text.rva + 0x22) + L")"},
      {L"#" + Hex(overlay + 1), overlay + 1, W("偏移 ") + Hex(overlay + 1) + W(" (附加数据)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Gbk(c.go));
    ASSERT_TRUE(ui_.window().GoToAddress(c.go));
    EXPECT_EQ(HexViewCursor(view_), c.offset);
    EXPECT_TRUE(RowOnScreen(view_, c.offset));
    EXPECT_EQ(Status(ui_), c.status);
  }
  // Past the end: the cursor stays, the status bar says why.
  const std::uint64_t size = Image().bytes.size();
  EXPECT_FALSE(ui_.window().GoToAddress(L"#" + Hex(size)));
  EXPECT_EQ(HexViewCursor(view_), overlay + 1);
  EXPECT_EQ(Status(ui_), W("地址不在文件中: #") + Hex(size));
}

// ---- the keys, the wheel, a click ----

TEST_F(HexViewTest, KeysWheelAndClickMoveTheCursorAndTheView) {
  ClickPage(ui_, kHexPage);
  const std::uint64_t size = Image().bytes.size();
  const std::uint64_t rows = (size + 15) / 16;
  const auto visible = static_cast<std::uint64_t>(HexViewVisibleRows(view_));
  ASSERT_GT(visible, 4u);
  ASSERT_GT(rows, 3 * visible) << "the file needs more rows than fit";
  ASSERT_TRUE(ui_.window().GoToAddress(L"#0"));
  struct Step {
    WPARAM key;
    bool control;
    std::uint64_t cursor;
  };
  const Step steps[] = {{VK_DOWN, false, 0x10},   {VK_RIGHT, false, 0x11},        {VK_END, false, 0x1F},
                        {VK_HOME, false, 0x10},   {VK_UP, false, 0x00},           {VK_UP, false, 0x00},
                        {VK_LEFT, false, 0x00},   {VK_NEXT, false, visible * 16}, {VK_PRIOR, false, 0x00},
                        {VK_END, true, size - 1}, {VK_DOWN, false, size - 1},     {VK_RIGHT, false, size - 1},
                        {VK_HOME, true, 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.key) + (step.control ? " with Ctrl" : ""));
    Key(view_, step.key, step.control);
    EXPECT_EQ(HexViewCursor(view_), step.cursor);
    EXPECT_TRUE(RowOnScreen(view_, step.cursor));
  }
  EXPECT_EQ(HexViewTopRow(view_), 0u);
  Key(view_, VK_END, true);
  EXPECT_EQ(HexViewTopRow(view_), rows - visible);
  EXPECT_EQ(Status(ui_), W("偏移 ") + Hex(size - 1) + W(" (附加数据)"));

  // The wheel scrolls three rows a notch and leaves the cursor.
  Key(view_, VK_HOME, true);
  SendMessageW(view_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  EXPECT_EQ(HexViewTopRow(view_), 3u);
  SendMessageW(view_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(2 * WHEEL_DELTA)), 0);
  EXPECT_EQ(HexViewTopRow(view_), 0u);
  EXPECT_EQ(HexViewCursor(view_), 0u);

  // A click on a byte puts the cursor there and names its place.
  const std::uint64_t target = 0x4D;
  const RECT r = HexViewByteRect(view_, target);
  ASSERT_LT(r.left, r.right);
  SendMessageW(view_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  SendMessageW(view_, WM_LBUTTONUP, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  EXPECT_EQ(HexViewCursor(view_), target);
  EXPECT_EQ(Status(ui_), W("偏移 0000004D (头部)"));
  EXPECT_EQ(GetFocus(), view_);
}

// ---- Ctrl+G ----

// Runs inside the dialog's own loop: first text that is no address (the dialog stays and
// says so), then g_answer, and 确定.
struct DialogSeen {
  bool found = false;
  std::wstring title;
  std::wstring note;
  bool openAfterBadText = false;
};
DialogSeen g_dialog;
std::wstring g_answer;

void CALLBACK AnswerGoTo(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(L"#32770", Wide(kGoToTitle).c_str());
  if (!dialog || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, timer);
  g_dialog.found = true;
  g_dialog.title = WindowText(dialog);
  SetDlgItemTextW(dialog, kGoToEditId, L"+10g");
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  g_dialog.openAfterBadText = IsWindow(dialog) && IsWindowVisible(dialog);
  wchar_t note[64] = {};
  GetDlgItemTextW(dialog, kGoToNoteId, note, 64);
  g_dialog.note = note;
  if (g_answer.empty()) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return;
  }
  SetDlgItemTextW(dialog, kGoToEditId, g_answer.c_str());
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

DialogSeen GoToThroughTheDialog(const WindowUnderTest& ui, const std::wstring& answer) {
  g_dialog = {};
  g_answer = answer;
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, AnswerGoTo);
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdGoTo, 0), 0);  // returns once the dialog is closed
  if (!g_dialog.found) KillTimer(nullptr, timer);
  PumpUntil([] { return true; });
  return g_dialog;
}

TEST_F(HexViewTest, GoToAnRvaSelectsTheSubroutineThatHoldsIt) {
  HWND subroutines = ListOf(ui_, ListId::Subroutines);
  ASSERT_EQ(ListCell(subroutines, 0, 1), L"401010");
  ASSERT_EQ(ListCell(subroutines, 1, 1), L"401020");
  ClickPage(ui_, kSubroutinePage);

  // Through the dialog: bad text keeps it open with a note; then an RVA between the two.
  const DialogSeen seen = GoToThroughTheDialog(ui_, L"+1015");
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.title, W("转到"));
  EXPECT_TRUE(seen.openAfterBadText);
  EXPECT_EQ(seen.note, W("地址格式不对"));
  EXPECT_EQ(CurrentPage(ui_), kSubroutinePage);
  ASSERT_GE(SelectedRow(subroutines), 0);
  EXPECT_EQ(ListCell(subroutines, SelectedRow(subroutines), 1), L"401010");

  // Each form; on any page but "十六进制" the subroutine is selected on "伪代码".
  struct Case {
    int page;
    std::wstring go;
    const wchar_t* address;
  };
  const Case cases[] = {
      {kSubroutinePage, L"+1024", L"401020"},
      {4, L"0x401011", L"401010"},
      {kStringsPage, L"#" + Hex(Section(".text").rawOffset + 0x30), L"401020"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Gbk(c.go));
    ClickPage(ui_, c.page);
    ASSERT_TRUE(ui_.window().GoToAddress(c.go));
    EXPECT_EQ(CurrentPage(ui_), kSubroutinePage);
    ASSERT_GE(SelectedRow(subroutines), 0);
    EXPECT_EQ(ListCell(subroutines, SelectedRow(subroutines), 1), c.address);
    EXPECT_TRUE(PumpUntil([&] { return !ui_.window().TranslationPending(); }));
  }

  // Before the first subroutine, past the sweep, bad text: said in the status bar, the
  // selection stays.
  for (const wchar_t* go : {L"+1000", L"+5000", L"401000000"}) {
    SCOPED_TRACE(Gbk(go));
    EXPECT_FALSE(ui_.window().GoToAddress(go));
    EXPECT_EQ(Status(ui_), W("没有子程序包含地址 ") + go);
    EXPECT_EQ(ListCell(subroutines, SelectedRow(subroutines), 1), L"401020");
  }
  EXPECT_FALSE(ui_.window().GoToAddress(L"sub_1000"));
  EXPECT_EQ(Status(ui_), W("地址格式不对: sub_1000"));

  // Cancelled: nothing changes.
  const std::wstring status = Status(ui_);
  EXPECT_TRUE(GoToThroughTheDialog(ui_, L"").found);
  EXPECT_EQ(Status(ui_), status);
  EXPECT_EQ(ListCell(subroutines, SelectedRow(subroutines), 1), L"401020");
}

TEST_F(HexViewTest, GoToOnTheHexPageMovesTheCursor) {
  const pe::BuiltSection& data = Section(".data");
  ClickPage(ui_, kHexPage);
  const DialogSeen seen = GoToThroughTheDialog(ui_, L"+" + Hex(data.rva + 0x31));
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(CurrentPage(ui_), kHexPage);
  EXPECT_EQ(HexViewCursor(view_), data.rawOffset + 0x31u);
  EXPECT_TRUE(RowOnScreen(view_, data.rawOffset + 0x31));
}

// ---- double-clicks ----

TEST_F(HexViewTest, DoubleClickOnARowShowsItsPlaceInTheHexView) {
  const pe::PeImage& image = Image();
  ASSERT_EQ(image.imports.size(), 1u);
  struct Case {
    ListId list;
    int column;  // a cell that tells the row
    std::wstring cell;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {ListId::Sections, 0, L".data", Section(".data").rawOffset},
      {ListId::Sections, 0, L".text", Section(".text").rawOffset},
      {ListId::Imports, 4, L"ExitProcess", image.OffsetOf(image.imports[0].firstThunkRva)},
      {ListId::Exports, 3, L"Alpha", image.OffsetOf(0x1010)},
      {ListId::Images, 1, std::to_wstring(image.overlayOffset + 1), image.overlayOffset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Gbk(c.cell));
    ClickPage(ui_, ListDefinition(c.list).page);
    HWND list = ListOf(ui_, c.list);
    const int row = RowShowing(list, c.column, c.cell);
    ASSERT_GE(row, 0);
    DoubleClickRow(list, row);
    EXPECT_EQ(CurrentPage(ui_), kHexPage);
    EXPECT_EQ(HexViewCursor(view_), c.offset);
    EXPECT_TRUE(RowOnScreen(view_, c.offset));
    EXPECT_EQ(GetFocus(), view_);
  }
}

TEST_F(HexViewTest, DoubleClickReadsTheRowAsShownWhateverTheOrder) {
  ClickPage(ui_, ListDefinition(ListId::Sections).page);
  HWND list = ListOf(ui_, ListId::Sections);
  // Sorted by name twice: down, so ".text" shows above ".data".
  for (int click = 0; click < 2; ++click) {
    NMLISTVIEW title{};
    title.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(LVN_COLUMNCLICK)};
    title.iItem = -1;
    title.iSubItem = 0;
    SendMessageW(GetParent(list), WM_NOTIFY, title.hdr.idFrom, reinterpret_cast<LPARAM>(&title));
  }
  const int text = RowShowing(list, 0, L".text"), data = RowShowing(list, 0, L".data");
  ASSERT_GE(text, 0);
  ASSERT_GE(data, 0);
  ASSERT_LT(text, data) << "the list is sorted down by name";
  DoubleClickRow(list, data);
  EXPECT_EQ(HexViewCursor(view_), Section(".data").rawOffset);
}

// ---- real files ----

// A section header's raw data place and RVA as the file's bytes give them, read here.
struct RawSection {
  std::string name;
  std::uint32_t rva = 0, virtualSize = 0, rawSize = 0, rawOffset = 0;
};

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::vector<RawSection> SectionTable(const std::vector<std::uint8_t>& bytes) {
  const std::size_t nt = U32(bytes, 0x3C);
  const std::size_t count = bytes[nt + 6] | bytes[nt + 7] << 8;
  const std::size_t optional = bytes[nt + 20] | bytes[nt + 21] << 8;
  std::vector<RawSection> table;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = nt + 24 + optional + 40 * i;
    RawSection s;
    s.name = std::string(reinterpret_cast<const char*>(&bytes[at]), 8).c_str();
    s.virtualSize = U32(bytes, at + 8);
    s.rva = U32(bytes, at + 12);
    s.rawSize = U32(bytes, at + 16);
    s.rawOffset = U32(bytes, at + 20);
    table.push_back(s);
  }
  return table;
}

TEST(HexViewRealFiles, SectionRowsLandOnTheirRawDataAndSignatureMatchesOnTheirCode) {
  struct Real {
    fs::path file;
    const char* section;
  };
  std::vector<Real> files;
  const fs::path corpus(TESSOR_CORPUS_DIR);
  std::error_code ec;
  for (const char* name : {"wine-i386/i386-linux-gnu/wine/i386-windows/comctl32.dll",
                           "wine-amd64/x86_64-linux-gnu/wine/x86_64-windows/comctl32.dll"})
    if (fs::is_regular_file(corpus / name, ec)) files.push_back({corpus / name, ".rdata"});
  if (!SampleFile("32", "sample.exe").empty()) files.push_back({SampleFile("32", "sample.exe"), ".text"});
  if (files.empty()) GTEST_SKIP() << "neither the corpus nor the sample is there";
  for (const Real& real : files) {
    SCOPED_TRACE(real.file.string());
    const std::vector<std::uint8_t> bytes = ReadFileBytes(real.file);
    const std::vector<RawSection> table = SectionTable(bytes);
    WindowUnderTest ui;
    ASSERT_TRUE(ui.Analyse(real.file));
    HWND view = ui.control(kHexViewName);
    ClickPage(ui, ListDefinition(ListId::Sections).page);
    HWND sections = ListOf(ui, ListId::Sections);
    const int row = RowShowing(sections, 0, Wide(real.section));
    ASSERT_GE(row, 0);
    DoubleClickRow(sections, row);
    const auto section =
        std::find_if(table.begin(), table.end(), [&](const RawSection& s) { return s.name == real.section; });
    ASSERT_NE(section, table.end());
    EXPECT_EQ(CurrentPage(ui), kHexPage);
    EXPECT_EQ(HexViewCursor(view), section->rawOffset);
    const std::uint64_t start = section->rawOffset;
    const std::wstring shown = HexViewRowText(view, start / 16);
    EXPECT_EQ(shown.substr(0, 60), ExpectedRow(bytes, start, L"").substr(0, 60));
    EXPECT_EQ(StatusText(ui.control(kStatusBarName), 0),
              Wide("偏移 ") + Hex(start) + L" (" + Wide(real.section) + L", RVA " + Hex(section->rva) + L")");

    // The signature matches name a virtual address: the row lands on its byte.
    HWND matches = ListOf(ui, ListId::Signatures);
    if (ListRowCount(matches) == 0) continue;
    ClickPage(ui, ListDefinition(ListId::Signatures).page);
    const std::uint64_t va = std::stoull(ListCell(matches, 0, 1), nullptr, 16);
    const std::uint64_t base = U32(bytes, U32(bytes, 0x3C) + 24 + 28);  // PE32's ImageBase
    const std::uint64_t rva = va - base;
    std::uint64_t offset = 0;
    for (const RawSection& s : table)
      if (rva >= s.rva && rva - s.rva < std::max(s.virtualSize, s.rawSize)) offset = s.rawOffset + (rva - s.rva);
    DoubleClickRow(matches, 0);
    EXPECT_EQ(CurrentPage(ui), kHexPage);
    EXPECT_EQ(HexViewCursor(view), offset);
  }
}

// ---- large files: the view alone over a mapped file ----

// A sparse file of `size` bytes whose last 16 bytes are a marker.
fs::path SparseFile(const pe::TempDir& dir, std::uint64_t size) {
  const fs::path path = dir.path() / "large.bin";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size - 16);
  SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  const char marker[] = "THE END OF FILE!";
  DWORD written = 0;
  WriteFile(file, marker, 16, &written, nullptr);
  EXPECT_EQ(written, 16u);
  CloseHandle(file);
  return path;
}

class LoneHexView {
 public:
  LoneHexView() {
    EXPECT_TRUE(RegisterHexViewClass());
    window_ = CreateWindowExW(0, kHexViewClass, L"", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 0, 0, 700, 400,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~LoneHexView() { DestroyWindow(window_); }
  HWND handle() const { return window_; }

 private:
  HWND window_ = nullptr;
};

SCROLLINFO ScrollBar(HWND view) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  GetScrollInfo(view, SB_VERT, &info);
  return info;
}

TEST(HexViewLargeFiles, ScrollToTheirEndAndBack) {
  struct Size {
    std::uint64_t bytes;
    int digits;
    bool scaled;  // more rows than the scroll bar's positions hold
  };
  const Size sizes[] = {{1ull << 30, 8, false}, {20ull << 30, 16, true}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.bytes);
    pe::TempDir dir;
    const fs::path path = SparseFile(dir, size.bytes);
    auto mapping = MapFile(path);
    ASSERT_NE(mapping, nullptr) << "the file could not be mapped";
    LoneHexView lone;
    HWND view = lone.handle();
    ASSERT_NE(view, nullptr);
    ShowHexBytes(view, std::make_shared<const FileBytes>(std::move(mapping)));
    const std::uint64_t rows = size.bytes / 16;
    ASSERT_EQ(HexViewRowCount(view), rows);
    const auto visible = static_cast<std::uint64_t>(HexViewVisibleRows(view));
    const std::vector<std::uint8_t> zeros(16, 0);
    EXPECT_EQ(HexViewRowText(view, 0), ExpectedRow(zeros, 0, L"................", size.digits));

    Key(view, VK_END, true);
    EXPECT_EQ(HexViewCursor(view), size.bytes - 1);
    EXPECT_EQ(HexViewTopRow(view), rows - visible);
    std::vector<std::uint8_t> end(16);
    for (int i = 0; i < 16; ++i) end[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>("THE END OF FILE!"[i]);
    std::wstring expected = ExpectedRow(end, 0, L"THE END OF FILE!", size.digits);
    expected.replace(0, static_cast<std::size_t>(size.digits), Hex(size.bytes - 16, size.digits));
    EXPECT_EQ(HexViewRowText(view, rows - 1), expected);
    // The scroll bar's thumb is at its end, whatever the scale.
    SCROLLINFO bar = ScrollBar(view);
    EXPECT_EQ(bar.nPos + static_cast<int>(bar.nPage) - 1, bar.nMax);
    EXPECT_EQ(bar.nMax == static_cast<int>(rows - 1), !size.scaled);

    // Dragged to the middle: the top row follows the thumb's 32-bit position.
    SCROLLINFO middle{};
    middle.cbSize = sizeof(middle);
    middle.fMask = SIF_POS;
    middle.nPos = (bar.nMax - static_cast<int>(bar.nPage) + 1) / 2;
    SetScrollInfo(view, SB_VERT, &middle, FALSE);
    SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
    const double half = static_cast<double>(rows - visible) / 2;
    EXPECT_NEAR(static_cast<double>(HexViewTopRow(view)), half, static_cast<double>(rows) / (1 << 29) + 1);
    EXPECT_EQ(HexViewRowText(view, HexViewTopRow(view)).substr(0, static_cast<std::size_t>(size.digits)),
              Hex(HexViewTopRow(view) * 16, size.digits));

    SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_EQ(HexViewTopRow(view), 0u);
    SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    EXPECT_EQ(HexViewTopRow(view), rows - visible);
    ShowHexBytes(view, nullptr);  // the mapping is released before the folder goes
  }
}

}  // namespace
}  // namespace tessor::ui
