// The exception-directory reader over the headers of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/exceptions.h"

using namespace tessor;

// Reads the exception directory from the input's own headers, checks that a found table is PE32+
// and that its 12-byte entries lie in the file, then renders a cell of up to 64 rows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const ExceptionTable t = ReadExceptions(headers, file);
  if (!t.present) TESSOR_FUZZ_CHECK(t.functions.empty());
  TESSOR_FUZZ_CHECK(t.functions.size() <= size / 12);
  if (t.present) TESSOR_FUZZ_CHECK(headers.isPe32Plus && t.offset + 12 * t.functions.size() <= size);
  const auto rows = ExceptionRows(t);
  for (std::size_t i = 0; i < t.functions.size() && i < 64; ++i) rows->Cell(i, 1);
  return 0;
}
