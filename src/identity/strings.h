// The printable texts of a file in three encodings: ASCII, UTF-16LE and GBK. The whole
// file is scanned, headers, sections and overlay alike; each text found is a record of
// where it lies (file offset and size, and the section and RVA when a section's raw data
// holds it), and its characters are read from the file's bytes when asked for.
//
// What counts as text (a length N counts characters: ASCII bytes, UTF-16 units, GBK
// characters, a double-byte character being one):
// - ASCII: runs of the bytes 20-7E and TAB (09), as strings(1) of binutils finds them
//   with `strings -a -n N` (its default 7-bit encoding): the same runs at the same
//   offsets, but those inside a GBK text, which is listed instead.
// - GBK: runs of characters that are printable ASCII bytes (as above) or double-byte
//   characters of GB2312 (its 7445 characters: lead A1-A9 or B0-F7, trail A1-FE, less
//   the empty cells of rows A2, A4-A9 and D7), decoded from the start of the file as a
//   GBK decoder does; a byte that starts no character is stepped over alone. A run is a
//   GBK text when it holds at least one double-byte character and at most half of those
//   are level-2 hanzi (lead D8-F7: the rarely used ones, which code and compressed data
//   give as often as the common ones). GBK's extensions and user-defined areas (lead
//   81-A0, AA-AF or F8-FE, or trail 40-A0) are no text: their trail bytes are often
//   ASCII letters, and x86 code is full of such pairs.
// - UTF-16LE: runs of 16-bit little-endian units that are TAB, U+0020-U+007E,
//   U+00A0-U+00FF or a character of GB2312 at its Unicode code point (the hanzi, CJK
//   punctuation, full-width forms, kana, Greek, Cyrillic, pinyin, box drawing and its
//   other symbols, as the system's GBK conversion maps them). Controls, surrogates,
//   private use, Hangul, the CJK ideographs that GB2312 lacks and everything else are no
//   text: with the whole CJK block a third of all units would be text, and code would
//   read as Chinese (in Wine's kernel32.dll, about 8400 UTF-16 texts that are not Latin,
//   all of them junk, against 130 with GB2312's characters only).
//   Runs are looked for at even and at odd offsets alike (each offset's units aligned
//   to it), as `strings -e l` does. A run is listed only when it does not read like
//   another text seen through the wrong encoding: its "good" units (U+0009 and
//   U+0020-U+007E, or a high byte other than 0 with a low byte other than 0, the two
//   not both printable ASCII) number at least two (one for a run of one unit) and at
//   least half its "bad" units (a high byte other than 0 with a low byte of 0: Latin
//   UTF-16 read one byte off; or two printable ASCII bytes: ASCII text read as UTF-16).
//   U+00A0-U+00FF count as neither. Chinese UTF-16 whose bytes read mostly as printable
//   ASCII fails this rule (about 1 in 70 texts of five or more characters, mostly
//   Chinese); its ASCII runs are listed.
//
// Overlaps: an ASCII run inside a GBK text is a part of that text and is not listed
// (every ASCII run that touches a GBK text lies wholly inside it, since GB2312's bytes
// are A1 or above). A run that is no GBK text leaves its ASCII runs listed. A UTF-16LE
// text and an ASCII or GBK text may share bytes: both readings are listed, as they are
// different texts. (UTF-16LE text holds no GB2312 double-byte character, the high bytes
// of its units being below A1 or FF, so it never overlaps the Chinese of a GBK text.)
// UTF-16LE texts at even and at odd offsets that overlap are both listed: Latin UTF-16
// read one byte off fails the rule above, and Chinese read one byte off almost never
// gives five GB2312 characters in a row.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/diagnostics.h"
#include "pe/file_bytes.h"
#include "pe/pe_headers.h"

namespace tessor {

enum class StringEncoding : std::uint8_t { Ascii, Utf16Le, Gbk };

// "ascii", "utf-16le" or "gbk".
std::string_view StringEncodingName(StringEncoding encoding);

// One text of the file. 32 bytes, whatever the text's length: its characters stay in the
// file's bytes.
struct FoundString {
  std::uint64_t offset = 0;  // file offset of the first byte
  std::uint64_t size = 0;    // in bytes
  // The first section in table order whose raw data, [PointerToRawData,
  // PointerToRawData + SizeOfRawData), holds `offset`: its index in headers.sections,
  // and rva = VirtualAddress + (offset - PointerToRawData), modulo 2^32. A text outside
  // every section (in the headers, the overlay, a gap) has no section and an rva of 0.
  std::optional<std::uint32_t> section;
  std::uint32_t rva = 0;
  StringEncoding encoding = StringEncoding::Ascii;
};

inline constexpr std::uint64_t kDefaultStringMinLength = 5;
inline constexpr std::uint64_t kDefaultStringLimit = 1'000'000;

struct StringOptions {
  std::uint64_t minLength = kDefaultStringMinLength;  // characters; 0 counts as 1
  std::uint64_t limit = kDefaultStringLimit;          // texts listed at most
  // Checked as the scan goes: when it turns true, the scan ends with what it has.
  const std::atomic<bool>* cancel = nullptr;
};

struct StringList {
  std::vector<FoundString> strings;  // by offset; at one offset ASCII, UTF-16LE, GBK
  bool limited = false;              // the limit ended the list before the end of the file
  bool cancelled = false;
  Diagnostics diagnostics{"strings"};
};

// Every text of at least options.minLength characters, in file-offset order, at most
// options.limit of them (a note says where the limit ended the list). The file is read
// by three scans that go forward together (ASCII and GBK in one, UTF-16LE at even and
// at odd offsets), each holding one run at a time; memory is the list itself.
StringList FindStrings(const PeHeaders& headers, ByteView file, const StringOptions& options = {});

// The bytes of a text as the file holds them: ASCII and GBK texts are their own text
// (GBK is the system's encoding), a UTF-16LE text is its units' bytes.
std::span<const std::uint8_t> StringBytes(ByteView file, const FoundString& string);
// Its length in characters, as options.minLength counts them.
std::uint64_t StringCharacterCount(ByteView file, const FoundString& string);
// Its text as UTF-8, for JSON.
std::string StringUtf8(ByteView file, const FoundString& string);
// Its text as GBK, for the pages: a UTF-16LE text converted, a character that GBK lacks
// as "?".
std::string StringGbk(ByteView file, const FoundString& string);

// The character classes of the scan.
bool IsStringAsciiByte(std::uint8_t byte);                      // 20-7E, 09
bool IsGb2312Character(std::uint8_t lead, std::uint8_t trail);  // a GB2312 double-byte character
bool IsGb2312Level2(std::uint8_t lead);                         // D8-F7
bool IsStringUtf16Unit(char16_t unit);                          // a unit that may be text

}  // namespace tessor
