/*
 * Builds the texts of the structure lists and resource views from decoded PE records. Version,
 * TLS, load configuration and overlay data become label and value rows; bound imports, the Rich
 * header and string tables become plain row vectors. Resources, relocations, exceptions and delay
 * imports get RowSource objects that format a cell only when asked. The file also names and
 * assembles extracted resource files and formats hex dumps. UTF-16 text from the file is converted
 * to GBK through UTF-8 before it reaches a row, while resource file names stay UTF-8.
 */
#include "app/structure_rows.h"

#include <algorithm>

#include "text/encoding.h"
#include "text/hex.h"
#include "text/utf16.h"
#include "text/vocabulary.h"

namespace tessor {

namespace {

// One row per resource leaf; the file offset cell is empty when the leaf has no offset, and the
// code page is written in decimal.
class ResourceSource final : public RowSource {
 public:
  explicit ResourceSource(const ResourceTable& resources) : resources_(resources) {}
  std::size_t RowCount() const override { return resources_.leaves.size(); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    const ResourceLeaf& leaf = resources_.leaves[row];
    switch (column) {
      case 0: return ResourceTypeText(leaf.type);
      case 1: return ResourceKeyText(leaf.name);
      case 2: return ResourceKeyText(leaf.language);
      case 3: return Hex8(leaf.rva);
      case 4: return leaf.offset ? Hex8(static_cast<std::uint32_t>(*leaf.offset)) : std::string();
      case 5: return Hex8(leaf.size);
      default: return std::to_string(leaf.codePage);
    }
  }

 private:
  const ResourceTable& resources_;
};

class RelocationSource final : public RowSource {
 public:
  RelocationSource(const Relocations& relocations, ByteView file) : relocations_(relocations), file_(file) {}
  // Rows run over every entry of every block, numbered across blocks by each block's firstEntry.
  std::size_t RowCount() const override { return static_cast<std::size_t>(relocations_.entryCount); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    // The block that holds the row: the last whose first entry is at or before it.
    const auto& blocks = relocations_.blocks;
    // upper_bound finds the first block that starts after the row, and the block before it holds
    // the row; this needs blocks ordered by firstEntry, with the first starting at 0. With blocks
    // starting at 0, 10 and 25, row 12 falls in the second block as its entry 2.
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), row,
                                     [](std::size_t r, const RelocationBlock& b) { return r < b.firstEntry; });
    const RelocationBlock& block = *std::prev(it);
    // Entries are decoded from the file bytes on each call, so file_ must stay valid as long as
    // the source exists.
    const RelocationEntry entry = RelocationAt(block, static_cast<std::uint32_t>(row - block.firstEntry), file_);
    switch (column) {
      case 0: return Hex8(block.pageRva);
      case 1: return RelocationTypeName(entry.type);
      default: return Hex8(entry.rva);
    }
  }

 private:
  const Relocations& relocations_;
  ByteView file_;
};

class ExceptionSource final : public RowSource {
 public:
  explicit ExceptionSource(const ExceptionTable& exceptions) : exceptions_(exceptions) {}
  std::size_t RowCount() const override { return exceptions_.functions.size(); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    const RuntimeFunctionEntry& f = exceptions_.functions[row];
    // Column 0 is the start RVA, 1 is the end, and any other column is the unwind information RVA.
    return Hex8(column == 0 ? f.begin : column == 1 ? f.end : f.unwindInfo);
  }

 private:
  const ExceptionTable& exceptions_;
};

class DelayImportSource final : public RowSource {
 public:
  DelayImportSource(const PeHeaders& headers, const DelayImportTable& imports)
      : imports_(imports), valueDigits_(headers.isPe32Plus ? 16 : 8) {}
  std::size_t RowCount() const override { return imports_.functions.size(); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    const ImportFunction& f = imports_.functions[row];
    switch (column) {
      case 0: {
        // Same search as for relocations: the DLL is the last one whose firstFunction is at or
        // before the row, so dlls must be ordered by firstFunction, with the first starting at 0.
        const auto it = std::upper_bound(imports_.dlls.begin(), imports_.dlls.end(), row,
                                         [](std::size_t r, const DelayImportDll& d) { return r < d.firstFunction; });
        return std::string(std::prev(it)->name);
      }
      case 1: return Hex8(f.slotRva);
      case 2: return Hex8(static_cast<std::uint32_t>(f.slotOffset));
      case 3: return HexDigits(f.slotValue, valueDigits_);
      case 4: return HexDigits(f.hintOrOrdinal, 4);
      default: return ImportNameText(f);
    }
  }

 private:
  const DelayImportTable& imports_;
  const int valueDigits_;
};

}  // namespace

std::string GbkFromUtf16(std::u16string_view text) { return Utf8ToGbk(Utf16ToUtf8(text)); }

std::string ResourceKeyText(const ResourceKey& key) {
  return key.isName ? GbkFromUtf16(key.name) : std::to_string(key.id);
}

std::string ResourceTypeText(const ResourceKey& type) {
  // Only a numeric type can have a standard name; a named type, or a numeric ID that
  // ResourceTypeName has no name for, falls back to ResourceKeyText.
  if (!type.isName) {
    const std::string_view name = ResourceTypeName(type.id);
    if (!name.empty()) return std::string(name);
  }
  return ResourceKeyText(type);
}

std::string VaText(const PeHeaders& headers, std::uint64_t va) {
  return headers.isPe32Plus ? HexDigits(va, 16) : Hex8(static_cast<std::uint32_t>(va));
}

std::string VersionText(const std::array<std::uint16_t, 4>& parts) {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

std::unique_ptr<const RowSource> ResourceRows(const ResourceTable& resources) {
  return std::make_unique<ResourceSource>(resources);
}

// The fixed file and product versions come first, each only when present, followed by every string
// pair in record order.
InfoRows VersionRows(const VersionInfo& version) {
  InfoRows rows;
  if (version.fileVersion) rows.emplace_back("文件版本:", VersionText(*version.fileVersion));
  if (version.productVersion) rows.emplace_back("产品版本:", VersionText(*version.productVersion));
  for (const auto& s : version.strings) rows.emplace_back(GbkFromUtf16(s.key), GbkFromUtf16(s.value));
  return rows;
}

InfoRows TlsRows(const PeHeaders& headers, const TlsDirectory& tls) {
  InfoRows rows;
  if (!tls.present) return rows;
  rows.emplace_back("原始数据起始地址:", VaText(headers, tls.StartAddressOfRawData));
  rows.emplace_back("原始数据结束地址:", VaText(headers, tls.EndAddressOfRawData));
  rows.emplace_back("索引地址:", VaText(headers, tls.AddressOfIndex));
  rows.emplace_back("回调表地址:", VaText(headers, tls.AddressOfCallBacks));
  rows.emplace_back("零填充大小:", Hex8(tls.SizeOfZeroFill));
  rows.emplace_back("特征:", Hex8(tls.Characteristics));
  // Callbacks are numbered from 1 and follow the six fixed rows.
  for (std::size_t i = 0; i < tls.callbacks.size(); ++i)
    rows.emplace_back("回调函数 " + std::to_string(i + 1) + ":", VaText(headers, tls.callbacks[i]));
  return rows;
}

InfoRows LoadConfigRows(const PeHeaders& headers, const LoadConfig& config) {
  InfoRows rows;
  if (!config.present) return rows;
  // Adds a VA row only when the optional field holds a value, so absent fields leave no gap rows.
  auto va = [&](const char* label, const std::optional<std::uint64_t>& value) {
    if (value) rows.emplace_back(label, VaText(headers, *value));
  };
  rows.emplace_back("结构大小:", Hex8(config.Size));
  if (config.TimeDateStamp) rows.emplace_back("时间戳:", Hex8(*config.TimeDateStamp));
  // The version row needs both parts; with only one, no version row is written.
  if (config.MajorVersion && config.MinorVersion)
    rows.emplace_back("版本:", std::to_string(*config.MajorVersion) + "." + std::to_string(*config.MinorVersion));
  va("安全Cookie:", config.SecurityCookie);
  va("SEH处理函数表:", config.SEHandlerTable);
  if (config.SEHandlerCount) rows.emplace_back("SEH处理函数数:", std::to_string(*config.SEHandlerCount));
  va("CFG检查函数指针:", config.GuardCFCheckFunctionPointer);
  va("CFG分派函数指针:", config.GuardCFDispatchFunctionPointer);
  va("CFG函数表:", config.GuardCFFunctionTable);
  if (config.GuardCFFunctionCount) rows.emplace_back("CFG函数数:", std::to_string(*config.GuardCFFunctionCount));
  if (config.GuardFlags) rows.emplace_back("CFG标志:", Hex8(*config.GuardFlags));
  return rows;
}

std::unique_ptr<const RowSource> RelocationRows(const Relocations& relocations, ByteView file) {
  return std::make_unique<RelocationSource>(relocations, file);
}

std::unique_ptr<const RowSource> ExceptionRows(const ExceptionTable& exceptions) {
  return std::make_unique<ExceptionSource>(exceptions);
}

std::unique_ptr<const RowSource> DelayImportRows(const PeHeaders& headers, const DelayImportTable& imports) {
  return std::make_unique<DelayImportSource>(headers, imports);
}

std::vector<ReportTable::Row> BoundImportRows(const BoundImportTable& bound) {
  std::vector<ReportTable::Row> rows;
  for (const BoundImport& dll : bound.dlls) {
    // A DLL's third cell is empty; its forwarders follow it directly and name it in that cell.
    rows.push_back({std::string(dll.name), Hex8(dll.TimeDateStamp), ""});
    for (const BoundForwarder& f : dll.forwarders)
      rows.push_back({std::string(f.name), Hex8(f.TimeDateStamp), std::string(dll.name)});
  }
  return rows;
}

std::vector<ReportTable::Row> RichRows(const RichHeader& rich) {
  std::vector<ReportTable::Row> rows;
  for (const RichEntry& e : rich.entries)
    rows.push_back({std::to_string(e.productId), std::to_string(e.build), std::to_string(e.count)});
  return rows;
}

InfoRows OverlayRows(const Overlay& overlay) {
  InfoRows rows;
  if (!overlay.present) return rows;
  // Offset and size are truncated to 32 bits for the 8-digit display.
  rows.emplace_back("偏移:", Hex8(static_cast<std::uint32_t>(overlay.offset)));
  rows.emplace_back("大小:", Hex8(static_cast<std::uint32_t>(overlay.size)));
  return rows;
}

std::string ResourceFileName(const ResourceLeaf& leaf) {
  // Builds one sanitised part of the name; isType lets a standard type ID use its name instead of
  // the number.
  auto part = [](const ResourceKey& key, bool isType) {
    std::string text;
    if (isType && !key.isName && !ResourceTypeName(key.id).empty()) text = ResourceTypeName(key.id);
    else text = ResourceKeyUtf8(key);
    for (char& c : text) {
      const auto u = static_cast<unsigned char>(c);
      // Control bytes below 0x20 and the characters Windows forbids in file names become '_';
      // every byte of a multi-byte UTF-8 character is 0x80 or above and passes through.
      if (u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    if (text.size() > 80) {  // cut at a character's start, so the name stays UTF-8
      std::size_t cut = 80;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
    }
    // An empty part becomes "_" and a leading dot gets a prefix, so ".x" becomes "_.x"; no part is
    // empty or starts with a dot.
    if (text.empty() || text.front() == '.') text.insert(text.begin(), '_');
    return text;
  };
  return part(leaf.type, true) + "_" + part(leaf.name, false) + "_" + part(leaf.language, false);
}

ResourceExport ResourceFileContent(const ResourceTable& resources, const ResourceLeaf& leaf, ByteView file) {
  const auto data = LeafData(leaf, file);
  // An icon or bitmap falls through to a .bin of the raw bytes when its builder returns nothing; a
  // manifest is always written as .xml.
  if (leaf.type.Is(resource_type::kIcon) || leaf.type.Is(resource_type::kGroupIcon)) {
    if (auto ico = IconFile(resources, leaf, file); !ico.empty()) return {".ico", std::move(ico)};
  } else if (leaf.type.Is(resource_type::kBitmap)) {
    if (auto bmp = BitmapFile(data); !bmp.empty()) return {".bmp", std::move(bmp)};
  } else if (leaf.type.Is(resource_type::kManifest)) {
    return {".xml", {data.begin(), data.end()}};
  }
  return {".bin", {data.begin(), data.end()}};
}

std::string RichSummaryText(const RichHeader& rich) {
  return "密钥 " + Hex8(rich.key) + (rich.checksumValid ? ", 校验和正确" : ", 校验和错误");
}

std::string ResourceLeafLabel(const ResourceLeaf& leaf) {
  return ResourceKeyText(leaf.language) + " (" + std::to_string(leaf.size) + " 字节)";
}

std::optional<InfoRows> ResourceVersionRows(const ResourceLeaf& leaf, ByteView file) {
  Diagnostics notes{"resources"};
  // The leaf's file offset, or 0 when it has none, is passed along with the data; the diagnostics
  // gathered here are discarded on return.
  const auto version = DecodeVersionInfo(LeafData(leaf, file), notes, leaf.offset.value_or(0));
  if (!version) return std::nullopt;
  return VersionRows(*version);
}

std::vector<ReportTable::Row> StringTableRows(const ResourceLeaf& leaf, ByteView file) {
  std::vector<ReportTable::Row> rows;
  for (const ResourceString& s : DecodeStringTable(leaf, LeafData(leaf, file)))
    rows.push_back({std::to_string(s.id), GbkFromUtf16(s.text)});
  return rows;
}

std::string HexDumpText(std::span<const std::uint8_t> bytes, std::uint64_t firstOffset) {
  constexpr std::size_t kPerLine = 16;
  const std::uint64_t last = firstOffset + (bytes.empty() ? 0 : bytes.size() - 1);
  // One width holds for the whole dump, set by the last byte's offset: 16 bytes starting at
  // 0xFFFFFFF8 end at 0x100000007, so every line gets 16 digits.
  const int digits = last > 0xFFFFFFFFu ? 16 : 8;
  std::string text;
  // Reserves roughly one line's length for each 16 bytes, plus one line, as an estimate to avoid
  // regrowth.
  text.reserve((bytes.size() / kPerLine + 1) * (digits + 4 + kPerLine * 4 + 2));
  for (std::size_t at = 0; at < bytes.size(); at += kPerLine) {
    const auto line = bytes.subspan(at, std::min(kPerLine, bytes.size() - at));
    text += HexDigits(firstOffset + at, digits);
    text += "  ";
    for (std::size_t i = 0; i < kPerLine; ++i) {
      // A short last line is padded with two blanks per missing byte so its text column lines up;
      // 20 bytes give one full line and one line of 4 bytes plus 12 pads.
      text += i < line.size() ? ByteToHex(line[i]) : "  ";
      text += ' ';
    }
    text += ' ';
    // Only printable ASCII is shown as itself; every other byte, including the bytes of GBK or
    // UTF-8 characters, shows as '.'.
    for (const std::uint8_t b : line) text += b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
    text += "\r\n";
  }
  return text;
}

}  // namespace tessor
