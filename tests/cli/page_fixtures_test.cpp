// Every page, listing, pseudo-code text and swept instruction of real files, byte for
// byte as recorded once: the MinGW-built samples in full (tests/fixtures/pages), and a
// few files of the real-file corpus (scripts/corpus) by the size and FNV-1a hash of
// their complete output, when the corpus is there. The signature files are the bundled
// samples, as beside the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kEverything = {"--length", "whole",    "--listing", "all",          "--pseudo",
                                              "all",      "--disasm", "--esig",    TESSOR_ESIG_DIR};

std::string Output(const fs::path& file) {
  std::vector<std::string> args = {"tessor", file.string()};
  args.insert(args.end(), kEverything.begin(), kEverything.end());
  std::ostringstream out, err;
  EXPECT_EQ(RunCli(args, out, err), kExitDone) << file << ": " << err.str();
  return out.str();
}

std::string ReadText(const fs::path& path) {
  const auto bytes = testing::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

TEST(PageFixtures, SamplesAsRecorded) {
  if (std::string(TESSOR_SAMPLE_DIR).empty()) GTEST_SKIP() << "no MinGW compilers: the samples were not built";
  for (const char* bits : {"32", "64"}) {
    for (const char* name : {"sample.exe", "sample.dll"}) {
      SCOPED_TRACE(std::string(bits) + "/" + name);
      const std::string expected =
          ReadText(fs::path(TESSOR_PAGE_FIXTURES) / (std::string("sample") + bits + "-" + name + ".txt"));
      ASSERT_FALSE(expected.empty());
      const std::string got = Output(fs::path(TESSOR_SAMPLE_DIR) / (std::string("sample") + bits) / name);
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected) << "the output differs from the recorded one";
    }
  }
}

// Files of the corpus whose bytes are the ones recorded; another package version of a
// file is left out.
TEST(PageFixtures, CorpusFilesAsRecorded) {
  const char* from_env = std::getenv("TESSOR_CORPUS");
  const fs::path corpus = from_env ? fs::path(from_env) : fs::path(TESSOR_CORPUS_DIR);
  if (corpus.empty() || !fs::is_directory(corpus)) GTEST_SKIP() << "no corpus (scripts/corpus build/corpus)";
  struct Recorded {
    const char* path;
    std::uint64_t size, hash, outputSize, outputHash;
  };
  const Recorded recorded[] = {
      {"wine-i386/i386-linux-gnu/wine/i386-windows/kernel32.dll", 1871823, 0x5F45F41E75CD511FULL, 4199838,
       0xB6C50F89DA5E889FULL},
      {"wine-i386/i386-linux-gnu/wine/i386-windows/ws2_32.dll", 625111, 0x79FD34D81E42025BULL, 1665958,
       0x12C9CD6AAAB8F698ULL},
      {"wine-amd64/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll", 2148419, 0xB11DC8936BE38F7DULL, 3994312,
       0x2B879A7D409ACB71ULL},
      {"wine-amd64/x86_64-linux-gnu/wine/x86_64-windows/comctl32.dll", 6183562, 0xEE7A7FD0A9F703AFULL, 12666125,
       0x925256A77DF03AFFULL},
      {"mingw/lib/gcc/i686-w64-mingw32/12-win32/libstdc++-6.dll", 21485276, 0x208ACF00A2299323ULL, 27262550,
       0x6A48D7AE1997A967ULL},
  };
  int compared = 0;
  for (const auto& r : recorded) {
    const fs::path file = corpus / r.path;
    std::error_code ec;
    if (fs::file_size(file, ec) != r.size || ec) continue;
    const auto bytes = testing::ReadAll(file);
    if (Fnv1a(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != r.hash) continue;
    SCOPED_TRACE(r.path);
    const std::string got = Output(file);
    EXPECT_EQ(got.size(), r.outputSize);
    EXPECT_EQ(Fnv1a(got), r.outputHash);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "none of the recorded files is in " << corpus;
}

}  // namespace
}  // namespace tessor
