// The header load and the rows rendered from it: ReadPeHeaders, the probe, the
// conversion of RVAs, the entry point and the header rows.
#include "app/render.h"
#include "fuzz_support.h"
#include "pe/pe_headers.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const InfoRows entry = EntryPointRows(headers);
  const InfoRows rows = HeaderRows(headers);
  (void)ImageBaseText(headers);

  TESSOR_FUZZ_CHECK(headers.hasSignature == ProbeNtHeaders(file).has_value());
  if (!headers.hasSignature) {
    TESSOR_FUZZ_CHECK(entry.empty());
    TESSOR_FUZZ_CHECK(rows.empty());
    TESSOR_FUZZ_CHECK(headers.sections.empty());
  } else {
    TESSOR_FUZZ_CHECK(rows.size() == 24);
    TESSOR_FUZZ_CHECK(headers.sections.size() == headers.NumberOfSections);
  }
  TESSOR_FUZZ_CHECK(headers.directoryCount <= 16);
  if (headers.entryPoint.section) {
    TESSOR_FUZZ_CHECK(headers.sectionTableWhole);
    TESSOR_FUZZ_CHECK(*headers.entryPoint.section < headers.sections.size());
  }
  // A note names the reader and lies inside the file or at its end.
  for (const auto& note : headers.diagnostics.List()) {
    TESSOR_FUZZ_CHECK(note.where == "headers");
    TESSOR_FUZZ_CHECK(!note.message.empty());
  }

  // Every RVA the file names, converted and read as a name, as the readers do.
  auto probe = [&](std::int64_t rva) {
    const std::int64_t offset = RvaToOffset(headers, rva);
    const auto name = ReadZeroTerminated(file, offset, kNameLimit);
    if (name) TESSOR_FUZZ_CHECK(name->size() <= kNameLimit);
  };
  probe(headers.AddressOfEntryPoint);
  probe(headers.BaseOfCode);
  for (const auto& directory : headers.DataDirectories) {
    probe(directory.VirtualAddress);
    probe(std::int64_t{directory.VirtualAddress} + directory.Size);
  }
  for (const auto& section : headers.sections) {
    probe(section.VirtualAddress);
    probe(std::int64_t{section.VirtualAddress} + section.VirtualSize);
  }
  return 0;
}
