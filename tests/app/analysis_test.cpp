/*
 * Tests the whole analysis of a file's bytes. PeBuilder makes small PE images, and AnalyseBytes or
 * AnalyseFile produces a snapshot. The tests then check its report tables: PE information,
 * sections, imports, exports, embedded images and subroutines. They also check the state fields
 * and the naming of subroutines from signatures, exports and import thunks. The rest cover a file
 * that is no image, reading from disk, cancellation, progress reports and writing embedded images
 * to a folder.
 */
#include "app/analysis.h"

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "signatures/signature_file.h"
#include "support/pe_builder.h"
#include "support/report_rows.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

using namespace tessor::testing;
// Default options and the fixed name "test.bin", which ListsAndState expects back as filePath.
AnalysisSnapshot Analyse(const Bytes& bytes) {
  auto file = std::make_shared<const FileBytes>(bytes);
  return AnalyseBytes(file, "test.bin", AnalysisOptions{});
}

// A DLL with everything this analysis shows: an entry point, an import, exports and a
// debug entry.
PeImage FullDll() {
  // With builder defaults the image is PE32 at base 0x400000 with file alignment 0x200, as
  // ListsAndState asserts; .text lands at RVA 0x1000, raw offset 0x400.
  PeBuilder b;
  auto& h = b.Headers();
  h.characteristics = kFileExecutable | kFileDll;
  // The entry point is .text's first byte, so the first-bytes row reads the four bytes 55,8B,EC,C3
  // put there below.
  h.addressOfEntryPoint = 0x1000;
  Bytes code(0x200, 0xCC);
  PutBytes(code, 0, {0x55, 0x8B, 0xEC, 0xC3});
  b.AddSection({.name = ".text", .data = code, .characteristics = kCode});
  // One import by name with hint 0x0120 and one by ordinal 0x10; the import rows show "0120" and
  // the ordinal thunk "80000010", with bit 31 set.
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120), ByOrdinal(0x0010)}});
  // With base 1, Alpha and Beta get ordinals 0001 and 0002; their offsets are 0x400 and 0x402
  // because .text's RVA 0x1000 maps to raw 0x400.
  b.SetExports({.moduleName = "demo.dll", .base = 1, .functions = {{"Alpha", 0x1000}, {"Beta", 0x1002}}});
  b.AddDebugEntry({.timeDateStamp = 0x5E000000, .type = 2});
  return b.Build();
}

// A program that carries two further images after its sections.
Bytes ProgramWithTwoImages() {
  PeBuilder inner;
  // A small file alignment and the PE header placed right after the DOS header keep the inner
  // image to 384 bytes.
  inner.Headers().fileAlignment = 0x20;
  inner.Headers().e_lfanew = sizeof(layout::DosHeader);
  inner.AddSection({.name = ".text", .data = Bytes(0x20, 0), .characteristics = kCode});
  const Bytes image = inner.Build().bytes;  // 384 bytes
  PeBuilder host;
  host.Headers().addressOfEntryPoint = 0x1000;
  host.AddSection({.name = ".text", .data = Bytes(0x200, 0x90), .characteristics = kCode});
  host.Append(image);
  // The 100 zero bytes between the copies put the second image 384 + 100 = 484 bytes after the
  // first.
  host.Append(Bytes(100, 0));
  host.Append(image);
  return host.Build().bytes;  // images at 0x400 and 0x400 + 484
}

// The PE information list is read back last-written-first: the second platform row comes first and
// the entry-point row comes last.
TEST(Analysis, InformationListReadsInReverseOrderOfWriting) {
  const auto analysis = Analyse(FullDll().bytes);
  ASSERT_NE(analysis, nullptr);
  const ReportTable& info = analysis->report.Table(ListId::PeInfo);
  const std::vector<std::string> labels = {
      // second section-table read
      "运行平台",
      // debug directory
      "调试表Ptr:",
      "调试表原始地址:",
      "调试表数据大小:",
      "调试表类型:",
      "调试表次版本:",
      "调试表主版本:",
      "调试表时间戳:",
      "调试表特性:",
      // export directory
      "导出表名称序数地址:",
      "导出表名称地址:",
      "导出表函数地址:",
      "导出表名称数量:",
      "导出表函数数量:",
      "导出表基址:",
      "导出表名称:",
      "导出表名称:",
      "导出表版本:",
      "导出表时间戳:",
      "导出表特性:",
      // first section-table read (with the section list)
      "运行平台",
      // header rows
      "调试长度:",
      "调试基址:",
      "tls长度:",
      "tls:",
      "资源长度:",
      "资源基址:",
      "导入长度:",
      "导入:",
      "导出长度:",
      "导出:",
      "RAV与大小的数量:",
      "可选头部大小:",
      "校验:",
      "特性:",
      "头部大小:",
      "时间戳:",
      "区段数量:",
      "幻数:",
      "文件校正:",
      "区段校正:",
      "数据基址:",
      "代码基址:",
      "映像大小:",
      "映像基址:",
      // entry-point rows
      "子系统:",
      "首字节:",
      "EP区段:",
      "链接器:",
      "文件偏移:",
      "入口点:",
  };
  EXPECT_EQ(Column(info, 0), labels);
  ASSERT_EQ(info.RowCount(), labels.size());
  EXPECT_EQ(info.Cell(0, 1), "X32");
  // Labels 15 and 16 are both the export name label; the name text was written after its RVA, so
  // it reads first.
  EXPECT_EQ(info.Cell(15, 1), "demo.dll");  // the name, written after its RVA
  EXPECT_EQ(info.Cell(16, 1), HexText(FullDll().exportNameRva, 8));
  EXPECT_EQ(info.Cell(20, 1), "X32");
  EXPECT_EQ(info.Cell(labels.size() - 1, 1), "00001000");
  // Counting from the end, the rows are entry point, file offset, linker, EP section and first
  // bytes, so size - 5 is the first-bytes row.
  EXPECT_EQ(info.Cell(labels.size() - 5, 1), "55,8B,EC,C3");
}

TEST(Analysis, ListsAndState) {
  const PeImage image = FullDll();
  const auto analysis = Analyse(image.bytes);
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->imageBase, 0x400000u);
  EXPECT_EQ(analysis->fileAlignment, 0x200);
  EXPECT_EQ(analysis->filePath, std::filesystem::path("test.bin"));

  // The columns are name, RVA, virtual size, raw offset, raw size and characteristics. .rdata's
  // virtual size 0x1C is the 28 bytes of one debug directory entry.
  const Rows sections = {
      {".text", "00001000", "00000200", "00000400", "00000200", "60000020"},
      {".idata", "00002000", HexText(image.sections[1].virtualSize, 8), "00000600", "00000200", "C0000040"},
      {".edata", "00003000", HexText(image.sections[2].virtualSize, 8), "00000800", "00000200", "40000040"},
      {".rdata", "00004000", "0000001C", "00000A00", "00000200", "40000040"},
  };
  EXPECT_EQ(RowsOf(analysis->report.Table(ListId::Sections)), sections);
  ASSERT_EQ(analysis->sections().size(), 4u);

  const std::uint32_t slot = image.imports[0].firstThunkRva;
  // Column 1 is the slot's file offset: .idata sits at RVA 0x2000 and raw 0x600, so offset = RVA -
  // 0x1A00.
  const Rows imports = {
      {HexText(slot, 8), HexText(slot - 0x1A00, 8), HexText(image.imports[0].hintNameRvas[0], 8), "0120",
       "ExitProcess", "KERNEL32.dll"},
      {HexText(slot + sizeof(layout::Thunk32), 8), HexText(slot + sizeof(layout::Thunk32) - 0x1A00, 8), "80000010",
       "0010", "(按序数)", "KERNEL32.dll"},
  };
  EXPECT_EQ(RowsOf(analysis->report.Table(ListId::Imports)), imports);
  ASSERT_EQ(analysis->imports.functions.size(), 2u);
  EXPECT_EQ(analysis->imports.functions[0].name, "ExitProcess");
  ASSERT_EQ(analysis->imports.dlls.size(), 1u);
  EXPECT_EQ(analysis->imports.dlls[0].name, "KERNEL32.dll");

  const Rows exports = {
      {"0001", "00001000", "00000400", "Alpha"},
      {"0002", "00001002", "00000402", "Beta"},
  };
  EXPECT_EQ(RowsOf(analysis->report.Table(ListId::Exports)), exports);
  // This DLL carries nothing after its sections, so the images list stays empty.
  EXPECT_EQ(analysis->report.Table(ListId::Images).RowCount(), 0u);
}

TEST(Analysis, ImagesListShowsTheLastImageFirst) {
  const auto analysis = Analyse(ProgramWithTwoImages());
  ASSERT_NE(analysis, nullptr);
  ASSERT_EQ(analysis->images.size(), 2u);
  EXPECT_EQ(analysis->images[0].offset, 0x400u);
  EXPECT_EQ(analysis->images[1].offset, 0x400u + 484);
  // Each name and the second column are the image's offset plus one: 0x400 = 1024 gives 1025, and
  // 1024 + 484 gives 1509. "4C 01" is the i386 machine field in file byte order.
  const Rows rows = {
      {"PE1509", "1509", "384", "4C 01", "Windows控制台", ".exe"},
      {"PE1025", "1025", "384", "4C 01", "Windows控制台", ".exe"},
  };
  EXPECT_EQ(RowsOf(analysis->report.Table(ListId::Images)), rows);
}

TEST(Analysis, Pe32PlusProgram) {
  PeBuilder b(ImageKind::Pe32Plus);
  b.Headers().imageBase = 0x0000000140000000ull;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = {0x48, 0x83, 0xEC, 0x28, 0xC3}, .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess"), ByOrdinal(0x0010)}});
  const PeImage image = b.Build();
  const auto analysis = Analyse(image.bytes);
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->imageBase, 0x0000000140000000ull);
  const ReportTable& info = analysis->report.Table(ListId::PeInfo);
  const Rows all = RowsOf(info);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(Rows(all.begin(), all.begin() + 2), (Rows{{"运行平台", "X64"}, {"运行平台", "X64"}}));
  EXPECT_NE(std::find(all.begin(), all.end(), std::vector<std::string>{"映像基址:", "0000000140000000"}), all.end());
  // PE32+ has no base-of-data field, so its row is present with an empty value.
  EXPECT_NE(std::find(all.begin(), all.end(), std::vector<std::string>{"数据基址:", ""}), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), std::vector<std::string>{"首字节:", "48,83,EC,28"}), all.end());
  const ReportTable& imports = analysis->report.Table(ListId::Imports);
  ASSERT_EQ(imports.RowCount(), 2u);
  // PE32+ thunks are 64 bits wide, so the hint/name RVA shows 16 digits, the ordinal flag is bit
  // 63, and slots step by sizeof(Thunk64).
  EXPECT_EQ(imports.Cell(0, 2), HexText(image.imports[0].hintNameRvas[0], 16));
  EXPECT_EQ(imports.Cell(1, 2), "8000000000000010");
  EXPECT_EQ(imports.Cell(1, 0), HexText(image.imports[0].firstThunkRva + sizeof(layout::Thunk64), 8));
}

// This checks that mapping the import RVA past a section without raw data still finds the right
// file offset, and that the information list still ends with the entry point.
TEST(Analysis, ImportsRightAfterAnUninitialisedSection) {
  // .bss covers 2000..3000 without raw data, and the import directory starts at 3000.
  PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = Bytes(0x200, 0x90), .characteristics = kCode});
  b.AddSection({.name = ".bss", .characteristics = kUninitialised, .virtualSize = 0x1000});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess"), ByName("GetTickCount")}});
  const PeImage image = b.Build();
  ASSERT_EQ(image.importRva, 0x3000u);
  const auto analysis = Analyse(image.bytes);
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(Column(analysis->report.Table(ListId::Imports), 4),
            (std::vector<std::string>{"ExitProcess", "GetTickCount"}));
  const ReportTable& info = analysis->report.Table(ListId::PeInfo);
  EXPECT_EQ(info.Cell(info.RowCount() - 1, 0), "入口点:");
}

TEST(Analysis, NotAPeFileGetsOnlyItsPlatformRowsAndNothingOfThePreviousFile) {
  // A full analysis runs first so that any state carried from one analysis into the next would
  // show up in the second.
  ASSERT_NE(Analyse(FullDll().bytes), nullptr);
  const auto analysis = Analyse(ToBytes("Just a text file. MZ, PE, d\x86, nothing more."));
  ASSERT_NE(analysis, nullptr);
  // The input is not PE, so only the two platform rows remain, both at their X32 value.
  EXPECT_EQ(RowsOf(analysis->report.Table(ListId::PeInfo)), (Rows{{"运行平台", "X32"}, {"运行平台", "X32"}}));
  for (const ListId id : {ListId::Imports, ListId::Images, ListId::Sections, ListId::Exports}) {
    EXPECT_EQ(analysis->report.Table(id).RowCount(), 0u) << ListDefinition(id).cliName;
  }
  EXPECT_TRUE(analysis->imports.functions.empty());
  EXPECT_TRUE(analysis->sections().empty());
  EXPECT_EQ(analysis->imageBase, 0u);
}

// The subroutine list: signature matches name their subroutines and give the library,
// exported names overwrite them (the later of two names at one address wins), and an
// import thunk takes the name of the import whose slot it jumps through.
TEST(Analysis, SubroutinesAreNamedFromSignaturesExportsAndImports) {
  // 1000 and 1007: two framed subroutines; 100E: a jump through the import slot; 1014:
  // a subroutine whose bytes only the signature below matches (XOR as 31 C0).
  Bytes code = {0x55, 0x8B, 0xEC, 0x33, 0xC0, 0x5D, 0xC3, 0x55, 0x8B, 0xEC, 0x33, 0xC0, 0x5D, 0xC3,
                0xFF, 0x25, 0,    0,    0,    0,    0x55, 0x8B, 0xEC, 0x31, 0xC0, 0x5D, 0xC3};
  code.resize(0x200, 0xCC);
  PeBuilder b;
  b.Headers().characteristics = kFileExecutable | kFileDll;
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = code, .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("GetTickCount"), ByName("ExitProcess")}});
  b.SetExports({.moduleName = "named.dll", .functions = {{"First", 0x1000}, {"Second", 0x1007}, {"Again", 0x1007}}});
  PeImage image = b.Build();
  const std::uint32_t slot = image.imports[0].firstThunkRva + sizeof(layout::Thunk32);  // ExitProcess
  // The jump at 0x100E is FF 25 followed by a 32-bit absolute address at 0x1010; writing the VA of
  // ExitProcess's slot there makes it an import thunk.
  PutU32(image.bytes, image.OffsetOf(0x1010), 0x400000 + slot);

  SignatureLibrary library;
  // Each signature line is a name, a colon and hex bytes: "Every" matches the subroutines at 1000
  // and 1007, "Unique" only the one at 1014.
  library.files.push_back(
      {"demo", ParseSignatureText("Unique:55 8B EC 31 C0 5D C3\r\nEvery:55 8B EC 33 C0 5D C3\r\n")});
  AnalysisOptions options;
  // The sweep covers the whole code section, so all four subroutines are listed.
  options.lengthText = kWholeCodeSection;
  options.signatures = std::make_shared<const SignatureMatcher>(std::move(library));
  const auto analysis = AnalyseBytes(std::make_shared<const FileBytes>(image.bytes), "named.dll", options);
  ASSERT_NE(analysis, nullptr);

  const Rows rows = RowsOf(analysis->report.Table(ListId::Subroutines));
  ASSERT_EQ(rows.size(), 4u);
  // The columns are name, VA, library and a fourth column. The export name replaces the signature
  // name here, yet the library "demo" stays.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"First", "401000", "demo", ""}));  // the export over "Every"
  // Of the two exports at 0x1007, the later one, "Again", wins; this row has no library.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Again", "401007", "", ""}));
  // The thunk takes the import's name, while the fourth column keeps the RVA-based default name.
  EXPECT_EQ(rows[2], (std::vector<std::string>{"ExitProcess", "40100E", "", "sub_0000100E"}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"Unique", "401014", "demo", ""}));
  EXPECT_EQ(analysis->subroutines[2].listing, "ExitProcess()");
}

// Reading from disk must give the same rows as analysing the same bytes in memory. A missing file
// gives null and sets the error text.
TEST(Analysis, AnalyseFileReadsTheFile) {
  TempDir dir;
  const Bytes bytes = FullDll().bytes;
  const auto path = dir.Write("demo.dll", bytes);
  std::string error;
  const auto analysis = AnalyseFile(path, AnalysisOptions{}, error);
  ASSERT_NE(analysis, nullptr) << error;
  EXPECT_EQ(analysis->filePath, path);
  ASSERT_NE(analysis->file, nullptr);
  EXPECT_EQ(analysis->file->size(), bytes.size());
  const auto fromBytes = Analyse(bytes);
  EXPECT_EQ(RowsOf(analysis->report.Table(ListId::PeInfo)), RowsOf(fromBytes->report.Table(ListId::PeInfo)));
  EXPECT_EQ(RowsOf(analysis->report.Table(ListId::Imports)), RowsOf(fromBytes->report.Table(ListId::Imports)));

  error.clear();
  EXPECT_EQ(AnalyseFile(dir.path() / "missing.exe", AnalysisOptions{}, error), nullptr);
  EXPECT_NE(error, "");
}

// The cancel flag is already set, so the analysis returns null without producing a snapshot.
TEST(Analysis, CancelledBeforeItStarts) {
  const std::atomic<bool> cancel{true};
  AnalysisControl control;
  control.cancel = &cancel;
  auto file = std::make_shared<const FileBytes>(FullDll().bytes);
  EXPECT_EQ(AnalyseBytes(file, "demo.dll", AnalysisOptions{}, control), nullptr);
}

TEST(Analysis, ProgressGoesForward) {
  std::vector<double> fractions;
  AnalysisControl control;
  // Every report must name a stage; the fractions must never go down and must stay within 0 to 1.
  control.progress = [&](std::string_view stage, double fraction) {
    EXPECT_FALSE(stage.empty());
    fractions.push_back(fraction);
  };
  auto file = std::make_shared<const FileBytes>(FullDll().bytes);
  ASSERT_NE(AnalyseBytes(file, "demo.dll", AnalysisOptions{}, control), nullptr);
  ASSERT_FALSE(fractions.empty());
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_GE(fractions.front(), 0.0);
  EXPECT_LE(fractions.back(), 1.0);
}

TEST(Analysis, ExportAllImagesCreatesTheFolder) {
  const Bytes bytes = ProgramWithTwoImages();
  const auto analysis = Analyse(bytes);
  ASSERT_NE(analysis, nullptr);
  TempDir dir;
  const auto folder = dir.path() / "out" / "images";
  // The nested output folder does not exist yet; the export must create it and write one file per
  // image.
  const ExportResult result = ExportAllImages(*analysis, folder);
  EXPECT_EQ(result.written, 2u);
  EXPECT_EQ(result.firstFailure, "");
  const Bytes first(bytes.begin() + 0x400, bytes.begin() + 0x400 + 384);
  // Both files hold the same 384 bytes because the two embedded copies are identical; each is
  // named from its list name.
  EXPECT_EQ(ReadAll(folder / "PE1025.exe"), first);
  EXPECT_EQ(ReadAll(folder / "PE1509.exe"), first);
}

}  // namespace
}  // namespace tessor
