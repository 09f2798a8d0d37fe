// The shell of the main window: the toolbar's commands and tips, the keys, "文件(F)"'s
// added items and recent files, the options, the saved report, the export of the
// selected resource or image, the length chooser's re-analysis, the remembered settings,
// the bars redrawn after a size change, and the scale for the display's DPI.
#include "ui/shell_commands.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "app/render.h"
#include "cli/output.h"
#include "ui/main_window.h"
#include "ui/options_window.h"
#include "ui/report_lists.h"
#include "ui/structure_pages.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

// The children that use the font `from` are given `to` (EnumChildWindows).
struct FontChange {
  // `from` is the font being replaced and `to` its successor; children using any other font keep
  // it.
  HFONT from, to;
};
// Always returns TRUE, so the enumeration goes on through every child window.
BOOL CALLBACK ChangeFont(HWND control, LPARAM param) {
  const auto& c = *reinterpret_cast<const FontChange*>(param);
  if (reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) == c.from)
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(c.to), TRUE);
  return TRUE;
}

// Every list view's columns, from one DPI to another in proportion (EnumChildWindows).
struct ColumnScale {
  int from, to;
};
// Children whose class is not the list view's are passed over. Each column width is multiplied by
// to/from with MulDiv's rounding, so a 150-pixel column going from 96 to 144 DPI becomes 225.
BOOL CALLBACK ScaleColumns(HWND control, LPARAM param) {
  wchar_t name[32] = {};
  if (!GetClassNameW(control, name, 32) || lstrcmpiW(name, WC_LISTVIEWW) != 0) return TRUE;
  const auto& s = *reinterpret_cast<const ColumnScale*>(param);
  HWND header = reinterpret_cast<HWND>(SendMessageW(control, LVM_GETHEADER, 0, 0));
  const auto columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int c = 0; c < columns; ++c) {
    const auto width = static_cast<int>(SendMessageW(control, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    SendMessageW(control, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), MulDiv(width, s.to, s.from));
  }
  return TRUE;
}

// The designed items of "文件(F)" ("打开"), which the added items follow.
constexpr int DesignedFileMenuItems() {
  int count = 0;
  // Counts the kMenuBar entries that belong to the same menu as the first entry. UpdateFileMenu
  // keeps that many items and rebuilds everything after them.
  for (const auto& item : kMenuBar) count += item.menu == kMenuBar[0].menu ? 1 : 0;
  return count;
}

// An edit box (a line or a text, a combo box's own edit box included): Ctrl+C there
// copies its selected text, as edit boxes do.
// The font's design height, and the height of a drop-down combo box's list below its box.
constexpr int kDesignFontHeight = 12;
// ApplyScale adds this to a combo box's height, because a drop-down combo box's window height
// includes its list.
constexpr int kDropDownListHeight = 200;

// A null window gives false. The class name is compared with "Edit" without regard to case.
bool IsTextBox(HWND window) {
  wchar_t name[16] = {};
  return window && GetClassNameW(window, name, 16) > 0 && lstrcmpiW(name, L"Edit") == 0;
}

// Copies the path's UTF-8 code units into a plain string for the report's file field.
std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The stream is checked after close, so a failed flush counts as a failure as well as a failed
// open or write.
bool WriteBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Joins each format's name and pattern with '|' in kReportFormats order, so the dialog's filter
// index 1 is the first format; SaveReportCommand relies on this order.
std::wstring ReportDialogFilter() {
  std::string filter;
  for (const auto& def : kReportFormats) {
    if (!filter.empty()) filter += '|';
    filter += std::string(def.name) + "|" + std::string(def.pattern);
  }
  return DialogFilter(filter);
}

}  // namespace

// ---- tables and plain functions ----

std::string_view ToolbarTip(int command) {
  // A linear search; a command without a button gives an empty view, which OnShellNotify treats as
  // "not ours".
  for (const auto& button : kToolbarButtons)
    if (button.command == command) return button.tip;
  return {};
}

HACCEL CreateShellAccelerators() {
  // Sized from kShellKeys at compile time, so adding a key to the table needs no change here.
  std::array<ACCEL, std::size(kShellKeys)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ShellKeyDef& def = kShellKeys[i];
    // Every key is a virtual key; Ctrl and Shift are added only where the table asks, so Ctrl+Tab
    // and Ctrl+Shift+Tab stay distinct entries.
    keys[i].fVirt = static_cast<BYTE>(FVIRTKEY | (def.control ? FCONTROL : 0) | (def.shift ? FSHIFT : 0));
    keys[i].key = def.key;
    keys[i].cmd = static_cast<WORD>(def.command);
  }
  return CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

std::wstring RecentFileItemText(std::size_t index, const std::wstring& path) {
  // For index 0 and C:\A&B.dll this gives "&1 C:\A&&B.dll": the number becomes the item's
  // mnemonic.
  std::wstring text = L"&" + std::to_wstring(index + 1) + L" ";
  for (wchar_t c : path) {
    if (c == L'&') text += L'&';  // shown as itself, not as a mnemonic
    text += c;
  }
  return text;
}

std::vector<std::string_view> ReportPageNames() {
  std::vector<std::string_view> names;
  // kLists entries with an empty cliName are not pages of the command-line tool and are left out;
  // every structure list is included.
  for (const auto& def : kLists)
    if (!def.cliName.empty()) names.push_back(def.cliName);
  for (const auto& def : kStructureLists) names.push_back(def.cliName);
  return names;
}

// Pages whose name FindListByCliName does not resolve are skipped. Any format other than Json or
// Tsv is written as text, and every report is written in UTF-8.
bool WriteReportFile(const Analysis& analysis, const std::filesystem::path& file, ReportFormat format) {
  OutputContent content;
  content.file = Utf8Path(analysis.filePath);
  for (std::string_view name : ReportPageNames())
    if (const ListDef* def = FindListByCliName(name)) content.pages.push_back(def);
  const OutputFormat output = format == ReportFormat::Json  ? OutputFormat::Json
                              : format == ReportFormat::Tsv ? OutputFormat::Tsv
                                                            : OutputFormat::Text;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  WriteOutput(analysis, content, output, OutputEncoding::Utf8, out);
  out.close();
  return static_cast<bool>(out);
}

int WindowDpi(HWND window) {
  // GetDpiForWindow where the system has it (Windows 10 1607 on); else the system's DPI.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  // The address is looked up once, on the first call, and kept for later calls.
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (window && dpiForWindow)
    if (const UINT dpi = dpiForWindow(window)) return static_cast<int>(dpi);
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen) ReleaseDC(nullptr, screen);
  // A zero or failing answer falls back to kDesignDpi.
  return dpi > 0 ? dpi : kDesignDpi;
}

// ---- MainWindow: the shell ----

void MainWindow::SetUpShell() {
  // Settings are loaded only when a settings file was given; otherwise settings_ keeps its
  // defaults, so the recent list starts empty.
  if (options_.settingsFile) settings_ = LoadSettings(*options_.settingsFile);
  if (settings_.lengthText) SetWindowTextW(Control(kLengthChooserName), settings_.lengthText->c_str());
  // Made at the design's sizes: scaled when the display has another DPI.
  if (dpi_ != kDesignDpi) ApplyScale(kDesignDpi);
  shellKeys_ = CreateShellAccelerators();
  UpdateFileMenu();
  if (settings_.normalPlace) {
    // The window is not shown yet: this is its normal place; Create shows it maximised
    // when it was.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // Reading the current placement first means only the normal rectangle and the show state
    // change. SW_HIDE keeps the window hidden, and PlaceOnMonitor keeps a place saved on a monitor
    // that is gone from landing off screen.
    GetWindowPlacement(window_, &placement);
    placement.rcNormalPosition = PlaceOnMonitor(*settings_.normalPlace);
    placement.showCmd = SW_HIDE;
    placement.flags = 0;
    SetWindowPlacement(window_, &placement);
  }
}

int MainWindow::ShowCommandAtStart(int showCommand) const {
  // Only the commands that would show the window normally become maximising ones.
  if (!settings_.maximised) return showCommand;
  switch (showCommand) {
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_SHOW: return SW_SHOWMAXIMIZED;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: return SW_MAXIMIZE;
    default: return showCommand;  // minimised or hidden, as asked
  }
}

void MainWindow::StoreSettings() {
  if (!window_ || !IsWindow(window_)) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // rcNormalPosition is the restored place even while the window is maximised or minimised, so a
  // maximised window still saves its normal size. A minimised window counts as maximised when
  // restoring would maximise it.
  if (GetWindowPlacement(window_, &placement)) {
    settings_.normalPlace = placement.rcNormalPosition;
    settings_.maximised =
        placement.showCmd == SW_SHOWMAXIMIZED || (IsIconic(window_) && (placement.flags & WPF_RESTORETOMAXIMIZED));
  }
  // The chooser's current text is stored whether or not it was ever applied.
  settings_.lengthText = WindowText(Control(kLengthChooserName));
  if (options_.settingsFile) SaveSettings(*options_.settingsFile, settings_);
}

// Everything after the designed items is deleted by position and appended again, so repeated calls
// give the same menu. Each recent file gets kCmdRecentFirst plus its index, which OnShellCommand
// maps back.
void MainWindow::UpdateFileMenu() {
  HMENU menu = GetSubMenu(GetMenu(window_), 0);
  if (!menu) return;
  while (GetMenuItemCount(menu) > DesignedFileMenuItems()) DeleteMenu(menu, DesignedFileMenuItems(), MF_BYPOSITION);
  for (const auto& item : kFileMenuItems)
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(item.command), Wide(item.item).c_str());
  if (!settings_.recentFiles.empty()) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  for (std::size_t i = 0; i < settings_.recentFiles.size() && i < kRecentFileCount; ++i)
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(kCmdRecentFirst + static_cast<int>(i)),
                RecentFileItemText(i, settings_.recentFiles[i]).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(kExitMenuItem.command), Wide(kExitMenuItem.item).c_str());
  DrawMenuBar(window_);
}

bool MainWindow::TranslateKeys(MSG* msg) {
  // Messages for windows outside this one are left to the caller.
  if (!msg || !window_ || (msg->hwnd != window_ && !IsChild(window_, msg->hwnd))) return false;
  HWND chooser = Control(kLengthChooserName);
  // The chooser's edit box is a child of the combo box, so Enter typed there is caught and
  // consumed here. Otherwise it would reach the accelerators or the box itself.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && chooser && IsChild(chooser, msg->hwnd)) {
    LengthChosen(WindowText(chooser));
    return true;
  }
  // Ctrl+C in an edit box copies its text; only the lists' rows go through kCmdCopy.
  const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  if (keyDown && msg->wParam == 'C' && IsTextBox(msg->hwnd)) return false;
  // True only when an accelerator matched, which tells the message loop not to dispatch the
  // message.
  return shellKeys_ && TranslateAcceleratorW(window_, shellKeys_, msg) != 0;
}

// Returns true for every command it owns, so the caller stops looking for other handlers.
bool MainWindow::OnShellCommand(int command) {
  switch (command) {
    case kCmdOptions: OptionsCommand(); return true;
    case kCmdSaveReport: SaveReportCommand(); return true;
    case kCmdReanalyse: Reanalyse(); return true;
    case kCmdExportSelected: ExportSelectedCommand(); return true;
    // Closed once this message is done with, as the close box closes it.
    case kCmdExit: PostMessageW(window_, WM_CLOSE, 0, 0); return true;
    case kCmdNextPage: StepPage(1); return true;
    case kCmdPreviousPage: StepPage(-1); return true;
    default: break;
  }
  // A recent command whose index is past the current list is still reported as handled but does
  // nothing.
  if (command >= kCmdRecentFirst && command <= kCmdRecentLast) {
    const auto index = static_cast<std::size_t>(command - kCmdRecentFirst);
    if (index < settings_.recentFiles.size()) AnalyseFile(std::filesystem::path(settings_.recentFiles[index]));
    return true;
  }
  return false;
}

bool MainWindow::OnShellNotify(const NMHDR& header) {
  // Handles only tooltip text requests whose idFrom is a toolbar command; any other notification
  // is returned unhandled.
  if (header.code != TTN_GETDISPINFOW) return false;
  const std::string_view tip = ToolbarTip(static_cast<int>(header.idFrom));
  if (tip.empty()) return false;
  // The tooltip request's structure begins with this header, so the cast reaches its text fields.
  auto& info = reinterpret_cast<NMTTDISPINFOW&>(const_cast<NMHDR&>(header));
  // The tip is cut to szText's size and lpszText points at it, with no resource instance.
  lstrcpynW(info.szText, Wide(tip).c_str(), static_cast<int>(std::size(info.szText)));
  info.lpszText = info.szText;
  info.hinst = nullptr;
  return true;
}

void MainWindow::OnShellControlCommand(HWND control, int code) {
  HWND chooser = Control(kLengthChooserName);
  if (!chooser || control != chooser) return;
  if (code == CBN_SELCHANGE) {
    // The box's text follows the choice only after this notification: take the item's.
    const auto item = SendMessageW(chooser, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR) return;
    // CB_GETLBTEXTLEN leaves out the terminating null, hence the +1. The text is then cut to the
    // length CB_GETLBTEXT reports, or to 0 on an error.
    std::wstring text(static_cast<std::size_t>(SendMessageW(chooser, CB_GETLBTEXTLEN, item, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        std::max<LRESULT>(0, SendMessageW(chooser, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data())))));
    SetWindowTextW(chooser, text.c_str());
    LengthChosen(text);
  } else if (code == CBN_KILLFOCUS) {
    // Leaving the box applies whatever was typed into it.
    LengthChosen(WindowText(chooser));
  }
}

void MainWindow::LengthChosen(const std::wstring& length) {
  // Only a file that was asked for, and only a length that would change its analysis.
  if (requestedFile_.empty()) return;
  // Compared as GBK text with requestedLength_ and the shown snapshot's lengthText. A match with
  // the snapshot counts only while no analysis is pending.
  const std::string text = Gbk(length);
  if (text == requestedLength_ || (snapshot_ && !AnalysisPending() && text == snapshot_->lengthText)) return;
  Reanalyse();
}

void MainWindow::Reanalyse() {
  if (requestedFile_.empty()) {
    SetStatus(0, Wide("没有已分析的文件"));
    return;
  }
  // The page stays where the user is.
  const auto page = SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0);
  AnalyseFile(std::filesystem::path(requestedFile_));
  if (page >= 0) SelectPage(static_cast<int>(page));
}

void MainWindow::ApplySweepLength(const std::wstring& length) {
  // The chooser shows the new text before LengthChosen decides whether to re-analyse.
  SetWindowTextW(Control(kLengthChooserName), length.c_str());
  LengthChosen(length);
}

void MainWindow::OptionsCommand() {
  HWND chooser = Control(kLengthChooserName);
  std::vector<std::wstring> choices;
  const auto count = SendMessageW(chooser, CB_GETCOUNT, 0, 0);
  // Copies every item of the chooser so the dialog can offer the same choices; cancelling the
  // dialog applies nothing.
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring item(static_cast<std::size_t>(SendMessageW(chooser, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
    item.resize(static_cast<std::size_t>(
        std::max<LRESULT>(0, SendMessageW(chooser, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data())))));
    choices.push_back(std::move(item));
  }
  if (const auto length = AskSweepLength(window_, font_, WindowText(chooser), choices)) ApplySweepLength(*length);
}

void MainWindow::SaveReportCommand() {
  if (!snapshot_) {
    SetStatus(0, Wide("没有已分析的文件，未保存报告"));
    return;
  }
  const std::filesystem::path& analysed = snapshot_->filePath;
  // The suggested name is the analysed file's stem with the first format's extension, in the
  // analysed file's folder: C:\x\app.dll suggests app.json in C:\x.
  const std::wstring suggested = analysed.stem().native() + L"." + std::wstring(kReportFormats[0].extension);
  const auto choice = AskSavePath(window_, Wide(kSaveReportTitle), ReportDialogFilter(), suggested,
                                  analysed.has_parent_path() ? analysed.parent_path() : std::filesystem::path(),
                                  std::wstring(kReportFormats[0].extension).c_str());
  if (!choice) return;
  // The 1-based filter index is clamped to the formats' range, so index 0 maps to the first
  // format.
  const auto index =
      static_cast<std::size_t>(std::clamp(choice->filterIndex, 1, static_cast<int>(std::size(kReportFormats))) - 1);
  SaveReportTo(choice->file, kReportFormats[index].format);
}

bool MainWindow::SaveReportTo(const std::filesystem::path& file, ReportFormat format) {
  if (!snapshot_) {
    SetStatus(0, Wide("没有已分析的文件，未保存报告"));
    return false;
  }
  const bool written = WriteReportFile(*snapshot_, file, format);
  // The result goes to status part 0, naming the file in both cases.
  SetStatus(0, Wide(written ? "已保存报告到 " : "无法写入文件 - ") + file.native());
  return written;
}

void MainWindow::ExportSelectedCommand() {
  const auto page = static_cast<int>(SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0));
  // A selected leaf on the resource page takes precedence over any selected image.
  if (page == kResourcePage && structurePages_->SelectedLeaf()) {
    ExportResourceCommand();
    return;
  }
  const ListDef& images = ListDefinition(ListId::Images);
  HWND list = Control(images.control);
  const int viewRow = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (page == images.page && snapshot_ && viewRow >= 0) {
    const ReportList* order = ReportList::Of(list);
    // ModelRow maps a sorted view row to the model's row when the list has a ReportList; otherwise
    // the view row is used as is.
    const std::size_t row = order ? order->ModelRow(viewRow) : static_cast<std::size_t>(viewRow);
    if (row < snapshot_->images.size()) {
      // The list shows images in reverse order of snapshot_->images: with five images, row 1 is
      // images[3].
      const EmbeddedImage& image = snapshot_->images[snapshot_->images.size() - 1 - row];
      const std::string name = ImageFileName(image);  // UTF-8
      const std::filesystem::path& analysed = snapshot_->filePath;
      const auto choice =
          AskSavePath(window_, Wide("导出映像"), DialogFilter(kExportDialogFilter),
                      std::filesystem::path(std::u8string(name.begin(), name.end())).native(),
                      analysed.has_parent_path() ? analysed.parent_path() : std::filesystem::path(), nullptr);
      if (choice) ExportSelectedImageTo(choice->file);
      return;
    }
  }
  SetStatus(0, Wide("请先在“资源”页选中资源，或在“PE资源”页选中映像"));
}

bool MainWindow::ExportSelectedImageTo(const std::filesystem::path& file) {
  HWND list = Control(ListDefinition(ListId::Images).control);
  const int viewRow = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  const ReportList* order = ReportList::Of(list);
  // The selection is read again here, since this may also be called on its own. No selection gives
  // SIZE_MAX, which fails the bound below.
  const std::size_t row =
      viewRow < 0 ? SIZE_MAX : (order ? order->ModelRow(viewRow) : static_cast<std::size_t>(viewRow));
  if (!snapshot_ || row >= snapshot_->images.size()) {
    SetStatus(0, Wide("没有选中的映像，未导出"));
    return false;
  }
  const EmbeddedImage& image = snapshot_->images[snapshot_->images.size() - 1 - row];
  // Writes the image's bytes taken from the analysed file's view at its recorded offset and
  // length.
  const bool written = WriteBytes(file, snapshot_->file->View().Slice(image.offset, image.length));
  SetStatus(0, Wide(written ? "已导出映像到 " : "无法写入文件 - ") + file.native());
  return written;
}

void MainWindow::StepPage(int step) {
  HWND tab = Control(kTabName);
  const auto count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  if (count <= 0) return;
  const auto current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
  // Wraps both ways: with 5 tabs, current 0 and step -1, ((-1 % 5) + 5) % 5 = 4.
  SelectPage(((current + step) % count + count) % count);
}

void MainWindow::ShellAnalysisShown(const std::filesystem::path& path, bool opened) {
  // A file that can no longer be opened leaves the recent files.
  if (opened) AddRecentFile(settings_.recentFiles, path.native());
  else RemoveRecentFile(settings_.recentFiles, path.native());
  UpdateFileMenu();
  StoreSettings();
}

void MainWindow::LayoutShellBars() {
  HWND status = Control(kStatusBarName);
  RECT client{};
  GetClientRect(window_, &client);
  // Part 0 takes the width less the progress part.
  int parts[] = {std::max(0, static_cast<int>(client.right - client.left) - Scaled(kStatusProgressWidth)), -1};
  SendMessageW(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  // Moved bars are drawn again whole: the parts the window uncovered included.
  RedrawWindow(Control(kPictureBoxName), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  RedrawWindow(status, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

void MainWindow::OnDpiChanged(int dpi, const RECT* suggested) {
  const int from = dpi_;
  // A zero or negative DPI is taken as the design DPI. Scaling runs only on a real change, from
  // the previous value.
  dpi_ = dpi > 0 ? dpi : kDesignDpi;
  if (dpi_ != from) ApplyScale(from);
  // The suggested rectangle is applied after the controls are rescaled, and the layout runs last
  // either way.
  if (suggested)
    SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutMainWindow();
}

void MainWindow::ApplyScale(int fromDpi) {
  // The font: the design's 12 pixels at this DPI. The old one stays until the window goes,
  // for whatever still holds it.
  LOGFONTW log{};
  // Only a font whose LOGFONT can be read is rescaled; the negative height asks for a character
  // height rather than a cell height.
  if (font_ && GetObjectW(font_, sizeof(log), &log) == sizeof(log)) {
    log.lfHeight = -Scaled(kDesignFontHeight);
    if (HFONT scaled = CreateFontIndirectW(&log)) {
      HFONT old = font_;
      // A font this window did not create is never kept for deletion; only owned fonts go to
      // retiredFonts_.
      if (ownsFont_) retiredFonts_.push_back(old);
      font_ = scaled;
      ownsFont_ = true;
      FontChange change{old, scaled};
      EnumChildWindows(window_, ChangeFont, reinterpret_cast<LPARAM>(&change));
    }
  }
  // Every list's columns, in proportion.
  ColumnScale scale{fromDpi, dpi_};
  EnumChildWindows(window_, ScaleColumns, reinterpret_cast<LPARAM>(&scale));
  // The controls of the top strip and the bottom bar at their design places, scaled.
  for (const ControlDef& def : kMainWindowControls) {
    // Only the children of these two parents are placed here from the design table;
    // LayoutMainWindow then lays out the rest.
    if (def.parent != kShapeFrameName && def.parent != kPictureBoxName) continue;
    const bool dropDown = def.kind == ControlKind::ComboBox || def.kind == ControlKind::EditableComboBox;
    SetWindowPos(Control(def.name), nullptr, Scaled(def.place.left), Scaled(def.place.top), Scaled(def.place.width),
                 Scaled(def.place.height + (dropDown ? kDropDownListHeight : 0)), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LayoutMainWindow();
}

}  // namespace tessor::ui
