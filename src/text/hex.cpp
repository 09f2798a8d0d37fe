/*
 * Converts between hex text and bytes or integers, and formats numbers as upper-case hex from
 * kDigits. Every parser recognises only 0-9 and A-F through UpperDigitIndex. They differ on other
 * bytes: HexTextToBytes and HexToInt count such a byte as -2, HexTextToInteger returns 0 for the
 * whole text, and HexTextToValue counts it as 15.
 */
#include "text/hex.h"

#include "text/text_ops.h"

namespace tessor {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// 0-based position of an exact byte in "0123456789ABCDEF", -1 when absent.
int UpperDigitIndex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Reads at most four bytes, little-endian; a shorter span leaves the high bytes zero, so {0x34,
// 0x12} gives 0x1234 and an empty span gives 0.
std::int32_t ReadInt32LE(ByteSpan bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
  return static_cast<std::int32_t>(value);
}

Bytes HexTextToBytes(std::string_view text) {
  const std::string compact = RemoveBlanks(text);
  Bytes out;
  out.reserve(compact.size() / 2);
  // Works on pairs of characters after blanks are removed, so a trailing odd character is dropped.
  for (std::size_t k = 0; k + 1 < compact.size(); k += 2) {
    // With p the 1-based position (-1 when absent), p - 1 is the index for a digit
    // and -2 for any other byte.
    const int hi = UpperDigitIndex(static_cast<unsigned char>(compact[k]));
    // compact is not upper-cased, so 'a' to 'f' count as non-digits here.
    const int lo = UpperDigitIndex(static_cast<unsigned char>(compact[k + 1]));
    // A non-digit weighs -2, e.g. "1G" gives 1*16-2 = 14 (0x0E) and "G1" gives -32+1 = -31, masked
    // to 0xE1.
    const int value = (hi < 0 ? -2 : hi) * 16 + (lo < 0 ? -2 : lo);
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  return out;
}

// Empty text gives 0; more than 16 digits wrap modulo 2^64.
std::int64_t HexTextToInteger(std::string_view text) {
  std::uint64_t result = 0;
  for (char ch : text) {
    const int digit = UpperDigitIndex(AsciiUpper(static_cast<unsigned char>(ch)));
    if (digit < 0) return 0;
    result = result * 16 + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(result);
}

Bytes HexTextToNumberBytes(std::string_view text) {
  // A text with a non-digit gives a value of 0, so its bytes are all zero.
  const auto value = static_cast<std::uint64_t>(HexTextToInteger(text));
  std::size_t width = 8;
  // Only lengths 2, 4 and 8 pick a narrower width; "1234" gives {0x34, 0x12}, while "123" gives 8
  // bytes.
  if (text.size() == 2) width = 1;
  else if (text.size() == 4) width = 2;
  else if (text.size() == 8) width = 4;
  Bytes out(width);
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

std::string ByteToHex(std::uint8_t byte) { return std::string{kDigits[byte >> 4], kDigits[byte & 0x0F]}; }

std::string BytesToHexText(ByteSpan bytes) {
  std::string out;
  if (bytes.empty()) return out;
  out.reserve(bytes.size() * 3 - 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string BytesToBraceText(ByteSpan bytes) {
  if (bytes.empty()) return "{ }";
  std::string out = "{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += '}';
  return out;
}

// Fills digits from the right and stops once value is 0; higher digits are dropped, so
// HexDigits(0x1ABC, 2) gives "BC".
std::string HexDigits(std::uint64_t value, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[value & 0x0F];
  return out;
}

std::string Hex8(std::uint32_t value) { return HexDigits(value, 8); }

// Sixteen slots hold every digit of a 64-bit value. The do-while makes 0 give "0". Digits are
// collected lowest first, then copied out in reverse.
std::string IntToHex64(std::uint64_t value) {
  char buffer[16];
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  while (n > 0) out += buffer[--n];
  return out;
}

// Keeps only the low 32 bits, so -1 gives "FFFFFFFF".
std::string IntToHex(std::int64_t value) { return IntToHex64(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu); }

std::int32_t HexToInt(std::string_view text) {
  // Exact arithmetic modulo 2^32: each step multiplies by 16, so a digit's weight
  // 16^k with k >= 8 vanishes, as the rule requires.
  std::uint32_t sum = 0;
  for (char ch : text) {
    const int digit = UpperDigitIndex(AsciiUpper(static_cast<unsigned char>(ch)));
    // -2 wraps as unsigned, e.g. "1G" gives 16 + 0xFFFFFFFE = 14 modulo 2^32.
    sum = sum * 16u + static_cast<std::uint32_t>(digit < 0 ? -2 : digit);
  }
  return static_cast<std::int32_t>(sum);
}

std::int32_t HexTextToValue(std::string_view text) {
  std::uint32_t sum = 0;
  for (char ch : text) {
    const unsigned char c = AsciiUpper(static_cast<unsigned char>(ch));
    // Every byte other than 0-9 and A-E counts 15, so "FZ" gives 255.
    std::uint32_t digit = 15;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'E') digit = c - 'A' + 10u;
    sum = sum * 16u + digit;
  }
  return static_cast<std::int32_t>(sum);
}

}  // namespace tessor
