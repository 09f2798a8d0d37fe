// What the sweep's rules test of an instruction and how they rewrite its command text:
// containment tests over the dump and the command, found in one pass each, and the
// command text T as the rules leave it.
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
inline bool DumpStarts(std::string_view dump, std::string_view part) { return dump.substr(0, part.size()) == part; }
inline bool DumpEnds(std::string_view dump, std::string_view part) {
  return dump.size() >= part.size() && dump.substr(dump.size() - part.size()) == part;
}

// True when `part` stands in `text` at `at`.
inline bool At(std::string_view text, std::size_t at, std::string_view part) {
  return text.size() - at >= part.size() && text.compare(at, part.size(), part) == 0;
}

// The containment tests that the rules make of every dump, found in one pass over it:
// every position is tested only against the parts that begin with its character.
struct DumpParts {
  bool eb = false;        // "EB "
  bool leaF8 = false;     // "8D45 F8"
  bool movEbx = false;    // "8B5D"
  bool cmpSlot = false;   // "837D"
  bool cmpEcx = false;    // "83F9"
  bool addEsp8 = false;   // "83C4 08"
  bool movEax = false;    // "B8"
  bool jmpSlot = false;   // "FF25"
  bool int3 = false;      // "CC"

  explicit DumpParts(std::string_view d) {
    for (std::size_t i = 0; i + 1 < d.size(); ++i) {
      switch (d[i]) {
        case 'E': eb = eb || At(d, i, "EB "); break;
        case '8':
          leaF8 = leaF8 || At(d, i, "8D45 F8");
          movEbx = movEbx || At(d, i, "8B5D");
          cmpSlot = cmpSlot || At(d, i, "837D");
          cmpEcx = cmpEcx || At(d, i, "83F9");
          addEsp8 = addEsp8 || At(d, i, "83C4 08");
          break;
        case 'B': movEax = movEax || d[i + 1] == '8'; break;
        case 'F': jmpSlot = jmpSlot || At(d, i, "FF25"); break;
        case 'C': int3 = int3 || d[i + 1] == 'C'; break;
        default: break;
      }
    }
  }
};

// The mnemonics that the rules look for in an ASCII command text, found in one pass.
struct CommandParts {
  bool sub = false, add = false, mov = false, call = false;

  explicit CommandParts(std::string_view t) {
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
      switch (t[i]) {
        case 'S': sub = sub || At(t, i, "SUB"); break;
        case 'A': add = add || At(t, i, "ADD"); break;
        case 'M': mov = mov || At(t, i, "MOV"); break;
        case 'C': call = call || At(t, i, "CALL"); break;
        default: break;
      }
    }
  }
};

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
  bool Has(std::string_view part) const { return ascii_ ? ShortHas(t_, part) : Contains(t_, part, CaseMode::Sensitive); }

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
