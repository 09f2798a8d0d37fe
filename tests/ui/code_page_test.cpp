// The page "伪代码": the splitter between the subroutine list and the right side, the
// switch between the pseudo-code and the disassembly, the listing of the selected
// subroutine, the code font, and a double-click on a subroutine name.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/pages.h"
#include "app/translation_jobs.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "ui/code_page.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

using testing::PumpUntil;
using testing::SampleFile;
using testing::WindowUnderTest;

#define REQUIRE_SAMPLE() \
  if (SampleFile("32", "sample.exe").empty()) GTEST_SKIP() << "the sample was not built"

constexpr int kSubroutinePage = 1;

HWND SubroutineList(const WindowUnderTest& ui) { return ui.control(ListDefinition(ListId::Subroutines).control); }
HWND Listing(const WindowUnderTest& ui) { return ui.control(kDisassemblyListName); }
HWND Box(const WindowUnderTest& ui) { return ui.control(kPseudoCodeBoxName); }
int Width(const RECT& r) { return r.right - r.left; }

void ShowCodePage(const WindowUnderTest& ui) { ui.window().SelectPage(kSubroutinePage); }

void Click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
  PumpUntil([] { return true; });
}

int SelectedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::wstring Hex(std::uint64_t value, int digits) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first row of the subroutine list whose subroutine opens with a push of EBP and has
// at least `lines` instructions, from an analysis made here with every instruction kept.
struct Framed {
  std::size_t row = 0;
  std::vector<SweptInstruction> instructions;  // the subroutine's, in order
};

std::optional<Framed> FindFramed(const std::filesystem::path& file, std::size_t lines, std::size_t skip = 0) {
  AnalysisOptions options;
  options.keepInstructions = true;
  std::string error;
  const AnalysisSnapshot analysis = AnalyseFile(file, options, error);
  if (!analysis) return std::nullopt;
  for (std::size_t row = 0; row < analysis->subroutines.size(); ++row) {
    const SubroutineEntry& e = analysis->subroutines[row];
    Framed found{row, {}};
    for (const auto& i : analysis->instructions)
      if (i.position >= e.firstPosition && i.position < e.endPosition) found.instructions.push_back(i);
    if (found.instructions.size() >= lines && found.instructions[0].dump == "55" && skip-- == 0) return found;
  }
  return std::nullopt;
}

// The switch shows the selected subroutine's instructions: as many rows as the sweep kept
// for it, each with its position, its bytes (those of the file at that place) and its
// command; switching back shows the pseudo-code box again.
TEST(CodePage, TheSwitchShowsTheSelectedSubroutinesInstructionsAndBack) {
  REQUIRE_SAMPLE();
  for (const char* bits : {"32", "64"}) {
    SCOPED_TRACE(bits);
    const auto file = SampleFile(bits, "sample.exe");
    const auto framed = FindFramed(file, 5);
    ASSERT_TRUE(framed.has_value());
    WindowUnderTest ui;
    ASSERT_TRUE(ui.Analyse(file));
    ShowCodePage(ui);
    ui.window().SelectListRow(ListId::Subroutines, framed->row);
    ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
    EXPECT_TRUE(IsWindowVisible(Box(ui)));
    EXPECT_FALSE(IsWindowVisible(Listing(ui)));

    Click(ui.control(kDisassemblySwitchName));
    EXPECT_TRUE(IsWindowVisible(Listing(ui)));
    EXPECT_FALSE(IsWindowVisible(Box(ui)));
    EXPECT_EQ(SendMessageW(ui.control(kDisassemblySwitchName), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(ui.control(kPseudoCodeSwitchName), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    HWND listing = Listing(ui);
    EXPECT_EQ(ListColumnTitle(listing, 0), Wide("地址"));
    EXPECT_EQ(ListColumnTitle(listing, 1), Wide("字节"));
    EXPECT_EQ(ListColumnTitle(listing, 2), Wide("指令"));
    ASSERT_EQ(static_cast<std::size_t>(ListRowCount(listing)), framed->instructions.size());

    // The bytes at each row's place in the file, read here through the section table.
    const std::vector<std::uint8_t> bytes = FileBytes(file);
    const AnalysisSnapshot& snapshot = ui.window().Snapshot();
    const SectionEntry* text = nullptr;
    for (const auto& s : snapshot->sections())
      if (s.Name == ".text") text = &s;
    ASSERT_NE(text, nullptr);
    for (std::size_t line = 0; line < 5; ++line) {
      const SweptInstruction& i = framed->instructions[line];
      SCOPED_TRACE(line);
      EXPECT_EQ(ListCell(listing, static_cast<int>(line), 0), Hex(i.position, 8));
      const std::size_t offset = i.position - static_cast<std::uint32_t>(text->VirtualAddress) +
                                 static_cast<std::size_t>(text->PointerToRawData);
      std::wstring expectedBytes;
      for (std::uint32_t b = 0; b < i.length; ++b) expectedBytes += Hex(bytes.at(offset + b), 2);
      std::wstring shown = ListCell(listing, static_cast<int>(line), 1);
      std::erase(shown, L' ');
      EXPECT_EQ(shown, expectedBytes);
      EXPECT_EQ(ListCell(listing, static_cast<int>(line), 2), Wide(i.command));
    }
    EXPECT_EQ(ListCell(listing, 0, 1), L"55");

    Click(ui.control(kPseudoCodeSwitchName));
    EXPECT_TRUE(IsWindowVisible(Box(ui)));
    EXPECT_FALSE(IsWindowVisible(Listing(ui)));
    EXPECT_FALSE(WindowText(Box(ui)).empty());
  }
}

// The view chosen stays while other subroutines are selected, and the listing follows
// the selection; a new file empties it until a row is selected.
TEST(CodePage, TheListingFollowsTheSelectionAndTheViewStays) {
  REQUIRE_SAMPLE();
  const auto file = SampleFile("32", "sample.exe");
  const auto first = FindFramed(file, 3, 0);
  const auto second = FindFramed(file, 3, 1);
  ASSERT_TRUE(first && second);
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(file));
  ShowCodePage(ui);
  Click(ui.control(kDisassemblySwitchName));
  EXPECT_EQ(ListRowCount(Listing(ui)), 0);
  for (const Framed* f : {&*first, &*second, &*first}) {
    ui.window().SelectListRow(ListId::Subroutines, f->row);
    PumpUntil([] { return true; });
    EXPECT_TRUE(IsWindowVisible(Listing(ui)));
    EXPECT_FALSE(IsWindowVisible(Box(ui)));
    ASSERT_EQ(static_cast<std::size_t>(ListRowCount(Listing(ui))), f->instructions.size());
    EXPECT_EQ(ListCell(Listing(ui), 0, 0), Hex(f->instructions.front().position, 8));
    EXPECT_EQ(ListCell(Listing(ui), ListRowCount(Listing(ui)) - 1, 2), Wide(f->instructions.back().command));
  }
  ASSERT_TRUE(ui.Analyse(SampleFile("32", "sample.dll")));
  EXPECT_EQ(ListRowCount(Listing(ui)), 0);
  EXPECT_TRUE(IsWindowVisible(Listing(ui)));
}

// The list starts 400 wide; dragging the splitter moves the boundary of both sides, a
// drag stops at either side's minimum, and the width chosen survives resizes.
TEST(CodePage, TheSplitterMovesBothSidesAndItsPlaceSurvivesResizes) {
  WindowUnderTest ui;
  SetWindowPos(ui.handle(), nullptr, 0, 0, 1000, 600, SWP_NOMOVE | SWP_NOZORDER);
  PumpUntil([] { return true; });
  HWND list = SubroutineList(ui);
  HWND splitter = ui.control(kCodeSplitterName);
  ASSERT_NE(splitter, nullptr);
  const int pageWidth = Width(PlaceInParent(GetParent(list)));
  EXPECT_EQ(Width(PlaceInParent(list)), 400);
  EXPECT_EQ(PlaceInParent(splitter).left, 400);

  // Grabbed 2 pixels into the bar and moved by `by`, as the mouse does.
  auto drag = [&](int by) {
    SendMessageW(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 40));
    SendMessageW(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(static_cast<short>(2 + by)), 40));
    SendMessageW(splitter, WM_LBUTTONUP, 0, MAKELPARAM(2, 40));
    PumpUntil([] { return true; });
  };
  auto expectSides = [&](int listWidth) {
    const int width = Width(PlaceInParent(GetParent(list)));
    EXPECT_EQ(Width(PlaceInParent(list)), listWidth);
    EXPECT_EQ(PlaceInParent(splitter).left, listWidth);
    for (HWND right : {Box(ui), Listing(ui)}) {
      const RECT r = PlaceInParent(right);
      EXPECT_EQ(r.left, listWidth + 5);
      EXPECT_EQ(r.right, width);
    }
  };
  drag(120);
  expectSides(520);
  drag(-300);
  expectSides(220);

  // Larger and smaller windows keep the chosen width.
  for (const auto& [w, h] : {std::pair{1200, 700}, std::pair{700, 500}, std::pair{1000, 600}}) {
    SetWindowPos(ui.handle(), nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
    PumpUntil([] { return true; });
    SCOPED_TRACE(w);
    expectSides(220);
  }

  drag(-1000);
  expectSides(kCodeListMinWidth);
  drag(5000);
  expectSides(pageWidth - 5 - kCodeRightMinWidth);
}

int FontHeight(HWND control) {
  LOGFONTW log{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(log), &log);
  return log.lfHeight < 0 ? -log.lfHeight : log.lfHeight;
}

// On a display of 150 % the list, the splitter, the switch and the code font are half as
// large again, a width the user chose included; back at 100 % they are as before.
TEST(CodePage, TheLayoutAndTheCodeFontFollowTheDpi) {
  WindowUnderTest ui;
  ASSERT_EQ(ui.window().Dpi(), 96) << "the tests run at 96 DPI";
  HWND list = SubroutineList(ui);
  HWND splitter = ui.control(kCodeSplitterName);
  EXPECT_EQ(FontHeight(Box(ui)), 12);
  SendMessageW(splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 40));
  SendMessageW(splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2 + 20, 40));
  SendMessageW(splitter, WM_LBUTTONUP, 0, MAKELPARAM(2, 40));
  ASSERT_EQ(Width(PlaceInParent(list)), 420);

  RECT suggested{100, 60, 100 + 1400, 60 + 800};
  SendMessageW(ui.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  PumpUntil([] { return true; });
  EXPECT_EQ(Width(PlaceInParent(list)), 630);    // 420 × 1.5
  EXPECT_EQ(Width(PlaceInParent(splitter)), 8);  // 5 × 1.5, rounded
  EXPECT_EQ(PlaceInParent(Box(ui)).left, 638);
  EXPECT_EQ(PlaceInParent(Box(ui)).top, 39);  // 26 × 1.5
  EXPECT_EQ(FontHeight(Box(ui)), 18);
  EXPECT_EQ(FontHeight(Listing(ui)), 18);
  EXPECT_EQ(ListColumnWidth(Listing(ui), 0), 114);  // 76 × 1.5

  RECT back{100, 60, 100 + 1000, 60 + 600};
  SendMessageW(ui.handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
  PumpUntil([] { return true; });
  EXPECT_EQ(Width(PlaceInParent(list)), 420);
  EXPECT_EQ(PlaceInParent(Box(ui)).left, 425);
  EXPECT_EQ(PlaceInParent(Box(ui)).top, 26);
  EXPECT_EQ(FontHeight(Box(ui)), 12);
  EXPECT_EQ(ListColumnWidth(Listing(ui), 0), 76);
}

// The code shows in a font of fixed width that has the glyphs of Chinese text.
TEST(CodePage, CodeShowsInAFixedWidthFontWithChineseGlyphs) {
  WindowUnderTest ui;
  for (HWND control : {Box(ui), Listing(ui)}) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE narrow{}, wide{};
    GetTextExtentPoint32W(dc, L"iiiiiiii", 8, &narrow);
    GetTextExtentPoint32W(dc, L"WWWWWWWW", 8, &wide);
    EXPECT_EQ(narrow.cx, wide.cx);
    const std::wstring chinese = Wide("伪代码子程序");
    std::vector<WORD> glyphs(chinese.size());
    ASSERT_EQ(GetGlyphIndicesW(dc, chinese.c_str(), static_cast<int>(chinese.size()), glyphs.data(),
                               GGI_MARK_NONEXISTING_GLYPHS),
              static_cast<DWORD>(chinese.size()));
    for (WORD g : glyphs) EXPECT_NE(g, 0xFFFF);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
  }
}

// A double-click on a name sub_XXXXXXXX in the pseudo-code selects the subroutine that
// starts at that position: the row whose address is the image base plus it.
TEST(CodePage, DoubleClickingASubroutineNameSelectsThatSubroutine) {
  REQUIRE_SAMPLE();
  WindowUnderTest ui;
  ASSERT_TRUE(ui.Analyse(SampleFile("32", "sample.exe")));
  ShowCodePage(ui);
  const AnalysisSnapshot snapshot = ui.window().Snapshot();
  HWND list = SubroutineList(ui);
  HWND box = Box(ui);
  const std::wregex name(L"sub_([0-9A-F]{8})");
  for (int row = 0; row < ListRowCount(list); ++row) {
    ui.window().SelectListRow(ListId::Subroutines, static_cast<std::size_t>(row));
    ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
    const std::wstring text = WindowText(box);
    for (auto it = std::wsregex_iterator(text.begin(), text.end(), name); it != std::wsregex_iterator(); ++it) {
      const std::uint64_t position = std::wcstoull((*it)[1].str().c_str(), nullptr, 16);
      const std::wstring address = Hex(snapshot->imageBase + position, 1);
      int target = -1;
      for (int r = 0; r < ListRowCount(list) && target < 0; ++r)
        if (ListCell(list, r, 1) == address) target = r;
      if (target < 0 || target == row) continue;

      // The name scrolled into view, then double-clicked on its third character.
      const auto at = static_cast<WPARAM>(it->position(0) + 2);
      SendMessageW(box, EM_SETSEL, at, static_cast<LPARAM>(at));
      SendMessageW(box, EM_SCROLLCARET, 0, 0);
      const LRESULT place = SendMessageW(box, EM_POSFROMCHAR, at, 0);
      ASSERT_NE(place, -1);
      const LPARAM point = MAKELPARAM(LOWORD(place) + 1, HIWORD(place) + 3);
      SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, point);
      SendMessageW(box, WM_LBUTTONUP, 0, point);
      SendMessageW(box, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
      SendMessageW(box, WM_LBUTTONUP, 0, point);
      ASSERT_TRUE(PumpUntil([&] { return SelectedRow(list) != row; }));
      const int selected = SelectedRow(list);
      EXPECT_EQ(ListCell(list, selected, 1), address);
      // The newly selected subroutine's translation follows.
      ASSERT_TRUE(PumpUntil([&] { return !ui.window().TranslationPending(); }));
      EXPECT_NE(WindowText(box), text);
      return;
    }
  }
  FAIL() << "no pseudo-code of the sample names another subroutine";
}

// A subroutine of 150,000 instructions: the listing is a virtual list (it asks for the
// rows it shows), has every instruction as a row and shows the last one right.
TEST(CodePage, AVeryLongSubroutineIsListedVirtually) {
  constexpr std::size_t kNops = 150000;
  std::vector<std::uint8_t> code(kNops + 0x200, 0x00);
  const std::uint8_t head[] = {0x55, 0x8B, 0xEC};
  const std::uint8_t tail[] = {0x33, 0xC0, 0x5D, 0xC3};
  std::copy(std::begin(head), std::end(head), code.begin());
  std::fill(code.begin() + 3, code.begin() + 3 + kNops, 0x90);
  std::copy(std::begin(tail), std::end(tail), code.begin() + 3 + kNops);
  tessor::testing::PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = code, .characteristics = tessor::testing::kCode});
  const tessor::testing::TempDir dir;
  const auto file = dir.Write("long.exe", b.Build().bytes);

  WindowUnderTest ui;
  SetWindowTextW(ui.control(kLengthChooserName), Wide(kLengthChooserItem).c_str());
  ASSERT_TRUE(ui.Analyse(file));
  ShowCodePage(ui);
  Click(ui.control(kDisassemblySwitchName));
  ui.window().SelectListRow(ListId::Subroutines, 0);
  PumpUntil([] { return true; });
  HWND listing = Listing(ui);
  EXPECT_TRUE(GetWindowLongPtrW(listing, GWL_STYLE) & LVS_OWNERDATA);
  ASSERT_EQ(static_cast<std::size_t>(ListRowCount(listing)), kNops + 5);
  const int last = ListRowCount(listing) - 1;
  EXPECT_EQ(ListCell(listing, last, 0), Hex(0x1000 + 3 + kNops + 3, 8));
  EXPECT_EQ(ListCell(listing, last, 1), L"C3");
  EXPECT_EQ(ListCell(listing, last, 2), L"RETN");
  EXPECT_EQ(ListCell(listing, last / 2, 2), L"NOP");
}

// tessor.exe --page 1 --item 汇编 shows the listing of the row selected at start-up.
TEST(CodePage, TheStartUpItemChoosesTheDisassembly) {
  REQUIRE_SAMPLE();
  MainWindowOptions options;
  options.signatureFolder = testing::ProgramFolder() / L"esig";
  options.pluginFolder = testing::NoPluginFolder();
  options.showCommand = SW_SHOWNOACTIVATE;
  options.quitOnClose = false;
  options.pageAfterAnalysis = kSubroutinePage;
  options.rowAfterAnalysis = 0;
  options.itemAfterAnalysis = Wide(kDisassemblySwitchText);
  MainWindow* window = MainWindow::Create(options);
  ASSERT_NE(window, nullptr);
  HWND handle = window->Handle();
  window->AnalyseFile(SampleFile("32", "sample.exe"));
  ASSERT_TRUE(PumpUntil([&] { return !window->AnalysisPending(); }));
  PumpUntil([] { return true; });
  EXPECT_TRUE(IsWindowVisible(window->Control(kDisassemblyListName)));
  EXPECT_FALSE(IsWindowVisible(window->Control(kPseudoCodeBoxName)));
  EXPECT_GT(ListRowCount(window->Control(kDisassemblyListName)), 0);
  DestroyWindow(handle);
  PumpUntil([] { return true; });
}

}  // namespace
}  // namespace tessor::ui
