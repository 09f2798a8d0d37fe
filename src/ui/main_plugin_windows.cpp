/*
 * Adapts a plugins::PluginHost to the main window's PluginWindows interface, passing each call
 * straight to the host. Start builds the host's configuration from the window's place and returns
 * its loaded and failed counts; OnCommand maps the host's answer onto the window's enum.
 */
#include "ui/main_plugin_windows.h"

#include "plugins/plugin_host.h"
#include "ui/main_window_design.h"

namespace tessor::ui {
namespace {

// The main window's menu commands stay below the host's.
static_assert(kCmdLast < static_cast<int>(plugins::kFirstWindowCommand));

class HostedPluginWindows final : public PluginWindows {
 public:
  Outcome Start(const PluginWindowsPlace& place, const std::optional<std::filesystem::path>& folder) override {
    const plugins::PluginHostConfig config{place.mainWindow, place.menuBar, place.windowMenuPosition,
                                           place.pluginMenuPosition};
    // With a folder the host loads from that folder's native path; otherwise Start gets the
    // configuration alone.
    const plugins::LoadOutcome outcome = folder ? host_.StartFrom(config, folder->native()) : host_.Start(config);
    return {outcome.loaded, outcome.failed};
  }
  bool Active() const override { return host_.Active(); }
  std::string StatusText() const override { return host_.StatusText(); }
  void SetClientBounds(int left, int top, int width, int height) override {
    host_.SetClientBounds(left, top, width, height);
  }
  void ShowClient(bool shown) override { host_.ShowClient(shown); }
  PluginWindowsCommand OnCommand(UINT command) override {
    switch (host_.OnCommand(command)) {
      case plugins::PluginCommand::kPluginChosen: return PluginWindowsCommand::kPluginChosen;
      case plugins::PluginCommand::kHandled: return PluginWindowsCommand::kHandled;
      case plugins::PluginCommand::kNotMine: break;
    }
    // Any answer not matched above also ends here, so the main window handles the command itself.
    return PluginWindowsCommand::kNotMine;
  }
  bool TranslateAccelerator(MSG* message) const override { return host_.TranslateAccelerator(message); }

 private:
  plugins::PluginHost host_;
};

}  // namespace

PluginWindowsFactory PluginHostWindows() {
  // Every call makes a new host, so each window gets plugins of its own.
  return [] { return std::make_unique<HostedPluginWindows>(); };
}

}  // namespace tessor::ui
