// Printing an analysis as text, TSV or JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis.h"

namespace tessor {

enum class OutputFormat { Text, Tsv, Json };
enum class OutputEncoding { Utf8, Gbk };

// A titled text printed after the pages: a subroutine's listing or its pseudo-code.
struct TitledText {
  std::size_t row;
  std::string title;  // GBK
  std::string text;   // GBK
};

// One swept instruction.
struct DisasmLine {
  std::uint32_t position;
  std::uint32_t length;
  std::string dump;
  std::string command;
};

struct OutputContent {
  std::string file;                   // the path as the user gave it (UTF-8)
  std::vector<const ListDef*> pages;  // in the order to print
  std::vector<TitledText> listings;
  std::vector<TitledText> pseudo;
  std::vector<DisasmLine> disasm;
};

// The pages and texts of `content` in one format; JSON as one indented document ended by
// a line break.
void WriteOutput(const Analysis& analysis, const OutputContent& content, OutputFormat format, OutputEncoding encoding,
                 std::ostream& out);

// How a JSON document is laid out: indented over many lines (--format json), or compact
// on one line (a line of --format jsonl).
enum class JsonLayout { Indented, Compact };

// The JSON document alone, with no line break after it; "file" is its first member.
void WriteJsonDocument(const Analysis& analysis, const OutputContent& content, JsonLayout layout, std::ostream& out);

// The record of a file that was not analysed, {"file": FILE, "error": ERROR} (both
// UTF-8), with no line break after it.
void WriteJsonError(std::string_view file, std::string_view error, JsonLayout layout, std::ostream& out);

// A cell for one TSV field: tab, CR and LF written as \t, \r and \n.
std::string EscapeTsvCell(std::string_view cell);

}  // namespace tessor
