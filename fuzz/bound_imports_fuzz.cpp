// The bound-import reader over the headers of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/bound_imports.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const BoundImportTable t = ReadBoundImports(headers, file);
  // Descriptors and forwarder references are distinct 8-byte records of the file.
  std::size_t records = 0;
  for (const BoundImport& dll : t.dlls) {
    records += 1 + dll.forwarders.size();
    TESSOR_FUZZ_CHECK(dll.name.size() <= kNameLimit);
  }
  TESSOR_FUZZ_CHECK(records <= size / 8);
  TESSOR_FUZZ_CHECK(BoundImportRows(t).size() == records);
  return 0;
}
