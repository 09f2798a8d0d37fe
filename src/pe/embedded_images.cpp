/*
 * Finds PE images embedded in a file by looking for each "MZ" after offset 0. ScanEmbeddedImages
 * searches with memchr and passes each hit to ReadCandidate. ReadCandidate checks the NT headers
 * through ProbeNtHeaders, requires a plausible section table, and measures the image's length as
 * the furthest end of its sections' raw data.
 */
#include "pe/embedded_images.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pe/layout.h"
#include "pe/pe_headers.h"

namespace tessor {

namespace {

constexpr std::uint16_t kMaxSections = 96;

// The image whose "MZ" is at `mz`, or nothing when the candidate fails a test.
std::optional<EmbeddedImage> ReadCandidate(ByteView file, std::uint64_t mz) {
  const auto nt = ProbeNtHeaders(file, mz);
  // The NT headers' fixed start must lie wholly in the file before its file header is used.
  if (!nt || !file.HoldsRecord<layout::NtHeadersStart>(*nt)) return std::nullopt;
  const layout::FileHeader header = file.Read<layout::NtHeadersStart>(*nt).FileHeader;
  const std::uint16_t count = header.NumberOfSections;
  // The section table follows the optional header, whose size the file header declares.
  const std::uint64_t table = *nt + sizeof(layout::NtHeadersStart) + header.SizeOfOptionalHeader;
  if (count < 1 || count > kMaxSections || !file.Holds(table, sizeof(layout::SectionHeader) * count))
    return std::nullopt;

  // The raw offset and size are taken as signed 32-bit values. A negative end never lowers size,
  // which starts at 0. For example, 0x400 plus 0x200 gives 0x600.
  std::int64_t size = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const auto s = file.Read<layout::SectionHeader>(table + sizeof(layout::SectionHeader) * i);
    size = std::max(size, std::int64_t{static_cast<std::int32_t>(s.PointerToRawData.value())} +
                              static_cast<std::int32_t>(s.SizeOfRawData.value()));
  }
  // Magic and Subsystem sit at the same places in both layouts.
  const auto optional = file.Read<layout::OptionalHeader32>(*nt + sizeof(layout::NtHeadersStart));
  EmbeddedImage image;
  image.offset = mz;
  // The length is clamped to the bytes from the "MZ" to the end of the file.
  image.length = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.size() - mz);
  image.machine = header.Machine;
  image.magic = optional.Magic;
  image.subsystem = optional.Subsystem;
  image.characteristics = header.Characteristics;
  return image;
}

}  // namespace

std::vector<EmbeddedImage> ScanEmbeddedImages(ByteView file) {
  std::vector<EmbeddedImage> images;
  const auto bytes = file.span();
  if (bytes.size() < 2) return images;
  const auto* base = bytes.data();
  std::uint64_t at = 1;  // the file's own header at offset 0 is never a candidate
  while (at + 1 < bytes.size()) {
    // The search stops one byte early, so mz + 1 always lies inside the bytes.
    const void* hit = std::memchr(base + at, 'M', bytes.size() - 1 - at);
    if (!hit) break;
    const auto mz = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - base);
    if (bytes[mz + 1] == 'Z') {
      if (auto image = ReadCandidate(file, mz)) images.push_back(*image);
    }
    // Resuming one byte after the 'M' finds images that overlap or nest inside one another.
    at = mz + 1;
  }
  return images;
}

}  // namespace tessor
