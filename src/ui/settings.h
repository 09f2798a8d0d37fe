// What the window remembers between runs: its place and size, the length chooser's text
// and the files opened last, in an INI file (by default %APPDATA%\Tessor\tessor.ini).
// Nothing goes to the registry. A missing or damaged file, or a damaged value, gives
// the defaults for what it lacks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessor::ui {

// The recent files offered in "文件(F)", most recent first.
inline constexpr std::size_t kRecentFileCount = 8;

struct WindowSettings {
  // The window's place when it is neither maximised nor minimised, in screen
  // coordinates; none: where it is created.
  std::optional<RECT> normalPlace;
  bool maximised = false;
  // The length chooser's text; none: the design's.
  std::optional<std::wstring> lengthText;
  std::vector<std::wstring> recentFiles;  // at most kRecentFileCount, most recent first
};

// %APPDATA%\Tessor\tessor.ini, or empty when the folder is unknown.
std::filesystem::path DefaultSettingsFile();

// The settings of `file`; defaults for whatever is missing or not understood.
WindowSettings LoadSettings(const std::filesystem::path& file);
// Writes every setting to `file`, creating its folder; false when it could not.
bool SaveSettings(const std::filesystem::path& file, const WindowSettings& settings);

// Puts `path` first in the list, once (paths that differ only in case are one), and keeps
// at most kRecentFileCount.
void AddRecentFile(std::vector<std::wstring>& recent, const std::wstring& path);
// Takes `path` out of the list.
void RemoveRecentFile(std::vector<std::wstring>& recent, const std::wstring& path);

// A place on the screen that a monitor shows: `place` itself when enough of it is on a
// monitor, else moved (and if need be shrunk) into the work area of the nearest one.
RECT PlaceOnMonitor(const RECT& place);

}  // namespace tessor::ui
