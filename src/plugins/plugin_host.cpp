/*
 * Connects the plugin loader and the MdiHost to the main window's menus, layout, command handling
 * and message loop. StartFrom passes LoadPluginsFrom a hook that creates the MDI frame, hides the
 * client and appends the window commands, and that hook runs only once the first loadable plugin
 * is found. active_ records whether the frame was created, and SetClientBounds and OnCommand do
 * nothing while it is false. After loading, the plugin submenu is rebuilt from plugins_. The index
 * of each entry in plugins_ maps to command identifier kFirstPluginCommand + index, which is how
 * OnCommand turns an identifier back into an entry.
 */
#include "plugins/plugin_host.h"

#include <iterator>

#include "text/wide_gbk.h"

namespace tessor::plugins {
namespace {

// The identifiers follow each other from kFirstWindowCommand, so the enumerator order fixes each
// command's identifier; for example, kCloseChild is 20050 + 6 = 20056.
enum WindowCommand : UINT {
  kCascade = kFirstWindowCommand,
  kTileHorizontally,
  kTileVertically,
  kArrangeIcons,
  kNext,
  kPrevious,
  kCloseChild,
};

struct WindowMenuItem {
  UINT command;
  const char* text;  // GBK
};

// The order of this array is the order in which the commands are appended to the window submenu.
constexpr WindowMenuItem kWindowMenuItems[] = {
    {kCascade, "层叠(&C)"},
    {kTileHorizontally, "横向平铺(&H)"},
    {kTileVertically, "纵向平铺(&V)"},
    {kArrangeIcons, "排列图标(&A)"},
    {kNext, "下一个(&N)\tCtrl+F6"},
    {kPrevious, "上一个(&P)"},
    {kCloseChild, "关闭(&O)\tCtrl+F4"},
};

// onChildSized: a plugin's window keeps filling its child.
std::intptr_t FillChildWithItsWindow(std::intptr_t argument) {
  // The argument is the resized MDI child, as onChildSized passes it.
  const auto child = reinterpret_cast<HWND>(argument);
  // Only the first child window that GetWindow returns is resized; a child with no window of its
  // own is left alone.
  if (HWND window = GetWindow(child, GW_CHILD)) {
    RECT r{};
    GetClientRect(child, &r);
    // The window is placed at 0, 0 with the child's client width and height, so a 600 x 400 client
    // area gives MoveWindow(window, 0, 0, 600, 400).
    MoveWindow(window, 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
  }
  return 0;
}

// The item at position 0 is deleted repeatedly because the remaining items move up after each
// deletion.
void ClearMenu(HMENU menu) {
  while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
}

}  // namespace

PluginHost::PluginHost() : host_(std::make_unique<MdiHost>()) {}

PluginHost::~PluginHost() = default;

LoadOutcome PluginHost::Start(const PluginHostConfig& config) {
  return StartFrom(config, ProgramDirectory() + L"\\Plugin");
}

LoadOutcome PluginHost::StartFrom(const PluginHostConfig& config, const std::wstring& folder) {
  // This hook runs inside LoadPluginsFrom at most once, so with no loadable plugin no frame is
  // made and active_ stays false.
  const auto makeFrame = [&] {
    FrameOptions options;
    options.windowMenuPosition = config.windowMenuPosition;
    options.callbacks.onChildSized = FillChildWithItsWindow;
    active_ = host_->CreateFrame(config.mainWindow, options);
    // Without a client, the window commands are not added either.
    if (!active_) return;
    ShowClient(false);  // shown with its page
    // Before the first child, so that the client's list of children follows the commands.
    AddWindowCommands(config);
  };
  outcome_ = LoadPluginsFrom(*host_, folder, plugins_, makeFrame);
  // Without a frame, the plugin submenu keeps its previous items.
  if (active_) FillPluginMenu(config);
  return outcome_;
}

void PluginHost::FillPluginMenu(const PluginHostConfig& config) {
  if (HMENU pluginMenu = GetSubMenu(config.menuBar, config.pluginMenuPosition)) {
    ClearMenu(pluginMenu);
    const auto& list = plugins_;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // An untitled plugin is listed under its file name.
      const std::wstring text = list[i].title.empty() ? list[i].fileName : WideFromGbk(list[i].title);
      UINT flags = MF_STRING;
      // A plugin with no child is listed but cannot be chosen.
      if (list[i].hostWindow == nullptr) flags |= MF_GRAYED;
      // The third plugin gets identifier 20100 + 2 = 20102.
      AppendMenuW(pluginMenu, flags, kFirstPluginCommand + i, text.c_str());
    }
  }
  // This runs even when the submenu could not be found.
  DrawMenuBar(config.mainWindow);
}

void PluginHost::AddWindowCommands(const PluginHostConfig& config) {
  if (HMENU windowMenu = GetSubMenu(config.menuBar, config.windowMenuPosition)) {
    AppendMenuW(windowMenu, MF_SEPARATOR, 0, nullptr);
    for (const auto& item : kWindowMenuItems)
      AppendMenuW(windowMenu, MF_STRING, item.command, WideFromGbk(item.text).c_str());
  }
}

std::string PluginHost::StatusText() const {
  // ASCII digits are the same bytes in GBK, so the concatenated text stays GBK.
  return "插件：已加载 " + std::to_string(outcome_.loaded) + " 个，失败 " + std::to_string(outcome_.failed) + " 个";
}

void PluginHost::SetClientBounds(int left, int top, int width, int height) {
  if (active_) host_->SetClientBounds(left, top, width, height);
}

void PluginHost::ShowClient(bool shown) {
  if (HWND client = host_->Client()) {
    ShowWindow(client, shown ? SW_SHOW : SW_HIDE);
    // The position and size are kept, and the client is only raised above its sibling windows in
    // the frame.
    if (shown) SetWindowPos(client, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

PluginCommand PluginHost::OnCommand(UINT command) {
  if (!active_) return PluginCommand::kNotMine;
  const auto& list = plugins_;
  // For example, command 20101 with two plugins passes the check and selects entry 1.
  if (command >= kFirstPluginCommand && command < kFirstPluginCommand + list.size()) {
    HWND child = list[command - kFirstPluginCommand].hostWindow;
    // A stale or absent child still counts as handled, so the main window does not process the
    // identifier itself.
    if (child == nullptr || !IsWindow(child)) return PluginCommand::kHandled;
    ShowClient(true);
    host_->ActivateChild(child);
    return PluginCommand::kPluginChosen;
  }
  switch (command) {
    case kCascade: host_->Cascade(); return PluginCommand::kHandled;
    case kTileHorizontally: host_->TileHorizontally(); return PluginCommand::kHandled;
    case kTileVertically: host_->TileVertically(); return PluginCommand::kHandled;
    case kArrangeIcons: host_->ArrangeIcons(); return PluginCommand::kHandled;
    case kNext: host_->ActivateNext(); return PluginCommand::kHandled;
    case kPrevious: host_->ActivatePrevious(); return PluginCommand::kHandled;
    case kCloseChild: host_->CloseActive(); return PluginCommand::kHandled;
    default: return PluginCommand::kNotMine;
  }
}

bool PluginHost::TranslateAccelerator(MSG* message) const {
  HWND client = host_->Client();
  // Short-circuiting means that Ctrl+F4 and Ctrl+F6 are translated only while the client is
  // visible, and not while another page hides it.
  return client != nullptr && IsWindowVisible(client) && TranslateMDISysAccel(client, message);
}

}  // namespace tessor::plugins
