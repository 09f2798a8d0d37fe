// The import reader over the headers of the same input, and the rows of its page.
#include "app/render.h"
#include "fuzz_support.h"
#include "pe/imports.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const ImportTable table = ReadImports(headers, file);
  if (!headers.hasSignature) TESSOR_FUZZ_CHECK(table.functions.empty() && table.dlls.empty());
  // Every slot is a distinct thunk-sized piece of the file at most.
  TESSOR_FUZZ_CHECK(table.functions.size() <= size / 4);
  std::size_t counted = 0;
  for (const auto& dll : table.dlls) {
    TESSOR_FUZZ_CHECK(dll.firstFunction == counted);
    counted += dll.functionCount;
    TESSOR_FUZZ_CHECK(dll.name.size() <= kNameLimit);
  }
  TESSOR_FUZZ_CHECK(counted == table.functions.size());
  const auto rows = ImportRows(headers, table);
  for (std::size_t r = 0; r < table.functions.size(); ++r) {
    const ImportFunction& f = table.functions[r];
    TESSOR_FUZZ_CHECK(f.slotOffset < size);
    TESSOR_FUZZ_CHECK(f.byOrdinal || f.name.size() <= kNameLimit);
    TESSOR_FUZZ_CHECK(&DllOf(table, r) - table.dlls.data() >= 0);
    TESSOR_FUZZ_CHECK(rows->Cell(r, 0).size() == 8);
    TESSOR_FUZZ_CHECK(rows->Cell(r, 4) == ImportNameText(f));
  }
  return 0;
}
