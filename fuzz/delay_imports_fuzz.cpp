// The delay-import reader over the headers of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/delay_imports.h"

using namespace tessor;

// Reads the delay-import table from the input's own headers, checks that the DLLs split the
// function list into consecutive runs with bounded names, then renders two cells of each
// function's row.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const DelayImportTable t = ReadDelayImports(headers, file);
  TESSOR_FUZZ_CHECK(t.functions.size() <= size / 4);
  TESSOR_FUZZ_CHECK(t.dlls.size() <= size / 32);
  std::size_t counted = 0;
  for (const DelayImportDll& dll : t.dlls) {
    // The runs tile the list in order: counts 3 and 2 give starts 0 and 3, and a total of 5.
    TESSOR_FUZZ_CHECK(dll.firstFunction == counted);
    TESSOR_FUZZ_CHECK(dll.name.size() <= kNameLimit);
    counted += dll.functionCount;
  }
  TESSOR_FUZZ_CHECK(counted == t.functions.size());
  const auto rows = DelayImportRows(headers, t);
  for (std::size_t r = 0; r < t.functions.size(); ++r) {
    TESSOR_FUZZ_CHECK(t.functions[r].byOrdinal || t.functions[r].name.size() <= kNameLimit);
    rows->Cell(r, 0);
    rows->Cell(r, 5);
  }
  return 0;
}
