#include "ui/hex_view.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/address.h"
#include "text/hex.h"
#include "text/wide_gbk.h"
#include "ui/fonts.h"
#include "ui/shell_commands.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

// a * b / c without overflow (c > 0), for the scaled scroll bar of files of billions of
// rows; the 32-bit build has no 128-bit integer, so the product is formed and divided a
// bit at a time.
std::uint64_t MulDiv64(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const std::uint64_t low = aLow * bLow, middle1 = aHigh * bLow, middle2 = aLow * bHigh;
  std::uint64_t high = aHigh * bHigh;
  const std::uint64_t middle = (low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu);
  high += (middle1 >> 32) + (middle2 >> 32) + (middle >> 32);
  const std::uint64_t productLow = (middle << 32) | (low & 0xFFFFFFFFu);
  std::uint64_t quotient = 0, remainder = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const bool carry = remainder >> 63;
    remainder = (remainder << 1) | ((bit >= 64 ? high >> (bit - 64) : productLow >> bit) & 1);
    if (carry || remainder >= c) {
      remainder -= c;
      if (bit < 64) quotient |= std::uint64_t{1} << bit;
    }
  }
  return quotient;
}

// The places of a row, in character cells from the left margin: the offset, two blanks,
// the bytes (two digits and a blank each, one more blank after the eighth), two blanks,
// the text (one cell a byte, and one more for a character that runs past the row's end).
constexpr int kMarginPixels = 4;
constexpr int kGapCells = 2;
constexpr int kByteCells = 3;
constexpr int kHalfGapCells = 1;
constexpr int kTextCells = kHexRowBytes + 1;
// A GBK character begins with a byte of 81-FE, then one of 40-7E or 80-FE.
constexpr std::uint8_t kFirstLead = 0x81, kLastLead = 0xFE;
// How far back the start of a row looks for where a character begins.
constexpr std::uint64_t kCharacterSyncLimit = 4096;
// The scroll bar's positions are ints: beyond this many rows its range is scaled.
constexpr std::uint64_t kScrollUnits = 1u << 30;
constexpr int kWheelRows = 3;
// Sent to children after their top-level window's DPI changed (Windows 10 1703 on).
constexpr UINT kDpiChangedAfterParent = 0x02E3;

constexpr COLORREF kOffsetColour = RGB(0x1F, 0x4E, 0x9C);
constexpr COLORREF kZeroColour = RGB(0xA0, 0xA0, 0xA0);
constexpr COLORREF kHeaderBackColour = RGB(0xF0, 0xF0, 0xF0);
constexpr COLORREF kCursorBackColour = RGB(0x33, 0x66, 0xCC);
constexpr COLORREF kCursorTextColour = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kCursorUnfocusedColour = RGB(0xC8, 0xD8, 0xF0);
constexpr COLORREF kCursorTwinColour = RGB(0xFF, 0xE8, 0xA0);  // the cursor's byte on the other side

bool IsLead(std::uint8_t b) { return b >= kFirstLead && b <= kLastLead; }
bool IsTrail(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// One character of a row's text: the cell it starts at, how many cells (bytes) it takes.
struct TextCell {
  int cell;
  int cells;
  wchar_t character;
};

struct ViewState {
  SharedFileBytes bytes;
  HFONT font = nullptr;
  int cellWidth = 7;
  int lineHeight = 16;
  std::uint64_t topRow = 0;
  std::uint64_t cursor = 0;
  bool focused = false;
};

ViewState* StateOf(HWND window) { return reinterpret_cast<ViewState*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

ByteView Bytes(const ViewState& state) { return state.bytes ? state.bytes->View() : ByteView(); }

std::uint64_t RowCount(const ViewState& state) { return (Bytes(state).size() + kHexRowBytes - 1) / kHexRowBytes; }

int OffsetCells(const ViewState& state) { return OffsetDigits(Bytes(state).size()); }
int HexCell(const ViewState& state, int byte) {
  return OffsetCells(state) + kGapCells + kByteCells * byte + (byte >= kHexRowBytes / 2 ? kHalfGapCells : 0);
}
int TextStartCell(const ViewState& state) { return HexCell(state, kHexRowBytes - 1) + kByteCells - 1 + kGapCells; }

// Whether the row starting at `start` begins with the second byte of a character that
// begins on the row before: the lead bytes just before it pair up from the first of
// them, so an odd run ends with a lead that takes the row's first byte.
bool StartsInsideCharacter(ByteView file, std::uint64_t start) {
  if (start == 0 || start >= file.size() || !IsTrail(file.U8(start))) return false;
  std::uint64_t run = 0;
  while (run < kCharacterSyncLimit && run < start && IsLead(file.U8(start - 1 - run))) ++run;
  return run % 2 == 1;
}

// The character of a lead and a trail byte, or none when GBK has none there that shows.
std::optional<wchar_t> GbkCharacter(std::uint8_t lead, std::uint8_t trail) {
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  const std::optional<std::wstring> wide = StrictWideFromGbk(std::string_view(pair, 2));
  if (!wide || wide->size() != 1) return std::nullopt;
  const wchar_t c = (*wide)[0];
  if (c < 0x80 || (c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD) return std::nullopt;  // none, or private use
  return c;
}

// The text of the row starting at `start`: each character at its cell.
std::vector<TextCell> RowText(ByteView file, std::uint64_t start) {
  std::vector<TextCell> text;
  const std::uint64_t end = std::min<std::uint64_t>(start + kHexRowBytes, file.size());
  std::uint64_t at = start;
  if (StartsInsideCharacter(file, start)) {
    text.push_back({0, 1, L' '});
    ++at;
  }
  while (at < end) {
    const int cell = static_cast<int>(at - start);
    const std::uint8_t b = file.U8(at);
    if (b >= 0x20 && b <= 0x7E) {
      text.push_back({cell, 1, static_cast<wchar_t>(b)});
      ++at;
      continue;
    }
    // A pair may take its trail byte from the next row.
    if (IsLead(b) && at + 1 < file.size() && IsTrail(file.U8(at + 1))) {
      if (const auto c = GbkCharacter(b, file.U8(at + 1))) {
        text.push_back({cell, 2, *c});
      } else {
        text.push_back({cell, 1, L'.'});
        if (at + 1 < end) text.push_back({cell + 1, 1, L'.'});
      }
      at += 2;
      continue;
    }
    text.push_back({cell, 1, L'.'});
    ++at;
  }
  return text;
}

std::wstring HexByte(std::uint8_t b) { return Wide(ByteToHex(b)); }

std::wstring OffsetText(const ViewState& state, std::uint64_t offset) {
  return Wide(HexDigits(offset, OffsetCells(state)));
}

// ---- scrolling ----

int VisibleRows(HWND window, const ViewState& state) {
  RECT client{};
  GetClientRect(window, &client);
  return std::max(1, static_cast<int>((client.bottom - state.lineHeight) / std::max(state.lineHeight, 1)));
}

std::uint64_t MaxTopRow(HWND window, const ViewState& state) {
  const std::uint64_t rows = RowCount(state);
  const auto visible = static_cast<std::uint64_t>(VisibleRows(window, state));
  return rows > visible ? rows - visible : 0;
}

bool ScaledScroll(const ViewState& state) { return RowCount(state) > kScrollUnits; }

void UpdateScrollBar(HWND window, const ViewState& state) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  const std::uint64_t rows = RowCount(state);
  const auto visible = static_cast<std::uint64_t>(VisibleRows(window, state));
  if (!ScaledScroll(state)) {
    info.nMin = 0;
    info.nMax = rows == 0 ? 0 : static_cast<int>(rows - 1);
    info.nPage = static_cast<UINT>(std::min(visible, std::max<std::uint64_t>(rows, 1)));
    info.nPos = static_cast<int>(state.topRow);
  } else {
    // Positions 0 .. kScrollUnits - page stand for the top rows 0 .. the last top row.
    const std::uint64_t page =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(MulDiv64(visible, kScrollUnits, rows)));
    const std::uint64_t maxTop = std::max<std::uint64_t>(MaxTopRow(window, state), 1);
    info.nMin = 0;
    info.nMax = static_cast<int>(kScrollUnits - 1);
    info.nPage = static_cast<UINT>(page);
    info.nPos = static_cast<int>(MulDiv64(state.topRow, kScrollUnits - page, maxTop));
  }
  SetScrollInfo(window, SB_VERT, &info, TRUE);
}

// The top row a position of the scroll bar stands for.
std::uint64_t TopRowOfPosition(HWND window, const ViewState& state, int position) {
  if (position <= 0) return 0;
  const auto pos = static_cast<std::uint64_t>(position);
  if (!ScaledScroll(state)) return pos;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_PAGE;
  GetScrollInfo(window, SB_VERT, &info);
  const std::uint64_t span = kScrollUnits - std::max<std::uint64_t>(info.nPage, 1);
  return MulDiv64(std::min(pos, span), MaxTopRow(window, state), span);
}

void ScrollTo(HWND window, ViewState& state, std::uint64_t top) {
  top = std::min(top, MaxTopRow(window, state));
  if (top == state.topRow) return;
  state.topRow = top;
  UpdateScrollBar(window, state);
  InvalidateRect(window, nullptr, FALSE);
}

void ScrollBy(HWND window, ViewState& state, std::int64_t rows) {
  if (rows < 0) {
    const auto up = static_cast<std::uint64_t>(-rows);
    ScrollTo(window, state, state.topRow > up ? state.topRow - up : 0);
  } else {
    ScrollTo(window, state, state.topRow + static_cast<std::uint64_t>(rows));
  }
}

void OnVScroll(HWND window, ViewState& state, int code) {
  const auto page = static_cast<std::int64_t>(VisibleRows(window, state));
  switch (code) {
    case SB_LINEUP: ScrollBy(window, state, -1); break;
    case SB_LINEDOWN: ScrollBy(window, state, 1); break;
    case SB_PAGEUP: ScrollBy(window, state, -page); break;
    case SB_PAGEDOWN: ScrollBy(window, state, page); break;
    case SB_TOP: ScrollTo(window, state, 0); break;
    case SB_BOTTOM: ScrollTo(window, state, MaxTopRow(window, state)); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The 32-bit position of the drag (the message carries only 16 bits of it).
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(window, SB_VERT, &info);
      ScrollTo(window, state, TopRowOfPosition(window, state, info.nTrackPos));
      break;
    }
    default: break;
  }
}

// ---- the cursor ----

void TellParent(HWND window) {
  NMHDR header{};
  header.hwndFrom = window;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
  header.code = kHexCursorMoved;
  SendMessageW(GetParent(window), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Puts the cursor on `offset` (clamped to the last byte); `rowOnTop`: a row off screen
// becomes the top row, else the view scrolls only as far as it must.
void MoveCursor(HWND window, ViewState& state, std::uint64_t offset, bool rowOnTop) {
  const std::uint64_t size = Bytes(state).size();
  if (size == 0) return;
  state.cursor = std::min(offset, size - 1);
  const std::uint64_t row = state.cursor / kHexRowBytes;
  const auto visible = static_cast<std::uint64_t>(VisibleRows(window, state));
  if (row < state.topRow || row >= state.topRow + visible)
    ScrollTo(window, state, rowOnTop || row < state.topRow ? row : row - visible + 1);
  InvalidateRect(window, nullptr, FALSE);
  TellParent(window);
}

// The cursor one step, a row or a page up (negative) or down: it keeps its column and
// stops at the first or the last row; a page also scrolls the view a page.
void MoveCursorBy(HWND window, ViewState& state, std::int64_t delta) {
  const std::uint64_t size = Bytes(state).size();
  if (size == 0) return;
  const std::uint64_t step = static_cast<std::uint64_t>(delta < 0 ? -delta : delta);
  const std::uint64_t last = size - 1;
  std::uint64_t target = state.cursor;
  if (delta < 0) {
    if (state.cursor >= step) target = state.cursor - step;
    else if (step >= kHexRowBytes) target = state.cursor % kHexRowBytes;  // the first row
    else return;
  } else {
    if (last - state.cursor >= step) target = state.cursor + step;
    else if (step >= kHexRowBytes && state.cursor / kHexRowBytes < last / kHexRowBytes)
      target = std::min(last, last - last % kHexRowBytes + state.cursor % kHexRowBytes);  // the last row
    else return;
  }
  const std::uint64_t rows = step / kHexRowBytes;
  if (rows > 1) ScrollBy(window, state, delta < 0 ? -static_cast<std::int64_t>(rows) : static_cast<std::int64_t>(rows));
  MoveCursor(window, state, target, false);
}

void OnKeyDown(HWND window, ViewState& state, WPARAM key) {
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const auto page = static_cast<std::int64_t>(VisibleRows(window, state)) * kHexRowBytes;
  const std::uint64_t size = Bytes(state).size();
  switch (key) {
    case VK_LEFT: MoveCursorBy(window, state, -1); break;
    case VK_RIGHT: MoveCursorBy(window, state, 1); break;
    case VK_UP: MoveCursorBy(window, state, -kHexRowBytes); break;
    case VK_DOWN: MoveCursorBy(window, state, kHexRowBytes); break;
    case VK_PRIOR: MoveCursorBy(window, state, -page); break;
    case VK_NEXT: MoveCursorBy(window, state, page); break;
    case VK_HOME: MoveCursor(window, state, control ? 0 : state.cursor - state.cursor % kHexRowBytes, false); break;
    case VK_END:
      if (size == 0) break;
      MoveCursor(window, state,
                 control ? size - 1 : std::min(size - 1, state.cursor - state.cursor % kHexRowBytes + kHexRowBytes - 1),
                 false);
      break;
    default: break;
  }
}

// The byte under a point of the client, or none.
std::optional<std::uint64_t> ByteAt(const ViewState& state, int x, int y) {
  if (y < state.lineHeight || state.cellWidth <= 0) return std::nullopt;
  const std::uint64_t row = state.topRow + static_cast<std::uint64_t>((y - state.lineHeight) / state.lineHeight);
  const int cell = (x - kMarginPixels) / state.cellWidth;
  if (x < kMarginPixels) return std::nullopt;
  std::optional<int> byte;
  for (int b = 0; b < kHexRowBytes; ++b)
    if (cell >= HexCell(state, b) && cell < HexCell(state, b) + 2) byte = b;
  const int text = TextStartCell(state);
  if (cell >= text && cell < text + kHexRowBytes) byte = cell - text;
  if (!byte) return std::nullopt;
  const std::uint64_t offset = row * kHexRowBytes + static_cast<std::uint64_t>(*byte);
  if (offset >= Bytes(state).size()) return std::nullopt;
  return offset;
}

// ---- painting ----

void CellText(HDC dc, const ViewState& state, int cell, int y, const std::wstring& text, COLORREF colour) {
  SetTextColor(dc, colour);
  TextOutW(dc, kMarginPixels + cell * state.cellWidth, y, text.c_str(), static_cast<int>(text.size()));
}

void FillCells(HDC dc, const ViewState& state, int cell, int cells, int y, COLORREF colour) {
  RECT r{kMarginPixels + cell * state.cellWidth, y, kMarginPixels + (cell + cells) * state.cellWidth,
         y + state.lineHeight};
  SetDCBrushColor(dc, colour);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void PaintHeader(HDC dc, const ViewState& state, const RECT& client) {
  RECT strip{0, 0, client.right, state.lineHeight};
  SetDCBrushColor(dc, kHeaderBackColour);
  FillRect(dc, &strip, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  CellText(dc, state, 0, 0, Wide("偏移"), grey);
  for (int b = 0; b < kHexRowBytes; ++b)
    CellText(dc, state, HexCell(state, b), 0, HexByte(static_cast<std::uint8_t>(b)), grey);
  CellText(dc, state, TextStartCell(state), 0, Wide("文本 (GBK)"), grey);
}

void PaintRow(HDC dc, const ViewState& state, std::uint64_t row, int y) {
  const ByteView file = Bytes(state);
  const std::uint64_t start = row * kHexRowBytes;
  const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  CellText(dc, state, 0, y, OffsetText(state, start), kOffsetColour);
  const bool cursorHere = state.cursor / kHexRowBytes == row;
  const int cursorByte = static_cast<int>(state.cursor % kHexRowBytes);
  const int textStart = TextStartCell(state);
  if (cursorHere) {
    FillCells(dc, state, HexCell(state, cursorByte), 2, y, state.focused ? kCursorBackColour : kCursorUnfocusedColour);
    FillCells(dc, state, textStart + cursorByte, 1, y, kCursorTwinColour);
  }
  for (int b = 0; b < kHexRowBytes && start + static_cast<std::uint64_t>(b) < file.size(); ++b) {
    const std::uint8_t value = file.U8(start + static_cast<std::uint64_t>(b));
    COLORREF colour = value == 0 ? kZeroColour : ink;
    if (cursorHere && b == cursorByte && state.focused) colour = kCursorTextColour;
    CellText(dc, state, HexCell(state, b), y, HexByte(value), colour);
  }
  // The text in one call, each character placed on its cells whatever the font's widths.
  const std::vector<TextCell> text = RowText(file, start);
  if (text.empty()) return;
  std::wstring characters;
  std::vector<INT> advances;
  for (const TextCell& c : text) {
    characters.push_back(c.character);
    advances.push_back(c.cells * state.cellWidth);
  }
  SetTextColor(dc, ink);
  ExtTextOutW(dc, kMarginPixels + (textStart + text.front().cell) * state.cellWidth, y, 0, nullptr, characters.c_str(),
              static_cast<UINT>(characters.size()), advances.data());
}

void Paint(HWND window, HDC target) {
  ViewState* state = StateOf(window);
  RECT client{};
  GetClientRect(window, &client);
  if (!state || client.right <= 0 || client.bottom <= 0) return;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, state->font);
  SetDCBrushColor(dc, GetSysColor(COLOR_WINDOW));
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  PaintHeader(dc, *state, client);
  const std::uint64_t rows = RowCount(*state);
  for (int line = 0; line <= VisibleRows(window, *state); ++line) {
    const std::uint64_t row = state->topRow + static_cast<std::uint64_t>(line);
    if (row >= rows) break;
    PaintRow(dc, *state, row, state->lineHeight * (line + 1));
  }
  BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The code font at the window's DPI (its 12 pixels are the design's, at 96).
HFONT CodeFontFor(HWND window) {
  HFONT font = CreateCodeFont();
  const int dpi = WindowDpi(window);
  LOGFONTW log{};
  if (dpi == kDesignDpi || !GetObjectW(font, sizeof(log), &log)) return font;
  log.lfHeight = ScaleForDpi(log.lfHeight, dpi);
  HFONT scaled = CreateFontIndirectW(&log);
  if (!scaled) return font;
  DeleteObject(font);
  return scaled;
}

void MeasureFont(HWND window, ViewState& state) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, state.font);
  SIZE digit{};
  GetTextExtentPoint32W(dc, L"0", 1, &digit);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  state.cellWidth = std::max<int>(digit.cx, 1);
  state.lineHeight = std::max<int>(metrics.tmHeight + 2, 1);
}

LRESULT CALLBACK HexViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ViewState* state = StateOf(window);
  switch (message) {
    case WM_NCCREATE: SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ViewState)); break;
    case WM_CREATE:
      state->font = CodeFontFor(window);
      MeasureFont(window, *state);
      UpdateScrollBar(window, *state);
      return 0;
    case kDpiChangedAfterParent:
      if (state) {
        HFONT old = state->font;
        state->font = CodeFontFor(window);
        if (old) DeleteObject(old);
        MeasureFont(window, *state);
        state->topRow = std::min(state->topRow, MaxTopRow(window, *state));
        UpdateScrollBar(window, *state);
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_NCDESTROY:
      if (state && state->font) DeleteObject(state->font);
      delete state;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT: return 0;  // the view keeps its fixed-width font
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state ? state->font : nullptr);
    case WM_SIZE:
      if (state) {
        state->topRow = std::min(state->topRow, MaxTopRow(window, *state));
        UpdateScrollBar(window, *state);
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Paint(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT: Paint(window, reinterpret_cast<HDC>(wparam)); return 0;
    case WM_VSCROLL:
      if (state) OnVScroll(window, *state, LOWORD(wparam));
      return 0;
    case WM_MOUSEWHEEL:
      if (state) ScrollBy(window, *state, -GET_WHEEL_DELTA_WPARAM(wparam) * kWheelRows / WHEEL_DELTA);
      return 0;
    case WM_KEYDOWN:
      if (state) OnKeyDown(window, *state, wparam);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      if (state)
        if (const auto offset = ByteAt(*state, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))
          MoveCursor(window, *state, *offset, false);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (state) state->focused = message == WM_SETFOCUS;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool RegisterHexViewClass() {
  static const bool registered = [] {
    WNDCLASSEXW view{};
    view.cbSize = sizeof(view);
    view.lpfnWndProc = HexViewProc;
    view.hInstance = GetModuleHandleW(nullptr);
    view.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    view.lpszClassName = kHexViewClass;
    return RegisterClassExW(&view) != 0;
  }();
  return registered;
}

void ShowHexBytes(HWND view, SharedFileBytes bytes) {
  ViewState* state = StateOf(view);
  if (!state) return;
  state->bytes = std::move(bytes);
  state->topRow = 0;
  state->cursor = 0;
  UpdateScrollBar(view, *state);
  InvalidateRect(view, nullptr, FALSE);
}

std::uint64_t HexViewCursor(HWND view) {
  const ViewState* state = StateOf(view);
  return state ? state->cursor : 0;
}

void SetHexViewCursor(HWND view, std::uint64_t offset) {
  if (ViewState* state = StateOf(view)) MoveCursor(view, *state, offset, true);
}

std::uint64_t HexViewRowCount(HWND view) {
  const ViewState* state = StateOf(view);
  return state ? RowCount(*state) : 0;
}

std::uint64_t HexViewTopRow(HWND view) {
  const ViewState* state = StateOf(view);
  return state ? state->topRow : 0;
}

int HexViewVisibleRows(HWND view) {
  const ViewState* state = StateOf(view);
  return state ? VisibleRows(view, *state) : 0;
}

RECT HexViewByteRect(HWND view, std::uint64_t offset) {
  RECT r{};
  const ViewState* state = StateOf(view);
  if (!state || offset >= Bytes(*state).size()) return r;
  const std::uint64_t row = offset / kHexRowBytes;
  const auto visible = static_cast<std::uint64_t>(VisibleRows(view, *state));
  if (row < state->topRow || row >= state->topRow + visible) return r;
  const int cell = HexCell(*state, static_cast<int>(offset % kHexRowBytes));
  r.left = kMarginPixels + cell * state->cellWidth;
  r.right = r.left + 2 * state->cellWidth;
  r.top = state->lineHeight * static_cast<int>(row - state->topRow + 1);
  r.bottom = r.top + state->lineHeight;
  return r;
}

std::wstring HexViewRowText(HWND view, std::uint64_t row) {
  const ViewState* state = StateOf(view);
  if (!state || row >= RowCount(*state)) return {};
  const ByteView file = Bytes(*state);
  const std::uint64_t start = row * kHexRowBytes;
  // Laid out on the cells the paint uses.
  std::wstring line(static_cast<std::size_t>(TextStartCell(*state) + kTextCells), L' ');
  const std::wstring offset = OffsetText(*state, start);
  line.replace(0, offset.size(), offset);
  for (int b = 0; b < kHexRowBytes && start + static_cast<std::uint64_t>(b) < file.size(); ++b)
    line.replace(static_cast<std::size_t>(HexCell(*state, b)), 2,
                 HexByte(file.U8(start + static_cast<std::uint64_t>(b))));
  // The text: one character a cell; a two-cell character fills its first cell and leaves
  // out the second.
  std::wstring text;
  int cell = 0;
  for (const TextCell& c : RowText(file, start)) {
    text.append(static_cast<std::size_t>(c.cell - cell), L' ');
    text.push_back(c.character);
    cell = c.cell + c.cells;
  }
  line.resize(static_cast<std::size_t>(TextStartCell(*state)));
  return line + text;
}

}  // namespace tessor::ui
