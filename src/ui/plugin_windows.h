// PluginWindows: what the main window asks of the plugins' windows. The window knows the
// plugins through this interface only; the program's main hands it an implementation
// over the plugin host (ui/main_plugin_windows.h), so the window layer stays apart from
// the plugin layer.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessor::ui {

// The main window's parts the plugins use.
struct PluginWindowsPlace {
  HWND mainWindow = nullptr;
  HMENU menuBar = nullptr;
  int windowMenuPosition = 0;  // position of "窗口(W)" in the menu bar
  int pluginMenuPosition = 0;  // position of "插件(P)" in the menu bar
};

// What a menu command was to the plugins.
enum class PluginWindowsCommand { kNotMine, kHandled, kPluginChosen };

class PluginWindows {
 public:
  virtual ~PluginWindows() = default;

  // Loads the plugins of folder (none: the folder `Plugin` beside the program) into
  // the main window; how many files loaded and failed.
  struct Outcome {
    int loaded = 0;
    int failed = 0;
  };
  virtual Outcome Start(const PluginWindowsPlace& place, const std::optional<std::filesystem::path>& folder) = 0;
  // Whether a plugin loaded, making the main window the frame of the plugins' children.
  virtual bool Active() const = 0;
  // The status bar's text of the outcome (GBK).
  virtual std::string StatusText() const = 0;
  // The place of the children's client, in main-window client coordinates.
  virtual void SetClientBounds(int left, int top, int width, int height) = 0;
  virtual void ShowClient(bool shown) = 0;
  virtual PluginWindowsCommand OnCommand(UINT command) = 0;
  // Whether message was a key of the children (Ctrl+F4, Ctrl+F6), already handled.
  virtual bool TranslateAccelerator(MSG* message) const = 0;
};

// Makes the plugin windows of one main window.
using PluginWindowsFactory = std::function<std::unique_ptr<PluginWindows>()>;

}  // namespace tessor::ui
