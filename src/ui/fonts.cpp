/*
 * Picks a font face by asking GDI whether each name in a list is installed, in list order, and
 * creates a 12-pixel font in the first one found. CreateCodeFont uses this with a fixed list of
 * fixed-width faces and falls back to a font chosen by GDI from charset and pitch alone.
 */
#include "ui/fonts.h"

namespace tessor::ui {

namespace {

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Returning 0 stops the enumeration after the first match; one match is enough.
  return 0;
}

// Fixed-width faces that have Chinese glyphs, the likeliest first.
constexpr const wchar_t* kCodeFontFaces[] = {
    L"NSimSun", L"WenQuanYi Micro Hei Mono", L"WenQuanYi Zen Hei Mono", L"Noto Sans Mono CJK SC", L"Sarasa Mono SC",
    L"SimSun"};

}  // namespace

HFONT CreateFontOfFirstInstalledFace(std::span<const wchar_t* const> faces, BYTE charset, BYTE pitchAndFamily) {
  HDC dc = GetDC(nullptr);
  const wchar_t* face = nullptr;
  for (const wchar_t* candidate : faces) {
    LOGFONTW query{};
    // DEFAULT_CHARSET matches the face in any charset, so the check depends only on the name.
    query.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(query.lfFaceName, candidate, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(dc, &query, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    if (found) {
      face = candidate;
      break;
    }
  }
  ReleaseDC(nullptr, dc);
  if (!face) return nullptr;
  // A negative height asks for a character height of 12 rather than a cell height.
  return CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     CLEARTYPE_QUALITY, pitchAndFamily, face);
}

HFONT CreateCodeFont() {
  if (HFONT font = CreateFontOfFirstInstalledFace(kCodeFontFaces, GB2312_CHARSET, FIXED_PITCH | FF_MODERN)) return font;
  // With no face name, GDI picks a face from the GB2312 charset and fixed pitch.
  return CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, nullptr);
}

}  // namespace tessor::ui
