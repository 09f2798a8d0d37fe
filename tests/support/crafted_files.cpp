/*
 * Builds in-memory PE files for tests, most of them with a field or structure pushed out of range,
 * cut short, looped or overlapped. Most variants take the small two-import program from
 * CraftedBaseProgram, whose layout is checked, and overwrite fields at offsets taken from the
 * layout structs and the PeImage offset helpers. Others build their own image with PeBuilder or
 * write raw blocks directly. AllCraftedFiles names every variant, and WriteSparseProgram writes
 * the base program grown to a given size.
 */
#include "support/crafted_files.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace tessor::testing {

namespace {

// Field offsets in a section header, in an import descriptor and in the export directory.
constexpr std::uint64_t kVirtualSize = offsetof(layout::SectionHeader, VirtualSize);
constexpr std::uint64_t kVirtualAddress = offsetof(layout::SectionHeader, VirtualAddress);
constexpr std::uint64_t kPointerToRawData = offsetof(layout::SectionHeader, PointerToRawData);
constexpr std::uint64_t kDescriptorName = offsetof(layout::ImportDescriptor, Name);
constexpr std::uint64_t kExportName = offsetof(layout::ExportDirectory, Name);

// The import and debug directories' entries in the data directory, and the offset of
// an entry's Size.
constexpr int kImportEntry = 1;
constexpr int kDebugEntry = 6;
constexpr std::uint64_t kDirectorySize = offsetof(layout::DataDirectory, Size);

// Copies at most sizeof(Name) bytes; the header starts zeroed, so shorter names end in zeros and a
// full-length name has no terminator.
layout::SectionHeader NamedSection(std::string_view name) {
  layout::SectionHeader header{};
  std::memcpy(header.Name, name.data(), std::min(name.size(), sizeof(header.Name)));
  return header;
}

// A subroutine and INT3 filler: push ebp; mov ebp,esp; xor eax,eax; pop ebp; ret.
Bytes BaseCode(std::size_t size) {
  // The subroutine goes at offset 0, so an entry point at the section's start lands on it.
  Bytes code(size, 0xCC);
  PutBytes(code, 0, {0x55, 0x8B, 0xEC, 0x33, 0xC0, 0x5D, 0xC3});
  return code;
}

// Takes a plain function pointer, so each patch must be a capture-less lambda; every call rebuilds
// the base program, so no two variants share bytes.
Bytes Patched(void (*patch)(PeImage&)) {
  PeImage image = CraftedBaseProgram();
  patch(image);
  return image.bytes;
}

}  // namespace

PeImage CraftedBaseProgram() {
  PeBuilder b;
  auto& h = b.Headers();
  h.addressOfEntryPoint = 0x1000;
  h.timeDateStamp = 0x5F5E1000;
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.AddSection({.name = ".data", .data = Bytes(0x40, 1)});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120), ByName("Sleep", 0x0330)}});
  b.AddImport({.name = "USER32.dll", .functions = {ByName("MessageBoxA", 0x0200)}});
  b.AddDebugEntry({.timeDateStamp = 0x5F5E1000, .type = 2, .sizeOfData = 0x20});
  PeImage image = b.Build();
  // The variants rely on this layout (a 0xC00-byte file, four sections, section 2 at RVA 0x3000),
  // so a change in PeBuilder fails here rather than silently moving their targets.
  if (image.bytes.size() != 0xC00 || image.sections.size() != 4 || image.sections[2].rva != 0x3000)
    throw std::logic_error("the base program's layout changed");
  return image;
}

Bytes ElfanewNegative80000000() {
  // Read as a signed 32-bit value, 0x80000000 is the most negative offset; 0xFFFFFFF0 below reads
  // as -16, and 0x100000 further down lies far past the 0xC00-byte file.
  return Patched([](PeImage& image) { PutU32(image.bytes, kElfanewOffset, 0x80000000); });
}

Bytes ElfanewNegativeFFFFFFF0() {
  return Patched([](PeImage& image) { PutU32(image.bytes, kElfanewOffset, 0xFFFFFFF0); });
}

Bytes ElfanewPastTheEnd() {
  return Patched([](PeImage& image) { PutU32(image.bytes, kElfanewOffset, 0x00100000); });
}

Bytes ElfanewIntoTheOverlay() {
  return Patched([](PeImage& image) {
    Bytes& b = image.bytes;
    // The copied block runs from the NT signature to the end of the section table, so the copy
    // carries the same section entries as the original.
    const std::uint64_t from = image.ntOffset;
    const std::uint64_t to = image.SectionHeaderOffset(image.sections.size());
    const Bytes headers(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
    const std::uint64_t overlay = b.size();
    PutBytes(b, overlay, headers);
    PutU32(b, overlay + offsetof(layout::NtHeadersStart, FileHeader.TimeDateStamp), 0x0BADF00D);  // of the copy
    PutU32(b, from + offsetof(layout::NtHeadersStart, Signature), 0);  // the original is no PE header now
    PutU32(b, kElfanewOffset, static_cast<std::uint32_t>(overlay));
  });
}

Bytes ElfanewSignatureAtTheEnd() {
  return Patched([](PeImage& image) {
    const std::uint64_t at = image.bytes.size();
    // Only the four-byte signature is appended, so e_lfanew points at a signature with no file
    // header after it.
    PutRecord(image.bytes, at, LeValue(layout::kNtSignature));
    PutU32(image.bytes, kElfanewOffset, static_cast<std::uint32_t>(at));
  });
}

Bytes TinyPe97() {
  // The NT headers start at 4, inside the DOS header; SizeOfOptionalHeader 4 puts the
  // section table at 32, four bytes into the optional header.
  constexpr std::uint32_t kNt = 4;
  constexpr std::uint64_t kOptional = kNt + sizeof(layout::NtHeadersStart);
  constexpr std::uint16_t kOptionalSize = 4;
  constexpr std::uint64_t kTable = kOptional + kOptionalSize;
  // The code lies in TimeDateStamp and PointerToSymbolTable; the file ends with the low
  // byte of Subsystem.
  constexpr std::uint32_t kCodeAt = kNt + offsetof(layout::NtHeadersStart, FileHeader.TimeDateStamp);
  const Bytes code = {0x6A, 0x2A, 0x58, 0xC3};  // push 2A; pop eax; ret
  // With the standard field offsets, kOptional is 4 + 24 = 28, the table starts at 32, and
  // Subsystem is 68 bytes into the optional header, so the file is 28 + 68 + 1 = 97 bytes.
  constexpr std::uint32_t kFileSize = kOptional + offsetof(layout::OptionalHeader32, Subsystem) + 1;

  layout::DosHeader dos{};
  dos.e_magic = layout::kDosSignature;
  dos.e_lfanew = kNt;  // also SectionAlignment and PointerToLinenumbers

  layout::NtHeadersStart nt{};
  nt.Signature = layout::kNtSignature;
  nt.FileHeader.Machine = kMachineI386;
  nt.FileHeader.NumberOfSections = 1;
  nt.FileHeader.SizeOfOptionalHeader = kOptionalSize;
  nt.FileHeader.Characteristics = 0x0103;

  // The section header, written last, gives the bytes from SizeOfCode up to
  // MinorOperatingSystemVersion; the optional header's own fields there that the loader
  // reads are given the same values.
  layout::OptionalHeader32 optional{};
  optional.Magic = layout::kMagicPe32;
  optional.MajorLinkerVersion = 8;
  optional.AddressOfEntryPoint = kCodeAt;                         // VirtualAddress
  optional.BaseOfCode = static_cast<std::uint32_t>(code.size());  // SizeOfRawData
  optional.BaseOfData = kCodeAt;                                  // PointerToRawData
  optional.ImageBase = 0x400000;                                  // PointerToRelocations
  optional.SectionAlignment = kNt;                                // PointerToLinenumbers
  optional.FileAlignment = 4;                                     // NumberOfRelocations, NumberOfLinenumbers
  optional.MajorOperatingSystemVersion = 4;                       // Characteristics
  optional.MajorSubsystemVersion = 4;
  optional.SizeOfImage = 0x64;
  optional.SizeOfHeaders = kFileSize;
  optional.Subsystem = 2;  // graphical

  layout::SectionHeader section = NamedSection(".tiny");  // SizeOfCode, SizeOfInitializedData
  section.VirtualSize = 0;                                // SizeOfUninitializedData
  section.VirtualAddress = kCodeAt;
  section.SizeOfRawData = static_cast<std::uint32_t>(code.size());
  section.PointerToRawData = kCodeAt;
  section.PointerToRelocations = 0x400000;
  section.PointerToLinenumbers = kNt;
  section.NumberOfRelocations = 4;
  section.Characteristics = 4;

  // The records overlap and are written in this order, so each later one overwrites the earlier
  // ones where they meet; overlapping fields are therefore given equal values, and the section
  // header, written last, decides them.
  Bytes b;
  PutRecord(b, 0, dos);
  PutRecord(b, kNt, nt);
  PutRecord(b, kOptional, optional);
  PutRecord(b, kTable, section);
  // The code is written after every header record, so none of them overwrites it.
  PutBytes(b, kCodeAt, code);
  // Truncating drops the rest of the optional header record, which PutRecord wrote in full.
  Truncate(b, kFileSize);
  return b;
}

Bytes SectionTableCut() {
  return Patched([](PeImage& image) {
    // The count claims 0x40 sections while the file ends 5 bytes into the third section header.
    PutU16(image.bytes, image.NumberOfSectionsOffset(), 0x40);
    Truncate(image.bytes, image.SectionHeaderOffset(2) + 5);  // ".idat"
  });
}

Bytes OverlappingSections() {
  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x3004;
  Bytes second(0x200, 0xCC);
  PutBytes(second, 0, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});  // mov eax,1; ret
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.AddSection({.name = ".text", .data = second, .characteristics = kCode});
  b.AddSection({.name = "alias", .data = Bytes(0x10, 0), .rva = 0x3000});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120)}});
  PeImage image = b.Build();
  Bytes& bytes = image.bytes;
  // The second .text is moved onto the first one's RVA, and alias gets 0x200 bytes of virtual size
  // backed by the first .text's raw data, so the entry point 0x3004 reads the same file bytes as
  // 0x1004.
  PutU32(bytes, image.SectionHeaderOffset(1) + kVirtualAddress, 0x1000);
  PutU32(bytes, image.SectionHeaderOffset(2) + kVirtualSize, 0x200);
  PutU32(bytes, image.SectionHeaderOffset(2) + kPointerToRawData, image.sections[0].rawOffset);
  return bytes;
}

Bytes SectionsFFFF() {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = BaseCode(0x10), .characteristics = kCode});
  // The empty sections only fill the section table, and their headers alone make the header region
  // large.
  for (int i = 0; i < 0xFFFF - 2; ++i) b.AddSection({.name = "", .data = {}});
  ImportDll dll{.name = "MANY.dll"};
  for (int i = 0; i < 0x8000; ++i) {
    std::string name = std::to_string(i);
    // Names are F plus the index zero-padded to five digits, e.g. 42 gives "F00042"; the hint is
    // the index itself, 0 to 0x7FFF.
    dll.functions.push_back(ByName("F" + std::string(5 - name.size(), '0') + name, static_cast<std::uint16_t>(i)));
  }
  b.AddImport(std::move(dll));
  PeImage image = b.Build();
  // The headers take 0x280158 bytes, so the code starts at RVA 281000.
  PutU32(image.bytes, image.optionalHeaderOffset + offsetof(layout::OptionalHeader32, AddressOfEntryPoint),
         image.sections[0].rva);
  return image.bytes;
}

Bytes RawDataPastTheEnd() {
  return Patched([](PeImage& image) {
    // Both pointers, for the first and third sections, lie far beyond the 0xC00-byte file.
    PutU32(image.bytes, image.SectionHeaderOffset(0) + kPointerToRawData, 0x00100000);
    PutU32(image.bytes, image.SectionHeaderOffset(2) + kPointerToRawData, 0x00100200);
  });
}

Bytes RawDataPointerNegative() {
  // 0xFFFFFE00 is -0x200 when read as a signed 32-bit value.
  return Patched(
      [](PeImage& image) { PutU32(image.bytes, image.SectionHeaderOffset(0) + kPointerToRawData, 0xFFFFFE00); });
}

Bytes RawDataCutByTheEnd() {
  // The file ends 16 bytes into the first section's raw data, so that section's raw size runs past
  // the end.
  return Patched([](PeImage& image) { Truncate(image.bytes, image.sections[0].rawOffset + 16); });
}

Bytes ImportsInTheHeaders() {
  PeBuilder b;
  auto& h = b.Headers();
  h.addressOfEntryPoint = 0x1000;
  h.sizeOfHeaders = 0x400;
  // Descriptor at 200 (a zero one follows), lookup array at 240, IAT at 250, hint/name
  // at 260, DLL name at 270.
  constexpr std::uint32_t kDescriptor = 0x200, kLookup = 0x240, kIat = 0x250, kHintName = 0x260, kDllName = 0x270;
  // The import directory points into the header region, which holds every structure written below;
  // Size covers the descriptor and the zero one after it.
  h.dataDirectories[kImportEntry] = {kDescriptor, 2 * sizeof(layout::ImportDescriptor)};
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  PeImage image = b.Build();
  Bytes& bytes = image.bytes;
  layout::ImportDescriptor descriptor{};
  descriptor.OriginalFirstThunk = kLookup;
  descriptor.Name = kDllName;
  descriptor.FirstThunk = kIat;
  PutRecord(bytes, kDescriptor, descriptor);
  layout::Thunk32 thunks[2]{};  // ExitProcess, ordinal 0010
  thunks[0].Value = kHintName;
  // The ordinal flag makes this thunk import ordinal 0x10 by number rather than by name.
  thunks[1].Value = static_cast<std::uint32_t>(layout::Pe32::kOrdinalFlag | 0x10);
  // The lookup array and the IAT get identical copies of both thunks.
  for (std::uint64_t table : {kLookup, kIat}) PutRecord(bytes, table, thunks);
  layout::ImportByName hintName{};
  hintName.Hint = 0x0120;
  PutRecord(bytes, kHintName, hintName);
  // The explicit lengths keep each terminating zero in the written text.
  PutText(bytes, kHintName + sizeof(layout::ImportByName), std::string_view("ExitProcess\0", 12));
  PutText(bytes, kDllName, std::string_view("KERNEL32.dll\0", 13));
  return bytes;
}

Bytes ImportDescriptorsUnterminated() {
  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120)}});
  PeImage image = b.Build();
  Bytes& bytes = image.bytes;
  const std::uint64_t descriptor = image.OffsetOf(image.importRva);
  const Bytes one(bytes.begin() + static_cast<std::ptrdiff_t>(descriptor),
                  bytes.begin() + static_cast<std::ptrdiff_t>(descriptor + sizeof(layout::ImportDescriptor)));
  const std::uint64_t chain = bytes.size();  // 600: below every section, its own offset
  // 3276 copies of the 20-byte descriptor plus the 16-byte cut copy make 65520 + 16 = 65536 bytes,
  // none of them a zero descriptor, so the chain ends in a partial descriptor at the end of the
  // file.
  for (int i = 0; i < 3276; ++i) PutBytes(bytes, bytes.size(), one);
  // The last copy ends before its FirstThunk.
  PutBytes(bytes, bytes.size(), Bytes(one.begin(), one.begin() + offsetof(layout::ImportDescriptor, FirstThunk)));
  // Only the directory's address moves to the chain; its Size keeps the builder's value.
  PutU32(bytes, image.DataDirectoryOffset(kImportEntry), static_cast<std::uint32_t>(chain));
  return bytes;
}

Bytes ThunkLoop(std::uint64_t size) {
  // .idata's data is size - 0x400 bytes because its raw data starts at 0x400 and runs to the end
  // of the file.
  if (size % 0x200 != 0 || size < 0x1000) throw std::invalid_argument("ThunkLoop: size");
  // .text at 1000 (raw 200), .idata at 2000 (raw 400) up to the end of the file.
  // Four descriptors and the zero one, the hint/name entry after them at 64, the DLL
  // name at 70, the slots from 80 on.
  constexpr std::uint32_t kRva = 0x2000;
  constexpr std::uint32_t kDescriptors = 4;
  constexpr std::uint32_t kImportSize = (kDescriptors + 1) * sizeof(layout::ImportDescriptor);
  // The hint/name entry at 5 × 20 = 0x64 ends before the DLL name at 0x70.
  constexpr std::uint32_t kHintName = kImportSize, kDllName = 0x70, kSlots = 0x80;
  Bytes data(static_cast<std::size_t>(size - 0x400), 0);
  layout::ImportDescriptor descriptor{};
  descriptor.OriginalFirstThunk = kRva + kSlots;
  descriptor.Name = kRva + kDllName;
  // All four descriptors share one array as both lookup table and IAT.
  descriptor.FirstThunk = kRva + kSlots;
  for (std::uint32_t d = 0; d < kDescriptors; ++d) PutRecord(data, sizeof(layout::ImportDescriptor) * d, descriptor);
  layout::ImportByName hintName{};
  hintName.Hint = 1;
  PutRecord(data, kHintName, hintName);
  PutText(data, kHintName + sizeof(layout::ImportByName), std::string_view("Loop\0", 5));
  PutText(data, kDllName, std::string_view("LOOP.dll\0", 9));
  layout::Thunk32 slot{};
  slot.Value = kRva + kHintName;
  // Every slot up to the section's end holds the same hint/name RVA and none is zero; for size
  // 0x1000 that is (0xC00 - 0x80) / 4 = 736 slots, walked once per descriptor.
  for (std::uint64_t at = kSlots; at + sizeof(slot) <= data.size(); at += sizeof(slot)) PutRecord(data, at, slot);

  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.Headers().dataDirectories[kImportEntry] = {kRva, kImportSize};
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.AddSection({.name = ".idata", .data = std::move(data), .rva = kRva});
  PeImage image = b.Build();
  // The slot count above relies on this exact size and raw offset.
  if (image.bytes.size() != size || image.sections[1].rawOffset != 0x400) throw std::logic_error("ThunkLoop: layout");
  return image.bytes;
}

Bytes ExportNamesFFFFFFFF() {
  PeBuilder b;
  b.Headers().characteristics = kFileExecutable | kFileDll;
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.SetExports({.moduleName = "names.dll", .functions = {{"Alpha", 0x1010}, {"Beta", 0x1020}}});
  PeImage image = b.Build();
  const auto zeros = static_cast<std::uint32_t>(image.bytes.size());  // 600
  // The zeros are appended at offset 0x600, and that offset is then used as an RVA.
  PutBytes(image.bytes, zeros, Bytes(0x10000, 0));
  const std::uint64_t dir = image.OffsetOf(image.exportRva);
  PutU32(image.bytes, dir + offsetof(layout::ExportDirectory, NumberOfFunctions), 0xFFFFFFFF);
  PutU32(image.bytes, dir + offsetof(layout::ExportDirectory, NumberOfNames), 0xFFFFFFFF);
  // Both counts claim 0xFFFFFFFF entries, while names and ordinals point into the zero block,
  // whose 0x10000 bytes hold only 0x4000 four-byte name RVAs, each of them zero.
  PutU32(image.bytes, dir + offsetof(layout::ExportDirectory, AddressOfNames), zeros);
  PutU32(image.bytes, dir + offsetof(layout::ExportDirectory, AddressOfNameOrdinals), zeros);
  return image.bytes;
}

Bytes UnterminatedNames() {
  PeBuilder b;
  b.Headers().characteristics = kFileExecutable | kFileDll;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120), ByName("Sleep", 0x0330)}});
  b.AddImport({.name = "USER32.dll", .functions = {ByName("MessageBoxA", 0x0200)}});
  b.SetExports({.moduleName = "names.dll", .functions = {{"Alpha", 0x1010}, {"Beta", 0x1020}}});
  PeImage image = b.Build();
  Bytes& bytes = image.bytes;
  // The tail at 800, below every section: its RVAs are its own offsets.
  const auto hint = static_cast<std::uint32_t>(bytes.size());
  const auto text = static_cast<std::uint32_t>(hint + sizeof(layout::ImportByName));
  layout::ImportByName hintName{};
  hintName.Hint = 7;
  PutRecord(bytes, hint, hintName);
  // The text has no terminating zero and ends the file.
  PutText(bytes, text, "NoZeroAtAll");
  // Sleep is the second slot of KERNEL32's arrays, Beta the second entry of AddressOfNames.
  const std::uint64_t second = sizeof(layout::Thunk32);
  PutU32(bytes, image.OffsetOf(image.imports[1].descriptorRva) + kDescriptorName, text);  // USER32's DLL name
  PutU32(bytes, image.OffsetOf(image.imports[0].lookupRva) + second, hint);               // Sleep's hint/name
  PutU32(bytes, image.OffsetOf(image.imports[0].firstThunkRva) + second, hint);
  PutU32(bytes, image.OffsetOf(image.exportRva) + kExportName, text);             // the module name
  // Beta's name starts two characters into the same text, so it too runs unterminated to the end
  // of the file.
  PutU32(bytes, image.OffsetOf(image.namesRva) + sizeof(layout::U32), text + 2);  // Beta's name
  return bytes;
}

Bytes DebugSizeFFFFFFFF() {
  return Patched(
      [](PeImage& image) { PutU32(image.bytes, image.DataDirectoryOffset(kDebugEntry) + kDirectorySize, 0xFFFFFFFF); });
}

Bytes DebugSize7FFFFFFF() {
  // 0x7FFFFFFF is the largest positive signed 32-bit value, while 0xFFFFFFFF reads as -1 when
  // signed.
  return Patched(
      [](PeImage& image) { PutU32(image.bytes, image.DataDirectoryOffset(kDebugEntry) + kDirectorySize, 0x7FFFFFFF); });
}

Bytes MzEverywhere() {
  Bytes b(std::size_t{1} << 20);
  // Every even offset starts with "MZ", and any multi-byte field read from this data holds only
  // 'M' and 'Z' bytes.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = (i % 2 == 0) ? 'M' : 'Z';
  return b;
}

Bytes MzImagesEverywhere() {
  // Each block: the DOS header, the NT headers right after it, no optional header, and
  // the one section header.
  constexpr std::uint64_t kNt = sizeof(layout::DosHeader);
  constexpr std::uint64_t kTable = kNt + sizeof(layout::NtHeadersStart);
  constexpr std::uint64_t kBlock = kTable + sizeof(layout::SectionHeader);
  // Where the Subsystem of a block's image falls: in the next block's DOS header.
  constexpr std::uint64_t kSubsystem = kTable + offsetof(layout::OptionalHeader32, Subsystem);
  // With the standard sizes, a block is 64 + 24 + 40 = 128 bytes, and Subsystem falls 88 + 68 =
  // 156 bytes from a block's start, 28 bytes into the next block.
  static_assert(kBlock == 128 && kSubsystem > kBlock);

  layout::DosHeader dos{};
  dos.e_magic = layout::kDosSignature;
  dos.e_lfanew = kNt;
  layout::NtHeadersStart nt{};
  nt.Signature = layout::kNtSignature;
  nt.FileHeader.Machine = kMachineI386;
  nt.FileHeader.NumberOfSections = 1;
  nt.FileHeader.Characteristics = kFileExecutable;
  layout::SectionHeader section = NamedSection(".text");
  section.VirtualSize = 0x80;
  section.SizeOfRawData = 0x80;
  section.Characteristics = kCode;

  // 1 MiB holds 8192 blocks; each section header leaves VirtualAddress and PointerToRawData at
  // zero.
  Bytes b(std::size_t{1} << 20, 0);
  for (std::uint64_t at = 0; at < b.size(); at += kBlock) {
    PutRecord(b, at, dos);
    // This byte is written after this block's DOS header so that PutRecord does not overwrite it;
    // for the first block it lands at offset 28, with no image before it.
    PutU8(b, at + kSubsystem - kBlock, 3);  // the image one block before is a console program
    PutRecord(b, at + kNt, nt);
    PutRecord(b, at + kTable, section);
  }
  return b;
}

Bytes UndecodableCode32() {
  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  // The code section is the byte 0xFF repeated 0x1000 times; the 64-bit variant below repeats 0x06
  // in a PE32+ image.
  b.AddSection({.name = ".text", .data = Bytes(0x1000, 0xFF), .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120)}});
  return b.Build().bytes;
}

Bytes UndecodableCode64() {
  PeBuilder b(ImageKind::Pe32Plus);
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = Bytes(0x1000, 0x06), .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120)}});
  return b.Build().bytes;
}

// Every variant is generated anew on each call, the large ones included.
std::vector<CraftedFile> AllCraftedFiles() {
  return {
      {"elfanew-80000000.exe", ElfanewNegative80000000()},
      {"elfanew-fffffff0.exe", ElfanewNegativeFFFFFFF0()},
      {"elfanew-past-the-end.exe", ElfanewPastTheEnd()},
      {"elfanew-into-the-overlay.exe", ElfanewIntoTheOverlay()},
      {"elfanew-signature-at-the-end.exe", ElfanewSignatureAtTheEnd()},
      {"tiny-97.exe", TinyPe97()},
      {"section-table-cut.exe", SectionTableCut()},
      {"overlapping-sections.exe", OverlappingSections()},
      {"sections-ffff.exe", SectionsFFFF()},
      {"raw-data-past-the-end.exe", RawDataPastTheEnd()},
      {"raw-data-pointer-negative.exe", RawDataPointerNegative()},
      {"raw-data-cut-by-the-end.exe", RawDataCutByTheEnd()},
      {"imports-in-the-headers.exe", ImportsInTheHeaders()},
      {"import-descriptors-unterminated.exe", ImportDescriptorsUnterminated()},
      {"thunk-loop.exe", ThunkLoop()},
      {"export-names-ffffffff.dll", ExportNamesFFFFFFFF()},
      {"unterminated-names.dll", UnterminatedNames()},
      {"debug-size-ffffffff.exe", DebugSizeFFFFFFFF()},
      {"debug-size-7fffffff.exe", DebugSize7FFFFFFF()},
      {"mz-everywhere.bin", MzEverywhere()},
      {"mz-images-everywhere.bin", MzImagesEverywhere()},
      {"undecodable-code32.exe", UndecodableCode32()},
      {"undecodable-code64.exe", UndecodableCode64()},
  };
}

void WriteSparseProgram(const std::filesystem::path& path, std::uint64_t size) {
  const Bytes bytes = CraftedBaseProgram().bytes;
  {
    // The stream lives in its own block so that it is flushed and closed before resize_file
    // extends the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // resize_file fills the extension with zeros; a size below the base program's 0xC00 bytes
  // truncates the program instead.
  std::filesystem::resize_file(path, size);
}

}  // namespace tessor::testing
