#include "support/crafted_files.h"

#include <fstream>
#include <stdexcept>

namespace tessor::testing {

namespace {

constexpr std::uint64_t kSectionHeader = 40;

// Field offsets in a 40-byte section header.
constexpr std::uint64_t kVirtualSize = 8;
constexpr std::uint64_t kVirtualAddress = 12;
constexpr std::uint64_t kSizeOfRawData = 16;
constexpr std::uint64_t kPointerToRawData = 20;

std::uint64_t SectionHeaderOffset(const PeImage& image, std::size_t index) {
  return image.sectionTableOffset + kSectionHeader * index;
}

// A subroutine and INT3 filler: push ebp; mov ebp,esp; xor eax,eax; pop ebp; ret.
Bytes BaseCode(std::size_t size) {
  Bytes code(size, 0xCC);
  PutBytes(code, 0, {0x55, 0x8B, 0xEC, 0x33, 0xC0, 0x5D, 0xC3});
  return code;
}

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
  if (image.bytes.size() != 0xC00 || image.sections.size() != 4 || image.sections[2].rva != 0x3000)
    throw std::logic_error("the base program's layout changed");
  return image;
}

Bytes ElfanewNegative80000000() {
  return Patched([](PeImage& image) { PutU32(image.bytes, 60, 0x80000000); });
}

Bytes ElfanewNegativeFFFFFFF0() {
  return Patched([](PeImage& image) { PutU32(image.bytes, 60, 0xFFFFFFF0); });
}

Bytes ElfanewPastTheEnd() {
  return Patched([](PeImage& image) { PutU32(image.bytes, 60, 0x00100000); });
}

Bytes ElfanewIntoTheOverlay() {
  return Patched([](PeImage& image) {
    Bytes& b = image.bytes;
    const std::uint64_t from = image.ntOffset;
    const std::uint64_t to = SectionHeaderOffset(image, image.sections.size());
    const Bytes headers(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
    const std::uint64_t overlay = b.size();
    PutBytes(b, overlay, headers);
    PutU32(b, overlay + 8, 0x0BADF00D);  // TimeDateStamp of the copy
    PutU32(b, from, 0);                  // the original is no longer a PE header
    PutU32(b, 60, static_cast<std::uint32_t>(overlay));
  });
}

Bytes ElfanewSignatureAtTheEnd() {
  return Patched([](PeImage& image) {
    const std::uint64_t at = image.bytes.size();
    PutText(image.bytes, at, std::string_view("PE\0\0", 4));
    PutU32(image.bytes, 60, static_cast<std::uint32_t>(at));
  });
}

Bytes TinyPe97() {
  Bytes b(97, 0);
  PutText(b, 0, "MZ");
  PutText(b, 4, std::string_view("PE\0\0", 4));  // NT headers at 4
  PutU16(b, 8, kMachineI386);
  PutU16(b, 10, 1);                              // NumberOfSections
  PutBytes(b, 12, {0x6A, 0x2A, 0x58, 0xC3});     // TimeDateStamp: push 2A; pop eax; ret
  PutU16(b, 24, 4);                              // SizeOfOptionalHeader: the table at 32
  PutU16(b, 26, 0x0103);                         // Characteristics
  PutU16(b, 28, 0x010B);                         // Magic
  PutU8(b, 30, 8);                               // MajorLinkerVersion
  // The section header from 32 overlaps the optional header from its SizeOfCode on.
  PutText(b, 32, ".tiny");                       // SizeOfCode, SizeOfInitializedData / Name
  PutU32(b, 40, 0);                              // SizeOfUninitializedData / VirtualSize
  PutU32(b, 44, 12);                             // AddressOfEntryPoint / VirtualAddress
  PutU32(b, 48, 4);                              // BaseOfCode / SizeOfRawData
  PutU32(b, 52, 12);                             // BaseOfData / PointerToRawData
  PutU32(b, 56, 0x400000);                       // ImageBase / PointerToRelocations
  PutU32(b, 60, 4);                              // SectionAlignment / e_lfanew / PointerToLinenumbers
  PutU32(b, 64, 4);                              // FileAlignment / NumberOfRelocations, NumberOfLinenumbers
  PutU16(b, 68, 4);                              // MajorOperatingSystemVersion / Characteristics
  PutU16(b, 76, 4);                              // MajorSubsystemVersion
  PutU32(b, 84, 0x64);                           // SizeOfImage
  PutU32(b, 88, 0x61);                           // SizeOfHeaders
  PutU8(b, 96, 2);                               // Subsystem (graphical): the last byte
  return b;
}

Bytes SectionTableCut() {
  return Patched([](PeImage& image) {
    PutU16(image.bytes, image.ntOffset + 6, 0x40);
    Truncate(image.bytes, SectionHeaderOffset(image, 2) + 5);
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
  PutU32(bytes, SectionHeaderOffset(image, 1) + kVirtualAddress, 0x1000);
  PutU32(bytes, SectionHeaderOffset(image, 2) + kVirtualSize, 0x200);
  PutU32(bytes, SectionHeaderOffset(image, 2) + kPointerToRawData, image.sections[0].rawOffset);
  return bytes;
}

Bytes SectionsFFFF() {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = BaseCode(0x10), .characteristics = kCode});
  for (int i = 0; i < 0xFFFF - 2; ++i) b.AddSection({.name = "", .data = {}});
  ImportDll dll{.name = "MANY.dll"};
  for (int i = 0; i < 0x8000; ++i) {
    std::string name = std::to_string(i);
    dll.functions.push_back(ByName("F" + std::string(5 - name.size(), '0') + name, static_cast<std::uint16_t>(i)));
  }
  b.AddImport(std::move(dll));
  PeImage image = b.Build();
  // The headers take 0x280158 bytes, so the code starts at RVA 281000.
  PutU32(image.bytes, image.optionalHeaderOffset + 16, image.sections[0].rva);
  return image.bytes;
}

Bytes RawDataPastTheEnd() {
  return Patched([](PeImage& image) {
    PutU32(image.bytes, SectionHeaderOffset(image, 0) + kPointerToRawData, 0x00100000);
    PutU32(image.bytes, SectionHeaderOffset(image, 2) + kPointerToRawData, 0x00100200);
  });
}

Bytes RawDataPointerNegative() {
  return Patched([](PeImage& image) {
    PutU32(image.bytes, SectionHeaderOffset(image, 0) + kPointerToRawData, 0xFFFFFE00);
  });
}

Bytes RawDataCutByTheEnd() {
  return Patched([](PeImage& image) { Truncate(image.bytes, image.sections[0].rawOffset + 16); });
}

Bytes ImportsInTheHeaders() {
  PeBuilder b;
  auto& h = b.Headers();
  h.addressOfEntryPoint = 0x1000;
  h.sizeOfHeaders = 0x400;
  h.dataDirectories[1] = {0x200, 40};
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  PeImage image = b.Build();
  Bytes& bytes = image.bytes;
  // Descriptor at 200 (a zero one follows), lookup array at 240, IAT at 250, hint/name
  // at 260, DLL name at 270.
  PutU32(bytes, 0x200, 0x240);
  PutU32(bytes, 0x20C, 0x270);
  PutU32(bytes, 0x210, 0x250);
  for (std::uint64_t table : {0x240, 0x250}) {
    PutU32(bytes, table, 0x260);
    PutU32(bytes, table + 4, 0x80000010);
  }
  PutU16(bytes, 0x260, 0x0120);
  PutText(bytes, 0x262, std::string_view("ExitProcess\0", 12));
  PutText(bytes, 0x270, std::string_view("KERNEL32.dll\0", 13));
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
                  bytes.begin() + static_cast<std::ptrdiff_t>(descriptor + 20));
  const std::uint64_t chain = bytes.size();  // 600: below every section, its own offset
  for (int i = 0; i < 3276; ++i) PutBytes(bytes, bytes.size(), one);
  PutBytes(bytes, bytes.size(), Bytes(one.begin(), one.begin() + 16));
  PutU32(bytes, image.DataDirectoryOffset(1), static_cast<std::uint32_t>(chain));
  return bytes;
}

Bytes ThunkLoop(std::uint64_t size) {
  if (size % 0x200 != 0 || size < 0x1000) throw std::invalid_argument("ThunkLoop: size");
  // .text at 1000 (raw 200), .idata at 2000 (raw 400) up to the end of the file.
  constexpr std::uint32_t kRva = 0x2000;
  constexpr std::uint32_t kHintName = 0x64, kDllName = 0x70, kSlots = 0x80;
  Bytes data(static_cast<std::size_t>(size - 0x400), 0);
  for (std::uint32_t d = 0; d < 4; ++d) {
    PutU32(data, 20 * d + 0, kRva + kSlots);
    PutU32(data, 20 * d + 12, kRva + kDllName);
    PutU32(data, 20 * d + 16, kRva + kSlots);
  }
  PutU16(data, kHintName, 1);
  PutText(data, kHintName + 2, std::string_view("Loop\0", 5));
  PutText(data, kDllName, std::string_view("LOOP.dll\0", 9));
  for (std::uint64_t at = kSlots; at + 4 <= data.size(); at += 4) PutU32(data, at, kRva + kHintName);

  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.Headers().dataDirectories[1] = {kRva, 100};
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.AddSection({.name = ".idata", .data = std::move(data), .rva = kRva});
  PeImage image = b.Build();
  if (image.bytes.size() != size || image.sections[1].rawOffset != 0x400)
    throw std::logic_error("ThunkLoop: layout");
  return image.bytes;
}

Bytes ExportNamesFFFFFFFF() {
  PeBuilder b;
  b.Headers().characteristics = kFileExecutable | kFileDll;
  b.AddSection({.name = ".text", .data = BaseCode(0x200), .characteristics = kCode});
  b.SetExports({.moduleName = "names.dll", .functions = {{"Alpha", 0x1010}, {"Beta", 0x1020}}});
  PeImage image = b.Build();
  const auto zeros = static_cast<std::uint32_t>(image.bytes.size());  // 600
  PutBytes(image.bytes, zeros, Bytes(0x10000, 0));
  const std::uint64_t dir = image.OffsetOf(image.exportRva);
  PutU32(image.bytes, dir + 20, 0xFFFFFFFF);  // NumberOfFunctions
  PutU32(image.bytes, dir + 24, 0xFFFFFFFF);  // NumberOfNames
  PutU32(image.bytes, dir + 32, zeros);       // AddressOfNames
  PutU32(image.bytes, dir + 36, zeros);       // AddressOfNameOrdinals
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
  const std::uint32_t text = hint + 2;
  PutText(bytes, hint, std::string_view("\x07\x00NoZeroAtAll", 13));
  PutU32(bytes, image.OffsetOf(image.imports[1].descriptorRva) + 12, text);  // USER32's DLL name
  PutU32(bytes, image.OffsetOf(image.imports[0].lookupRva) + 4, hint);       // Sleep's hint/name
  PutU32(bytes, image.OffsetOf(image.imports[0].firstThunkRva) + 4, hint);
  PutU32(bytes, image.OffsetOf(image.exportRva) + 12, text);                 // the module name
  PutU32(bytes, image.OffsetOf(image.namesRva) + 4, text + 2);               // Beta's name
  return bytes;
}

Bytes DebugSizeFFFFFFFF() {
  return Patched([](PeImage& image) { PutU32(image.bytes, image.DataDirectoryOffset(6) + 4, 0xFFFFFFFF); });
}

Bytes DebugSize7FFFFFFF() {
  return Patched([](PeImage& image) { PutU32(image.bytes, image.DataDirectoryOffset(6) + 4, 0x7FFFFFFF); });
}

Bytes MzEverywhere() {
  Bytes b(std::size_t{1} << 20);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = (i % 2 == 0) ? 'M' : 'Z';
  return b;
}

Bytes MzImagesEverywhere() {
  Bytes b(std::size_t{1} << 20, 0);
  for (std::uint64_t at = 0; at < b.size(); at += 128) {
    PutText(b, at, "MZ");
    PutU8(b, at + 28, 3);     // the Subsystem of the image one block before
    PutU32(b, at + 60, 0x40);
    PutText(b, at + 64, std::string_view("PE\0\0", 4));
    PutU16(b, at + 68, kMachineI386);
    PutU16(b, at + 70, 1);    // NumberOfSections; SizeOfOptionalHeader 0: the table at 88
    PutU16(b, at + 86, kFileExecutable);
    PutText(b, at + 88, ".text");
    PutU32(b, at + 88 + kVirtualSize, 0x80);
    PutU32(b, at + 88 + kSizeOfRawData, 0x80);
    PutU32(b, at + 88 + 36, kCode);
  }
  return b;
}

Bytes UndecodableCode32() {
  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  std::filesystem::resize_file(path, size);
}

}  // namespace tessor::testing
