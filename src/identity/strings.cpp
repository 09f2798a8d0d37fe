#include "identity/strings.h"

#include <algorithm>
#include <array>
#include <set>

#include "text/encoding.h"
#include "text/utf16.h"

namespace tessor {

// A million texts take 32 MB.
static_assert(sizeof(FoundString) <= 32);

namespace {

// ---- Character classes -------------------------------------------------------------------

constexpr bool AsciiText(std::uint8_t b) { return b == 0x09 || (b >= 0x20 && b <= 0x7E); }

constexpr std::array<bool, 256> MakeAsciiTable() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = AsciiText(static_cast<std::uint8_t>(b));
  return table;
}
constexpr std::array<bool, 256> kAscii = MakeAsciiTable();

// The cells of GB2312 that hold a character, as blocks of rows (lead bytes) and columns
// (trail bytes).
struct CellBlock {
  std::uint8_t firstLead, lastLead, firstTrail, lastTrail;
};
constexpr CellBlock kGb2312Cells[] = {
    {0xA1, 0xA1, 0xA1, 0xFE},  // punctuation and symbols: 　、。・ ... 〓
    {0xA2, 0xA2, 0xB1, 0xE2},  // numbers: ⒈-⒛, ⑴-⒇, ①-⑩
    {0xA2, 0xA2, 0xE5, 0xEE},  // ㈠-㈩
    {0xA2, 0xA2, 0xF1, 0xFC},  // Ⅰ-Ⅻ
    {0xA3, 0xA3, 0xA1, 0xFE},  // full-width ASCII
    {0xA4, 0xA4, 0xA1, 0xF3},  // hiragana
    {0xA5, 0xA5, 0xA1, 0xF6},  // katakana
    {0xA6, 0xA6, 0xA1, 0xB8},  // Greek capitals
    {0xA6, 0xA6, 0xC1, 0xD8},  // Greek small letters
    {0xA7, 0xA7, 0xA1, 0xC1},  // Cyrillic capitals
    {0xA7, 0xA7, 0xD1, 0xF1},  // Cyrillic small letters
    {0xA8, 0xA8, 0xA1, 0xBA},  // pinyin letters
    {0xA8, 0xA8, 0xC5, 0xE9},  // bopomofo
    {0xA9, 0xA9, 0xA4, 0xEF},  // box drawing
    {0xB0, 0xD6, 0xA1, 0xFE},  // level-1 hanzi
    {0xD7, 0xD7, 0xA1, 0xF9},  // level-1 hanzi, the last row
    {0xD8, 0xF7, 0xA1, 0xFE},  // level-2 hanzi
};
constexpr std::uint8_t kFirstLevel2Lead = 0xD8;

// One bit per (lead << 8 | trail).
using PairBits = std::array<std::uint64_t, 1024>;

constexpr PairBits MakeGb2312Bits() {
  PairBits bits{};
  for (const CellBlock& block : kGb2312Cells)
    for (unsigned lead = block.firstLead; lead <= block.lastLead; ++lead)
      for (unsigned trail = block.firstTrail; trail <= block.lastTrail; ++trail) {
        const unsigned pair = lead << 8 | trail;
        bits[pair >> 6] |= std::uint64_t{1} << (pair & 63);
      }
  return bits;
}
constexpr PairBits kGb2312 = MakeGb2312Bits();

constexpr bool Has(const PairBits& bits, unsigned value) { return (bits[value >> 6] >> (value & 63)) & 1; }

// The UTF-16 units that may be text: TAB, U+0020-U+007E, U+00A0-U+00FF and the Unicode
// code points of GB2312's characters, which the system's GBK converter gives once.
PairBits MakeUtf16Bits() {
  PairBits bits{};
  auto set = [&bits](unsigned first, unsigned last) {
    for (unsigned u = first; u <= last; ++u) bits[u >> 6] |= std::uint64_t{1} << (u & 63);
  };
  set(0x09, 0x09);
  set(0x20, 0x7E);
  set(0xA0, 0xFF);
  std::string cells;
  for (unsigned pair = 0; pair < 0x10000; ++pair)
    if (Has(kGb2312, pair)) {
      cells += static_cast<char>(pair >> 8);
      cells += static_cast<char>(pair & 0xFF);
    }
  const std::string utf8 = GbkToUtf8(cells);
  // The code points, one per cell; any failure leaves the CJK ranges below instead.
  std::vector<char32_t> points;
  points.reserve(cells.size() / 2);
  bool ok = true;
  for (std::size_t i = 0; i < utf8.size() && ok;) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
      ok = false;
      break;
    }
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    ok = c >= 0xA0 && c < 0x10000 && c != 0xFFFD && !(c >= 0xD800 && c < 0xE000);
    points.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  if (ok && points.size() == cells.size() / 2) {
    for (const char32_t c : points) set(c, c);
  } else {
    set(0x3000, 0x303F);  // CJK punctuation
    set(0x4E00, 0x9FA5);  // CJK ideographs
    set(0xFF01, 0xFF5E);  // full-width ASCII
  }
  return bits;
}

const PairBits& Utf16Bits() {
  static const PairBits bits = MakeUtf16Bits();
  return bits;
}

// ---- Scans -------------------------------------------------------------------------------

// A run of text: [start, end) in the file.
struct Run {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Bytes scanned between two looks at the cancellation flag.
constexpr std::uint64_t kBlock = 1 << 20;

class Stop {
 public:
  explicit Stop(const std::atomic<bool>* cancel) : cancel_(cancel) {}
  bool Cancelled() {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) cancelled_ = true;
    return cancelled_;
  }
  bool cancelled() const { return cancelled_; }

 private:
  const std::atomic<bool>* cancel_;
  bool cancelled_ = false;
};

// Each scan goes forward through the file from where it stopped and gives its runs in
// file order, one at a time. The loops step one byte (or one unit) at a time whatever the
// data, and keep their counts without branches: binary data ends a run every few bytes,
// and a branch on each byte's class would be mispredicted as often. Only the end of a run
// long enough to be listed takes a branch, and that is rare. Positions are kept in locals:
// the loops read bytes, which may alias the members.

// Runs of printable ASCII and GBK texts, in one scan. The file is decoded as GBK from its
// start: a character is a printable ASCII byte or a GB2312 pair, and a byte that starts
// no character is stepped over alone. A maximal run of characters is a GBK text when it
// qualifies (strings.h); otherwise its stretches of ASCII bytes are the ASCII runs. Since
// a GB2312 pair holds no ASCII byte, every ASCII byte starts a character, and every run of
// ASCII bytes lies inside one run of characters: these stretches are exactly the runs
// strings(1) finds.
class TextScan {
 public:
  TextScan(std::span<const std::uint8_t> bytes, std::uint64_t min) : bytes_(bytes), min_(min) {}

  struct Text {
    Run run;
    StringEncoding encoding;
  };

  std::optional<Text> Next(Stop& stop) {
    const std::uint64_t n = bytes_.size();
    const std::uint8_t* b = bytes_.data();
    if (std::optional<Text> stretch = NextStretch(b)) return stretch;
    // The run of characters open at `at`: its start and counts. `trail`: the byte at `at`
    // is the second byte of a pair.
    std::uint64_t at = pos_, start = at, characters = 0, doubles = 0, level2 = 0;
    unsigned trail = 0;
    std::optional<Text> found;
    while (!found && at < n) {
      const std::uint64_t block = std::min(n, at + kBlock);
      for (; at < block; ++at) {
        const unsigned byte = b[at], next = at + 1 < n ? b[at + 1] : 0;
        const unsigned active = trail ^ 1;
        const unsigned pair = Has(kGb2312, byte << 8 | next);  // never an ASCII byte
        const unsigned valid = kAscii[byte] | pair;
        const unsigned ends = active & (valid ^ 1);
        if (ends & (characters >= min_) && (found = Close(b, start, at, characters, doubles, level2))) {
          ++at;
          break;
        }
        const std::uint64_t add = active & valid;
        const std::uint64_t keep = std::uint64_t{ends} - 1;  // 0 when the run ends
        characters = (characters + add) & keep;
        doubles = (doubles + (add & pair)) & keep;
        level2 = (level2 + (add & pair & (byte >= kFirstLevel2Lead))) & keep;
        start = ends ? at + 1 : start;
        trail = active & pair;
      }
      if (!found && at < n && stop.Cancelled()) return std::nullopt;
    }
    pos_ = at;
    if (!found && characters >= min_) found = Close(b, start, n, characters, doubles, level2);
    return found;
  }

 private:
  // A run of characters [start, end) that is long enough: a GBK text, an ASCII run, or the
  // ASCII stretches of a run that is no GBK text.
  std::optional<Text> Close(const std::uint8_t* b, std::uint64_t start, std::uint64_t end, std::uint64_t characters,
                            std::uint64_t doubles, std::uint64_t level2) {
    if (doubles == 0) return Text{{start, end}, StringEncoding::Ascii};
    if (2 * level2 <= doubles) return Text{{start, end}, StringEncoding::Gbk};
    if (characters - doubles < min_) return std::nullopt;
    stretch_ = start;
    runEnd_ = end;
    return NextStretch(b);
  }

  // The next ASCII stretch of `min_` bytes in what is left of a run that is no GBK text:
  // ASCII bytes, up to a GB2312 pair.
  std::optional<Text> NextStretch(const std::uint8_t* b) {
    std::uint64_t at = stretch_;
    const std::uint64_t end = runEnd_;
    std::optional<Text> found;
    while (!found && at < end) {
      const std::uint64_t start = at;
      while (at < end && b[at] < 0x80) ++at;
      if (at - start >= min_) found = Text{{start, at}, StringEncoding::Ascii};
      while (at < end && b[at] >= 0x80) at += 2;
    }
    stretch_ = at;
    return found;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t min_;
  std::uint64_t pos_ = 0;  // a byte that starts no character, or one past it
  // The rest of a run whose ASCII stretches are still to be given.
  std::uint64_t stretch_ = 0;
  std::uint64_t runEnd_ = 0;
};

// Runs of UTF-16LE text units at the offsets of one parity (lane 0: even, lane 1: odd).
// Only the runs that do not read like another text seen through the wrong encoding are
// given (strings.h).
class Utf16Scan {
 public:
  Utf16Scan(std::span<const std::uint8_t> bytes, unsigned lane, std::uint64_t min)
      : bytes_(bytes), min_(min), pos_(lane), bits_(Utf16Bits()) {}

  std::optional<Run> Next(Stop& stop) {
    const std::uint64_t n = bytes_.size();
    const std::uint8_t* b = bytes_.data();
    const PairBits& bits = bits_;
    std::uint64_t at = pos_, start = at, units = 0, good = 0, bad = 0;
    std::optional<Run> found;
    while (!found && at + 1 < n) {
      const std::uint64_t block = std::min(n - 1, at + kBlock);
      for (; at < block; at += 2) {
        const unsigned lo = b[at], hi = b[at + 1];
        const unsigned text = Has(bits, hi << 8 | lo);
        if ((text ^ 1) & (units >= min_) && Plausible(units, good, bad)) {
          found = Run{start, at};
          at += 2;
          break;
        }
        // U+00A0-U+00FF count as neither good nor bad.
        const unsigned asciiLo = kAscii[lo], high = hi != 0;
        const unsigned isBad = high & ((lo == 0) | (asciiLo & kAscii[hi]));
        const unsigned isGood = high ? isBad ^ 1 : asciiLo;
        const std::uint64_t keep = std::uint64_t{0} - text;  // 0 when the run ends
        units = (units + 1) & keep;
        good = (good + isGood) & keep;
        bad = (bad + isBad) & keep;
        start = text ? start : at + 2;
      }
      if (!found && at + 1 < n && stop.Cancelled()) return std::nullopt;
    }
    pos_ = at;
    if (!found && units >= min_ && Plausible(units, good, bad)) {
      found = Run{start, start + 2 * units};
      pos_ = n;
    }
    return found;
  }

 private:
  static bool Plausible(std::uint64_t units, std::uint64_t good, std::uint64_t bad) {
    return good >= std::min<std::uint64_t>(2, units) && 2 * good >= bad;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t min_;
  std::uint64_t pos_;
  const PairBits& bits_;
};

// ---- Sections ----------------------------------------------------------------------------

// The raw data of the sections as disjoint ranges of file offsets, each with the first
// section in table order that holds it; looked up at offsets that never go back.
class SectionMap {
 public:
  SectionMap(const std::vector<SectionEntry>& sections, std::uint64_t fileSize) {
    // A sweep over the range ends, as the RVA conversion list does it.
    struct Edge {
      std::uint64_t at;
      std::uint32_t index;
      bool opens;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const std::uint64_t start = static_cast<std::uint32_t>(sections[i].PointerToRawData);
      const std::uint64_t end = std::min(fileSize, start + static_cast<std::uint32_t>(sections[i].SizeOfRawData));
      if (start >= end) continue;
      edges.push_back({start, static_cast<std::uint32_t>(i), true});
      edges.push_back({end, static_cast<std::uint32_t>(i), false});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    std::set<std::uint32_t> open;
    for (std::size_t e = 0; e < edges.size();) {
      const std::uint64_t at = edges[e].at;
      for (; e < edges.size() && edges[e].at == at; ++e) {
        if (edges[e].opens) open.insert(edges[e].index);
        else open.erase(edges[e].index);
      }
      if (open.empty() || e == edges.size()) continue;
      const std::uint32_t index = *open.begin();
      if (!ranges_.empty() && ranges_.back().end == at && ranges_.back().index == index)
        ranges_.back().end = edges[e].at;
      else ranges_.push_back({at, edges[e].at, index});
    }
  }

  // Sets the section and RVA of a text at `offset`, which is never below the last one's.
  void Place(const std::vector<SectionEntry>& sections, FoundString& string) {
    while (next_ < ranges_.size() && ranges_[next_].end <= string.offset) ++next_;
    if (next_ == ranges_.size() || ranges_[next_].start > string.offset) return;
    const SectionEntry& s = sections[ranges_[next_].index];
    string.section = ranges_[next_].index;
    string.rva = static_cast<std::uint32_t>(s.VirtualAddress) +
                 static_cast<std::uint32_t>(string.offset - static_cast<std::uint32_t>(s.PointerToRawData));
  }

 private:
  struct Range {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t index;
  };
  std::vector<Range> ranges_;
  std::size_t next_ = 0;
};

}  // namespace

std::string_view StringEncodingName(StringEncoding encoding) {
  switch (encoding) {
    case StringEncoding::Ascii: return "ascii";
    case StringEncoding::Utf16Le: return "utf-16le";
    case StringEncoding::Gbk: return "gbk";
  }
  return "ascii";
}

bool IsStringAsciiByte(std::uint8_t byte) { return kAscii[byte]; }
bool IsGb2312Character(std::uint8_t lead, std::uint8_t trail) { return Has(kGb2312, unsigned{lead} << 8 | trail); }
bool IsGb2312Level2(std::uint8_t lead) { return lead >= kFirstLevel2Lead && lead <= 0xF7; }
bool IsStringUtf16Unit(char16_t unit) { return Has(Utf16Bits(), unit); }

StringList FindStrings(const PeHeaders& headers, ByteView file, const StringOptions& options) {
  StringList list;
  const std::span<const std::uint8_t> bytes = file.span();
  const std::uint64_t min = std::max<std::uint64_t>(1, options.minLength);
  Stop stop(options.cancel);
  SectionMap sections(headers.sections, file.size());

  TextScan textScan(bytes, min);
  Utf16Scan utf16Scan[2] = {Utf16Scan(bytes, 0, min), Utf16Scan(bytes, 1, min)};
  std::optional<TextScan::Text> text = textScan.Next(stop);
  std::optional<Run> utf16[2] = {utf16Scan[0].Next(stop), utf16Scan[1].Next(stop)};

  while (!stop.Cancelled()) {
    // The next text by offset; at one offset ASCII, then UTF-16LE, then GBK.
    int lane = -1;
    for (int l = 0; l < 2; ++l)
      if (utf16[l] && (lane < 0 || utf16[l]->start < utf16[lane]->start)) lane = l;
    const bool textFirst = text && (lane < 0 || text->run.start < utf16[lane]->start ||
                                    (text->run.start == utf16[lane]->start && text->encoding == StringEncoding::Ascii));
    if (!textFirst && lane < 0) break;
    const Run run = textFirst ? text->run : *utf16[lane];
    if (list.strings.size() >= options.limit) {
      list.limited = true;
      list.diagnostics.Add(run.start, "the list holds its limit of " + std::to_string(options.limit) +
                                          " strings; the strings from this offset on are not listed");
      break;
    }
    FoundString& found = list.strings.emplace_back();
    found.offset = run.start;
    found.size = run.end - run.start;
    found.encoding = textFirst ? text->encoding : StringEncoding::Utf16Le;
    sections.Place(headers.sections, found);
    if (textFirst) text = textScan.Next(stop);
    else utf16[lane] = utf16Scan[lane].Next(stop);
  }
  list.cancelled = stop.cancelled();
  return list;
}

std::span<const std::uint8_t> StringBytes(ByteView file, const FoundString& string) {
  return file.Slice(string.offset, string.size);
}

std::uint64_t StringCharacterCount(ByteView file, const FoundString& string) {
  const auto bytes = StringBytes(file, string);
  switch (string.encoding) {
    case StringEncoding::Ascii: return bytes.size();
    case StringEncoding::Utf16Le: return bytes.size() / 2;
    case StringEncoding::Gbk: {
      std::uint64_t count = 0;
      for (std::size_t i = 0; i < bytes.size(); i += bytes[i] >= 0x80 ? 2 : 1) ++count;
      return count;
    }
  }
  return 0;
}

std::string StringUtf8(ByteView file, const FoundString& string) {
  const auto bytes = StringBytes(file, string);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (string.encoding) {
    case StringEncoding::Ascii: return std::string(text);
    case StringEncoding::Gbk: return GbkToUtf8(text);
    case StringEncoding::Utf16Le: return Utf16ToUtf8(Utf16FromLittleEndian(bytes, bytes.size() / 2));
  }
  return {};
}

std::string StringGbk(ByteView file, const FoundString& string) {
  if (string.encoding == StringEncoding::Utf16Le) return Utf8ToGbk(StringUtf8(file, string));
  const auto bytes = StringBytes(file, string);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace tessor
