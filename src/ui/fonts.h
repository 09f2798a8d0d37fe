// The window's fonts: the first face of a list that is installed.
#pragma once

#include <windows.h>

#include <span>

namespace tessor::ui {

// A font of 12 pixels in the first of `faces` that the system has, or nullptr when it
// has none of them.
HFONT CreateFontOfFirstInstalledFace(std::span<const wchar_t* const> faces, BYTE charset, BYTE pitchAndFamily);

}  // namespace tessor::ui
