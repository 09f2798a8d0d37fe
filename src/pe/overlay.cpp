/*
 * Finds where the image's bytes end in the file, as the furthest of the header end and every
 * section's raw-data end, and reports the bytes after that as the overlay.
 */
#include "pe/overlay.h"

namespace tessor {

Overlay FindOverlay(const PeHeaders& headers, ByteView file) {
  Overlay overlay;
  if (!headers.hasSignature) return overlay;
  // For example, ntOffset 0x80, SizeOfOptionalHeader 0xE0 and 3 sections give an end of 0x1F0.
  std::uint64_t end = headers.ntOffset + sizeof(layout::NtHeadersStart) + headers.SizeOfOptionalHeader +
                      sizeof(layout::SectionHeader) * std::uint64_t{headers.NumberOfSections};
  for (const SectionEntry& s : headers.sections) {
    const auto size = static_cast<std::uint32_t>(s.SizeOfRawData);
    // An empty section's PointerToRawData does not move the end.
    if (size == 0) continue;
    const std::uint64_t sectionEnd = std::uint64_t{static_cast<std::uint32_t>(s.PointerToRawData)} + size;
    if (sectionEnd > file.size()) {
      overlay.diagnostics.Add(static_cast<std::uint32_t>(s.PointerToRawData),
                              "section " + s.Name + " runs past the end of the file; the file has no overlay");
      return overlay;
    }
    if (sectionEnd > end) end = sectionEnd;
  }
  // An end at or past the file size leaves nothing to report.
  if (end >= file.size()) return overlay;
  overlay.present = true;
  overlay.offset = end;
  overlay.size = file.size() - end;
  return overlay;
}

}  // namespace tessor
