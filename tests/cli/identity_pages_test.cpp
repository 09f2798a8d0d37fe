// The file's identity as the command-line tool gives it: digests, entropy, imphash, the
// Rich header's hash and the entropy chart, on built files, each value against one worked
// out independently (Python's hashlib and pefile, or the definition of the quantity).
// Linux only: the independent values come from Python.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "support/pe_builder.h"
#include "support/structure_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;
using namespace tessor::testing;
using nlohmann::json;

bool PythonToolsPresent() { return std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0; }

// The standard output of a Python program run on a file.
std::string Python(const std::string& program, const fs::path& file) {
  const std::string command = "/usr/bin/python3 -c '" + program + "' '" + file.string() + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A program importing by ordinal from ws2_32 and oleaut32 (named by pefile's tables), from
// a DLL of no table (ordN), and by name from a DLL whose name has an extension to drop.
PeImage ImportingProgram() {
  PeBuilder b;
  b.AddSection({.name = ".text", .data = Bytes(0x40, 0x90), .characteristics = kCode});
  b.AddSection({.name = ".data", .data = Bytes(0x200, 0x41)});
  b.AddImport({"WS2_32.dll", {ByOrdinal(23), ByOrdinal(115), ByName("WSAGetLastError")}});
  b.AddImport({"OLEAUT32.dll", {ByOrdinal(2), ByOrdinal(6)}});
  b.AddImport({"Custom.OCX", {ByOrdinal(7), ByName("DoThing")}});
  b.AddImport({"KERNEL32.dll", {ByName("ExitProcess"), ByName("Sleep")}});
  b.Append(Bytes(0x300, 0xEE));
  return b.Build();
}

class IdentityPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PythonToolsPresent()) GTEST_SKIP() << "python3-pefile is not installed";
  }
  json Document(const fs::path& file, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--format", "json", "--page", "pe"});
    options.push_back(file.string());
    const ToolRun run = RunTool(options);
    EXPECT_EQ(run.status, kExitDone) << run.err;
    return json::parse(run.out);
  }
  TempDir dir;
};

TEST_F(IdentityPages, DigestsImphashAndEntropyAgreeWithHashlibAndPefile) {
  const fs::path file = dir.Write("imports.exe", ImportingProgram().bytes);
  const json doc = Document(file);
  const json& hashes = doc["hashes"];
  for (const char* algorithm : {"md5", "sha1", "sha256"})
    EXPECT_EQ(hashes[algorithm], Python(std::string("import hashlib,sys; print(hashlib.") + algorithm +
                                            "(open(sys.argv[1],\"rb\").read()).hexdigest())",
                                        file))
        << algorithm;
  EXPECT_EQ(hashes["imphash"], Python("import pefile,sys; print(pefile.PE(sys.argv[1]).get_imphash())", file));
  EXPECT_TRUE(hashes["rich_hash"].is_null());
  // The whole file's entropy, and each section's, by Shannon's formula in Python.
  const double entropy =
      std::stod(Python("import sys,math,collections; d=open(sys.argv[1],\"rb\").read(); c=collections.Counter(d); "
                       "print(-sum(n/len(d)*math.log2(n/len(d)) for n in c.values()))",
                       file));
  EXPECT_NEAR(doc["entropy"].get<double>(), entropy, 1e-5);
  const std::string sections = Python(
      "import pefile,sys; print(\" \".join(\"%.6f:%s\" % (s.get_entropy(), s.get_hash_sha256()) for s in "
      "pefile.PE(sys.argv[1]).sections))",
      file);
  std::string ours;
  for (const json& s : doc["pe"]["sections"]) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", s["entropy"].get<double>());
    ours += (ours.empty() ? "" : " ") + std::string(text) + ":" + s["sha256"].get<std::string>();
  }
  EXPECT_EQ(ours, sections);
}

TEST_F(IdentityPages, TheRichHeadersHashIsTheMd5OfItsDecodedBytes) {
  const PeImage image = WithRichHeader({{0x01047809, 5}, {0x00010000, 0x9A}}, true);
  const fs::path file = dir.Write("rich.exe", image.bytes);
  const json doc = Document(file);
  EXPECT_EQ(doc["hashes"]["rich_hash"],
            Python("import pefile,sys; print(pefile.PE(sys.argv[1]).get_rich_header_hash())", file));
  EXPECT_FALSE(doc["hashes"]["rich_hash"].is_null());
}

TEST_F(IdentityPages, AFileThatIsNoImageHasItsDigestsAndNothingElse) {
  const fs::path file = dir.Write("text.txt", std::string("no image here, just text"));
  const json doc = Document(file);
  EXPECT_EQ(doc["hashes"]["sha256"],
            Python("import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],\"rb\").read()).hexdigest())", file));
  for (const char* absent : {"imphash", "rich_hash", "authentihash_sha1", "authentihash_sha256"})
    EXPECT_TRUE(doc["hashes"][absent].is_null()) << absent;
  EXPECT_TRUE(doc["pe"].is_null());
}

TEST_F(IdentityPages, TheEntropyChartIsAnSvgOfTheWindowsSectionsAndOverlay) {
  const PeImage image = ImportingProgram();
  const fs::path file = dir.Write("imports.exe", image.bytes);
  const fs::path svg = dir.path() / "chart.svg";
  const ToolRun run = RunTool({"--page", "pe", "--entropy-chart", svg.string(), file.string()});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  // Parsed as XML by Python: the curve has one point per 256-byte window (the file is
  // small), and each section and the overlay have a band.
  const std::string summary = Python(
      "import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); n=\"{http://www.w3.org/2000/svg}\"; "
      "p=r.find(n+\"polyline\").get(\"points\").split(); "
      "s=[e.find(n+\"title\").text.split()[0] for e in r.iter(n+\"rect\") if e.get(\"class\")==\"section\"]; "
      "o=[e for e in r.iter(n+\"rect\") if e.get(\"class\")==\"overlay\"]; "
      "print(len(p), \",\".join(s), len(o))",
      svg);
  const std::size_t windows = (image.bytes.size() + 255) / 256;
  EXPECT_EQ(summary, std::to_string(windows) + " .text,.data,.idata 1");
}

}  // namespace
}  // namespace tessor
