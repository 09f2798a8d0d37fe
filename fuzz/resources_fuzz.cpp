// The resource reader over the headers of the same input, the decoders of every leaf and
// the rows of its list.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/resources.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const ResourceTable table = ReadResources(headers, file);
  // Each entry is a distinct 8-byte piece of the file at most.
  TESSOR_FUZZ_CHECK(table.leaves.size() <= size / 8);
  const auto rows = ResourceRows(table);
  std::size_t row = 0;
  for (const ResourceLeaf& leaf : table.leaves) {
    // Leaves may share one large piece of data: the decoders run on the first few.
    if (row == 256) break;
    TESSOR_FUZZ_CHECK(!leaf.offset || *leaf.offset < size);
    const auto bytes = LeafData(leaf, file);
    TESSOR_FUZZ_CHECK(bytes.size() <= leaf.size);
    Diagnostics notes;
    if (const auto version = DecodeVersionInfo(bytes, notes, 0)) {
      for (const auto& s : version->strings) TESSOR_FUZZ_CHECK(s.value.size() <= bytes.size() / 2);
      VersionRows(*version);
    }
    for (const auto& s : DecodeStringTable(leaf, bytes)) TESSOR_FUZZ_CHECK(s.text.size() <= bytes.size() / 2);
    const auto ico = IconFile(table, leaf, file);
    TESSOR_FUZZ_CHECK(ico.empty() || (ico[2] == 1 && ico[3] == 0));
    const auto bmp = BitmapFile(bytes);
    TESSOR_FUZZ_CHECK(bmp.empty() || bmp.size() == bytes.size() + 14);
    const ResourceExport exported = ResourceFileContent(table, leaf, file);
    TESSOR_FUZZ_CHECK(!exported.extension.empty());
    TESSOR_FUZZ_CHECK(ResourceFileName(leaf).find('/') == std::string::npos);
    for (std::size_t c = 0; c < 7; ++c) rows->Cell(row, c);
    ++row;
  }
  return 0;
}
