// The window's views of the code and the bytes over a hostile file: every subroutine's
// listing (decoded again from the file), the lookups of a position, and the conversions
// and descriptions of addresses and offsets the go-to dialog and the hex view use.
#include <algorithm>
#include <string>

#include "app/address.h"
#include "app/analysis.h"
#include "app/disassembly.h"
#include "fuzz_support.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const FileBytes>(std::vector<std::uint8_t>(data, data + size));
  AnalysisOptions options;
  options.lengthText = "整个.text";  // every subroutine of the section
  const AnalysisSnapshot snapshot = AnalyseBytes(bytes, "input.exe", options);
  TESSOR_FUZZ_CHECK(snapshot != nullptr);
  const std::size_t rows = snapshot->subroutines.size();
  for (std::size_t row = 0; row < std::min<std::size_t>(rows, 64); ++row) {
    const SubroutineListing listing(snapshot, row);
    for (std::size_t line = 0; line < std::min<std::size_t>(listing.size(), 4096); ++line) {
      const DisassemblyLine text = listing.Line(line);
      TESSOR_FUZZ_CHECK(text.address.size() == 8);
      TESSOR_FUZZ_CHECK(!text.bytes.empty());
      // Each line's position finds that line again.
      const auto found = listing.LineAt(listing.Position(line));
      TESSOR_FUZZ_CHECK(found && *found == line);
      if (line > 0) TESSOR_FUZZ_CHECK(listing.Position(line) > listing.Position(line - 1));
    }
  }
  TESSOR_FUZZ_CHECK(!SubroutineListing(snapshot, rows).size());

  // Addresses taken from the input: each form, converted and described.
  const ByteView file = bytes->View();
  for (std::size_t at = 0; at + 8 <= std::min<std::size_t>(size, 256); at += 8) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | data[at + static_cast<std::size_t>(i)];
    for (const AddressKind kind : {AddressKind::Va, AddressKind::Rva, AddressKind::FileOffset}) {
      const TypedAddress address{kind, kind == AddressKind::Rva ? value & 0xFFFFFFFFu : value};
      const auto offset = FileOffsetOf(snapshot->headers, file, address);
      if (offset) TESSOR_FUZZ_CHECK(*offset < size);
      const auto rva = RvaOf(snapshot->headers, file, address);
      const auto va = VaOf(snapshot->headers, file, address);
      TESSOR_FUZZ_CHECK(rva.has_value() == va.has_value());
      if (va) SubroutineHolding(*snapshot, *va);
    }
    const std::string text = DescribeOffset(snapshot->headers, snapshot->overlay, size, value % (size + 16));
    TESSOR_FUZZ_CHECK(text.rfind(std::string(kOffsetWord), 0) == 0);
  }
  return 0;
}
