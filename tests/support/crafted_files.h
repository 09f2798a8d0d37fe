// Hostile PE files, each made from a well-formed image of the PE builder by the patch
// helpers, or laid out by hand where no well-formed image comes close. Every maker is
// deterministic, so the same bytes serve as test fixtures, as files of the real-file
// corpus and as fuzz seeds (write-crafted-files writes them all into a folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pe_builder.h"

namespace tessor::testing {

// The program most files below are patched from: a console program whose code at 1000
// is one subroutine (55 8BEC 33C0 5D C3, then INT3 filler), a .data section, imports of
// ExitProcess and Sleep from KERNEL32.dll and MessageBoxA from USER32.dll, and one
// debug entry. Sections: .text 1000 (raw 400), .data 2000 (raw 600), .idata 3000 (raw
// 800), .rdata 4000 (raw A00); the file is C00 bytes long.
PeImage CraftedBaseProgram();

// e_lfanew of the base program set to a value that is no offset in the file: negative
// (80000000, FFFFFFF0) or past the end (00100000).
Bytes ElfanewNegative80000000();
Bytes ElfanewNegativeFFFFFFF0();
Bytes ElfanewPastTheEnd();

// The base program whose own signature is wiped and whose NT headers and section table
// are copied after the sections, into the overlay, where e_lfanew points. The copy's
// TimeDateStamp is 0BADF00D, the original's 5F5E1000.
Bytes ElfanewIntoTheOverlay();

// e_lfanew pointing at a "PE\0\0" that forms the last four bytes of the file: every
// header field past the signature reads as zero.
Bytes ElfanewSignatureAtTheEnd();

// The classic 97-byte image: the NT headers start at offset 4 inside the DOS header,
// e_lfanew (offset 60) is also SectionAlignment (4), the one section header (named
// ".tiny") overlaps the optional header, the code (6A 2A 58 C3) lies in the unused
// TimeDateStamp and PointerToSymbolTable at offset 12, and the file ends with the low
// byte of Subsystem, inside the optional header.
Bytes TinyPe97();

// The base program with NumberOfSections 0040, cut five bytes into its third section
// header (the name ".idat" is all that is left of it).
Bytes SectionTableCut();

// Two sections named .text at the same RVAs 1000..1200, with different raw data (the
// first holds the base program's code, the second B8 01000000 C3), and a section
// "alias" at 3000 whose raw data is that of the first .text. The entry point 3004 lies
// in "alias" only. Imports as in the base program, at 4000.
Bytes OverlappingSections();

// A file that holds all 65535 section headers: .text first (at 281000, right after the
// headers, 16 bytes of code), 65533 empty sections (no size, no raw data), and .idata
// last, whose import table names the 32768 functions F00000 .. F32767 (hint = number)
// of MANY.dll. Every import slot is converted through the whole section table.
Bytes SectionsFFFF();

// The base program with its .text and .idata raw data pointers past the end of the
// file (00100000 and 00100200).
Bytes RawDataPastTheEnd();
// The base program with the raw data pointer of .text negative (FFFFFE00).
Bytes RawDataPointerNegative();
// The base program cut 16 bytes into the raw data of .text.
Bytes RawDataCutByTheEnd();

// A program whose import directory (descriptor, lookup array, IAT, hint/name and DLL
// name) lies in its headers at 200, below the first section's RVA, so that the RVAs are
// their own file offsets: ExitProcess (hint 0120) and ordinal 0010 from KERNEL32.dll.
Bytes ImportsInTheHeaders();

// A program whose import directory is a chain of 3276 copies of one descriptor (one
// function, ExitProcess of KERNEL32.dll) running to the end of the file, the last one
// cut after 16 bytes; no descriptor has a Name of 0.
Bytes ImportDescriptorsUnterminated();

// A program whose four import descriptors (of LOOP.dll) share one lookup array, which
// is also their IAT: it starts at 480 and fills the rest of the file, every slot naming
// the same hint/name entry (hint 0001, "Loop"). `size` is the file size, a multiple of
// 0x200 and at least 4 KiB.
Bytes ThunkLoop(std::uint64_t size = std::uint64_t{1} << 20);

// A DLL exporting Alpha (1010) and Beta (1020) whose directory claims NumberOfFunctions
// and NumberOfNames FFFFFFFF, with AddressOfNames and AddressOfNameOrdinals pointing at
// 64 KiB of zeros at the end of the file (below every section, so its own offset): every
// name RVA is 0, the file's own "MZ", and every ordinal index 0.
Bytes ExportNamesFFFFFFFF();

// A DLL with imports and exports whose names run to the end of the file without a zero
// byte: the file ends with 07 00 "NoZeroAtAll"; the DLL name of USER32's descriptor,
// the hint/name of KERNEL32's second function (Sleep), the export module name and the
// export name of Beta all point into that tail.
Bytes UnterminatedNames();

// The base program with the debug directory's Size FFFFFFFF, and 7FFFFFFF.
Bytes DebugSizeFFFFFFFF();
Bytes DebugSize7FFFFFFF();

// 1 MiB of "MZ" repeated: every even offset is an "MZ" whose e_lfanew (5A4D5A4D) points
// far past the end.
Bytes MzEverywhere();

// 1 MiB of 128-byte blocks, each a small image of its own: "MZ", e_lfanew 40, "PE\0\0",
// machine 014C, one section (".text", raw 0, 80 bytes), no optional header, and the
// subsystem byte of the previous block's image (3, console) at offset 28.
Bytes MzImagesEverywhere();

// Code sections made of undecodable bytes only: 0x1000 bytes of FF in a PE32 program,
// 0x1000 bytes of 06 (PUSH ES, invalid in 64-bit mode) in a PE32+ program.
Bytes UndecodableCode32();
Bytes UndecodableCode64();

struct CraftedFile {
  std::string name;  // the file name it is written under
  Bytes bytes;
};

// Every crafted file above by its file name, in the order of this header.
std::vector<CraftedFile> AllCraftedFiles();

// Writes the base program to `path` and extends the file with a hole to `size` bytes
// (a sparse file where the file system supports it).
void WriteSparseProgram(const std::filesystem::path& path, std::uint64_t size);

}  // namespace tessor::testing
