#include "ui/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <functional>
#include <thread>

#include "app/translation_jobs.h"
#include "ui/about_window.h"
#include "ui/analysis_worker.h"
#include "ui/code_page.h"
#include "ui/drop_target.h"
#include "ui/entropy_chart_view.h"
#include "ui/find_bar.h"
#include "ui/fonts.h"
#include "ui/go_to.h"
#include "ui/hex_view.h"
#include "ui/identity_pages.h"
#include "ui/main_window_design.h"
#include "ui/report_lists.h"
#include "ui/structure_pages.h"
#include "ui/toolbar_pictures.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

constexpr wchar_t kMainWindowClass[] = L"TessorMainWindow";
constexpr wchar_t kPanelClass[] = L"TessorPanel";
constexpr Place kMainWindowDesignPlace = {50, 50, 831, 429};
constexpr int kCreatedWidth = 760;
constexpr int kCreatedHeight = 520;
constexpr int kTabHeaderHeight = 28;  // the row of page titles above a page
// The layout after each resize. Widths follow the window's outer width; the tab control's
// height follows the client height, the bottom bar's place the outer height.
constexpr int kTabLeft = 1;
constexpr int kTabTop = 31;
constexpr int kTabRightMargin = 18;   // outer width less the tab control's width
constexpr int kTabBottomMargin = 74;  // client height less the tab control's height
constexpr int kBottomBarLeft = 1;
constexpr int kBottomBarRise = 100;  // from the outer bottom edge up to the bottom bar's top
constexpr int kBottomBarHeight = 23;
constexpr int kShapeFrameRightMargin = 1;  // outer width less the top strip's width
constexpr int kPageCount = 14;             // without the plugins' page
static_assert(kPluginPage == kPageCount);

// The title of a page of the tab control: the designed pages' from their lists, then the
// pages added after them.
std::wstring PageTitle(int page) {
  for (const auto& added : kAddedPages)
    if (added.page == page) return Wide(added.title);
  for (const auto& list : kLists)
    if (list.page == page) return Wide(list.pageTitle);
  return {};
}

// The position of a top-level entry of the menu bar.
int MenuBarPosition(std::string_view menu) {
  int position = -1;
  std::string_view previous;
  for (const auto& item : kMenuBar) {
    if (position < 0 || item.menu != previous) {
      ++position;
      previous = item.menu;
    }
    if (item.menu == menu) return position;
  }
  return -1;
}

// The faces tried in order for a font that shows Chinese; the first one installed wins.
constexpr const wchar_t* kFontFaces[] = {L"Microsoft YaHei", L"SimSun", L"NSimSun", L"WenQuanYi Micro Hei",
                                         L"WenQuanYi Zen Hei"};

HFONT CreateChineseFont() {
  return CreateFontOfFirstInstalledFace(kFontFaces, GB2312_CHARSET, DEFAULT_PITCH | FF_DONTCARE);
}

// The container windows (外形框1, 图片框2 and the pages) pass their children's
// notifications on to the main window.
LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_CONTEXTMENU: return SendMessageW(GetAncestor(window, GA_ROOT), message, wparam, lparam);
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool RegisterClasses(WNDPROC mainProc) {
  static const bool registered = [mainProc] {
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES |
                                                ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&init);
    WNDCLASSEXW main{};
    main.cbSize = sizeof(main);
    main.lpfnWndProc = mainProc;
    main.hInstance = GetModuleHandleW(nullptr);
    main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    main.hIcon = LoadIconW(nullptr, IDI_APPLICATION);  // the program's own is set on the window (OnCreate)
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    main.lpszClassName = kMainWindowClass;
    WNDCLASSEXW panel = main;
    panel.lpfnWndProc = PanelProc;
    panel.lpszClassName = kPanelClass;
    return RegisterClassExW(&main) != 0 && RegisterClassExW(&panel) != 0 && RegisterEntropyChartClass() &&
           RegisterHexViewClass();
  }();
  return registered;
}

int IndexOfControl(std::string_view name) {
  for (std::size_t i = 0; i < kMainWindowControls.size(); ++i)
    if (kMainWindowControls[i].name == name) return static_cast<int>(i);
  return -1;
}

void Move(HWND control, int left, int top, int width, int height) {
  // Applied as computed: a width of zero or less gives an empty control.
  SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::current_path();
}

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED && start) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

// The plugins of a window that was given none.
class NoPluginWindows final : public PluginWindows {
 public:
  Outcome Start(const PluginWindowsPlace&, const std::optional<std::filesystem::path>&) override { return {}; }
  bool Active() const override { return false; }
  std::string StatusText() const override { return {}; }
  void SetClientBounds(int, int, int, int) override {}
  void ShowClient(bool) override {}
  PluginWindowsCommand OnCommand(UINT) override { return PluginWindowsCommand::kNotMine; }
  bool TranslateAccelerator(MSG*) const override { return false; }
};

std::unique_ptr<PluginWindows> MakePluginWindows(const PluginWindowsFactory& factory) {
  std::unique_ptr<PluginWindows> windows = factory ? factory() : nullptr;
  if (!windows) windows = std::make_unique<NoPluginWindows>();
  return windows;
}

// ---- the controls of the design, by kind ----

// What a set-up step may use of the window being built.
struct ControlSetUp {
  HFONT font;
  HIMAGELIST& toolbarImages;
  std::function<void(HWND tab, const std::wstring& title)> addPage;
};

using SetUpStep = void (*)(HWND control, const ControlDef& def, ControlSetUp& setUp);

void SetUpToolbar(HWND control, const ControlDef&, ControlSetUp& setUp) {
  SendMessageW(control, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  setUp.toolbarImages = CreateToolbarPictures();
  SendMessageW(control, TB_SETBITMAPSIZE, 0, MAKELPARAM(kToolbarPictureSize, kToolbarPictureSize));
  SendMessageW(control, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(setUp.toolbarImages));
  std::array<TBBUTTON, kToolbarPictureCount> buttons{};
  for (int b = 0; b < kToolbarPictureCount; ++b) {
    TBBUTTON& button = buttons[static_cast<std::size_t>(b)];
    button.iBitmap = b;
    button.idCommand = kToolbarButtons[static_cast<std::size_t>(b)].command;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON;
    button.iString = -1;
  }
  SendMessageW(control, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
}

// The designed pages, each titled with its lists' page title, then the added pages.
void SetUpTabControl(HWND control, const ControlDef&, ControlSetUp& setUp) {
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(setUp.font), FALSE);
  for (int page = 0; page < kPageCount; ++page) setUp.addPage(control, PageTitle(page));
}

void SetUpLengthChooser(HWND control, const ControlDef& def, ControlSetUp&) {
  SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(kLengthChooserItem).c_str()));
  SetWindowTextW(control, Wide(def.text).c_str());
}

void SetUpStatusBar(HWND control, const ControlDef&, ControlSetUp&) {
  int parts[] = {kStatusPartWidth, -1};
  SendMessageW(control, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
}

// The columns of the list of the design with the control's name.
void SetUpReportList(HWND control, const ControlDef& def, ControlSetUp&) {
  SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (const auto& list : kLists)
    if (list.control == def.name) SetListColumns(control, list.columns);
}

void SetUpEditBox(HWND control, const ControlDef&, ControlSetUp&) { SendMessageW(control, EM_SETLIMITTEXT, 0, 0); }

void SetUpLineEdit(HWND control, const ControlDef&, ControlSetUp&) { SendMessageW(control, EM_SETLIMITTEXT, 256, 0); }

void SetUpTreeView(HWND control, const ControlDef&, ControlSetUp&) {
  SendMessageW(control, TVM_SETEXTENDEDSTYLE, TVS_EX_DOUBLEBUFFER, TVS_EX_DOUBLEBUFFER);
}

struct ControlKindDef {
  ControlKind kind;
  const wchar_t* windowClass;
  DWORD style;  // besides WS_CHILD | WS_VISIBLE
  DWORD extendedStyle;
  bool textAtCreation;  // created with the design's text
  int listHeight;       // added to the design height: a drop-down combo box's includes its list
  SetUpStep setUp;      // after creation, before the font; none for plain controls
};

constexpr DWORD kContainerStyle = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
constexpr DWORD kComboBoxStyle = WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL;

// In the order of ControlKind.
constexpr ControlKindDef kControlKinds[] = {
    {ControlKind::ShapeFrame, kPanelClass, kContainerStyle, 0, false, 0, nullptr},
    {ControlKind::Toolbar, TOOLBARCLASSNAMEW,
     TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 0, false, 0, SetUpToolbar},
    {ControlKind::TabControl, WC_TABCONTROLW, kContainerStyle, 0, false, 0, SetUpTabControl},
    {ControlKind::PictureBox, kPanelClass, kContainerStyle, 0, false, 0, nullptr},
    {ControlKind::Label, L"STATIC", SS_LEFT, 0, true, 0, nullptr},
    {ControlKind::ComboBox, WC_COMBOBOXW, kComboBoxStyle, 0, false, 200, nullptr},
    {ControlKind::EditableComboBox, WC_COMBOBOXW, kComboBoxStyle, 0, false, 200, SetUpLengthChooser},
    {ControlKind::StatusBar, STATUSCLASSNAMEW, SBARS_SIZEGRIP, 0, false, 0, SetUpStatusBar},
    {ControlKind::ReportList, WC_LISTVIEWW, WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
     WS_EX_CLIENTEDGE, false, 0, SetUpReportList},
    {ControlKind::EditBox, L"EDIT", WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL,
     WS_EX_CLIENTEDGE, false, 0, SetUpEditBox},
    {ControlKind::TreeView, WC_TREEVIEWW,
     WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP,
     WS_EX_CLIENTEDGE, false, 0, SetUpTreeView},
    {ControlKind::TextView, L"EDIT",
     WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY | ES_NOHIDESEL,
     WS_EX_CLIENTEDGE, false, 0, SetUpEditBox},
    {ControlKind::Picture, L"STATIC", SS_BITMAP | SS_CENTERIMAGE, WS_EX_CLIENTEDGE, false, 0, nullptr},
    {ControlKind::LineEdit, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, false, 0, SetUpLineEdit},
    {ControlKind::ChoiceList, WC_COMBOBOXW, WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0, false, 200, nullptr},
    {ControlKind::MultiSelectList, WC_LISTVIEWW, WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
     WS_EX_CLIENTEDGE, false, 0, SetUpReportList},
    {ControlKind::Chart, kEntropyChartClass, 0, WS_EX_CLIENTEDGE, false, 0, nullptr},
    {ControlKind::HexView, kHexViewClass, WS_TABSTOP | WS_VSCROLL, WS_EX_CLIENTEDGE, false, 0, nullptr},
};

constexpr bool KindsInOrder() {
  for (std::size_t i = 0; i < std::size(kControlKinds); ++i)
    if (static_cast<std::size_t>(kControlKinds[i].kind) != i) return false;
  return true;
}
static_assert(KindsInOrder());
static_assert(std::size(kControlKinds) == static_cast<std::size_t>(ControlKind::HexView) + 1);

// Creates the control of the design def inside parent, as its kind says.
HWND CreateControl(const ControlDef& def, HWND parent, int id, ControlSetUp& setUp) {
  const ControlKindDef& kind = kControlKinds[static_cast<std::size_t>(def.kind)];
  const Place& p = def.place;
  const std::wstring text = kind.textAtCreation ? Wide(def.text) : std::wstring();
  HWND control = CreateWindowExW(kind.extendedStyle, kind.windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | kind.style,
                                 p.left, p.top, p.width, p.height + kind.listHeight, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (!control) return nullptr;
  if (kind.setUp) kind.setUp(control, def, setUp);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(setUp.font), FALSE);
  return control;
}

// Puts a text on the clipboard as Unicode text.
void PutOnClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    auto* target = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, target);
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

}  // namespace

// ---- plain handle helpers ----

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

std::wstring ListCell(HWND list, int row, int column) {
  std::wstring text(4096, L'\0');
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  const auto n = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
  return text;
}

int ListRowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

std::wstring ListColumnTitle(HWND list, int column) {
  wchar_t buffer[256] = {};
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = buffer;
  col.cchTextMax = 256;
  if (!SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col))) return {};
  return buffer;
}

int ListColumnWidth(HWND list, int column) {
  return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

std::wstring StatusText(HWND statusBar, int part) {
  const auto length = LOWORD(SendMessageW(statusBar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

RECT PlaceInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring OpenDialogFilter() { return DialogFilter(kOpenDialogFilter); }

std::wstring DialogFilter(std::string_view gbk) {
  std::wstring filter = Wide(gbk);
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

std::optional<SaveChoice> AskSavePath(HWND owner, const std::wstring& title, const std::wstring& filter,
                                      const std::wstring& suggested, const std::filesystem::path& folder,
                                      const wchar_t* extension) {
  std::wstring file(32768, L'\0');
  std::copy(suggested.begin(), suggested.begin() + std::min(suggested.size(), file.size() - 1), file.begin());
  const std::wstring start = folder.native();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension;
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  file.resize(wcslen(file.c_str()));
  return SaveChoice{std::filesystem::path(file), static_cast<int>(dialog.nFilterIndex)};
}

int RunMessageLoop(HWND mainWindow) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    MainWindow* window = mainWindow && IsWindow(mainWindow) ? MainWindow::FromHandle(mainWindow) : nullptr;
    if (window && window->TranslateKeys(&message)) continue;  // the window's own keys (kShellKeys)
    if (window && window->TranslatePluginKeys(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// ---- MainWindow ----

MainWindow::MainWindow(const MainWindowOptions& options)
    : options_(options), plugins_(MakePluginWindows(options.pluginWindows)) {}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::Create(const MainWindowOptions& options) {
  if (!RegisterClasses(WindowProc)) return nullptr;
  auto* self = new MainWindow(options);
  const Place& p = kMainWindowDesignPlace;
  HWND window = CreateWindowExW(0, kMainWindowClass, Wide(kMainWindowCaption).c_str(), WS_OVERLAPPEDWINDOW, p.left,
                                p.top, p.width, p.height, nullptr, nullptr, GetModuleHandleW(nullptr), self);
  if (!window) return nullptr;  // WM_NCDESTROY has deleted it
  // Maximised when it was at the end of the last run.
  ShowWindow(window, self->ShowCommandAtStart(options.showCommand));
  UpdateWindow(window);
  return self;
}

MainWindow* MainWindow::FromHandle(HWND window) {
  return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HWND MainWindow::Control(std::string_view name) const {
  const int i = IndexOfControl(name);
  if (i < 0) return codePage_ ? codePage_->Control(name) : nullptr;  // the code page's own controls
  return static_cast<std::size_t>(i) >= controls_.size() ? nullptr : controls_[static_cast<std::size_t>(i)];
}

HMENU MainWindow::PopupMenu(std::string_view name) const {
  for (std::size_t i = 0; i < std::size(kPopupMenus) && i < popupMenus_.size(); ++i)
    if (kPopupMenus[i].menu == name) return popupMenus_[i];
  return nullptr;
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  MainWindow* self = FromHandle(window);
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete self;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: return OnCreate() ? 0 : -1;
    case WM_SIZE: OnSize(); return 0;
    case WM_COMMAND:
      // A control's notification; the toolbar's buttons send their commands as menu items do.
      if (lparam != 0 && reinterpret_cast<HWND>(lparam) != Control(kToolbarName)) {
        if (codePage_ && codePage_->OnCommand(reinterpret_cast<HWND>(lparam), HIWORD(wparam))) return 0;
        if (identityPages_) identityPages_->OnCommand(reinterpret_cast<HWND>(lparam), HIWORD(wparam));
        OnShellControlCommand(reinterpret_cast<HWND>(lparam), HIWORD(wparam));
        return 0;
      }
      switch (plugins_->OnCommand(LOWORD(wparam))) {
        case PluginWindowsCommand::kPluginChosen: SelectPage(kPluginPage); return 0;  // its child is active
        case PluginWindowsCommand::kHandled: return 0;  // a command of "窗口(W)" for the children
        case PluginWindowsCommand::kNotMine: break;
      }
      OnCommand(LOWORD(wparam));
      return 0;
    case WM_NOTIFY: return OnNotify(*reinterpret_cast<const NMHDR*>(lparam));
    case kMsgAnalysisProgress: OnProgress(static_cast<unsigned>(wparam), static_cast<int>(lparam)); return 0;
    case kMsgAnalysed: OnAnalysed(static_cast<unsigned>(wparam), lparam); return 0;
    case kMsgTranslated: OnTranslated(wparam, lparam); return 0;
    case WM_TIMER:
      if (identityPages_ && identityPages_->OnTimer(wparam)) return 0;
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_DPICHANGED: OnDpiChanged(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam)); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: return DefWindowProcW(window_, message, wparam, lparam);
  }
}

bool MainWindow::OnCreate() {
  oleReady_ = SUCCEEDED(OleInitialize(nullptr));
  // The program's icon (its first icon group) in the title bar and the taskbar; a program
  // without one (a test) keeps the system's.
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (HICON big = LoadIconW(instance, MAKEINTRESOURCEW(1))) {
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (auto small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)))
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
  dpi_ = WindowDpi(window_);  // the controls are made at the design's sizes, then scaled (SetUpShell)
  font_ = CreateChineseFont();
  ownsFont_ = font_ != nullptr;
  if (!font_) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  CreateMenus();
  CreateControls();
  auto showMenu = [this](std::string_view menu) {
    POINT at{};
    GetCursorPos(&at);
    ShowPopupMenu(menu, at);
  };
  structurePages_ = std::make_unique<StructurePages>(
      StructurePages::Controls{Control(kResourceTreeName), Control(kResourceListName), Control(kResourceTextName),
                               Control(kResourcePictureName), Control(kDirectoryTreeName), Control(kDirectoryListName)},
      showMenu);
  identityPages_ = std::make_unique<IdentityPages>(
      IdentityPages::Controls{window_, Control(kOverviewListName), Control(kEntropyChartName),
                              Control(kStringFilterName), Control(kEncodingChoiceName), Control(kStringCountName),
                              Control(kStringListName)},
      showMenu);
  SetUpReportLists();
  codePage_ = std::make_unique<CodePage>(
      CodePage::Controls{GetParent(Control(kPseudoCodeBoxName)), Control(ListDefinition(ListId::Subroutines).control),
                         Control(kPseudoCodeBoxName)},
      font_, [this](std::size_t row) { SelectListRow(ListId::Subroutines, row); });
  worker_ = std::make_unique<AnalysisWorker>(window_, kMsgAnalysisProgress, kMsgAnalysed);
  HWND window = window_;
  translations_ = std::make_unique<TranslationJobs>([window](std::uint64_t request, const std::string& text) {
    auto copy = std::make_unique<std::string>(text);
    if (PostMessageW(window, kMsgTranslated, static_cast<WPARAM>(request), reinterpret_cast<LPARAM>(copy.get())))
      copy.release();
  });
  SelectPage(0);
  MainWindowCreated();
  return true;
}

void MainWindow::CreateMenus() {
  HMENU bar = CreateMenu();
  HMENU current = nullptr;
  std::string_view currentName;
  for (const auto& item : kMenuBar) {
    if (!current || item.menu != currentName) {
      current = CreatePopupMenu();
      currentName = item.menu;
      AppendMenuW(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(current), Wide(item.menu).c_str());
    }
    AppendMenuW(current, MF_STRING, static_cast<UINT_PTR>(item.command), Wide(item.item).c_str());
  }
  SetMenu(window_, bar);
  for (const auto& item : kPopupMenus) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(item.command), Wide(item.item).c_str());
    popupMenus_.push_back(menu);
  }
}

void MainWindow::CreateControls() {
  ControlSetUp setUp{font_, toolbarImages_, [this](HWND tab, const std::wstring& title) { AddPage(tab, title); }};
  controls_.assign(kMainWindowControls.size(), nullptr);
  for (std::size_t i = 0; i < kMainWindowControls.size(); ++i) {
    const ControlDef& def = kMainWindowControls[i];
    HWND parent = window_;
    if (def.page >= 0 && def.page < static_cast<int>(pages_.size()))
      parent = pages_[static_cast<std::size_t>(def.page)];
    else if (!def.parent.empty()) parent = Control(def.parent);
    controls_[i] = CreateControl(def, parent, kFirstControlId + static_cast<int>(i), setUp);
  }
}

void MainWindow::AddPage(HWND tab, const std::wstring& title) {
  const Place& p = kMainWindowControls[static_cast<std::size_t>(IndexOfControl(kTabName))].place;
  std::wstring text = title;
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  SendMessageW(tab, TCM_INSERTITEMW, pages_.size(), reinterpret_cast<LPARAM>(&item));
  pages_.push_back(CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, kTabHeaderHeight, p.width,
                                   p.height - kTabHeaderHeight, tab, nullptr, GetModuleHandleW(nullptr), nullptr));
}

void MainWindow::StartPlugins() {
  // Each window has plugins of its own: a window made again starts from none loaded.
  const PluginWindowsPlace place{window_, GetMenu(window_), MenuBarPosition("窗口(W)"), MenuBarPosition("插件(P)")};
  const PluginWindows::Outcome outcome = plugins_->Start(place, options_.pluginFolder);
  // With no plugin file at all the status bar stays as it was.
  if (outcome.loaded + outcome.failed > 0) SetStatus(0, Wide(plugins_->StatusText()));
  if (!plugins_->Active()) return;
  AddPage(Control(kTabName), Wide(kPluginPageTitle));
  LayoutMainWindow();
  SelectPage(static_cast<int>(SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0)));
}

bool MainWindow::TranslatePluginKeys(MSG* msg) const { return plugins_->TranslateAccelerator(msg); }

void MainWindow::MainWindowCreated() {
  // The bar of the length chooser overlaps the tab control's lower edge; it stays in front.
  SetWindowPos(Control(kPictureBoxName), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(window_, nullptr, 0, 0, Scaled(kCreatedWidth), Scaled(kCreatedHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The scale for the display, the remembered settings (the place, the length, the recent files), the keys, "文件(F)".
  SetUpShell();
  dropTarget_ = CreateFileDropTarget([this](const std::filesystem::path& path) { FileDropped(path); });
  if (oleReady_) RegisterDragDrop(window_, dropTarget_);
  // The plugins, before the signature files; the window procedure they wrap is in place.
  StartPlugins();
  signatures_ =
      LoadSignatureFolder(options_.signatureFolder, [](const std::filesystem::path& name) { return GbkPath(name); });
}

void MainWindow::OnSize() { LayoutMainWindow(); }

void MainWindow::LayoutMainWindow() {
  RECT outer{}, client{};
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &client);
  const int outerWidth = outer.right - outer.left;
  const int outerHeight = outer.bottom - outer.top;
  const int clientHeight = client.bottom - client.top;

  // The design's sizes are at 96 DPI; Scaled gives them for the window's display.
  // The bottom bar spans the window's outer width, a fixed rise above its outer bottom edge.
  Move(Control(kPictureBoxName), Scaled(kBottomBarLeft), outerHeight - Scaled(kBottomBarRise), outerWidth,
       Scaled(kBottomBarHeight));
  // The tab control keeps its design origin and margins to the right and bottom.
  const int tabWidth = outerWidth - Scaled(kTabRightMargin);
  const int tabHeight = clientHeight - Scaled(kTabBottomMargin);
  Move(Control(kTabName), Scaled(kTabLeft), Scaled(kTabTop), tabWidth, tabHeight);
  HWND frame = Control(kShapeFrameName);
  const RECT frameNow = PlaceInParent(frame);
  Move(frame, 0, frameNow.top, outerWidth - Scaled(kShapeFrameRightMargin),
       Scaled(kMainWindowControls[static_cast<std::size_t>(IndexOfControl(kShapeFrameName))].place.height));

  // A page is the tab control's display area: all of it below the header, and below the
  // find bar while that is open.
  const int headerHeight = Scaled(kTabHeaderHeight);
  const int findBarHeight = findBar_ ? findBar_->Height() : 0;
  if (findBar_) findBar_->Place(0, headerHeight, tabWidth);
  const int pageHeight = tabHeight - headerHeight - findBarHeight;
  for (HWND page : pages_) Move(page, 0, headerHeight + findBarHeight, tabWidth, pageHeight);
  // The plugin children's client lies over the display area of page "插件", in the main
  // window's coordinates.
  plugins_->SetClientBounds(Scaled(kTabLeft), Scaled(kTabTop) + headerHeight, tabWidth, pageHeight);
  // Every list fills its page, except the subroutines', which shares page 1 with the
  // pseudo-code box to its right.
  for (const auto& list : kLists)
    if (list.id != ListId::Subroutines) Move(Control(list.control), 0, 0, tabWidth, pageHeight);
  // On page "伪代码" the list, the splitter, the switch and the box or listing.
  if (codePage_) codePage_->Layout(tabWidth, pageHeight, dpi_);
  if (structurePages_) structurePages_->Layout(tabWidth, pageHeight);
  if (identityPages_) identityPages_->Layout(tabWidth, pageHeight);
  LayoutHexPage(tabWidth, pageHeight);

  // The status bar keeps itself along the bottom edge.
  SendMessageW(Control(kStatusBarName), WM_SIZE, 0, 0);
  // The status bar's parts follow the width; both bars are drawn again whole.
  LayoutShellBars();
}

void MainWindow::SelectPage(int page) {
  HWND tab = Control(kTabName);
  SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  const int current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i)
    ShowWindow(pages_[static_cast<std::size_t>(i)], i == current ? SW_SHOWNA : SW_HIDE);
  // The find bar belongs to the list of the page it was opened on.
  if (FindBarShown() && PageList(current) != findTarget_) CloseFindBar();
  if (plugins_->Active()) {
    plugins_->ShowClient(current == kPluginPage);
    // The bar of the length chooser stays in front of the client, as of the tab control.
    if (current == kPluginPage)
      SetWindowPos(Control(kPictureBoxName), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void MainWindow::OnCommand(int command) {
  switch (command) {
    case kCmdOpen: OpenFileCommand(); break;
    case kCmdAbout: ShowAboutBox(window_, font_); break;
    case kCmdExportAllImages: ExportAllImagesCommand(); break;
    case kCmdCopyExportName: CopyExportName(); break;
    case kCmdExportResource: ExportResourceCommand(); break;
    case kCmdCopyStructureRow: CopySelectedRows(); break;
    case kCmdCopy: CopyCommand(); break;
    case kCmdFind: ShowFindBar(); break;
    case kCmdGoTo: GoToCommand(); break;
    default: OnShellCommand(command); break;  // the toolbar's, the keys' and "文件(F)"'s; the rest have none
  }
}

void MainWindow::OpenFileCommand() {
  std::wstring file(32768, L'\0');
  const std::wstring filter = OpenDialogFilter();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&dialog)) return;
  file.resize(wcslen(file.c_str()));
  AnalyseFile(std::filesystem::path(file));
}

void MainWindow::FileDropped(const std::filesystem::path& path) { AnalyseFile(path); }

void MainWindow::AnalyseFile(const std::filesystem::path& path) {
  const unsigned request = ++latestRequest_;
  SetStatus(0, Wide(kAnalysingText));
  SetStatus(1, L"");
  SelectPage(1);
  // A new analysis starts from a clean pseudo-code box; running translations are dropped.
  latestTranslation_ = shownTranslation_ = 0;
  SetWindowTextW(Control(kPseudoCodeBoxName), L"");
  AnalysisOptions options;
  options.lengthText = Gbk(WindowText(Control(kLengthChooserName)));
  requestedFile_ = path;
  requestedLength_ = options.lengthText;
  options.signatures = signatures_;
  worker_->Start(request, path, std::move(options));
}

void MainWindow::OnProgress(unsigned request, int permille) {
  if (request != latestRequest_ || !AnalysisPending()) return;
  SetStatus(1, Wide("进度 ") + std::to_wstring(std::clamp(permille, 0, 1000) / 10) + L"%");
}

void MainWindow::OnAnalysed(unsigned request, LPARAM resultParam) {
  std::unique_ptr<AnalysisResult> result(reinterpret_cast<AnalysisResult*>(resultParam));
  if (request != latestRequest_) return;  // superseded by a newer request
  shownRequest_ = request;
  snapshot_ = result->snapshot;
  latestTranslation_ = shownTranslation_ = 0;
  SetWindowTextW(Control(kPseudoCodeBoxName), L"");
  ShowSnapshot();
  const std::wstring path = result->path.native();
  SetWindowTextW(window_, (Wide(kAnalysedCaptionPrefix) + path).c_str());
  SetStatus(0, Wide(snapshot_ ? kAnalysedStatusPrefix : kCannotOpenStatusPrefix) + path);
  SetStatus(1, L"");
  ShellAnalysisShown(result->path, snapshot_ != nullptr);  // the recent files
  if (snapshot_) {
    HWND chooser = Control(kLengthChooserName);
    const std::wstring corrected = Wide(snapshot_->lengthText);
    if (WindowText(chooser) != corrected) SetWindowTextW(chooser, corrected.c_str());
  }
  if (options_.rowAfterAnalysis >= 0) {
    HWND list = Control(ListDefinition(ListId::Subroutines).control);
    LVITEMW state{};
    state.stateMask = state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(options_.rowAfterAnalysis),
                 reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(options_.rowAfterAnalysis), FALSE);
    options_.rowAfterAnalysis = -1;
  }
  if (options_.pageAfterAnalysis >= 0) {
    SelectPage(options_.pageAfterAnalysis);
    options_.pageAfterAnalysis = -1;
  }
  if (!options_.itemAfterAnalysis.empty()) {
    // On "字符串" the item is the filter's text, typed as a user would.
    // On "伪代码" it is the view of the right side, "汇编" or "伪代码".
    // On "十六进制" it is an address to go to.
    const LRESULT page = SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0);
    if (page == kStringsPage) SetWindowTextW(Control(kStringFilterName), options_.itemAfterAnalysis.c_str());
    else if (page == 1)
      codePage_->SetView(options_.itemAfterAnalysis == Wide(kDisassemblySwitchText) ? CodeView::Disassembly
                                                                                    : CodeView::PseudoCode);
    else if (page == kHexPage) GoToAddress(options_.itemAfterAnalysis);  // an address, as "转到" takes it
    else SelectStructureItem(options_.itemAfterAnalysis);
    options_.itemAfterAnalysis.clear();
  }
  ApplyListOptions();
}

bool MainWindow::SelectStructureItem(std::wstring_view path) {
  return structurePages_->SelectItem(static_cast<int>(SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0)), path);
}

void MainWindow::ShowSnapshot() {
  // A new file starts every list afresh: the order the analysis wrote (no sort, no find
  // text), nothing selected, scrolled to the top.
  CloseFindBar();
  reportLists_->ResetAll();
  for (const auto& def : kLists)
    ShowListRows(Control(def.control), snapshot_ ? snapshot_->report.Table(def.id).RowCount() : 0);
  structurePages_->Show(snapshot_);
  identityPages_->Show(snapshot_);
  codePage_->Show(snapshot_);
  ShowHexBytes(Control(kHexViewName), snapshot_ ? snapshot_->file : nullptr);
}

int MainWindow::ListIndexOfControl(HWND control) const {
  for (std::size_t i = 0; i < kLists.size(); ++i)
    if (control && Control(kLists[i].control) == control) return static_cast<int>(i);
  return -1;
}

LRESULT MainWindow::OnNotify(const NMHDR& header) {
  if (OnShellNotify(header)) return 0;  // the toolbar's tips
  if (OnGoToNotify(header)) return 0;   // the hex view's cursor; a double-click on a row with a place
  if (header.hwndFrom == Control(kTabName)) {
    if (header.code == TCN_SELCHANGE) SelectPage(static_cast<int>(SendMessageW(header.hwndFrom, TCM_GETCURSEL, 0, 0)));
    return 0;
  }
  // The cells and the column titles' clicks of every report list, in the list's order.
  if (LRESULT result = 0; reportLists_ && reportLists_->OnNotify(header, result)) return result;
  if (LRESULT result = 0; codePage_ && codePage_->OnNotify(header, result)) return result;
  if (LRESULT result = 0; structurePages_ && structurePages_->OnNotify(header, result)) return result;
  if (LRESULT result = 0; identityPages_ && identityPages_->OnNotify(header, result)) return result;
  const int list = ListIndexOfControl(header.hwndFrom);
  if (list < 0) return 0;
  const ListId id = kLists[static_cast<std::size_t>(list)].id;
  switch (header.code) {
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      const ReportList* order = reportLists_->Find(header.hwndFrom);
      // The translation is of the row in the analysis that the list shows there.
      if (id == ListId::Subroutines && order && !order->Rearranging() && change.iItem >= 0 &&
          (change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED))
        OnSubroutineSelected(static_cast<int>(order->ModelRow(change.iItem)));
      return 0;
    }
    case NM_RCLICK: {
      POINT at{};
      GetCursorPos(&at);
      if (id == ListId::Exports) ShowPopupMenu(kExportNameMenu, at);
      else if (id == ListId::Images) ShowPopupMenu(kExportImagesMenu, at);
      else ShowPopupMenu(kStructureRowMenu, at);  // "复制": the selected rows
      return 0;
    }
    default: return 0;
  }
}

void MainWindow::ShowPopupMenu(std::string_view name, POINT at) {
  HMENU menu = PopupMenu(name);
  if (!menu) return;
  SetForegroundWindow(window_);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

void MainWindow::OnSubroutineSelected(int row) {
  const std::size_t n = snapshot_ ? snapshot_->subroutines.size() : 0;
  if (row < 0 || static_cast<std::size_t>(row) >= n) return;
  SetWindowTextW(Control(kPseudoCodeBoxName), L"");
  // The jobs deliver only the latest request's text; the box shows the row selected last.
  latestTranslation_ = translations_->Select(snapshot_, row);
  codePage_->SubroutineSelected(static_cast<std::size_t>(row));
}

void MainWindow::OnTranslated(WPARAM request, LPARAM textParam) {
  std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(textParam));
  if (latestTranslation_ == 0 || request != static_cast<WPARAM>(latestTranslation_)) return;  // superseded
  shownTranslation_ = latestTranslation_;
  SetWindowTextW(Control(kPseudoCodeBoxName), Wide(*text).c_str());
}

void MainWindow::ExportAllImagesCommand() {
  const std::wstring start = snapshot_ ? FolderOf(snapshot_->filePath).native() : std::wstring();
  const std::wstring title = Wide("选择导出全部资源的文件夹");
  BROWSEINFOW browse{};
  browse.hwndOwner = window_;
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = BrowseCallback;
  browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (!chosen) return;
  std::wstring folder(MAX_PATH * 4, L'\0');
  const bool ok = SHGetPathFromIDListW(chosen, folder.data());
  CoTaskMemFree(chosen);
  if (!ok) return;
  folder.resize(wcslen(folder.c_str()));
  ExportAllImagesTo(std::filesystem::path(folder));
}

void MainWindow::ExportAllImagesTo(const std::filesystem::path& folder) {
  if (!snapshot_) {
    SetStatus(0, Wide("没有已分析的文件，未导出资源"));
    return;
  }
  const ExportResult result = tessor::ExportAllImages(*snapshot_, folder);
  std::wstring text = Wide("已导出 ") + std::to_wstring(result.written) + Wide(" 个文件到 ") + folder.native();
  if (!result.firstFailure.empty()) text += Wide("；失败：") + Wide(result.firstFailure);
  SetStatus(0, text);
}

void MainWindow::CopyExportName() {
  HWND list = Control(ListDefinition(ListId::Exports).control);
  const int selected = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (selected < 0 || !snapshot_) return;
  // The export the list shows there, whatever its order.
  const ReportList* order = reportLists_->Find(list);
  const auto row = order ? order->ModelRow(selected) : static_cast<std::size_t>(selected);
  const std::vector<ExportName>& exports = snapshot_->exports.names;
  if (row >= exports.size()) return;
  PutOnClipboard(window_, Wide(std::string(exports[row].name)));
}

void MainWindow::CopySelectedRows() {
  const int page = static_cast<int>(SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0));
  const ReportList* order = reportLists_->Find(PageList(page));
  if (!order) return;
  std::wstring text;
  if (page == kOverviewPage) {
    // On "概要" the values alone.
    const std::vector<std::size_t> rows = order->SelectedModelRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) text += L"\r\n";
      text += identityPages_->OverviewCell(rows[i], 1);
    }
  } else {
    text = order->SelectedRowsText();
  }
  if (!text.empty()) PutOnClipboard(window_, text);
}

void MainWindow::CopyCommand() {
  // In an edit box (the pseudo-code, a filter) the edit box's own selection.
  HWND focus = GetFocus();
  wchar_t kind[16] = {};
  if (focus && IsChild(window_, focus) && GetClassNameW(focus, kind, 16) && lstrcmpiW(kind, L"Edit") == 0) {
    SendMessageW(focus, WM_COPY, 0, 0);
    return;
  }
  CopySelectedRows();
}

bool MainWindow::StringFilterPending() const { return identityPages_ && identityPages_->FilterPending(); }

void MainWindow::ExportResourceCommand() {
  if (const auto file = structurePages_->AskExportPath(window_)) ExportSelectedResourceTo(*file);
}

bool MainWindow::ExportSelectedResourceTo(const std::filesystem::path& file) {
  if (!structurePages_->SelectedLeaf()) {
    SetStatus(0, Wide("没有选中的资源，未导出"));
    return false;
  }
  const bool written = structurePages_->WriteSelectedLeaf(file);
  SetStatus(0, Wide(written ? "已导出资源到 " : "无法写入文件 - ") + file.native());
  return written;
}

void MainWindow::SetStatus(int part, const std::wstring& text) {
  SendMessageW(Control(kStatusBarName), SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::OnDestroy() {
  StoreSettings();  // the window's place while it still has one
  if (shellKeys_) DestroyAcceleratorTable(shellKeys_);
  shellKeys_ = nullptr;
  worker_.reset();
  structurePages_.reset();
  identityPages_.reset();
  codePage_.reset();
  translations_.reset();
  if (oleReady_) RevokeDragDrop(window_);
  if (dropTarget_) dropTarget_->Release();
  dropTarget_ = nullptr;
  for (HMENU menu : popupMenus_) DestroyMenu(menu);
  popupMenus_.clear();
  if (toolbarImages_) ImageList_Destroy(toolbarImages_);
  if (ownsFont_) DeleteObject(font_);
  for (HFONT font : retiredFonts_) DeleteObject(font);
  retiredFonts_.clear();
  if (oleReady_) OleUninitialize();
  if (options_.quitOnClose) PostQuitMessage(0);
}

}  // namespace tessor::ui
