// The rendering of records into the designed pages: every label, format, order and
// quirk of the pages' texts is written here, and only here. The readers give numbers and
// byte strings; these functions give the GBK texts of the rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/report.h"
#include "disasm/subroutines.h"
#include "pe/debug_directory.h"
#include "pe/embedded_images.h"
#include "pe/exports.h"
#include "pe/imports.h"
#include "pe/pe_headers.h"

namespace tessor {

// A row of the PE information list: label and value, in the order they are written.
using InfoRow = std::pair<std::string, std::string>;
using InfoRows = std::vector<InfoRow>;

// The platform row's label, and its value: "X64" for a PE image whose Machine is
// 0x8664, "X32" for every other file.
inline constexpr const char* kPlatformLabel = "运行平台";
std::string PlatformText(const PeHeaders& headers);

// "%.8X" of a 32-bit value, "%.4X" of a 16-bit one (at least four digits), and the image
// base: 8 digits for PE32, 16 for PE32+.
std::string Hex8Text(std::int64_t value);
std::string Hex4Text(std::int64_t value);
std::string ImageBaseText(const PeHeaders& headers);

// An address as uppercase hexadecimal without leading zeros: modulo 2^32 for a PE32
// image, the full 64-bit value for a PE32+ one.
std::string AddressText(const PeHeaders& headers, std::uint64_t address);
// The value an address has in that text: all 64 bits for PE32+, the low 32 for PE32.
std::uint64_t AddressValue(const PeHeaders& headers, std::uint64_t address);

// The entry-point rows ("入口点:" ... "子系统:") in writing order; none for a file without
// the signature, without an import directory, or whose entry point lies in no section.
InfoRows EntryPointRows(const PeHeaders& headers);

// The 24 header and data-directory rows ("映像基址:" ... "调试长度:") in writing order;
// none for a file without the signature.
InfoRows HeaderRows(const PeHeaders& headers);

// "导出表特性:" ... "导出表名称序数地址:" in writing order; none without a directory.
InfoRows ExportInfoRows(const ExportTable& exports);

// "调试表特性:" ... "调试表Ptr:" of the first entry in writing order; none when the
// directory's Size is not above 0 or its first entry cannot be read whole.
InfoRows DebugRows(const PeHeaders& headers, const DebugDirectory& debug);

// The six texts of a section list row: Name, VirtualAddress, VirtualSize,
// PointerToRawData, SizeOfRawData and Characteristics, the numbers as "%.8X".
ReportTable::Row SectionRow(const SectionEntry& entry);

// "PE文件", "起点", "长度", "运行平台", "项目格式", "后缀名" of an embedded image.
ReportTable::Row ImageRow(const EmbeddedImage& image);

// The name an image is written under: "PE" and its 1-based start, plus ".sys" for the
// native subsystem, ".dll" for a DLL, ".exe" otherwise.
std::string ImageFileName(const EmbeddedImage& image);

// The name column of an import: its name, or words::kByOrdinal.
std::string ImportNameText(const ImportFunction& function);

// The rows of the import, export and subroutine lists, made from their records when
// read. The records must outlive the rows.
std::unique_ptr<const RowSource> ImportRows(const PeHeaders& headers, const ImportTable& imports);
std::unique_ptr<const RowSource> ExportRows(const PeHeaders& headers, const ExportTable& exports);
std::unique_ptr<const RowSource> SubroutineRows(const std::vector<SubroutineEntry>& subroutines);

}  // namespace tessor
