// The debug-directory reader over the headers of the same input, and its rows.
#include "app/render.h"
#include "fuzz_support.h"
#include "pe/debug_directory.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const DebugDirectory debug = ReadDebugDirectory(headers, file);
  const InfoRows rows = DebugRows(headers, debug);
  if (!headers.hasSignature) TESSOR_FUZZ_CHECK(rows.empty() && debug.entries.empty());
  // The first entry gives eight rows, whatever the directory holds.
  TESSOR_FUZZ_CHECK(rows.empty() || rows.size() == 8);
  // Each entry lies whole in the file.
  TESSOR_FUZZ_CHECK(debug.entries.size() <= size / 28);
  for (const auto& e : debug.entries) TESSOR_FUZZ_CHECK(e.offset + 28 <= size);
  return 0;
}
