// Checks of the JSON document by tools written apart from Tessor: the JSON Schema of
// the document (schema/tessor.schema.json, validated with python3-jsonschema), and the
// "pe" object against the same values read with pefile (tests/tools). Linux only: the
// tools are Python programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/crafted_files.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;

const fs::path kTools = fs::path(TESSOR_SOURCE_DIR) / "tests" / "tools";
const fs::path kSchema = fs::path(TESSOR_SOURCE_DIR) / "schema" / "tessor.schema.json";

bool PythonToolsPresent() {
  return std::system("/usr/bin/python3 -c 'import pefile, jsonschema' >/dev/null 2>&1") == 0;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a command line; its output goes to `log`, which a failure prints.
int RunLogged(const std::string& command, const fs::path& log) {
  const int status = std::system((command + " >" + Quoted(log) + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadLog(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().substr(0, 20000);
}

std::vector<fs::path> Samples() {
  std::vector<fs::path> files;
  if (std::string(TESSOR_SAMPLE_DIR).empty()) return files;
  for (const char* bits : {"32", "64"})
    for (const char* name : {"sample.exe", "sample.dll"})
      files.push_back(fs::path(TESSOR_SAMPLE_DIR) / (std::string("sample") + bits) / name);
  return files;
}

// Whole documents, every option on, of the samples, of a file that is no PE and of the
// crafted hostile files (but the two whose documents run to tens of megabytes, which
// add only more of the same rows).
TEST(IndependentChecks, DocumentsFollowTheSchema) {
  if (!PythonToolsPresent()) GTEST_SKIP() << "python3-jsonschema and python3-pefile are not installed";
  testing::TempDir dir;
  std::vector<fs::path> inputs = Samples();
  inputs.push_back(dir.Write("notes.txt", std::string("not a PE file")));
  for (const auto& crafted : testing::AllCraftedFiles()) {
    if (crafted.name.find("thunk-loop") == 0 || crafted.name.find("sections-ffff") == 0) continue;
    inputs.push_back(dir.Write(crafted.name, crafted.bytes));
  }
  std::string command = "/usr/bin/python3 " + Quoted(kTools / "validate_json.py") + " " + Quoted(kSchema);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::ostringstream out, err;
    const int status = RunCli({"tessor", inputs[i].string(), "--format", "json", "--length", "whole", "--listing",
                               "all", "--pseudo", "all", "--disasm", "--esig", TESSOR_ESIG_DIR},
                              out, err);
    ASSERT_EQ(status, kExitDone) << inputs[i] << ": " << err.str();
    const fs::path document = dir.Write("document-" + std::to_string(i) + ".json", out.str());
    command += " " + Quoted(document);
  }
  const fs::path log = dir.path() / "validate.log";
  EXPECT_EQ(RunLogged(command, log), 0) << ReadLog(log);
}

// The "pe" object of real 32- and 64-bit files, member by member, against pefile: the
// samples, and files of the corpus when it is there: DLLs with forwarders and imports by
// ordinal, with resources (version information, manifests, icons), relocations and
// exception tables, and MinGW's runtime DLLs with TLS callbacks.
TEST(IndependentChecks, PeObjectAgreesWithPefile) {
  if (!PythonToolsPresent()) GTEST_SKIP() << "python3-jsonschema and python3-pefile are not installed";
  std::vector<fs::path> files = Samples();
  const fs::path corpus(TESSOR_CORPUS_DIR);
  auto add = [&](const fs::path& file) {
    std::error_code ec;
    if (!corpus.empty() && fs::is_regular_file(file, ec)) files.push_back(file);
  };
  for (const char* name : {"kernel32.dll", "ws2_32.dll", "msvcrt.dll", "user32.dll", "oleaut32.dll", "comctl32.dll",
                           "shell32.dll", "msiexec.exe"}) {
    for (const char* folder :
         {"wine-i386/i386-linux-gnu/wine/i386-windows", "wine-amd64/x86_64-linux-gnu/wine/x86_64-windows"})
      add(corpus / folder / name);
  }
  for (const char* triple : {"i686-w64-mingw32", "x86_64-w64-mingw32"})
    add(corpus / "mingw" / triple / "lib" / "libwinpthread-1.dll");
  if (files.empty()) GTEST_SKIP() << "neither the samples nor the corpus are there";
  testing::TempDir dir;
  std::string command =
      "/usr/bin/python3 " + Quoted(kTools / "compare_pe_object.py") + " --limit 10 " + Quoted(TESSOR_CLI_PROGRAM);
  for (const auto& file : files) command += " " + Quoted(file);
  const fs::path log = dir.path() / "compare.log";
  EXPECT_EQ(RunLogged(command, log), 0) << ReadLog(log);
}

// The imports page's last column, "DLL名称", row by row against the descriptor pefile
// finds for the same slot: the samples, and 32- and 64-bit DLLs of the corpus with many
// descriptors (imports by ordinal among them) when it is there.
TEST(IndependentChecks, ImportDllNamesAgreeWithPefile) {
  if (!PythonToolsPresent()) GTEST_SKIP() << "python3-pefile is not installed";
  std::vector<fs::path> files = Samples();
  const fs::path corpus(TESSOR_CORPUS_DIR);
  for (const char* name : {"comctl32.dll", "shell32.dll", "oleaut32.dll", "ws2_32.dll"}) {
    for (const char* folder :
         {"wine-i386/i386-linux-gnu/wine/i386-windows", "wine-amd64/x86_64-linux-gnu/wine/x86_64-windows"}) {
      std::error_code ec;
      if (!corpus.empty() && fs::is_regular_file(corpus / folder / name, ec)) files.push_back(corpus / folder / name);
    }
  }
  if (files.empty()) GTEST_SKIP() << "neither the samples nor the corpus are there";
  testing::TempDir dir;
  std::string command =
      "/usr/bin/python3 " + Quoted(kTools / "pefile_import_dlls.py") + " " + Quoted(TESSOR_CLI_PROGRAM);
  for (const auto& file : files) command += " " + Quoted(file);
  const fs::path log = dir.path() / "imports.log";
  EXPECT_EQ(RunLogged(command, log), 0) << ReadLog(log);
}

}  // namespace
}  // namespace tessor
