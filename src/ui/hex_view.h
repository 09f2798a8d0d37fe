// The page "十六进制": the analysed file as rows of 16 bytes, each row its offset, the bytes
// in hexadecimal and their text as GBK (a lead and a trail byte show one Chinese
// character; control and invalid bytes show "."). The window paints only the rows on
// screen, straight from the file's bytes, so a file of any size scrolls alike; its
// scroll bar scales its range when the rows outgrow the bar's 32-bit positions. A cursor
// marks one byte: a click, the arrows, Page Up/Down, Home/End and Ctrl+Home/End move it,
// and every move is told to the parent (kHexCursorMoved).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "pe/file_bytes.h"

namespace tessor::ui {

inline constexpr wchar_t kHexViewClass[] = L"TessorHexView";

inline constexpr int kHexRowBytes = 16;

// The notification (WM_NOTIFY, an NMHDR) sent to the parent when the cursor has moved.
inline constexpr UINT kHexCursorMoved = 0x4858;

// Registers the window class (once); false when it cannot be.
bool RegisterHexViewClass();

// Shows these bytes (none: an empty view) from the top, the cursor on the first byte.
// The view keeps the bytes for as long as it shows them.
void ShowHexBytes(HWND view, SharedFileBytes bytes);

// The cursor's file offset (0 in an empty view).
std::uint64_t HexViewCursor(HWND view);
// Puts the cursor on `offset` (the last byte for one past the end) and scrolls its row
// into view: a row off screen becomes the top row. Tells the parent.
void SetHexViewCursor(HWND view, std::uint64_t offset);

// The rows: how many the file makes, the first one shown, how many fit the window whole.
std::uint64_t HexViewRowCount(HWND view);
std::uint64_t HexViewTopRow(HWND view);
int HexViewVisibleRows(HWND view);

// Where the byte at `offset` shows in hexadecimal, in client coordinates; empty when its
// row is not on screen.
RECT HexViewByteRect(HWND view, std::uint64_t offset);

// Row `row` as the view shows it: the offset, two blanks, the 16 bytes in hexadecimal
// separated by blanks (two after the eighth), two blanks, the text, each byte one cell
// (a Chinese character takes its two bytes' cells; the first cell of a row that begins
// with the second byte of a character is a blank). Bytes past the end are blanks. Empty
// for a row past the last.
std::wstring HexViewRowText(HWND view, std::uint64_t row);

}  // namespace tessor::ui
