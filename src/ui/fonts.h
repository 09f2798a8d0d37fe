// The window's fonts: the first face of a list that is installed.
#pragma once

#include <windows.h>

#include <span>

namespace tessor::ui {

// A font of 12 pixels in the first of `faces` that the system has, or nullptr when it
// has none of them.
HFONT CreateFontOfFirstInstalledFace(std::span<const wchar_t* const> faces, BYTE charset, BYTE pitchAndFamily);

// The font of code (pseudo-code, instructions, bytes): fixed-width, with Chinese glyphs,
// 12 pixels; the first installed of a list of such faces, else the system's fixed-width
// font for GB2312. Never nullptr; the caller deletes it.
HFONT CreateCodeFont();

}  // namespace tessor::ui
