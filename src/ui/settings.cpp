/*
 * Reads and writes the window's remembered settings in an INI file through the Windows
 * private-profile functions. LoadSettings reads each key on its own with ReadValue, checks numbers
 * with ParseInteger and the four sides with ReadPlace, and drops recent paths that repeat another
 * in letter case only. SaveSettings first replaces the file with an empty Unicode one, then writes
 * every key, then flushes the profile cache. AddRecentFile, RemoveRecentFile and loading all use
 * SameFile's case-insensitive comparison, and PlaceOnMonitor checks a saved place against the
 * nearest monitor before it is used.
 */
#include "ui/settings.h"

#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <string_view>

namespace tessor::ui {

namespace {

// The file's sections and keys.
constexpr wchar_t kWindowSection[] = L"Window";
constexpr wchar_t kAnalysisSection[] = L"Analysis";
constexpr wchar_t kRecentSection[] = L"Recent";
// Indexed in RECT member order, so ReadPlace and SaveSettings both map index 0 to 3 onto left,
// top, right and bottom.
constexpr const wchar_t* kPlaceKeys[] = {L"Left", L"Top", L"Right", L"Bottom"};
constexpr wchar_t kMaximisedKey[] = L"Maximised";
constexpr wchar_t kLengthKey[] = L"Length";
// Recent keys are File1, File2 and so on, numbered from 1 up to kRecentFileCount.
constexpr wchar_t kRecentKeyPrefix[] = L"File";

// A saved place smaller than this, or larger than the coordinates of a window may be,
// is not one the window had.
constexpr int kSmallestSide = 100;
// ParseInteger rejects any magnitude above this, so a side saved as 40000 gives no place at all.
constexpr int kLargestCoordinate = 32767;
// Of a place this much must lie on a monitor, its top edge (the caption) included.
constexpr int kVisibleWidth = 100;
constexpr int kVisibleCaption = 20;

// Returns the text of `key` in `section`, or none when the profile functions fall back to the
// marker because the key is absent; the value is read into a 4096-character buffer.
std::optional<std::wstring> ReadValue(const std::filesystem::path& file, const wchar_t* section, const wchar_t* key) {
  // A marker that no saved value has tells a missing key from an empty one.
  constexpr wchar_t kMissing[] = L"\x01";
  std::wstring value(4096, L'\0');
  const DWORD n =
      GetPrivateProfileStringW(section, key, kMissing, value.data(), static_cast<DWORD>(value.size()), file.c_str());
  // n counts the characters copied without the terminating null, so the resize leaves exactly the
  // value.
  value.resize(n);
  if (value == kMissing) return std::nullopt;
  return value;
}

// A decimal integer, with an optional minus sign, and nothing else.
std::optional<int> ParseInteger(const std::wstring& text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == L'-';
  if (negative) ++at;
  if (at == text.size()) return std::nullopt;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return std::nullopt;
    value = value * 10 + (text[at] - L'0');
    if (value > kLargestCoordinate) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

// All four sides must be present and numeric, or there is no place. A place narrower or shorter
// than kSmallestSide is also refused: left 10 and right 90 is 80 wide. Inverted sides give a
// negative size and are refused the same way.
std::optional<RECT> ReadPlace(const std::filesystem::path& file) {
  int sides[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto value = ReadValue(file, kWindowSection, kPlaceKeys[i]);
    const auto number = value ? ParseInteger(*value) : std::nullopt;
    if (!number) return std::nullopt;
    sides[i] = *number;
  }
  const RECT place{sides[0], sides[1], sides[2], sides[3]};
  if (place.right - place.left < kSmallestSide || place.bottom - place.top < kSmallestSide) return std::nullopt;
  return place;
}

// Compares the texts character by character through towlower, so paths that differ only in letter
// case count as one file.
bool SameFile(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

// Makes `file` an empty Unicode INI file (a UTF-16LE byte order mark), so that the
// profile functions keep its texts as they are on any code page.
bool StartUnicodeFile(const std::filesystem::path& file) {
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());  // forget what was read of it
  std::error_code error;
  // A folder that could not be made is not reported here; the stream then fails to open, and the
  // function returns false.
  std::filesystem::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write("\xFF\xFE", 2);
  // False when the file could not be opened or the two bytes could not be written, and
  // SaveSettings then writes nothing.
  return static_cast<bool>(out);
}

}  // namespace

// The folder string is freed whether or not the lookup succeeded. An empty result makes
// LoadSettings return defaults and SaveSettings return false.
std::filesystem::path DefaultSettingsFile() {
  PWSTR folder = nullptr;
  std::filesystem::path file;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)) && folder)
    file = std::filesystem::path(folder) / L"Tessor" / L"tessor.ini";
  CoTaskMemFree(folder);
  return file;
}

// An empty path, or anything that is not a regular file, gives the defaults without reading. Each
// setting is read independently, so one damaged key leaves the others intact. Maximised is true
// only for the exact number 1, and an empty Length counts as absent.
WindowSettings LoadSettings(const std::filesystem::path& file) {
  WindowSettings settings;
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return settings;
  settings.normalPlace = ReadPlace(file);
  if (const auto maximised = ReadValue(file, kWindowSection, kMaximisedKey))
    settings.maximised = ParseInteger(*maximised).value_or(0) == 1;
  if (auto length = ReadValue(file, kAnalysisSection, kLengthKey); length && !length->empty())
    settings.lengthText = std::move(*length);
  // Gaps are skipped rather than ending the list, so a missing File1 with File2 present still
  // gives one entry. A later path that equals an earlier one but for case is dropped.
  for (std::size_t i = 1; i <= kRecentFileCount; ++i) {
    const std::wstring key = kRecentKeyPrefix + std::to_wstring(i);
    const auto path = ReadValue(file, kRecentSection, key.c_str());
    if (!path || path->empty()) continue;
    const bool seen = std::any_of(settings.recentFiles.begin(), settings.recentFiles.end(),
                                  [&](const std::wstring& other) { return SameFile(other, *path); });
    if (!seen) settings.recentFiles.push_back(*path);
  }
  return settings;
}

// The file is started empty, so any key not written now, such as a place that is absent, is gone
// afterwards. Once a write fails `written` stays false, but the later writes still run.
bool SaveSettings(const std::filesystem::path& file, const WindowSettings& settings) {
  if (file.empty() || !StartUnicodeFile(file)) return false;
  bool written = true;
  const auto write = [&](const wchar_t* section, const wchar_t* key, const std::wstring& value) {
    written = WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) && written;
  };
  if (settings.normalPlace) {
    const RECT& r = *settings.normalPlace;
    const LONG sides[4] = {r.left, r.top, r.right, r.bottom};
    for (int i = 0; i < 4; ++i) write(kWindowSection, kPlaceKeys[i], std::to_wstring(sides[i]));
  }
  write(kWindowSection, kMaximisedKey, settings.maximised ? L"1" : L"0");
  if (settings.lengthText) write(kAnalysisSection, kLengthKey, *settings.lengthText);
  // Only the first kRecentFileCount paths are saved, as File1, File2 and so on.
  for (std::size_t i = 0; i < settings.recentFiles.size() && i < kRecentFileCount; ++i)
    write(kRecentSection, (kRecentKeyPrefix + std::to_wstring(i + 1)).c_str(), settings.recentFiles[i]);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());  // to the disk now
  return written;
}

// Removing first means a path already in the list, in any letter case, moves to the front with the
// new spelling instead of appearing twice. For example, [a, B, c] plus b gives [b, a, c].
void AddRecentFile(std::vector<std::wstring>& recent, const std::wstring& path) {
  RemoveRecentFile(recent, path);
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentFileCount) recent.resize(kRecentFileCount);
}

void RemoveRecentFile(std::vector<std::wstring>& recent, const std::wstring& path) {
  std::erase_if(recent, [&](const std::wstring& other) { return SameFile(other, path); });
}

// The place is kept when at least kVisibleWidth pixels of it overlap the work area and its top
// edge lies between the area's top and kVisibleCaption above its bottom. Example: area
// 0,0-1920,1040 and place 1900,50-2700,650. The overlap is 20 wide, so the place moves to left
// clamp(1900, 0, 1120) = 1120, giving 1120,50-1920,650.
RECT PlaceOnMonitor(const RECT& place) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromRect(&place, MONITOR_DEFAULTTONEAREST), &monitor)) return place;
  const RECT& area = monitor.rcWork;
  RECT shown{};
  // When the rectangles do not overlap, `shown` is left empty, so the width test below fails.
  IntersectRect(&shown, &place, &area);
  const bool captionShown = place.top >= area.top && place.top + kVisibleCaption <= area.bottom;
  if (shown.right - shown.left >= kVisibleWidth && captionShown) return place;
  // Shrunk to the work area where it is larger, then moved inside it.
  const LONG width = std::min(place.right - place.left, area.right - area.left);
  const LONG height = std::min(place.bottom - place.top, area.bottom - area.top);
  const LONG left = std::clamp(place.left, area.left, area.right - width);
  const LONG top = std::clamp(place.top, area.top, area.bottom - height);
  return RECT{left, top, left + width, top + height};
}

}  // namespace tessor::ui
