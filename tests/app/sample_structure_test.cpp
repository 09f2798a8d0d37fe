// The resources and the TLS callback of the bundled sample, built by MinGW with the
// resource scripts of examples/sample. What the readers make of them is set beside what
// the scripts put in (sample.rc, sample_dll.rc and the pictures and manifest they name)
// and, on Linux, beside pefile's reading of the same files
// (tests/tools/pefile_resources_tls.py).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/analysis.h"
#include "cli/cli.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What sample.rc holds.
constexpr std::uint32_t kNeutral = 0;     // LANG_NEUTRAL, SUBLANG_NEUTRAL
// Compared with leaf language keys and, as 2052, part of the exported file names such as
// RT_STRING_1_2052.bin below.
constexpr std::uint32_t kChinese = 2052;  // LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED
// Expected fileOs of both builds' version resources; kVftApp is the program's fileType and kVftDll
// the library's.
constexpr std::uint32_t kVosNtWindows32 = 0x00040004;
constexpr std::uint32_t kVftApp = 1, kVftDll = 2;

// One entry of the script's string table: the string ID and its UTF-16 text.
struct ScriptString {
  std::uint32_t id;
  std::u16string text;
};
// Kept in ascending ID order, the order the decoder is expected to yield them; IDs 1 and 2 fall in
// block 1 and ID 17 in block 2, since block n holds IDs 16*(n-1) to 16*n-1.
const std::vector<ScriptString> kStringTable = {{1, u"Tessor sample"}, {2, u"静态分析示例"}, {17, u"平方和: %d"}};

// Builds the eight version strings both builds share, with only the description and the file name
// varying; all belong to string table "080404B0" and keep this order, which the tests compare
// position by position.
std::vector<VersionInfo::String> VersionStrings(const std::u16string& description, const std::u16string& fileName) {
  std::vector<VersionInfo::String> strings;
  for (const auto& [key, value] :
       std::vector<std::pair<std::u16string, std::u16string>>{{u"CompanyName", u"Tessor 项目"},
                                                              {u"FileDescription", description},
                                                              {u"FileVersion", u"1.2.3.4"},
                                                              {u"InternalName", u"sample"},
                                                              {u"LegalCopyright", u"版权所有 (C) Tessor 项目"},
                                                              {u"OriginalFilename", fileName},
                                                              {u"ProductName", u"Tessor 静态分析"},
                                                              {u"ProductVersion", u"1.2"}})
    strings.push_back({u"080404B0", key, value});
  return strings;
}

// Member-wise equality for version strings; the tests use it inside EXPECT_TRUE and print the key
// and value through Utf8 themselves on failure.
bool operator==(const VersionInfo::String& a, const VersionInfo::String& b) {
  return a.table == b.table && a.key == b.key && a.value == b.value;
}

// Converts UTF-16 to UTF-8 for failure messages and for comparing with the JSON strings pefile
// writes. A high surrogate followed by a low one is joined first: D83D DE00 gives 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600, written as four bytes; a lone surrogate is written as a three-byte
// sequence.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    // The code point's range chooses the length: below 0x80 one byte, below 0x800 two, below
    // 0x10000 three, else four; 0xE9 becomes C3 A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Text of a resource key for failure messages: the name in UTF-8 when the key is named, otherwise
// the decimal ID.
std::string KeyText(const ResourceKey& key) { return key.isName ? Utf8(key.name) : std::to_string(key.id); }

// Little-endian reads: bytes 01 02 at the given offset give 0x0201. at() throws std::out_of_range
// on a short buffer, so a truncated file fails the test instead of reading past its end.
std::uint32_t U16(const Bytes& bytes, std::size_t at) { return bytes.at(at) | bytes.at(at + 1) << 8; }
std::uint32_t U32(const Bytes& bytes, std::size_t at) { return U16(bytes, at) | U16(bytes, at + 2) << 16; }

// The files of examples/sample.
Bytes SourceFile(const char* name) { return testing::ReadAll(fs::path(TESSOR_SAMPLE_SOURCE_DIR) / name); }

// The images of an .ico file, in the order of its directory.
std::vector<Bytes> IcoImages(const Bytes& ico) {
  std::vector<Bytes> images;
  // The image count is the 16-bit word at offset 4; entry i starts at 6 + 16*i with its byte size
  // at +8 and its file offset at +12, so the second entry's size is read at 30 and its offset at
  // 34. The offsets are not checked against the file's length.
  for (std::uint32_t i = 0; i < U16(ico, 4); ++i) {
    const std::size_t size = U32(ico, 6 + 16 * i + 8), offset = U32(ico, 6 + 16 * i + 12);
    images.emplace_back(ico.begin() + offset, ico.begin() + offset + size);
  }
  return images;
}

// Same layout as in the other sample tests: TESSOR_SAMPLE_DIR/sample<bits>/<name>.
fs::path SamplePath(const std::string& bits, const char* name) {
  return fs::path(TESSOR_SAMPLE_DIR) / ("sample" + bits) / name;
}

// Fails the test rather than skipping it when the samples were not built, and returns null, which
// each caller checks with ASSERT_NE.
AnalysisSnapshot Load(const std::string& bits, const char* name) {
  if (std::string(TESSOR_SAMPLE_DIR).empty()) {
    ADD_FAILURE() << "the build found no MinGW compilers and windres to build the sample with";
    return nullptr;
  }
  std::string error;
  auto analysis = AnalyseFile(SamplePath(bits, name), AnalysisOptions{}, error);
  EXPECT_NE(analysis, nullptr) << error;
  return analysis;
}

// Copies the leaf's bytes out of the file view into an owning vector so they can be compared with
// files read from disk.
Bytes DataOf(const Analysis& analysis, const ResourceLeaf& leaf) {
  const auto data = LeafData(leaf, analysis.file->View());
  return Bytes(data.begin(), data.end());
}

// First leaf with this numeric type and name, whatever its language; null when there is none,
// which callers assert against before use.
const ResourceLeaf* FindLeaf(const Analysis& analysis, std::uint32_t type, std::uint32_t name) {
  for (const ResourceLeaf& leaf : analysis.resources.leaves)
    if (leaf.type.Is(type) && leaf.name.Is(name)) return &leaf;
  return nullptr;
}

// The parameter "32" or "64" chooses the build; the suite is instantiated after the last of its
// tests.
class SampleProgram : public ::testing::TestWithParam<std::string> {};

// Type, name and language of every leaf as the script gives them, in the order of the
// tree (IDs ascending, as the format requires), with the sizes the files and strings
// behind them fix: a bitmap is its .bmp less the 14-byte file header, an icon is its
// image in the .ico, the group 6 bytes and 14 per icon, a string block 16 counts and
// the UTF-16 texts.
TEST_P(SampleProgram, ResourceLeavesAreTheScripts) {
  const auto analysis = Load(GetParam(), "sample.exe");
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(analysis->resources.present);
  const auto icons = IcoImages(SourceFile("sample.ico"));
  ASSERT_EQ(icons.size(), 2u);
  // A string block stores 16 strings, each as a 16-bit length followed by its UTF-16 text, so it
  // is 32 bytes plus two per character of the strings it holds; ID s lies in block s/16 + 1. Block
  // 1 is 32 + 2*13 + 2*6 = 70 bytes and block 2 is 32 + 2*7 = 46.
  auto blockSize = [](std::uint32_t block) {
    std::size_t size = 16 * 2;
    for (const auto& s : kStringTable)
      if (s.id / 16 + 1 == block) size += 2 * s.text.size();
    return size;
  };
  struct Expected {
    std::uint32_t type, name, language;
    std::optional<std::size_t> size;
  };
  using namespace resource_type;
  // The version leaf's size is left unchecked (nullopt); the group icon is 6 + 14*2 = 34 bytes for
  // the two icons.
  const std::vector<Expected> expected = {
      {kBitmap, 101, kNeutral, SourceFile("sample.bmp").size() - 14},
      {kIcon, 1, kNeutral, icons[0].size()},
      {kIcon, 2, kNeutral, icons[1].size()},
      {kString, 1, kChinese, blockSize(1)},
      {kString, 2, kChinese, blockSize(2)},
      {kGroupIcon, 1, kNeutral, 6 + 14 * icons.size()},
      {kVersion, 1, kChinese, std::nullopt},
      {kManifest, 1, kNeutral, SourceFile("sample.manifest").size()},
  };
  const auto& leaves = analysis->resources.leaves;
  // Leaves are compared by position, so an extra or reordered leaf fails here or in the per-leaf
  // checks.
  ASSERT_EQ(leaves.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("leaf " + std::to_string(i));
    EXPECT_TRUE(leaves[i].type.Is(expected[i].type)) << KeyText(leaves[i].type);
    EXPECT_TRUE(leaves[i].name.Is(expected[i].name)) << KeyText(leaves[i].name);
    EXPECT_TRUE(leaves[i].language.Is(expected[i].language)) << KeyText(leaves[i].language);
    if (expected[i].size) {
      EXPECT_EQ(leaves[i].size, *expected[i].size);
    }
    // Each leaf must map to bytes of the file, and LeafData must give exactly the leaf's declared
    // size.
    ASSERT_TRUE(leaves[i].offset.has_value());
    EXPECT_EQ(DataOf(*analysis, leaves[i]).size(), leaves[i].size);
  }
  // Reading this well-formed tree must leave no diagnostics.
  EXPECT_TRUE(analysis->resources.diagnostics.empty());
}

TEST_P(SampleProgram, VersionInformationIsTheScripts) {
  const auto analysis = Load(GetParam(), "sample.exe");
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(analysis->resources.version.has_value());
  const VersionInfo& version = *analysis->resources.version;
  // fileVersion is optional in VersionInfo; comparing it with an array fails when it is empty as
  // well as when it differs.
  EXPECT_EQ(version.fileVersion, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(version.productVersion, (std::array<std::uint16_t, 4>{1, 2, 0, 0}));
  EXPECT_EQ(version.fileFlags, 0u);
  EXPECT_EQ(version.fileOs, kVosNtWindows32);
  EXPECT_EQ(version.fileType, kVftApp);
  const auto expected = VersionStrings(u"Tessor 示例程序", u"sample.exe");
  // The strings must come in VersionStrings' order, not just as the same set.
  ASSERT_EQ(version.strings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(version.strings[i] == expected[i])
        << Utf8(version.strings[i].key) << " = " << Utf8(version.strings[i].value);
  // Chinese (Simplified) and UTF-16 (code page 1200), language in the low word.
  EXPECT_EQ(version.translations, (std::vector<std::uint32_t>{0x04B00804}));
}

TEST_P(SampleProgram, ManifestIsTheScriptsFile) {
  const auto analysis = Load(GetParam(), "sample.exe");
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(analysis->resources.manifest.has_value());
  const Bytes manifest = SourceFile("sample.manifest");
  // The manifest text must equal the script's file byte for byte, with nothing trimmed or
  // converted.
  EXPECT_EQ(*analysis->resources.manifest,
            std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
}

TEST_P(SampleProgram, StringTablesHoldTheScriptsStrings) {
  const auto analysis = Load(GetParam(), "sample.exe");
  ASSERT_NE(analysis, nullptr);
  // Strings of each string leaf in leaf order; since the leaves are in ascending block order, the
  // IDs come out 1, 2, 17 as in kStringTable.
  std::vector<std::pair<std::uint32_t, std::u16string>> got;
  for (const ResourceLeaf& leaf : analysis->resources.leaves) {
    if (!leaf.type.Is(resource_type::kString)) continue;
    for (const ResourceString& s : DecodeStringTable(leaf, LeafData(leaf, analysis->file->View())))
      got.emplace_back(s.id, s.text);
  }
  ASSERT_EQ(got.size(), kStringTable.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, kStringTable[i].id);
    EXPECT_TRUE(got[i].second == kStringTable[i].text) << Utf8(got[i].second);
  }
}

// The icon group gives back the .ico file that the script named, byte for byte: its
// header counts the group's icons and each entry repeats the group's. A single icon
// gives a file of one image; the bitmap gives back the .bmp file.
TEST_P(SampleProgram, PicturesComeBackAsTheirFiles) {
  const auto analysis = Load(GetParam(), "sample.exe");
  ASSERT_NE(analysis, nullptr);
  const ByteView file = analysis->file->View();
  const ResourceLeaf* group = FindLeaf(*analysis, resource_type::kGroupIcon, 1);
  ASSERT_NE(group, nullptr);
  // The group's data is a 6-byte header with the icon count at offset 4, then one 14-byte entry
  // per icon.
  const Bytes groupData = DataOf(*analysis, *group);
  // Given the whole resource set, IconFile can find the icon leaves the group names by ID.
  const auto ico = IconFile(analysis->resources, *group, file);
  ASSERT_GE(ico.size(), 6u);
  const Bytes icoBytes(ico.begin(), ico.end());
  // A rebuilt icon file must start with reserved 0 and type 1.
  EXPECT_EQ(U16(icoBytes, 0), 0u);
  EXPECT_EQ(U16(icoBytes, 2), 1u);  // an icon
  ASSERT_EQ(U16(icoBytes, 4), U16(groupData, 4));
  for (std::uint32_t i = 0; i < U16(groupData, 4); ++i) {
    SCOPED_TRACE("icon " + std::to_string(i));
    // GRPICONDIRENTRY: width, height, colours, reserved, planes, bit count, bytes, ID.
    for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(icoBytes.at(6 + 16 * i + k), groupData.at(6 + 14 * i + k)) << k;
    // The ID at offset 12 of the group entry (32 for i = 1) names an RT_ICON leaf; the image at
    // that position of the rebuilt file must be that leaf's data.
    const ResourceLeaf* icon = FindLeaf(*analysis, resource_type::kIcon, U16(groupData, 6 + 14 * i + 12));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(IcoImages(icoBytes).at(i), DataOf(*analysis, *icon));
  }
  // Comparing the whole file also pins the image offsets the rebuilder chose.
  EXPECT_EQ(icoBytes, SourceFile("sample.ico"));

  const ResourceLeaf* icon = FindLeaf(*analysis, resource_type::kIcon, 2);
  ASSERT_NE(icon, nullptr);
  // A single RT_ICON leaf rebuilt alone gives a file of one image, which must be the .ico's second
  // image since this is icon 2.
  const auto single = IconFile(analysis->resources, *icon, file);
  const Bytes singleBytes(single.begin(), single.end());
  ASSERT_GE(singleBytes.size(), 6u);
  EXPECT_EQ(U16(singleBytes, 4), 1u);
  EXPECT_EQ(IcoImages(singleBytes), (std::vector<Bytes>{IcoImages(SourceFile("sample.ico")).at(1)}));

  const ResourceLeaf* bitmap = FindLeaf(*analysis, resource_type::kBitmap, 101);
  ASSERT_NE(bitmap, nullptr);
  // BitmapFile takes only the leaf's bytes and restores the 14-byte file header that the resource
  // lacks.
  const auto bmp = BitmapFile(LeafData(*bitmap, file));
  EXPECT_EQ(Bytes(bmp.begin(), bmp.end()), SourceFile("sample.bmp"));
}

// The loader's callbacks are code: each lies in .text. Their array is in .CRT, where the
// linker gathers the pointers of .CRT$XLA to .CRT$XLZ, the sample's own among them
// (pefile checks the whole list below).
TEST_P(SampleProgram, TlsCallbacksAreCode) {
  const auto analysis = Load(GetParam(), "sample.exe");
  ASSERT_NE(analysis, nullptr);
  const TlsDirectory& tls = analysis->tls;
  ASSERT_TRUE(tls.present);
  ASSERT_FALSE(tls.callbacks.empty());
  // Sections are found by exact name; both must exist for the range checks.
  const auto text = std::find_if(analysis->sections().begin(), analysis->sections().end(),
                                 [](const SectionEntry& s) { return s.Name == ".text"; });
  const auto crt = std::find_if(analysis->sections().begin(), analysis->sections().end(),
                                [](const SectionEntry& s) { return s.Name == ".CRT"; });
  ASSERT_NE(text, analysis->sections().end());
  ASSERT_NE(crt, analysis->sections().end());
  // The callbacks and AddressOfCallBacks are virtual addresses, so each section's RVA is moved by
  // the image base before the range test: with base 0x140000000, RVA 0x1000 becomes 0x140001000.
  const std::uint64_t base = analysis->imageBase;
  for (const std::uint64_t va : tls.callbacks) {
    EXPECT_GE(va, base + text->VirtualAddress);
    // The upper bound uses VirtualSize, the section's extent in memory.
    EXPECT_LT(va, base + text->VirtualAddress + text->VirtualSize);
  }
  EXPECT_GE(tls.AddressOfCallBacks, base + crt->VirtualAddress);
  EXPECT_LT(tls.AddressOfCallBacks, base + crt->VirtualAddress + crt->VirtualSize);
  EXPECT_TRUE(tls.diagnostics.empty());
}

// Every leaf written by the command-line tool: the pictures as the files the script
// named, the manifest as its bytes, the rest as the leaf's data.
TEST_P(SampleProgram, ExportResourcesWritesEveryLeaf) {
  const auto analysis = Load(GetParam(), "sample.exe");
  ASSERT_NE(analysis, nullptr);
  testing::TempDir dir;
  const fs::path out = dir.path() / "resources";
  // Runs the command-line tool as a separate process on the same sample; it must exit with
  // kExitDone, and its error output is shown when it does not.
  const auto run = testing::RunTool(
      {SamplePath(GetParam(), "sample.exe").string(), "--page", "resources", "--export-resources", out.string()});
  ASSERT_EQ(run.status, kExitDone) << run.err;

  // std::map keeps the names sorted, which fixes the expected order below; u8string yields char8_t
  // in C++20, hence the copy into std::string.
  std::map<std::string, Bytes> written;
  for (const auto& entry : fs::directory_iterator(out)) {
    const auto name = entry.path().filename().u8string();
    written[std::string(name.begin(), name.end())] = testing::ReadAll(entry.path());
  }
  std::vector<std::string> names;
  for (const auto& [name, bytes] : written) names.push_back(name);
  // Each name joins type, name and language with underscores, and the extension follows the kind:
  // .bmp and .ico for pictures, .xml for the manifest, .bin for the rest.
  EXPECT_EQ(names, (std::vector<std::string>{"RT_BITMAP_101_0.bmp", "RT_GROUP_ICON_1_0.ico", "RT_ICON_1_0.ico",
                                             "RT_ICON_2_0.ico", "RT_MANIFEST_1_0.xml", "RT_STRING_1_2052.bin",
                                             "RT_STRING_2_2052.bin", "RT_VERSION_1_2052.bin"}));

  // operator[] inserts an empty vector for a name that was not written, so the size assertions
  // stop the test before its bytes are read.
  const Bytes& group = written["RT_GROUP_ICON_1_0.ico"];
  ASSERT_GE(group.size(), 6u);
  // Reserved 0 and type 1 in little-endian order, the header of an icon file.
  EXPECT_EQ(Bytes(group.begin(), group.begin() + 4), (Bytes{0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(group, SourceFile("sample.ico"));
  const Bytes& icon = written["RT_ICON_1_0.ico"];
  ASSERT_GE(icon.size(), 6u);
  EXPECT_EQ(Bytes(icon.begin(), icon.begin() + 4), (Bytes{0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(U16(icon, 4), 1u);

  const Bytes& bmp = written["RT_BITMAP_101_0.bmp"];
  ASSERT_GE(bmp.size(), 14u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The size field at offset 2 of the BMP header must equal the written file's length.
  EXPECT_EQ(U32(bmp, 2), bmp.size());
  EXPECT_EQ(bmp, SourceFile("sample.bmp"));

  const ResourceLeaf* manifest = FindLeaf(*analysis, resource_type::kManifest, 1);
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(written["RT_MANIFEST_1_0.xml"], DataOf(*analysis, *manifest));
  EXPECT_EQ(written["RT_MANIFEST_1_0.xml"], SourceFile("sample.manifest"));
  // Each of these leaves must be written as its raw data, unchanged.
  for (const auto& [type, name, file] : {std::tuple{resource_type::kString, 1u, "RT_STRING_1_2052.bin"},
                                         std::tuple{resource_type::kString, 2u, "RT_STRING_2_2052.bin"},
                                         std::tuple{resource_type::kVersion, 1u, "RT_VERSION_1_2052.bin"}}) {
    const ResourceLeaf* leaf = FindLeaf(*analysis, type, name);
    ASSERT_NE(leaf, nullptr) << file;
    EXPECT_EQ(written[file], DataOf(*analysis, *leaf)) << file;
  }
}

// Names the instances sample32 and sample64 instead of by index.
INSTANTIATE_TEST_SUITE_P(Bits, SampleProgram, ::testing::Values("32", "64"),
                         [](const auto& info) { return "sample" + info.param; });

// The same bits parameter for the library, whose only resource is its version information.
class SampleLibrary : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleLibrary, VersionInformationIsTheScripts) {
  const auto analysis = Load(GetParam(), "sample.dll");
  ASSERT_NE(analysis, nullptr);
  // Exactly one leaf; the manifest is checked to be absent at the end.
  ASSERT_EQ(analysis->resources.leaves.size(), 1u);
  const ResourceLeaf& leaf = analysis->resources.leaves[0];
  EXPECT_TRUE(leaf.type.Is(resource_type::kVersion));
  EXPECT_TRUE(leaf.name.Is(1));
  EXPECT_TRUE(leaf.language.Is(kChinese));
  ASSERT_TRUE(analysis->resources.version.has_value());
  const VersionInfo& version = *analysis->resources.version;
  EXPECT_EQ(version.fileVersion, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(version.productVersion, (std::array<std::uint16_t, 4>{1, 2, 0, 0}));
  EXPECT_EQ(version.fileType, kVftDll);
  const auto expected = VersionStrings(u"Tessor 示例程序的校验和库", u"sample.dll");
  ASSERT_EQ(version.strings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(version.strings[i] == expected[i])
        << Utf8(version.strings[i].key) << " = " << Utf8(version.strings[i].value);
  EXPECT_FALSE(analysis->resources.manifest.has_value());
}

INSTANTIATE_TEST_SUITE_P(Bits, SampleLibrary, ::testing::Values("32", "64"),
                         [](const auto& info) { return "sample" + info.param; });

#ifndef _WIN32

// Exit status 0 means the system Python could import pefile; the output is discarded.
bool PefilePresent() { return std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0; }

// pefile's reading of a file (tests/tools/pefile_resources_tls.py).
nlohmann::json Pefile(const fs::path& file, const testing::TempDir& dir) {
  // The script's output goes to a file in the caller's temp directory and is then parsed without
  // exceptions, so output that is not JSON gives a discarded value, which the caller's is_object
  // check rejects.
  const fs::path out = dir.path() / "pefile.json";
  const std::string command = "/usr/bin/python3 '" + (fs::path(TESSOR_TOOLS_DIR) / "pefile_resources_tls.py").string() +
                              "' '" + file.string() + "' >'" + out.string() + "'";
  // A failing script is reported, but parsing still goes on with whatever it wrote.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes text = testing::ReadAll(out);
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

// A JSON string stands for a named key, compared in UTF-8; any other value is read as a numeric
// ID.
void ExpectKey(const ResourceKey& key, const nlohmann::json& value) {
  if (value.is_string()) {
    EXPECT_EQ(ResourceKeyUtf8(key), value.get<std::string>());
  } else {
    EXPECT_TRUE(key.Is(value.get<std::uint32_t>())) << KeyText(key) << " against " << value;
  }
}

// Resource leaves, version information, string tables and TLS callbacks, member by
// member, against pefile.
void ExpectAsPefileReads(const std::string& bits, const char* name) {
  SCOPED_TRACE(bits + "/" + name);
  // GTEST_SKIP returns from this helper only, but the TEST_P bodies do nothing after the call, so
  // the test ends skipped.
  if (!PefilePresent()) GTEST_SKIP() << "python3-pefile is not installed";
  const auto analysis = Load(bits, name);
  ASSERT_NE(analysis, nullptr);
  testing::TempDir dir;
  const nlohmann::json pe = Pefile(SamplePath(bits, name), dir);
  ASSERT_TRUE(pe.is_object()) << "pefile_resources_tls.py wrote no JSON object";

  const auto& leaves = analysis->resources.leaves;
  // Leaves are compared by index, so both readers must list them in the same tree order.
  ASSERT_EQ(leaves.size(), pe.at("leaves").size());
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    SCOPED_TRACE("leaf " + std::to_string(i));
    const auto& p = pe.at("leaves")[i];
    ExpectKey(leaves[i].type, p.at("type"));
    ExpectKey(leaves[i].name, p.at("name"));
    ExpectKey(leaves[i].language, p.at("language"));
    EXPECT_EQ(leaves[i].rva, p.at("rva").get<std::uint32_t>());
    EXPECT_EQ(leaves[i].size, p.at("size").get<std::uint32_t>());
    EXPECT_EQ(leaves[i].codePage, p.at("code_page").get<std::uint32_t>());
    // offset is optional; comparing it with a number fails when it is empty.
    EXPECT_EQ(leaves[i].offset, p.at("offset").get<std::uint64_t>());
  }

  const auto& version = analysis->resources.version;
  // Both readers must agree on whether a version resource exists.
  ASSERT_EQ(version.has_value(), !pe.at("version").is_null());
  if (version) {
    const auto& p = pe.at("version");
    // Both version quads must be present before they are dereferenced, and are widened to uint32
    // vectors to compare with the JSON arrays.
    ASSERT_TRUE(version->fileVersion && version->productVersion);
    EXPECT_EQ(std::vector<std::uint32_t>(version->fileVersion->begin(), version->fileVersion->end()),
              p.at("file_version").get<std::vector<std::uint32_t>>());
    EXPECT_EQ(std::vector<std::uint32_t>(version->productVersion->begin(), version->productVersion->end()),
              p.at("product_version").get<std::vector<std::uint32_t>>());
    EXPECT_EQ(version->fileFlags, p.at("file_flags").get<std::uint32_t>());
    EXPECT_EQ(version->fileOs, p.at("file_os").get<std::uint32_t>());
    EXPECT_EQ(version->fileType, p.at("file_type").get<std::uint32_t>());
    ASSERT_EQ(version->strings.size(), p.at("strings").size());
    for (std::size_t i = 0; i < version->strings.size(); ++i) {
      EXPECT_EQ(Utf8(version->strings[i].table), p.at("strings")[i].at("table").get<std::string>());
      EXPECT_EQ(Utf8(version->strings[i].key), p.at("strings")[i].at("key").get<std::string>());
      EXPECT_EQ(Utf8(version->strings[i].value), p.at("strings")[i].at("value").get<std::string>());
    }
    EXPECT_EQ(version->translations, p.at("translations").get<std::vector<std::uint32_t>>());
  }

  // Decoded strings of each string leaf in leaf order, set against pefile's flat list in its own
  // order.
  std::vector<std::pair<std::uint32_t, std::string>> strings, pefileStrings;
  for (const ResourceLeaf& leaf : leaves)
    if (leaf.type.Is(resource_type::kString))
      for (const ResourceString& s : DecodeStringTable(leaf, LeafData(leaf, analysis->file->View())))
        strings.emplace_back(s.id, Utf8(s.text));
  for (const auto& s : pe.at("strings"))
    pefileStrings.emplace_back(s.at("id").get<std::uint32_t>(), s.at("text").get<std::string>());
  EXPECT_EQ(strings, pefileStrings);

  // TLS presence must agree, and the callback list must match in order and in count.
  ASSERT_EQ(analysis->tls.present, !pe.at("tls").is_null());
  if (analysis->tls.present) {
    EXPECT_EQ(analysis->tls.AddressOfCallBacks, pe.at("tls").at("address_of_callbacks").get<std::uint64_t>());
    EXPECT_EQ(analysis->tls.callbacks, pe.at("tls").at("callbacks").get<std::vector<std::uint64_t>>());
  }
}

// Both run only outside Windows, where pefile is reached through /usr/bin/python3.
TEST_P(SampleProgram, AsPefileReadsIt) { ExpectAsPefileReads(GetParam(), "sample.exe"); }
TEST_P(SampleLibrary, AsPefileReadsIt) { ExpectAsPefileReads(GetParam(), "sample.dll"); }

#endif

}  // namespace
}  // namespace tessor
