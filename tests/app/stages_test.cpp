// Only the work asked for: an analysis that runs only the stages a list needs gives that
// list exactly as the whole analysis does, on the samples and on files of the corpus, and
// leaves the other stages' records empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis.h"
#include "app/pages.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;

// The four sample builds when they exist, then two corpus DLLs, each only if its file is present;
// the error_code overload keeps a missing corpus from throwing. An empty list makes the tests skip
// or stop early.
std::vector<fs::path> Files() {
  std::vector<fs::path> files;
  if (!std::string(TESSOR_SAMPLE_DIR).empty())
    for (const char* bits : {"32", "64"})
      for (const char* name : {"sample.exe", "sample.dll"})
        files.push_back(fs::path(TESSOR_SAMPLE_DIR) / (std::string("sample") + bits) / name);
  const fs::path corpus(TESSOR_CORPUS_DIR);
  for (const char* file : {"wine-i386/i386-linux-gnu/wine/i386-windows/comctl32.dll",
                           "wine-amd64/x86_64-linux-gnu/wine/x86_64-windows/ws2_32.dll"}) {
    std::error_code ec;
    if (!corpus.empty() && fs::is_regular_file(corpus / file, ec)) files.push_back(corpus / file);
  }
  return files;
}

// Copies every row so two tables from different analyses compare with one EXPECT_EQ.
std::vector<std::vector<std::string>> Rows(const ReportTable& table) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t r = 0; r < table.RowCount(); ++r) rows.push_back(table.RowAt(r));
  return rows;
}

// Takes both list tables, so structure lists are covered as well as the main pages.
std::vector<ListId> EveryList() {
  std::vector<ListId> ids;
  for (const auto& def : kLists) ids.push_back(def.id);
  for (const auto& def : kStructureLists) ids.push_back(def.id);
  return ids;
}

TEST(Stages, EachListIsTheSameWithOnlyTheStagesItNeeds) {
  const auto files = Files();
  if (files.empty()) GTEST_SKIP() << "neither the samples nor the corpus are there";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string error;
    // The reference: one analysis with default options per file.
    const auto whole = AnalyseFile(file, AnalysisOptions{}, error);
    ASSERT_NE(whole, nullptr) << error;
    for (const ListId id : EveryList()) {
      SCOPED_TRACE(std::string(ListDefinition(id).pageTitle));
      AnalysisOptions options;
      const ListId lists[] = {id};
      // Only the stages this one list needs; findStrings is on only for the Strings list, and the
      // file is mapped in every run.
      options.stages = StagesFor(lists, false, false);
      options.findStrings = id == ListId::Strings;
      options.mapFile = true;
      const auto part = AnalyseFile(file, options, error);
      ASSERT_NE(part, nullptr) << error;
      // Rows must match cell for cell and in the same order.
      EXPECT_EQ(Rows(part->report.Table(id)), Rows(whole->report.Table(id)));
    }
  }
}

TEST(Stages, TheHeaderPagesNeedNoSweepNoScansAndNoMatching) {
  const ListId headerPages[] = {ListId::PeInfo, ListId::Imports, ListId::Exports, ListId::Sections};
  // The four header pages must be built without any of the six heavier stages.
  const AnalysisStages stages = StagesFor(headerPages, false, false);
  EXPECT_FALSE(stages.sweep || stages.signatures || stages.markers || stages.images || stages.structure ||
               stages.identity);
  // The subroutines need the sweep and the matches they are named from; the document
  // needs every record but the code's.
  const ListId subs[] = {ListId::Subroutines};
  EXPECT_TRUE(StagesFor(subs, false, false).sweep && StagesFor(subs, false, false).signatures);
  // Setting the second flag adds images, structure and identity but still no sweep, markers or
  // signatures; the third flag alone turns the sweep on, even with no lists.
  const AnalysisStages json = StagesFor(headerPages, true, false);
  EXPECT_TRUE(json.images && json.structure && json.identity);
  EXPECT_FALSE(json.sweep || json.markers || json.signatures);
  EXPECT_TRUE(StagesFor({}, false, true).sweep);

  const auto files = Files();
  // Without files only the stage selection above is tested.
  if (files.empty()) return;
  AnalysisOptions options;
  options.stages = stages;
  options.findStrings = false;
  std::string error;
  const auto analysis = AnalyseFile(files.front(), options, error);
  ASSERT_NE(analysis, nullptr) << error;
  // Skipped stages leave their records empty: no subroutines, no marker rows and no hash, while at
  // least one of the header tables still has rows.
  EXPECT_TRUE(analysis->subroutines.empty());
  EXPECT_EQ(analysis->report.Table(ListId::Markers).RowCount(), 0u);
  EXPECT_TRUE(analysis->identity.sha256.empty());
  EXPECT_FALSE(analysis->report.Table(ListId::Imports).RowCount() == 0 &&
               analysis->report.Table(ListId::Sections).RowCount() == 0);
}

}  // namespace
}  // namespace tessor
