// The pages "资源" and "目录": the resource tree with a view of the selected leaf (the
// version strings or a string table as a list, the manifest or a hexadecimal dump as
// text, an icon or bitmap as a picture), and the tree of the other directories with the
// list of the selected one. The controls are the main window's, created from its design;
// this class fills them from a snapshot and answers their notifications.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis.h"

namespace tessor::ui {

class StructurePages {
 public:
  struct Controls {
    HWND resourceTree;
    HWND resourceList;     // the rows of a version or string table leaf
    HWND resourceText;     // the manifest, or a hexadecimal dump
    HWND resourcePicture;  // an icon or a bitmap
    HWND directoryTree;
    HWND directoryList;
  };

  // showMenu shows the hidden menu of that name at the cursor.
  StructurePages(const Controls& controls, std::function<void(std::string_view menu)> showMenu);
  ~StructurePages();
  StructurePages(const StructurePages&) = delete;
  StructurePages& operator=(const StructurePages&) = delete;

  // Fills both trees from an analysis (none: empties them). No resource leaf is selected
  // afterwards; "目录" keeps the node that was selected (at first "TLS").
  void Show(const AnalysisSnapshot& snapshot);
  // Places the controls on pages of this size: each tree along the left edge, the view or
  // list beside it.
  void Layout(int pageWidth, int pageHeight) const;
  // A notification from one of the controls: true when it was one of them, with the
  // message's result in `result`.
  bool OnNotify(const NMHDR& header, LRESULT& result);

  // The selected resource leaf, or nullptr.
  const ResourceLeaf* SelectedLeaf() const;
  // A cell of the resource list or the directory list (GBK), by its row in the rows shown
  // for the leaf or the directory.
  std::string Cell(HWND list, std::size_t row, std::size_t column) const;
  // Selects an item of the tree on `page` (of either tree on another page); see
  // MainWindow::SelectStructureItem.
  bool SelectItem(int page, std::wstring_view path);

  // The save dialog for the selected leaf, offering its export name; none when cancelled.
  std::optional<std::filesystem::path> AskExportPath(HWND owner) const;
  // Writes the selected leaf's export content to `file`; false when none is selected or
  // the file could not be written.
  bool WriteSelectedLeaf(const std::filesystem::path& file) const;

 private:
  enum class View { None, Rows, Text, Picture };

  void FillResourceTree();
  void FillDirectoryTree();
  void ShowLeaf(const ResourceLeaf* leaf);
  void ShowDirectory(ListId id);
  void ShowRows(std::span<const ColumnDef> columns, std::vector<std::vector<std::string>> rows);
  void ShowText(const std::wstring& text);
  void ShowPicture(HBITMAP picture);
  void ShowView(View view);
  void OnRightClick(HWND control, LRESULT& result);

  Controls controls_;
  std::function<void(std::string_view)> showMenu_;
  HFONT fixedFont_ = nullptr;
  HBITMAP picture_ = nullptr;  // the picture control's bitmap, owned here
  AnalysisSnapshot snapshot_;
  bool filling_ = false;  // the trees are being emptied or filled: selection changes are not shown
  View view_ = View::None;
  std::vector<std::vector<std::string>> viewRows_;  // the resource list's rows (GBK)
  std::size_t selectedLeaf_ = 0;                    // 1 + the leaf's index; 0: none
  ListId directory_ = ListId::Tls;                  // the table the directory list shows
};

}  // namespace tessor::ui
