// The streaming JSON writer of the command-line tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace tessor {

// The JSON document is written as it goes, not built first: a report of a large file
// has millions of cells, and a document tree of them costs more time and memory than
// the analysis itself. Rows and instructions take one line each; a compact writer puts
// the whole document on one line.
class JsonWriter {
 public:
  enum class Layout { Indented, Compact };

  explicit JsonWriter(std::ostream& out, Layout layout = Layout::Indented)
      : out_(out), compact_(layout == Layout::Compact) {
    buffer_.reserve(kFlushAt + 4096);
  }
  ~JsonWriter() { Flush(); }

  // Punctuation, layout, numbers and member names: nothing with a blank of its own, so
  // a compact writer drops every blank and line break of it.
  void Raw(std::string_view text) {
    if (compact_) {
      for (const char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') buffer_ += c;
    } else {
      buffer_ += text;
    }
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // A string of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
  void String(std::string_view utf8) {
    buffer_ += '"';
    AppendEscaped(utf8);
    buffer_ += '"';
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Gbk(std::string_view gbk) { String(GbkToUtf8(gbk)); }
  void Number(std::uint64_t value) { Raw(std::to_string(value)); }
  // A real number with six decimals, as entropy is given.
  void Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    Raw(text);
  }
  void Null() { Raw("null"); }
  void Bool(bool value) { Raw(value ? "true" : "false"); }
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;

  // The length of the UTF-8 sequence at the start of text, or 0 when it is not one
  // (overlong forms, surrogates and values past U+10FFFF included).
  static std::size_t SequenceLength(std::string_view text) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(0);
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i)
      if ((b(i) & 0xC0) != 0x80) return 0;
    if (lead == 0xE0 && b(1) < 0xA0) return 0;
    if (lead == 0xED && b(1) >= 0xA0) return 0;
    if (lead == 0xF0 && b(1) < 0x90) return 0;
    if (lead == 0xF4 && b(1) >= 0x90) return 0;
    return n;
  }

  void AppendEscaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        const std::size_t n = SequenceLength(text.substr(i));
        if (n == 0) {
          buffer_ += "\xEF\xBF\xBD";
          ++i;
        } else {
          buffer_.append(text.substr(i, n));
          i += n;
        }
        continue;
      }
      switch (c) {
        case '"': buffer_ += "\\\""; break;
        case '\\': buffer_ += "\\\\"; break;
        case '\n': buffer_ += "\\n"; break;
        case '\r': buffer_ += "\\r"; break;
        case '\t': buffer_ += "\\t"; break;
        case '\b': buffer_ += "\\b"; break;
        case '\f': buffer_ += "\\f"; break;
        default:
          if (c < 0x20) {
            buffer_ += "\\u00";
            buffer_ += kHex[c >> 4];
            buffer_ += kHex[c & 15];
          } else {
            buffer_ += static_cast<char>(c);
          }
      }
      ++i;
    }
  }

  std::ostream& out_;
  const bool compact_;
  std::string buffer_;
};

}  // namespace tessor
