// The system's GBK texts as the UTF-16 texts of the Windows W functions, and back: the
// one place of the Windows builds where code page 936 is named, so that the window, the
// plugin host and the command-line tool show Chinese right on any Windows locale.
// Windows only (compiled into tessor_text for Windows targets).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessor {

// GBK to UTF-16; a byte sequence that is no GBK character becomes the system's default
// character for it.
std::wstring WideFromGbk(std::string_view gbk);

// As WideFromGbk, but none when any byte sequence of gbk is no GBK character.
std::optional<std::wstring> StrictWideFromGbk(std::string_view gbk);

// UTF-16 to GBK; characters GBK lacks become "?".
std::string GbkFromWide(std::wstring_view wide);

}  // namespace tessor
