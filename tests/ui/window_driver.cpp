/*
 * Test helpers that drive a MainWindow from the calling thread by pumping its message queue.
 * WindowUnderTest creates the window without activating it and without quitting on close, and
 * Analyse starts a file analysis, then pumps until it is no longer pending. Other helpers build a
 * CF_HDROP data object for drop tests, capture and dismiss any pop-up menu an action opens, and
 * read or write clipboard text. PumpUntil is the shared wait loop, so waiting helpers must run on
 * the thread that owns the window.
 */
#include "window_driver.h"

#include <shlobj.h>

#include "ui/main_plugin_windows.h"

namespace tessor::ui::testing {

// Returns an empty path when TESSOR_SAMPLE_DIR is empty. Otherwise bits "64" and name "a.exe" give
// <dir>/sample64/a.exe.
std::filesystem::path SampleFile(std::string_view bits, std::string_view name) {
  const std::string folder = TESSOR_SAMPLE_DIR;
  if (folder.empty()) return {};
  return std::filesystem::path(folder) / (std::string("sample") + std::string(bits)) / std::string(name);
}

bool PumpUntil(const std::function<bool()>& done) {
  // At most some minutes of waiting in slices; the slices only bound the wait.
  for (int slice = 0; slice < 6000; ++slice) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Checked after the queue is drained, so a state change made by a just-dispatched message is
    // seen in the same slice.
    if (done()) return true;
    // 6000 slices of at most 50 ms bound the wait at about 300 s; arriving input ends a slice
    // early.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  // One last check after the final slice, so a condition met during that wait still yields true.
  return done();
}

std::filesystem::path ProgramFolder() {
  std::wstring path(32768, L'\0');
  // The call returns the count of characters written, so the resize trims the trailing zeros; a
  // failure returns 0 and leaves an empty path.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path();
}

std::filesystem::path NoPluginFolder() { return ProgramFolder() / L"no-such-plugin-folder"; }

WindowUnderTest::WindowUnderTest(const std::optional<std::filesystem::path>& pluginFolder) {
  MainWindowOptions options;
  options.signatureFolder = TESSOR_SIGNATURE_DIR;
  options.pluginWindows = PluginHostWindows();
  options.pluginFolder = pluginFolder;
  // Showing without activation keeps focus where it was while tests run.
  options.showCommand = SW_SHOWNOACTIVATE;
  options.quitOnClose = false;
  window_ = MainWindow::Create(options);
  handle_ = window_ ? window_->Handle() : nullptr;
  // An always-true condition makes this a single drain of the messages queued during creation.
  PumpUntil([] { return true; });
}

WindowUnderTest::~WindowUnderTest() {
  // IsWindow skips windows a test has already destroyed.
  if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
  PumpUntil([] { return true; });
}

bool WindowUnderTest::Analyse(const std::filesystem::path& path) const {
  window_->AnalyseFile(path);
  // Returns false if the analysis is still pending after PumpUntil's time limit.
  return PumpUntil([this] { return !window_->AnalysisPending(); });
}

namespace {

// The count starts at 1, so the creator owns one reference and must Release it; the private
// destructor forces deletion through Release.
class FileListData final : public IDataObject {
 public:
  explicit FileListData(std::vector<std::wstring> files) : files_(std::move(files)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::wstring list;
    // Files {"a","b"} give "a\0b\0\0": each name keeps its terminator and an extra one ends the
    // list.
    for (const auto& file : files_) list += file + L'\0';
    list += L'\0';
    // ZEROINIT leaves pt and fNC zero, and pFiles places the wide list right after the header.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(drop + 1));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ~FileListData() = default;
  ULONG references_ = 1;
  std::vector<std::wstring> files_;
};

}  // namespace

IDataObject* CreateFileListData(const std::vector<std::wstring>& files) { return new FileListData(files); }

#ifndef MN_GETHMENU
#define MN_GETHMENU 0x01E1
#endif

namespace {

HMENU g_shownMenu = nullptr;
bool g_menuSeen = false;

// Runs inside the pop-up menu's own loop: notes which menu is shown, then closes it.
void CALLBACK NoteMenuAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND popup = FindWindowW(L"#32768", nullptr);
  if (!popup || !IsWindowVisible(popup)) return;
  // The timer keeps firing until a visible menu exists, since early ticks can come before the menu
  // opens.
  KillTimer(nullptr, timer);
  g_menuSeen = true;
  g_shownMenu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  EndMenu();
}

}  // namespace

HMENU MenuShownDuring(const std::function<void()>& action) {
  g_shownMenu = nullptr;
  g_menuSeen = false;
  // A thread timer with no window, whose callback runs inside the menu loop that action enters.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, NoteMenuAndClose);
  action();
  // If no menu was seen the timer is still live and is killed here, and null is returned.
  if (!g_menuSeen) KillTimer(nullptr, timer);
  return g_shownMenu;
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* chars = static_cast<wchar_t*>(GlobalLock(memory));
  // Copies size+1 characters so the terminator is included.
  std::copy(text.c_str(), text.c_str() + text.size() + 1, chars);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

}  // namespace tessor::ui::testing
