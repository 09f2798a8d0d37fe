// The whole analysis of the crafted hostile files: what each shows on the pages, not
// only that it ends. The expected values follow from the layouts that
// support/crafted_files.h describes.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/analysis.h"
#include "support/crafted_files.h"
#include "support/report_rows.h"
#include "support/temp_dir.h"
#include "text/hex.h"

namespace tessor {
namespace {

using namespace tessor::testing;

AnalysisOptions WholeCode() {
  AnalysisOptions options;
  options.lengthText = kWholeCodeSection;
  options.keepInstructions = true;
  return options;
}

AnalysisSnapshot Analyse(const Bytes& bytes) {
  auto analysis = AnalyseBytes(std::make_shared<const FileBytes>(bytes), "crafted.bin", WholeCode());
  EXPECT_NE(analysis, nullptr);
  return analysis;
}

const ReportTable& TableOf(const Analysis& analysis, ListId id) { return analysis.report.Table(id); }

// The labels of the information list from the top.
Texts Labels(const Analysis& analysis) { return Column(TableOf(analysis, ListId::PeInfo), 0); }

bool HasLabel(const Analysis& analysis, const std::string& label) {
  const Texts labels = Labels(analysis);
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

const Texts kEntryPointLabels = {"子系统:", "首字节:", "EP区段:", "链接器:", "文件偏移:", "入口点:"};

// The 24 header rows from the top ("调试长度:" first), as ShowHeaderInfo leaves them.
const Texts kHeaderLabels = {
    "调试长度:", "调试基址:", "tls长度:",         "tls:",          "资源长度:", "资源基址:", "导入长度:", "导入:",
    "导出长度:", "导出:",     "RAV与大小的数量:", "可选头部大小:", "校验:",     "特性:",     "头部大小:", "时间戳:",
    "区段数量:", "幻数:",     "文件校正:",        "区段校正:",     "数据基址:", "代码基址:", "映像大小:", "映像基址:"};

Texts Concat(Texts a, const Texts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The subroutine list of a sweep over no bytes: one row of empty texts.
void ExpectNothingSwept(const Analysis& analysis) {
  EXPECT_EQ(RowsOf(TableOf(analysis, ListId::Subroutines)), (Rows{{"", "", "", ""}}));
  EXPECT_TRUE(analysis.instructions.empty());
}

// The base program's three imports, at their places in .idata (RVA 3000, raw 800).
const Rows kBaseImports = {
    {"00003050", "00000850", "00003064", "0120", "ExitProcess", "KERNEL32.dll"},
    {"00003054", "00000854", "00003072", "0330", "Sleep", "KERNEL32.dll"},
    {"0000305C", "0000085C", "0000307A", "0200", "MessageBoxA", "USER32.dll"},
};

const Rows kBaseSections = {
    {".text", "00001000", "00000200", "00000400", "00000200", "60000020"},
    {".data", "00002000", "00000040", "00000600", "00000200", "C0000040"},
    {".idata", "00003000", "000000A0", "00000800", "00000200", "C0000040"},
    {".rdata", "00004000", "0000001C", "00000A00", "00000200", "40000040"},
};

TEST(CraftedFiles, ElfanewOutsideTheFileIsNoPeImage) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"e_lfanew 80000000", ElfanewNegative80000000()},
      {"e_lfanew FFFFFFF0", ElfanewNegativeFFFFFFF0()},
      {"e_lfanew past the end", ElfanewPastTheEnd()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto analysis = Analyse(c.bytes);
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::PeInfo)), (Rows{{"运行平台", "X32"}, {"运行平台", "X32"}}));
    for (const ListId id : {ListId::Imports, ListId::Images, ListId::Sections, ListId::Exports})
      EXPECT_EQ(TableOf(*analysis, id).RowCount(), 0u) << ListDefinition(id).cliName;
    ExpectNothingSwept(*analysis);
  }
}

TEST(CraftedFiles, ElfanewIntoTheOverlayReadsTheHeadersThere) {
  const auto analysis = Analyse(ElfanewIntoTheOverlay());
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(Info(*analysis, "时间戳:"), "0BADF00D");  // the copy's, not the original's 5F5E1000
  EXPECT_EQ(Info(*analysis, "入口点:"), "00001000");
  EXPECT_EQ(Info(*analysis, "首字节:"), "55,8B,EC,33");
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Sections)), kBaseSections);
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Imports)), kBaseImports);
  EXPECT_EQ(Info(*analysis, "调试表时间戳:"), "5F5E1000");
  EXPECT_EQ(Column(TableOf(*analysis, ListId::Subroutines), 1), Texts{"401000"});
}

TEST(CraftedFiles, SignatureAsTheLastBytesReadsEveryFieldAsZero) {
  const auto analysis = Analyse(ElfanewSignatureAtTheEnd());
  ASSERT_NE(analysis, nullptr);
  // Header rows but no entry-point rows: the import directory's size reads as 0.
  EXPECT_EQ(Labels(*analysis), Concat({"运行平台", "运行平台"}, kHeaderLabels));
  for (const auto& row : RowsOf(TableOf(*analysis, ListId::PeInfo))) {
    if (row[0] == "运行平台") continue;
    EXPECT_EQ(row[1].find_first_not_of('0'), std::string::npos) << row[0] << " " << row[1];
  }
  EXPECT_EQ(TableOf(*analysis, ListId::Sections).RowCount(), 0u);
  EXPECT_EQ(TableOf(*analysis, ListId::Imports).RowCount(), 0u);
  ExpectNothingSwept(*analysis);
}

TEST(CraftedFiles, Tiny97BytePe) {
  const auto analysis = Analyse(TinyPe97());
  ASSERT_NE(analysis, nullptr);
  // No import directory: the header rows without the entry-point rows.
  EXPECT_EQ(Labels(*analysis), Concat({"运行平台", "运行平台"}, kHeaderLabels));
  EXPECT_EQ(Info(*analysis, "区段数量:"), "0001");
  EXPECT_EQ(Info(*analysis, "可选头部大小:"), "0004");
  EXPECT_EQ(Info(*analysis, "时间戳:"), "C3582A6A");  // the code bytes 6A 2A 58 C3
  EXPECT_EQ(Info(*analysis, "映像基址:"), "00400000");
  EXPECT_EQ(Info(*analysis, "区段校正:"), "00000004");
  EXPECT_EQ(Info(*analysis, "头部大小:"), "00000061");
  EXPECT_EQ(Info(*analysis, "RAV与大小的数量:"), "00000000");  // past the end of the file
  // The one section header overlaps the optional header.
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Sections)),
            (Rows{{".tiny", "0000000C", "00000000", "0000000C", "00000004", "00000004"}}));
  // Its four bytes of code are swept as one subroutine.
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Subroutines)), (Rows{{".子程序 sub_0000000C", "40000C", "", ""}}));
  ASSERT_EQ(analysis->subroutines.size(), 1u);
  EXPECT_EQ(analysis->subroutines[0].listing, "PUSH 2A\r\nPOP EAX\r\nRETN\r\n");
}

TEST(CraftedFiles, SectionTableCutByTheEndOfTheFile) {
  const auto analysis = Analyse(SectionTableCut());
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(Info(*analysis, "区段数量:"), "0040");
  // The table cannot be read whole, so there is no conversion and no entry-point row.
  for (const auto& label : kEntryPointLabels) EXPECT_FALSE(HasLabel(*analysis, label)) << label;
  // Every one of the 64 entries is listed; what the file lacks reads as zero.
  const Rows sections = RowsOf(TableOf(*analysis, ListId::Sections));
  ASSERT_EQ(sections.size(), 0x40u);
  EXPECT_EQ(Rows(sections.begin(), sections.begin() + 2), Rows(kBaseSections.begin(), kBaseSections.begin() + 2));
  EXPECT_EQ(sections[2], (Texts{".idat", "00000000", "00000000", "00000000", "00000000", "00000000"}));
  EXPECT_EQ(sections[63], (Texts{"", "00000000", "00000000", "00000000", "00000000", "00000000"}));
  // The import directory's RVA, taken as an offset, lies past the end.
  EXPECT_EQ(TableOf(*analysis, ListId::Imports).RowCount(), 0u);
  // .text's raw data lies past the end of the 461-byte file.
  ExpectNothingSwept(*analysis);
}

TEST(CraftedFiles, OverlappingSections) {
  const auto analysis = Analyse(OverlappingSections());
  ASSERT_NE(analysis, nullptr);
  // The entry point 3004 lies in "alias", whose raw data is that of the first .text.
  EXPECT_EQ(Info(*analysis, "EP区段:"), "alias");
  EXPECT_EQ(Info(*analysis, "文件偏移:"), "00000404");
  EXPECT_EQ(Info(*analysis, "首字节:"), "C0,5D,C3,CC");
  EXPECT_EQ(Column(TableOf(*analysis, ListId::Sections), 0), (Texts{".text", ".text", "alias", ".idata"}));
  EXPECT_EQ(Column(TableOf(*analysis, ListId::Imports), 4), Texts{"ExitProcess"});
  // Of two sections named .text the later one is swept.
  ASSERT_EQ(analysis->subroutines.size(), 1u);
  EXPECT_EQ(analysis->subroutines[0].title, ".子程序 sub_00001000");
  ASSERT_GE(analysis->instructions.size(), 2u);
  EXPECT_EQ(analysis->instructions[0].command, "MOV EAX,1");
  EXPECT_EQ(analysis->instructions[1].command, "RETN");
}

TEST(CraftedFiles, AllSectionHeadersTheFormatAllows) {
  const auto analysis = Analyse(SectionsFFFF());
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(Info(*analysis, "区段数量:"), "FFFF");
  EXPECT_EQ(Info(*analysis, "入口点:"), "00281000");
  EXPECT_EQ(Info(*analysis, "文件偏移:"), "00280200");
  EXPECT_EQ(Info(*analysis, "首字节:"), "55,8B,EC,33");

  const ReportTable& sections = TableOf(*analysis, ListId::Sections);
  ASSERT_EQ(sections.RowCount(), 0xFFFFu);
  EXPECT_EQ(sections.RowAt(0), (Texts{".text", "00281000", "00000010", "00280200", "00000200", "60000020"}));
  EXPECT_EQ(sections.Cell(1, 0), "");
  EXPECT_EQ(sections.Cell(0xFFFE, 0), ".idata");
  EXPECT_EQ(sections.Cell(0xFFFE, 1), "1027F000");  // after 65534 sections of one page each
  EXPECT_EQ(sections.Cell(0xFFFE, 3), "00280400");

  // Every import slot is converted through the last section header.
  const ReportTable& imports = TableOf(*analysis, ListId::Imports);
  ASSERT_EQ(imports.RowCount(), 0x8000u);
  for (const std::size_t row : {std::size_t{0}, std::size_t{1}, std::size_t{0x7FFF}}) {
    const std::uint32_t rva = static_cast<std::uint32_t>(HexToInt(imports.Cell(row, 0)));
    EXPECT_EQ(imports.Cell(row, 1), HexText(rva - 0x1027F000 + 0x280400, 8));
    EXPECT_EQ(imports.Cell(row, 3), HexText(row, 4));
    std::string number = std::to_string(row);
    EXPECT_EQ(imports.Cell(row, 4), "F" + std::string(5 - number.size(), '0') + number);
  }
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Subroutines)), (Rows{{".子程序 sub_00281000", "681000", "", ""}}));
}

TEST(CraftedFiles, RawDataOutsideTheFile) {
  {
    SCOPED_TRACE("pointers past the end");
    const auto analysis = Analyse(RawDataPastTheEnd());
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(Info(*analysis, "文件偏移:"), "00100000");
    EXPECT_FALSE(HasLabel(*analysis, "首字节:"));
    EXPECT_EQ(TableOf(*analysis, ListId::Sections).Cell(0, 3), "00100000");
    EXPECT_EQ(TableOf(*analysis, ListId::Imports).RowCount(), 0u);  // .idata is gone too
    ExpectNothingSwept(*analysis);
  }
  {
    SCOPED_TRACE("negative pointer");
    const auto analysis = Analyse(RawDataPointerNegative());
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(Info(*analysis, "文件偏移:"), "FFFFFE00");
    EXPECT_FALSE(HasLabel(*analysis, "首字节:"));
    EXPECT_EQ(TableOf(*analysis, ListId::Sections).Cell(0, 3), "FFFFFE00");
    EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Imports)), kBaseImports);
    ExpectNothingSwept(*analysis);
  }
  {
    SCOPED_TRACE("cut 16 bytes into .text");
    const auto analysis = Analyse(RawDataCutByTheEnd());
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(Info(*analysis, "首字节:"), "55,8B,EC,33");
    EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Sections)), kBaseSections);
    EXPECT_EQ(TableOf(*analysis, ListId::Imports).RowCount(), 0u);
    // The 16 bytes present are swept: the subroutine and nine INT3.
    EXPECT_EQ(Column(TableOf(*analysis, ListId::Subroutines), 0), Texts{".子程序 sub_00001000"});
    EXPECT_EQ(analysis->instructions.size(), 5u + 9u);
  }
}

TEST(CraftedFiles, ImportsInTheHeaders) {
  const auto analysis = Analyse(ImportsInTheHeaders());
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Imports)),
            (Rows{
                {"00000250", "00000250", "00000260", "0120", "ExitProcess", "KERNEL32.dll"},
                {"00000254", "00000254", "80000010", "0010", "(按序数)", "KERNEL32.dll"},
            }));
}

TEST(CraftedFiles, ImportDescriptorsWithoutEnd) {
  const auto analysis = Analyse(ImportDescriptorsUnterminated());
  ASSERT_NE(analysis, nullptr);
  // One row for each whole descriptor up to the end of the file.
  const Rows rows = RowsOf(TableOf(*analysis, ListId::Imports));
  ASSERT_EQ(rows.size(), 3276u);
  const Texts first = rows[0];
  EXPECT_EQ(first[3], "0120");
  EXPECT_EQ(first[4], "ExitProcess");
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [&](const Texts& row) { return row == first; }));
}

TEST(CraftedFiles, ThunksThatLoopThroughTheWholeFile) {
  const Bytes bytes = ThunkLoop();
  const auto analysis = Analyse(bytes);
  ASSERT_NE(analysis, nullptr);
  // All descriptors together walk no more slots than the file has thunk-sized pieces:
  // the first walks its slots to the end of the file (the read past it costs one
  // more), the second the rest of the budget.
  const ReportTable& imports = TableOf(*analysis, ListId::Imports);
  const std::size_t firstWalk = (bytes.size() - 0x480) / sizeof(layout::Thunk32);
  ASSERT_EQ(imports.RowCount(), bytes.size() / sizeof(layout::Thunk32) - 1);
  EXPECT_EQ(imports.RowAt(0), (Texts{"00002080", "00000480", "00002064", "0001", "Loop", "LOOP.dll"}));
  EXPECT_EQ(imports.Cell(firstWalk - 1, 1), HexText(bytes.size() - sizeof(layout::Thunk32), 8));
  EXPECT_EQ(imports.Cell(firstWalk, 1), "00000480");
  EXPECT_EQ(imports.Cell(imports.RowCount() - 1, 4), "Loop");
  // The code is still swept.
  EXPECT_EQ(Column(TableOf(*analysis, ListId::Subroutines), 1), Texts{"401000"});
}

TEST(CraftedFiles, NameCountFFFFFFFFListsWhatTheFileHolds) {
  const Bytes bytes = ExportNamesFFFFFFFF();
  const auto analysis = Analyse(bytes);
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(Info(*analysis, "导出表名称数量:"), "FFFFFFFF");
  EXPECT_EQ(Info(*analysis, "导出表函数数量:"), "FFFFFFFF");
  // The names array runs from 600 to the end of the file; every name RVA is 0 (the
  // file's own "MZ") and every ordinal index 0 (Alpha).
  const ReportTable& exports = TableOf(*analysis, ListId::Exports);
  ASSERT_EQ(exports.RowCount(), (bytes.size() - 0x600) / sizeof(layout::U32));
  const Texts first = exports.RowAt(0);
  EXPECT_EQ(first, (Texts{"0001", "00001010", "00000210", "MZ"}));
  EXPECT_EQ(exports.RowAt(exports.RowCount() - 1), first);
}

TEST(CraftedFiles, NamesWithoutAZeroByteEndWithTheFile) {
  const auto analysis = Analyse(UnterminatedNames());
  ASSERT_NE(analysis, nullptr);
  // The file ends with 07 00 "NoZeroAtAll": Sleep's hint/name, the module name and
  // Beta's name (two bytes further) show the bytes present.
  const ReportTable& imports = TableOf(*analysis, ListId::Imports);
  EXPECT_EQ(Column(imports, 4), (Texts{"ExitProcess", "NoZeroAtAll", "MessageBoxA"}));
  EXPECT_EQ(Column(imports, 3), (Texts{"0120", "0007", "0200"}));
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::PeInfo))[7], (Texts{"导出表名称:", "NoZeroAtAll"}));
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Exports)), (Rows{
                                                             {"0001", "00001010", "00000210", "Alpha"},
                                                             {"0002", "00001020", "00000220", "ZeroAtAll"},
                                                         }));
  // Exported names title their subroutines; the code holds only the one at 1000.
  EXPECT_EQ(Column(TableOf(*analysis, ListId::Subroutines), 1), Texts{"401000"});
}

TEST(CraftedFiles, DebugDirectorySizes) {
  {
    SCOPED_TRACE("size FFFFFFFF is negative: no debug rows");
    const auto analysis = Analyse(DebugSizeFFFFFFFF());
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(Info(*analysis, "调试长度:"), "FFFFFFFF");
    EXPECT_FALSE(HasLabel(*analysis, "调试表特性:"));
    EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Imports)), kBaseImports);
  }
  {
    SCOPED_TRACE("size 7FFFFFFF: the first entry only");
    const auto analysis = Analyse(DebugSize7FFFFFFF());
    ASSERT_NE(analysis, nullptr);
    const Rows info = RowsOf(TableOf(*analysis, ListId::PeInfo));
    ASSERT_GE(info.size(), 10u);
    EXPECT_EQ(Rows(info.begin() + 1, info.begin() + 9), (Rows{
                                                            {"调试表Ptr:", "00000000"},
                                                            {"调试表原始地址:", "00000000"},
                                                            {"调试表数据大小:", "00000020"},
                                                            {"调试表类型:", "00000002"},
                                                            {"调试表次版本:", "00000000"},
                                                            {"调试表主版本:", "00000000"},
                                                            {"调试表时间戳:", "5F5E1000"},
                                                            {"调试表特性:", "00000000"},
                                                        }));
    const Texts labels = Labels(*analysis);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "调试表特性:"), 1);
  }
}

TEST(CraftedFiles, MzAtEveryOffset) {
  {
    SCOPED_TRACE("MZ repeated: every e_lfanew points past the end");
    const auto analysis = Analyse(MzEverywhere());
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::PeInfo)), (Rows{{"运行平台", "X32"}, {"运行平台", "X32"}}));
    EXPECT_EQ(TableOf(*analysis, ListId::Images).RowCount(), 0u);
    ExpectNothingSwept(*analysis);
  }
  {
    SCOPED_TRACE("an image in every 128 bytes");
    const auto analysis = Analyse(MzImagesEverywhere());
    ASSERT_NE(analysis, nullptr);
    // Every block but the file's own header, the last in the file at the top. The
    // last image's Subsystem would lie past the end of the file: it has no kind. A
    // block is the DOS header, the NT headers without an optional header and one
    // section header.
    constexpr std::size_t kBlock =
        sizeof(layout::DosHeader) + sizeof(layout::NtHeadersStart) + sizeof(layout::SectionHeader);
    const ReportTable& images = TableOf(*analysis, ListId::Images);
    ASSERT_EQ(images.RowCount(), (1u << 20) / kBlock - 1);
    EXPECT_EQ(images.RowAt(0), (Texts{"PE1048449", "1048449", "128", "4C 01", "", ""}));
    EXPECT_EQ(images.RowAt(1), (Texts{"PE1048321", "1048321", "128", "4C 01", "Windows控制台", ".exe"}));
    EXPECT_EQ(images.RowAt(images.RowCount() - 1), (Texts{"PE129", "129", "128", "4C 01", "Windows控制台", ".exe"}));
    EXPECT_EQ(analysis->images.size(), images.RowCount());
  }
}

TEST(CraftedFiles, CodeOfUndecodableBytesOnly) {
  const struct {
    const char* what;
    Bytes bytes;
    const char* address;
  } cases[] = {
      {"32-bit, FF", UndecodableCode32(), "401000"},
      {"64-bit, 06", UndecodableCode64(), "140001000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto analysis = Analyse(c.bytes);
    ASSERT_NE(analysis, nullptr);
    // Every byte is an instruction of its own with the undecodable text.
    ASSERT_EQ(analysis->instructions.size(), 0x1000u);
    for (const auto& instruction : analysis->instructions) {
      ASSERT_EQ(instruction.length, 1u);
      ASSERT_EQ(instruction.command, "???");
    }
    EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Subroutines)), (Rows{{".子程序 sub_00001000", c.address, "", ""}}));
    ASSERT_EQ(analysis->subroutines.size(), 1u);
    std::string listing;
    for (int i = 0; i < 0x1000; ++i) listing += "???\r\n";
    EXPECT_EQ(analysis->subroutines[0].listing, listing);
  }
}

// A file of 1 GiB whose first 3 KiB are the base program and the rest a hole: it is
// read like any other, and nothing past the program adds a row.
TEST(CraftedFiles, OneGibSparseFile) {
  TempDir dir;
  const auto path = dir.path() / "sparse.exe";
  constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
  WriteSparseProgram(path, kSize);
  std::string error;
  const auto analysis = AnalyseFile(path, AnalysisOptions{}, error);
  ASSERT_NE(analysis, nullptr) << error;
  EXPECT_EQ(analysis->file->size(), kSize);
  EXPECT_EQ(Info(*analysis, "入口点:"), "00001000");
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Sections)), kBaseSections);
  EXPECT_EQ(RowsOf(TableOf(*analysis, ListId::Imports)), kBaseImports);
  EXPECT_EQ(TableOf(*analysis, ListId::Images).RowCount(), 0u);
  EXPECT_EQ(TableOf(*analysis, ListId::Markers).RowCount(), 0u);
  EXPECT_EQ(Column(TableOf(*analysis, ListId::Subroutines), 1), Texts{"401000"});
}

}  // namespace
}  // namespace tessor
