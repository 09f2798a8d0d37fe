// The pages and JSON members of the rest of the PE's structure as the command-line tool
// prints them, on files laid out by the PE builder, and the resources it exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "support/pe_builder.h"
#include "support/structure_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace tessor {
namespace {

using namespace tessor::testing;
using nlohmann::json;

// A program with a TLS directory of two callbacks in .tls (2000), one relocation block
// in .reloc (3000) and 0x40 bytes appended.
PeImage TlsRelocationsOverlay() {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode, .rva = 0x1000});
  // The callbacks 0x401000 and 0x401008 are virtual addresses: with the image base 0x400000 also
  // passed, they fall at RVA 0x1000 and 0x1008, inside .text.
  b.AddSection({.name = ".tls", .data = TlsSection<layout::U32>({0x401000, 0x401008}, true, 0x400000), .rva = 0x2000});
  Bytes relocs;
  // One block for page RVA 0x1000: each entry's top four bits are the type and its low twelve the
  // offset, so 0x3004 and 0x3008 are HIGHLOW at 0x1004 and 0x1008, and 0x0000 is an ABSOLUTE
  // padding entry. The block is 8 header bytes plus 3 entries of 2, the 14 given to the directory
  // below.
  PutBlock(relocs, 0, 0x1000, {0x3004, 0x3008, 0x0000});
  b.AddSection({.name = ".reloc", .data = relocs, .rva = 0x3000});
  // Directory 9 is TLS and directory 5 is base relocations in the PE layout; each points at its
  // section's RVA.
  b.Headers().dataDirectories[9] = {0x2000, sizeof(layout::TlsDirectory32)};
  b.Headers().dataDirectories[5] = {0x3000, 14};
  // These bytes lie past the last section, so they are what the overlay page reports as size 0x40.
  b.Append(Bytes(0x40, 0xAB));
  return b.Build();
}

class StructurePages : public ::testing::Test {
 protected:
  // Text and TSV in GBK, as the literals here are written.
  ToolRun Run(const Bytes& bytes, std::vector<std::string> options) {
    // The encoding pair goes first and the input path last, so tests pass only page and format
    // options; each call writes input.bin again in the same directory.
    options.insert(options.begin(), {"--encoding", "gbk"});
    options.push_back(dir.Write("input.bin", bytes).string());
    return RunTool(options);
  }
  TempDir dir;
};

TEST_F(StructurePages, TextPagesOfTlsRelocationsAndOverlay) {
  const PeImage image = TlsRelocationsOverlay();
  const ToolRun run = Run(image.bytes, {"--page", "tls", "--page", "relocations", "--page", "overlay"});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  // The overlay's file offset follows from how the builder lays out the sections, so it is read
  // from the image rather than written into the expected text.
  const std::string overlayAt = HexText(image.overlayOffset, 8);
  // The ABSOLUTE entry has offset 0, so its RVA is the page RVA itself, 00001000.
  EXPECT_EQ(run.out,
            "== TLS (tls) ==\n"
            "名称               值\n"
            "原始数据起始地址:  00402100\n"
            "原始数据结束地址:  00402108\n"
            "索引地址:          00402110\n"
            "回调表地址:        00402080\n"
            "零填充大小:        00000020\n"
            "特征:              00300000\n"
            "回调函数 1:        00401000\n"
            "回调函数 2:        00401008\n"
            "\n"
            "== 重定位 (relocations) ==\n"
            "页RVA     类型      RVA\n"
            "00001000  HIGHLOW   00001004\n"
            "00001000  HIGHLOW   00001008\n"
            "00001000  ABSOLUTE  00001000\n"
            "\n"
            "== 附加数据 (overlay) ==\n"
            "名称   值\n"
            "偏移:  " +
                overlayAt +
                "\n"
                "大小:  00000040\n"
                "\n");
}

TEST_F(StructurePages, JsonMembersOfTlsRelocationsAndOverlay) {
  const PeImage image = TlsRelocationsOverlay();
  const ToolRun run = Run(image.bytes, {"--format", "json", "--page", "tls"});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  const json doc = json::parse(run.out);
  // Eight rows: the six TLS directory fields and one per callback, as in the text page above.
  EXPECT_EQ(doc["pages"]["tls"]["rows"].size(), 8u);
  // The pe object carries relocations and overlay even though only the tls page was asked for.
  const json& pe = doc["pe"];
  EXPECT_EQ(pe["tls"]["callbacks"], json::array({0x401000, 0x401008}));
  EXPECT_EQ(pe["tls"]["address_of_callbacks"], 0x402080);
  // page_rva is 0x1000 as a JSON number, 4096; count is the three entries including the padding
  // one.
  EXPECT_EQ(pe["relocations"]["blocks"], json::parse(R"([{"page_rva": 4096, "count": 3}])"));
  EXPECT_EQ(pe["relocations"]["entries"], 3);
  EXPECT_EQ(pe["relocations"]["types"], json::parse(R"({"HIGHLOW": 2, "ABSOLUTE": 1})"));
  EXPECT_EQ(pe["overlay"], json({{"offset", image.overlayOffset}, {"size", 0x40}}));
  // Structures the image lacks are null when single and empty arrays when lists; resources keeps
  // its object shape with no entries.
  for (const char* absent : {"load_config", "exceptions", "rich_header"}) EXPECT_TRUE(pe[absent].is_null()) << absent;
  EXPECT_EQ(pe["delay_imports"], json::array());
  EXPECT_EQ(pe["bound_imports"], json::array());
  EXPECT_EQ(pe["resources"], json::parse(R"({"entries": [], "version_info": null, "manifest": null})"));
}

TEST_F(StructurePages, ResourcesInTsvAndJson) {
  const ResourceSection section = Resources();
  const PeImage image = WithData(ImageKind::Pe32, 2, section.bytes, static_cast<std::uint32_t>(section.bytes.size()));
  const std::string myData = HexText(image.OffsetOf(kDataRva + section.myData), 8);
  const std::string version = HexText(image.OffsetOf(kDataRva + section.versionData), 8);
  const ToolRun tsv = Run(image.bytes, {"--format", "tsv", "--page", "resources", "--page", "version"});
  ASSERT_EQ(tsv.status, kExitDone) << tsv.err;
  // TSV heads each page with a # line and separates cells with tabs; MYDATA names its type by
  // string and its name by number, and RT_VERSION carries language 2052 and code page 1200.
  EXPECT_EQ(tsv.out,
            "# resources\n"
            "类型\t名称\t语言\tRVA\t偏移\t大小\t代码页\n"
            "MYDATA\t7\t0\t00002300\t" +
                myData +
                "\t00000008\t0\n"
                "RT_VERSION\t1\t2052\t00002400\t" +
                version + "\t" + HexText(VersionResource().size(), 8) +
                "\t1200\n"
                "# version\n"
                "名称\t值\n"
                "文件版本:\t1.2.3.4\n"
                "产品版本:\t5.0.0.7\n"
                "CompanyName\tTessor 示例\n"
                "Empty\t\n"
                "OriginalFilename\tsample.exe\n");

  const ToolRun run = Run(image.bytes, {"--format", "json", "--page", "pe"});
  const json pe = json::parse(run.out)["pe"];
  const json& entries = pe["resources"]["entries"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["type"], "MYDATA");
  EXPECT_EQ(entries[0]["name"], 7);
  // In JSON the version type is its number, 16, not RT_VERSION, and the language 2052 is 0x804.
  EXPECT_EQ(entries[1]["type"], 16);
  EXPECT_EQ(entries[1]["language"], 0x804);
  EXPECT_EQ(entries[1]["code_page"], 1200);
  EXPECT_EQ(entries[1]["offset"], image.OffsetOf(kDataRva + section.versionData));
  const json& info = pe["resources"]["version_info"];
  EXPECT_EQ(info["file_version"], "1.2.3.4");
  EXPECT_EQ(info["product_version"], "5.0.0.7");
  // The JSON value is compared with a UTF-8 u8 literal, while the TSV above is compared in GBK.
  EXPECT_EQ(info["strings"]["CompanyName"], reinterpret_cast<const char*>(u8"Tessor 示例"));
  EXPECT_EQ(info["strings"]["OriginalFilename"], "sample.exe");
  // Three strings: the Empty key with its empty value counts, as in the TSV rows.
  EXPECT_EQ(info["strings"].size(), 3u);
}

TEST_F(StructurePages, EveryResourceIsExportedUnderItsTypeNameAndLanguage) {
  const ResourceSection section = Resources();
  const PeImage image = WithData(ImageKind::Pe32, 2, section.bytes, static_cast<std::uint32_t>(section.bytes.size()));
  const auto out = dir.path() / "resources";
  const ToolRun run = Run(image.bytes, {"--page", "pe", "--export-resources", out.string()});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  // Each resource is one file named TYPE_NAME_LANGUAGE.bin that holds exactly its data bytes.
  EXPECT_NE(run.err.find("2 resources written"), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(out / "MYDATA_7_0.bin"), ToBytes("payload!"));
  EXPECT_EQ(ReadAll(out / "RT_VERSION_1_2052.bin"), VersionResource());
}

TEST_F(StructurePages, LeavesOfOneNameAreExportedUnderNumberedNames) {
  // RT_RCDATA 1 with 300 entries of language 0, all naming one data entry.
  constexpr std::uint32_t H = layout::kResourceHighBit;
  // With 16-byte directory headers and 8-byte entries, as the PE format lays them out, the 300
  // entries from 0x40 end at 0x9B0, short of the data entry at 0x1000.
  constexpr std::uint32_t kLeaves = 300;
  Bytes b;
  PutDirectory(b, 0x00, 0, 1);
  // The high bit marks a subdirectory offset; type 10 is RT_RCDATA, and every leaf below points
  // without the high bit at the one data entry.
  PutEntry(b, 0x00, 0, 10, H | 0x20);
  PutDirectory(b, 0x20, 0, 1);
  PutEntry(b, 0x20, 0, 1, H | 0x40);
  PutDirectory(b, 0x40, 0, kLeaves);
  for (std::uint32_t i = 0; i < kLeaves; ++i) PutEntry(b, 0x40, i, 0, 0x1000);
  PutDataEntry(b, 0x1000, kDataRva + 0x1010, 4, 0);
  PutText(b, 0x1010, "data");
  const PeImage image = WithData(ImageKind::Pe32, 2, b, static_cast<std::uint32_t>(b.size()));
  const auto out = dir.path() / "many";
  const ToolRun run = Run(image.bytes, {"--page", "pe", "--export-resources", out.string()});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  // The first leaf takes the plain name; later ones with the same type, name and language get _2
  // up to _300.
  EXPECT_EQ(ReadAll(out / "RT_RCDATA_1_0.bin"), ToBytes("data"));
  EXPECT_EQ(ReadAll(out / "RT_RCDATA_1_0_2.bin"), ToBytes("data"));
  EXPECT_EQ(ReadAll(out / ("RT_RCDATA_1_0_" + std::to_string(kLeaves) + ".bin")), ToBytes("data"));
  // Exactly 300 files, so no leaf overwrote another's file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), kLeaves);
}

TEST_F(StructurePages, TheDefaultPagesAreTheDesignedOnes) {
  const ToolRun run = Run(TlsRelocationsOverlay().bytes, {});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  EXPECT_NE(run.out.find("== 区段 (sections) =="), std::string::npos);
  // None of the structure pages tested above is a default page, though the image has TLS,
  // relocations and an overlay.
  for (const char* page : {"(tls)", "(relocations)", "(overlay)", "(resources)"})
    EXPECT_EQ(run.out.find(page), std::string::npos) << page;
}

}  // namespace
}  // namespace tessor
