/*
 * Tests the export page that ExportPageOf builds: eleven directory rows, then one row per named
 * export holding its ordinal, function RVA, file offset and name. DemoDll builds a DLL with three
 * exports, the middle one without a name. The page must therefore skip unnamed exports and work
 * out each ordinal as Base plus the export's index. Other tests check that a missing, unreachable
 * or truncated directory gives an empty page. They also check that reading names stops at the end
 * of the file, whatever count the directory claims.
 */
#include "pe/exports.h"

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

#include "support/page_rows.h"
#include "support/pe_builder.h"

namespace tessor {
namespace {

using namespace tessor::testing;

ExportPage Read(const Bytes& bytes) { return ExportPageOf(bytes); }

std::vector<std::string> Names(const ExportPage& table) {
  std::vector<std::string> names;
  // Collects the name column, the fourth cell of each row.
  for (const auto& row : table.rows) names.push_back(row[3]);
  return names;
}

// A DLL without imports: Alpha, an export by ordinal only, and Beta.
PeImage DemoDll(std::uint32_t base = 10) {
  PeBuilder b;
  b.Headers().characteristics = kFileExecutable | kFileDll;
  b.AddSection({.name = ".text", .data = Bytes(0x200, 0xC3), .characteristics = kCode});
  // Base can be changed for the ordinal tests. The middle function's empty name keeps it out of
  // the name array, so NumberOfNames is 2 while NumberOfFunctions is 3.
  b.SetExports({.moduleName = "demo.dll",
                .base = base,
                .characteristics = 4,
                .timeDateStamp = 0x12345678,
                .majorVersion = 10,
                .minorVersion = 2,
                .functions = {{"Alpha", 0x1010}, {"", 0x1020}, {"Beta", 0x1030}}});
  return b.Build();
}

TEST(Exports, DirectoryRowsAndExportList) {
  const PeImage image = DemoDll();
  // The fixed layout makes the expected addresses below hold. The directory is at 0x2000, followed
  // by the function array (3 × 4 bytes from 0x2028), the name array (2 × 4 bytes from 0x2034), the
  // ordinal array (2 × 2 bytes from 0x203C) and the module name at 0x2040.
  ASSERT_EQ(image.exportRva, 0x2000u);
  ASSERT_EQ(image.sections[0].rawOffset, 0x200u);
  const ExportPage table = Read(image.bytes);
  const InfoRows info = {
      {"导出表特性:", "00000004"},     {"导出表时间戳:", "12345678"},       {"导出表版本:", "10.2"},
      {"导出表名称:", "00002040"},     {"导出表名称:", "demo.dll"},         {"导出表基址:", "0000000A"},
      {"导出表函数数量:", "00000003"}, {"导出表名称数量:", "00000002"},     {"导出表函数地址:", "00002028"},
      {"导出表名称地址:", "00002034"}, {"导出表名称序数地址:", "0000203C"},
  };
  EXPECT_EQ(table.infoRows, info);
  // "序数" is Base + the ordinal index: Alpha is index 0, Beta index 2.
  const std::vector<ExportRow> rows = {
      {"000A", "00001010", "00000210", "Alpha"},
      {"000C", "00001030", "00000230", "Beta"},
  };
  // The file offset column maps each RVA through its section: 0x1010 becomes 0x210, the raw data
  // starting at 0x200. The unnamed export at index 1 gets no row.
  EXPECT_EQ(table.rows, rows);
}

TEST(Exports, OrdinalIsBasePlusIndex) {
  struct Case {
    std::uint32_t base;
    const char* alpha;
    const char* beta;
  };
  // Ordinals take at least four hex digits and grow wider when needed, as 0x12340 shows.
  const Case cases[] = {{1, "0001", "0003"}, {0, "0000", "0002"}, {0x12340, "12340", "12342"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const ExportPage table = Read(DemoDll(c.base).bytes);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0][0], c.alpha);
    EXPECT_EQ(table.rows[1][0], c.beta);
  }
}

TEST(Exports, EveryNameIsListed) {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = Bytes(0x10, 0xC3), .characteristics = kCode});
  ExportDef exports{.moduleName = "many.dll"};
  // Six thousand names check that the list is not capped; all of them point at the same function
  // RVA.
  for (int i = 0; i < 6000; ++i) exports.functions.push_back({"Fn" + std::to_string(i), 0x1008});
  b.SetExports(exports);
  const ExportPage table = Read(b.Build().bytes);
  ASSERT_EQ(table.rows.size(), 6000u);
  EXPECT_EQ(table.rows[5000][3], "Fn5000");
  // The last ordinal, 0x1770, is 6000: index 5999 plus a base of 1.
  EXPECT_EQ(table.rows[5999], (ExportRow{"1770", "00001008", "00000208", "Fn5999"}));
}

TEST(Exports, NothingWithoutAReadableDirectory) {
  struct Case {
    const char* what;
    std::function<void(PeImage&)> patch;
  };
  const Case cases[] = {
      {"no export directory",
       [](PeImage& image) {
         // A size of 0 counts as no directory, even though its RVA is still set.
         PutU32(image.bytes, image.DataDirectoryOffset(kExportDirectory) + offsetof(layout::DataDirectory, Size), 0);
       }},
      {"directory outside the file",
       [](PeImage& image) {
         PutU32(image.bytes,
                image.DataDirectoryOffset(kExportDirectory) + offsetof(layout::DataDirectory, VirtualAddress),
                0x00F00000);
       }},
      {"directory cut by the end of the file",
       [](PeImage& image) {
         // Cuts the file one byte short of a whole directory.
         Truncate(image.bytes, image.OffsetOf(image.exportRva) + sizeof(layout::ExportDirectory) - 1);
       }},
      {"Name 0",
       [](PeImage& image) {
         // A module name RVA of 0 is on its own enough to empty the whole page.
         PutU32(image.bytes, image.OffsetOf(image.exportRva) + offsetof(layout::ExportDirectory, Name), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeImage image = DemoDll();
    c.patch(image);
    const ExportPage table = Read(image.bytes);
    EXPECT_TRUE(table.infoRows.empty());
    EXPECT_TRUE(table.rows.empty());
  }
}

// The list is bounded by the file: a read past its end ends the list, whatever the
// directory claims.
TEST(Exports, ListEndsWhereTheFileEnds) {
  struct Case {
    const char* what;
    std::function<void(PeImage&)> patch;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"NumberOfNames FFFFFFFF, the name array at the end of the file",
       [](PeImage& image) {
         const std::uint64_t dir = image.OffsetOf(image.exportRva);
         const auto at = static_cast<std::uint32_t>(image.bytes.size());
         // Start of the name-RVA array in the file; its first two entries are Alpha's and Beta's
         // name RVAs.
         const auto names = image.bytes.begin() + static_cast<std::ptrdiff_t>(image.OffsetOf(image.namesRva));
         // Both name RVAs, moved to the end.
         PutBytes(image.bytes, at, Bytes(names, names + 2 * sizeof(layout::U32)));
         PutU32(image.bytes, dir + offsetof(layout::ExportDirectory, AddressOfNames), at);
         // With the array at the end of the file, only the two copied RVAs can be read, so a
         // claimed count of FFFFFFFF still gives just Alpha and Beta.
         PutU32(image.bytes, dir + offsetof(layout::ExportDirectory, NumberOfNames), 0xFFFFFFFF);
       },
       {"Alpha", "Beta"}},
      {"a name without its zero byte at the end of the file: the bytes present",
       [](PeImage& image) {
         const auto at = static_cast<std::uint32_t>(image.bytes.size());
         // Four letters with no zero byte after them end the file, so the name is read up to the
         // end of the file.
         PutText(image.bytes, at, "Gamm");
         PutU32(image.bytes, image.OffsetOf(image.namesRva) + sizeof(layout::U32), at);  // Beta's name
       },
       {"Alpha", "Gamm"}},
      {"name array outside the file",
       [](PeImage& image) {
         // When the names cannot be reached there are no export rows, yet the directory rows still
         // appear.
         PutU32(image.bytes, image.OffsetOf(image.exportRva) + offsetof(layout::ExportDirectory, AddressOfNames),
                0x00F00000);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeImage image = DemoDll();
    ASSERT_LT(image.bytes.size(), 0x1000u);  // below every section: RVAs are their own offsets
    c.patch(image);
    const ExportPage table = Read(image.bytes);
    // The directory itself stays readable in every case, so all eleven info rows remain.
    EXPECT_EQ(table.infoRows.size(), 11u);
    EXPECT_EQ(Names(table), c.names);
  }
}

TEST(Exports, NameCountRowShowsTheDirectoryValue) {
  PeImage image = DemoDll();
  PutU32(image.bytes, image.OffsetOf(image.exportRva) + offsetof(layout::ExportDirectory, NumberOfNames), 0xFFFFFFFF);
  const ExportPage table = Read(image.bytes);
  ASSERT_EQ(table.infoRows.size(), 11u);
  // Row 7 shows NumberOfNames exactly as stored, even though the file cannot hold that many names.
  EXPECT_EQ(table.infoRows[7], (InfoRow{"导出表名称数量:", "FFFFFFFF"}));
}

}  // namespace
}  // namespace tessor
