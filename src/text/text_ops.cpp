/*
 * Implements byte-string search, replace, split and slicing for GBK text. Find, ReplaceAll and
 * Split all locate matches through FindOffset. FindOffset steps one character at a time, so a
 * match can start only on a lead or single byte. ReplaceAll and Split resume each search right
 * after the previous match, which keeps matches non-overlapping. ToUpperAscii and RemoveBlanks
 * walk the text with CharLength in the same character steps.
 */
#include "text/text_ops.h"

namespace tessor {

bool MatchesAt(std::string_view text, std::size_t at, std::string_view part, CaseMode mode) {
  // This bounds check guarantees at + part.size() <= text.size(), so the loop below stays in
  // range.
  if (at > text.size() || text.size() - at < part.size()) return false;
  if (mode == CaseMode::Sensitive) return text.compare(at, part.size(), part) == 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (AsciiUpper(static_cast<unsigned char>(text[at + i])) != AsciiUpper(static_cast<unsigned char>(part[i])))
      return false;
  }
  return true;
}

namespace {

// 0-based offset of the first character start at or after `from` where `part` matches,
// or npos. `from` must itself be a character start.
std::size_t FindOffset(std::string_view text, std::string_view part, std::size_t from, CaseMode mode) {
  // An empty part matches at from itself while from is inside the text.
  if (part.empty()) return from < text.size() ? from : std::string_view::npos;
  const unsigned char first = static_cast<unsigned char>(part[0]);
  const unsigned char first_upper = AsciiUpper(first);
  const bool exact = mode == CaseMode::Sensitive;
  const std::size_t size = text.size();
  if (size < part.size()) return std::string_view::npos;
  // last is the highest offset where part still fits.
  const std::size_t last = size - part.size();
  std::size_t at = from;
  while (at <= last) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // The first byte is compared cheaply before the full MatchesAt call.
    const bool head = exact ? c == first : AsciiUpper(c) == first_upper;
    if (head && MatchesAt(text, at, part, mode)) return at;
    // A lead byte carries its trail byte along, so searching "\xB0\x41" for "A" finds nothing.
    at += (c >= 0x80 && at + 1 < size) ? 2 : 1;
  }
  return std::string_view::npos;
}

}  // namespace

TextPos Find(std::string_view text, std::string_view part, CaseMode mode) {
  // An empty text gives -1 even for an empty part; otherwise the 0-based offset becomes 1-based.
  if (text.empty()) return -1;
  const std::size_t at = FindOffset(text, part, 0, mode);
  return at == std::string_view::npos ? -1 : static_cast<TextPos>(at) + 1;
}

std::string ReplaceAll(std::string_view text, std::string_view old_part, std::string_view new_part, CaseMode mode) {
  if (text.empty() || old_part.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = FindOffset(text, old_part, 0, mode);
  while (at != std::string_view::npos) {
    out.append(text, copied, at - copied);
    out.append(new_part);
    copied = at + old_part.size();
    // Resumes in the original text past the match, so new_part is never searched: ReplaceAll("aa",
    // "a", "aa") gives "aaaa".
    at = FindOffset(text, old_part, copied, mode);
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  // Split always matches exactly, unlike the case-insensitive default elsewhere.
  std::size_t at = FindOffset(text, separator, 0, CaseMode::Sensitive);
  while (at != std::string_view::npos) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
    at = FindOffset(text, separator, start, CaseMode::Sensitive);
  }
  // Split("a,,b,") gives "a", "", "b": the empty piece between commas stays, the empty tail does
  // not.
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

std::vector<std::string> SplitLines(std::string_view text) { return Split(text, "\r\n"); }

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  // Each line adds 2 bytes for CR LF, so one reservation covers the whole output.
  for (const auto& line : lines) total += line.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string Left(std::string_view text, std::int64_t n) {
  if (n <= 0) return {};
  // substr clamps n, so n past the end gives the whole text.
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string Mid(std::string_view text, std::int64_t start, std::int64_t n) {
  // A start past the last byte gives empty; substr cuts n short, so Mid("abc", 2, 5) gives "bc".
  if (start < 1 || n <= 0 || static_cast<std::uint64_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  // Steps by character, so trail bytes are never upper-cased.
  for (std::size_t at = 0; at < out.size(); at += CharLength(out, at))
    out[at] = static_cast<char>(AsciiUpper(static_cast<unsigned char>(out[at])));
  return out;
}

std::string RemoveBlanks(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = CharLength(text, at);
    const std::string_view ch = text.substr(at, n);
    // Compares whole characters: in "\xB0\xA1\xA1\xA1" only the second pair, A1 A1, is a
    // full-width space and is dropped.
    if (ch != " " && ch != "\xA1\xA1") compact.append(ch);
    at += n;
  }
  return compact;
}

}  // namespace tessor
