// The overlay of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/overlay.h"

using namespace tessor;

// Finds the overlay of the input from its headers and checks that it is either absent with size
// zero or a non-empty tail reaching the file's end, with two rows when present.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const Overlay overlay = FindOverlay(headers, file);
  if (overlay.present) TESSOR_FUZZ_CHECK(overlay.size > 0 && overlay.offset + overlay.size == size);
  else TESSOR_FUZZ_CHECK(overlay.size == 0);
  TESSOR_FUZZ_CHECK(OverlayRows(overlay).size() == (overlay.present ? 2u : 0u));
  return 0;
}
