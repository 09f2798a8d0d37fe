#include "cli/output.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "cli/encoding.h"
#include "text/hex.h"

namespace tessor {

namespace {

// Writes GBK text, converted when the output is UTF-8.
class Writer {
 public:
  Writer(std::ostream& out, OutputEncoding encoding) : out_(out), encoding_(encoding) {}
  void operator()(std::string_view gbk) {
    if (encoding_ == OutputEncoding::Gbk) out_ << gbk;
    else out_ << GbkToUtf8(gbk);
  }

 private:
  std::ostream& out_;
  OutputEncoding encoding_;
};

std::string DisasmText(const DisasmLine& line) {
  return Hex8(line.position) + "\t" + std::to_string(line.length) + "\t" + line.dump + "\t" + line.command;
}

// Aligned columns: each column as wide as its widest cell (GBK bytes, which is the
// width a terminal gives them), two blanks between columns, no trailing blanks.
void WriteTextPage(const ReportTable& table, Writer& write) {
  const ListDef& def = table.Definition();
  const std::size_t columns = table.ColumnCount();
  std::vector<std::size_t> width(columns);
  for (std::size_t c = 0; c < columns; ++c) width[c] = def.columns[c].title.size();
  for (std::size_t r = 0; r < table.RowCount(); ++r)
    for (std::size_t c = 0; c < columns; ++c) width[c] = std::max(width[c], table.Cell(r, c).size());

  auto line = [&](auto cell) {
    std::string text;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string_view value = cell(c);
      text += value;
      if (c + 1 < columns) text.append(width[c] - value.size() + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
    write(text);
  };
  write("== " + std::string(def.pageTitle) + " (" + std::string(def.cliName) + ") ==\n");
  line([&](std::size_t c) { return def.columns[c].title; });
  for (std::size_t r = 0; r < table.RowCount(); ++r)
    line([&](std::size_t c) { return std::string_view(table.Cell(r, c)); });
  write("\n");
}

void WriteTsvPage(const ReportTable& table, Writer& write) {
  const ListDef& def = table.Definition();
  write("# " + std::string(def.cliName) + "\n");
  auto line = [&](auto cell) {
    std::string text;
    for (std::size_t c = 0; c < table.ColumnCount(); ++c) {
      if (c) text += '\t';
      text += EscapeTsvCell(cell(c));
    }
    text += '\n';
    write(text);
  };
  line([&](std::size_t c) { return def.columns[c].title; });
  for (std::size_t r = 0; r < table.RowCount(); ++r)
    line([&](std::size_t c) { return std::string_view(table.Cell(r, c)); });
}

void WriteTitledTexts(const std::vector<TitledText>& texts, Writer& write) {
  for (const auto& t : texts) {
    write("# " + std::to_string(t.row) + " " + t.title + "\n");
    write(t.text);
    if (!t.text.empty() && t.text.back() != '\n') write("\n");
  }
}

// The JSON document is written as it goes, not built first: a report of a large file
// has millions of cells, and a document tree of them costs more time and memory than
// the analysis itself. Rows and instructions take one line each.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushAt + 4096); }
  ~JsonWriter() { Flush(); }

  void Raw(std::string_view text) {
    buffer_ += text;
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
  std::string buffer_;
};

void WriteTitledTextsJson(const std::vector<TitledText>& texts, JsonWriter& json) {
  if (texts.empty()) {
    json.Raw("[]");
    return;
  }
  json.Raw("[\n");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& t = texts[i];
    json.Raw("  {\"row\": ");
    json.Number(t.row);
    json.Raw(", \"title\": ");
    json.Gbk(t.title);
    json.Raw(", \"text\": ");
    json.Gbk(t.text);
    json.Raw(i + 1 < texts.size() ? "},\n" : "}\n");
  }
  json.Raw(" ]");
}

void WriteJson(const Analysis& analysis, const OutputContent& content, std::ostream& out) {
  JsonWriter json(out);
  json.Raw("{\n \"file\": ");
  json.String(content.file);  // the path's own bytes; any that are not UTF-8 become U+FFFD
  json.Raw(",\n \"pages\": {");
  for (std::size_t p = 0; p < content.pages.size(); ++p) {
    const ListDef* def = content.pages[p];
    const ReportTable& table = analysis.report.Table(def->id);
    json.Raw(p ? ",\n  " : "\n  ");
    json.String(def->cliName);
    json.Raw(": {\n   \"title\": ");
    json.Gbk(def->pageTitle);
    json.Raw(",\n   \"columns\": [");
    for (std::size_t c = 0; c < def->columns.size(); ++c) {
      if (c) json.Raw(", ");
      json.Gbk(def->columns[c].title);
    }
    json.Raw("],\n   \"rows\": [");
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
      json.Raw(r ? ",\n    [" : "\n    [");
      for (std::size_t c = 0; c < table.ColumnCount(); ++c) {
        if (c) json.Raw(", ");
        json.Gbk(table.Cell(r, c));
      }
      json.Raw("]");
    }
    json.Raw(table.RowCount() ? "\n   ]\n  }" : "]\n  }");
  }
  json.Raw(content.pages.empty() ? "},\n \"listing\": " : "\n },\n \"listing\": ");
  WriteTitledTextsJson(content.listings, json);
  json.Raw(",\n \"pseudo\": ");
  WriteTitledTextsJson(content.pseudo, json);
  json.Raw(",\n \"disasm\": [");
  for (std::size_t i = 0; i < content.disasm.size(); ++i) {
    const auto& line = content.disasm[i];
    json.Raw(i ? ",\n  [" : "\n  [");
    json.String(Hex8(line.position));
    json.Raw(", ");
    json.Number(line.length);
    json.Raw(", ");
    json.Gbk(line.dump);
    json.Raw(", ");
    json.Gbk(line.command);
    json.Raw("]");
  }
  json.Raw(content.disasm.empty() ? "]\n}\n" : "\n ]\n}\n");
}

}  // namespace

std::string EscapeTsvCell(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (char c : cell) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

void WriteOutput(const Analysis& analysis, const OutputContent& content, OutputFormat format,
                 OutputEncoding encoding, std::ostream& out) {
  if (format == OutputFormat::Json) {
    WriteJson(analysis, content, out);
    return;
  }
  Writer write(out, encoding);
  for (const ListDef* def : content.pages) {
    const ReportTable& table = analysis.report.Table(def->id);
    if (format == OutputFormat::Text) WriteTextPage(table, write);
    else WriteTsvPage(table, write);
  }
  WriteTitledTexts(content.listings, write);
  WriteTitledTexts(content.pseudo, write);
  if (!content.disasm.empty()) {
    write("# disasm\n");
    for (const auto& line : content.disasm) write(DisasmText(line) + "\n");
  }
}

}  // namespace tessor
