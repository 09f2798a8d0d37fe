/*
 * Walks the attribute certificate table, whose directory VirtualAddress is taken as a file offset.
 * It reads each 8-byte WIN_CERTIFICATE header and records where the entry's content lies rather
 * than copying it. The walk is bounded by the smaller of the declared end and the file's size. A
 * table starting past the file, a header cut short, a length below the header, an entry cut short
 * or the entry limit ends it with a note. A misaligned start, a table running past the file or an
 * unknown revision only adds a note.
 */
#include "pe/certificates.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "text/hex.h"

namespace tessor {

namespace {

// WIN_CERTIFICATE without its content.
struct WinCertificateHeader {
  layout::U32 dwLength;
  layout::U16 wRevision;
  layout::U16 wCertificateType;
};
static_assert(sizeof(WinCertificateHeader) == 8 && layout::kIsRecord<WinCertificateHeader>);

constexpr std::uint64_t kHeaderSize = sizeof(WinCertificateHeader);
constexpr std::uint64_t kEntryAlignment = 8;

std::string OffsetText(std::uint64_t value) { return "0x" + IntToHex64(value); }

}  // namespace

CertificateTable ReadCertificates(const PeHeaders& headers, ByteView file) {
  CertificateTable table;
  const auto directory = PresentDirectory(headers, kCertificateDirectory);
  if (!directory) return table;
  table.present = true;
  table.offset = directory->rva;
  table.size = directory->size;
  Diagnostics& notes = table.diagnostics;

  if (table.offset >= file.size()) {
    notes.Add(table.offset, "certificate table at " + OffsetText(table.offset) + " lies outside the file (" +
                                std::to_string(file.size()) + " bytes)");
    return table;
  }
  if (table.offset % kEntryAlignment != 0)
    notes.Add(table.offset, "certificate table does not start at a multiple of 8");
  const std::uint64_t declaredEnd = table.offset + table.size;
  // The walk stops at the declared end, or at the file's size when the table runs past it.
  const std::uint64_t end = std::min<std::uint64_t>(declaredEnd, file.size());
  if (declaredEnd > file.size())
    notes.Add(file.size(),
              "certificate table cut short by the end of the file: " + std::to_string(file.size() - table.offset) +
                  " of " + std::to_string(table.size) + " bytes present");

  std::uint64_t at = table.offset;
  while (at < end) {
    if (table.entries.size() >= kCertificateEntryLimit) {
      notes.Add(at, "more than " + std::to_string(kCertificateEntryLimit) + " entries; the rest left out");
      break;
    }
    if (end - at < kHeaderSize) {
      notes.Add(at, "certificate entry header cut short: " + std::to_string(end - at) + " of 8 bytes");
      break;
    }
    const auto header = file.Read<WinCertificateHeader>(at);
    CertificateEntry entry;
    entry.offset = at;
    entry.length = header.dwLength;
    entry.revision = header.wRevision;
    entry.type = header.wCertificateType;
    entry.contentOffset = at + kHeaderSize;
    // A dwLength below 8 is caught before the content size is computed. With 4, entryEnd would lie
    // before contentOffset and the unsigned subtraction would wrap.
    if (entry.length < kHeaderSize) {
      notes.Add(at, "certificate entry length " + std::to_string(entry.length) + " is below its 8-byte header");
      break;
    }
    const std::uint64_t entryEnd = at + entry.length;
    if (entryEnd > end) {
      entry.cut = true;
      notes.Add(at, entryEnd > declaredEnd ? "certificate entry runs past the end of the table"
                                           : "certificate entry cut short by the end of the file");
    }
    // Example: an entry at 0x1000 with dwLength 0x20 in a file ending at 0x1018 gives entryEnd
    // 0x1020, so it is cut, and contentSize is 0x1018 - 0x1008 = 0x10.
    entry.contentSize = std::min(entryEnd, end) - entry.contentOffset;
    if (entry.revision != kWinCertRevision1 && entry.revision != kWinCertRevision2)
      notes.Add(at, "certificate entry revision 0x" + HexDigits(entry.revision, 4) + " is unknown");
    table.entries.push_back(entry);
    if (entry.cut) break;
    // The next entry starts at the next multiple of 8 after this one.
    at += (std::uint64_t{entry.length} + kEntryAlignment - 1) / kEntryAlignment * kEntryAlignment;
  }
  return table;
}

}  // namespace tessor
