/*
 * Renders an Analysis in the chosen format. For text or TSV, WriteOutput prints the selected pages
 * through Writer, which passes GBK bytes through or converts them to UTF-8, and then prints the
 * listings, the pseudo-code and the disassembly sweep. For JSON it calls WriteJson and adds a line
 * break. WriteJson streams one document through JsonWriter in a fixed member order: file, pages,
 * listing, pseudo, disasm, then pe, hashes, entropy, strings only when the Strings page was
 * chosen, and warnings. WriteJsonDocument and WriteJsonError map JsonLayout onto JsonWriter's
 * layout and add no trailing line break.
 */
#include "cli/output.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "text/encoding.h"
#include "cli/json_writer.h"
#include "cli/pe_json.h"
#include "text/hex.h"

namespace tessor {

namespace {

// Writes GBK text, converted when the output is UTF-8.
class Writer {
 public:
  // The stream is held by reference and must outlive the Writer.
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
  // One sweep line, shared by text and TSV: position through Hex8, length in decimal, then dump
  // and command, separated by tabs.
  return Hex8(line.position) + "\t" + std::to_string(line.length) + "\t" + line.dump + "\t" + line.command;
}

// Aligned columns: each column as wide as its widest cell (GBK bytes, which is the
// width a terminal gives them), two blanks between columns, no trailing blanks.
void WriteTextPage(const ReportTable& table, Writer& write) {
  const ListDef& def = table.Definition();
  const std::size_t columns = table.ColumnCount();
  std::vector<std::size_t> width(columns);
  // Widths start from the titles, so a column with no rows is still as wide as its header.
  for (std::size_t c = 0; c < columns; ++c) width[c] = def.columns[c].title.size();
  for (std::size_t r = 0; r < table.RowCount(); ++r)
    for (std::size_t c = 0; c < columns; ++c) width[c] = std::max(width[c], table.Cell(r, c).size());

  auto line = [&](auto cell) {
    std::string text;
    for (std::size_t c = 0; c < columns; ++c) {
      const auto cell_text = cell(c);
      // cell may return a temporary string, so it is first held in cell_text; a view taken
      // straight from the call would dangle.
      const std::string_view value = cell_text;
      text += value;
      // Padding reaches the width plus two blanks: with width 5, a 3-byte cell gets 4 blanks. The
      // last column is never padded.
      if (c + 1 < columns) text.append(width[c] - value.size() + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
    write(text);
  };
  // Each page opens with "== title (cliName) ==" and closes with an empty line.
  write("== " + std::string(def.pageTitle) + " (" + std::string(def.cliName) + ") ==\n");
  line([&](std::size_t c) { return def.columns[c].title; });
  for (std::size_t r = 0; r < table.RowCount(); ++r) line([&](std::size_t c) { return table.Cell(r, c); });
  write("\n");
}

void WriteTsvPage(const ReportTable& table, Writer& write) {
  const ListDef& def = table.Definition();
  // A TSV page is headed "# cliName" and then a row of titles, with no empty line between pages.
  write("# " + std::string(def.cliName) + "\n");
  auto line = [&](auto cell) {
    std::string text;
    for (std::size_t c = 0; c < table.ColumnCount(); ++c) {
      if (c) text += '\t';
      const auto cell_text = cell(c);
      text += EscapeTsvCell(cell_text);
    }
    text += '\n';
    write(text);
  };
  line([&](std::size_t c) { return def.columns[c].title; });
  for (std::size_t r = 0; r < table.RowCount(); ++r) line([&](std::size_t c) { return table.Cell(r, c); });
}

void WriteTitledTexts(const std::vector<TitledText>& texts, Writer& write) {
  for (const auto& t : texts) {
    write("# " + std::to_string(t.row) + " " + t.title + "\n");
    write(t.text);
    // A line break is added only when the text lacks a final one, so the next "# ROW TITLE" header
    // always starts its own line.
    if (!t.text.empty() && t.text.back() != '\n') write("\n");
  }
}

void WriteTitledTextsJson(const std::vector<TitledText>& texts, JsonWriter& json) {
  // An empty array is written inline as [] so the indented layout holds no empty lines.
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
    // Every element but the last is followed by a comma.
    json.Raw(i + 1 < texts.size() ? "},\n" : "}\n");
  }
  json.Raw(" ]");
}

void WriteJson(const Analysis& analysis, const OutputContent& content, JsonWriter::Layout layout, std::ostream& out) {
  JsonWriter json(out, layout);
  json.Raw("{\n \"file\": ");
  json.String(content.file);  // the path's own bytes; any that are not UTF-8 become U+FFFD
  json.Raw(",\n \"pages\": {");
  for (std::size_t p = 0; p < content.pages.size(); ++p) {
    const ListDef* def = content.pages[p];
    const ReportTable& table = analysis.report.Table(def->id);
    // The first page opens on a new line and later ones after a comma, so two pages give "{", "a":
    // ... ",", "b": ... on separate lines.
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
    // An empty rows array closes as "[]" on the same line; otherwise "]" sits on a line of its
    // own.
    json.Raw(table.RowCount() ? "\n   ]\n  }" : "]\n  }");
  }
  // With no pages the member is written as "{}"; otherwise its closing brace goes on a new line.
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
  json.Raw(content.disasm.empty() ? "]" : "\n ]");
  // The members that describe the file itself follow the pages, whatever pages were
  // asked for.
  json.Raw(",\n \"pe\": ");
  WritePeJson(analysis, json);
  json.Raw(",\n \"hashes\": ");
  WriteHashesJson(analysis, json);
  json.Raw(",\n \"entropy\": ");
  json.Real(analysis.identity.entropy);
  // The strings member appears only when the Strings page is among the chosen pages.
  if (std::find_if(content.pages.begin(), content.pages.end(),
                   [](const ListDef* def) { return def->id == ListId::Strings; }) != content.pages.end()) {
    json.Raw(",\n \"strings\": ");
    WriteStringsJson(analysis, json);
  }
  json.Raw(",\n \"warnings\": ");
  WriteWarningsJson(analysis.Warnings(), json);
  json.Raw("\n}");
}

}  // namespace

void WriteJsonDocument(const Analysis& analysis, const OutputContent& content, JsonLayout layout, std::ostream& out) {
  WriteJson(analysis, content,
            layout == JsonLayout::Compact ? JsonWriter::Layout::Compact : JsonWriter::Layout::Indented, out);
}

// The same JsonWriter is used, so bytes of the file name or the error that are not UTF-8 become
// U+FFFD.
void WriteJsonError(std::string_view file, std::string_view error, JsonLayout layout, std::ostream& out) {
  JsonWriter json(out, layout == JsonLayout::Compact ? JsonWriter::Layout::Compact : JsonWriter::Layout::Indented);
  json.Raw("{\n \"file\": ");
  json.String(file);
  json.Raw(",\n \"error\": ");
  json.String(error);
  json.Raw("\n}");
}

std::string EscapeTsvCell(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (char c : cell) {
    switch (c) {
      // Each tab, CR and LF becomes a two-character escape, so a cell stays one field on one line:
      // "a", tab, "b" becomes a, backslash, t, b.
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

void WriteOutput(const Analysis& analysis, const OutputContent& content, OutputFormat format, OutputEncoding encoding,
                 std::ostream& out) {
  if (format == OutputFormat::Json) {
    // The encoding is ignored for JSON: JsonWriter writes UTF-8 and converts GBK cells through
    // Gbk.
    WriteJson(analysis, content, JsonWriter::Layout::Indented, out);
    out << '\n';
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
  // The disasm header is printed only when there are swept lines.
  if (!content.disasm.empty()) {
    write("# disasm\n");
    for (const auto& line : content.disasm) write(DisasmText(line) + "\n");
  }
}

}  // namespace tessor
