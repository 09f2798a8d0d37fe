// Many files in one run: folders, lists and standard input; JSON Lines in input order
// with error records; several threads; the time and size limits; the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli.h"
#include "cli/inputs.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "support/crafted_files.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun Tessor(std::vector<std::string> args, const CliEnvironment& environment = {}) {
  args.insert(args.begin(), "tessor");
  std::ostringstream out, err;
  const int status = RunCli(args, out, err, {}, environment);
  return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line parsed; a line that is not one JSON document fails the test.
std::vector<json> Records(const std::string& out) {
  std::vector<json> records;
  for (const std::string& line : Lines(out)) {
    EXPECT_EQ(line.rfind("{\"file\":", 0), 0u) << line.substr(0, 200);
    records.push_back(json::parse(line));
  }
  return records;
}

std::vector<std::string> FilesOf(const std::vector<json>& records) {
  std::vector<std::string> files;
  for (const json& r : records) files.push_back(r["file"]);
  return files;
}

// The error of each record, "" for a document.
std::vector<std::string> ErrorsOf(const std::vector<json>& records) {
  std::vector<std::string> errors;
  for (const json& r : records) errors.push_back(r.contains("error") ? r["error"].get<std::string>() : "");
  return errors;
}

// The name the tool gives a file found in a folder.
std::string Child(const std::string& folder, const std::string& name) {
  return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(name));
}

// A folder of small inputs: crafted hostile files (but the two that give documents of
// tens of megabytes) and a file that is no PE.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    fs::create_directories(folder);
    for (const auto& crafted : testing::AllCraftedFiles()) {
      if (crafted.name.rfind("thunk-loop", 0) == 0 || crafted.name.rfind("sections-ffff", 0) == 0) continue;
      Write(crafted.name, crafted.bytes);
      names.push_back(crafted.name);
    }
    Write("notes.txt", std::string("not a PE file"));
    names.push_back("notes.txt");
    std::sort(names.begin(), names.end());
  }
  fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const fs::path path = folder / PathFromUtf8(name);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  fs::path Write(const std::string& name, const std::string& text) const {
    return Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::vector<std::string> Expected() const {
    std::vector<std::string> files;
    for (const auto& name : names) files.push_back(Child(folderArg, name));
    return files;
  }

  testing::TempDir dir;
  fs::path folder = dir.path() / "in";
  std::string folderArg = PathToUtf8(folder);
  std::string missing = PathToUtf8(dir.path() / "missing.exe");
  std::vector<std::string> names;  // of the files in `folder`, in byte order
};

TEST_F(BatchTest, OneRecordPerFileInInputOrder) {
  const std::string notes = Child(folderArg, "notes.txt");
  const std::string tiny = Child(folderArg, "tiny-97.exe");
  const ToolRun run = Tessor({"--format", "jsonl", "--page", "pe", tiny, missing, folderArg, notes});
  EXPECT_EQ(run.status, kExitUnreadable);
  EXPECT_EQ(run.err, "");
  const std::vector<json> records = Records(run.out);
  std::vector<std::string> expected = {tiny, missing};
  for (const auto& file : Expected()) expected.push_back(file);
  expected.push_back(notes);
  EXPECT_EQ(FilesOf(records), expected);
  ASSERT_EQ(records.size(), expected.size());
  // The missing file is the one error record: {"file", "error"} and nothing else.
  EXPECT_EQ(records[1].size(), 2u);
  EXPECT_FALSE(records[1]["error"].get<std::string>().empty());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i == 1) continue;
    EXPECT_FALSE(records[i].contains("error")) << expected[i];
    EXPECT_TRUE(records[i]["pages"].contains("pe")) << expected[i];
  }
}

TEST_F(BatchTest, ExitStatus) {
  const std::string good = Child(folderArg, "notes.txt");
  const std::string second = Child(folderArg, "tiny-97.exe");
  const std::string list = PathToUtf8(dir.path() / "no-such-list");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--format", "jsonl", good}, kExitDone},
      {{"--format", "jsonl", folderArg}, kExitDone},
      {{good, second}, kExitDone},
      {{"--format", "jsonl", good, missing}, kExitUnreadable},
      {{"--format", "tsv", good, missing}, kExitUnreadable},
      {{"--format", "jsonl", "--pseudo", "5", good}, kExitUnreadable},  // no such row: that file's record
      {{"--format", "jsonl", "--jobs", "0", good}, kExitUsage},
      {{"--format", "jsonl", "--jobs", "x", good}, kExitUsage},
      {{"--format", "jsonl", "--timeout", "0", good}, kExitUsage},
      {{"--format", "jsonl", "--timeout", "-1", good}, kExitUsage},
      {{"--format", "jsonl", "--max-file-size", "12X", good}, kExitUsage},
      {{"--format", "jsonl", "--max-file-size", "K", good}, kExitUsage},
      {{"--format", "jsonl", "@" + list}, kExitUsage},
      {{"--format", "jsonl", "--export-images", PathToUtf8(dir.path() / "images"), good}, kExitUsage},
      {{"--entropy-chart", PathToUtf8(dir.path() / "chart.svg"), folderArg}, kExitUsage},
      {{"--export-resources", PathToUtf8(dir.path() / "res"), good, second}, kExitUsage},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tessor(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    if (c.status == kExitUsage) {
      EXPECT_EQ(run.out, "") << line;
      EXPECT_EQ(run.err.rfind("tessor: ", 0), 0u) << line << run.err;
    }
  }
}

TEST_F(BatchTest, OneThreadAndSeveralGiveTheSameOutput) {
  std::vector<std::string> inputs = {folderArg, missing};
  if (!std::string(TESSOR_SAMPLE_DIR).empty()) inputs.push_back(TESSOR_SAMPLE_DIR);
  for (const std::string format : {"jsonl", "tsv"}) {
    std::vector<std::string> args = {"--format", format, "--esig", TESSOR_ESIG_DIR};
    args.insert(args.end(), inputs.begin(), inputs.end());
    auto with = [&](const char* jobs) {
      std::vector<std::string> a = args;
      a.insert(a.begin(), {"--jobs", jobs});
      return Tessor(a);
    };
    const ToolRun one = with("1");
    ASSERT_EQ(one.status, kExitUnreadable) << one.err;
    EXPECT_FALSE(one.out.empty());
    for (const char* jobs : {"2", "5"}) {
      const ToolRun several = with(jobs);
      EXPECT_EQ(several.status, one.status) << format << " --jobs " << jobs;
      EXPECT_TRUE(several.out == one.out) << format << " --jobs " << jobs;
      EXPECT_EQ(several.err, one.err) << format << " --jobs " << jobs;
    }
  }
}

// A line of JSON Lines is the document of --format json, on one line; text and TSV print
// each file's pages as for the file alone, under "## PATH".
TEST_F(BatchTest, EachFileAsItPrintsAlone) {
  const std::vector<std::string> files = {Child(folderArg, "tiny-97.exe"), Child(folderArg, "unterminated-names.dll"),
                                          Child(folderArg, "notes.txt")};
  const std::vector<std::string> options = {"--length", "whole", "--listing", "all", "--pseudo", "all", "--disasm"};
  auto run = [&](const std::string& format, const std::vector<std::string>& paths) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--format", format});
    args.insert(args.end(), paths.begin(), paths.end());
    return Tessor(args);
  };
  const ToolRun lines = run("jsonl", files);
  ASSERT_EQ(lines.status, kExitDone) << lines.err;
  const std::vector<json> records = Records(lines.out);
  ASSERT_EQ(records.size(), files.size());
  const ToolRun array = run("json", files);
  ASSERT_EQ(array.status, kExitDone) << array.err;
  const json documents = json::parse(array.out);
  ASSERT_EQ(documents.size(), files.size());
  for (const std::string format : {"text", "tsv"}) {
    const ToolRun together = run(format, files);
    ASSERT_EQ(together.status, kExitDone) << together.err;
    std::string expected;
    for (const auto& file : files) expected += "## " + file + "\n" + run(format, {file}).out;
    EXPECT_EQ(together.out, expected) << format;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ToolRun alone = run("json", {files[i]});
    ASSERT_EQ(alone.status, kExitDone) << alone.err;
    EXPECT_EQ(records[i], json::parse(alone.out)) << files[i];
    EXPECT_EQ(documents[i], json::parse(alone.out)) << files[i];
  }
  // A file that fails is a record of the array too.
  const json withError = json::parse(run("json", {files[0], missing}).out);
  ASSERT_EQ(withError.size(), 2u);
  EXPECT_EQ(withError[1]["file"], missing);
  EXPECT_TRUE(withError[1].contains("error"));
}

TEST(JsonLayout, CompactKeepsTheBlanksOfTexts) {
  Analysis analysis;
  analysis.report.Table(ListId::Exports).AppendRow({"1", "a b\n c", "  ", "\t\r\n"});
  OutputContent content;
  content.file = "with blanks .dll";
  content.pages = {&ListDefinition(ListId::Exports)};
  content.listings = {{0, "title with blanks", "PUSH EBP\r\n  RETN\r\n"}};
  std::ostringstream indented, compact;
  WriteJsonDocument(analysis, content, JsonLayout::Indented, indented);
  WriteJsonDocument(analysis, content, JsonLayout::Compact, compact);
  EXPECT_EQ(compact.str().find('\n'), std::string::npos);
  EXPECT_EQ(json::parse(compact.str()), json::parse(indented.str()));
  EXPECT_EQ(json::parse(compact.str())["pages"]["exports"]["rows"][0][1], "a b\n c");
  EXPECT_EQ(compact.str().rfind("{\"file\":\"with blanks .dll\",\"pages\":{", 0), 0u) << compact.str();
}

TEST_F(BatchTest, FoldersInByteOrderOfNames) {
  testing::TempDir other;
  const fs::path top = other.path() / "top";
  // Byte order: digits, upper case, "_", lower case, then UTF-8 beyond ASCII; a folder's
  // files come at its name ("a" before "a.bin").
  for (const char* name :
       {"b.bin", "a.bin", "C.bin", "_x", "10.bin", "9.bin", "a/z.bin", "a/y/1", "\xC3\xA9.bin", "z.bin", "dot/.keep"}) {
    const fs::path path = top / PathFromUtf8(name);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  const std::string topArg = PathToUtf8(top);
  const ToolRun run = Tessor({"--format", "jsonl", "--page", "pe", topArg});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  std::vector<std::string> expected;
  for (const char* name :
       {"10.bin", "9.bin", "C.bin", "_x", "a/y/1", "a/z.bin", "a.bin", "b.bin", "dot/.keep", "z.bin", "\xC3\xA9.bin"}) {
    fs::path path = top;
    for (const auto& part : PathFromUtf8(name)) path /= part;
    expected.push_back(PathToUtf8(path));
  }
  EXPECT_EQ(FilesOf(Records(run.out)), expected);

  // An empty folder: nothing to print, and it says so.
  fs::create_directories(other.path() / "nothing");
  const ToolRun none = Tessor({"--format", "jsonl", PathToUtf8(other.path() / "nothing")});
  EXPECT_EQ(none.status, kExitDone);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "tessor: no files to analyse\n");
}

TEST_F(BatchTest, ListsAndStandardInput) {
  const std::string tiny = Child(folderArg, "tiny-97.exe");
  const std::string notes = Child(folderArg, "notes.txt");
  // A byte order mark, CRLF, blank lines; a folder is walked; "@" and "-" in a list are
  // only paths.
  const fs::path list = Write("../list.txt", "\xEF\xBB\xBF" + tiny + "\r\n\r\n   \n" + missing + "\n" + folderArg +
                                                 "\n@" + notes + "\n" + notes);
  const ToolRun fromList = Tessor({"--format", "jsonl", "--page", "pe", "@" + PathToUtf8(list), notes});
  EXPECT_EQ(fromList.status, kExitUnreadable);
  std::vector<std::string> expected = {tiny, missing};
  for (const auto& file : Expected()) expected.push_back(file);
  expected.insert(expected.end(), {"@" + notes, notes, notes});
  const std::vector<json> records = Records(fromList.out);
  EXPECT_EQ(FilesOf(records), expected);
  std::vector<std::string> errors(expected.size(), "");
  errors[1] = ErrorsOf(records)[1];
  errors[expected.size() - 3] = ErrorsOf(records)[expected.size() - 3];
  EXPECT_EQ(ErrorsOf(records), errors);
  EXPECT_NE(errors[1], "");
  EXPECT_NE(errors[expected.size() - 3], "");

  std::istringstream paths(notes + "\n\n" + tiny + "\n");
  CliEnvironment environment;
  environment.standardInput = &paths;
  const ToolRun fromInput = Tessor({"--format", "jsonl", "--page", "pe", tiny, "-"}, environment);
  EXPECT_EQ(fromInput.status, kExitDone) << fromInput.err;
  EXPECT_EQ(FilesOf(Records(fromInput.out)), (std::vector<std::string>{tiny, notes, tiny}));
}

#ifndef _WIN32
// Links inside the folder to its own files are files of the folder; links that lead out
// of it, links to folders and broken links are passed by.
TEST_F(BatchTest, SymbolicLinksStayInsideTheFolder) {
  testing::TempDir other;
  const fs::path top = other.path() / "top";
  fs::create_directories(top / "sub");
  std::ofstream(top / "real.bin") << "x";
  std::ofstream(top / "sub" / "inner.bin") << "x";
  std::ofstream(other.path() / "outside.bin") << "x";
  fs::create_symlink("real.bin", top / "link-in");
  fs::create_symlink("sub/inner.bin", top / "link-in-sub");
  fs::create_symlink("../outside.bin", top / "link-out");
  fs::create_symlink(other.path() / "outside.bin", top / "link-out-absolute");
  fs::create_symlink("sub", top / "link-folder");
  fs::create_directory_symlink(other.path(), top / "sub" / "link-up");
  fs::create_symlink("nothing-here", top / "link-broken");
  const std::string topArg = top.string();
  const ToolRun run = Tessor({"--format", "jsonl", "--page", "pe", topArg});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  EXPECT_EQ(FilesOf(Records(run.out)), (std::vector<std::string>{topArg + "/link-in", topArg + "/link-in-sub",
                                                                 topArg + "/real.bin", topArg + "/sub/inner.bin"}));
  // The folder may itself be reached through a link.
  fs::create_directory_symlink(top, other.path() / "top-link");
  const std::string linkArg = (other.path() / "top-link").string();
  const ToolRun throughLink = Tessor({"--format", "jsonl", "--page", "pe", linkArg});
  EXPECT_EQ(FilesOf(Records(throughLink.out)),
            (std::vector<std::string>{linkArg + "/link-in", linkArg + "/link-in-sub", linkArg + "/real.bin",
                                      linkArg + "/sub/inner.bin"}));
}
#endif

// A clock that moves an hour each time it is read: every deadline has passed by the
// time an analysis looks at it, whatever the speed of the machine.
CliEnvironment HourlyClock() {
  CliEnvironment environment;
  auto hours = std::make_shared<std::atomic<long long>>(0);
  environment.now = [hours] { return BatchClock::time_point(std::chrono::hours(++*hours)); };
  return environment;
}

TEST_F(BatchTest, FilesPastTheirTimeoutGiveTimeoutRecords) {
  const std::string tiny = Child(folderArg, "tiny-97.exe");
  const std::string notes = Child(folderArg, "notes.txt");
  for (const char* jobs : {"1", "2"}) {
    const ToolRun run =
        Tessor({"--format", "jsonl", "--timeout", "60", "--jobs", jobs, tiny, missing, notes}, HourlyClock());
    EXPECT_EQ(run.status, kExitUnreadable);
    const std::vector<json> records = Records(run.out);
    EXPECT_EQ(FilesOf(records), (std::vector<std::string>{tiny, missing, notes}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], json({{"file", tiny}, {"error", "timeout"}}));
    EXPECT_NE(records[1]["error"], "timeout");  // it failed before it could run out of time
    EXPECT_EQ(records[2], json({{"file", notes}, {"error", "timeout"}}));
  }
  // One file alone says so on stderr.
  const ToolRun alone = Tessor({"--timeout", "60", tiny}, HourlyClock());
  EXPECT_EQ(alone.status, kExitUnreadable);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "tessor: " + tiny + ": timeout\n");
  // Within the time, the output is as without a limit.
  EXPECT_EQ(Tessor({"--format", "jsonl", "--timeout", "100000", folderArg}).out,
            Tessor({"--format", "jsonl", folderArg}).out);
}

TEST_F(BatchTest, FilesLargerThanTheLimitAreNotRead) {
  const std::string notes = Child(folderArg, "notes.txt");  // 13 bytes
  const std::string kilobyte = PathToUtf8(Write("k.bin", std::vector<std::uint8_t>(1024, 'k')));
  struct Case {
    std::string limit;
    std::vector<std::string> errors;  // of notes and k.bin
  };
  const std::string tooLarge = "file larger than --max-file-size";
  const std::vector<Case> cases = {
      {"1K", {"", ""}},
      {"1k", {"", ""}},
      {"1023", {"", tooLarge}},
      {"13", {"", tooLarge}},
      {"12", {tooLarge, tooLarge}},
      {"0", {tooLarge, tooLarge}},
      {"1M", {"", ""}},
      {"1g", {"", ""}},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tessor({"--format", "jsonl", "--page", "pe", "--max-file-size", c.limit, notes, kilobyte});
    EXPECT_EQ(ErrorsOf(Records(run.out)), c.errors) << c.limit;
    const bool allRead = c.errors == std::vector<std::string>{"", ""};
    EXPECT_EQ(run.status, allRead ? kExitDone : kExitUnreadable) << c.limit;
  }
  // 8 GiB, nearly all a hole: refused at once, unread.
  const fs::path sparse = dir.path() / "sparse.exe";
  testing::WriteSparseProgram(sparse, std::uint64_t{8} << 30);
  const ToolRun run = Tessor({"--format", "jsonl", "--max-file-size", "4G", PathToUtf8(sparse)});
  EXPECT_EQ(run.status, kExitUnreadable);
  EXPECT_EQ(Records(run.out), std::vector<json>{json({{"file", PathToUtf8(sparse)}, {"error", tooLarge}})});
  const ToolRun alone = Tessor({"--max-file-size", "4G", PathToUtf8(sparse)});
  EXPECT_EQ(alone.err, "tessor: " + PathToUtf8(sparse) + ": " + tooLarge + "\n");
}

// The results are written in the order of the files however the threads finish; while
// the first file is held up, the other thread goes on only as far as the files that may
// wait for their turn (4 per thread).
TEST(RunBatch, WritesInFileOrderAndKeepsFewWaiting) {
  constexpr std::size_t kFiles = 20;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t finished = 0;  // of the files after the first
  std::size_t highest = 0;   // the highest file started
  std::size_t highestWhileHeld = 0;
  const AnalyseOne analyse = [&](std::size_t index, const AnalysisControl&) {
    std::unique_lock lock(mutex);
    highest = std::max(highest, index);
    if (index == 0) {
      changed.wait(lock, [&] { return finished == 7; });
      highestWhileHeld = highest;
    } else {
      ++finished;
      changed.notify_all();
    }
    FileOutcome outcome;
    outcome.status = index == 3 ? 1 : 0;
    outcome.write = [index](std::ostream& out, std::ostream& err) {
      out << index << '\n';
      if (index % 5 == 0) err << "note " << index << '\n';
    };
    return outcome;
  };
  BatchSettings settings;
  settings.jobs = 2;
  std::ostringstream out, err;
  EXPECT_EQ(RunBatch(kFiles, settings, analyse, out, err), 1);
  EXPECT_EQ(highestWhileHeld, 7u);
  std::string expected;
  for (std::size_t i = 0; i < kFiles; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(err.str(), "note 0\nnote 5\nnote 10\nnote 15\n");
}

TEST(ProgressLine, CountsRatesAndTimeLeft) {
  struct Case {
    ProgressCounts counts;
    double seconds;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{0, 1446, 0, 0}, 0.0, "tessor: 0/1446 files, 0.0 files/s, 0.0 MB/s, --:-- left, 0 failed"},
      {{0, 10, 0, 0}, 3.0, "tessor: 0/10 files, 0.0 files/s, 0.0 MB/s, --:-- left, 0 failed"},
      {{120, 1446, 2, 36'900'000}, 3.0, "tessor: 120/1446 files, 40.0 files/s, 12.3 MB/s, 0:33 left, 2 failed"},
      {{1, 3601, 0, 500'000}, 1.0, "tessor: 1/3601 files, 1.0 files/s, 0.5 MB/s, 1:00:00 left, 0 failed"},
      {{7, 7, 7, 0}, 2.0, "tessor: 7/7 files, 3.5 files/s, 0.0 MB/s, 0:00 left, 7 failed"},
      {{1, 1'000'000'000, 0, 0}, 1e6, "tessor: 1/1000000000 files, 0.0 files/s, 0.0 MB/s, 277777:46:40 left, 0 failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.counts, c.seconds), c.line);
}

// On a terminal the progress line is rewritten in place and left, complete, at the end;
// --quiet and a stderr that is no terminal have none. The output is the same.
TEST_F(BatchTest, ProgressLineOnlyOnATerminal) {
  const std::string notes = Child(folderArg, "notes.txt");  // a file with no warnings
  const std::vector<std::string> args = {"--format", "tsv", "--page", "pe", notes, missing, notes};
  CliEnvironment terminal;
  terminal.errIsTerminal = true;
  const BatchClock::time_point frozen = BatchClock::now();
  terminal.now = [frozen] { return frozen; };
  const ToolRun shown = Tessor(args, terminal);
  const ToolRun plain = Tessor(args);
  std::vector<std::string> quietArgs = args;
  quietArgs.insert(quietArgs.begin(), "--quiet");
  const ToolRun quiet = Tessor(quietArgs, terminal);
  EXPECT_EQ(shown.out, plain.out);
  EXPECT_EQ(quiet.out, plain.out);
  const std::string failure = "tessor: cannot open " + missing + ": ";
  EXPECT_EQ(plain.err.rfind(failure, 0), 0u) << plain.err;
  EXPECT_EQ(quiet.err, plain.err);
  // The failure is printed on a line of its own, the progress line cleared first.
  ASSERT_NE(shown.err.find(plain.err), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("\r" + failure), std::string::npos) << shown.err;
  ASSERT_EQ(shown.err.back(), '\n');
  std::string last = shown.err.substr(shown.err.rfind('\r') + 1);
  last.erase(last.find_last_not_of(" \n") + 1);
  EXPECT_EQ(last, "tessor: 3/3 files, 0.0 files/s, 0.0 MB/s, 0:00 left, 1 failed");
  // One file alone has no progress line.
  EXPECT_EQ(Tessor({Child(folderArg, "notes.txt")}, terminal).err, "");
}

#ifndef _WIN32
bool JsonSchemaPresent() { return std::system("/usr/bin/python3 -c 'import jsonschema' >/dev/null 2>&1") == 0; }

// Every line is a document of the schema or an error record, whatever the file.
TEST_F(BatchTest, EveryLineFollowsTheSchema) {
  if (!JsonSchemaPresent()) GTEST_SKIP() << "python3-jsonschema is not installed";
  std::vector<std::string> args = {"--format", "jsonl",  "--length", "whole",   "--listing",     "all",
                                   "--pseudo", "all",    "--disasm", "--esig",  TESSOR_ESIG_DIR, "--page",
                                   "strings",  "--page", "pe",       folderArg, missing};
  if (!std::string(TESSOR_SAMPLE_DIR).empty()) args.push_back(TESSOR_SAMPLE_DIR);
  const ToolRun run = Tessor(args);
  ASSERT_EQ(run.status, kExitUnreadable) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  std::string command = "/usr/bin/python3 '" TESSOR_SOURCE_DIR "/tests/tools/validate_json.py' '" TESSOR_SOURCE_DIR
                        "/schema/tessor.schema.json'";
  std::size_t errors = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json record = json::parse(lines[i]);
    if (record.contains("error")) {
      ++errors;
      EXPECT_EQ(record.size(), 2u) << lines[i];
      EXPECT_TRUE(record["file"].is_string() && record["error"].is_string()) << lines[i];
      continue;
    }
    const fs::path document = dir.path() / ("line-" + std::to_string(i) + ".json");
    std::ofstream(document, std::ios::binary) << lines[i];
    command += " '" + document.string() + "'";
  }
  EXPECT_EQ(errors, 1u);
  const fs::path log = dir.path() / "validate.log";
  const int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(status, 0) << text.str().substr(0, 20000);
}
#endif

}  // namespace
}  // namespace tessor
