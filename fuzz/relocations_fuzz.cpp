// The base relocation reader over the headers of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/relocations.h"

using namespace tessor;

// Reads the base relocations from the input's own headers, checks that blocks index consecutive
// entry runs inside the file and that the type counts sum to the total, then renders cells from
// the last row backward.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const Relocations r = ReadRelocations(headers, file);
  TESSOR_FUZZ_CHECK(r.blocks.size() <= size / 8);
  std::uint64_t entries = 0, typed = 0;
  for (const RelocationBlock& b : r.blocks) {
    TESSOR_FUZZ_CHECK(b.firstEntry == entries);
    // A block is an 8-byte header plus 2-byte entries: 10 entries at offset 0 need 28 bytes.
    TESSOR_FUZZ_CHECK(b.offset + 8 + 2 * std::uint64_t{b.count} <= size);
    entries += b.count;
  }
  for (const std::uint64_t n : r.typeCounts) typed += n;
  TESSOR_FUZZ_CHECK(entries == r.entryCount && typed == entries);
  const auto rows = RelocationRows(r, file);
  TESSOR_FUZZ_CHECK(rows->RowCount() == entries);
  for (std::size_t i = 0; i < entries && i < 64; ++i) rows->Cell(entries - 1 - i, 2);
  return 0;
}
