// The main window: its controls, menus, layout, the analysis worker and the translation
// of the selected subroutine. Besides the window itself this header offers the small
// interface the tests drive it through: controls by name, list cells, status texts,
// the analysis as the open dialog and the drop start it, the hidden menus.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis.h"
#include "ui/plugin_windows.h"
#include "ui/settings.h"
#include "ui/shell_commands.h"

struct IDropTarget;

namespace tessor {
class TranslationJobs;
}

namespace tessor::ui {

class AnalysisWorker;
class CodePage;
class FindBar;
class IdentityPages;
class ReportLists;
class StructurePages;

struct MainWindowOptions {
  // The folder of the *.esig files loaded when the window has been created.
  std::filesystem::path signatureFolder;
  // The window's plugins (each window makes its own); none: a window without plugins.
  PluginWindowsFactory pluginWindows;
  // The folder of the plugin DLLs; none: the folder `Plugin` beside the program.
  std::optional<std::filesystem::path> pluginFolder;
  int showCommand = SW_SHOWNORMAL;
  // Closing the window ends the thread's message loop.
  bool quitOnClose = true;
  // After the first analysis: the page to select and the subroutine row to select (for
  // pictures of the window); -1 leaves them as the analysis left them.
  int pageAfterAnalysis = -1;
  int rowAfterAnalysis = -1;
  // After the first analysis and the page: the tree item to select, as SelectStructureItem
  // takes it, or on page "字符串" the filter's text; empty selects none.
  std::wstring itemAfterAnalysis;
  // After the first analysis and the page: the current page's list sorted by this column
  // (from 0; down when sortDownAfterAnalysis), and the find bar opened with this text.
  int sortColumnAfterAnalysis = -1;
  bool sortDownAfterAnalysis = false;
  std::wstring findAfterAnalysis;
  // The INI file of what the window remembers between runs (its place, the length
  // chooser's text, the recent files), read at creation and written as they change;
  // none: nothing is read or written (the program gives DefaultSettingsFile()).
  std::optional<std::filesystem::path> settingsFile;
};

class MainWindow {
 public:
  // Registers the window classes (once) and creates the window; nullptr on failure.
  static MainWindow* Create(const MainWindowOptions& options);
  static MainWindow* FromHandle(HWND window);

  HWND Handle() const { return window_; }
  // The control of the design with this name (GBK), or nullptr.
  HWND Control(std::string_view name) const;
  // A hidden pop-up menu by its name (GBK), or nullptr.
  HMENU PopupMenu(std::string_view name) const;
  IDropTarget* DropTarget() const { return dropTarget_; }
  const AnalysisSnapshot& Snapshot() const { return snapshot_; }

  // What "打开" does once the dialog has given a path, and what a drop does.
  void AnalyseFile(const std::filesystem::path& path);
  // True from a request until its result is shown.
  bool AnalysisPending() const { return shownRequest_ != latestRequest_; }
  // True from a subroutine selection until the box shows its translation.
  bool TranslationPending() const { return shownTranslation_ != latestTranslation_; }

  void SelectPage(int page);
  // What the message loop asks first: whether msg was a key of the plugin children
  // (Ctrl+F4, Ctrl+F6), already handled.
  bool TranslatePluginKeys(MSG* msg) const;
  // Writes the embedded images into `folder` and reports the outcome in the status bar.
  void ExportAllImagesTo(const std::filesystem::path& folder);
  // What "导出" on the resource tree does once the dialog has given a path: writes the
  // selected leaf's content there and reports the outcome in the status bar.
  bool ExportSelectedResourceTo(const std::filesystem::path& file);
  // Selects an item of the tree on the current page ("资源" or "目录"; on another page,
  // of either tree): `path` gives the labels from the top, separated by "/", each matching
  // a label's beginning ("RT_VERSION/1", "重定位"); below the last one the first leaf is
  // selected. False when no item matches.
  bool SelectStructureItem(std::wstring_view path);
  // True from a change of the strings' filter text until the list follows it (a short
  // pause after the last change).
  bool StringFilterPending() const;

  // The shell (shell_commands.cpp). Whether msg was one of the window's keys (kShellKeys,
  // and Enter in the length chooser), already handled; the message loop asks first.
  bool TranslateKeys(MSG* msg);
  // F5, "重新分析": analyses the file shown again, with the length chooser's text.
  void Reanalyse();
  // What 确定 of the options does: the length goes into the length chooser, and a file
  // shown is analysed again when the length changed.
  void ApplySweepLength(const std::wstring& length);
  // What "保存报告…" does once the dialog has given a path and type: writes the report of
  // the file shown and says so in the status bar.
  bool SaveReportTo(const std::filesystem::path& file, ReportFormat format);
  // What the form-with-a-pen button does on page "PE资源" once the dialog has given a path:
  // writes the selected embedded image there and says so in the status bar.
  bool ExportSelectedImageTo(const std::filesystem::path& file);
  // The recent files of "文件(F)", most recent first.
  const std::vector<std::wstring>& RecentFiles() const { return settings_.recentFiles; }
  // The DPI the window's sizes are scaled for.
  int Dpi() const { return dpi_; }

  // Selects, focuses and scrolls to the row of a designed list that shows `modelRow` of its
  // table (the row's index in the analysis, whatever the list's sort order), on the list's
  // page; a find filter that hides the row is cleared first. On the subroutine list this
  // starts the row's translation, as a click on it does.
  void SelectListRow(ListId list, std::size_t modelRow);
  // Ctrl+F: the find bar over the current page's list (on "字符串" the page's own filter box).
  void ShowFindBar();
  // Esc: closes the find bar and shows every row again.
  void CloseFindBar();
  bool FindBarShown() const;
  // The find bar's edit box and its count of rows shown, "n / m 行".
  HWND FindBarEdit() const;
  HWND FindBarCount() const;

  // Go to (main_window_go_to.cpp). What "转到" (Ctrl+G) does with the text typed: a virtual
  // address, "+RVA" or "#file offset"; on page "十六进制" the hex view's cursor goes there,
  // on any other page the subroutine that holds it is selected on "伪代码". False, with the
  // reason in the status bar, for text that is no address or an address with nothing there.
  bool GoToAddress(std::wstring_view text);

 private:
  explicit MainWindow(const MainWindowOptions& options);
  ~MainWindow();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  bool OnCreate();
  void OnSize();
  void OnCommand(int command);
  LRESULT OnNotify(const NMHDR& header);
  void OnProgress(unsigned request, int permille);
  void OnAnalysed(unsigned request, LPARAM result);
  void OnTranslated(WPARAM request, LPARAM text);
  void OnDestroy();

  void CreateControls();
  void CreateMenus();
  void StartPlugins();
  void AddPage(HWND tab, const std::wstring& title);
  void MainWindowCreated();
  void LayoutMainWindow();
  void OpenFileCommand();
  void FileDropped(const std::filesystem::path& path);
  void ExportAllImagesCommand();
  void CopyExportName();
  // "复制": the selected rows of the current page's list (on "概要" the value).
  void CopySelectedRows();
  // Ctrl+C and the toolbar's copy: the focused edit box's selection, else CopySelectedRows.
  void CopyCommand();
  void ExportResourceCommand();
  void OnSubroutineSelected(int row);
  void ShowSnapshot();
  void ShowPopupMenu(std::string_view name, POINT at);
  void SetStatus(int part, const std::wstring& text);
  int ListIndexOfControl(HWND control) const;
  // The shell (shell_commands.cpp): settings, the file menu's added items, the toolbar's
  // tips, the commands of the toolbar and the keys, the length chooser, the DPI.
  void SetUpShell();
  int ShowCommandAtStart(int showCommand) const;
  bool OnShellCommand(int command);
  bool OnShellNotify(const NMHDR& header);
  void OnShellControlCommand(HWND control, int code);
  void ShellAnalysisShown(const std::filesystem::path& path, bool opened);
  void StoreSettings();
  void UpdateFileMenu();
  void OptionsCommand();
  void SaveReportCommand();
  void ExportSelectedCommand();
  void StepPage(int step);
  void LengthChosen(const std::wstring& length);
  void OnDpiChanged(int dpi, const RECT* suggested);
  void ApplyScale(int fromDpi);
  void LayoutShellBars();
  int Scaled(int designPixels) const { return ScaleForDpi(designPixels, dpi_); }
  // The report lists (main_window_lists.cpp): their set-up, the list a page shows, the find bar.
  void SetUpReportLists();
  HWND PageList(int page) const;
  void OnFindTextChanged();
  // The sort and find text of the options, once, after the first analysis.
  void ApplyListOptions();
  // Go to (main_window_go_to.cpp): the dialog, the hex view's notifications and the
  // double-click on a row that names a place in the file, the hex view at an offset.
  void GoToCommand();
  bool OnGoToNotify(const NMHDR& header);
  void ShowInHexView(std::uint64_t offset);
  void LayoutHexPage(int pageWidth, int pageHeight);

  MainWindowOptions options_;
  HWND window_ = nullptr;
  std::vector<HWND> controls_;  // element i: kMainWindowControls[i]
  std::vector<HWND> pages_;     // the page panels of the tab control
  std::unique_ptr<PluginWindows> plugins_;
  std::unique_ptr<StructurePages> structurePages_;  // the controls of pages "资源" and "目录"
  std::unique_ptr<IdentityPages> identityPages_;    // the controls of pages "概要" and "字符串"
  std::unique_ptr<CodePage> codePage_;              // the splitter, the switch and the listing of "伪代码"
  std::unique_ptr<ReportLists> reportLists_;        // the order, filter and copy of every report list
  std::unique_ptr<FindBar> findBar_;
  HWND findTarget_ = nullptr;            // the list the find bar filters while it is open
  std::vector<HMENU> popupMenus_;        // element i: the hidden menu of kPopupMenus[i]
  WindowSettings settings_;              // what is remembered between runs
  HACCEL shellKeys_ = nullptr;           // kShellKeys
  std::filesystem::path requestedFile_;  // the file of the latest analysis request
  std::string requestedLength_;          // and the length chooser's text it was made with
  int dpi_ = kDesignDpi;
  std::vector<HFONT> retiredFonts_;  // fonts of an earlier DPI, which controls may still hold
  HFONT font_ = nullptr;
  bool ownsFont_ = false;
  HIMAGELIST toolbarImages_ = nullptr;
  IDropTarget* dropTarget_ = nullptr;
  bool oleReady_ = false;

  std::shared_ptr<const SignatureMatcher> signatures_;
  std::unique_ptr<AnalysisWorker> worker_;
  AnalysisSnapshot snapshot_;
  unsigned latestRequest_ = 0;
  unsigned shownRequest_ = 0;
  std::unique_ptr<TranslationJobs> translations_;
  std::uint64_t latestTranslation_ = 0;  // 0: no translation asked for since the last analysis
  std::uint64_t shownTranslation_ = 0;
};

// Helpers over plain window handles, for the window itself and its tests.
std::wstring WindowText(HWND window);
std::wstring ListCell(HWND list, int row, int column);
int ListRowCount(HWND list);
std::wstring ListColumnTitle(HWND list, int column);
int ListColumnWidth(HWND list, int column);
std::wstring StatusText(HWND statusBar, int part);
// The place of a child window in its parent's client coordinates.
RECT PlaceInParent(HWND window);
// The open dialog's filter in the form the dialog takes (pairs separated by NULs).
std::wstring OpenDialogFilter();
// A filter written "name|pattern|..." (GBK) in that form.
std::wstring DialogFilter(std::string_view gbk);
// The save dialog: the path chosen and the filter's number (from 1); none when cancelled.
// It opens on `folder` (none: the dialog's own choice) with the name `suggested`, and adds
// `extension` (none: nothing) to a name typed without one.
struct SaveChoice {
  std::filesystem::path file;
  int filterIndex = 1;
};
std::optional<SaveChoice> AskSavePath(HWND owner, const std::wstring& title, const std::wstring& filter,
                                      const std::wstring& suggested, const std::filesystem::path& folder,
                                      const wchar_t* extension = nullptr);
// Runs the message loop of the thread until the window is destroyed; returns the exit code.
// The keys of mainWindow's plugin children are translated first.
int RunMessageLoop(HWND mainWindow = nullptr);

// Messages the workers post to the window.
inline constexpr UINT kMsgAnalysisProgress = WM_APP + 1;
inline constexpr UINT kMsgAnalysed = WM_APP + 2;
inline constexpr UINT kMsgTranslated = WM_APP + 3;

}  // namespace tessor::ui
