// The rows of the structure lists (resources, version information, TLS, load
// configuration, relocations, exceptions, delay and bound imports, Rich header,
// overlay): every label and format of their texts, from the readers' records.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/render.h"
#include "pe/bound_imports.h"
#include "pe/delay_imports.h"
#include "pe/exceptions.h"
#include "pe/load_config.h"
#include "pe/overlay.h"
#include "pe/relocations.h"
#include "pe/resources.h"
#include "pe/rich_header.h"
#include "pe/tls.h"

namespace tessor {

// A UTF-16 text of the file as GBK; characters GBK lacks become "?".
std::string GbkFromUtf16(std::u16string_view text);

// A type, name or language as the lists write it: the ID in decimal or the name; a
// standard type as its name ("RT_ICON").
std::string ResourceKeyText(const ResourceKey& key);
std::string ResourceTypeText(const ResourceKey& type);

// A VA: 8 digits in a PE32 image, 16 in a PE32+ one.
std::string VaText(const PeHeaders& headers, std::uint64_t va);

// "1.2.3.4".
std::string VersionText(const std::array<std::uint16_t, 4>& parts);

std::unique_ptr<const RowSource> ResourceRows(const ResourceTable& resources);
InfoRows VersionRows(const VersionInfo& version);
InfoRows TlsRows(const PeHeaders& headers, const TlsDirectory& tls);
InfoRows LoadConfigRows(const PeHeaders& headers, const LoadConfig& config);
// One row per entry of every block; the file must outlive the rows.
std::unique_ptr<const RowSource> RelocationRows(const Relocations& relocations, ByteView file);
std::unique_ptr<const RowSource> ExceptionRows(const ExceptionTable& exceptions);
std::unique_ptr<const RowSource> DelayImportRows(const PeHeaders& headers, const DelayImportTable& imports);
// A row per DLL, then a row per forwarder reference naming the DLL it belongs to.
std::vector<ReportTable::Row> BoundImportRows(const BoundImportTable& bound);
std::vector<ReportTable::Row> RichRows(const RichHeader& rich);
InfoRows OverlayRows(const Overlay& overlay);

// The name a resource leaf is written under, without its extension: type, name and
// language joined by "_" ("RT_ICON_1_1033"), as UTF-8, every character that a file name
// cannot hold on Windows or Linux replaced by "_".
std::string ResourceFileName(const ResourceLeaf& leaf);

// What is written for a leaf: an .ico file for an icon or icon group, a .bmp file for a
// bitmap, the manifest as .xml, anything else as its bytes in a .bin file.
struct ResourceExport {
  std::string extension;
  std::vector<std::uint8_t> bytes;
};
ResourceExport ResourceFileContent(const ResourceTable& resources, const ResourceLeaf& leaf, ByteView file);

// The Rich header's key and checksum, for a title: "密钥 XXXXXXXX, 校验和正确".
std::string RichSummaryText(const RichHeader& rich);

// The views of one resource leaf that the window shows beside the resource tree.

// A leaf's label in the tree, under its type and name: the language and the size in
// bytes, "1033 (4660 字节)".
std::string ResourceLeafLabel(const ResourceLeaf& leaf);

// The rows of an RT_VERSION leaf as VersionRows gives them; none when the data is no
// version resource.
std::optional<InfoRows> ResourceVersionRows(const ResourceLeaf& leaf, ByteView file);

// The strings of an RT_STRING leaf: per string its ID in decimal and its text.
std::vector<ReportTable::Row> StringTableRows(const ResourceLeaf& leaf, ByteView file);

// Bytes as hexadecimal dump lines: the offset of the line's first byte (firstOffset plus
// its position) in 8 digits (more when it needs them), two blanks, 16 bytes as hexadecimal
// pairs, two blanks, the same bytes as text (0x20 to 0x7E as they are, every other byte
// as "."). Lines end in CR LF.
std::string HexDumpText(std::span<const std::uint8_t> bytes, std::uint64_t firstOffset);

}  // namespace tessor
