/*
 * Converts between GBK bytes and UTF-16 with the Windows code page 936 calls. Each conversion
 * calls Windows twice: once to measure the result and once to fill a buffer of that size.
 */
#include "text/wide_gbk.h"

#include <windows.h>

namespace tessor {
namespace {

constexpr UINT kGbkCodePage = 936;

std::optional<std::wstring> ToWide(std::string_view gbk, DWORD flags) {
  // An empty input returns empty without calling Windows, because a measured length of zero below
  // would count as failure.
  if (gbk.empty()) return std::wstring();
  const int size = static_cast<int>(gbk.size());
  const int length = MultiByteToWideChar(kGbkCodePage, flags, gbk.data(), size, nullptr, 0);
  // A failed measurement gives the strict caller its "not GBK" answer when MB_ERR_INVALID_CHARS is
  // set. WideFromGbk turns the failure into an empty string.
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kGbkCodePage, flags, gbk.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring WideFromGbk(std::string_view gbk) { return ToWide(gbk, 0).value_or(std::wstring()); }

std::optional<std::wstring> StrictWideFromGbk(std::string_view gbk) { return ToWide(gbk, MB_ERR_INVALID_CHARS); }

std::string GbkFromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(kGbkCodePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string gbk(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(kGbkCodePage, 0, wide.data(), size, gbk.data(), length, nullptr, nullptr);
  return gbk;
}

}  // namespace tessor
