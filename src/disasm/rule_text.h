// The command text T that the sweep's rules rewrite, and the plain text tests they
// make of it and of a dump.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/text_ops.h"

namespace tessor::sweep {

// Dump texts are uppercase hexadecimal, blanks and nothing else: plain byte searches
// on them equal the character-stepping ones.
// A plain search for short texts: dumps and command texts are a few dozen bytes, where
// an inline loop beats a library call.
inline bool ShortHas(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  const char first = part[0];
  const std::size_t last = text.size() - part.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (text[i] != first) continue;
    std::size_t k = 1;
    while (k < part.size() && text[i + k] == part[k]) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

inline bool DumpHas(std::string_view dump, std::string_view part) { return ShortHas(dump, part); }

// A comma is never part of a two-byte character (trail bytes are 0x40 or above), so
// replacing it byte by byte equals the character-stepping replace.
inline void ReplaceComma(std::string& text, char to) { std::replace(text.begin(), text.end(), ',', to); }

// Case-sensitive rewrites of a command text, in place when nothing changes.
inline void Replace(std::string& text, std::string_view from, std::string_view to) {
  if (Contains(text, from, CaseMode::Sensitive)) text = ReplaceAll(text, from, to, CaseMode::Sensitive);
}

inline void AppendLine(std::string& listing, std::string_view line) {
  listing += line;
  listing += "\r\n";
}

// The command text T of the instruction the rules are applied to. The decoder writes
// ASCII; a rule that sets T to a text of its own may bring in GBK, which is then
// searched by characters.
class CommandText {
 public:
  void Reset(std::string_view command) {
    t_ = command;
    ascii_ = true;
  }
  void Set(std::string_view text) {
    t_ = text;
    ascii_ = false;
  }
  std::string& text() { return t_; }
  const std::string& text() const { return t_; }
  bool ascii() const { return ascii_; }

  // Case-sensitive containment. Over ASCII text a plain search equals the
  // character-stepping one, and it is what almost every instruction needs.
  bool Has(std::string_view part) const {
    return ascii_ ? ShortHas(t_, part) : Contains(t_, part, CaseMode::Sensitive);
  }

  void Remove(std::string_view part) {
    if (!ascii_) {
      Replace(t_, part, "");
      return;
    }
    for (std::size_t at = t_.find(part); at != std::string::npos; at = t_.find(part, at)) t_.erase(at, part.size());
  }

 private:
  std::string t_;
  bool ascii_ = true;
};

}  // namespace tessor::sweep
