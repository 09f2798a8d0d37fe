// The piece of the program that sees both the window and the plugin host: the main window's
// PluginWindows over a PluginHost. Compiled into the program (and the window tests), not
// into the window library.
#pragma once

#include "ui/plugin_windows.h"

namespace tessor::ui {

// Makes, for each main window, its own plugin host.
PluginWindowsFactory PluginHostWindows();

}  // namespace tessor::ui
