// The section table read with the headers: the platform row and every section list row.
#include "app/render.h"
#include "fuzz_support.h"
#include "pe/pe_headers.h"

using namespace tessor;

// Reads the headers of the input and checks that the platform text is X64 or X32, X32 when there
// is no signature, and that each section's list row has six cells.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const std::string platform = PlatformText(headers);
  TESSOR_FUZZ_CHECK(platform == "X64" || platform == "X32");
  TESSOR_FUZZ_CHECK(headers.hasSignature || platform == "X32");
  TESSOR_FUZZ_CHECK(headers.sections.size() <= 0xFFFF);
  for (const auto& section : headers.sections) {
    TESSOR_FUZZ_CHECK(section.Name.size() <= 8);
    const auto row = SectionRow(section);
    TESSOR_FUZZ_CHECK(row.size() == 6);
    // Every cell but the first is eight bytes long.
    for (std::size_t i = 1; i < row.size(); ++i) TESSOR_FUZZ_CHECK(row[i].size() == 8);
  }
  return 0;
}
