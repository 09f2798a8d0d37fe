/*
 * Exercises MdiHost, which takes over an existing test frame window: it adds an MDI client,
 * creates numbered or titled children, adopts foreign top-level windows into children, routes
 * WM_COMMAND between the frame's own procedure and a default frame procedure, arranges children,
 * and paints a picture in the client. CreateFrame must succeed before children can be made.
 * Closing is asynchronous, so tests pump messages before checking counts. The host's callbacks are
 * plain functions given one integer, so they log into a global that SetUp clears before each test.
 */
#include "plugins/mdi_host.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <gdiplus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_windows.h"

namespace tessor::plugins {
namespace {

using testing::PumpMessages;
using testing::TestFrame;
using testing::WindowText;

// What the callbacks were told, in order.
struct CallbackLog {
  // One entry per reported switch: the integer handed to onChildActivated, which is 0 when no
  // child lost activation.
  std::vector<std::intptr_t> activated;  // onChildActivated arguments
  std::vector<std::string> events;       // "closed", and what the adopted window saw
  // Returned by the close query: 0 keeps the child open, and the tests show 1 and 7 both let it
  // close.
  std::intptr_t closeAnswer = 1;
};
// Global because the callbacks receive no context beyond their single argument.
CallbackLog g_log;

std::intptr_t OnCloseQuery(std::intptr_t) { return g_log.closeAnswer; }
std::intptr_t OnClosed(std::intptr_t) {
  g_log.events.push_back("child closed");
  return 0;
}
std::intptr_t OnChildActivated(std::intptr_t lost) {
  g_log.activated.push_back(lost);
  return 0;
}

MdiCallbacks LoggingCallbacks() {
  MdiCallbacks callbacks;
  callbacks.onCloseQuery = OnCloseQuery;
  callbacks.onClosed = OnClosed;
  callbacks.onChildActivated = OnChildActivated;
  return callbacks;
}

class MdiHostTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = {}; }

  bool Frame(FrameOptions options = {}) {
    options.windowMenuPosition = TestFrame::kWindowMenuPosition;
    // The logging set replaces the callbacks only when onClosed is unset, so a test that supplies
    // its own set keeps it.
    if (options.callbacks.onClosed == nullptr) options.callbacks = LoggingCallbacks();
    return host.CreateFrame(frame.window(), options);
  }

  TestFrame frame;
  MdiHost host;
};

TEST_F(MdiHostTest, CreateFrameMakesTheClientInsideTheFrame) {
  ASSERT_TRUE(Frame());
  ASSERT_NE(host.Client(), nullptr);
  EXPECT_EQ(GetParent(host.Client()), frame.window());
  EXPECT_TRUE(testing::Shown(host.Client()));
  EXPECT_EQ(host.WindowMenu(), GetSubMenu(frame.menuBar(), TestFrame::kWindowMenuPosition));
  EXPECT_EQ(host.ChildCount(), 0);
  // A host serves one frame, so a second CreateFrame on the same host fails.
  EXPECT_FALSE(Frame()) << "a second frame is refused";
}

TEST_F(MdiHostTest, NewChildBeforeCreateFrameGivesNoWindow) {
  // Without a frame there is no client to create children in, titled or not.
  EXPECT_EQ(host.NewChild(), nullptr);
  EXPECT_EQ(host.NewChild(std::string("表")), nullptr);
  EXPECT_EQ(host.ChildCount(), 0);
  EXPECT_EQ(host.Client(), nullptr);
}

// Both ways of creating children: the client message and CreateMDIWindow.
class MdiHostCreationTest : public MdiHostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MdiHostCreationTest, ChildrenWithoutTitleAreNumbered) {
  FrameOptions options;
  options.useCreateMdiWindow = GetParam();
  ASSERT_TRUE(Frame(options));
  HWND first = host.NewChild();
  HWND second = host.NewChild();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Untitled children are numbered per host from 1, and the newest child becomes the active one.
  EXPECT_EQ(WindowText(first), L"新建表格1");
  EXPECT_EQ(WindowText(second), L"新建表格2");
  EXPECT_EQ(GetParent(first), host.Client());
  EXPECT_EQ(host.ChildCount(), 2);
  EXPECT_EQ(host.GetActiveChild(), second);
  EXPECT_EQ(host.GetActiveTitle(), "新建表格2");
}

TEST_P(MdiHostCreationTest, ChildTakesTheTitleGiven) {
  FrameOptions options;
  options.useCreateMdiWindow = GetParam();
  ASSERT_TRUE(Frame(options));
  HWND child = host.NewChild(std::string("导入表"));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WindowText(child), L"导入表");
  host.SetActiveTitle("导出表");
  // SetActiveTitle retitles whichever child is active.
  EXPECT_EQ(WindowText(child), L"导出表");
  // Only untitled children advance the counter, so the first untitled child after a titled one is
  // still number 1.
  EXPECT_EQ(WindowText(host.NewChild()), L"新建表格1") << "a given title does not count";
}

INSTANTIATE_TEST_SUITE_P(ClientMessageAndCreateMdiWindow, MdiHostCreationTest, ::testing::Bool());

// A plain top-level window that logs its WM_CLOSE and is destroyed by it.
LRESULT CALLBACK LoggedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) g_log.events.push_back("window WM_CLOSE");
  // DefWindowProcW destroys the window on WM_CLOSE, so logging happens before the window goes
  // away.
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeLoggedWindow(const wchar_t* caption) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = LoggedWindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"TessorLoggedWindow";
  // Later tests register again; that call fails because the class exists, and CreateWindowExW uses
  // the class already registered with this same procedure.
  RegisterClassExW(&cls);
  return CreateWindowExW(0, cls.lpszClassName, caption, WS_OVERLAPPEDWINDOW, 50, 50, 300, 200, nullptr, nullptr,
                         cls.hInstance, nullptr);
}

TEST_F(MdiHostTest, AdoptedWindowFillsANewChildTitledWithItsCaption) {
  ASSERT_TRUE(Frame());
  HWND window = MakeLoggedWindow(L"外来窗口");
  // The adopted window becomes a WS_CHILD of a new MDI child titled with its caption, loses
  // WS_CAPTION, and is sized to the child's client area.
  host.AdoptWindow(window);
  HWND child = host.GetActiveChild();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(host.ChildCount(), 1);
  EXPECT_EQ(WindowText(child), L"外来窗口");
  EXPECT_EQ(GetParent(window), child);
  EXPECT_TRUE(testing::Shown(window));
  EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0) << "its caption is toggled off";
  RECT inner{}, placed{};
  GetClientRect(child, &inner);
  GetWindowRect(window, &placed);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height the window
  // must match.
  EXPECT_EQ(placed.right - placed.left, inner.right);
  EXPECT_EQ(placed.bottom - placed.top, inner.bottom);

  host.AdoptWindow(window);
  // Adopting the same window again creates no second child.
  EXPECT_EQ(host.ChildCount(), 1) << "a window is adopted once";
}

TEST_F(MdiHostTest, ClosingAChildClosesItsAdoptedWindowFirst) {
  ASSERT_TRUE(Frame());
  host.NewChild();
  HWND window = MakeLoggedWindow(L"外来窗口");
  host.AdoptWindow(window);
  HWND child = host.GetActiveChild();
  ASSERT_EQ(host.ChildCount(), 2);

  // Closing the child first asks its adopted window to close; the child is only closed after that
  // message is handled.
  host.CloseActive();
  EXPECT_TRUE(IsWindow(child)) << "the child waits for its window";
  EXPECT_EQ(host.ChildCount(), 2);
  PumpMessages();

  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(child));
  // The order shows that the adopted window's WM_CLOSE ran before the child's closed callback.
  EXPECT_EQ(g_log.events, (std::vector<std::string>{"window WM_CLOSE", "child closed"}));
  EXPECT_EQ(host.ChildCount(), 1);
}

TEST_F(MdiHostTest, CloseQueryDecidesWhetherTheChildCloses) {
  struct Case {
    std::intptr_t answer;
    bool staysOpen;
  };
  ASSERT_TRUE(Frame());
  // Each case makes a fresh child, so the children kept open by earlier cases do not affect the
  // counts checked later.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{7, false}}) {
    SCOPED_TRACE(c.answer);
    g_log.closeAnswer = c.answer;
    HWND child = host.NewChild();
    const int before = host.ChildCount();
    // WM_CLOSE sent straight to the child goes through the close query; pumping lets any posted
    // follow-up finish before the check.
    SendMessageW(child, WM_CLOSE, 0, 0);
    PumpMessages();
    EXPECT_EQ(IsWindow(child) != FALSE, c.staysOpen);
    EXPECT_EQ(host.ChildCount(), c.staysOpen ? before : before - 1);
  }
}

TEST_F(MdiHostTest, EachSwitchOfTheActiveChildIsReportedOnceWithTheChildThatLostIt) {
  ASSERT_TRUE(Frame());
  HWND first = host.NewChild();
  HWND second = host.NewChild();
  // Creating first reports 0 and creating second reports first. Activating first reports second,
  // but activating first again is no switch and adds nothing. ActivateNext then reports first,
  // four entries in all.
  host.ActivateChild(first);
  host.ActivateChild(first);
  host.ActivateNext();
  EXPECT_EQ(host.GetActiveChild(), second);
  const auto id = [](HWND window) { return reinterpret_cast<std::intptr_t>(window); };
  EXPECT_EQ(g_log.activated, (std::vector<std::intptr_t>{0, id(first), id(second), id(first)}));
}

// Records the commands handed to the system's frame handling, then hands them on.
std::vector<WPARAM> g_defaultCommands;
// Has the signature of DefFrameProcW, so the host can call it in that function's place; it keeps a
// global log because it has no other state.
LRESULT CALLBACK RecordingDefaultFrameProc(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_defaultCommands.push_back(wParam);
  return DefFrameProcW(frame, client, message, wParam, lParam);
}

TEST_F(MdiHostTest, CommandsFrom20000OnReachOnlyTheFramesOwnProcedure) {
  struct Case {
    WPARAM command;
    bool reachesDefault;
  };
  ASSERT_TRUE(Frame());
  host.SetDefaultFrameProcedure(RecordingDefaultFrameProc);
  // Commands of 20000 and above reach only the frame's own procedure, and those below also reach
  // the default frame procedure. Every command is seen by the frame's own procedure either way.
  for (const Case& c : {Case{20000, false}, Case{19999, true}, Case{20001, false}, Case{2, true}}) {
    SCOPED_TRACE(c.command);
    TestFrame::Commands().clear();
    g_defaultCommands.clear();
    SendMessageW(frame.window(), WM_COMMAND, c.command, 0);
    EXPECT_EQ(TestFrame::Commands(), std::vector<WPARAM>{c.command});
    EXPECT_EQ(g_defaultCommands, c.reachesDefault ? std::vector<WPARAM>{c.command} : std::vector<WPARAM>{});
  }
}

TEST_F(MdiHostTest, WindowMenuCommandOfAChildActivatesIt) {
  ASSERT_TRUE(Frame());
  HWND first = host.NewChild();  // identifier 100
  host.NewChild();
  // The second child was active; sending the first one's identifier as a command makes the first
  // active again.
  SendMessageW(frame.window(), WM_COMMAND, 100, 0);
  EXPECT_EQ(host.GetActiveChild(), first);
  EXPECT_EQ(TestFrame::Commands().back(), 100u) << "the frame's own procedure sees it too";
}

TEST_F(MdiHostTest, PutInActiveChildFillsTheActiveChild) {
  // A popup with no parent, made before any frame exists.
  HWND window = CreateWindowExW(0, L"STATIC", L"内容", WS_POPUP, 0, 0, 50, 40, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  EXPECT_FALSE(host.PutInActiveChild(window)) << "no active child without a frame";
  ASSERT_TRUE(Frame());
  HWND child = host.NewChild();
  // With no position or size the window fills the child's client area, checked against
  // GetActiveClientSize.
  ASSERT_TRUE(host.PutInActiveChild(window, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true));
  EXPECT_EQ(GetAncestor(window, GA_PARENT), child);
  EXPECT_TRUE(testing::Shown(window));
  RECT placed{};
  GetWindowRect(window, &placed);
  int width = -1, height = -1;
  ASSERT_TRUE(host.GetActiveClientSize(width, height));
  EXPECT_EQ(placed.right - placed.left, width);
  EXPECT_EQ(placed.bottom - placed.top, height);

  // An explicit position is taken relative to the child's client origin, and the size is applied
  // as given.
  ASSERT_TRUE(host.PutInActiveChild(window, 5, 6, 70, 80));
  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left - origin.x, 5);
  EXPECT_EQ(placed.top - origin.y, 6);
  EXPECT_EQ(placed.right - placed.left, 70);
  EXPECT_EQ(placed.bottom - placed.top, 80);
}

TEST_F(MdiHostTest, SetClientBoundsPlacesTheClient) {
  int width = -1, height = -1;
  EXPECT_FALSE(host.GetClientSize(width, height));
  // On failure the outputs are left untouched.
  EXPECT_EQ(width, -1);
  ASSERT_TRUE(Frame());
  host.SetClientBounds(10, 20, 300, 200);
  RECT outer{};
  GetWindowRect(host.Client(), &outer);
  POINT origin{0, 0};
  ClientToScreen(frame.window(), &origin);
  EXPECT_EQ(outer.left - origin.x, 10);
  EXPECT_EQ(outer.top - origin.y, 20);
  EXPECT_EQ(outer.right - outer.left, 300);
  ASSERT_TRUE(host.GetClientSize(width, height));
  // The size measured is the client's inner area, which can fall short of the 300 × 200 window
  // rectangle by its border.
  EXPECT_GT(width, 0);
  EXPECT_LE(width, 300);
  EXPECT_LE(height, 200);
}

TEST_F(MdiHostTest, WindowCommandsArrangeTheChildren) {
  ShowWindow(frame.window(), SW_SHOW);  // only shown children are arranged
  ASSERT_TRUE(Frame());
  host.SetClientBounds(0, 0, 600, 400);
  HWND first = host.NewChild();
  HWND second = host.NewChild();
  // Vertical tiling puts the children side by side, so their tops match.
  host.TileVertically();
  RECT a{}, b{};
  GetWindowRect(first, &a);
  GetWindowRect(second, &b);
  EXPECT_EQ(a.top, b.top) << "side by side";
  host.TileHorizontally();
  GetWindowRect(first, &a);
  GetWindowRect(second, &b);
  EXPECT_EQ(a.left, b.left) << "one above the other";
  // Maximize and restore act on the active child, the second one created.
  host.MaximizeActive();
  EXPECT_TRUE(IsZoomed(second));
  host.RestoreActive();
  EXPECT_FALSE(IsZoomed(second));
  // From the second child, the previous one is the first.
  host.ActivatePrevious();
  EXPECT_EQ(host.GetActiveChild(), first);
}

// A small PNG, made with GDI+: width x height pixels of one colour.
std::vector<std::uint8_t> MakePng(int width, int height, Gdiplus::ARGB colour) {
  namespace gdip = Gdiplus::DllExports;
  std::vector<std::uint8_t> png;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  // If GDI+ does not start, the empty vector fails the caller's size check.
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return png;
  // The bitmap wraps this buffer rather than copying it, so the buffer must outlive the bitmap;
  // 32-bit ARGB makes the stride width × 4.
  std::vector<Gdiplus::ARGB> pixels(static_cast<std::size_t>(width * height), colour);
  Gdiplus::GpBitmap* bitmap = nullptr;
  gdip::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB,
                                  reinterpret_cast<BYTE*>(pixels.data()), &bitmap);
  UINT count = 0, size = 0;
  // The encoder list is count records followed by their strings in one block of size bytes, hence
  // a byte buffer cast to the record type.
  gdip::GdipGetImageEncodersSize(&count, &size);
  std::vector<std::uint8_t> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  gdip::GdipGetImageEncoders(count, size, encoders);
  IStream* stream = nullptr;
  // TRUE makes releasing the stream free its memory, which is why the bytes are copied out before
  // Release.
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(encoders[i].MimeType) == L"image/png") {
      gdip::GdipSaveImageToStream(bitmap, stream, &encoders[i].Clsid, nullptr);
      break;
    }
  }
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream, &memory);
  STATSTG stat{};
  // The stream's reported size is the encoded length; the HGLOBAL behind it can be larger.
  stream->Stat(&stat, STATFLAG_NONAME);
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(memory));
  png.assign(bytes, bytes + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  stream->Release();
  gdip::GdipDisposeImage(bitmap);
  Gdiplus::GdiplusShutdown(token);
  return png;
}

TEST_F(MdiHostTest, FrameWithAPicturePaintsIt) {
  ShowWindow(frame.window(), SW_SHOW);
  UpdateWindow(frame.window());
  // 0xFFFF0000 in ARGB is opaque red.
  const auto png = MakePng(8, 8, 0xFFFF0000);
  ASSERT_GE(png.size(), 8u);
  // Bytes 1 to 3 of a PNG signature spell "PNG".
  ASSERT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  FrameOptions options;
  options.picture = png;
  ASSERT_TRUE(Frame(options));
  host.SetClientBounds(0, 0, 200, 150);
  EXPECT_TRUE(host.PictureDrawn());
  HDC dc = GetDC(host.Client());
  // The point (40, 40) lies outside the 8 × 8 source, so red there means the picture covers the
  // client well beyond its own size.
  EXPECT_EQ(GetPixel(dc, 40, 40), RGB(255, 0, 0));
  ReleaseDC(host.Client(), dc);

  // A full repaint and a new child must leave the picture counted as drawn and the frame intact.
  RedrawWindow(frame.window(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpMessages();
  host.NewChild();
  PumpMessages();
  EXPECT_TRUE(host.PictureDrawn());
  EXPECT_TRUE(IsWindow(frame.window()));
}

TEST_F(MdiHostTest, PictureThatDoesNotDecodeIsNotDrawn) {
  FrameOptions options;
  // No image decoder accepts these bytes; the host must still make children.
  options.picture = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  ASSERT_TRUE(Frame(options));
  host.SetClientBounds(0, 0, 200, 150);
  RedrawWindow(frame.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpMessages();
  EXPECT_FALSE(host.PictureDrawn());
  EXPECT_NE(host.NewChild(), nullptr);
}

TEST_F(MdiHostTest, DestroyRestoresTheFramesProcedure) {
  const auto before = GetWindowLongPtrW(frame.window(), GWLP_WNDPROC);
  ASSERT_TRUE(Frame());
  // CreateFrame replaces the frame's window procedure with the host's.
  EXPECT_NE(GetWindowLongPtrW(frame.window(), GWLP_WNDPROC), before);
  // The clone refers to the same frame and window menu. Destroying the original restores the
  // procedure saved before CreateFrame.
  auto copy = host.Clone();
  EXPECT_EQ(copy->Frame(), frame.window());
  EXPECT_EQ(copy->WindowMenu(), host.WindowMenu());
  host.Destroy();
  EXPECT_EQ(GetWindowLongPtrW(frame.window(), GWLP_WNDPROC), before);
}

// Two hosts at once, each with a frame of its own: neither sees the other's client,
// children or counters.
TEST(MdiHostsTest, EachHostKeepsItsOwnState) {
  TestFrame firstFrame, secondFrame;
  MdiHost first;
  ASSERT_TRUE(first.CreateFrame(firstFrame.window(), {}));
  HWND a1 = first.NewChild();
  MdiHost second;
  ASSERT_TRUE(second.CreateFrame(secondFrame.window(), {}));
  HWND b1 = second.NewChild();
  HWND a2 = first.NewChild();
  ASSERT_NE(first.Client(), second.Client());
  EXPECT_EQ(GetParent(a1), first.Client());
  EXPECT_EQ(GetParent(b1), second.Client());
  // Title numbering is per host, so each host's first child is number 1.
  EXPECT_EQ(WindowText(a1), L"新建表格1");
  EXPECT_EQ(WindowText(b1), L"新建表格1");
  EXPECT_EQ(WindowText(a2), L"新建表格2");
  EXPECT_EQ(first.ChildCount(), 2);
  EXPECT_EQ(second.ChildCount(), 1);
  EXPECT_EQ(first.GetActiveChild(), a2);
  EXPECT_EQ(second.GetActiveChild(), b1);

  // Closing the second host's only child leaves it empty and does not touch the first host's
  // children or active child.
  second.CloseActive();
  PumpMessages();
  EXPECT_EQ(second.ChildCount(), 0);
  EXPECT_EQ(second.GetActiveChild(), nullptr);
  EXPECT_EQ(first.ChildCount(), 2);
  EXPECT_EQ(first.GetActiveChild(), a2);

  MdiHost third;
  // A frame already taken by a host is refused to any other host, and the refused host gets no
  // client.
  EXPECT_FALSE(third.CreateFrame(firstFrame.window(), {})) << "a frame serves one host";
  EXPECT_EQ(third.Client(), nullptr);
}

TEST(MdiHostsTest, AHostThatEndsBeforeItsFrameGivesTheFrameItsProcedureBack) {
  TestFrame frame;
  const auto before = GetWindowLongPtrW(frame.window(), GWLP_WNDPROC);
  {
    MdiHost host;
    ASSERT_TRUE(host.CreateFrame(frame.window(), {}));
    ASSERT_NE(host.NewChild(), nullptr);
  }
  // The destructor, with a child still open, gives the frame back its original procedure.
  EXPECT_EQ(GetWindowLongPtrW(frame.window(), GWLP_WNDPROC), before);
  TestFrame::Commands().clear();
  SendMessageW(frame.window(), WM_COMMAND, 7, 0);
  // Commands then reach the frame's own procedure directly, with no procedure of the ended host in
  // between.
  EXPECT_EQ(TestFrame::Commands(), std::vector<WPARAM>{7});
}

}  // namespace
}  // namespace tessor::plugins
