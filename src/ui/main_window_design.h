// The main window's design: every control with its name, kind, parent and design place,
// the menu bar, the hidden pop-up menus, and the about box's controls. The window
// is built from these tables by one small function each.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "app/pages.h"
#include "identity/strings.h"

namespace tessor::ui {

inline constexpr std::string_view kMainWindowCaption = "Tessor静态逆向 ";
inline constexpr std::string_view kAnalysedCaptionPrefix = "Tessor静态逆向 - ";
inline constexpr std::string_view kAnalysingText = "分析中";
inline constexpr std::string_view kAnalysedStatusPrefix = "已分析大概代码 - ";
inline constexpr std::string_view kCannotOpenStatusPrefix = "无法打开文件 - ";
inline constexpr std::string_view kOpenDialogFilter = "可执行文件|*.exe;*.dll;*.sys|所有文件|*.*";

struct Place {
  int left, top, width, height;
};

enum class ControlKind {
  ShapeFrame,        // a plain strip that holds other controls
  Toolbar,           // image-only buttons
  TabControl,        // pages of report lists
  PictureBox,        // a plain bar that holds other controls
  Label,             // static text
  ComboBox,          // drop-down combo box
  EditableComboBox,  // drop-down combo box the user may type in
  StatusBar,
  ReportList,       // virtual report-style list view
  EditBox,          // multi-line edit box with a vertical scroll bar
  TreeView,         // tree with lines and buttons
  TextView,         // read-only multi-line edit box with both scroll bars
  Picture,          // a bitmap shown centred
  LineEdit,         // single-line edit box
  ChoiceList,       // drop-down list the user chooses from, without typing
  MultiSelectList,  // virtual report-style list view of which several rows may be selected
  Chart,            // the entropy chart, painted by the window itself
  HexView,          // the file's bytes, painted by the window itself (ui/hex_view.h)
};

struct ControlDef {
  std::string_view name;
  ControlKind kind;
  std::string_view parent;  // empty: the window itself
  int page;                 // page of the tab control for its page controls, else -1
  Place place;              // design place, in the parent's (or the page's) coordinates
  std::string_view text;
};

inline constexpr std::string_view kTabName = "高级选择夹1";
inline constexpr std::string_view kShapeFrameName = "外形框1";
inline constexpr std::string_view kPictureBoxName = "图片框2";
inline constexpr std::string_view kStatusBarName = "状态条1";
inline constexpr std::string_view kToolbarName = "工具条1";
inline constexpr std::string_view kPseudoCodeBoxName = "伪代码编辑框";
inline constexpr std::string_view kLengthChooserName = "组合框2";
inline constexpr std::string_view kLengthChooserItem = "整个.text";

// The pages after "首页": "概要" (the file's hashes, its signature in brief and its
// entropy chart), "资源" (the resource tree and a view of the selected leaf), "目录" (the
// other directories, each a list) and "字符串" (the file's texts, filtered).
inline constexpr int kOverviewPage = 9;
inline constexpr int kResourcePage = 10;
inline constexpr int kDirectoryPage = 11;
inline constexpr int kStringsPage = 12;
inline constexpr std::string_view kOverviewPageTitle = "概要";
inline constexpr std::string_view kResourcePageTitle = ListDefinition(ListId::Resources).pageTitle;
inline constexpr std::string_view kDirectoryPageTitle = "目录";
inline constexpr std::string_view kStringsPageTitle = ListDefinition(ListId::Strings).pageTitle;
// "十六进制": the file's bytes, after "字符串".
inline constexpr int kHexPage = 13;
inline constexpr std::string_view kHexPageTitle = "十六进制";

struct PageDef {
  int page;
  std::string_view title;
};
// The pages after the designed ones, in page order.
inline constexpr PageDef kAddedPages[] = {{kOverviewPage, kOverviewPageTitle},
                                          {kResourcePage, kResourcePageTitle},
                                          {kDirectoryPage, kDirectoryPageTitle},
                                          {kStringsPage, kStringsPageTitle},
                                          {kHexPage, kHexPageTitle}};

inline constexpr std::string_view kResourceTreeName = "树型框_资源";
inline constexpr std::string_view kResourceListName = "超级列表框_资源";
inline constexpr std::string_view kResourceTextName = "编辑框_资源";
inline constexpr std::string_view kResourcePictureName = "图片框_资源";
inline constexpr std::string_view kDirectoryTreeName = "树型框_目录";
inline constexpr std::string_view kDirectoryListName = "超级列表框_目录";
inline constexpr std::string_view kOverviewListName = "超级列表框_概要";
inline constexpr std::string_view kEntropyChartName = "图片框_熵";
inline constexpr std::string_view kStringFilterName = "编辑框_字符串筛选";
inline constexpr std::string_view kEncodingChoiceName = "组合框_字符串编码";
inline constexpr std::string_view kStringCountName = "标签_字符串数";
inline constexpr std::string_view kStringListName = "超级列表框_字符串";
inline constexpr std::string_view kHexViewName = "十六进制框";

constexpr ControlDef ListControl(ListId id) {
  const ListDef& def = ListDefinition(id);
  return {def.control, ControlKind::ReportList, kTabName, def.page, {0, 0, 0, 0}, {}};
}

// In creation order: a parent comes before its children.
inline constexpr std::array kMainWindowControls = {
    ControlDef{kShapeFrameName, ControlKind::ShapeFrame, {}, -1, {0, 0, 880, 30}, {}},
    ControlDef{kToolbarName, ControlKind::Toolbar, kShapeFrameName, -1, {5, 0, 200, 28}, {}},
    ControlDef{kTabName, ControlKind::TabControl, {}, -1, {16, 56, 688, 224}, {}},
    ListControl(ListId::PeInfo),
    ListControl(ListId::Subroutines),
    ControlDef{kPseudoCodeBoxName, ControlKind::EditBox, kTabName, 1, {400, 0, 0, 0}, {}},
    ListControl(ListId::Imports),
    ListControl(ListId::Images),
    ListControl(ListId::Sections),
    ListControl(ListId::Exports),
    ListControl(ListId::Markers),
    ListControl(ListId::Signatures),
    ListControl(ListId::Home),
    ControlDef{kPictureBoxName, ControlKind::PictureBox, {}, -1, {0, 336, 1040, 23}, {}},
    ControlDef{"标签1", ControlKind::Label, kPictureBoxName, -1, {88, 0, 32, 24}, "命令:"},
    ControlDef{"组合框1", ControlKind::ComboBox, kPictureBoxName, -1, {120, 0, 240, 20}, {}},
    ControlDef{"标签2", ControlKind::Label, kPictureBoxName, -1, {400, 0, 96, 24}, "伪代码分析长度:"},
    ControlDef{kLengthChooserName, ControlKind::EditableComboBox, kPictureBoxName, -1, {504, 1, 240, 20}, "2000"},
    ControlDef{kStatusBarName, ControlKind::StatusBar, {}, -1, {0, 358, 967, 20}, {}},
    // The structure pages; their places follow the page (StructurePages::Layout).
    ControlDef{kResourceTreeName, ControlKind::TreeView, kTabName, kResourcePage, {0, 0, 0, 0}, {}},
    ControlDef{kResourceListName, ControlKind::ReportList, kTabName, kResourcePage, {0, 0, 0, 0}, {}},
    ControlDef{kResourceTextName, ControlKind::TextView, kTabName, kResourcePage, {0, 0, 0, 0}, {}},
    ControlDef{kResourcePictureName, ControlKind::Picture, kTabName, kResourcePage, {0, 0, 0, 0}, {}},
    ControlDef{kDirectoryTreeName, ControlKind::TreeView, kTabName, kDirectoryPage, {0, 0, 0, 0}, {}},
    ControlDef{kDirectoryListName, ControlKind::ReportList, kTabName, kDirectoryPage, {0, 0, 0, 0}, {}},
    // "概要": the list of names and values above the chart (IdentityPages::Layout places them).
    ControlDef{kOverviewListName, ControlKind::ReportList, kTabName, kOverviewPage, {0, 0, 0, 0}, {}},
    ControlDef{kEntropyChartName, ControlKind::Chart, kTabName, kOverviewPage, {0, 0, 0, 0}, {}},
    // "字符串": a bar of the filter, the encoding and the count, the list below it; the
    // count and the list stretch with the page.
    ControlDef{"标签_字符串筛选", ControlKind::Label, kTabName, kStringsPage, {6, 7, 34, 18}, "筛选:"},
    ControlDef{kStringFilterName, ControlKind::LineEdit, kTabName, kStringsPage, {40, 3, 240, 22}, {}},
    ControlDef{"标签_字符串编码", ControlKind::Label, kTabName, kStringsPage, {294, 7, 34, 18}, "编码:"},
    ControlDef{kEncodingChoiceName, ControlKind::ChoiceList, kTabName, kStringsPage, {328, 3, 110, 22}, {}},
    ControlDef{kStringCountName, ControlKind::Label, kTabName, kStringsPage, {452, 7, 0, 18}, {}},
    ControlDef{kStringListName, ControlKind::MultiSelectList, kTabName, kStringsPage, {0, 29, 0, 0}, {}},
    // "十六进制": the view fills the page.
    ControlDef{kHexViewName, ControlKind::HexView, kTabName, kHexPage, {0, 0, 0, 0}, {}},
};

// Control identifiers: the index in the table plus this base. They stay below 100, where
// the identifiers of the plugin children listed in "窗口(W)" begin.
inline constexpr int kFirstControlId = 10;
static_assert(kFirstControlId + static_cast<int>(kMainWindowControls.size()) <= 100);

// The page of the plugins' windows, the last; present only when a plugin loaded.
inline constexpr int kPluginPage = 14;
inline constexpr std::string_view kPluginPageTitle = "插件";

// The status bar's part 0 is 500 pixels wide when the bar is made; from the window's first
// layout on it takes the window's width less the progress part after it
// (kStatusProgressWidth, shell_commands.h).
inline constexpr int kStatusPartWidth = 500;

// Menu commands: from 20000 (the frame of the plugin children passes no command from
// there on to the system's child handling) and below 20050 (the plugin host's window
// commands from 20050, its plugin commands from 20100).
enum MenuCommand : int {
  kCmdOpen = 20001,
  kCmdUndo,
  kCmdRedo,
  kCmdStart,
  kCmdNoPlugins,
  kCmdWindowSettings,
  kCmdExpand,
  kCmdHelp,
  kCmdAbout,
  kCmdExportAllImages,
  kCmdCopyExportName,
  kCmdExportResource,
  kCmdCopyStructureRow,
  // The commands of the toolbar, the keys and the items added to "文件(F)".
  kCmdOptions,         // gears: the options (the sweep length)
  kCmdSaveReport,      // floppy disk, Ctrl+S, "保存报告…"
  kCmdReanalyse,       // page with arrows, F5, "重新分析"
  kCmdCopy,            // two pages, Ctrl+C: the selected rows of the current page's list
  kCmdExportSelected,  // form with a pen: the selected resource or embedded image
  kCmdFind,            // magnifier, Ctrl+F: the find bar over the current page's list
  kCmdExit,            // door, "退出"
  kCmdGoTo,            // Ctrl+G: go to an address
  kCmdNextPage,        // Ctrl+Tab
  kCmdPreviousPage,    // Ctrl+Shift+Tab
  kCmdRecentFirst,     // the last eight files opened, most recent first
  kCmdRecentLast = kCmdRecentFirst + 7,
  kCmdLast = kCmdRecentLast,
};
static_assert(kCmdOpen >= 20000 && kCmdLast < 20050);

struct MenuItemDef {
  std::string_view menu;  // the top-level entry
  std::string_view item;
  int command;
};

// The menu bar: top-level entries in order, items in item order. The letters in
// brackets are part of the texts.
inline constexpr MenuItemDef kMenuBar[] = {
    {"文件(F)", "打开", kCmdOpen},          {"编辑(E)", "撤销", kCmdUndo},
    {"编辑(E)", "重复", kCmdRedo},          {"调试(D)", "启动", kCmdStart},
    {"插件(P)", "没有插件", kCmdNoPlugins}, {"选项(T)", "窗口设置", kCmdWindowSettings},
    {"窗口(W)", "展开", kCmdExpand},        {"关于(H)", "帮助", kCmdHelp},
    {"关于(H)", "关于", kCmdAbout},
};

// The hidden menus, shown only as pop-up menus.
inline constexpr std::string_view kExportImagesMenu = "导出资源菜单";
inline constexpr std::string_view kExportNameMenu = "导出表菜单";
inline constexpr std::string_view kResourceLeafMenu = "资源树菜单";
inline constexpr std::string_view kStructureRowMenu = "结构列表菜单";
inline constexpr MenuItemDef kPopupMenus[] = {
    {kExportImagesMenu, "导出全部资源", kCmdExportAllImages},
    {kExportNameMenu, "复制", kCmdCopyExportName},
    {kResourceLeafMenu, "导出", kCmdExportResource},
    {kStructureRowMenu, "复制", kCmdCopyStructureRow},
};

// The structure pages' texts and lists.
// "目录": one node per structure list, titled with its page title; a structure the file
// lacks (an empty list) carries this mark.
inline constexpr ListId kDirectoryNodes[] = {ListId::Tls,        ListId::LoadConfig,   ListId::Relocations,
                                             ListId::Exceptions, ListId::DelayImports, ListId::BoundImports,
                                             ListId::Rich,       ListId::Overlay};
inline constexpr std::string_view kAbsentMark = " (无)";
inline constexpr std::string_view kRichSummarySeparator = " - ";
// The width of both pages' trees; the list or view beside a tree fills the rest of its page.
inline constexpr int kStructureTreeWidth = 260;
// The strings of an RT_STRING leaf; a version leaf shows the columns of ListId::Version.
inline constexpr ColumnDef kStringTableColumns[] = {{"编号", 80}, {"字符串", 500}};
// A hexadecimal dump or a manifest shows at most this many bytes of the leaf.
inline constexpr std::size_t kResourceViewLimit = 64 * 1024;
inline constexpr std::string_view kViewCutPrefix = "仅显示前 ";
inline constexpr std::string_view kViewCutMiddle = " 字节，共 ";
inline constexpr std::string_view kViewCutSuffix = " 字节";
inline constexpr std::string_view kNoLeafDataText = "此资源的数据不在文件中";
inline constexpr std::string_view kExportResourceTitle = "导出资源";
inline constexpr std::string_view kExportDialogFilter = "所有文件|*.*";

// The identity pages' texts and lists.
// "概要": the file's path, then the rows of ListId::Hashes, then SignatureSummaryRows.
inline constexpr std::string_view kOverviewPathLabel = "文件:";
inline constexpr ColumnDef kOverviewColumns[] = {{"名称", 150}, {"值", 560}};
// The list is as high as its rows need, leaving the chart below it at least this high.
inline constexpr int kChartMinHeight = 150;
// The chart's words: the overlay band's name, the axis caption, the legend.
inline constexpr std::string_view kChartOverlayText = ListDefinition(ListId::Overlay).pageTitle;
inline constexpr std::string_view kChartOffsetCaption = "文件偏移";
inline constexpr std::string_view kChartWindowPrefix = "，每点 ";
inline constexpr std::string_view kChartWindowSuffix = " 字节";
inline constexpr std::string_view kChartLineLegend = "熵 (位/字节)";
inline constexpr std::string_view kChartHighLegend = "高熵 (≥7.2)";
inline constexpr std::string_view kChartNoFileText = "没有已分析的文件";
// "字符串": the encodings offered, "全部" first (no encoding: every string), and the count
// of rows shown, "n / m 行".
struct EncodingChoice {
  std::string_view text;
  std::optional<StringEncoding> encoding;
};
inline constexpr EncodingChoice kEncodingChoices[] = {{"全部", std::nullopt},
                                                      {"ASCII", StringEncoding::Ascii},
                                                      {"UTF-16LE", StringEncoding::Utf16Le},
                                                      {"GBK", StringEncoding::Gbk}};
inline constexpr std::string_view kStringCountSeparator = " / ";
inline constexpr std::string_view kStringCountSuffix = " 行";
// The filter is applied this long after the last change of its text.
inline constexpr unsigned kStringFilterDelayMs = 250;

// The find bar (Ctrl+F), a strip above the current page: the text sought in any cell of
// the page's list, the count of rows shown (as on "字符串") and a button that closes it.
inline constexpr int kFindBarHeight = 28;
inline constexpr int kFindBarRightMargin = 6;
inline constexpr std::string_view kFindLabelText = "查找:";
inline constexpr std::string_view kFindCloseText = "关闭";
inline constexpr Place kFindLabelPlace = {6, 7, 34, 18};
inline constexpr Place kFindEditPlace = {40, 3, 240, 22};
inline constexpr Place kFindCountPlace = {294, 7, 160, 18};
inline constexpr Place kFindClosePlace = {0, 3, 60, 22};

// The about box.
inline constexpr std::string_view kAboutText =
    "软件一款二进制静态分析+动态调试工具，更好的分析PE文件安全性，增强防破解知识，软件仅供学习开发，请勿用于其他用途！";
inline constexpr Place kAboutWindowPlace = {50, 50, 403, 282};

}  // namespace tessor::ui
