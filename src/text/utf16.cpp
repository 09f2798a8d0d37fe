/*
 * Converts UTF-16 text to UTF-8 by combining each high and low surrogate pair into one code point
 * and encoding it with AppendUtf8. It also reads little-endian UTF-16 units from raw bytes,
 * stopping at a zero unit, at `limit` units, or when fewer than two bytes remain.
 */
#include "text/utf16.h"

namespace tessor {

namespace {

// Writes one code point as one to four bytes, depending on whether it is below 0x80, below 0x800,
// below 0x10000, or higher.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // The UTF-8 output has at least one byte per unit, so the input size is a lower bound.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which becomes four
      // UTF-8 bytes.
      AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::u16string Utf16FromLittleEndian(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size() && out.size() < limit; i += 2) {
    // The low byte comes first, so the bytes 41 00 give the unit 0x0041.
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    out += unit;
  }
  return out;
}

}  // namespace tessor
