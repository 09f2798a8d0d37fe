// The export reader over the headers of the same input, and the rows of its page.
#include "app/render.h"
#include "fuzz_support.h"
#include "pe/exports.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const ExportTable table = ReadExports(headers, file);
  const InfoRows info = ExportInfoRows(table);
  if (!headers.hasSignature) {
    TESSOR_FUZZ_CHECK(!table.present);
    TESSOR_FUZZ_CHECK(info.empty());
  }
  TESSOR_FUZZ_CHECK(info.empty() || info.size() == 11);
  // Every listed name takes a 4-byte slot of AddressOfNames in the file, and every
  // function one of AddressOfFunctions.
  TESSOR_FUZZ_CHECK(table.names.size() <= size / 4);
  TESSOR_FUZZ_CHECK(table.functions.size() <= size / 4);
  for (const auto& f : table.functions) {
    TESSOR_FUZZ_CHECK(f.rva != 0);
    TESSOR_FUZZ_CHECK(f.name == ExportFunction::kNoName || f.name < table.names.size());
    TESSOR_FUZZ_CHECK(f.isForwarder || f.forwarder.empty());
  }
  const auto rows = ExportRows(headers, table);
  for (std::size_t r = 0; r < rows->RowCount(); ++r) TESSOR_FUZZ_CHECK(rows->Cell(r, 1).size() == 8);
  return 0;
}
