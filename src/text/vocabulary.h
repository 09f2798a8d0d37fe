// The words that one stage writes and a later stage reads. Each is named once, here,
// and both sides use the name: renaming a word cannot break the stage that looks for it.
// Texts made of a word and something around it are joined at compile time (Join), so a
// table that holds them stays constant data.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tessor::words {

// A narrow literal usable as a template argument.
template <std::size_t N>
struct Literal {
  char text[N];
  constexpr Literal(const char (&s)[N]) { std::copy(s, s + N, text); }
  constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

namespace detail {
template <Literal... parts>
inline constexpr auto kJoined = [] {
  std::array<char, ((sizeof(parts.text) - 1) + ... + 1)> out{};
  std::size_t at = 0;
  ((std::copy(parts.text, parts.text + sizeof(parts.text) - 1, out.begin() + static_cast<std::ptrdiff_t>(at)),
    at += sizeof(parts.text) - 1),
   ...);
  return out;
}();
}  // namespace detail

// The parts one after another, as constant text.
template <Literal... parts>
constexpr std::string_view Join() {
  return std::string_view(detail::kJoined<parts...>.data(), detail::kJoined<parts...>.size() - 1);
}

// The sweep's marks of a counted loop, which the loop pass of the translation looks for:
// where the loop is entered, its head and its tail.
inline constexpr Literal kCountLoopEntry = "计次循环进入";
inline constexpr Literal kCountLoopHead = "计次循环首";
inline constexpr Literal kCountLoopTail = "计次循环尾";

// Rewrites of the translation's stage 2 that later stages look for: an exclusive-or,
// an address load, an argument push and a return.
inline constexpr Literal kXor = "异或";
inline constexpr Literal kFetchResult = "取回结果";
inline constexpr Literal kPass = "传参";
inline constexpr Literal kReturn = "返回";

// The import-name substitution (stage 3) cuts the line around an import's name: the
// part before is marked for deletion (stage 12 drops every line holding the mark), the
// part after starts with the closing mark (which stage 13 drops with the jumps).
inline constexpr Literal kDeleteLine = "删行";
inline constexpr Literal kCutMark = "’";

// The name column of an import by ordinal, on the import list; the naming of thunks and
// the translation take it as the import's name.
inline constexpr std::string_view kByOrdinal = "(按序数)";

}  // namespace tessor::words
