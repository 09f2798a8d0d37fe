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

// IMAGE_RESOURCE_DIRECTORY: the named entries come first, then the ID entries.
struct ResourceDirectory {
  U32 Characteristics;
  U32 TimeDateStamp;
  U16 MajorVersion;
  U16 MinorVersion;
  U16 NumberOfNamedEntries;
  U16 NumberOfIdEntries;
};
static_assert(sizeof(ResourceDirectory) == 16);

// IMAGE_RESOURCE_DIRECTORY_ENTRY. Name: an ID, or with the high bit set the offset of an
// IMAGE_RESOURCE_DIR_STRING_U (a count of UTF-16 units, then the units). OffsetToData:
// with the high bit set the offset of a subdirectory, else of a data entry. Both offsets
// count from the start of the resource directory.
struct ResourceDirectoryEntry {
  U32 Name;
  U32 OffsetToData;
};
static_assert(sizeof(ResourceDirectoryEntry) == 8);
inline constexpr std::uint32_t kResourceHighBit = 0x80000000;

// IMAGE_RESOURCE_DATA_ENTRY.
struct ResourceDataEntry {
  U32 OffsetToData;  // an RVA
  U32 Size;
  U32 CodePage;
  U32 Reserved;
};
static_assert(sizeof(ResourceDataEntry) == 16);

// The header of every block of a version resource (VS_VERSIONINFO, StringFileInfo,
// StringTable, String, VarFileInfo, Var): then the UTF-16 key, padding to 4 bytes, the
// value, padding, the children.
struct VersionBlockHeader {
  U16 wLength;       // of the whole block, children included
  U16 wValueLength;  // in bytes, or in UTF-16 units for a text value
  U16 wType;         // 1: the value is text
};
static_assert(sizeof(VersionBlockHeader) == 6);

// VS_FIXEDFILEINFO.
struct FixedFileInfo {
  U32 dwSignature;  // 0xFEEF04BD
  U32 dwStrucVersion;
  U32 dwFileVersionMS;
  U32 dwFileVersionLS;
  U32 dwProductVersionMS;
  U32 dwProductVersionLS;
  U32 dwFileFlagsMask;
  U32 dwFileFlags;
  U32 dwFileOS;
  U32 dwFileType;
  U32 dwFileSubtype;
  U32 dwFileDateMS;
  U32 dwFileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// The header of an icon group (RT_GROUP_ICON) and of an .ico file: ICONDIR.
struct IconDirHeader {
  U16 idReserved;
  U16 idType;  // 1 for icons
  U16 idCount;
};
static_assert(sizeof(IconDirHeader) == 6);

// An icon of a group resource (GRPICONDIRENTRY): the image is the RT_ICON resource nID.
struct GroupIconEntry {
  U8 bWidth;
  U8 bHeight;
  U8 bColorCount;
  U8 bReserved;
  U16 wPlanes;
  U16 wBitCount;
  U32 dwBytesInRes;
  U16 nID;
};
static_assert(sizeof(GroupIconEntry) == 14);

// An icon of an .ico file (ICONDIRENTRY): the image lies at dwImageOffset of the file.
struct IconFileEntry {
  U8 bWidth;
  U8 bHeight;
  U8 bColorCount;
  U8 bReserved;
  U16 wPlanes;
  U16 wBitCount;
  U32 dwBytesInRes;
  U32 dwImageOffset;
};
static_assert(sizeof(IconFileEntry) == 16);

// BITMAPFILEHEADER, which a .bmp file has before the DIB that RT_BITMAP holds.
struct BitmapFileHeader {
  U16 bfType;  // "BM"
  U32 bfSize;
  U16 bfReserved1;
  U16 bfReserved2;
  U32 bfOffBits;
};
static_assert(sizeof(BitmapFileHeader) == 14);

// IMAGE_TLS_DIRECTORY32 and IMAGE_TLS_DIRECTORY64: the addresses are VAs.
template <typename Address>
struct TlsDirectory {
  Address StartAddressOfRawData;
  Address EndAddressOfRawData;
  Address AddressOfIndex;
  Address AddressOfCallBacks;
  U32 SizeOfZeroFill;
  U32 Characteristics;
};
using TlsDirectory32 = TlsDirectory<U32>;
using TlsDirectory64 = TlsDirectory<U64>;
static_assert(sizeof(TlsDirectory32) == 24 && sizeof(TlsDirectory64) == 40);

// IMAGE_LOAD_CONFIG_DIRECTORY32 and IMAGE_LOAD_CONFIG_DIRECTORY64 up to GuardFlags: the
// fields whose sizes follow the pointer width are `Pointer`. Later versions of the
// structure append more fields; an older file has fewer, and its Size says how many.
template <typename Pointer>
struct LoadConfigDirectory {
  U32 Size;
  U32 TimeDateStamp;
  U16 MajorVersion;
  U16 MinorVersion;
  U32 GlobalFlagsClear;
  U32 GlobalFlagsSet;
  U32 CriticalSectionDefaultTimeout;
  Pointer DeCommitFreeBlockThreshold;
  Pointer DeCommitTotalFreeThreshold;
  Pointer LockPrefixTable;
  Pointer MaximumAllocationSize;
  Pointer VirtualMemoryThreshold;
  // PE32 has ProcessHeapFlags then ProcessAffinityMask; PE32+ the other way round. Both
  // are kept as the raw bytes of the two, which no reader of this structure needs.
  U8 ProcessHeapFlagsAndAffinityMask[sizeof(Pointer) + 4];
  U16 CSDVersion;
  U16 DependentLoadFlags;
  Pointer EditList;
  Pointer SecurityCookie;
  Pointer SEHandlerTable;
  Pointer SEHandlerCount;
  Pointer GuardCFCheckFunctionPointer;
  Pointer GuardCFDispatchFunctionPointer;
  Pointer GuardCFFunctionTable;
  Pointer GuardCFFunctionCount;
  U32 GuardFlags;
};
using LoadConfigDirectory32 = LoadConfigDirectory<U32>;
using LoadConfigDirectory64 = LoadConfigDirectory<U64>;
static_assert(sizeof(LoadConfigDirectory32) == 92 && sizeof(LoadConfigDirectory64) == 148);

// IMAGE_BASE_RELOCATION: a block of 16-bit entries (type in the high 4 bits, offset in
// the page in the low 12) follows, SizeOfBlock bytes in all.
struct BaseRelocationBlock {
  U32 VirtualAddress;
  U32 SizeOfBlock;
};
static_assert(sizeof(BaseRelocationBlock) == 8);

// RUNTIME_FUNCTION of the x64 exception directory.
struct RuntimeFunction {
  U32 BeginAddress;
  U32 EndAddress;
  U32 UnwindInfoAddress;
};
static_assert(sizeof(RuntimeFunction) == 12);

// ImgDelayDescr. With bit 0 of Attributes set the addresses are RVAs; without it (the
// old form of Visual C++ 6) they are VAs.
struct DelayLoadDescriptor {
  U32 Attributes;
  U32 DllNameRVA;
  U32 ModuleHandleRVA;
  U32 ImportAddressTableRVA;
  U32 ImportNameTableRVA;
  U32 BoundImportAddressTableRVA;
  U32 UnloadInformationTableRVA;
  U32 TimeDateStamp;
};
static_assert(sizeof(DelayLoadDescriptor) == 32);

// IMAGE_BOUND_IMPORT_DESCRIPTOR, followed by NumberOfModuleForwarderRefs
// IMAGE_BOUND_FORWARDER_REFs of the same size. Name offsets count from the start of the
// bound import directory.
struct BoundImportDescriptor {
  U32 TimeDateStamp;
  U16 OffsetModuleName;
  U16 NumberOfModuleForwarderRefs;  // Reserved in a forwarder reference
};
static_assert(sizeof(BoundImportDescriptor) == 8);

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
