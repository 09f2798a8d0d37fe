// The DOS and NT headers of the analysed file: the one probe for the NT headers, the
// header record of both layouts, the section table read once, and the conversion of
// RVAs to file offsets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pe/diagnostics.h"
#include "pe/file_bytes.h"
#include "pe/layout.h"
#include "pe/sections.h"

namespace tessor {

struct DataDirectory {
  std::int32_t VirtualAddress = 0;
  std::int32_t Size = 0;
};

inline constexpr int kExportDirectory = 0;
inline constexpr int kImportDirectory = 1;
inline constexpr int kResourceDirectory = 2;
inline constexpr int kExceptionDirectory = 3;
inline constexpr int kCertificateDirectory = 4;
inline constexpr int kBaseRelocationDirectory = 5;
inline constexpr int kDebugDirectory = 6;
inline constexpr int kTlsDirectory = 9;
inline constexpr int kLoadConfigDirectory = 10;
inline constexpr int kBoundImportDirectory = 11;
inline constexpr int kDelayImportDirectory = 13;

inline constexpr std::uint16_t kMachineAmd64 = layout::kMachineAmd64;
inline constexpr std::uint16_t kMagicPe32Plus = layout::kMagicPe32Plus;

// The file offset of the NT headers of the image whose DOS header starts at
// `dosHeader`: the DOS header lies whole inside the file, its e_lfanew is not negative,
// and the four bytes "PE\0\0" lie at dosHeader + e_lfanew. nullopt for anything else.
// Every reader that looks for an image asks this one probe.
std::optional<std::uint64_t> ProbeNtHeaders(ByteView file, std::uint64_t dosHeader = 0);

// The RVA ranges of a section table, for turning RVAs into file offsets: a conversion
// is a binary search, however many sections the table holds (a file can hold 65535 of
// them, and every import slot is converted).
class ConversionList {
 public:
  ConversionList() = default;
  explicit ConversionList(std::span<const SectionEntry> sections);

  // VirtualAddress - PointerToRawData of the first section in table order that covers
  // the RVA, [VirtualAddress, VirtualAddress + VirtualSize) with SizeOfRawData standing in
  // for a VirtualSize of 0; nullopt when no section covers it.
  std::optional<std::int64_t> DeltaFor(std::int64_t rva) const;

 private:
  // Disjoint, sorted by start; each range has the delta of the first section covering it.
  struct Range {
    std::int64_t start;
    std::int64_t end;
    std::int64_t delta;
  };
  std::vector<Range> ranges_;
};

// Where the entry point lies: the first section in table order with VirtualAddress <=
// AddressOfEntryPoint <= VirtualAddress + VirtualSize (both ends inclusive, VirtualSize
// only), its file offset, and the four bytes there when all four lie in the file.
struct EntryPoint {
  std::optional<std::size_t> section;  // index into the section table
  std::int64_t fileOffset = 0;
  std::optional<std::array<std::uint8_t, 4>> firstBytes;
};

// What the header load read. Fields follow the PE format's names; 32-bit values are
// signed as the format's readers hold them. PE32 and PE32+ images are each read with
// their own layout.
struct PeHeaders {
  std::int32_t e_lfanew = 0;
  bool hasSignature = false;  // "PE\0\0" at e_lfanew: the file is a PE image
  bool isPe32Plus = false;    // Magic 0x20B
  std::uint64_t ntOffset = 0;

  std::uint16_t Machine = 0;
  std::uint16_t NumberOfSections = 0;
  std::int32_t TimeDateStamp = 0;
  std::uint16_t SizeOfOptionalHeader = 0;
  std::uint16_t Characteristics = 0;
  std::uint16_t Magic = 0;
  std::uint8_t MajorLinkerVersion = 0;
  std::uint8_t MinorLinkerVersion = 0;
  std::int32_t AddressOfEntryPoint = 0;
  std::int32_t BaseOfCode = 0;
  std::int32_t BaseOfData = 0;  // PE32 only
  std::uint64_t ImageBase = 0;
  std::int32_t SectionAlignment = 0;
  std::int32_t FileAlignment = 0;
  std::int32_t SizeOfImage = 0;
  std::int32_t SizeOfHeaders = 0;
  std::int32_t CheckSum = 0;
  std::uint16_t Subsystem = 0;
  std::uint16_t DllCharacteristics = 0;
  std::int32_t NumberOfRvaAndSizes = 0;
  // All sixteen entries, read whatever NumberOfRvaAndSizes says; `directoryCount` of
  // them are present: NumberOfRvaAndSizes at most 16, and only entries that begin
  // inside the file.
  std::array<DataDirectory, layout::kDirectoryCount> DataDirectories{};
  std::size_t directoryCount = 0;

  // The NumberOfSections section headers at e_lfanew + 24 + SizeOfOptionalHeader; when
  // the table runs past the end of the file, the missing fields are 0.
  std::vector<SectionEntry> sections;
  // True when the whole table lies inside the file. Only then does it convert RVAs.
  bool sectionTableWhole = false;
  ConversionList conversionList;

  EntryPoint entryPoint;  // from a whole section table; no section otherwise

  Diagnostics diagnostics{"headers"};
};

// Reads the headers and the section table. Bytes missing at the end of the file count
// as zero; a file without the PE signature gives hasSignature false and nothing else.
PeHeaders ReadPeHeaders(ByteView file);

// The delta that turns an RVA into a file offset (offset = RVA - delta): VirtualAddress -
// PointerToRawData of the first section of a whole section table that covers the RVA,
// [VirtualAddress, VirtualAddress + VirtualSize), SizeOfRawData standing in for a
// VirtualSize of 0. An RVA outside every section gives 0: it is its own offset.
std::int64_t SectionDeltaForRva(const PeHeaders& headers, std::int64_t rva);

// The file offset of an RVA, by SectionDeltaForRva.
inline std::int64_t RvaToOffset(const PeHeaders& headers, std::int64_t rva) {
  return rva - SectionDeltaForRva(headers, rva);
}

// The zero-terminated text at a file offset, at most `limit` bytes, as a view of the
// file's bytes. nullopt when the offset is outside the file. A text that reaches the
// limit is cut there, and one that the end of the file cuts before its zero byte is the
// bytes present, like every other read past the end (`cut` then says so).
std::optional<std::string_view> ReadZeroTerminated(ByteView file, std::int64_t offset, std::size_t limit,
                                                   bool* cut = nullptr);

inline constexpr std::size_t kNameLimit = 4096;

// The file offset of an RVA for the readers of the structures the designed pages do not
// show: in the first section that covers it (as SectionDeltaForRva), or inside the
// headers (below SizeOfHeaders, where RVA and offset are the same). nullopt when it
// lies in neither or the offset is past the end of the file: unlike RvaToOffset, an
// RVA in no section is not read at the offset of the same value.
std::optional<std::uint64_t> MappedOffset(const PeHeaders& headers, ByteView file, std::uint64_t rva);

// The data directory `index` as unsigned RVA and size, and whether it is present: the
// entry lies within NumberOfRvaAndSizes and both its RVA and Size are not 0.
struct DirectoryRange {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};
std::optional<DirectoryRange> PresentDirectory(const PeHeaders& headers, int index);

}  // namespace tessor
