// UTF-16 texts of the file (resource names, version strings, string tables) as UTF-8,
// and the little-endian UTF-16 units of file bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessor {

// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The little-endian UTF-16 units of `bytes` up to the first zero unit (or the end), at
// most `limit` units; an odd last byte is left out.
std::u16string Utf16FromLittleEndian(std::span<const std::uint8_t> bytes, std::size_t limit = SIZE_MAX);

}  // namespace tessor
