#include "ui/fonts.h"

namespace tessor::ui {

namespace {

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

}  // namespace

HFONT CreateFontOfFirstInstalledFace(std::span<const wchar_t* const> faces, BYTE charset, BYTE pitchAndFamily) {
  HDC dc = GetDC(nullptr);
  const wchar_t* face = nullptr;
  for (const wchar_t* candidate : faces) {
    LOGFONTW query{};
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
  return CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     CLEARTYPE_QUALITY, pitchAndFamily, face);
}

}  // namespace tessor::ui
