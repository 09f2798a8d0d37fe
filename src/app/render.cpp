/*
 * Turns the records the PE readers produce into the texts the report shows: label and value rows
 * for the information pages, six-cell rows for the section and embedded-image lists, and file
 * names for extracted images. The import, export and subroutine lists are not built as rows here.
 * ImportRows, ExportRows and SubroutineRows return RowSource objects that keep references to the
 * records and format a cell only when ReportTable::Cell asks for it, so those records must stay
 * alive while a list shows them. Where a field is 64 bits wide in a PE32+ image, its value is
 * written with 16 digits.
 */
#include "app/render.h"

#include "text/hex.h"
#include "text/vocabulary.h"

namespace tessor {

namespace {

// One row per imported function, in the order of imports_.functions; column 5 and any higher index
// give the name of the DLL the function belongs to, looked up by DllOf.
class ImportSource final : public RowSource {
 public:
  ImportSource(const PeHeaders& headers, const ImportTable& imports)
      : imports_(imports), valueDigits_(headers.isPe32Plus ? 16 : 8) {}
  std::size_t RowCount() const override { return imports_.functions.size(); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    const ImportFunction& f = imports_.functions[row];
    switch (column) {
      case 0: return Hex8(f.slotRva);
      case 1: return Hex8(static_cast<std::uint32_t>(f.slotOffset));
      case 2: return HexDigits(f.slotValue, valueDigits_);
      case 3: return HexDigits(f.hintOrOrdinal, 4);
      case 4: return ImportNameText(f);
      default: return std::string(DllOf(imports_, row).name);
    }
  }

 private:
  const ImportTable& imports_;
  const int valueDigits_;
};

class ExportSource final : public RowSource {
 public:
  ExportSource(const PeHeaders& headers, const ExportTable& exports) : headers_(headers), exports_(exports) {}
  // The row count follows exports_.names, so each row is one entry of that list.
  std::size_t RowCount() const override { return exports_.names.size(); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    const ExportName& n = exports_.names[row];
    switch (column) {
      // The ordinal is Base plus the name's ordinal index, added in 64 bits before truncation to
      // 32; Base 1 and index 2 give 3, written "0003".
      case 0: return Hex4Text(static_cast<std::uint32_t>(std::uint64_t{exports_.Base} + n.ordinalIndex));
      case 1: return Hex8(n.functionRva);
      // The function's file offset is computed per cell from its RVA through the section table,
      // which is why headers_ is kept by reference.
      case 2: return Hex8Text(RvaToOffset(headers_, static_cast<std::int32_t>(n.functionRva)));
      default: return std::string(n.name);
    }
  }

 private:
  const PeHeaders& headers_;
  const ExportTable& exports_;
};

// Passes the subroutine records' prepared texts through unchanged: title, address, library, and
// the thunk label for column 3 and any higher index.
class SubroutineSource final : public RowSource {
 public:
  explicit SubroutineSource(const std::vector<SubroutineEntry>& subroutines) : subroutines_(subroutines) {}
  std::size_t RowCount() const override { return subroutines_.size(); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    const SubroutineEntry& e = subroutines_[row];
    switch (column) {
      case 0: return e.title;
      case 1: return e.address;
      case 2: return e.library;
      default: return e.thunkLabel;
    }
  }

 private:
  const std::vector<SubroutineEntry>& subroutines_;
};

// The kinds of an embedded image by the low byte of its Subsystem field.
struct Kind {
  std::uint8_t subsystem;
  const char* text;
  const char* suffix;
};
// Searched by KindOf; a subsystem not listed here gets empty type and suffix cells.
constexpr Kind kKinds[] = {
    {1, "驱动程序", ".sys"},                // native
    {2, "Windows图形界面", ".exe ，.dll"},  // Windows graphical
    {3, "Windows控制台", ".exe"},           // Windows console
};

Kind KindOf(std::uint16_t subsystem) {
  for (const Kind& kind : kKinds)
    if (kind.subsystem == (subsystem & 0xFF)) return kind;
  return {0, "", ""};
}

}  // namespace

std::string PlatformText(const PeHeaders& headers) {
  // Both conditions must hold: a file without the signature reads as X32 whatever its Machine
  // field holds.
  return headers.hasSignature && headers.Machine == kMachineAmd64 ? "X64" : "X32";
}

std::string Hex8Text(std::int64_t value) { return Hex8(static_cast<std::uint32_t>(value)); }

std::string Hex4Text(std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  // Values up to 0xFFFF are padded to four digits, so 0x12 gives "0012"; larger ones are left to
  // IntToHex.
  return v > 0xFFFF ? IntToHex(v) : HexDigits(v, 4);
}

std::string ImageBaseText(const PeHeaders& headers) {
  // The PE32 base is truncated to 32 bits before it is written with 8 digits.
  return headers.isPe32Plus ? HexDigits(headers.ImageBase, 16) : Hex8(static_cast<std::uint32_t>(headers.ImageBase));
}

std::string AddressText(const PeHeaders& headers, std::uint64_t address) {
  return headers.isPe32Plus ? IntToHex64(address) : IntToHex(static_cast<std::int64_t>(address));
}

std::uint64_t AddressValue(const PeHeaders& headers, std::uint64_t address) {
  // For PE32, 0x100401000 becomes 0x00401000, the same value AddressText writes.
  return headers.isPe32Plus ? address : (address & 0xFFFFFFFF);
}

InfoRows EntryPointRows(const PeHeaders& h) {
  InfoRows rows;
  // Returns no rows unless the file has the signature, an import directory whose Size is above
  // zero and an entry point located in a section; that section's index picks the section name row.
  if (!h.hasSignature || h.DataDirectories[kImportDirectory].Size <= 0 || !h.entryPoint.section) return rows;
  const SectionEntry& s = h.sections[*h.entryPoint.section];
  rows.emplace_back("入口点:", Hex8Text(h.AddressOfEntryPoint));
  rows.emplace_back("文件偏移:", Hex8Text(h.entryPoint.fileOffset));
  rows.emplace_back("链接器:", std::to_string(h.MajorLinkerVersion) + "." + std::to_string(h.MinorLinkerVersion));
  rows.emplace_back("EP区段:", s.Name);
  // The four bytes at the entry point appear only when they were read, joined as comma-separated
  // hex pairs.
  if (const auto& b = h.entryPoint.firstBytes)
    rows.emplace_back(
        "首字节:", ByteToHex((*b)[0]) + "," + ByteToHex((*b)[1]) + "," + ByteToHex((*b)[2]) + "," + ByteToHex((*b)[3]));
  rows.emplace_back("子系统:", HexDigits(h.Subsystem, 4));
  return rows;
}

InfoRows HeaderRows(const PeHeaders& h) {
  InfoRows rows;
  if (!h.hasSignature) return rows;
  const auto& d = h.DataDirectories;
  // BaseOfData exists only in PE32 optional headers, so a PE32+ image shows that row with an empty
  // value rather than dropping it, and the list always has 24 rows.
  rows = {
      {"映像基址:", ImageBaseText(h)},
      {"映像大小:", Hex8Text(h.SizeOfImage)},
      {"代码基址:", Hex8Text(h.BaseOfCode)},
      {"数据基址:", h.isPe32Plus ? std::string() : Hex8Text(h.BaseOfData)},
      {"区段校正:", Hex8Text(h.SectionAlignment)},
      {"文件校正:", Hex8Text(h.FileAlignment)},
      {"幻数:", HexDigits(h.Magic, 4)},
      {"区段数量:", HexDigits(h.NumberOfSections, 4)},
      {"时间戳:", Hex8Text(h.TimeDateStamp)},
      {"头部大小:", Hex8Text(h.SizeOfHeaders)},
      {"特性:", HexDigits(h.Characteristics, 4)},
      {"校验:", Hex8Text(h.CheckSum)},
      {"可选头部大小:", HexDigits(h.SizeOfOptionalHeader, 4)},
      {"RAV与大小的数量:", Hex8Text(h.NumberOfRvaAndSizes)},
      {"导出:", Hex8Text(d[kExportDirectory].VirtualAddress)},
      {"导出长度:", Hex8Text(d[kExportDirectory].Size)},
      {"导入:", Hex8Text(d[kImportDirectory].VirtualAddress)},
      {"导入长度:", Hex8Text(d[kImportDirectory].Size)},
      {"资源基址:", Hex8Text(d[kResourceDirectory].VirtualAddress)},
      {"资源长度:", Hex8Text(d[kResourceDirectory].Size)},
      {"tls:", Hex8Text(d[kTlsDirectory].VirtualAddress)},
      {"tls长度:", Hex8Text(d[kTlsDirectory].Size)},
      {"调试基址:", Hex8Text(d[kDebugDirectory].VirtualAddress)},
      {"调试长度:", Hex8Text(d[kDebugDirectory].Size)},
  };
  return rows;
}

InfoRows ExportInfoRows(const ExportTable& e) {
  // An absent export directory yields no rows; the module name row is empty when moduleName holds
  // no value.
  if (!e.present) return {};
  return {
      {"导出表特性:", Hex8Text(e.Characteristics)},
      {"导出表时间戳:", Hex8Text(e.TimeDateStamp)},
      {"导出表版本:", std::to_string(e.MajorVersion) + "." + std::to_string(e.MinorVersion)},
      {"导出表名称:", Hex8Text(e.Name)},
      {"导出表名称:", std::string(e.moduleName.value_or(std::string_view()))},
      {"导出表基址:", Hex8Text(e.Base)},
      {"导出表函数数量:", Hex8Text(e.NumberOfFunctions)},
      {"导出表名称数量:", Hex8Text(e.NumberOfNames)},
      {"导出表函数地址:", Hex8Text(e.AddressOfFunctions)},
      {"导出表名称地址:", Hex8Text(e.AddressOfNames)},
      {"导出表名称序数地址:", Hex8Text(e.AddressOfNameOrdinals)},
  };
}

InfoRows DebugRows(const PeHeaders& headers, const DebugDirectory& debug) {
  // Only the first debug entry is shown, and only when the signature is present, the debug
  // directory's Size is above zero and at least one entry was read.
  if (!headers.hasSignature || headers.DataDirectories[kDebugDirectory].Size <= 0 || debug.entries.empty()) return {};
  const DebugEntry& e = debug.entries.front();
  return {
      {"调试表特性:", Hex8Text(e.Characteristics)},
      {"调试表时间戳:", Hex8Text(e.TimeDateStamp)},
      {"调试表主版本:", Hex8Text(e.MajorVersion)},
      {"调试表次版本:", Hex8Text(e.MinorVersion)},
      {"调试表类型:", Hex8Text(e.Type)},
      {"调试表数据大小:", Hex8Text(e.SizeOfData)},
      {"调试表原始地址:", Hex8Text(e.AddressOfRawData)},
      {"调试表Ptr:", Hex8Text(e.PointerToRawData)},
  };
}

ReportTable::Row SectionRow(const SectionEntry& e) {
  return {e.Name,
          Hex8Text(e.VirtualAddress),
          Hex8Text(e.VirtualSize),
          Hex8Text(e.PointerToRawData),
          Hex8Text(e.SizeOfRawData),
          Hex8Text(e.Characteristics)};
}

ReportTable::Row ImageRow(const EmbeddedImage& image) {
  const Kind kind = KindOf(image.subsystem);
  // The start is shown 1-based: an image at offset 512 is listed as "PE513" with start 513.
  const std::string start = std::to_string(image.offset + 1);
  // The Machine field is split low byte first, the order a little-endian field has in the file, so
  // 0x8664 is passed as 0x64, 0x86.
  const std::uint8_t machine[] = {static_cast<std::uint8_t>(image.machine & 0xFF),
                                  static_cast<std::uint8_t>(image.machine >> 8)};
  return {"PE" + start, start, std::to_string(image.length), BytesToHexText(machine), kind.text, kind.suffix};
}

std::string ImageFileName(const EmbeddedImage& image) {
  const std::string name = "PE" + std::to_string(image.offset + 1);
  // The native subsystem is tested before the DLL flag, so a native image whose Characteristics
  // mark it as a DLL still gets ".sys".
  if ((image.subsystem & 0xFF) == 1) return name + ".sys";
  if (image.characteristics & layout::kFileDll) return name + ".dll";
  return name + ".exe";
}

std::string ImportNameText(const ImportFunction& function) {
  // Imports by ordinal show the fixed word words::kByOrdinal instead of the name field.
  return std::string(function.byOrdinal ? words::kByOrdinal : function.name);
}

// Only the digit width is taken from headers when the source is built; imports is kept by
// reference and must outlive the source.
std::unique_ptr<const RowSource> ImportRows(const PeHeaders& headers, const ImportTable& imports) {
  return std::make_unique<ImportSource>(headers, imports);
}

// Both headers and exports are kept by reference, since offsets are computed per cell; both must
// outlive the source.
std::unique_ptr<const RowSource> ExportRows(const PeHeaders& headers, const ExportTable& exports) {
  return std::make_unique<ExportSource>(headers, exports);
}

std::unique_ptr<const RowSource> SubroutineRows(const std::vector<SubroutineEntry>& subroutines) {
  return std::make_unique<SubroutineSource>(subroutines);
}

}  // namespace tessor
