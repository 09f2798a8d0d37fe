/*
 * Hosts a multiple-document interface inside an existing frame window for foreign callers: MdiHost
 * creates the MDICLIENT and its children and forwards window commands, while MdiFrame holds the
 * state that the window procedures need. CreateFrame must come first. It ties the frame object to
 * the frame and to the client through a window property and wraps the frame's procedure with
 * FrameProc, and with PictureProc on top of that when a background picture is given. Each
 * procedure finds the object through that property and holds a shared_ptr to it for the length of
 * the message. The frame's WM_NCDESTROY, or the object's destruction, undoes the wrapping and
 * releases the GDI+ picture.
 */
#include "plugins/mdi_host.h"

#include <objbase.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/wide_gbk.h"

namespace tessor::plugins {
namespace {

namespace gdip = Gdiplus::DllExports;

// The class registered with ChildProc; both ways of creating a child in NewChild use it.
constexpr wchar_t kChildClass[] = L"MDIForm";
// The client numbers its children's identifiers from here, so the first child gets 100 and the
// second gets 101.
constexpr UINT kFirstChildId = 100;
// Caption buffers hold 259 characters plus the terminating zero; longer captions are cut.
constexpr int kTitleCapacity = 260;
constexpr int kFrameOnlyCommands = 20000;  // this command and above skip DefFrameProc

struct AdoptedWindow {
  HWND child;
  HWND window;
};

// The picture is drawn at width by height from the client's origin; left and top are not used for
// drawing.
struct PictureRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The window property, on the frame and on its client, that leads the three window
// procedures to the host's frame object.
constexpr wchar_t kFrameProperty[] = L"TessorMdiFrame";

void Notify(MdiCallback callback, std::intptr_t argument) {
  if (callback != nullptr) CallWithOneArgument(reinterpret_cast<const void*>(callback), argument);
}

}  // namespace

// The state of one host's frame, behind the three window procedures: the client, the
// callbacks, the adopted windows, the counters and the background picture. Clones of a
// host share it; it lives while a host or a message to its windows uses it.
class MdiFrame : public std::enable_shared_from_this<MdiFrame> {
 public:
  ~MdiFrame() { Detach(); }

  // Takes over frame, whose client is made: wraps the frame's procedure and notes the
  // callbacks.
  void Attach(HWND frame, HWND client, const MdiCallbacks& callbacks);
  // Paints picture (encoded) behind the client from now on; nothing for no bytes.
  void UsePicture(const std::vector<std::uint8_t>& picture);
  // Restores the frame's procedure from before Attach.
  void RestoreFrameProcedure();

  HWND client() const { return window_.client; }
  HWND activeChild() const { return window_.activeChild; }
  int childCount() const { return window_.childCount; }
  bool pictureDrawn() const { return window_.pictureDrawn; }
  void SetDefaultFrameProcedure(DefaultFrameProcedure procedure) {
    defaultFrameProcedure_ = procedure != nullptr ? procedure : DefFrameProcW;
  }

  // The counter rises on every call, before the child exists, so a closed or failed child's number
  // is not reused.
  std::string NextUntitledTitle() { return "新建表格" + std::to_string(++window_.untitledCounter); }
  void ChildCreated() { ++window_.childCount; }
  bool IsAdopted(HWND window) const;
  void Adopted(HWND child, HWND window) { window_.adopted.push_back({child, window}); }
  void SetClientBounds(int left, int top, int width, int height);

  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // What lasts as long as the frame window: the frame's destruction clears it.
  struct WindowState {
    HWND frame = nullptr;
    HWND client = nullptr;
    MdiCallbacks callbacks;
    // FrameProc passes messages on to this procedure, and RestoreFrameProcedure puts it back.
    WNDPROC priorFrameProc = nullptr;
    // The procedure that UsePicture replaced with PictureProc, which in CreateFrame is FrameProc;
    // PictureProc passes every message on to it.
    WNDPROC pictureChainProc = nullptr;
    bool pictureInUse = false;
    std::vector<std::uint8_t> pictureBytes;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GpGraphics* clientGraphics = nullptr;
    HGLOBAL pictureMemory = nullptr;
    IStream* pictureStream = nullptr;
    Gdiplus::GpBitmap* picture = nullptr;  // decoded once, kept until the frame goes
    bool pictureDrawn = false;
    PictureRect pictureRect;
    HWND activeChild = nullptr;
    HWND lastNotifiedActive = nullptr;
    std::vector<AdoptedWindow> adopted;
    int childCount = 0;
    int untitledCounter = 0;
  };

  // The frame object of a frame or client window, kept alive by the caller's copy.
  static std::shared_ptr<MdiFrame> Of(HWND window);

  std::vector<AdoptedWindow>::iterator FindAdoptedByChild(HWND child);
  void ReleasePictureDecoding();
  void ReleaseClientGraphics();
  void ReleasePicture();
  bool DecodePicture();
  void DrawPicture();
  // Leaves the frame's windows: its procedure restored, the properties removed, the
  // picture released and the state cleared.
  void Detach();

  LRESULT OnFrameMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnPictureMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnChildMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  WindowState window_;
  DefaultFrameProcedure defaultFrameProcedure_ = DefFrameProcW;
};

// GetPropW holds only a raw pointer. shared_from_this works because every MdiFrame comes from
// make_shared in MdiHost, and the returned copy keeps the object alive through the message even if
// the last host goes.
std::shared_ptr<MdiFrame> MdiFrame::Of(HWND window) {
  auto* frame = window != nullptr ? static_cast<MdiFrame*>(GetPropW(window, kFrameProperty)) : nullptr;
  return frame != nullptr ? frame->shared_from_this() : nullptr;
}

bool MdiFrame::IsAdopted(HWND window) const {
  return std::any_of(window_.adopted.begin(), window_.adopted.end(),
                     [window](const AdoptedWindow& pair) { return pair.window == window; });
}

std::vector<AdoptedWindow>::iterator MdiFrame::FindAdoptedByChild(HWND child) {
  auto& adopted = window_.adopted;
  return std::find_if(adopted.begin(), adopted.end(),
                      [child](const AdoptedWindow& pair) { return pair.child == child; });
}

// Releases in reverse order of creation: the bitmap before the stream it reads, and the stream
// before the memory under it. Each pointer is nulled, so a second call does nothing.
void MdiFrame::ReleasePictureDecoding() {
  auto& s = window_;
  if (s.picture != nullptr) gdip::GdipDisposeImage(s.picture);
  s.picture = nullptr;
  if (s.pictureStream != nullptr) s.pictureStream->Release();
  s.pictureStream = nullptr;
  if (s.pictureMemory != nullptr) GlobalFree(s.pictureMemory);
  s.pictureMemory = nullptr;
}

void MdiFrame::ReleaseClientGraphics() {
  auto& s = window_;
  if (s.clientGraphics != nullptr) gdip::GdipDeleteGraphics(s.clientGraphics);
  s.clientGraphics = nullptr;
}

// The bitmap and the graphics are deleted before GdiplusShutdown, since GDI+ objects must not
// outlive it; with the token and the graphics gone, DrawPicture draws nothing afterwards.
void MdiFrame::ReleasePicture() {
  auto& s = window_;
  ReleasePictureDecoding();
  ReleaseClientGraphics();
  if (s.gdiplusToken != 0) Gdiplus::GdiplusShutdown(s.gdiplusToken);
  s.gdiplusToken = 0;
}

// On any failure everything made so far is released and picture stays null, so the next
// DrawPicture tries the decoding again.
bool MdiFrame::DecodePicture() {
  auto& s = window_;
  ReleasePictureDecoding();
  if (s.pictureBytes.empty()) return false;
  s.pictureMemory = GlobalAlloc(GMEM_FIXED, s.pictureBytes.size());
  if (s.pictureMemory == nullptr) return false;
  std::memcpy(s.pictureMemory, s.pictureBytes.data(), s.pictureBytes.size());
  // The stream does not free the block; it is freed with the decoded picture.
  if (CreateStreamOnHGlobal(s.pictureMemory, FALSE, &s.pictureStream) != S_OK) {
    s.pictureStream = nullptr;
    ReleasePictureDecoding();
    return false;
  }
  // The stream and its memory are kept with the bitmap, because GDI+ may read the stream as long
  // as the bitmap lives.
  if (gdip::GdipCreateBitmapFromStream(s.pictureStream, &s.picture) != Gdiplus::Ok) {
    s.picture = nullptr;
    ReleasePictureDecoding();
    return false;
  }
  return true;
}

// Draws the picture over the client's area, at the size SetClientBounds gave.
void MdiFrame::DrawPicture() {
  auto& s = window_;
  s.pictureDrawn = false;
  if (!s.pictureInUse || s.clientGraphics == nullptr) return;
  // The bytes are decoded on the first draw, not in UsePicture.
  if (s.picture == nullptr && !DecodePicture()) return;
  const auto& r = s.pictureRect;
  s.pictureDrawn = gdip::GdipDrawImageRect(s.clientGraphics, s.picture, 0.0f, 0.0f, static_cast<Gdiplus::REAL>(r.width),
                                           static_cast<Gdiplus::REAL>(r.height)) == Gdiplus::Ok;
}

// Both properties point at this object before the procedure changes, so FrameProc finds it from
// its first message. The client is not wrapped; its children reach ChildProc through their class.
void MdiFrame::Attach(HWND frame, HWND client, const MdiCallbacks& callbacks) {
  auto& s = window_;
  s.frame = frame;
  s.client = client;
  s.callbacks = callbacks;
  SetPropW(frame, kFrameProperty, this);
  SetPropW(client, kFrameProperty, this);
  s.priorFrameProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameProc)));
}

// An empty picture leaves the frame with FrameProc alone. If GdiplusStartup or GdipCreateFromHWND
// fails, the token or the graphics stays empty, so DrawPicture draws nothing, yet messages still
// pass through PictureProc.
void MdiFrame::UsePicture(const std::vector<std::uint8_t>& picture) {
  auto& s = window_;
  s.pictureInUse = !picture.empty();
  if (!s.pictureInUse) return;
  s.pictureBytes = picture;
  s.pictureChainProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(s.frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureProc)));
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&s.gdiplusToken, &input, nullptr) != Gdiplus::Ok) s.gdiplusToken = 0;
  if (s.gdiplusToken != 0 && gdip::GdipCreateFromHWND(s.client, &s.clientGraphics) != Gdiplus::Ok)
    s.clientGraphics = nullptr;
}

// Because both FrameProc and PictureProc were installed over the prior procedure, restoring it
// removes both; the properties stay.
void MdiFrame::RestoreFrameProcedure() {
  auto& s = window_;
  if (s.frame != nullptr && s.priorFrameProc != nullptr && IsWindow(s.frame))
    SetWindowLongPtrW(s.frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.priorFrameProc));
}

// The procedure and the properties are touched only while a property still names this object, so a
// window that another frame object took over later is left alone.
void MdiFrame::Detach() {
  auto& s = window_;
  if (s.frame != nullptr && IsWindow(s.frame)) {
    if (GetPropW(s.frame, kFrameProperty) == this) {
      RestoreFrameProcedure();
      RemovePropW(s.frame, kFrameProperty);
    }
  }
  if (s.client != nullptr && IsWindow(s.client) && GetPropW(s.client, kFrameProperty) == this)
    RemovePropW(s.client, kFrameProperty);
  ReleasePicture();
  // With frame and client null afterwards, CreateFrame on the same host accepts a new frame.
  s = WindowState{};
}

void MdiFrame::SetClientBounds(int left, int top, int width, int height) {
  auto& s = window_;
  s.pictureRect = {left, top, width, height};
  if (s.client == nullptr) return;
  MoveWindow(s.client, left, top, width, height, TRUE);
  if (s.gdiplusToken != 0) {
    // A surface for the client at its new size.
    ReleaseClientGraphics();
    if (gdip::GdipCreateFromHWND(s.client, &s.clientGraphics) != Gdiplus::Ok) s.clientGraphics = nullptr;
  }
  if (s.pictureInUse) DrawPicture();
}

LRESULT CALLBACK MdiFrame::FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const auto frame = Of(hwnd)) return frame->OnFrameMessage(hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK MdiFrame::PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const auto frame = Of(hwnd)) return frame->OnPictureMessage(hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK MdiFrame::ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A child's parent is the client; a client its host has left has no frame object.
  if (const auto frame = Of(GetParent(hwnd))) return frame->OnChildMessage(hwnd, message, wParam, lParam);
  return DefMDIChildProcW(hwnd, message, wParam, lParam);
}

LRESULT MdiFrame::OnFrameMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& s = window_;
  // Copied before the switch: Detach resets the state, and the prior procedure must still receive
  // WM_NCDESTROY.
  const WNDPROC prior = s.priorFrameProc;
  switch (message) {
    // The frame gets WM_DESTROY before its children, so the client still exists while the GDI+
    // objects go.
    case WM_DESTROY: ReleasePicture(); break;
    case WM_NCDESTROY:
      // The frame is going, and its client with it: the state is cleared first, as the
      // frame's own procedure may end the host.
      Detach();
      return CallWindowProcW(prior, hwnd, message, wParam, lParam);
    // With a picture in use, the default frame procedure answers the erase and the prior procedure
    // never sees it.
    case WM_ERASEBKGND:
      if (s.pictureInUse) {
        DrawPicture();
        return defaultFrameProcedure_(hwnd, s.client, message, wParam, lParam);
      }
      break;
    case WM_COMMAND: {
      // The whole wParam, notification code included: a menu command's code is 0, so e.g. 105 is
      // below 20000 and goes to the default frame procedure, which with DefFrameProcW can activate
      // the child whose identifier is 105.
      const auto command = static_cast<std::int32_t>(wParam);
      bool toDefault = command < kFrameOnlyCommands;
      switch (command) {
        // The system commands lie above kFrameOnlyCommands (SC_MINIMIZE is 0xF020); they are
        // forced to the default procedure after the caller is told.
        case SC_MINIMIZE:
          Notify(s.callbacks.onWindowCommand, kMdiMinimize);
          toDefault = true;
          break;
        case SC_RESTORE:
          Notify(s.callbacks.onWindowCommand, kMdiRestore);
          toDefault = true;
          break;
        case SC_CLOSE:
          Notify(s.callbacks.onWindowCommand, kMdiClose);
          toDefault = true;
          break;
        default: break;
      }
      // Only menu and accelerator commands: a control's notification must not activate
      // the child whose identifier happens to equal the control's.
      if (toDefault && lParam == 0) defaultFrameProcedure_(hwnd, s.client, message, wParam, lParam);
      break;
    }
    default: break;
  }
  // Every message not returned above reaches the prior procedure, WM_COMMAND included after the
  // default frame procedure.
  return CallWindowProcW(prior, hwnd, message, wParam, lParam);
}

// Redraws the picture on the listed messages, then passes every message on to FrameProc, which
// handles it as it would without a picture.
LRESULT MdiFrame::OnPictureMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
    case WM_PAINT:
    case WM_QUERYOPEN:
    case WM_ACTIVATEAPP:
    case WM_NCHITTEST:
    case WM_NCPAINT: DrawPicture(); break;
    default: break;
  }
  return CallWindowProcW(window_.pictureChainProc, hwnd, message, wParam, lParam);
}

LRESULT MdiFrame::OnChildMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& s = window_;
  switch (message) {
    case WM_MOVE:
    case WM_CHILDACTIVATE:
    case WM_ERASEBKGND:
      if (s.pictureInUse) DrawPicture();
      break;
    case WM_MDIACTIVATE: {
      // Sent to the child losing activation first, then to the one gaining it: the
      // first of the two makes the one call.
      const auto activated = reinterpret_cast<HWND>(lParam);
      // Recorded before the check, because GetActiveChild reads this value rather than asking the
      // client.
      s.activeChild = activated;
      if (activated != s.lastNotifiedActive) {
        s.lastNotifiedActive = activated;
        // The callback gets wParam, which WM_MDIACTIVATE fills with the child losing activation.
        Notify(s.callbacks.onChildActivated, static_cast<std::intptr_t>(wParam));
      }
      break;
    }
    case WM_CLOSE: {
      // A zero answer, judged on its low 32 bits, vetoes the close: returning here keeps the
      // child, since DefMDIChildProcW never sees the message. The query runs again on an adopted
      // window's second WM_CLOSE.
      if (s.callbacks.onCloseQuery != nullptr) {
        const auto answer = CallWithOneArgument(reinterpret_cast<const void*>(s.callbacks.onCloseQuery), 0);
        if (static_cast<std::int32_t>(answer) == 0) return 1;
      }
      const auto pair = FindAdoptedByChild(hwnd);
      if (pair != s.adopted.end()) {
        if (IsWindow(pair->window)) {
          // The child closes when that window is gone (WM_PARENTNOTIFY below).
          PostMessageW(pair->window, WM_CLOSE, 0, 0);
          return 1;
        }
        s.adopted.erase(pair);
      }
      // Each accepted close lowers the count once, and the default procedure then destroys the
      // child.
      --s.childCount;
      Notify(s.callbacks.onClosed, 0);
      if (s.activeChild == hwnd) s.activeChild = nullptr;
      return DefMDIChildProcW(hwnd, message, wParam, lParam);
    }
    case WM_SIZE: {
      const auto pair = FindAdoptedByChild(hwnd);
      if (pair != s.adopted.end()) {
        RECT r{};
        GetClientRect(hwnd, &r);
        MoveWindow(pair->window, 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
      }
      Notify(s.callbacks.onChildSized, reinterpret_cast<std::intptr_t>(hwnd));
      break;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a system command, so they are masked off;
      // DefMDIChildProcW carries out the command after the caller is told.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: Notify(s.callbacks.onWindowCommand, kMdiMinimize); break;
        case SC_MAXIMIZE: Notify(s.callbacks.onWindowCommand, kMdiMaximize); break;
        case SC_RESTORE: Notify(s.callbacks.onWindowCommand, kMdiRestore); break;
        case SC_CLOSE: Notify(s.callbacks.onWindowCommand, kMdiClose); break;
        default: break;
      }
      break;
    case WM_PARENTNOTIFY:
      // A window inside the child (control identifier 0) is being destroyed.
      if (wParam == WM_DESTROY) PostMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    default: break;
  }
  return DefMDIChildProcW(hwnd, message, wParam, lParam);
}

namespace {

bool ClientRectSize(HWND window, int& width, int& height) {
  RECT r{};
  if (window == nullptr || !GetClientRect(window, &r)) return false;
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}

}  // namespace

// Loading riched20.dll registers its rich edit window classes for windows that are placed in the
// children.
MdiHost::MdiHost() : instance_(GetModuleHandleW(nullptr)), frameState_(std::make_shared<MdiFrame>()) {
  LoadLibraryW(L"riched20.dll");
}

// Only the frame's procedure goes back. The properties and the picture's resources stay until the
// frame object's destructor, since the frame's WM_NCDESTROY no longer reaches FrameProc.
void MdiHost::Destroy() { frameState_->RestoreFrameProcedure(); }

// The copy shares frameState_, so clones act on the same frame and children.
std::unique_ptr<MdiHost> MdiHost::Clone() const { return std::unique_ptr<MdiHost>(new MdiHost(*this)); }

bool MdiHost::CreateFrame(HWND frame, const FrameOptions& options) {
  // One frame per host, and one host per frame.
  if (frameState_->client() != nullptr || !IsWindow(frame) || GetPropW(frame, kFrameProperty) != nullptr) return false;
  // Bounds that are not given come from the frame's window rectangle; e.g. an 800 by 600 frame
  // with no options gives a client at 0, 0 of 800 by 600.
  RECT outer{};
  GetWindowRect(frame, &outer);
  const int left = options.left.value_or(0);
  const int top = options.top.value_or(0);
  const int width = options.width.value_or(outer.right - outer.left);
  const int height = options.height.value_or(outer.bottom - outer.top);

  useCreateMdiWindow_ = options.useCreateMdiWindow;
  frame_ = frame;
  windowMenu_ = GetSubMenu(GetMenu(frame), options.windowMenuPosition);

  CLIENTCREATESTRUCT creation{windowMenu_, kFirstChildId};
  DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  // Without showScrollBars the client is created hidden and without scroll bars; ShowWindow below
  // shows it in either case.
  if (options.showScrollBars) style |= WS_VISIBLE | WS_VSCROLL | WS_HSCROLL;
  HWND client = CreateWindowExW(WS_EX_CLIENTEDGE, L"MDICLIENT", nullptr, style, left, top, width, height, frame,
                                nullptr, instance_, &creation);
  if (client == nullptr) return false;
  frameState_->Attach(frame, client, options.callbacks);

  WNDCLASSEXW childClass{};
  childClass.cbSize = sizeof childClass;
  childClass.style = CS_HREDRAW | CS_VREDRAW;
  childClass.lpfnWndProc = &MdiFrame::ChildProc;
  childClass.hInstance = instance_;
  // The children take the frame's small icon, read at the class's first registration.
  childClass.hIcon = reinterpret_cast<HICON>(SendMessageW(frame, WM_GETICON, ICON_SMALL, 0));
  childClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  childClass.lpszClassName = kChildClass;
  RegisterClassExW(&childClass);  // already registered by an earlier frame: the same class

  ShowWindow(client, SW_SHOWNORMAL);
  // Last, after the frame procedure is wrapped, so that PictureProc sits over FrameProc.
  frameState_->UsePicture(options.picture);
  return true;
}

HWND MdiHost::NewChild(const std::optional<std::string>& title) {
  HWND client = Client();
  if (client == nullptr) return nullptr;
  // Without a title, the caption is a fixed text followed by the next untitled counter, e.g. the
  // third untitled child ends in 3.
  const std::string text = title ? *title : frameState_->NextUntitledTitle();
  const std::wstring caption = WideFromGbk(text);
  HWND child = nullptr;
  // CreateMDIWindowW asks for a 600 by 450 child at the default position; WM_MDICREATE leaves both
  // position and size to the client.
  if (useCreateMdiWindow_) {
    child =
        CreateMDIWindowW(kChildClass, caption.c_str(), 0, CW_USEDEFAULT, CW_USEDEFAULT, 600, 450, client, instance_, 0);
  } else {
    MDICREATESTRUCTW creation{};
    creation.szClass = kChildClass;
    creation.szTitle = caption.c_str();
    creation.hOwner = instance_;
    creation.x = creation.y = creation.cx = creation.cy = CW_USEDEFAULT;
    child = reinterpret_cast<HWND>(SendMessageW(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&creation)));
  }
  if (child != nullptr) frameState_->ChildCreated();
  return child;
}

void MdiHost::AdoptWindow(HWND window) {
  // A window that this frame object has already adopted is left as it is.
  if (!IsWindow(window) || frameState_->IsAdopted(window)) return;
  ShowWindow(window, SW_HIDE);
  wchar_t caption[kTitleCapacity] = {};
  GetWindowTextW(window, caption, kTitleCapacity);
  // If no child can be made, the window is shown again, unchanged.
  HWND child = NewChild(GbkFromWide(caption));
  if (child == nullptr) {
    ShowWindow(window, SW_SHOWNORMAL);
    return;
  }
  SetParent(window, child);
  RECT r{};
  GetClientRect(child, &r);
  MoveWindow(window, 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
  frameState_->Adopted(child, window);
  // A child now, with its caption and sizing border toggled.
  auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  // XOR flips bits rather than clearing them: a window with both styles loses them, a window
  // without them gains them, and WS_CAPTION's two bits, WS_BORDER and WS_DLGFRAME, each flip on
  // their own.
  style = (((style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP)) ^ WS_CAPTION) ^ WS_THICKFRAME;
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
  // SWP_FRAMECHANGED makes the changed frame styles take effect, at the child's client size.
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowWindow(window, SW_SHOWNORMAL);
}

void MdiHost::SetClientBounds(int left, int top, int width, int height) {
  frameState_->SetClientBounds(left, top, width, height);
}

bool MdiHost::GetClientSize(int& width, int& height) const { return ClientRectSize(Client(), width, height); }

void MdiHost::ArrangeIcons() {
  if (HWND client = Client()) SendMessageW(client, WM_MDIICONARRANGE, 0, 0);
}

void MdiHost::MaximizeActive() {
  if (HWND child = GetActiveChild()) SendMessageW(child, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void MdiHost::MinimizeActive() {
  // CloseWindow minimizes the child; it does not destroy it.
  if (HWND child = GetActiveChild()) CloseWindow(child);
}

int MdiHost::ChildCount() const { return frameState_->childCount(); }

void MdiHost::RestoreActive() {
  HWND client = Client();
  HWND child = GetActiveChild();
  if (client != nullptr && child != nullptr) SendMessageW(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child), 0);
}

void MdiHost::CloseActive() {
  if (HWND child = GetActiveChild()) SendMessageW(child, WM_CLOSE, 0, 0);
}

void MdiHost::Cascade() {
  if (HWND client = Client()) SendMessageW(client, WM_MDICASCADE, 0, 0);
}

void MdiHost::TileVertically() {
  if (HWND client = Client()) SendMessageW(client, WM_MDITILE, MDITILE_VERTICAL, 0);
}

void MdiHost::TileHorizontally() {
  if (HWND client = Client()) SendMessageW(client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
}

void MdiHost::ActivatePrevious() {
  if (HWND client = Client()) SendMessageW(client, WM_MDINEXT, 0, 1);
}

void MdiHost::ActivateNext() {
  if (HWND client = Client()) SendMessageW(client, WM_MDINEXT, 0, 0);
}

std::string MdiHost::GetActiveTitle() const {
  wchar_t caption[kTitleCapacity] = {};
  if (HWND child = GetActiveChild()) GetWindowTextW(child, caption, kTitleCapacity);
  return GbkFromWide(caption);
}

void MdiHost::SetActiveTitle(const std::string& title) {
  if (HWND child = GetActiveChild()) SetWindowTextW(child, WideFromGbk(title).c_str());
}

// This is the child last recorded by WM_MDIACTIVATE, null once it has closed, not a fresh query of
// the client.
HWND MdiHost::GetActiveChild() const { return frameState_->activeChild(); }

void MdiHost::ActivateChild(HWND child) {
  if (HWND client = Client()) SendMessageW(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
}

bool MdiHost::GetActiveClientSize(int& width, int& height) const {
  return ClientRectSize(GetActiveChild(), width, height);
}

// Fails when there is no active child or either window is gone. After SetParent, success needs
// GetParent or GetAncestor with GA_PARENT to name the child; missing bounds default to the child's
// whole client area.
bool MdiHost::PutInActiveChild(HWND window, std::optional<int> left, std::optional<int> top, std::optional<int> width,
                               std::optional<int> height, bool repaint) {
  HWND child = GetActiveChild();
  if (child == nullptr || !IsWindow(window) || !IsWindow(child)) return false;
  SetParent(window, child);
  if (GetParent(window) != child && GetAncestor(window, GA_PARENT) != child) return false;
  RECT r{};
  GetClientRect(child, &r);
  ShowWindow(window, SW_SHOWNORMAL);
  MoveWindow(window, left.value_or(0), top.value_or(0), width.value_or(r.right - r.left),
             height.value_or(r.bottom - r.top), repaint ? TRUE : FALSE);
  return true;
}

HWND MdiHost::Client() const { return frameState_->client(); }

bool MdiHost::PictureDrawn() const { return frameState_->pictureDrawn(); }

void MdiHost::SetDefaultFrameProcedure(DefaultFrameProcedure procedure) {
  frameState_->SetDefaultFrameProcedure(procedure);
}

}  // namespace tessor::plugins
