// The window's shell: the toolbar's commands and tooltips, the keys, the items added to
// "文件(F)", the saved report's formats and the window's scale for its display. The
// handlers themselves are MainWindow's (shell_commands.cpp).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/analysis.h"
#include "ui/main_window_design.h"
#include "ui/toolbar_pictures.h"

namespace tessor::ui {

// The toolbar's buttons in the order of their pictures, each with its command and tooltip.
struct ToolbarButtonDef {
  int command;
  std::string_view tip;
};
inline constexpr ToolbarButtonDef kToolbarButtons[] = {
    {kCmdOptions, "选项"},       {kCmdSaveReport, "保存报告 (Ctrl+S)"},        {kCmdReanalyse, "重新分析 (F5)"},
    {kCmdCopy, "复制 (Ctrl+C)"}, {kCmdExportSelected, "导出选中的资源或映像"}, {kCmdFind, "查找 (Ctrl+F)"},
    {kCmdExit, "退出"},
};
static_assert(std::size(kToolbarButtons) == kToolbarPictureCount);

// The tooltip of a toolbar command, or empty for a command that has no button.
std::string_view ToolbarTip(int command);

// The keys of the window, all in this one table: a virtual key, whether Ctrl and Shift
// are down, and the command.
struct ShellKeyDef {
  WORD key;
  bool control;
  bool shift;
  int command;
};
inline constexpr ShellKeyDef kShellKeys[] = {
    {'O', true, false, kCmdOpen},        {'S', true, false, kCmdSaveReport},     {VK_F5, false, false, kCmdReanalyse},
    {VK_TAB, true, false, kCmdNextPage}, {VK_TAB, true, true, kCmdPreviousPage}, {'F', true, false, kCmdFind},
    {'G', true, false, kCmdGoTo},        {'C', true, false, kCmdCopy},
};

// The accelerator table of kShellKeys; the caller destroys it.
HACCEL CreateShellAccelerators();

// The items that "文件(F)" gains after "打开": these, then the recent files (when there are
// any, after a separator), then a separator and "退出".
struct FileMenuItemDef {
  std::string_view item;
  int command;
};
inline constexpr FileMenuItemDef kFileMenuItems[] = {{"保存报告…", kCmdSaveReport}, {"重新分析", kCmdReanalyse}};
inline constexpr FileMenuItemDef kExitMenuItem = {"退出", kCmdExit};
// A recent file's item: "&1 C:\path\file.dll", the number its place in the list from 1.
std::wstring RecentFileItemText(std::size_t index, const std::wstring& path);

// The saved report's formats, in the save dialog's order. Each file holds what
// `tessor-cli --format FORMAT --page NAME... --length LENGTH FILE` prints for the analysed
// file, with every page the command-line tool has (ReportPageNames) and the length of
// the analysis shown; text and TSV in UTF-8.
enum class ReportFormat { Json, Tsv, Text };
struct ReportFormatDef {
  ReportFormat format;
  std::string_view name;  // the dialog's type name
  std::string_view pattern;
  std::wstring_view extension;
  std::string_view cliFormat;  // the --format value that prints the same
};
inline constexpr ReportFormatDef kReportFormats[] = {
    {ReportFormat::Json, "JSON 文件 (*.json)", "*.json", L"json", "json"},
    {ReportFormat::Tsv, "TSV 文件 (*.tsv)", "*.tsv", L"tsv", "tsv"},
    {ReportFormat::Text, "文本文件 (*.txt)", "*.txt", L"txt", "text"},
};
inline constexpr std::string_view kSaveReportTitle = "保存报告";

// The command-line tool's page names in the order it prints them when none is named,
// then the pages it prints only when named: every page of a saved report.
std::vector<std::string_view> ReportPageNames();
// Writes the report of `analysis` in `format` to `file`; false when the file could not be
// written.
bool WriteReportFile(const Analysis& analysis, const std::filesystem::path& file, ReportFormat format);

// The status bar's progress part keeps this width (at 96 DPI); part 0 takes the rest.
inline constexpr int kStatusProgressWidth = 160;

// The design's sizes are for this DPI; a display of `dpi` shows them scaled.
inline constexpr int kDesignDpi = 96;
inline int ScaleForDpi(int designPixels, int dpi) { return MulDiv(designPixels, dpi, kDesignDpi); }
// The DPI of the display that shows `window` (the system's when the system does not say).
int WindowDpi(HWND window);

}  // namespace tessor::ui
