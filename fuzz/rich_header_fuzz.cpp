// The Rich-header reader over the headers of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/rich_header.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const RichHeader rich = ReadRichHeader(headers, file);
  if (!rich.present) {
    TESSOR_FUZZ_CHECK(rich.entries.empty());
    return 0;
  }
  // The header lies in the stub, before the NT headers.
  TESSOR_FUZZ_CHECK(rich.offset >= 64 && rich.endOffset <= headers.ntOffset && rich.offset < rich.endOffset);
  TESSOR_FUZZ_CHECK(rich.entries.size() <= (rich.endOffset - rich.offset) / 8);
  TESSOR_FUZZ_CHECK(rich.checksumValid == (rich.computedChecksum == rich.key));
  TESSOR_FUZZ_CHECK(RichRows(rich).size() == rich.entries.size());
  return 0;
}
