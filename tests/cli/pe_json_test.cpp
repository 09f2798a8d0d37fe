// The "pe" and "warnings" members of the JSON document: the readers' records with
// numbers as numbers, for machines to read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli.h"
#include "support/tool_run.h"
#include "pe/diagnostics.h"
#include "support/crafted_files.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

using namespace tessor::testing;
using nlohmann::json;

using testing::RunTool;
using testing::ToolRun;

class PeJsonTest : public ::testing::Test {
 protected:
  json Document(const Bytes& bytes, std::vector<std::string> options = {"--page", "pe"}) {
    const std::string path = dir.Write("input.bin", bytes).string();
    options.insert(options.begin(), {"--format", "json"});
    options.push_back(path);
    const ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, kExitDone) << run.err;
    EXPECT_EQ(run.err, "");  // JSON keeps its warnings in the document
    return json::parse(run.out);
  }
  TempDir dir;
};

// A DLL of the 32-bit layout with every structure of the object: imports by name and by
// ordinal, exports with a name, an entry without one, a forwarder and an empty slot, a
// debug entry and an image appended after its sections.
PeImage Dll32() {
  PeBuilder b;
  auto& h = b.Headers();
  h.characteristics = kFileExecutable | kFileDll;
  h.timeDateStamp = 0x5F5E1000;
  h.addressOfEntryPoint = 0x1010;
  h.checkSum = 0xABCD;
  h.subsystem = 2;
  h.numberOfRvaAndSizes = 16;
  b.AddSection({.name = ".text", .data = Bytes(0x200, 0xC3), .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess", 0x0120), ByOrdinal(0x0010)}});
  b.AddImport({.name = "USER32.dll", .functions = {ByName("MessageBoxA", 0x0200)}, .withLookup = false});
  b.SetExports({.moduleName = "demo.dll",
                .base = 7,
                .timeDateStamp = 0x12345678,
                .functions = {{"Alpha", 0x1010}, {"", 0x1020}, {"", 0}, {"Forward", 0}}});
  b.AddDebugEntry({.timeDateStamp = 0x5E000000,
                   .type = 2,
                   .sizeOfData = 0x40,
                   .addressOfRawData = 0x3100,
                   .pointerToRawData = 0x900});
  PeBuilder inner;
  inner.Headers().fileAlignment = 0x20;
  inner.AddSection({.name = ".text", .data = Bytes(0x20, 0x90), .characteristics = kCode});
  b.Append(Bytes(0x100, 0));
  b.Append(inner.Build().bytes);
  PeImage image = b.Build();
  // The fourth export points inside the export directory, at the module name: a forwarder.
  PutU32(image.bytes, image.OffsetOf(image.functionsRva) + 3 * sizeof(layout::U32), image.exportNameRva);
  return image;
}

TEST_F(PeJsonTest, HeadersAndDirectoriesOfA32BitDll) {
  const PeImage image = Dll32();
  const json pe = Document(image.bytes)["pe"];
  EXPECT_EQ(pe["format"], "PE32");
  EXPECT_EQ(pe["machine"], 0x14C);
  EXPECT_EQ(pe["number_of_sections"], image.sections.size());
  EXPECT_EQ(pe["time_date_stamp"], 0x5F5E1000);
  EXPECT_EQ(pe["characteristics"], kFileExecutable | kFileDll);
  EXPECT_EQ(pe["size_of_optional_header"], sizeof(layout::OptionalHeader32));
  EXPECT_EQ(pe["image_base"], 0x400000);
  EXPECT_EQ(pe["entry_point"], 0x1010);
  EXPECT_EQ(pe["section_alignment"], 0x1000);
  EXPECT_EQ(pe["file_alignment"], 0x200);
  EXPECT_EQ(pe["checksum"], 0xABCD);
  EXPECT_EQ(pe["subsystem"], 2);
  EXPECT_EQ(pe["number_of_rva_and_sizes"], 16);
  ASSERT_EQ(pe["data_directories"].size(), 16u);
  // Two descriptors and the zero one that ends them; one debug entry.
  EXPECT_EQ(pe["data_directories"][1],
            json({{"index", 1}, {"rva", image.importRva}, {"size", 3 * sizeof(layout::ImportDescriptor)}}));
  EXPECT_EQ(pe["data_directories"][6],
            json({{"index", 6}, {"rva", image.debugRva}, {"size", sizeof(layout::DebugDirectory)}}));

  ASSERT_EQ(pe["sections"].size(), image.sections.size());
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const auto& s = image.sections[i];
    EXPECT_EQ(pe["sections"][i]["name"], s.name);
    EXPECT_EQ(pe["sections"][i]["virtual_address"], s.rva);
    EXPECT_EQ(pe["sections"][i]["virtual_size"], s.virtualSize);
    EXPECT_EQ(pe["sections"][i]["pointer_to_raw_data"], s.rawOffset);
    EXPECT_EQ(pe["sections"][i]["size_of_raw_data"], s.rawSize);
  }
  EXPECT_EQ(pe["sections"][0]["characteristics"], kCode);

  ASSERT_EQ(pe["debug"].size(), 1u);
  EXPECT_EQ(pe["debug"][0], json({{"type", 2},
                                  {"size_of_data", 0x40},
                                  {"address_of_raw_data", 0x3100},
                                  {"pointer_to_raw_data", 0x900},
                                  {"time_date_stamp", 0x5E000000}}));
  ASSERT_EQ(pe["embedded_images"].size(), 1u);
  EXPECT_EQ(pe["embedded_images"][0]["offset"], image.overlayOffset + 0x100);
  EXPECT_EQ(pe["embedded_images"][0]["machine"], 0x14C);
  EXPECT_EQ(pe["embedded_images"][0]["format"], "PE32");
  EXPECT_EQ(pe["embedded_images"][0]["is_dll"], false);
}

TEST_F(PeJsonTest, ImportsAndExportsOfA32BitDll) {
  const PeImage image = Dll32();
  const json pe = Document(image.bytes)["pe"];
  const std::uint32_t kernel = image.imports[0].firstThunkRva, user = image.imports[1].firstThunkRva;
  const json imports = json::parse(R"([
    {"dll": "KERNEL32.dll", "functions": [
      {"thunk_rva": )" + std::to_string(kernel) +
                                   R"(, "name": "ExitProcess", "hint": 288, "ordinal": null},
      {"thunk_rva": )" + std::to_string(kernel + sizeof(layout::Thunk32)) +
                                   R"(, "name": null, "hint": null, "ordinal": 16}]},
    {"dll": "USER32.dll", "functions": [
      {"thunk_rva": )" + std::to_string(user) +
                                   R"(, "name": "MessageBoxA", "hint": 512, "ordinal": null}]}])");
  EXPECT_EQ(pe["imports"], imports);

  // Every entry of the address table but the empty one, ordinals counted from Base.
  const json exports = json::parse(R"({"name": "demo.dll", "base": 7, "time_date_stamp": 305419896, "functions": [
      {"ordinal": 7, "rva": 4112, "name": "Alpha", "forwarder": null},
      {"ordinal": 8, "rva": 4128, "name": null, "forwarder": null},
      {"ordinal": 10, "rva": )" + std::to_string(image.exportNameRva) +
                                   R"(, "name": "Forward", "forwarder": "demo.dll"}]})");
  EXPECT_EQ(pe["exports"], exports);
}

// PE32+: the optional header of its own layout, 8-byte thunks with the ordinal flag in
// bit 63, a 64-bit image base.
TEST_F(PeJsonTest, A64BitProgram) {
  PeBuilder b(ImageKind::Pe32Plus);
  b.Headers().addressOfEntryPoint = 0x1000;
  b.AddSection({.name = ".text", .data = Bytes(0x200, 0xC3), .characteristics = kCode});
  b.AddImport({.name = "KERNEL32.dll",
               .functions = {ByName("ExitProcess", 0x0120), ByOrdinal(0x0010), ByName("Sleep", 0x0330)}});
  const PeImage image = b.Build();
  const json pe = Document(image.bytes)["pe"];
  EXPECT_EQ(pe["format"], "PE32+");
  EXPECT_EQ(pe["machine"], 0x8664);
  EXPECT_EQ(pe["size_of_optional_header"], sizeof(layout::OptionalHeader64));
  EXPECT_EQ(pe["image_base"], 0x140000000ull);
  EXPECT_EQ(pe["exports"], nullptr);
  EXPECT_TRUE(pe["debug"].empty());
  const std::uint32_t slots = image.imports[0].firstThunkRva;
  const json& functions = pe["imports"][0]["functions"];
  ASSERT_EQ(functions.size(), 3u);
  EXPECT_EQ(functions[0]["thunk_rva"], slots);
  EXPECT_EQ(
      functions[1],
      json({{"thunk_rva", slots + sizeof(layout::Thunk64)}, {"name", nullptr}, {"hint", nullptr}, {"ordinal", 16}}));
  EXPECT_EQ(functions[2]["thunk_rva"], slots + 2 * sizeof(layout::Thunk64));
  EXPECT_EQ(functions[2]["name"], "Sleep");
}

// The object is there whatever pages are printed, and null for a file that is no PE.
TEST_F(PeJsonTest, PresentWithEveryPageChoiceNullWithoutAPe) {
  const PeImage image = Dll32();
  const json with_subs = Document(image.bytes, {"--page", "subs"});
  EXPECT_EQ(with_subs["pe"], Document(image.bytes, {})["pe"]);
  EXPECT_EQ(with_subs["pe"]["format"], "PE32");
  EXPECT_TRUE(with_subs["warnings"].empty());

  const json text = Document(ToBytes("no PE here"), {});
  EXPECT_EQ(text["pe"], nullptr);
  EXPECT_TRUE(text["warnings"].empty());
}

// Names are GBK in the file and UTF-8 in the document; bytes that are not GBK become
// U+FFFD.
TEST_F(PeJsonTest, NamesAreDecodedFromGbk) {
  PeBuilder b;
  b.AddSection({.name = "\xD6\xD0\xCE\xC4", .data = Bytes(0x10, 0xC3), .characteristics = kCode});  // 中文
  b.AddImport({.name = "\xB2\xE2\xCA\xD4.dll", .functions = {ByName("Bad\xFF")}});                  // 测试.dll
  const json pe = Document(b.Build().bytes)["pe"];
  EXPECT_EQ(pe["sections"][0]["name"], "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(pe["imports"][0]["dll"], "\xE6\xB5\x8B\xE8\xAF\x95.dll");
  EXPECT_EQ(pe["imports"][0]["functions"][0]["name"], "Bad\xEF\xBF\xBD");
}

// What the readers met in hostile files: in the document as warnings, on stderr for text
// and TSV; never a change of the exit status.
TEST_F(PeJsonTest, WarningsOfHostileFiles) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* where;
    const char* message;  // a part of one warning's message
  };
  const Case cases[] = {
      {"section table cut", SectionTableCut(), "headers", "section table cut short by the end of the file"},
      {"thunk loop", ThunkLoop(), "imports", "import slots outnumber the file's thunks"},
      {"unterminated descriptors", ImportDescriptorsUnterminated(), "imports", "without a terminating entry"},
      {"NumberOfNames FFFFFFFF", ExportNamesFFFFFFFF(), "exports", "export names run past the end of the file"},
      {"unterminated names", UnterminatedNames(), "exports", "cut short by the end of the file"},
      {"debug size FFFFFFFF", DebugSizeFFFFFFFF(), "debug", "debug directory runs past the end of the file"},
      {"e_lfanew past the end", ElfanewPastTheEnd(), "headers", "no PE signature where e_lfanew points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json doc = Document(c.bytes, {"--page", "pe"});
    bool found = false;
    for (const auto& w : doc["warnings"]) {
      ASSERT_TRUE(w["where"].is_string() && w["offset"].is_number_unsigned() && w["message"].is_string()) << w;
      found = found || (w["where"] == c.where && w["message"].get<std::string>().find(c.message) != std::string::npos);
    }
    EXPECT_TRUE(found) << doc["warnings"];
    EXPECT_LE(doc["warnings"].size(), 4 * (tessor::Diagnostics::kLimit + 1));

    const std::string path = dir.Write("hostile.bin", c.bytes).string();
    const ToolRun text = RunTool({"--page", "pe", path});
    EXPECT_EQ(text.status, kExitDone);
    EXPECT_NE(text.err.find(std::string("tessor: warning: ") + c.where + " at offset 0x"), std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find(c.message), std::string::npos) << text.err;
  }
}

// A well-formed file gives no warnings.
TEST_F(PeJsonTest, NoWarningsForAWellFormedFile) {
  const json doc = Document(Dll32().bytes, {});
  EXPECT_TRUE(doc["warnings"].empty()) << doc["warnings"];
  const std::string path = dir.Write("good.dll", Dll32().bytes).string();
  EXPECT_EQ(RunTool({path}).err, "");
}

}  // namespace
}  // namespace tessor
