/*
 * Tests PluginHost against a real TestFrame window. Each test copies named fixture DLLs from the
 * plugin-fixtures folder beside the test program into a fresh temporary folder. It then starts the
 * host with the frame's window, menu bar and two menu positions. Afterwards it checks the loaded
 * and failed counts, status text, both menus, the window procedure and the MDI children. Commands
 * are given straight to OnCommand, not sent through the window's messages.
 */
#include "plugins/plugin_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "test_windows.h"

namespace tessor::plugins {
namespace {

using testing::MenuTexts;
using testing::TempDir;
using testing::TestFrame;
using testing::WindowText;

class PluginHostTest : public ::testing::Test {
 protected:
  // Copies each named fixture into the temporary folder as name plus .dll, overwriting an earlier
  // copy (the FALSE argument), and returns the folder path. A failed copy is only an EXPECT, so
  // the test goes on and the wrong counts show it.
  std::wstring FolderWith(const std::vector<std::wstring>& fixtures) {
    for (const auto& name : fixtures) {
      const std::wstring source = ProgramDirectory() + L"\\plugin-fixtures\\" + name + L".dll";
      const std::wstring target = folder.path().wstring() + L"\\" + name + L".dll";
      EXPECT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE));
    }
    return folder.path().wstring();
  }

  // The outcome of the start carries the loaded and failed counts that each test compares.
  LoadOutcome Start(const std::vector<std::wstring>& fixtures) {
    return plugins.StartFrom(
        {frame.window(), frame.menuBar(), TestFrame::kWindowMenuPosition, TestFrame::kPluginMenuPosition},
        FolderWith(fixtures));
  }

  // Both menus are looked up by position on every call, so the checks see whatever submenu sits
  // there after the host has changed the bar.
  HMENU PluginMenu() const { return GetSubMenu(frame.menuBar(), TestFrame::kPluginMenuPosition); }
  HMENU WindowMenu() const { return GetSubMenu(frame.menuBar(), TestFrame::kWindowMenuPosition); }

  // Members are destroyed in reverse order, so the host goes first while the frame window and the
  // temporary folder still exist.
  TestFrame frame;
  TempDir folder;
  PluginHost plugins;
};

TEST_F(PluginHostTest, WithoutPluginsNothingChanges) {
  // Read before starting, so the test can show that a start with no usable plugin leaves the
  // window procedure in place.
  const auto procedure = GetWindowLongPtrW(frame.window(), GWLP_WNDPROC);
  const LoadOutcome outcome = Start({L"noexports"});
  EXPECT_FALSE(plugins.Active());
  EXPECT_EQ(outcome.loaded, 0);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(plugins.Client(), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(frame.window(), GWLP_WNDPROC), procedure);
  // Both menus still hold only the single items MakeMenuBar gave them, so a failed start edits
  // neither menu.
  EXPECT_EQ(MenuTexts(PluginMenu()), std::vector<std::wstring>{L"没有插件"});
  EXPECT_EQ(MenuTexts(WindowMenu()), std::vector<std::wstring>{L"展开"});
  // With no plugin active, even the first window command id is refused.
  EXPECT_EQ(plugins.OnCommand(kFirstWindowCommand), PluginCommand::kNotMine);
  EXPECT_EQ(plugins.StatusText(), "插件：已加载 0 个，失败 1 个");
}

TEST_F(PluginHostTest, PluginsTurnTheWindowIntoAFrameWithTheirMenus) {
  // noexports is the one fixture expected to fail, and untitled loads without a title.
  const LoadOutcome outcome = Start({L"alpha", L"untitled", L"noexports"});
  ASSERT_TRUE(plugins.Active());
  EXPECT_EQ(outcome.loaded, 2);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(plugins.StatusText(), "插件：已加载 2 个，失败 1 个");
  ASSERT_NE(plugins.Client(), nullptr);
  EXPECT_FALSE(testing::Shown(plugins.Client())) << "shown only with its page";
  // The host is expected to use the frame's own window submenu rather than a new one.
  EXPECT_EQ(plugins.Host().WindowMenu(), WindowMenu());

  std::vector<std::wstring> expected;
  // The expected list is built from Plugins(), so it follows the host's load order rather than the
  // order given to Start.
  for (const PluginEntry& entry : plugins.Plugins())
    expected.push_back(entry.fileName == L"alpha.dll" ? L"甲插件" : L"untitled.dll");  // no title: its file name
  EXPECT_EQ(MenuTexts(PluginMenu()), expected);

  // The frame's original item, a separator, then the seven window commands, with the first command
  // at position 2.
  const std::vector<std::wstring> commands{L"展开",
                                           L"",
                                           L"层叠(&C)",
                                           L"横向平铺(&H)",
                                           L"纵向平铺(&V)",
                                           L"排列图标(&A)",
                                           L"下一个(&N)\tCtrl+F6",
                                           L"上一个(&P)",
                                           L"关闭(&O)\tCtrl+F4"};
  auto windowItems = MenuTexts(WindowMenu());
  // Only the first 9 items are compared, because one numbered entry per MDI child follows them.
  // With two children, the last entry starts with the mnemonic for 2.
  ASSERT_GT(windowItems.size(), commands.size());
  EXPECT_EQ(std::vector<std::wstring>(windowItems.begin(), windowItems.begin() + 9), commands);
  EXPECT_EQ(GetMenuItemID(WindowMenu(), 2), kFirstWindowCommand);
  EXPECT_EQ(windowItems.back().substr(0, 3), L"&2 ") << "the children's list follows the commands";
}

TEST_F(PluginHostTest, ChoosingAPluginActivatesItsChild) {
  Start({L"alpha", L"beta"});
  ASSERT_EQ(plugins.Plugins().size(), 2u);
  plugins.SetClientBounds(0, 0, 500, 300);
  // Going 0, 1, then 0 again checks that an earlier plugin's child can be activated again, not
  // only the newest one.
  for (UINT i : {0u, 1u, 0u}) {
    EXPECT_EQ(plugins.OnCommand(kFirstPluginCommand + i), PluginCommand::kPluginChosen);
    EXPECT_EQ(plugins.Host().GetActiveChild(), plugins.Plugins()[i].hostWindow);
  }
  EXPECT_TRUE(testing::Shown(plugins.Client()));
  // Index 2 is past the two loaded plugins, and id 1 is the frame's own file menu item, so both
  // must be refused.
  EXPECT_EQ(plugins.OnCommand(kFirstPluginCommand + 2), PluginCommand::kNotMine);
  EXPECT_EQ(plugins.OnCommand(1), PluginCommand::kNotMine);
}

TEST_F(PluginHostTest, APluginsWindowKeepsFillingItsChild) {
  Start({L"alpha"});
  ASSERT_EQ(plugins.Plugins().size(), 1u);
  HWND child = plugins.Plugins()[0].hostWindow;
  // Resizing the child to an odd size after loading checks that the plugin window keeps following
  // the child's client area, not only at load time.
  MoveWindow(child, 0, 0, 321, 234, TRUE);
  RECT inner{}, placed{};
  GetClientRect(child, &inner);
  GetWindowRect(GetWindow(child, GW_CHILD), &placed);
  EXPECT_EQ(placed.right - placed.left, inner.right);
  EXPECT_EQ(placed.bottom - placed.top, inner.bottom);
}

TEST_F(PluginHostTest, WindowCommandsReachTheChildren) {
  Start({L"alpha", L"beta"});
  plugins.ShowClient(true);
  ASSERT_EQ(plugins.Host().ChildCount(), 2);
  HWND active = plugins.Host().GetActiveChild();
  // Offsets 4 and 6 line up with menu positions 6 and 8, counting from kFirstWindowCommand at
  // position 2.
  EXPECT_EQ(plugins.OnCommand(kFirstWindowCommand + 4), PluginCommand::kHandled);  // next
  EXPECT_NE(plugins.Host().GetActiveChild(), active);
  EXPECT_EQ(plugins.OnCommand(kFirstWindowCommand + 6), PluginCommand::kHandled);  // close
  // Pending messages are pumped before counting, because the test expects the close to have
  // finished only after that.
  testing::PumpMessages();
  EXPECT_EQ(plugins.Host().ChildCount(), 1);
}

}  // namespace
}  // namespace tessor::plugins
