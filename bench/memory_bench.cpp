// The peak memory of the command-line tool on hostile files, against the bar the rows
// are held to: a run may take no more than the file, plus the report it prints, plus
// 64 MiB. Every file is analysed twice, printing every page as text and as JSON; each
// run's peak resident memory is set beside its bar. With --against, a second build of
// the tool (an older one, say) runs on the same files in the same run.
//   memory_bench [--tessor PATH] [--against PATH] DIR|FILE...
// The files of interest are the crafted ones, with a large thunk loop:
//   write-crafted-files --thunk-loop-size 16777216 DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_counted.h"

namespace {

namespace fs = std::filesystem;
using tessor::bench::RunCounted;
using tessor::bench::RunResult;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kAllowance = 64 * kMiB;

double InMiB(std::uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kMiB); }

}  // namespace

int main(int argc, char** argv) {
  std::string tessor = TESSOR_BENCH_TESSOR;
  std::string against;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tessor" && i + 1 < argc) {
      tessor = argv[++i];
    } else if (arg == "--against" && i + 1 < argc) {
      against = argv[++i];
    } else if (fs::is_directory(arg)) {
      for (const auto& entry : fs::directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: memory_bench [--tessor PATH] [--against PATH] DIR|FILE...\n");
    return 2;
  }
  std::sort(files.begin(), files.end());

  struct Format {
    const char* name;
    std::vector<std::string> options;
  };
  const Format formats[] = {{"text", {}}, {"json", {"--format", "json"}}};
  std::printf("%-40s %-5s %10s %12s %10s %10s %6s%s\n", "file", "fmt", "file MiB", "report MiB", "peak MiB", "bar MiB",
              "held", against.empty() ? "" : "  against: peak MiB");
  int failures = 0;
  for (const auto& path : files) {
    const std::uint64_t size = fs::file_size(path);
    for (const auto& format : formats) {
      std::vector<std::string> argv = {tessor, path.string()};
      argv.insert(argv.end(), format.options.begin(), format.options.end());
      const RunResult r = RunCounted(argv);
      const std::uint64_t bar = size + r.outputBytes + kAllowance;
      const bool held = r.ok && r.peakBytes <= bar;
      failures += held ? 0 : 1;
      std::printf("%-40s %-5s %10.1f %12.1f %10.1f %10.1f %6s", path.filename().string().c_str(), format.name,
                  InMiB(size), InMiB(r.outputBytes), InMiB(r.peakBytes), InMiB(bar),
                  !r.ok  ? "FAILED"
                  : held ? "yes"
                         : "NO");
      if (!against.empty()) {
        argv[0] = against;
        const RunResult o = RunCounted(argv);
        std::printf("  %10.1f%s", InMiB(o.peakBytes), o.ok ? "" : " (failed)");
      }
      std::printf("\n");
    }
  }
  std::printf("%s\n", failures ? "the bar is NOT held by every run" : "every run holds the bar");
  return failures ? 1 : 0;
}
