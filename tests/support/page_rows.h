// The rows a reader's records give on their page, for tests that state the pages'
// texts: the records of one file rendered as the analysis renders them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/render.h"
#include "support/pe_builder.h"

namespace tessor::testing {

template <std::size_t N>
std::vector<std::array<std::string, N>> RowsOfSource(const RowSource& source) {
  std::vector<std::array<std::string, N>> rows(source.RowCount());
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < N; ++c) rows[r][c] = source.Cell(r, c);
  return rows;
}

// "Thunk RAV", "Thunk 偏移", "Thunk 值", "提示/序数", "API 名称".
using ImportRow = std::array<std::string, 5>;

inline std::vector<ImportRow> ImportPageRows(const Bytes& bytes) {
  const ByteView view(bytes);
  const PeHeaders headers = ReadPeHeaders(view);
  const ImportTable imports = ReadImports(headers, view);
  return RowsOfSource<5>(*ImportRows(headers, imports));
}

// "序数", "RAV", "偏移", "名称".
using ExportRow = std::array<std::string, 4>;

struct ExportPage {
  InfoRows infoRows;            // "导出表特性:" ... in writing order
  std::vector<ExportRow> rows;  // the export list
};

inline ExportPage ExportPageOf(const Bytes& bytes) {
  const ByteView view(bytes);
  const PeHeaders headers = ReadPeHeaders(view);
  const ExportTable exports = ReadExports(headers, view);
  return {ExportInfoRows(exports), RowsOfSource<4>(*ExportRows(headers, exports))};
}

inline InfoRows DebugPageRows(const Bytes& bytes) {
  const ByteView view(bytes);
  const PeHeaders headers = ReadPeHeaders(view);
  return DebugRows(headers, ReadDebugDirectory(headers, view));
}

}  // namespace tessor::testing
