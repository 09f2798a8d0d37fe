// The main window's going to places: Ctrl+G's dialog and what it does with the address
// typed, the hex view's cursor named in the status bar, and a double-click on a row of
// the sections, imports, exports, embedded images or signature matches showing its place
// in the hex view.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "app/address.h"
#include "ui/go_to.h"
#include "ui/hex_view.h"
#include "ui/main_window.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"

namespace tessor::ui {

void MainWindow::GoToCommand() {
  if (const std::optional<std::wstring> text = AskGoToAddress(window_, font_)) GoToAddress(*text);
}

bool MainWindow::GoToAddress(std::wstring_view text) {
  const std::optional<TypedAddress> address = ParseAddress(Gbk(text));
  if (!address) {
    SetStatus(0, Wide(kGoToNotAddressPrefix) + std::wstring(text));
    return false;
  }
  if (!snapshot_ || !snapshot_->file) {
    SetStatus(0, Wide(kGoToNoFileText));
    return false;
  }
  const PeHeaders& headers = snapshot_->headers;
  const ByteView file = snapshot_->file->View();
  if (SendMessageW(Control(kTabName), TCM_GETCURSEL, 0, 0) == kHexPage) {
    const std::optional<std::uint64_t> offset = FileOffsetOf(headers, file, *address);
    if (!offset) {
      SetStatus(0, Wide(kGoToOutsideFilePrefix) + std::wstring(text));
      return false;
    }
    ShowInHexView(*offset);
    return true;
  }
  const std::optional<std::uint64_t> va = VaOf(headers, file, *address);
  const std::optional<std::size_t> row = va ? SubroutineHolding(*snapshot_, *va) : std::nullopt;
  if (!row) {
    SetStatus(0, Wide(kGoToNoSubroutinePrefix) + std::wstring(text));
    return false;
  }
  SelectPage(ListDefinition(ListId::Subroutines).page);
  SelectListRow(ListId::Subroutines, *row);
  return true;
}

void MainWindow::ShowInHexView(std::uint64_t offset) {
  HWND view = Control(kHexViewName);
  SelectPage(kHexPage);
  SetHexViewCursor(view, offset);
  SetFocus(view);
}

void MainWindow::LayoutHexPage(int pageWidth, int pageHeight) {
  // The bar of the length chooser lies over the page's lower edge: the view ends above it,
  // so that its last row and its scroll bar's arrow show.
  HWND view = Control(kHexViewName);
  RECT page{}, bar{};
  int covered = 0;
  if (GetWindowRect(GetParent(view), &page) && GetWindowRect(Control(kPictureBoxName), &bar)) {
    const int pageBottom = page.top + pageHeight;
    if (bar.top < pageBottom && bar.bottom > page.top) covered = pageBottom - bar.top;
  }
  MoveWindow(view, 0, 0, pageWidth, std::max(pageHeight - covered, 0), TRUE);
}

bool MainWindow::OnGoToNotify(const NMHDR& header) {
  HWND view = Control(kHexViewName);
  if (header.hwndFrom == view) {
    if (header.code == kHexCursorMoved && snapshot_ && snapshot_->file)
      SetStatus(0, Wide(DescribeOffset(snapshot_->headers, snapshot_->overlay, snapshot_->file->size(),
                                       HexViewCursor(view))));
    return true;
  }
  if (header.code != NM_DBLCLK) return false;
  for (const HexJumpDef& jump : kHexJumps) {
    HWND list = Control(ListDefinition(jump.list).control);
    if (header.hwndFrom != list) continue;
    const int row = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
    if (row < 0 || !snapshot_ || !snapshot_->file) return true;
    // The cell as the list shows it, so the row is the one clicked whatever the order.
    const std::wstring cell = ListCell(list, row, jump.column);
    const std::optional<TypedAddress> address = AddressOfCell(jump.cell, cell);
    const std::optional<std::uint64_t> offset =
        address ? FileOffsetOf(snapshot_->headers, snapshot_->file->View(), *address) : std::nullopt;
    if (!offset) {
      SetStatus(0, Wide(kGoToOutsideFilePrefix) + cell);
      return true;
    }
    ShowInHexView(*offset);
    return true;
  }
  return false;
}

}  // namespace tessor::ui
