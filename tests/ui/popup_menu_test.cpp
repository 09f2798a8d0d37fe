#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "app/pages.h"
#include "ui/main_window_design.h"
#include "window_driver.h"

namespace tessor::ui {
namespace {

// What a right click on a list tells the window; the menu it shows, or nullptr.
HMENU RightClick(const testing::WindowUnderTest& ui, ListId id) {
  HWND list = ui.control(ListDefinition(id).control);
  return testing::MenuShownDuring([&] {
    NMITEMACTIVATE click{};
    click.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(NM_RCLICK)};
    click.iItem = -1;
    SendMessageW(ui.handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    testing::PumpUntil([] { return true; });
  });
}

TEST(MainWindowMenus, RightClickOnExportListShowsTheCopyMenu) {
  testing::WindowUnderTest ui;
  EXPECT_EQ(RightClick(ui, ListId::Exports), ui.window().PopupMenu("导出表菜单"));
}

TEST(MainWindowMenus, RightClickOnImageListShowsTheExportAllMenu) {
  testing::WindowUnderTest ui;
  EXPECT_EQ(RightClick(ui, ListId::Images), ui.window().PopupMenu("导出资源菜单"));
}

// The other lists offer "复制" of their selected rows.
TEST(MainWindowMenus, RightClickOnOtherListsShowsTheRowCopyMenu) {
  testing::WindowUnderTest ui;
  for (const ListId id : {ListId::PeInfo, ListId::Subroutines, ListId::Imports, ListId::Sections, ListId::Markers,
                          ListId::Signatures, ListId::Home})
    EXPECT_EQ(RightClick(ui, id), ui.window().PopupMenu("结构列表菜单")) << ListDefinition(id).cliName;
}

}  // namespace
}  // namespace tessor::ui
