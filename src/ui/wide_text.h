// The window's names for the conversions between the system's GBK texts and the wide
// texts of the W functions; the conversion itself is text/wide_gbk's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/wide_gbk.h"

namespace tessor::ui {

inline std::wstring Wide(std::string_view gbk) { return WideFromGbk(gbk); }
inline std::string Gbk(std::wstring_view wide) { return GbkFromWide(wide); }
// A file path as the system's GBK text.
inline std::string GbkPath(const std::filesystem::path& path) { return GbkFromWide(path.native()); }

}  // namespace tessor::ui
