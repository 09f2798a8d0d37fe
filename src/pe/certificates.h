// The attribute certificate table (data directory 4): the WIN_CERTIFICATE entries that
// hold the file's Authenticode signatures. Unlike every other directory, its
// VirtualAddress is a file offset: the table is not mapped with the image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

inline constexpr std::uint16_t kWinCertRevision1 = 0x0100;
inline constexpr std::uint16_t kWinCertRevision2 = 0x0200;
inline constexpr std::uint16_t kWinCertTypeX509 = 0x0001;
inline constexpr std::uint16_t kWinCertTypePkcsSignedData = 0x0002;
inline constexpr std::uint16_t kWinCertTypeTsStackSigned = 0x0004;

// One WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then bCertificate.
struct CertificateEntry {
  std::uint64_t offset = 0;  // of the entry's header, in the file
  std::uint32_t length = 0;  // dwLength: header and content, without the padding to 8 bytes
  std::uint16_t revision = 0;
  std::uint16_t type = 0;
  std::uint64_t contentOffset = 0;  // offset + 8
  // The content's bytes present: dwLength - 8, or fewer when the table or the file ends
  // first (then `cut`).
  std::uint64_t contentSize = 0;
  bool cut = false;

  // The content as a view of the file's bytes.
  std::span<const std::uint8_t> Content(ByteView file) const { return file.Slice(contentOffset, contentSize); }
};

struct CertificateTable {
  bool present = false;      // the directory names a table
  std::uint64_t offset = 0;  // the directory's VirtualAddress, a file offset
  std::uint32_t size = 0;    // the directory's Size
  std::vector<CertificateEntry> entries;
  Diagnostics diagnostics{"certificates"};
};

// At most this many entries are read; a note says when a table holds more.
inline constexpr std::size_t kCertificateEntryLimit = 1024;

// Walks the table: each entry begins at the previous one's offset plus its dwLength
// rounded up to a multiple of 8, within the directory's Size and the file. An entry
// whose dwLength is below its header, a header cut short, or a table outside the file
// ends the walk with a note.
CertificateTable ReadCertificates(const PeHeaders& headers, ByteView file);

}  // namespace tessor
