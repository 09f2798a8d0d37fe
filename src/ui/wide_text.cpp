/*
 * Converts between code page 936 (GBK) byte text and wide text with the Win32 conversion calls;
 * each conversion first asks for the output length, then converts into a buffer of exactly that
 * size.
 */
#include "ui/wide_text.h"

#include <windows.h>

namespace tessor::ui {

namespace {
constexpr UINT kGbk = 936;
}

std::wstring Wide(std::string_view gbk) {
  // Empty input returns at once, so the conversion calls are never given a zero length.
  if (gbk.empty()) return {};
  const int n = MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), out.data(), n);
  return out;
}

std::string Gbk(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(kGbk, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kGbk, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A path's native form is already wide on Windows, so it goes straight through Gbk.
std::string GbkPath(const std::filesystem::path& path) { return Gbk(path.native()); }

}  // namespace tessor::ui
