// The pages "概要" and "字符串": the hashes and signature a file's overview shows, checked
// against digests the test makes itself with the system's CNG and against what openssl and
// osslsigncode said of the signed fixtures; the entropy chart as painted; the strings
// list, its filter, its encodings and its copy; on a file built here with planted texts,
// on the MinGW sample and on real files of the corpus when scripts/corpus made one.
#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/pages.h"
#include "pe/layout.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "ui/entropy_chart_view.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

namespace pe = tessor::testing;
using testing::PumpUntil;
using testing::SampleFile;
using testing::WindowUnderTest;

// Drives the main window through a WindowUnderTest: each test analyses a file, switches pages by
// sending the tab control's own notification, then reads back list cells, window texts, the
// clipboard or the chart's painted pixels. Expected values are computed independently here, from
// CNG digests, a Shannon entropy and the Authenticode byte range rebuilt from the built image's
// layout. MakeIdentityFile plants texts at fixed offsets in a built PE32+ file, so each expected
// offset and RVA cell is the builder's section position plus the planting offset. Filter checks
// first wait until no filter is pending, because the list narrows only after typing pauses. Tests
// needing signed fixtures, the sample or corpus files skip when those files are absent.
std::wstring W(std::string_view gbk) { return Wide(gbk); }
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Two-pass conversion: the first call with a null buffer returns the needed length in wide
// characters, the second fills a buffer of that size; a negative or zero count yields an empty
// string.
std::wstring FromUtf8(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
  return text;
}

// Eight-digit cells such as "00000410" come from here, so expected offsets and RVAs are formatted
// the way the tests expect the list to show them.
std::wstring Hex(std::uint64_t value, int digits) { return W(pe::HexText(value, digits)); }

// ---- what the test computes itself ----

// The digest of `bytes` by the system's CNG, as lowercase hexadecimal.
std::wstring Digest(LPCWSTR algorithm, const pe::Bytes& bytes) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  // A failed open returns a marker text instead of a digest, so a comparison fails visibly rather
  // than hashing with a null handle.
  if (BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0) != 0) return L"(no provider)";
  DWORD length = 0, got = 0;
  // The digest length comes from the provider itself: 16 bytes for MD5, 20 for SHA-1, 32 for
  // SHA-256, giving 32, 40 or 64 hex characters.
  BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0);
  std::vector<UCHAR> digest(length);
  BCRYPT_HASH_HANDLE hash = nullptr;
  BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0);
  BCryptHashData(hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), 0);
  BCryptFinishHash(hash, digest.data(), length, 0);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(provider, 0);
  std::wstring text;
  for (const UCHAR byte : digest) {
    wchar_t pair[3];
    // Three wide characters hold the two hex digits plus the terminator; each byte such as 0x0A
    // becomes "0a".
    swprintf(pair, 3, L"%02x", byte);
    text += pair;
  }
  return text;
}

// Hashes the raw characters of `text` as bytes, used for the import hash's plain-text input.
std::wstring Digest(LPCWSTR algorithm, std::string_view text) {
  return Digest(algorithm, pe::Bytes(text.begin(), text.end()));
}

// Shannon entropy in bits per byte, three decimals.
std::wstring EntropyText(const pe::Bytes& bytes) {
  // Counts are doubles so the division by the total below is floating point; an empty input leaves
  // every count zero and yields "0.000".
  double counts[256] = {};
  for (const std::uint8_t b : bytes) ++counts[b];
  double entropy = 0;
  // Zero counts are skipped because 0·log2(0) is taken as 0; a file holding each byte value
  // equally often gives 8.000.
  for (const double count : counts)
    if (count > 0) entropy -= count / bytes.size() * std::log2(count / bytes.size());
  wchar_t text[32];
  swprintf(text, 32, L"%.3f", entropy);
  return text;
}

// The bytes Authenticode hashes in a file without a certificate table: the headers but
// the checksum and the certificate table's directory entry, each section's raw data in
// file order, then the rest of the file.
pe::Bytes AuthenticodeInput(const pe::PeImage& image) {
  // Pieces are appended in order: headers with two holes cut out, then section data by file
  // offset, then everything after the last section.
  const pe::Bytes& b = image.bytes;
  const std::uint64_t optional = image.optionalHeaderOffset;
  // CheckSum sits at the same offset in the 32-bit and 64-bit optional headers, so the 64-bit
  // layout's offset serves both image kinds.
  const std::uint64_t checksum = optional + offsetof(layout::OptionalHeader64, CheckSum);
  // Data directory 4 is the certificate table; its entry is 8 bytes (address and size), both
  // skipped below.
  const std::uint64_t certificates = image.DataDirectoryOffset(4);
  std::uint32_t sizeOfHeaders = 0;
  // Read straight from the bytes; the host and the PE format are both little-endian.
  std::memcpy(&sizeOfHeaders, b.data() + optional + offsetof(layout::OptionalHeader64, SizeOfHeaders), 4);
  // First hole: everything before the 4-byte checksum, then the span from after it up to the
  // certificate entry.
  pe::Bytes input(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(checksum));
  input.insert(input.end(), b.begin() + static_cast<std::ptrdiff_t>(checksum + 4),
               b.begin() + static_cast<std::ptrdiff_t>(certificates));
  // Second hole: the bytes after the 8-byte certificate entry up to SizeOfHeaders close the header
  // part.
  input.insert(input.end(), b.begin() + static_cast<std::ptrdiff_t>(certificates + 8), b.begin() + sizeOfHeaders);
  // A copy is sorted so the image's own section order stays as the builder produced it.
  std::vector<pe::BuiltSection> sections = image.sections;
  std::sort(sections.begin(), sections.end(), [](const auto& x, const auto& y) { return x.rawOffset < y.rawOffset; });
  std::uint64_t end = sizeOfHeaders;
  for (const pe::BuiltSection& s : sections) {
    // Sections with no raw data contribute nothing and must not move `end`.
    if (s.rawSize == 0) continue;
    input.insert(input.end(), b.begin() + s.rawOffset, b.begin() + s.rawOffset + s.rawSize);
    // `end` tracks the furthest section end; with the identity file that is the end of .rand, so
    // the overlay is what follows.
    end = std::max<std::uint64_t>(end, s.rawOffset + s.rawSize);
  }
  // The remaining tail, here the overlay, is hashed too because the file has no certificate table
  // to exclude from it.
  input.insert(input.end(), b.begin() + static_cast<std::ptrdiff_t>(end), b.end());
  return input;
}

// ---- the file: texts planted in three encodings, random data, an overlay ----

const char kPlantedAscii[] = "PlantedAsciiText";
// Seven characters of two GBK bytes each: 14 bytes at 0x40, ending well before the UTF-16 text at
// 0x80.
const char kPlantedGbk[] = "中文字符串测试";  // GBK bytes: narrow literals are GBK
// Eight UTF-16 units, 16 bytes from 0x80 to 0x90; the planting drops the two-byte terminator.
const char16_t kPlantedUtf16[] = u"宽字符的中文文本";
const char kOverlayText[] = "OverlayAsciiText";
// Offsets inside the .data section's raw data, not in the file; the expected cells add the
// section's raw offset or RVA.
constexpr std::uint32_t kAsciiAt = 0x10, kGbkAt = 0x40, kUtf16At = 0x80;  // in .data
constexpr std::uint32_t kOverlayTextAt = 0x100;                           // in the overlay
// 0x4000 bytes is 64 windows of 256 bytes, each with every byte value once, so the chart's line
// should run high across the whole section.
constexpr std::size_t kRandomSize = 0x4000;
constexpr std::size_t kOverlaySize = 0x2000;

// Owns the temporary directory with the written file and the built image whose section table gives
// expected offsets and RVAs.
struct IdentityFile {
  pe::TempDir dir;
  std::filesystem::path path;
  pe::PeImage image;
  // Looks a section up by the name given to the builder; callers only pass names MakeIdentityFile
  // added.
  const pe::BuiltSection& Section(std::string_view name) const {
    return *std::find_if(image.sections.begin(), image.sections.end(), [&](const auto& s) { return s.name == name; });
  }
  // The offset cell and the RVA cell of a text at `at` in section `name`.
  std::wstring OffsetIn(std::string_view name, std::uint32_t at) const { return Hex(Section(name).rawOffset + at, 8); }
  // For example, if .data had RVA 0x2000, the ASCII text at 0x10 would show as 00002010.
  std::wstring RvaIn(std::string_view name, std::uint32_t at) const { return Hex(Section(name).rva + at, 8); }
};

// Copies raw bytes with no terminator; the zeros already in the buffer end each planted text.
void Plant(pe::Bytes& bytes, std::size_t at, const void* text, std::size_t size) {
  std::memcpy(bytes.data() + at, text, size);
}

// Built anew for every test by the fixture, so no test sees another's temp directory.
std::unique_ptr<IdentityFile> MakeIdentityFile() {
  auto file = std::make_unique<IdentityFile>();
  // A zero-filled 0x100-byte section: every gap between planted texts stays zero, so each text
  // stands as its own string.
  pe::Bytes data(0x100, 0);
  // `sizeof - 1` drops the literal's NUL; the zero byte that follows in the buffer terminates the
  // text instead.
  Plant(data, kAsciiAt, kPlantedAscii, sizeof kPlantedAscii - 1);
  Plant(data, kGbkAt, kPlantedGbk, sizeof kPlantedGbk - 1);
  // `sizeof - 2` drops the two-byte UTF-16 terminator.
  Plant(data, kUtf16At, kPlantedUtf16, sizeof kPlantedUtf16 - 2);
  // Every aligned 256 bytes hold each byte value once: entropy 8 in each window.
  pe::Bytes random(kRandomSize);
  // 167 is odd, so multiplying by it permutes the 256 byte values; adding i / 256, constant within
  // each aligned window, keeps the permutation. Window 0 starts 0, 167, 78…, window 1 starts 1,
  // 168, 79…
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>((i % 256) * 167 + i / 256);
  // Zero bytes apart from one text, so the overlay's entropy is near zero and its chart line sits
  // low.
  pe::Bytes overlay(kOverlaySize, 0);
  Plant(overlay, kOverlayTextAt, kOverlayText, sizeof kOverlayText - 1);

  // A 64-bit image, so AuthenticodeInput's use of the 64-bit optional header layout matches
  // directly.
  pe::PeBuilder builder(pe::ImageKind::Pe32Plus);
  builder.Headers().addressOfEntryPoint = 0x1000;
  // The fourth field places .text at 0x1000, which the entry point above points into.
  builder.AddSection({".text", pe::Bytes(0x40, 0xC3), pe::kCode, 0x1000});
  builder.AddSection({".data", data, pe::kData});
  builder.AddSection({".rand", random, pe::kData});
  // These two imports, lower-cased with the DLL extension dropped, form the import hash input
  // checked on the overview page.
  builder.AddImport({"KERNEL32.dll", {pe::ByName("GetTickCount"), pe::ByName("ExitProcess")}});
  // Appended after all sections, so it becomes the overlay at the image's overlayOffset.
  builder.Append(overlay);
  file->image = builder.Build();
  file->path = file->dir.Write("identity.exe", file->image.bytes);
  return file;
}

// ---- driving the window ----

void ClickPage(const WindowUnderTest& ui, int page) {
  // Switching pages this way goes through the same handler a mouse click on the tab reaches.
  HWND tab = ui.control(kTabName);
  // TCM_SETCURSEL changes the tab without sending TCN_SELCHANGE, so the notification is sent to
  // the parent by hand on the next line.
  SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  NMHDR header{tab, static_cast<UINT_PTR>(GetDlgCtrlID(tab)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(ui.handle(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Deselects everything first, so the given rows end up as the only selected ones; an empty list
// just clears the selection.
void SelectRows(HWND list, std::initializer_list<int> rows) {
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Item index -1 applies the state to every item; the state is zero under the mask, so selection
  // and focus are cleared.
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  for (const int row : rows) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
}

std::vector<std::wstring> ColumnTitles(HWND list) {
  std::vector<std::wstring> titles;
  // Reads titles until one comes back empty, which is taken as past the last column; a column with
  // an empty title would end the list there.
  for (int column = 0;; ++column) {
    std::wstring title = ListColumnTitle(list, column);
    if (title.empty()) return titles;
    titles.push_back(title);
  }
}

using Rows = std::vector<std::vector<std::wstring>>;

Rows RowsOf(HWND list) {
  Rows rows;
  // The column count is taken from the titles, so each row has exactly as many cells as the header
  // has columns.
  const std::size_t columns = ColumnTitles(list).size();
  for (int row = 0; row < ListRowCount(list); ++row) {
    rows.emplace_back();
    for (std::size_t column = 0; column < columns; ++column)
      rows.back().push_back(ListCell(list, row, static_cast<int>(column)));
  }
  return rows;
}

// The value of the overview's row with this name, or "(none)".
std::wstring OverviewValue(const WindowUnderTest& ui, std::string_view name) {
  // Matches the first cell exactly, colon included, against the name converted from GBK; "(none)"
  // makes a missing row fail the comparison.
  for (const auto& row : RowsOf(ui.control(kOverviewListName)))
    if (row.at(0) == W(name)) return row.at(1);
  return L"(none)";
}

// A key pressed on a control with Ctrl held down.
void PressWithControl(HWND control, WORD key) {
  // The keyboard state is read, changed and restored so that the control's handler sees Ctrl held
  // while the messages are processed.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // The previous Ctrl state is kept so the real keyboard state is put back afterwards.
  const BYTE before = keys[VK_CONTROL];
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  // Repeat count 1 in lParam; the key-up's 0xC0000001 also sets the previous-state and transition
  // bits a real release carries.
  SendMessageW(control, WM_KEYDOWN, key, 1);
  SendMessageW(control, WM_KEYUP, key, 0xC0000001);
  keys[VK_CONTROL] = before;
  SetKeyboardState(keys);
}

// The menu a right-click on the list shows.
HMENU RightClick(const WindowUnderTest& ui, HWND list, int row) {
  // Returns the menu that the helper saw shown while the notification below was handled, so the
  // test can compare it with the window's popup.
  return testing::MenuShownDuring([&] {
    NMITEMACTIVATE click{};
    click.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(NM_RCLICK)};
    click.iItem = row;
    SendMessageW(ui.handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    PumpUntil([] { return true; });
  });
}

void ChooseCopy(const WindowUnderTest& ui) {
  // HIWORD 0 marks the command as coming from a menu, the same path the popup's "复制" item and the
  // keyboard shortcut take.
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(kCmdCopyStructureRow, 0), 0);
}

// Types `text` into the filter box after emptying it, key by key.
void TypeFilter(const WindowUnderTest& ui, const std::wstring& text) {
  HWND edit = ui.control(kStringFilterName);
  // Emptying first makes each test type into a blank box, whatever filter a previous step left.
  SetWindowTextW(edit, L"");
  // Characters go in as WM_CHAR one at a time, as typing would deliver them.
  for (const wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

// What choosing an item of the encoding box does.
void ChooseEncoding(const WindowUnderTest& ui, int index) {
  HWND box = ui.control(kEncodingChoiceName);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is posted to the parent by hand next.
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(ui.handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
}

bool WaitForFilter(const WindowUnderTest& ui) {
  // True once the window reports no pending filter; the filter is applied after a pause, so rows
  // read earlier may still be unfiltered.
  return PumpUntil([&] { return !ui.window().StringFilterPending(); });
}

std::wstring CountText(std::size_t shown, std::size_t total) {
  // The count label reads "shown / total 行", e.g. "2 / 37 行" after a filter keeps two of 37
  // strings.
  return std::to_wstring(shown) + L" / " + std::to_wstring(total) + W(" 行");
}

// ---- the chart as painted ----

struct Capture {
  // Width and height of the client area in pixels; zero when the bitmap could not be created.
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // top-down rows of 0x00RRGGBB

  bool Is(int x, int y, COLORREF colour) const {
    // The top byte of each 32-bit DIB pixel is not set by GDI drawing, so it is masked off before
    // comparing.
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF;
    // COLORREF stores 0x00BBGGRR while the DIB pixel reads as 0x00RRGGBB, so the components are
    // reordered.
    return p == (static_cast<std::uint32_t>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour));
  }
  // Counts exact colour matches only; anti-aliased or blended pixels of a near colour are not
  // counted.
  int Count(COLORREF colour) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += Is(x, y, colour) ? 1 : 0;
    return n;
  }
  // The first and last row holding the colour; {-1, -1} when none does.
  std::pair<int, int> Rows(COLORREF colour) const {
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Is(x, y, colour)) {
          if (first < 0) first = y;
          last = y;
          // One hit is enough to mark the row, so the rest of the row is not scanned.
          break;
        }
    return {first, last};
  }
  // The first and last column holding the colour between rows top and bottom (both
  // included); {-1, -1} when none does.
  std::pair<int, int> Columns(COLORREF colour, std::pair<int, int> rows) const {
    // A first row of -1, as Rows or PlotRows give when a colour is absent, is clamped to 0 by the
    // inner loop's start.
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
      for (int y = std::max(rows.first, 0); y <= rows.second && y < height; ++y)
        if (Is(x, y, colour)) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return {first, last};
  }
  // The topmost row of column x holding the colour; -1 when none does.
  int Top(int x, COLORREF colour) const {
    for (int y = 0; y < height; ++y)
      if (Is(x, y, colour)) return y;
    return -1;
  }
  // The rows of the plot: those the section bands span, from top to bottom (the legend
  // below the plot shows no band).
  std::pair<int, int> PlotRows() const {
    // Alternating sections are filled with the two band colours, so the plot's vertical extent is
    // the union of both colours' row ranges.
    const auto a = Rows(kChartBandColours[0]), b = Rows(kChartBandColours[1]);
    return {std::min(a.first, b.first), std::max(a.second, b.second)};
  }
};

// The chart's client area drawn into a bitmap: by the window itself (WM_PRINTCLIENT), or
// as the screen shows it.
Capture CaptureChart(HWND chart, bool fromScreen) {
  // The client rectangle's right and bottom are its width and height, since its origin is 0,0.
  RECT client{};
  GetClientRect(chart, &client);
  Capture capture;
  capture.width = client.right;
  capture.height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = capture.width;
  // A negative height makes the DIB top-down, so pixel row 0 is the top row, as Capture's indexing
  // assumes.
  info.bmiHeader.biHeight = -capture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The DIB section gives direct access to the pixel memory through `bits`.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // An empty Capture (zero size, no pixels) is returned when the bitmap cannot be made.
  if (!bitmap) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  if (fromScreen) {
    // Copies what the window currently shows, so the chart must already be painted and uncovered
    // on screen.
    HDC screen = GetDC(chart);
    BitBlt(dc, 0, 0, capture.width, capture.height, screen, 0, 0, SRCCOPY);
    ReleaseDC(chart, screen);
  } else {
    // Asks the chart to paint its client area into the memory DC, independent of what is on
    // screen.
    SendMessageW(chart, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  }
  // GDI may batch drawing; flushing ensures every pixel is written before the memory is read.
  GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  capture.pixels.assign(p, p + static_cast<std::size_t>(capture.width) * capture.height);
  // The bitmap is selected out before deletion, since a bitmap still selected into a DC cannot be
  // deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return capture;
}

// Every test starts with a freshly built identity file already analysed, with handles to the
// strings and overview lists.
class IdentityPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = MakeIdentityFile();
    // A snapshot must exist after analysis; StringCount and the tests' expected totals read it.
    ASSERT_TRUE(ui_.Analyse(file_->path));
    ASSERT_TRUE(ui_.window().Snapshot());
    strings_ = ui_.control(kStringListName);
    overview_ = ui_.control(kOverviewListName);
  }

  // The number of strings the analysis found, the total against which the list's row count and
  // count label are checked.
  std::size_t StringCount() const { return ui_.window().Snapshot()->strings.strings.size(); }

  std::unique_ptr<IdentityFile> file_;
  WindowUnderTest ui_;
  HWND strings_ = nullptr;
  HWND overview_ = nullptr;
};

// ---- "概要" ----

TEST_F(IdentityPagesTest, OverviewShowsThePathSizeHashesEntropyAndSignature) {
  // The overview list is filled at analysis time; the page switch is needed here only to make it
  // visible.
  ClickPage(ui_, kOverviewPage);
  EXPECT_TRUE(IsWindowVisible(overview_));
  EXPECT_EQ(ColumnTitles(overview_), (std::vector<std::wstring>{W("名称"), W("值")}));
  const pe::Bytes& bytes = file_->image.bytes;
  // No certificate table exists in this file, so the locally rebuilt range is the whole
  // Authenticode input.
  const pe::Bytes authenticode = AuthenticodeInput(file_->image);
  // Order matters: the expected rows compare as a whole, so row 2 is MD5 and row 4 is SHA-256,
  // indices the copy test relies on.
  const Rows expected = {
      {W("文件:"), file_->path.native()},
      {W("文件大小:"), std::to_wstring(bytes.size())},
      {L"MD5:", Digest(BCRYPT_MD5_ALGORITHM, bytes)},
      {L"SHA-1:", Digest(BCRYPT_SHA1_ALGORITHM, bytes)},
      {L"SHA-256:", Digest(BCRYPT_SHA256_ALGORITHM, bytes)},
      // pefile's imphash: the DLL without its extension, each function, lower case.
      {W("导入哈希:"), Digest(BCRYPT_MD5_ALGORITHM, "kernel32.gettickcount,kernel32.exitprocess")},
      {L"Authentihash SHA-1:", Digest(BCRYPT_SHA1_ALGORITHM, authenticode)},
      {L"Authentihash SHA-256:", Digest(BCRYPT_SHA256_ALGORITHM, authenticode)},
      {W("熵:"), EntropyText(bytes)},
      {W("数字签名:"), W("未签名")},
  };
  // Comparison of every cell: any extra, missing or reordered row fails.
  EXPECT_EQ(RowsOf(overview_), expected);
  // The overview list is virtual, so its cells are supplied on request rather than stored as
  // items.
  EXPECT_TRUE(GetWindowLongPtrW(overview_, GWL_STYLE) & LVS_OWNERDATA);
}

TEST_F(IdentityPagesTest, CopyPutsTheValueOfTheSelectedRowOnTheClipboard) {
  ClickPage(ui_, kOverviewPage);
  const pe::Bytes& bytes = file_->image.bytes;
  // A known text is put on the clipboard first so that "nothing copied" can be told from "copied
  // an empty value".
  testing::SetClipboardText(L"unchanged");
  ChooseCopy(ui_);
  EXPECT_EQ(testing::ClipboardText(), L"unchanged") << "no row selected, nothing copied";

  // The right-click menu's "复制" on SHA-256 (row 4), then Ctrl+C on MD5 (row 2).
  SelectRows(overview_, {4});
  // The right-click must show the window's structure-row popup, whose copy command ChooseCopy
  // sends next.
  EXPECT_EQ(RightClick(ui_, overview_, 4), ui_.window().PopupMenu(kStructureRowMenu));
  // Copy takes the selected row's value cell, here the SHA-256 digest, not the name.
  ChooseCopy(ui_);
  EXPECT_EQ(testing::ClipboardText(), Digest(BCRYPT_SHA256_ALGORITHM, bytes));
  // Ctrl+C on MD5 then checks the keyboard path reaches the same copy.
  SelectRows(overview_, {2});
  PressWithControl(overview_, 'C');
  EXPECT_EQ(testing::ClipboardText(), Digest(BCRYPT_MD5_ALGORITHM, bytes));
}

// The identity file's layout fixes the chart's shape: .rand is all high-entropy windows, the
// overlay after it is almost all zeros.
TEST_F(IdentityPagesTest, ChartDrawsTheEntropyOverTheSectionsWithHighStretchesAndOverlayMarked) {
  ClickPage(ui_, kOverviewPage);
  HWND chart = ui_.control(kEntropyChartName);
  ASSERT_TRUE(IsWindowVisible(chart));
  // Painted by WM_PRINTCLIENT, so the check does not depend on the window being visible on screen.
  const Capture capture = CaptureChart(chart, false);
  ASSERT_GT(capture.width, 200);
  ASSERT_GT(capture.height, 100);
  EXPECT_GT(capture.Count(kChartLineColour), capture.width / 2) << "a line across the plot";
  EXPECT_GT(capture.Count(kChartBandColours[0]), 0);
  EXPECT_GT(capture.Count(kChartBandColours[1]), 0);
  EXPECT_GT(capture.Count(kChartOverlayColour), 0);
  EXPECT_GT(capture.Count(kChartHighColour), 0);

  // The random section lies before the overlay: its red stretch left of the grey. The
  // line runs high over the random data and low over the overlay's zeros.
  const auto plot = capture.PlotRows();
  // Bands must span over half the chart height; otherwise the plot was not found and the column
  // checks below would be meaningless.
  ASSERT_GT(plot.second - plot.first, capture.height / 2);
  // Columns are searched only within the plot rows, so any legend swatch below the plot is not
  // counted.
  const auto [redFirst, redLast] = capture.Columns(kChartHighColour, plot);
  const auto [greyFirst, greyLast] = capture.Columns(kChartOverlayColour, plot);
  // File order runs left to right: .rand ends before the overlay starts.
  EXPECT_LT(redLast, greyFirst);
  // Pixel rows grow downward, so a high entropy line has a smaller row index; over the overlay the
  // line should be lower by over a third of the height.
  const int overRandom = capture.Top((redFirst + redLast) / 2, kChartLineColour);
  const int overOverlay = capture.Top((greyFirst + greyLast) / 2, kChartLineColour);
  ASSERT_GE(overRandom, 0);
  ASSERT_GE(overOverlay, 0);
  EXPECT_GT(overOverlay - overRandom, capture.height / 3);
}

// Captures from the screen before and after growing the window 200 pixels wider and 100 taller.
TEST_F(IdentityPagesTest, ChartIsPaintedOnScreenAndAgainAtItsNewSize) {
  ClickPage(ui_, kOverviewPage);
  HWND chart = ui_.control(kEntropyChartName);
  // UpdateWindow forces pending paints now, so the screen copy shows the chart rather than an
  // unpainted area.
  UpdateWindow(ui_.handle());
  PumpUntil([] { return true; });
  const Capture before = CaptureChart(chart, true);
  const auto [beforeFirst, beforeLast] = before.Columns(kChartLineColour, before.PlotRows());
  ASSERT_GE(beforeFirst, 0) << "the line is on the screen";

  RECT outer{};
  GetWindowRect(ui_.handle(), &outer);
  // Only the size changes; no move, no z-order change and no activation.
  SetWindowPos(ui_.handle(), nullptr, 0, 0, outer.right - outer.left + 200, outer.bottom - outer.top + 100,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateWindow(ui_.handle());
  PumpUntil([] { return true; });
  const Capture after = CaptureChart(chart, true);
  // The chart is expected to absorb the full 200 pixels of extra width.
  EXPECT_EQ(after.width, before.width + 200);
  const auto [afterFirst, afterLast] = after.Columns(kChartLineColour, after.PlotRows());
  // Tolerances of 3 and 4 pixels allow for rounding when the plot is laid out at the new width.
  EXPECT_NEAR(afterFirst, beforeFirst, 3) << "the plot keeps its left edge";
  EXPECT_NEAR(afterLast - beforeLast, 200, 4) << "the line reaches the new right edge";
}

// A fresh window with no file analysed: chart, overview and count label all start empty.
TEST(IdentityPages, ChartWithoutAnAnalysisHasNoLineAndNoBands) {
  WindowUnderTest ui;
  const Capture capture = CaptureChart(ui.control(kEntropyChartName), false);
  ASSERT_GT(capture.width, 0);
  EXPECT_EQ(capture.Count(kChartLineColour), 0);
  EXPECT_EQ(capture.Count(kChartBandColours[0]) + capture.Count(kChartBandColours[1]), 0);
  EXPECT_EQ(ListRowCount(ui.control(kOverviewListName)), 0);
  // Zero of zero reads "0 / 0 行".
  EXPECT_EQ(WindowText(ui.control(kStringCountName)), CountText(0, 0));
}

// ---- "字符串" ----

TEST_F(IdentityPagesTest, StringListShowsEveryStringWithOffsetSectionRvaEncodingAndText) {
  // The list is virtual and must hold one row per string in the snapshot, with five columns in
  // this order.
  ClickPage(ui_, kStringsPage);
  EXPECT_TRUE(IsWindowVisible(strings_));
  EXPECT_TRUE(GetWindowLongPtrW(strings_, GWL_STYLE) & LVS_OWNERDATA);
  EXPECT_EQ(ColumnTitles(strings_), (std::vector<std::wstring>{W("偏移"), W("区段"), L"RVA", W("编码"), W("文本")}));
  ASSERT_EQ(ListRowCount(strings_), static_cast<int>(StringCount()));
  EXPECT_EQ(WindowText(ui_.control(kStringCountName)), CountText(StringCount(), StringCount()));

  // The planted texts are looked for among all rows, since section names, import names and other
  // texts also appear.
  const Rows rows = RowsOf(strings_);
  // Offsets are file positions of the planted bytes; RVAs are the section's RVA plus the same
  // planting offset.
  const Rows planted = {
      {file_->OffsetIn(".data", kAsciiAt), L".data", file_->RvaIn(".data", kAsciiAt), L"ascii", W(kPlantedAscii)},
      {file_->OffsetIn(".data", kGbkAt), L".data", file_->RvaIn(".data", kGbkAt), L"gbk", W(kPlantedGbk)},
      {file_->OffsetIn(".data", kUtf16At), L".data", file_->RvaIn(".data", kUtf16At), L"utf-16le", W(kPlantedUtf16)},
      // In the overlay: no section, no RVA.
      {Hex(file_->image.overlayOffset + kOverlayTextAt, 8), L"", L"", L"ascii", W(kOverlayText)},
  };
  // On failure the missing row's text is printed converted back to GBK.
  for (const auto& row : planted) EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << Gbk(row.back());
  // In file order.
  std::vector<std::wstring> offsets;
  // All offsets are eight hex digits in one case, so lexicographic string order matches numeric
  // order.
  for (const auto& row : rows) offsets.push_back(row[0]);
  EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
}

// One filter test: text typed, encoding item chosen, and texts that must be among the kept rows.
struct FilterCase {
  const char* filter;                  // GBK
  int encoding;                        // the item of the encoding box: 0 全部, 1 ASCII, 2 UTF-16LE, 3 GBK
  std::vector<std::wstring> mustShow;  // texts the rows hold among others
};

// Same two-pass conversion as FromUtf8, in the other direction; used only to print case names
// readably.
std::string Utf8(const std::wstring& text) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Lets gtest print a case as its UTF-8 filter text and encoding index instead of raw bytes.
void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << "filter \"" << Utf8(W(c.filter)) << "\", encoding " << c.encoding;
}

// The rows of the unfiltered list that the filter and encoding keep: the encoding's
// name in the fourth cell, the filter in the text, the 26 letters in either case.
Rows ExpectedRows(const Rows& all, const std::wstring& filter, int encoding) {
  // Index 0 has no name because encoding 0 keeps every row regardless of the fourth cell.
  const wchar_t* names[] = {L"", L"ascii", L"utf-16le", L"gbk"};
  // Only ASCII letters are folded, so "planted" matches "Planted" while Chinese characters must
  // match exactly.
  auto upper = [](std::wstring text) {
    for (wchar_t& c : text)
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
  };
  Rows kept;
  // An empty filter is found at position 0 of every text, so it keeps all rows of the chosen
  // encoding.
  for (const auto& row : all)
    if ((encoding == 0 || row[3] == names[encoding]) && upper(row[4]).find(upper(filter)) != std::wstring::npos)
      kept.push_back(row);
  return kept;
}

// The identity fixture, parameterised over the cases instantiated below.
class StringFilters : public IdentityPagesTest, public ::testing::WithParamInterface<FilterCase> {};

// The expected rows come from the unfiltered list read first, so the test checks the filtering
// rule, not a fixed row set.
TEST_P(StringFilters, NarrowTheRowsOnceTypingPauses) {
  const FilterCase& c = GetParam();
  ClickPage(ui_, kStringsPage);
  const Rows all = RowsOf(strings_);
  const Rows expected = ExpectedRows(all, W(c.filter), c.encoding);

  // The encoding is chosen before typing, so the filter applied after the pause combines both.
  if (c.encoding != 0) ChooseEncoding(ui_, c.encoding);
  TypeFilter(ui_, W(c.filter));
  // After a non-empty text the filter must still be pending: it waits for a pause instead of
  // narrowing on every character.
  if (*c.filter) {
    EXPECT_TRUE(ui_.window().StringFilterPending()) << "typing is not interrupted";
  }
  ASSERT_TRUE(WaitForFilter(ui_));
  const Rows shown = RowsOf(strings_);
  EXPECT_EQ(shown, expected);
  // The count label shows rows kept over all strings, e.g. "2 / 37 行".
  EXPECT_EQ(WindowText(ui_.control(kStringCountName)), CountText(expected.size(), all.size()));
  for (const std::wstring& text : c.mustShow)
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& row) { return row[4] == text; })) << Gbk(text);

  // Back to every string.
  TypeFilter(ui_, L"");
  // Resetting both choices must bring back every row.
  ChooseEncoding(ui_, 0);
  ASSERT_TRUE(WaitForFilter(ui_));
  EXPECT_EQ(ListRowCount(strings_), static_cast<int>(all.size()));
}

// "TEXT" with ASCII matches both ASCII planted texts by case folding; "中文" with all encodings
// finds both Chinese texts, with UTF-16LE only the wide one.
INSTANTIATE_TEST_SUITE_P(Cases, StringFilters,
                         ::testing::Values(FilterCase{"planted", 0, {W(kPlantedAscii)}},
                                           FilterCase{"TEXT", 1, {W(kPlantedAscii), W(kOverlayText)}},
                                           FilterCase{"中文", 0, {W(kPlantedGbk), W(kPlantedUtf16)}},
                                           FilterCase{"中文", 2, {W(kPlantedUtf16)}},
                                           FilterCase{"字符", 3, {W(kPlantedGbk)}}, FilterCase{"", 3, {W(kPlantedGbk)}},
                                           FilterCase{"", 1, {W(kPlantedAscii), W(kOverlayText)}},
                                           FilterCase{"no such text", 0, {}}));

// Both planted Chinese texts contain "中文", and no other string in the identity file does; GBK
// comes first by offset (0x40 before 0x80).
TEST_F(IdentityPagesTest, ChineseFilterFindsTheChineseTextsOfBothEncodings) {
  ClickPage(ui_, kStringsPage);
  TypeFilter(ui_, W("中文"));
  ASSERT_TRUE(WaitForFilter(ui_));
  const Rows expected = {
      {file_->OffsetIn(".data", kGbkAt), L".data", file_->RvaIn(".data", kGbkAt), L"gbk", W(kPlantedGbk)},
      {file_->OffsetIn(".data", kUtf16At), L".data", file_->RvaIn(".data", kUtf16At), L"utf-16le", W(kPlantedUtf16)},
  };
  // An exact comparison, so any other string containing "中文" would fail it.
  EXPECT_EQ(RowsOf(strings_), expected);
}

// With the filter leaving two rows, row 0 is the GBK text and row 1 the UTF-16 text.
TEST_F(IdentityPagesTest, CopyPutsTheSelectedStringRowsOnTheClipboard) {
  ClickPage(ui_, kStringsPage);
  TypeFilter(ui_, W("中文"));
  ASSERT_TRUE(WaitForFilter(ui_));
  ASSERT_EQ(ListRowCount(strings_), 2);
  // A copied row is its five cells joined by tabs.
  const std::wstring gbkRow =
      file_->OffsetIn(".data", kGbkAt) + L"\t.data\t" + file_->RvaIn(".data", kGbkAt) + L"\tgbk\t" + W(kPlantedGbk);
  const std::wstring utf16Row = file_->OffsetIn(".data", kUtf16At) + L"\t.data\t" + file_->RvaIn(".data", kUtf16At) +
                                L"\tutf-16le\t" + W(kPlantedUtf16);

  testing::SetClipboardText(L"unchanged");
  // Only row 1 is selected, so only the UTF-16 row is copied.
  SelectRows(strings_, {1});
  EXPECT_EQ(RightClick(ui_, strings_, 1), ui_.window().PopupMenu(kStructureRowMenu));
  ChooseCopy(ui_);
  EXPECT_EQ(testing::ClipboardText(), utf16Row);
  // Several selected rows are copied in list order, joined by CRLF with none after the last.
  SelectRows(strings_, {0, 1});
  ChooseCopy(ui_);
  EXPECT_EQ(testing::ClipboardText(), gbkRow + L"\r\n" + utf16Row);
  // Ctrl+A selects every row shown, Ctrl+C copies them.
  SelectRows(strings_, {});
  // Ctrl+A selects every shown row, here the two filtered ones; Ctrl+C then copies them as in the
  // right-click path.
  PressWithControl(strings_, 'A');
  PressWithControl(strings_, 'C');
  EXPECT_EQ(testing::ClipboardText(), gbkRow + L"\r\n" + utf16Row);
}

// A failed read clears the pages, but the filter text stays and applies at once to the next file
// analysed.
TEST_F(IdentityPagesTest, FilterStaysForTheNextFileAndAFileThatCannotBeReadEmptiesThePages) {
  ClickPage(ui_, kStringsPage);
  TypeFilter(ui_, L"planted");
  ASSERT_TRUE(WaitForFilter(ui_));
  ASSERT_EQ(ListRowCount(strings_), 1);

  // A path in the temp directory that was never written.
  const auto missing = file_->dir.path() / L"no-such-file.exe";
  // Analyse still returns true for a file that cannot be read; the emptied pages are what the test
  // checks.
  ASSERT_TRUE(ui_.Analyse(missing));
  EXPECT_EQ(ListRowCount(strings_), 0);
  EXPECT_EQ(WindowText(ui_.control(kStringCountName)), CountText(0, 0));
  EXPECT_EQ(ListRowCount(overview_), 0);
  EXPECT_EQ(CaptureChart(ui_.control(kEntropyChartName), false).Count(kChartLineColour), 0);

  // The same file again: the filter, still typed, narrows it at once.
  ASSERT_TRUE(ui_.Analyse(file_->path));
  // The filter box keeps "planted" across both analyses.
  EXPECT_EQ(WindowText(ui_.control(kStringFilterName)), L"planted");
  ASSERT_EQ(ListRowCount(strings_), 1);
  EXPECT_EQ(ListCell(strings_, 0, 4), W(kPlantedAscii));
  EXPECT_EQ(WindowText(ui_.control(kStringCountName)), CountText(1, StringCount()));
}

// Four items in this order; index 0 (全部) keeps every encoding and is chosen at start.
TEST(IdentityPages, EncodingBoxOffersAllThenTheThreeEncodings) {
  WindowUnderTest ui;
  HWND box = ui.control(kEncodingChoiceName);
  // CB_GETCOUNT must be 4 before the loop reads exactly four items.
  ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 4);
  std::vector<std::wstring> items;
  for (int i = 0; i < 4; ++i) {
    wchar_t item[64] = {};
    SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    items.emplace_back(item);
  }
  EXPECT_EQ(items, (std::vector<std::wstring>{W("全部"), L"ASCII", L"UTF-16LE", L"GBK"}));
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
  // CBS_DROPDOWNLIST is 3 and CBS_DROPDOWN 2, so masking with 3 and comparing to 3 rejects an
  // editable drop-down.
  EXPECT_EQ(GetWindowLongPtrW(box, GWL_STYLE) & CBS_DROPDOWNLIST, CBS_DROPDOWNLIST) << "chosen, not typed";
}

// A hundred and twenty thousand strings: the list shows them all, and a filter finds ten.
TEST(IdentityPages, ManyStringsAreListedAndFiltered) {
  // Each text is seven characters plus a NUL, 8 bytes, so text i starts at .data's raw offset plus
  // 8·i.
  constexpr int kCount = 120000;
  pe::Bytes texts;
  texts.reserve(kCount * 8);
  for (int i = 0; i < kCount; ++i) {
    char text[16];
    // "s%06d" gives seven characters, e.g. "s000120" for i = 120; only those seven are copied,
    // then a NUL.
    std::snprintf(text, sizeof text, "s%06d", i);
    texts.insert(texts.end(), text, text + 7);
    texts.push_back(0);
  }
  pe::PeBuilder builder(pe::ImageKind::Pe32);
  builder.AddSection({".text", pe::Bytes(0x40, 0xC3), pe::kCode});
  builder.AddSection({".data", texts, pe::kData});
  const pe::PeImage image = builder.Build();
  pe::TempDir dir;
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(dir.Write("many.exe", image.bytes)));
  const std::size_t total = ui.window().Snapshot()->strings.strings.size();
  ASSERT_GE(total, static_cast<std::size_t>(kCount));
  HWND list = ui.control(kStringListName);
  EXPECT_EQ(ListRowCount(list), static_cast<int>(total));

  ClickPage(ui, kStringsPage);
  // Upper case still matches "s00012…" by case folding; exactly s000120 to s000129 contain it, ten
  // strings.
  TypeFilter(ui, L"S00012");
  ASSERT_TRUE(WaitForFilter(ui));
  // Ten rows in offset order: row r is text 120 + r at .data + 8·(120 + r).
  ASSERT_EQ(ListRowCount(list), 10);
  const std::uint64_t data = image.sections.at(1).rawOffset;
  for (int row = 0; row < 10; ++row) {
    // .data is section 1, after .text, so its raw offset anchors the expected cells.
    EXPECT_EQ(ListCell(list, row, 0), Hex(data + 8 * (120 + row), 8));
    EXPECT_EQ(ListCell(list, row, 4), L"s00012" + std::to_wstring(row));
  }
  EXPECT_EQ(WindowText(ui.control(kStringCountName)), CountText(10, total));
}

// ---- signed files ----

std::map<std::string, std::string> KeyValues(const std::filesystem::path& path) {
  // Parses "key=value" lines; a missing file yields an empty map, on which `.at` throws.
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Trailing CR is dropped so files with CRLF endings parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    // Lines without '=' are ignored; on a repeated key, emplace keeps the first value.
    if (equals != std::string::npos) values.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return values;
}

// The digest osslsigncode computed of the file, from its "Calculated message digest" line.
std::wstring CalculatedDigest(const std::filesystem::path& verify) {
  // Scans osslsigncode's verify output for the first line starting "Calculated message digest".
  std::ifstream in(verify);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (!line.starts_with("Calculated message digest") || colon == std::string::npos) continue;
    // Keeps only hex digits after the first colon, lower-cased, so spacing and case match Digest's
    // output.
    std::wstring digest;
    for (const char c : line.substr(colon + 1))
      if (std::isxdigit(static_cast<unsigned char>(c))) digest += static_cast<wchar_t>(std::tolower(c));
    return digest;
  }
  return L"(none)";
}

// A signed fixture and the name of the overview row that should match osslsigncode's calculated
// digest.
struct SignedCase {
  const char* file;  // in the fixtures of sample64-exe
  const char* authentihashRow;
};

class SignedFiles : public ::testing::TestWithParam<SignedCase> {};

// Compares the overview with reference outputs stored beside the fixtures: signer and signing time
// from key files, Authentihash from the .verify file.
TEST_P(SignedFiles, OverviewShowsTheVerdictSignerSigningTimeAndAuthentihash) {
  const std::filesystem::path root = TESSOR_SIGNED_FIXTURES;
  const std::filesystem::path file = root / "sample64-exe" / GetParam().file;
  // Fixtures come from a separate step; without them the test skips rather than fails.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "the signed fixtures were not made";
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(file));
  ClickPage(ui, kOverviewPage);
  // "签名相符": the signature matches the file.
  EXPECT_EQ(OverviewValue(ui, "数字签名:"), W("签名相符"));
  EXPECT_EQ(OverviewValue(ui, "签名者:"), FromUtf8(KeyValues(root / "certs" / "cert.txt").at("subject")));
  EXPECT_EQ(OverviewValue(ui, "签名时间:"), FromUtf8(KeyValues(root / "times.txt").at("signing")));
  // The .verify file sits beside the fixture with the same base name, e.g. sha256.verify.
  EXPECT_EQ(OverviewValue(ui, GetParam().authentihashRow),
            CalculatedDigest(std::filesystem::path(file).replace_extension(".verify")));
  EXPECT_EQ(OverviewValue(ui, "SHA-256:"), Digest(BCRYPT_SHA256_ALGORITHM, pe::ReadAll(file)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SignedFiles,
                         ::testing::Values(SignedCase{"sha256.exe", "Authentihash SHA-256:"},
                                           SignedCase{"sha1.exe", "Authentihash SHA-1:"}));

// Flipping a byte inside signed section data must change the file's Authenticode hash and so break
// the signature match.
TEST(IdentityPages, OverviewSaysWhenAFileChangedAfterItWasSigned) {
  const std::filesystem::path file = std::filesystem::path(TESSOR_SIGNED_FIXTURES) / "sample64-exe" / "sha256.exe";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "the signed fixtures were not made";
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(file));
  // One byte of the first section's code changed.
  pe::Bytes bytes = pe::ReadAll(file);
  // The first section's raw offset is taken from the analysis of the unmodified file.
  const auto code = static_cast<std::uint32_t>(ui.window().Snapshot()->sections().at(0).PointerToRawData);
  // XOR with 0xFF changes the byte whatever its value; 16 bytes in stays inside the section's raw
  // data.
  bytes.at(code + 16) ^= 0xFF;
  pe::TempDir dir;
  ASSERT_TRUE(ui.Analyse(dir.Write("changed.exe", bytes)));
  // "签名不符: 文件在签名后被修改": mismatch, the file was changed after signing.
  EXPECT_EQ(OverviewValue(ui, "数字签名:"), W("签名不符: 文件在签名后被修改"));
}

// ---- real files ----

#define REQUIRE_SAMPLE() \
  if (SampleFile("64", "sample.exe").empty()) GTEST_SKIP() << "the sample was not built"

// The sample is expected to hold the GBK text "静态分析示例"; filtering on "静态" must keep it with gbk as
// its encoding.
TEST(IdentityPages, SampleShowsItsChineseTextAndItsDigest) {
  REQUIRE_SAMPLE();
  const auto path = SampleFile("64", "sample.exe");
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path));
  EXPECT_EQ(OverviewValue(ui, "SHA-256:"), Digest(BCRYPT_SHA256_ALGORITHM, pe::ReadAll(path)));
  ClickPage(ui, kStringsPage);
  // The overview rows are checked before any page switch; the strings page is made visible only
  // for the filter.
  TypeFilter(ui, W("静态"));
  ASSERT_TRUE(WaitForFilter(ui));
  const Rows rows = RowsOf(ui.control(kStringListName));
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                          [](const auto& row) { return row[3] == L"gbk" && row[4] == W("静态分析示例"); }));
}

// Real DLLs from the corpus, each checked the same way; missing ones are skipped by name.
class CorpusIdentity : public ::testing::TestWithParam<const char*> {};

// Size, MD5, SHA-256 and entropy are compared with values computed here from the file's bytes,
// then chart and strings are checked for presence.
TEST_P(CorpusIdentity, ShowTheirDigestsChartAndStrings) {
  const std::filesystem::path path = std::filesystem::path(TESSOR_CORPUS_DIR) / GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "not in the corpus: " << GetParam();
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(path));
  const pe::Bytes bytes = pe::ReadAll(path);
  EXPECT_EQ(OverviewValue(ui, "文件大小:"), std::to_wstring(bytes.size()));
  EXPECT_EQ(OverviewValue(ui, "MD5:"), Digest(BCRYPT_MD5_ALGORITHM, bytes));
  EXPECT_EQ(OverviewValue(ui, "SHA-256:"), Digest(BCRYPT_SHA256_ALGORITHM, bytes));
  EXPECT_EQ(OverviewValue(ui, "熵:"), EntropyText(bytes));

  ClickPage(ui, kOverviewPage);
  const Capture chart = CaptureChart(ui.control(kEntropyChartName), false);
  EXPECT_GT(chart.Count(kChartLineColour), 0);
  EXPECT_GT(chart.Count(kChartBandColours[0]), 0);
  EXPECT_GT(chart.Count(kChartBandColours[1]), 0);

  ClickPage(ui, kStringsPage);
  HWND list = ui.control(kStringListName);
  const std::size_t total = ui.window().Snapshot()->strings.strings.size();
  // A real DLL is expected to yield well over 100 strings.
  EXPECT_GT(total, 100u);
  EXPECT_EQ(ListRowCount(list), static_cast<int>(total));
  // Texts naming COMCTL32 should exist but be fewer than all strings, so the filter must narrow
  // without emptying.
  TypeFilter(ui, L"COMCTL32");
  ASSERT_TRUE(WaitForFilter(ui));
  const Rows rows = RowsOf(list);
  EXPECT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), total);
  // Each kept row must contain the filter ignoring case, folded here with towupper.
  for (const auto& row : rows) {
    std::wstring upper = row[4];
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    EXPECT_NE(upper.find(L"COMCTL32"), std::wstring::npos) << Gbk(row[4]);
  }
}

// Both the 64-bit and the 32-bit build of the same DLL, covering PE32+ and PE32 images.
INSTANTIATE_TEST_SUITE_P(Wine, CorpusIdentity,
                         ::testing::Values("wine-amd64/x86_64-linux-gnu/wine/x86_64-windows/comctl32.dll",
                                           "wine-i386/i386-linux-gnu/wine/i386-windows/comctl32.dll"));

}  // namespace
}  // namespace tessor::ui
