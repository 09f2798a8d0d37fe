// The PE/COFF structures Tessor reads, as plain records of little-endian fields. Each
// record has the size and field order of the format, pinned by a static_assert, so a
// structure is read by copying its bytes (ByteView::Read) and a field's offset is
// offsetof of its name: no offset is written as a bare number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tessor::layout {

// A little-endian integer field of sizeof(T) bytes, aligned to 1 so that the records
// have no padding.
template <typename T>
struct Le {
  static_assert(std::is_integral_v<T>);
  std::uint8_t bytes[sizeof(T)];

  constexpr T value() const {
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
    return static_cast<T>(v);
  }
  constexpr operator T() const { return value(); }
  constexpr Le& operator=(T v) {
    const auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
    return *this;
  }
};

using U8 = std::uint8_t;
using U16 = Le<std::uint16_t>;
using U32 = Le<std::uint32_t>;
using U64 = Le<std::uint64_t>;

// IMAGE_DOS_HEADER.
struct DosHeader {
  U16 e_magic;  // "MZ"
  U16 e_cblp;
  U16 e_cp;
  U16 e_crlc;
  U16 e_cparhdr;
  U16 e_minalloc;
  U16 e_maxalloc;
  U16 e_ss;
  U16 e_sp;
  U16 e_csum;
  U16 e_ip;
  U16 e_cs;
  U16 e_lfarlc;
  U16 e_ovno;
  U16 e_res[4];
  U16 e_oemid;
  U16 e_oeminfo;
  U16 e_res2[10];
  U32 e_lfanew;  // the file offset of the NT headers
};
static_assert(sizeof(DosHeader) == 64);

// IMAGE_FILE_HEADER.
struct FileHeader {
  U16 Machine;
  U16 NumberOfSections;
  U32 TimeDateStamp;
  U32 PointerToSymbolTable;
  U32 NumberOfSymbols;
  U16 SizeOfOptionalHeader;
  U16 Characteristics;
};
static_assert(sizeof(FileHeader) == 20);

// The signature "PE\0\0" and the file header: the part of the NT headers that both
// layouts share. The optional header follows it.
struct NtHeadersStart {
  U32 Signature;
  ::tessor::layout::FileHeader FileHeader;
};
static_assert(sizeof(NtHeadersStart) == 24);

inline constexpr std::uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kDosSignature = 0x5A4D;     // "MZ"
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kFileDll = 0x2000;
inline constexpr std::size_t kDirectoryCount = 16;

// IMAGE_DATA_DIRECTORY.
struct DataDirectory {
  U32 VirtualAddress;
  U32 Size;
};
static_assert(sizeof(DataDirectory) == 8);

// IMAGE_OPTIONAL_HEADER32.
struct OptionalHeader32 {
  U16 Magic;
  U8 MajorLinkerVersion;
  U8 MinorLinkerVersion;
  U32 SizeOfCode;
  U32 SizeOfInitializedData;
  U32 SizeOfUninitializedData;
  U32 AddressOfEntryPoint;
  U32 BaseOfCode;
  U32 BaseOfData;
  U32 ImageBase;
  U32 SectionAlignment;
  U32 FileAlignment;
  U16 MajorOperatingSystemVersion;
  U16 MinorOperatingSystemVersion;
  U16 MajorImageVersion;
  U16 MinorImageVersion;
  U16 MajorSubsystemVersion;
  U16 MinorSubsystemVersion;
  U32 Win32VersionValue;
  U32 SizeOfImage;
  U32 SizeOfHeaders;
  U32 CheckSum;
  U16 Subsystem;
  U16 DllCharacteristics;
  U32 SizeOfStackReserve;
  U32 SizeOfStackCommit;
  U32 SizeOfHeapReserve;
  U32 SizeOfHeapCommit;
  U32 LoaderFlags;
  U32 NumberOfRvaAndSizes;
  ::tessor::layout::DataDirectory DataDirectory[kDirectoryCount];
};
static_assert(sizeof(OptionalHeader32) == 224);

// IMAGE_OPTIONAL_HEADER64: no BaseOfData, and 64-bit ImageBase and stack and heap sizes.
struct OptionalHeader64 {
  U16 Magic;
  U8 MajorLinkerVersion;
  U8 MinorLinkerVersion;
  U32 SizeOfCode;
  U32 SizeOfInitializedData;
  U32 SizeOfUninitializedData;
  U32 AddressOfEntryPoint;
  U32 BaseOfCode;
  U64 ImageBase;
  U32 SectionAlignment;
  U32 FileAlignment;
  U16 MajorOperatingSystemVersion;
  U16 MinorOperatingSystemVersion;
  U16 MajorImageVersion;
  U16 MinorImageVersion;
  U16 MajorSubsystemVersion;
  U16 MinorSubsystemVersion;
  U32 Win32VersionValue;
  U32 SizeOfImage;
  U32 SizeOfHeaders;
  U32 CheckSum;
  U16 Subsystem;
  U16 DllCharacteristics;
  U64 SizeOfStackReserve;
  U64 SizeOfStackCommit;
  U64 SizeOfHeapReserve;
  U64 SizeOfHeapCommit;
  U32 LoaderFlags;
  U32 NumberOfRvaAndSizes;
  ::tessor::layout::DataDirectory DataDirectory[kDirectoryCount];
};
static_assert(sizeof(OptionalHeader64) == 240);

// IMAGE_SECTION_HEADER.
struct SectionHeader {
  U8 Name[8];
  U32 VirtualSize;
  U32 VirtualAddress;
  U32 SizeOfRawData;
  U32 PointerToRawData;
  U32 PointerToRelocations;
  U32 PointerToLinenumbers;
  U16 NumberOfRelocations;
  U16 NumberOfLinenumbers;
  U32 Characteristics;
};
static_assert(sizeof(SectionHeader) == 40);

// IMAGE_IMPORT_DESCRIPTOR.
struct ImportDescriptor {
  U32 OriginalFirstThunk;  // the lookup table's RVA
  U32 TimeDateStamp;
  U32 ForwarderChain;
  U32 Name;
  U32 FirstThunk;  // the import address table's RVA
};
static_assert(sizeof(ImportDescriptor) == 20);

// IMAGE_IMPORT_BY_NAME: the hint, then the name as a zero-terminated text.
struct ImportByName {
  U16 Hint;
};
static_assert(sizeof(ImportByName) == 2);

// IMAGE_THUNK_DATA of both widths.
struct Thunk32 {
  U32 Value;
};
static_assert(sizeof(Thunk32) == 4);
struct Thunk64 {
  U64 Value;
};
static_assert(sizeof(Thunk64) == 8);

// IMAGE_EXPORT_DIRECTORY.
struct ExportDirectory {
  U32 Characteristics;
  U32 TimeDateStamp;
  U16 MajorVersion;
  U16 MinorVersion;
  U32 Name;
  U32 Base;
  U32 NumberOfFunctions;
  U32 NumberOfNames;
  U32 AddressOfFunctions;
  U32 AddressOfNames;
  U32 AddressOfNameOrdinals;
};
static_assert(sizeof(ExportDirectory) == 40);

// IMAGE_DEBUG_DIRECTORY.
struct DebugDirectory {
  U32 Characteristics;
  U32 TimeDateStamp;
  U16 MajorVersion;
  U16 MinorVersion;
  U32 Type;
  U32 SizeOfData;
  U32 AddressOfRawData;
  U32 PointerToRawData;
};
static_assert(sizeof(DebugDirectory) == 28);

// The two layouts of the PE format in one shape, for code written once for both: the
// optional header, the width of a thunk and its ordinal flag.
struct Pe32 {
  using OptionalHeader = OptionalHeader32;
  using Thunk = Thunk32;
  static constexpr std::uint64_t kOrdinalFlag = std::uint64_t{1} << 31;
  static constexpr int kThunkDigits = 8;
};
struct Pe32Plus {
  using OptionalHeader = OptionalHeader64;
  using Thunk = Thunk64;
  static constexpr std::uint64_t kOrdinalFlag = std::uint64_t{1} << 63;
  static constexpr int kThunkDigits = 16;
};

// Every record is a run of bytes: reading one is a copy, and so is writing one.
template <typename T>
inline constexpr bool kIsRecord = std::is_trivially_copyable_v<T>&& std::alignment_of_v<T> == 1;
static_assert(kIsRecord<DosHeader> && kIsRecord<OptionalHeader64> && kIsRecord<SectionHeader>);

}  // namespace tessor::layout
