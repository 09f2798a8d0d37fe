// The pages "资源" and "目录": the trees a file's resources and directories give, the view
// of the selected leaf, the list of the selected directory, the menus and their commands,
// on a file built here and on real files of the corpus when scripts/corpus made one.
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/pages.h"
#include "app/structure_rows.h"
#include "resource_section.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

namespace pe = tessor::testing;
using testing::PumpUntil;
using testing::ResourceInput;
using testing::WindowUnderTest;

// Widens a narrow literal through Wide, the same conversion the window uses for its own texts, so
// labels built here compare equal to what the controls hold.
std::wstring W(std::string_view gbk) { return Wide(gbk); }
// Copies each UTF-16 code unit into a wchar_t, which on Windows is also 16 bits wide, so surrogate
// pairs pass through unchanged.
std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// ---- the file: every kind of leaf the page views, and relocations ----

constexpr std::uint32_t kResourceRva = 0x2000;
// Windows language IDs: 1033 is English (United States) and 2052 is Chinese (PRC); a leaf's label
// starts with this number.
constexpr std::uint16_t kEnglish = 1033;
constexpr std::uint16_t kChinese = 2052;
// The standard numeric resource types; the tree lists them by their RT_ names in this numeric
// order.
constexpr std::uint32_t kRtBitmap = 2, kRtIcon = 3, kRtString = 6, kRtData = 10, kRtGroupIcon = 14, kRtVersion = 16,
                        kRtManifest = 24;
// String block n holds the IDs (n - 1) * 16 to (n - 1) * 16 + 15, so the entries 1 and 5 of block
// 2 show as IDs 17 and 21.
constexpr std::uint32_t kStringBlock = 2;  // the IDs 16 to 31
constexpr std::uint32_t kRelocatedPage = 0x1000;
// Larger than 65536 so the hex dump is cut: 70000 - 65536 = 4464 bytes are left out and the note
// says so.
constexpr std::size_t kLargeDataSize = 70000;

// The version list shows these after its two fixed version rows, in this order; the copy test
// relies on the first pair being row 2.
const std::vector<std::pair<std::u16string, std::u16string>> kVersionStrings = {
    {u"CompanyName", u"测试公司"}, {u"FileDescription", u"资源页的测试文件"}, {u"ProductName", u"Tessor"}};
const std::vector<std::pair<int, std::u16string>> kStrings = {{1, u"第一个字符串"}, {5, u"Hello"}};
// The leaf takes these bytes without the trailing NUL (end - 1), so the exported file and the
// shown text end at the last newline.
const char8_t kManifest[] = u8"<?xml version=\"1.0\"?>\n<assembly>\n  <description>说明</description>\n</assembly>\n";
// Each entry keeps the type in its top 4 bits and the offset in its low 12: 0xA020 is DIR64 at
// 0x1000 + 0x020 = 0x1020. The zero entry still counts as a fourth row of the list.
const std::vector<std::uint16_t> kRelocations = {0xA010, 0xA020, 0xA038, 0x0000};  // DIR64 x 3, padding

// 17 bytes, so the dump has one full line of 16 and a second line holding only 0xFF, which tests
// the padding of a short last line.
pe::Bytes SmallData() {
  pe::Bytes data = {'T', 'E', 'S', 'T'};
  for (int b = 0; b < 12; ++b) data.push_back(static_cast<std::uint8_t>(b));
  data.push_back(0xFF);
  return data;
}

// i * 7 wraps modulo 256, which gives every line of the dump different bytes.
pe::Bytes LargeData() {
  pe::Bytes data(kLargeDataSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  return data;
}

// The leaves in the order of Leaves(), which is the tree's.
enum Leaf : std::size_t {
  // The enum's values index both Leaves() and resources.dataRva, so the two must keep the same
  // order.
  kBitmapLeaf,
  kSmallIconLeaf,
  kLargeIconLeaf,
  kStringLeaf,
  kDataLeaf,
  kLargeDataLeaf,
  kGroupLeaf,
  kVersionLeaf,
  kManifestLeaf,
};

// Each entry is a type, a name (a numeric ID or, when the text is non-empty, a string), a language
// and the data. The icon group lists the IDs 1 and 2 with the exact sizes of the two icon leaves,
// so it resolves to them.
std::vector<ResourceInput> Leaves() {
  const pe::Bytes small = testing::IconImage(16, 255, 0, 0);
  const pe::Bytes large = testing::IconImage(32, 0, 0, 255);
  const std::uint16_t fileVersion[4] = {1, 2, 3, 4}, productVersion[4] = {5, 6, 7, 8};
  return {
      {{kRtBitmap, {}}, {1, {}}, 0, testing::BitmapResource(4, 2, 0, 255, 0)},
      {{kRtIcon, {}}, {1, {}}, kEnglish, small},
      {{kRtIcon, {}}, {2, {}}, kEnglish, large},
      {{kRtString, {}}, {kStringBlock, {}}, kChinese, testing::StringBlock(kStrings)},
      {{kRtData, {}}, {0, u"数据"}, 0, SmallData()},
      {{kRtData, {}}, {2, {}}, 0, LargeData()},
      {{kRtGroupIcon, {}},
       {1, {}},
       kEnglish,
       testing::IconGroup(
           {{16, 1, static_cast<std::uint32_t>(small.size())}, {32, 2, static_cast<std::uint32_t>(large.size())}})},
      {{kRtVersion, {}},
       {1, {}},
       kChinese,
       testing::VersionResource(fileVersion, productVersion, u"080404B0", kVersionStrings)},
      {{kRtManifest, {}}, {1, {}}, kEnglish, pe::Bytes(std::begin(kManifest), std::end(kManifest) - 1)},
  };
}

// Keeps the temporary folder, the written image and the inputs alive for the whole test. leaves is
// declared before resources, so it is already filled when MakeStructureFile builds the section
// from it.
struct StructureFile {
  pe::TempDir dir;
  std::filesystem::path path;
  pe::PeImage image;
  std::vector<ResourceInput> leaves = Leaves();
  testing::BuiltResources resources;
};

// Builds a PE32+ image with code at 0x1000, resources at kResourceRva and relocations on the next
// 0x1000 boundary after the resources, then writes it as structure.exe in the temporary folder.
std::unique_ptr<StructureFile> MakeStructureFile() {
  auto file = std::make_unique<StructureFile>();
  file->resources = testing::ResourceSection(kResourceRva, file->leaves);
  const pe::Bytes relocations = testing::RelocationBlock(kRelocatedPage, kRelocations);
  // Rounds the resource size up to a whole page: a 0x1234-byte section gives (0x1234 + 0xFFF) /
  // 0x1000 * 0x1000 = 0x2000, so the relocations start at 0x4000 and cannot overlap the resources.
  const std::uint32_t relocationRva =
      kResourceRva + static_cast<std::uint32_t>((file->resources.bytes.size() + 0xFFF) / 0x1000 * 0x1000);
  pe::PeBuilder builder(pe::ImageKind::Pe32Plus);
  builder.Headers().addressOfEntryPoint = 0x1000;
  // Data directory 2 is the resource table and 5 is the base relocation table in the PE format.
  builder.Headers().dataDirectories[2] = {kResourceRva, static_cast<std::uint32_t>(file->resources.bytes.size())};
  builder.Headers().dataDirectories[5] = {relocationRva, static_cast<std::uint32_t>(relocations.size())};
  // 0x40 bytes of 0xC3 (RET) at the entry point, so the image has a code section.
  builder.AddSection({".text", pe::Bytes(0x40, 0xC3), pe::kCode, 0x1000});
  builder.AddSection({".rsrc", file->resources.bytes, pe::kData, kResourceRva});
  builder.AddSection({".reloc", relocations, pe::kData, relocationRva});
  file->image = builder.Build();
  file->path = file->dir.Write("structure.exe", file->image.bytes);
  return file;
}

// ---- driving the pages ----

void ClickPage(const WindowUnderTest& ui, int page) {
  // TCM_SETCURSEL does not notify the parent, so the TCN_SELCHANGE that a real click would send is
  // built and sent to the main window by hand.
  HWND tab = ui.control(kTabName);
  SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  NMHDR header{tab, static_cast<UINT_PTR>(GetDlgCtrlID(tab)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(ui.handle(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Direct children in tree order; a null parent yields the root items.
std::vector<HTREEITEM> Children(HWND tree, HTREEITEM parent) {
  std::vector<HTREEITEM> items;
  auto next = [&](HTREEITEM item, UINT relation) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
  };
  for (HTREEITEM item = parent ? next(parent, TVGN_CHILD) : next(nullptr, TVGN_ROOT); item;
       item = next(item, TVGN_NEXT))
    items.push_back(item);
  return items;
}

// The buffer is zeroed, so a failed query returns an empty label; longer labels are cut at 511
// characters.
std::wstring Label(HWND tree, HTREEITEM item) {
  wchar_t buffer[512] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = buffer;
  query.cchTextMax = 512;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return buffer;
}

std::vector<std::wstring> Labels(HWND tree, HTREEITEM parent) {
  std::vector<std::wstring> labels;
  for (HTREEITEM item : Children(tree, parent)) labels.push_back(Label(tree, item));
  return labels;
}

// The item reached by these labels from the top; nullptr when there is none.
HTREEITEM Find(HWND tree, const std::vector<std::wstring>& path) {
  // Starting from null makes the first label match among the root items; the first missing label
  // ends the search.
  HTREEITEM item = nullptr;
  for (const std::wstring& label : path) {
    const std::vector<HTREEITEM> children = Children(tree, item);
    const auto found =
        std::find_if(children.begin(), children.end(), [&](HTREEITEM child) { return Label(tree, child) == label; });
    if (found == children.end()) return nullptr;
    item = *found;
  }
  return item;
}

// What a click on a tree item does.
void Click(HWND tree, HTREEITEM item) {
  // Selecting with TVGN_CARET makes the tree send TVN_SELCHANGED to its parent, which is what the
  // window reacts to.
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// The one leaf below type and name (its label is the language's).
HTREEITEM LeafOf(HWND tree, std::string_view type, const std::wstring& name) {
  // The tree runs type, name, language; this returns null when the name is missing or has no
  // language, or more than one, below it.
  HTREEITEM item = Find(tree, {W(type), name});
  const std::vector<HTREEITEM> leaves = item ? Children(tree, item) : std::vector<HTREEITEM>{};
  return leaves.size() == 1 ? leaves[0] : nullptr;
}

// For example, language 1033 and 17 bytes give "1033 (17 字节)".
std::wstring LeafLabel(std::uint16_t language, std::size_t size) {
  return std::to_wstring(language) + L" (" + std::to_wstring(size) + W(" 字节)");
}

// Setting both bits in state and stateMask focuses and selects the row, as a click would.
void ClickRow(HWND list, int row) {
  LVITEMW state{};
  state.stateMask = state.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// Reads titles until ListColumnTitle returns an empty one, so a column with an empty title would
// end the list early.
std::vector<std::wstring> ColumnTitles(HWND list) {
  std::vector<std::wstring> titles;
  for (int column = 0;; ++column) {
    std::wstring title = ListColumnTitle(list, column);
    if (title.empty()) return titles;
    titles.push_back(title);
  }
}

// Reads every cell of every row; the column count comes from the titles.
std::vector<std::vector<std::wstring>> Rows(HWND list) {
  std::vector<std::vector<std::wstring>> rows;
  const std::size_t columns = ColumnTitles(list).size();
  for (int row = 0; row < ListRowCount(list); ++row) {
    rows.emplace_back();
    for (std::size_t column = 0; column < columns; ++column)
      rows.back().push_back(ListCell(list, row, static_cast<int>(column)));
  }
  return rows;
}

// The control of the resource view that is shown: exactly one of them, or nullptr.
HWND ShownView(const WindowUnderTest& ui) {
  HWND shown = nullptr;
  for (std::string_view name : {kResourceListName, kResourceTextName, kResourcePictureName}) {
    if (!IsWindowVisible(ui.control(name))) continue;
    // A second visible view also yields nullptr, so a test that expects one view fails when two
    // show at once.
    if (shown) return nullptr;
    shown = ui.control(name);
  }
  return shown;
}

// How many pixels of the picture control's bitmap have exactly this colour; -1 without one.
int PixelsOfColour(HWND picture, COLORREF colour) {
  auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return -1;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = bm.bmWidth;
  // A negative height asks for top-down rows; counting does not depend on the order, but the
  // buffer then matches the bitmap's row layout.
  info.bmiHeader.biHeight = -bm.bmHeight;
  info.bmiHeader.biPlanes = 1;
  // With 32 bits and BI_RGB, each pixel is a DWORD with blue in the low byte and red in bits 16 to
  // 23, the reverse of COLORREF. wanted is therefore built as R << 16 | G << 8 | B, and the top
  // byte is masked off below.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight);
  HDC dc = GetDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  // A partial copy would leave zeroed pixels, which could match black, so anything but every line
  // counts as a failure.
  if (lines != bm.bmHeight) return -1;
  const std::uint32_t wanted = GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
  return static_cast<int>(
      std::count_if(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return (p & 0xFFFFFF) == wanted; }));
}

// Pixels of the picture that differ from the page's colour.
int DrawnPixels(HWND picture) {
  auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return -1;
  // For example, a 40 by 40 bitmap with 1500 pixels in the button-face colour gives 1600 - 1500 =
  // 100 drawn pixels.
  return bm.bmWidth * bm.bmHeight - PixelsOfColour(picture, GetSysColor(COLOR_BTNFACE));
}

// Part 0 of the status bar holds the message the export commands write.
std::wstring Status(const WindowUnderTest& ui) { return StatusText(ui.control(kStatusBarName), 0); }

// The save dialog of "导出" as a timer found it while the command ran: its file name as
// offered; it is then answered with g_answer (saved) or, when that is empty, cancelled.
std::wstring g_offeredName;
// Globals, because a thread timer's callback receives only its timer ID and no context.
std::wstring g_answer;
bool g_dialogSeen = false;

// Runs every 50 ms inside whatever message loop is pumping, including the save dialog's modal
// loop. It does nothing until a visible dialog of class #32770 with the export title exists.
void CALLBACK AnswerExportDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(L"#32770", W("导出资源").c_str());
  if (!dialog || !IsWindowVisible(dialog)) return;
  // Killed first, so the timer cannot fire again while the dialog is closing or after it has
  // closed.
  KillTimer(nullptr, timer);
  g_dialogSeen = true;
  // cmb13 (from dlgs.h) is the file-name combo box of the common file dialog.
  HWND name = GetDlgItem(dialog, cmb13);
  g_offeredName = WindowText(name);
  if (g_answer.empty()) {
    // Posted rather than sent, so the dialog handles the close in its own loop after this callback
    // has returned.
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  HWND edit = name;  // the edit box inside the file name's combo box
  while (HWND inner = FindWindowExW(edit, nullptr, nullptr, nullptr)) edit = inner;
  SetWindowTextW(edit, g_answer.c_str());
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// Chooses "导出" and answers its dialog; whether the dialog was shown.
bool ChooseExport(const WindowUnderTest& ui, const std::wstring& answer) {
  g_offeredName.clear();
  g_answer = answer;
  g_dialogSeen = false;
  // A timer without a window fires in any loop of this thread, so it also fires inside the modal
  // dialog that the command opens.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerExportDialog);
  // SendMessageW returns only after the command has finished, so by now the dialog has been
  // answered and closed, or never shown.
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdExportResource, 0), 0);
  // When no dialog appeared, the timer is still running and is stopped here, so it cannot answer a
  // dialog in a later test.
  if (!g_dialogSeen) KillTimer(nullptr, timer);
  return g_dialogSeen;
}

class StructurePagesTest : public ::testing::Test {
 protected:
  // Each test gets a freshly built file and a window that has analysed it. The tree handles are
  // cached, and the re-analysis test expects the same controls to be refilled.
  void SetUp() override {
    file_ = MakeStructureFile();
    ASSERT_TRUE(ui_.Analyse(file_->path));
    ASSERT_TRUE(ui_.window().Snapshot());
    resourceTree_ = ui_.control(kResourceTreeName);
    directoryTree_ = ui_.control(kDirectoryTreeName);
  }

  // Clicks the leaf of type and name on page "资源".
  void ClickLeaf(std::string_view type, const std::wstring& name) {
    // The page is shown first, so the tree is on the visible page when the leaf is clicked.
    ClickPage(ui_, kResourcePage);
    HTREEITEM leaf = LeafOf(resourceTree_, type, name);
    // The names are printed as GBK so that the failure message stays readable.
    ASSERT_NE(leaf, nullptr) << Gbk(W(type)) << " " << Gbk(name);
    Click(resourceTree_, leaf);
  }

  // Clicks the node of the directory with this page title on page "目录".
  void ClickDirectory(ListId id) {
    ClickPage(ui_, kDirectoryPage);
    // Matched by prefix because absent structures carry " (无)" after their title.
    for (HTREEITEM item : Children(directoryTree_, nullptr))
      if (Label(directoryTree_, item).starts_with(W(ListDefinition(id).pageTitle))) return Click(directoryTree_, item);
    FAIL() << "no node " << ListDefinition(id).pageTitle;
  }

  std::unique_ptr<StructureFile> file_;
  WindowUnderTest ui_;
  HWND resourceTree_ = nullptr;
  HWND directoryTree_ = nullptr;
};

// ---- "资源" ----

TEST_F(StructurePagesTest, ResourceTreeHoldsTypesThenNamesThenLanguagesWithSizes) {
  // Types come in ascending numeric order (2, 3, 6, 10, 14, 16, 24), which here is also the order
  // of Leaves().
  EXPECT_EQ(Labels(resourceTree_, nullptr),
            (std::vector<std::wstring>{L"RT_BITMAP", L"RT_ICON", L"RT_STRING", L"RT_RCDATA", L"RT_GROUP_ICON",
                                       L"RT_VERSION", L"RT_MANIFEST"}));
  EXPECT_EQ(Labels(resourceTree_, Find(resourceTree_, {L"RT_ICON"})), (std::vector<std::wstring>{L"1", L"2"}));
  // Named entries come before numeric IDs in a PE resource directory, so "数据" is listed before
  // "2".
  EXPECT_EQ(Labels(resourceTree_, Find(resourceTree_, {L"RT_RCDATA"})), (std::vector<std::wstring>{W(u"数据"), L"2"}));
  // Below each name there is exactly one label, made of the leaf's language and its data size.
  for (const ResourceInput& leaf : file_->leaves) {
    const std::wstring type = W(ResourceTypeName(leaf.type.id));
    const std::wstring name = leaf.name.name.empty() ? std::to_wstring(leaf.name.id) : W(leaf.name.name);
    EXPECT_EQ(Labels(resourceTree_, Find(resourceTree_, {type, name})),
              std::vector<std::wstring>{LeafLabel(leaf.language, leaf.data.size())})
        << Gbk(type) << " " << Gbk(name);
  }
  ClickPage(ui_, kResourcePage);
  // Showing the page with no leaf selected must leave every view hidden.
  EXPECT_EQ(ShownView(ui_), nullptr) << "no leaf selected, no view";
}

TEST_F(StructurePagesTest, VersionLeafShowsItsStringsAsNameAndValueRows) {
  ClickLeaf("RT_VERSION", L"1");
  HWND list = ui_.control(kResourceListName);
  ASSERT_EQ(ShownView(ui_), list);
  EXPECT_EQ(ColumnTitles(list), (std::vector<std::wstring>{W("名称"), W("值")}));
  // The two fixed rows come first, then each string pair in its resource order.
  std::vector<std::vector<std::wstring>> expected = {{W("文件版本:"), L"1.2.3.4"}, {W("产品版本:"), L"5.6.7.8"}};
  for (const auto& [key, value] : kVersionStrings) expected.push_back({W(key), W(value)});
  EXPECT_EQ(Rows(list), expected);
  // A virtual list: the control stores no text, and the window supplies the cells when ListCell
  // asks.
  EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_OWNERDATA);
}

TEST_F(StructurePagesTest, StringLeafShowsEachStringWithItsId) {
  ClickLeaf("RT_STRING", std::to_wstring(kStringBlock));
  HWND list = ui_.control(kResourceListName);
  ASSERT_EQ(ShownView(ui_), list);
  EXPECT_EQ(ColumnTitles(list), (std::vector<std::wstring>{W("编号"), W("字符串")}));
  std::vector<std::vector<std::wstring>> expected;
  // Block 2's entries 1 and 5 become IDs (2 - 1) * 16 + 1 = 17 and 16 + 5 = 21.
  for (const auto& [index, text] : kStrings)
    expected.push_back({std::to_wstring((kStringBlock - 1) * 16 + index), W(text)});
  EXPECT_EQ(Rows(list), expected);
}

TEST_F(StructurePagesTest, ManifestLeafShowsItsTextReadOnly) {
  ClickLeaf("RT_MANIFEST", L"1");
  HWND text = ui_.control(kResourceTextName);
  ASSERT_EQ(ShownView(ui_), text);
  std::wstring expected;
  // An edit control breaks lines only at CR LF, so each LF of the manifest is expected as CR LF.
  for (const wchar_t c : std::wstring(L"<?xml version=\"1.0\"?>\n<assembly>\n  <description>") + W(u"说明") +
                             L"</description>\n</assembly>\n")
    expected += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  EXPECT_EQ(WindowText(text), expected);
  EXPECT_TRUE(GetWindowLongPtrW(text, GWL_STYLE) & ES_READONLY);
}

struct PictureCase {
  const char* type;
  const wchar_t* name;
  COLORREF colour;
  // Counted at its own size; the shown bitmap may be larger or scaled, so the test asks only that
  // at least this many pixels have the colour.
  int pixels;  // of the image shown
};

class ResourcePictures : public StructurePagesTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ResourcePictures, IconAndBitmapLeavesShowTheirPicture) {
  const PictureCase& c = GetParam();
  ClickLeaf(c.type, c.name);
  HWND picture = ui_.control(kResourcePictureName);
  ASSERT_EQ(ShownView(ui_), picture);
  // For example, the 16-pixel red icon must give at least 256 red pixels.
  EXPECT_GE(PixelsOfColour(picture, c.colour), c.pixels) << "every pixel of the image, at least once";
  EXPECT_GT(DrawnPixels(picture), 0);
}

// The group shows its largest icon, the 32-pixel blue one.
INSTANTIATE_TEST_SUITE_P(Leaves, ResourcePictures,
                         ::testing::Values(PictureCase{"RT_ICON", L"1", RGB(255, 0, 0), 16 * 16},
                                           PictureCase{"RT_ICON", L"2", RGB(0, 0, 255), 32 * 32},
                                           PictureCase{"RT_GROUP_ICON", L"1", RGB(0, 0, 255), 32 * 32},
                                           PictureCase{"RT_BITMAP", L"1", RGB(0, 255, 0), 4 * 2}));

TEST_F(StructurePagesTest, OtherLeavesShowAHexDumpInAFixedPitchFont) {
  ClickLeaf("RT_RCDATA", W(u"数据"));
  HWND text = ui_.control(kResourceTextName);
  ASSERT_EQ(ShownView(ui_), text);
  // OffsetOf turns the data's RVA into its file offset, which the dump prints as the address
  // column.
  const std::uint64_t offset = file_->image.OffsetOf(file_->resources.dataRva[kDataLeaf]);
  const std::wstring dump = WindowText(text);
  // Each line holds an 8-digit offset, two spaces, 16 hex bytes, two spaces and the bytes as text
  // with unprintable ones shown as '.'. The 15 missing bytes of the short line become three spaces
  // each, so ".” stays in the text column.
  EXPECT_EQ(dump, W(pe::HexText(offset, 8)) +
                      L"  54 45 53 54 00 01 02 03 04 05 06 07 08 09 0A 0B  TEST............\r\n" +
                      W(pe::HexText(offset + 16, 8)) + L"  FF" + std::wstring(15 * 3, L' ') + L"  .\r\n");

  HFONT font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE narrow{}, wide{};
  // In a fixed-pitch font, four narrow glyphs and four wide glyphs take the same width.
  GetTextExtentPoint32W(dc, L"iiii", 4, &narrow);
  GetTextExtentPoint32W(dc, L"WWWW", 4, &wide);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  EXPECT_EQ(narrow.cx, wide.cx);
}

TEST_F(StructurePagesTest, LargeLeafDumpShowsTheFirst64KiBAndSaysSo) {
  ClickLeaf("RT_RCDATA", L"2");
  const std::wstring dump = WindowText(ui_.control(kResourceTextName));
  const std::wstring note = W("仅显示前 65536 字节，共 ") + std::to_wstring(kLargeDataSize) + W(" 字节");
  // The note and an empty line come before the dump.
  EXPECT_EQ(dump.substr(0, note.size() + 4), note + L"\r\n\r\n");
  std::size_t lines = 0;
  for (std::size_t at = dump.find(L"\r\n"); at != std::wstring::npos; at = dump.find(L"\r\n", at + 2)) ++lines;
  // Counts CR LF pairs: 2 for the note and the empty line, plus 65536 / 16 = 4096 dump lines.
  EXPECT_EQ(lines, 2 + 65536 / 16);
  // The last shown line starts at the data's offset + 65520; a line at + 65536 must not appear.
  const std::uint64_t lastLine = file_->image.OffsetOf(file_->resources.dataRva[kLargeDataLeaf]) + 65536 - 16;
  EXPECT_NE(dump.find(W(pe::HexText(lastLine, 8)) + L"  "), std::wstring::npos);
  EXPECT_EQ(dump.find(W(pe::HexText(lastLine + 16, 8)) + L"  "), std::wstring::npos);
}

TEST_F(StructurePagesTest, ExportWritesTheSelectedLeafAndSaysWhere) {
  const auto target = file_->dir.path() / L"out.bin";
  // With no leaf selected, nothing is written and the status says so.
  EXPECT_FALSE(ui_.window().ExportSelectedResourceTo(target));
  EXPECT_EQ(Status(ui_), W("没有选中的资源，未导出"));

  // The manifest as its bytes: the text written into the file.
  ClickLeaf("RT_MANIFEST", L"1");
  ASSERT_TRUE(ui_.window().ExportSelectedResourceTo(target));
  // A manifest is exported byte for byte, as it is stored.
  EXPECT_EQ(pe::ReadAll(target), file_->leaves[kManifestLeaf].data);
  EXPECT_EQ(Status(ui_), W("已导出资源到 ") + target.native());
  // An icon as an .ico file of one image: its header, its entry, the image.
  ClickLeaf("RT_ICON", L"1");
  ASSERT_TRUE(ui_.window().ExportSelectedResourceTo(target));
  const pe::Bytes ico = pe::ReadAll(target);
  const pe::Bytes& image = file_->leaves[kSmallIconLeaf].data;
  // An .ico file holds a 6-byte header, one 16-byte directory entry for the single image, then the
  // image.
  ASSERT_EQ(ico.size(), 6 + 16 + image.size());
  // Little-endian words: reserved 0, type 1 (icon), count 1.
  EXPECT_EQ(pe::Bytes(ico.begin(), ico.begin() + 6), (pe::Bytes{0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(pe::Bytes(ico.begin() + 22, ico.end()), image);

  // The folder does not exist, so writing fails and the status names the path.
  const auto unwritable = file_->dir.path() / L"no-such-folder" / L"out.bin";
  EXPECT_FALSE(ui_.window().ExportSelectedResourceTo(unwritable));
  EXPECT_EQ(Status(ui_), W("无法写入文件 - ") + unwritable.native());
}

TEST_F(StructurePagesTest, ExportAsksForAFileNamedAfterTheLeafAndWritesThere) {
  EXPECT_FALSE(ChooseExport(ui_, L"")) << "no leaf selected, no dialog";
  ClickLeaf("RT_ICON", L"1");
  ASSERT_TRUE(ChooseExport(ui_, L""));
  // Type, name and language joined by underscores, with .ico for an icon and .bin for data.
  EXPECT_EQ(g_offeredName, L"RT_ICON_1_1033.ico") << "type, name and language, and the extension";
  EXPECT_FALSE(std::filesystem::exists(file_->dir.path() / L"RT_ICON_1_1033.ico")) << "cancelled";

  ClickLeaf("RT_RCDATA", W(u"数据"));
  const auto target = file_->dir.path() / W(u"导出的数据.bin");
  // The dialog is answered with this full path, so the file is written there.
  ASSERT_TRUE(ChooseExport(ui_, target.native()));
  EXPECT_EQ(g_offeredName, L"RT_RCDATA_" + W(u"数据") + L"_0.bin");
  EXPECT_EQ(pe::ReadAll(target), file_->leaves[kDataLeaf].data);
  EXPECT_EQ(Status(ui_), W("已导出资源到 ") + target.native());
}

TEST_F(StructurePagesTest, RightClickOnALeafOffersExportAndOnOtherItemsNothing) {
  ClickPage(ui_, kResourcePage);
  auto rightClick = [&](HTREEITEM item) {
    RECT r{};
    // On input, TVM_GETITEMRECT reads the HTREEITEM from the start of the RECT.
    std::memcpy(&r, &item, sizeof item);  // TVM_GETITEMRECT takes the item in the rectangle
    // The item is scrolled into view first, so its rectangle lies within the client area.
    SendMessageW(resourceTree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(resourceTree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(resourceTree_, &at);
    // NM_RCLICK carries no point, so the cursor is placed on the item; the test expects the item
    // under the cursor to be selected.
    SetCursorPos(at.x, at.y);
    return testing::MenuShownDuring([&] {
      NMHDR click{resourceTree_, static_cast<UINT_PTR>(GetDlgCtrlID(resourceTree_)), static_cast<UINT>(NM_RCLICK)};
      SendMessageW(ui_.handle(), WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
      // The condition holds at once, so this only pumps the messages already pending.
      PumpUntil([] { return true; });
    });
  };
  auto selected = [&] {
    return reinterpret_cast<HTREEITEM>(SendMessageW(resourceTree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
  };
  HTREEITEM leaf = LeafOf(resourceTree_, "RT_VERSION", L"1");
  ASSERT_NE(leaf, nullptr);
  // A leaf gets the leaf menu and its view; below, a type node gets no menu, is still selected and
  // leaves every view hidden.
  EXPECT_EQ(rightClick(leaf), ui_.window().PopupMenu(kResourceLeafMenu));
  EXPECT_EQ(selected(), leaf) << "the leaf under the cursor is selected";
  EXPECT_EQ(ShownView(ui_), ui_.control(kResourceListName));
  HTREEITEM type = Find(resourceTree_, {L"RT_VERSION"});
  EXPECT_EQ(rightClick(type), nullptr);
  EXPECT_EQ(selected(), type);
  EXPECT_EQ(ShownView(ui_), nullptr);

  HMENU menu = ui_.window().PopupMenu(kResourceLeafMenu);
  // The leaf menu holds a single item, "导出".
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  wchar_t text[64] = {};
  GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), W("导出"));
}

TEST_F(StructurePagesTest, CopyPutsTheSelectedRowOfEitherPageOnTheClipboard) {
  HMENU copyMenu = ui_.window().PopupMenu(kStructureRowMenu);
  ASSERT_NE(copyMenu, nullptr);
  wchar_t text[64] = {};
  GetMenuStringW(copyMenu, 0, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), W("复制"));

  struct Case {
    int page;
    HWND list;
    int row;
    std::wstring expected;
  };
  // Fills both lists first: the version leaf on one page and the relocations on the other.
  ClickLeaf("RT_VERSION", L"1");
  HWND versions = ui_.control(kResourceListName);
  ClickDirectory(ListId::Relocations);
  HWND directory = ui_.control(kDirectoryListName);
  // Cells are joined by tabs. Version row 2 is the first string after the two fixed rows;
  // relocation row 1 is 0xA020, DIR64 at 0x1020.
  const Case cases[] = {
      {kResourcePage, versions, 2, W(kVersionStrings[0].first) + L"\t" + W(kVersionStrings[0].second)},
      {kDirectoryPage, directory, 1, L"00001000\tDIR64\t00001020"},
  };
  for (const Case& c : cases) {
    ClickPage(ui_, c.page);
    // A right-click on a row of either list must show the same copy menu.
    EXPECT_EQ(testing::MenuShownDuring([&] {
                NMITEMACTIVATE click{};
                click.hdr = {c.list, static_cast<UINT_PTR>(GetDlgCtrlID(c.list)), static_cast<UINT>(NM_RCLICK)};
                click.iItem = c.row;
                SendMessageW(ui_.handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
                PumpUntil([] { return true; });
              }),
              copyMenu);
    ClickRow(c.list, c.row);
    // Preset text shows up if the command leaves the clipboard unchanged.
    testing::SetClipboardText(L"unchanged");
    SendMessageW(ui_.handle(), WM_COMMAND, MAKEWPARAM(kCmdCopyStructureRow, 0), 0);
    EXPECT_EQ(testing::ClipboardText(), c.expected) << c.page;
  }
}

// ---- "目录" ----

TEST_F(StructurePagesTest, DirectoryTreeNamesEveryStructureAndMarksTheAbsentOnes) {
  const std::vector<std::wstring> labels = Labels(directoryTree_, nullptr);
  // One root node for each entry of kDirectoryNodes, absent or not.
  ASSERT_EQ(labels.size(), std::size(kDirectoryNodes));
  const char* titles[] = {"TLS", "加载配置", "重定位", "异常表", "延迟导入", "绑定导入", "Rich头", "附加数据"};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The file has relocations and nothing else of these.
    const std::wstring expected = W(titles[i]) + (i == 2 ? L"" : W(" (无)"));
    EXPECT_EQ(labels[i], expected);
  }
}

TEST_F(StructurePagesTest, SelectedDirectoryFillsTheListWithItsColumnsAndRows) {
  HWND list = ui_.control(kDirectoryListName);
  EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_OWNERDATA);
  ClickDirectory(ListId::Relocations);
  EXPECT_EQ(ColumnTitles(list), (std::vector<std::wstring>{W("页RVA"), W("类型"), L"RVA"}));
  // Four rows, the zero padding entry included.
  ASSERT_EQ(ListRowCount(list), static_cast<int>(kRelocations.size()));
  for (std::size_t i = 0; i < kRelocations.size(); ++i) {
    EXPECT_EQ(ListCell(list, static_cast<int>(i), 0), W(pe::HexText(kRelocatedPage, 8)));
    // Each row's RVA is the page plus the low 12 bits; the padding entry gives the page itself,
    // 0x1000.
    EXPECT_EQ(ListCell(list, static_cast<int>(i), 2), W(pe::HexText(kRelocatedPage + (kRelocations[i] & 0xFFF), 8)));
  }
  // TLS is absent: the columns switch to name and value, and the list is empty.
  ClickDirectory(ListId::Tls);
  EXPECT_EQ(ColumnTitles(list), (std::vector<std::wstring>{W("名称"), W("值")}));
  EXPECT_EQ(ListRowCount(list), 0);
}

TEST_F(StructurePagesTest, NewAnalysisRefillsTheTreesAndKeepsTheDirectory) {
  ClickLeaf("RT_VERSION", L"1");
  ClickDirectory(ListId::Relocations);
  // A PE32 image with code only: no resources and no relocations.
  pe::PeBuilder builder(pe::ImageKind::Pe32);
  builder.AddSection({".text", pe::Bytes(0x40, 0xC3), pe::kCode});
  const auto plain = file_->dir.Write("plain.exe", builder.Build().bytes);
  ASSERT_TRUE(ui_.Analyse(plain));
  EXPECT_TRUE(Labels(resourceTree_, nullptr).empty());
  ClickPage(ui_, kResourcePage);
  EXPECT_EQ(ShownView(ui_), nullptr);
  // The directory selection stays on the relocations node, whose label now marks it absent.
  EXPECT_EQ(
      Label(directoryTree_, reinterpret_cast<HTREEITEM>(SendMessageW(directoryTree_, TVM_GETNEXTITEM, TVGN_CARET, 0))),
      W("重定位 (无)"));
  EXPECT_EQ(ListRowCount(ui_.control(kDirectoryListName)), 0);
  // The list is empty, but it keeps the three relocation columns.
  EXPECT_EQ(ColumnTitles(ui_.control(kDirectoryListName)).size(), 3u);
}

TEST_F(StructurePagesTest, ItemsAreSelectedByTheirPathOnTheCurrentPage) {
  ClickPage(ui_, kResourcePage);
  // Paths are slash-separated labels from the top of the current page's tree. The picture view is
  // expected to show here although the path ends at the name, above the language leaf.
  EXPECT_TRUE(ui_.window().SelectStructureItem(L"RT_ICON/2"));
  EXPECT_EQ(ShownView(ui_), ui_.control(kResourcePictureName));
  EXPECT_FALSE(ui_.window().SelectStructureItem(L"RT_CURSOR"));
  ClickPage(ui_, kDirectoryPage);
  EXPECT_TRUE(ui_.window().SelectStructureItem(W("重定位")));
  EXPECT_EQ(ListRowCount(ui_.control(kDirectoryListName)), static_cast<int>(kRelocations.size()));
}

// ---- real files ----

class CorpusFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusFiles, ShowTheirResourcesAndRelocations) {
  // TESSOR_CORPUS_DIR is defined at build time; a missing file skips the test instead of failing
  // it.
  const std::filesystem::path path = std::filesystem::path(TESSOR_CORPUS_DIR) / GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "not in the corpus: " << GetParam();
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path));
  const AnalysisSnapshot snapshot = ui.window().Snapshot();
  ASSERT_TRUE(snapshot);
  HWND tree = ui.control(kResourceTreeName);

  // The types in the order of the file, each once.
  std::vector<std::wstring> types;
  // Collapses runs of the same type, which gives each type once only if the snapshot lists leaves
  // grouped by type.
  for (const ResourceLeaf& leaf : snapshot->resources.leaves)
    if (types.empty() || types.back() != W(ResourceTypeText(leaf.type)))
      types.push_back(W(ResourceTypeText(leaf.type)));
  EXPECT_EQ(Labels(tree, nullptr), types);
  for (const char* type : {"RT_VERSION", "RT_ICON", "RT_GROUP_ICON", "RT_STRING", "RT_MANIFEST"})
    EXPECT_NE(std::find(types.begin(), types.end(), W(type)), types.end()) << type;

  ClickPage(ui, kResourcePage);
  // Selecting only the type is expected to show the version list.
  ASSERT_TRUE(ui.window().SelectStructureItem(L"RT_VERSION"));
  HWND list = ui.control(kResourceListName);
  ASSERT_EQ(ShownView(ui), list);
  ASSERT_TRUE(snapshot->resources.version);
  const VersionInfo& version = *snapshot->resources.version;
  const auto company = std::find_if(version.strings.begin(), version.strings.end(),
                                    [](const VersionInfo::String& s) { return s.key == u"CompanyName"; });
  ASSERT_NE(company, version.strings.end());
  const auto rows = Rows(list);
  // One row must pair CompanyName with the value the analysis read.
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::wstring>{L"CompanyName", W(company->value)}),
            rows.end());

  ASSERT_TRUE(ui.window().SelectStructureItem(L"RT_GROUP_ICON"));
  ASSERT_EQ(ShownView(ui), ui.control(kResourcePictureName));
  EXPECT_GT(DrawnPixels(ui.control(kResourcePictureName)), 0);

  ClickPage(ui, kDirectoryPage);
  ASSERT_TRUE(ui.window().SelectStructureItem(W("重定位")));
  EXPECT_GT(snapshot->relocations.entryCount, 0u);
  // One row for each relocation entry the analysis counted.
  EXPECT_EQ(ListRowCount(ui.control(kDirectoryListName)), static_cast<int>(snapshot->relocations.entryCount));
}

// The same DLL, built for 64-bit and for 32-bit, exercises both image kinds.
INSTANTIATE_TEST_SUITE_P(Wine, CorpusFiles,
                         ::testing::Values("wine-amd64/x86_64-linux-gnu/wine/x86_64-windows/comctl32.dll",
                                           "wine-i386/i386-linux-gnu/wine/i386-windows/comctl32.dll"));

}  // namespace
}  // namespace tessor::ui
