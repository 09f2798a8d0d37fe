/*
 * Tests the command-line front end and its writers. Most tests run the whole tool through RunTool
 * or RunCli with an argument list, then check the exit status (kExitDone, kExitUsage or
 * kExitUnreadable) and the exact stdout and stderr text. The PE inputs come from PeBuilder, or
 * from raw header records laid out by hand. Each fixture writes its files into its own TempDir.
 * OutputTest skips the command line: it fills an Analysis report and an OutputContent itself and
 * calls WriteOutput, so it can check the text, TSV and JSON layouts on cell contents no real file
 * would give.
 */
#include "cli/cli.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/output.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"
#include "tessor_version.h"

namespace tessor {
namespace {

using testing::TempDir;

// Copies the bytes of a u8 literal into a std::string, so UTF-8 expectations can be compared with
// the tool's output.
std::string U8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

using testing::RunTool;
using testing::ToolRun;

// text_file is built from dir, so dir must stay declared first: members are initialised in
// declaration order.
class CliTest : public ::testing::Test {
 protected:
  TempDir dir;
  // A 13-byte file that is not a PE, so every page of its output is nearly empty.
  std::string text_file = dir.Write("notes.txt", std::string("not a PE file")).string();
};

TEST_F(CliTest, HelpAndVersionExitZero) {
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.status, kExitDone);
  EXPECT_NE(help.out.find("--page"), std::string::npos);
  EXPECT_NE(help.out.find("--export-images"), std::string::npos);
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.status, kExitDone);
  EXPECT_EQ(version.out, "tessor " TESSOR_VERSION "\n");
}

// Every case must give kExitUsage, nothing on stdout and a message with "tessor:" on stderr. The
// first case gives no input at all.
TEST_F(CliTest, BadUsageExitsTwoWithUsageOnStderr) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--page", "nosuch", text_file},
      {"--format", "xml", text_file},
      {"--encoding", "latin1", text_file},
      {"--frobnicate", text_file},
      {"--jobs", "0", text_file},
      {"--pseudo", "1", text_file},  // the file has only the one empty row
      {"--listing", "x", text_file},
  };
  for (const auto& args : cases) {
    const ToolRun run = RunTool(args);
    // The empty case has no args[0] to name, so it prints "".
    EXPECT_EQ(run.status, kExitUsage) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("tessor:"), std::string::npos) << run.err;
  }
  // With no arguments, the usage text itself is written to stderr too.
  EXPECT_NE(RunTool({}).err.find("Usage"), std::string::npos);
}

// Without --esig the tool reads esig beside itself (the Windows folder, a build), else the
// installed folder ../share/tessor/esig (a package's /usr/bin/tessor and
// /usr/share/tessor/esig); the matches are the same as with --esig naming the folder.
TEST_F(CliTest, DefaultSignatureFolderIsBesideTheProgramElseTheInstalledOne) {
  // TESSOR_SAMPLE_DIR is empty when the samples were not built, and then there is no sample to
  // match.
  if (std::string(TESSOR_SAMPLE_DIR).empty()) GTEST_SKIP() << "no MinGW compilers: the samples were not built";
  const std::string sample = std::string(TESSOR_SAMPLE_DIR) + "/sample32/sample.exe";
  // The fourth argument of RunCli is the folder the tool takes as its own. Extra options go in
  // before the last argument, so the sample path stays the final one.
  auto esigPage = [&](const std::filesystem::path& programDir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"tessor", "--page", "esig", "--format", "tsv", sample};
    args.insert(args.end() - 1, extra.begin(), extra.end());
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(args, out, err, programDir), kExitDone) << err.str();
    return out.str();
  };
  // expected comes from the real signature folder. noMatches comes from the fixture's temp folder,
  // and the ASSERT below requires it to give a different page.
  const std::string expected = esigPage({}, {"--esig", TESSOR_ESIG_DIR});
  const std::string noMatches = esigPage({}, {"--esig", dir.path().string()});
  // If both pages were equal, the checks below could not tell which folder had been read.
  ASSERT_NE(expected, noMatches) << "the sample matches no signature";

  // Builds usr/bin and usr/share/tessor/esig in the temp folder. directory_iterator is not
  // recursive, so only the top-level files of TESSOR_ESIG_DIR are copied.
  const std::filesystem::path installed = dir.path() / "usr" / "share" / "tessor" / "esig";
  std::filesystem::create_directories(installed);
  std::filesystem::create_directories(dir.path() / "usr" / "bin");
  for (const auto& entry : std::filesystem::directory_iterator(TESSOR_ESIG_DIR))
    std::filesystem::copy_file(entry.path(), installed / entry.path().filename());
  // No esig folder sits beside usr/bin yet, so the tool must fall back to ../share/tessor/esig.
  EXPECT_EQ(esigPage(dir.path() / "usr" / "bin"), expected);

  // A folder beside the program comes first: an empty one gives no matches.
  std::filesystem::create_directories(dir.path() / "usr" / "bin" / "esig");
  // An empty esig folder beside the program wins over the installed one, so the page matches
  // nothing.
  EXPECT_EQ(esigPage(dir.path() / "usr" / "bin"), noMatches);
}

TEST_F(CliTest, UnreadableFileExitsOne) {
  const std::string missing = (dir.path() / "missing.exe").string();
  const ToolRun run = RunTool({missing});
  EXPECT_EQ(run.status, kExitUnreadable);
  EXPECT_EQ(run.err.rfind("tessor: cannot open " + missing + ": ", 0), 0u) << run.err;
  // The reason after "cannot open PATH: " must not be empty; this check fails if the line is only
  // the prefix and the newline.
  EXPECT_GT(run.err.size(), ("tessor: cannot open " + missing + ": \n").size());
  EXPECT_TRUE(run.out.empty());
  // A path that goes through a regular file as if it were a folder cannot be opened either.
  EXPECT_EQ(RunTool({text_file + "/x"}).status, kExitUnreadable);  // a file is no folder
}

// TSV marks the start of each page with a "# name" line. Collecting those lines gives the pages in
// the order they were printed.
TEST_F(CliTest, PrintsEveryPageInPageOrderByDefault) {
  const ToolRun run = RunTool({"--format", "tsv", text_file});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  std::vector<std::string> names;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("# ", 0) == 0) names.push_back(line.substr(2));
  EXPECT_EQ(names,
            (std::vector<std::string>{"pe", "subs", "imports", "images", "sections", "exports", "markers", "esig"}));
}

// The pages follow the order of the --page options, not the default order.
TEST_F(CliTest, SelectedPagesInTheOrderGiven) {
  const ToolRun run = RunTool({"--format", "tsv", "--page", "imports", "--page", "pe", text_file});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  // A file that is not a PE gets only its two platform rows.
  EXPECT_EQ(run.out, U8(u8"# imports\nThunk RAV\tThunk 偏移\tThunk 值\t提示/序数\tAPI 名称\tDLL名称\n"
                        u8"# pe\n名称\t基地址\n运行平台\tX32\n运行平台\tX32\n"));
}

// The imports page ends with each function's DLL, in text and in TSV; the five columns
// before it are those of the design.
TEST_F(CliTest, ImportsPageNamesEachFunctionsDll) {
  // A PE32+ image whose first DLL is imported by name and by ordinal, and whose second DLL is
  // imported by name only.
  testing::PeBuilder builder(testing::ImageKind::Pe32Plus);
  builder.AddSection({".text", testing::Bytes(0x200, 0xC3), testing::kCode});
  builder.AddImport({"KERNEL32.dll", {testing::ByName("Sleep", 0x56A), testing::ByOrdinal(0x12)}});
  builder.AddImport({"user32.DLL", {testing::ByName("MessageBoxA", 0x2)}});
  const testing::PeImage image = builder.Build();
  const std::string file = dir.Write("imports.exe", image.bytes).string();
  // firstThunkRva is where each DLL's thunk slots start. The first column of a row is its slot.
  const std::uint32_t kernel = image.imports.at(0).firstThunkRva, user = image.imports.at(1).firstThunkRva;
  // Formats the slot as eight upper-case hex digits, as the first column shows it.
  auto hex8 = [](std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return std::string(text);
  };

  const ToolRun tsv = RunTool({"--format", "tsv", "--page", "imports", file});
  ASSERT_EQ(tsv.status, kExitDone) << tsv.err;
  std::istringstream lines(tsv.out);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) rows.back().push_back(cell);
  }
  // Five rows: the "# imports" line, the column titles and one row per imported function.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Thunk RAV", U8(u8"Thunk 偏移"), U8(u8"Thunk 值"), U8(u8"提示/序数"),
                                               U8(u8"API 名称"), U8(u8"DLL名称")}));
  // Only the first, fifth and sixth cells are compared. PE32+ thunks are 8 bytes wide, so the
  // ordinal import's slot is kernel + 8. Its name cell holds the by-ordinal text in place of a
  // name.
  const std::vector<std::vector<std::string>> expected = {
      {hex8(kernel), "Sleep", "KERNEL32.dll"},
      {hex8(kernel + 8), U8(u8"(按序数)"), "KERNEL32.dll"},
      {hex8(user), "MessageBoxA", "user32.DLL"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Six cells per row make the DLL name the last cell.
    ASSERT_EQ(rows[i + 2].size(), 6u);
    EXPECT_EQ((std::vector<std::string>{rows[i + 2][0], rows[i + 2][4], rows[i + 2][5]}), expected[i]);
  }

  // Text: the title last on its line, each row starting with its slot and ending with its DLL.
  const ToolRun text = RunTool({"--page", "imports", file});
  ASSERT_EQ(text.status, kExitDone) << text.err;
  std::istringstream textLines(text.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(textLines, line);) got.push_back(line);
  // got[0] is the page title, got[1] the column titles, and got[2] to got[4] the three functions.
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0], U8(u8"== 导入表 (imports) =="));
  const std::size_t column = got[1].find(U8(u8"DLL名称"));
  ASSERT_NE(column, std::string::npos);
  EXPECT_EQ(got[1].substr(column), U8(u8"DLL名称"));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& row = got[i + 2];
    ASSERT_GE(row.size(), expected[i][2].size());
    EXPECT_EQ(row.substr(row.size() - expected[i][2].size()), expected[i][2]) << row;
    EXPECT_EQ(row.substr(0, 8), expected[i][0]);
  }
}

// The UTF-8 expectation is a u8 literal, so its bytes are UTF-8 whatever the compiler's narrow
// character set. The GBK one is a plain literal.
TEST_F(CliTest, TextFormatInUtf8OrGbk) {
  const ToolRun utf8 = RunTool({"--page", "pe", text_file});
  ASSERT_EQ(utf8.status, kExitDone);
  EXPECT_EQ(utf8.out, U8(u8"== pe信息 (pe) ==\n名称      基地址\n运行平台  X32\n运行平台  X32\n\n"));
  const ToolRun gbk = RunTool({"--page", "pe", "--encoding", "gbk", text_file});
  EXPECT_EQ(gbk.out, "== pe信息 (pe) ==\n名称      基地址\n运行平台  X32\n运行平台  X32\n\n");
}

// Even with one page and no rows, the document names the file as given and keeps the listing,
// pseudo and disasm arrays.
TEST_F(CliTest, JsonDocument) {
  const ToolRun run = RunTool({"--format", "json", "--page", "sections", text_file});
  ASSERT_EQ(run.status, kExitDone);
  const auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["file"], text_file);
  ASSERT_EQ(doc["pages"].size(), 1u);
  EXPECT_EQ(doc["pages"]["sections"]["title"], U8(u8"区段"));
  EXPECT_EQ(doc["pages"]["sections"]["columns"][1], U8(u8"V.偏移"));
  EXPECT_TRUE(doc["pages"]["sections"]["rows"].empty());
  EXPECT_TRUE(doc["listing"].is_array());
  EXPECT_TRUE(doc["pseudo"].is_array());
  EXPECT_TRUE(doc["disasm"].is_array());
}

// The listing and the pseudo-code of a row are printed when asked for; the rows of the
// subroutine list are the same whether or not they are.
TEST_F(CliTest, ListingAndPseudoCodeOfARow) {
  // The entry point is the first byte of .text, so the subroutine list holds the single routine
  // sub_00001000. The 7 code bytes are padded to 0x200 with 0xCC.
  testing::PeBuilder b;
  b.Headers().addressOfEntryPoint = 0x1000;
  testing::Bytes code = {0x55, 0x8B, 0xEC, 0x33, 0xC0, 0x5D, 0xC3};  // push ebp ... xor eax,eax ... ret
  code.resize(0x200, 0xCC);
  b.AddSection({.name = ".text", .data = code, .characteristics = testing::kCode});
  const auto input = dir.Write("one.exe", b.Build().bytes).string();

  const ToolRun plain = RunTool({"--format", "json", "--page", "subs", input});
  const ToolRun asked = RunTool({"--format", "json", "--page", "subs", "--listing", "0", "--pseudo", "0", input});
  ASSERT_EQ(plain.status, kExitDone) << plain.err;
  ASSERT_EQ(asked.status, kExitDone) << asked.err;
  const auto without = nlohmann::json::parse(plain.out);
  const auto with = nlohmann::json::parse(asked.out);
  // Asking for a listing or pseudo-code must not change any page.
  EXPECT_EQ(with["pages"], without["pages"]);
  ASSERT_EQ(with["pages"]["subs"]["rows"].size(), 1u);
  EXPECT_EQ(with["pages"]["subs"]["rows"][0][0], U8(u8".子程序 sub_00001000"));
  EXPECT_TRUE(without["listing"].empty());
  ASSERT_EQ(with["listing"].size(), 1u);
  // The expected listing has no PUSH, MOV or POP line. It holds a local-variable line for EAX,
  // then XOR and RETN, each ended by CRLF.
  EXPECT_EQ(with["listing"][0]["text"], U8(u8".局部变量 EAX, 整数型, , , 返回值\r\nXOR EAX,EAX\r\nRETN\r\n"));
  ASSERT_EQ(with["pseudo"].size(), 1u);
  EXPECT_NE(with["pseudo"][0]["text"].get<std::string>().find(U8(u8"返回")), std::string::npos)
      << with["pseudo"][0]["text"];
}

// Two copies of a minimal image inside a file that is not one itself.
std::vector<std::uint8_t> TwoEmbeddedImages() {
  // A 512-byte image: the DOS header, the NT headers right after it, a PE32 optional
  // header and one section header whose raw data ends the image.
  layout::DosHeader dos{};
  // e_lfanew equal to the DOS header's size puts the NT headers right after it.
  dos.e_magic = layout::kDosSignature;
  dos.e_lfanew = sizeof(layout::DosHeader);
  layout::NtHeadersStart nt{};
  nt.Signature = layout::kNtSignature;
  nt.FileHeader.Machine = testing::kMachineI386;
  nt.FileHeader.NumberOfSections = 1;
  nt.FileHeader.SizeOfOptionalHeader = sizeof(layout::OptionalHeader32);
  // 0x2000 is the DLL flag of the PE file header, which gives the .dll file name on export.
  nt.FileHeader.Characteristics = 0x2102;  // a DLL
  layout::OptionalHeader32 optional{};
  optional.Subsystem = 2;  // graphical
  layout::SectionHeader section{};
  section.SizeOfRawData = 0x100;
  section.PointerToRawData = 0x100;

  // The section's raw data at 0x100, 0x100 bytes long, ends exactly at the image's last byte,
  // 0x200.
  testing::Bytes image(0x200, 0);
  const std::uint64_t ntAt = dos.e_lfanew;
  const std::uint64_t optionalAt = ntAt + sizeof(layout::NtHeadersStart);
  testing::PutRecord(image, 0, dos);
  testing::PutRecord(image, ntAt, nt);
  testing::PutRecord(image, optionalAt, optional);
  // The section header follows the optional header, whose size is SizeOfOptionalHeader.
  testing::PutRecord(image, optionalAt + sizeof(layout::OptionalHeader32), section);
  // 16 filler bytes put the images at offsets 16 and 528, so the file does not itself start as a
  // PE.
  std::vector<std::uint8_t> file(16, 0xCC);
  file.insert(file.end(), image.begin(), image.end());
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

// Neither out nor nested exists yet, so the export has to create both folders.
TEST_F(CliTest, ExportImagesWritesEveryImage) {
  const auto input = dir.Write("carrier.bin", TwoEmbeddedImages()).string();
  const auto out_dir = dir.path() / "out" / "nested";
  const ToolRun run = RunTool({"--page", "images", "--format", "tsv", "--export-images", out_dir.string(), input});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  EXPECT_NE(run.err.find("2 images written"), std::string::npos) << run.err;
  // The start column is 1-based: offset 16 is printed as 17 and offset 528 as 529. The later image
  // is listed first.
  EXPECT_EQ(run.out, U8(u8"# images\nPE文件\t起点\t长度\t运行平台\t项目格式\t后缀名\n"
                        u8"PE529\t529\t512\t4C 01\tWindows图形界面\t.exe ，.dll\n"
                        u8"PE17\t17\t512\t4C 01\tWindows图形界面\t.exe ，.dll\n"));
  const auto bytes = TwoEmbeddedImages();
  // Each exported file holds exactly the 512 bytes of its image, cut from the carrier.
  EXPECT_EQ(testing::ReadAll(out_dir / "PE17.dll"),
            std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 16 + 512));
  EXPECT_EQ(testing::ReadAll(out_dir / "PE529.dll"), std::vector<std::uint8_t>(bytes.begin() + 528, bytes.end()));

  // A folder that cannot be made is a failure with its reason.
  const auto blocked = dir.Write("plain-file", std::string("x"));
  // blocked is a regular file, so blocked/sub cannot be created and the run fails with
  // kExitUnreadable.
  const ToolRun failed = RunTool({"--export-images", (blocked / "sub").string(), input});
  EXPECT_EQ(failed.status, kExitUnreadable);
  EXPECT_EQ(failed.err.rfind("tessor: cannot write ", 0), 0u) << failed.err;
}

// The writers on a report with content.
class OutputTest : public ::testing::Test {
 protected:
  // The second row has a tab, a CRLF and a lone 0x81 byte, so each writer must decide how to print
  // them.
  OutputTest() {
    auto& table = analysis.report.Table(ListId::Exports);
    table.AppendRow({"1", "00001000", "00000400", "导出"});
    table.AppendRow({"22", "tab\there", "line\r\nbreak", "\x81"});  // "\x81" alone is not GBK
    content.file = "x.dll";
    content.pages = {&ListDefinition(ListId::Exports)};
    content.listings = {{0, ".子程序 sub_00401000", "PUSH EBP\r\nRETN\r\n"}};
    content.disasm = {{0x1000, 1, "55", "PUSH EBP"}};
  }
  // Renders the shared analysis and content into a string.
  std::string Write(OutputFormat format, OutputEncoding encoding = OutputEncoding::Utf8) {
    std::ostringstream out;
    WriteOutput(analysis, content, format, encoding, out);
    return out.str();
  }
  Analysis analysis;
  OutputContent content;
};

// Text passes cells through raw. Each column is its longest cell plus two blanks wide:
// line\r\nbreak is 11 bytes, which makes 13, so 00000400 gets five blanks. The last column is not
// padded. After a blank line come the listing, as "# index title", and the disasm, one
// tab-separated line per instruction.
TEST_F(OutputTest, TextAlignsColumnsUnderTheirTitles) {
  const std::string gbk = Write(OutputFormat::Text, OutputEncoding::Gbk);
  const std::string expected =
      "== 导出表 (exports) ==\n"
      "序数  RAV       偏移         名称\n"
      "1     00001000  00000400     导出\n"
      "22    tab\there  line\r\nbreak  \x81\n"
      "\n"
      "# 0 .子程序 sub_00401000\n"
      "PUSH EBP\r\nRETN\r\n"
      "# disasm\n"
      "00001000\t1\t55\tPUSH EBP\n";
  EXPECT_EQ(gbk, expected);
}

// TSV turns a tab into \t and CR LF into \r\n as backslash sequences. In UTF-8 output the lone
// 0x81 becomes U+FFFD.
TEST_F(OutputTest, TsvEscapesBreaksInsideCells) {
  const std::string tsv = Write(OutputFormat::Tsv);
  EXPECT_NE(tsv.find("22\ttab\\there\tline\\r\\nbreak\t" + U8(u8"\uFFFD") + "\n"), std::string::npos) << tsv;
  EXPECT_NE(tsv.find(U8(u8"1\t00001000\t00000400\t导出\n")), std::string::npos);
}

// JSON stays UTF-8 even when GBK is asked for. The 0xFF in the name and the lone 0x81 become
// U+FFFD, while CRLF is kept as real characters.
TEST_F(OutputTest, JsonIsAlwaysValidUtf8) {
  content.file = "bad\xFFname";
  const auto doc = nlohmann::json::parse(Write(OutputFormat::Json, OutputEncoding::Gbk));
  EXPECT_EQ(doc["file"], U8(u8"bad\uFFFDname"));
  const auto& rows = doc["pages"]["exports"]["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][3], U8(u8"导出"));
  EXPECT_EQ(rows[1][2], "line\r\nbreak");
  EXPECT_EQ(rows[1][3], U8(u8"\uFFFD"));
  EXPECT_EQ(doc["listing"][0]["title"], U8(u8".子程序 sub_00401000"));
  EXPECT_EQ(doc["disasm"][0], nlohmann::json::parse(R"(["00001000",1,"55","PUSH EBP"])"));
}

// The fixture's two rows put this one at index 2. Quote, backslash, NUL and BEL must survive the
// round trip through the JSON parser.
TEST_F(OutputTest, JsonEscapesEveryTextAndReplacesWhatIsNotUtf8) {
  analysis.report.Table(ListId::Exports).AppendRow({"q\"uote", "back\\slash", std::string("nul\0bell\x07", 9), "/"});
  // Overlong, surrogate, cut-short and past-U+10FFFF sequences, then a valid one.
  content.file =
      "a\xC0\x80"
      "b\xED\xA0\x80"
      "c\xE4\xB8"
      "d\xF4\x90\x80\x80"
      "e\xE4\xB8\xAD";
  const auto doc = nlohmann::json::parse(Write(OutputFormat::Json));
  const std::string bad = U8(u8"\uFFFD");
  // Each byte of a rejected sequence becomes its own U+FFFD: 2 for the overlong sequence, 3 for
  // the surrogate, 2 for the cut-short one and 4 for the one past U+10FFFF. The valid "中" is kept.
  EXPECT_EQ(doc["file"],
            "a" + bad + bad + "b" + bad + bad + bad + "c" + bad + bad + "d" + bad + bad + bad + bad + "e" + U8(u8"中"));
  const auto& row = doc["pages"]["exports"]["rows"][2];
  EXPECT_EQ(row[0], "q\"uote");
  EXPECT_EQ(row[1], "back\\slash");
  EXPECT_EQ(row[2], std::string("nul\0bell\x07", 9));

  // Nothing to show still gives the whole document.
  content = OutputContent{};
  const auto empty = nlohmann::json::parse(Write(OutputFormat::Json));
  EXPECT_TRUE(empty["pages"].empty());
  EXPECT_TRUE(empty["listing"].empty());
  EXPECT_TRUE(empty["pseudo"].empty());
  EXPECT_TRUE(empty["disasm"].empty());
}

}  // namespace
}  // namespace tessor
