// The bundled sample program and DLL, built by the MinGW compilers for 32 and 64 bits.
// The expected values were read from these files with i686-w64-mingw32-objdump -p / -h
// and x86_64-w64-mingw32-objdump -p / -h (and -s at the entry point), not from this
// program's own output.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/analysis.h"
#include "support/report_rows.h"

namespace tessor {
namespace {

using testing::Column;
using testing::Info;
using testing::Rows;

// Builds TESSOR_SAMPLE_DIR/sample<bits>/<name>; for bits "32" and name "sample.dll" that is
// TESSOR_SAMPLE_DIR/sample32/sample.dll.
std::filesystem::path SampleFile(const char* bits, const char* name) {
  return std::filesystem::path(TESSOR_SAMPLE_DIR) / (std::string("sample") + bits) / name;
}

// Adds only Load to the gtest fixture; each test below loads one sample and stops at its ASSERT_NE
// when Load gives null.
class SampleFiles : public ::testing::Test {
 protected:
  AnalysisSnapshot Load(const char* bits, const char* name) {
    // An empty TESSOR_SAMPLE_DIR means the samples were not built; the test is then failed through
    // ADD_FAILURE rather than skipped, and null is returned so the caller's ASSERT_NE ends it.
    if (std::string(TESSOR_SAMPLE_DIR).empty()) {
      ADD_FAILURE() << "the build found no MinGW compilers to build the sample with";
      return nullptr;
    }
    const auto path = SampleFile(bits, name);
    std::string error;
    auto analysis = AnalyseFile(path, AnalysisOptions{}, error);
    // EXPECT rather than ASSERT so the path and AnalyseFile's error text are reported while the
    // null still reaches the caller's check.
    EXPECT_NE(analysis, nullptr) << path.string() << ": " << error;
    return analysis;
  }
};

// Linear search for a row equal to the given cells in order and count; a row with an extra or a
// missing cell does not match.
bool HasRow(const ReportTable& table, const std::vector<std::string>& row) {
  for (std::size_t i = 0; i < table.RowCount(); ++i)
    if (table.RowAt(i) == row) return true;
  return false;
}

// Searches the PE info table by its first column; the platform label must occur in exactly two
// rows and both must carry the expected value, so a missing, single or third row fails.
void ExpectPlatform(const Analysis& analysis, const char* platform) {
  const ReportTable& info = analysis.report.Table(ListId::PeInfo);
  std::size_t rows = 0;
  for (std::size_t i = 0; i < info.RowCount(); ++i) {
    if (info.Cell(i, 0) != "运行平台") continue;
    ++rows;
    EXPECT_EQ(info.Cell(i, 1), platform);
  }
  EXPECT_EQ(rows, 2u);
}

// Column 4 of the import table is the function name (see the full rows checked below); each name
// is looked for anywhere in it, so order and duplicates do not matter, and a missing name is
// printed with the failure.
void ExpectImportsOf(const Analysis& analysis, std::initializer_list<const char*> names) {
  const auto imported = Column(analysis.report.Table(ListId::Imports), 4);
  for (const char* name : names) EXPECT_NE(std::find(imported.begin(), imported.end(), name), imported.end()) << name;
}

TEST_F(SampleFiles, Program32) {
  const auto analysis = Load("32", "sample.exe");
  ASSERT_NE(analysis, nullptr);
  ExpectPlatform(*analysis, "X32");
  EXPECT_EQ(Info(*analysis, "入口点:"), "000014B0");
  // Agrees with the section table checked below: entry RVA 0x14B0 lies in .text at RVA 0x1000 with
  // raw data at 0x400, so 0x14B0 - 0x1000 + 0x400 = 0x8B0.
  EXPECT_EQ(Info(*analysis, "文件偏移:"), "000008B0");
  EXPECT_EQ(Info(*analysis, "链接器:"), "2.40");
  EXPECT_EQ(Info(*analysis, "EP区段:"), ".text");
  EXPECT_EQ(Info(*analysis, "首字节:"), "C7,05,70,60");
  EXPECT_EQ(Info(*analysis, "子系统:"), "0003");
  EXPECT_EQ(Info(*analysis, "映像基址:"), "00400000");
  EXPECT_EQ(Info(*analysis, "数据基址:"), "00003000");
  EXPECT_EQ(Info(*analysis, "幻数:"), "010B");
  EXPECT_EQ(Info(*analysis, "区段数量:"), "000A");
  EXPECT_EQ(Info(*analysis, "特性:"), "030E");
  EXPECT_EQ(Info(*analysis, "校验:"), "0000EF9B");
  EXPECT_EQ(Info(*analysis, "导入:"), "00007000");
  EXPECT_EQ(Info(*analysis, "导入长度:"), "00000564");
  EXPECT_EQ(Info(*analysis, "tls:"), "00004078");

  const ReportTable& sections = analysis->report.Table(ListId::Sections);
  EXPECT_EQ(Column(sections, 0), (std::vector<std::string>{".text", ".data", ".rdata", ".eh_fram", ".bss", ".idata",
                                                           ".CRT", ".tls", ".rsrc", ".reloc"}));
  // Cells 1 and 3 of a section row are its RVA and raw-data offset, the two values that give the
  // entry-point file offset above.
  EXPECT_EQ(sections.Cell(0, 1), "00001000");
  EXPECT_EQ(sections.Cell(0, 2), "000017D4");
  EXPECT_EQ(sections.Cell(0, 3), "00000400");
  EXPECT_EQ(sections.Cell(4, 3), "00000000");  // .bss has no raw data

  // KERNEL32 19 functions, msvcrt 24, USER32 1, sample.dll 1.
  const ReportTable& imports = analysis->report.Table(ListId::Imports);
  // One row per imported function, so the four counts above must add up to 45.
  EXPECT_EQ(imports.RowCount(), 45u);
  EXPECT_EQ(imports.Cell(0, 4), "DeleteCriticalSection");
  // The fifth cell is the function name and the sixth the DLL; the first two cells differ by
  // 0x4200 in both rows, as an RVA and its file offset within one section do, and the 32-bit name
  // keeps its @4 decoration, unlike the 64-bit one.
  EXPECT_TRUE(HasRow(imports, {"000071DC", "00002FDC", "0000745C", "03FC", "wsprintfA", "USER32.dll"}));
  EXPECT_TRUE(HasRow(imports, {"000071E4", "00002FE4", "00007468", "0001", "SampleChecksum@4", "sample.dll"}));
  ExpectImportsOf(*analysis, {"WriteFile", "GetStdHandle", "GetTickCount", "lstrlenA", "__getmainargs"});
  // The program exports nothing, so its export table must have no rows at all.
  EXPECT_EQ(analysis->report.Table(ListId::Exports).RowCount(), 0u);
}

TEST_F(SampleFiles, Dll32) {
  const auto analysis = Load("32", "sample.dll");
  ASSERT_NE(analysis, nullptr);
  ExpectPlatform(*analysis, "X32");
  EXPECT_EQ(Info(*analysis, "入口点:"), "00001390");
  EXPECT_EQ(Info(*analysis, "首字节:"), "83,EC,0C,C7");
  EXPECT_EQ(Info(*analysis, "映像基址:"), "62640000");
  EXPECT_EQ(Info(*analysis, "特性:"), "230E");
  EXPECT_EQ(Info(*analysis, "导出:"), "00007000");
  EXPECT_EQ(Info(*analysis, "导出长度:"), "0000004E");
  EXPECT_EQ(Info(*analysis, "导出表基址:"), "00000001");
  EXPECT_EQ(Info(*analysis, "导出表函数数量:"), "00000001");
  EXPECT_EQ(Info(*analysis, "导出表名称数量:"), "00000001");
  EXPECT_EQ(Info(*analysis, "导出表函数地址:"), "00007028");
  EXPECT_EQ(Info(*analysis, "导出表名称地址:"), "0000702C");
  EXPECT_EQ(Info(*analysis, "导出表名称序数地址:"), "00007030");
  EXPECT_EQ(Info(*analysis, "导出表名称:"), "sample.dll");  // the upper of the two rows
  // Export row cells are ordinal, RVA, file offset and name; 0x14B0 - 0x8B0 = 0xC00, the same
  // distance as between the program's entry point and its file offset.
  const Rows exports = {{"0001", "000014B0", "000008B0", "SampleChecksum@4"}};
  const ReportTable& table = analysis->report.Table(ListId::Exports);
  // ASSERT so that RowAt(0) is never reached on an empty table.
  ASSERT_EQ(table.RowCount(), 1u);
  EXPECT_EQ(table.RowAt(0), exports[0]);
  EXPECT_EQ(analysis->report.Table(ListId::Imports).RowCount(), 26u);  // KERNEL32 13, msvcrt 13
}

TEST_F(SampleFiles, Program64) {
  const auto analysis = Load("64", "sample.exe");
  ASSERT_NE(analysis, nullptr);
  ExpectPlatform(*analysis, "X64");
  // The raw field is checked besides its text, since this base (0x140000000) does not fit in 32
  // bits and a truncated value would show here.
  EXPECT_EQ(analysis->imageBase, 0x0000000140000000ull);
  EXPECT_EQ(Info(*analysis, "入口点:"), "000014D0");
  EXPECT_EQ(Info(*analysis, "文件偏移:"), "000008D0");
  EXPECT_EQ(Info(*analysis, "首字节:"), "48,83,EC,28");
  EXPECT_EQ(Info(*analysis, "链接器:"), "2.40");
  EXPECT_EQ(Info(*analysis, "映像基址:"), "0000000140000000");
  EXPECT_EQ(Info(*analysis, "数据基址:"), "");
  EXPECT_EQ(Info(*analysis, "幻数:"), "020B");
  EXPECT_EQ(Info(*analysis, "区段数量:"), "000B");
  EXPECT_EQ(Info(*analysis, "可选头部大小:"), "00F0");
  EXPECT_EQ(Info(*analysis, "映像大小:"), "0000E000");
  EXPECT_EQ(Info(*analysis, "校验:"), "0000AF75");
  EXPECT_EQ(Info(*analysis, "导入:"), "00008000");
  EXPECT_EQ(Info(*analysis, "导入长度:"), "00000684");
  EXPECT_EQ(Info(*analysis, "tls:"), "00004060");
  EXPECT_EQ(Info(*analysis, "tls长度:"), "00000028");

  const ReportTable& sections = analysis->report.Table(ListId::Sections);
  EXPECT_EQ(Column(sections, 0), (std::vector<std::string>{".text", ".data", ".rdata", ".pdata", ".xdata", ".bss",
                                                           ".idata", ".CRT", ".tls", ".rsrc", ".reloc"}));
  EXPECT_EQ(sections.Cell(6, 1), "00008000");
  // .idata (index 6) starts at RVA 0x8000 with raw data at 0x3000, so the import rows below differ
  // by 0x5000: 0x8328 - 0x5000 = 0x3328.
  EXPECT_EQ(sections.Cell(6, 3), "00003000");

  // KERNEL32 16 functions, msvcrt 24, USER32 1, sample.dll 1; eight-byte slots.
  const ReportTable& imports = analysis->report.Table(ListId::Imports);
  EXPECT_EQ(imports.RowCount(), 42u);
  // Same six cells as the 32-bit rows; the third cell is widened to 16 hex digits and the function
  // name has no @4 decoration.
  EXPECT_TRUE(HasRow(imports, {"00008328", "00003328", "0000000000008586", "03BE", "wsprintfA", "USER32.dll"}));
  EXPECT_TRUE(HasRow(imports, {"00008338", "00003338", "0000000000008594", "0001", "SampleChecksum", "sample.dll"}));
  ExpectImportsOf(*analysis, {"WriteFile", "GetStdHandle", "GetTickCount", "lstrlenA", "__C_specific_handler"});
}

TEST_F(SampleFiles, Dll64) {
  const auto analysis = Load("64", "sample.dll");
  ASSERT_NE(analysis, nullptr);
  ExpectPlatform(*analysis, "X64");
  EXPECT_EQ(Info(*analysis, "入口点:"), "00001320");
  EXPECT_EQ(Info(*analysis, "首字节:"), "48,8B,05,F9");
  EXPECT_EQ(analysis->imageBase, 0x0000000371150000ull);
  EXPECT_EQ(Info(*analysis, "映像基址:"), "0000000371150000");
  EXPECT_EQ(Info(*analysis, "特性:"), "222E");
  EXPECT_EQ(Info(*analysis, "导出:"), "00008000");
  EXPECT_EQ(Info(*analysis, "导出表名称:"), "sample.dll");
  EXPECT_EQ(Info(*analysis, "导出表名称地址:"), "0000802C");
  const ReportTable& table = analysis->report.Table(ListId::Exports);
  ASSERT_EQ(table.RowCount(), 1u);
  // Here 0x1370 - 0x770 = 0xC00, the distance between an RVA and its file offset in this DLL's
  // section.
  EXPECT_EQ(table.RowAt(0), (std::vector<std::string>{"0001", "00001370", "00000770", "SampleChecksum"}));
  // Rows count functions, so 9 + 13 = 22.
  EXPECT_EQ(analysis->report.Table(ListId::Imports).RowCount(), 22u);  // KERNEL32 9, msvcrt 13
}

}  // namespace
}  // namespace tessor
