// The whole program on whole files, against what a user would otherwise run on Linux:
//   tessor --format json --length whole FILE     against     objdump -x -d FILE
// in the same run, on the largest files of a folder (a corpus made by scripts/corpus).
// Each command runs RUNS times; the fastest run counts. For every file it prints the
// time, the speed in MB/s, the ratio to objdump, the peak resident memory of the run,
// what the analysis added to it and the size of the printed report; then the speed per
// size class and whether the bars hold: at least 5 times objdump's speed on every large
// file (8 MiB and over), and memory no larger than the file plus the printed report.
// The memory the analysis adds is the peak less the peak of the same program on a
// 64-byte file, which is what its code and libraries take whatever the file.
//   whole_file_bench [--tessor PATH] [--objdump PATH] [--per-class N] [--runs N] DIR|FILE...
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_counted.h"

namespace {

namespace fs = std::filesystem;
using tessor::bench::RunCounted;
using tessor::bench::RunResult;

RunResult Fastest(const std::vector<std::string>& argv, int runs) {
  RunResult best;
  for (int i = 0; i < runs; ++i) {
    const RunResult r = RunCounted(argv);
    if (!r.ok) return r;
    if (!best.ok || r.seconds < best.seconds) best = r;
  }
  return best;
}

// Size classes, by file size.
constexpr std::array<const char*, 3> kClassNames = {"small (< 1 MiB)", "medium (1-8 MiB)", "large (>= 8 MiB)"};
int ClassOf(std::uint64_t size) { return size < (1u << 20) ? 0 : size < (8u << 20) ? 1 : 2; }

bool IsPeFile(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[64];
  bool pe = false;
  if (std::fread(head, 1, 64, f) == 64 && head[0] == 'M' && head[1] == 'Z') {
    const long lfanew =
        static_cast<long>(head[60] | head[61] << 8 | head[62] << 16 | static_cast<unsigned>(head[63]) << 24);
    unsigned char sig[4];
    pe = lfanew >= 0 && std::fseek(f, lfanew, SEEK_SET) == 0 && std::fread(sig, 1, 4, f) == 4 &&
         std::memcmp(sig, "PE\0\0", 4) == 0;
  }
  std::fclose(f);
  return pe;
}

double Mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  std::string tessor = TESSOR_BENCH_TESSOR;
  std::string objdump = "objdump";
  std::size_t perClass = 6;
  int runs = 3;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "whole_file_bench: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--tessor") tessor = value();
    else if (a == "--objdump") objdump = value();
    else if (a == "--per-class") perClass = std::strtoul(value().c_str(), nullptr, 10);
    else if (a == "--runs") runs = std::max(1, std::atoi(value().c_str()));
    else inputs.emplace_back(a);
  }
  if (inputs.empty()) {
    std::fprintf(stderr,
                 "usage: whole_file_bench [--tessor PATH] [--objdump PATH] [--per-class N] [--runs N] DIR|FILE...\n");
    return 2;
  }

  // Every PE file given or found below the folders given, by size; one file per size
  // (copies of one file count once).
  std::vector<std::pair<std::uint64_t, fs::path>> files;
  for (const auto& input : inputs) {
    std::error_code ec;
    if (fs::is_regular_file(input, ec)) {
      files.emplace_back(fs::file_size(input, ec), input);
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(input, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().string().find("/.debs") != std::string::npos) continue;
      if (it->is_regular_file(ec) && IsPeFile(it->path())) files.emplace_back(it->file_size(ec), it->path());
    }
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  files.erase(std::unique(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              files.end());
  // The largest files of each class.
  std::vector<std::pair<std::uint64_t, fs::path>> chosen;
  std::array<std::size_t, 3> taken{};
  for (const auto& f : files) {
    const int c = ClassOf(f.first);
    if (taken[c] < perClass) {
      chosen.push_back(f);
      ++taken[c];
    }
  }

  struct Totals {
    std::uint64_t bytes = 0;
    double tessor = 0, objdump = 0;
    double worstRatio = 1e9;
    std::size_t files = 0, memoryOver = 0;
  };
  std::array<Totals, 3> totals;
  bool speedBar = true, memoryBar = true;
  // The program's own memory: its peak on a file that holds nothing to analyse.
  const fs::path empty = fs::temp_directory_path() / ("whole_file_bench_" + std::to_string(getpid()) + ".bin");
  if (std::FILE* f = std::fopen(empty.c_str(), "wb")) {
    const char zeros[64] = {};
    std::fwrite(zeros, 1, sizeof zeros, f);
    std::fclose(f);
  }
  const RunResult own = Fastest({tessor, "--format", "json", "--length", "whole", empty.string()}, runs);
  std::error_code removed;
  fs::remove(empty, removed);
  const std::uint64_t baseline = own.ok ? own.peakBytes : 0;
  std::printf("the program's own peak (a 64-byte file): %.1f MiB\n\n", Mib(baseline));
  std::printf("%-44s %9s %9s %8s %9s %7s %9s %9s %9s %9s\n", "file", "MiB", "tessor s", "MB/s", "objdump s", "ratio",
              "peak MiB", "added", "report", "bar MiB");
  for (const auto& [size, path] : chosen) {
    const RunResult t = Fastest({tessor, "--format", "json", "--length", "whole", path.string()}, runs);
    const RunResult o = Fastest({objdump, "-x", "-d", path.string()}, runs);
    std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    if (name.size() > 44) name = name.substr(name.size() - 44);
    if (!t.ok || !o.ok) {
      std::printf("%-44s %9.2f  %s failed\n", name.c_str(), Mib(size), !t.ok ? "tessor" : "objdump");
      continue;
    }
    const double ratio = o.seconds / t.seconds;
    const std::uint64_t bar = size + t.outputBytes;
    const std::uint64_t added = t.peakBytes > baseline ? t.peakBytes - baseline : 0;
    const bool withinMemory = added <= bar;
    std::printf("%-44s %9.2f %9.3f %8.1f %9.3f %7.2f %9.1f %9.1f %9.2f %9.1f%s\n", name.c_str(), Mib(size), t.seconds,
                static_cast<double>(size) / 1e6 / t.seconds, o.seconds, ratio, Mib(t.peakBytes), Mib(added),
                Mib(t.outputBytes), Mib(bar), withinMemory ? "" : "  over");
    Totals& c = totals[ClassOf(size)];
    c.bytes += size;
    c.tessor += t.seconds;
    c.objdump += o.seconds;
    c.worstRatio = std::min(c.worstRatio, ratio);
    ++c.files;
    if (!withinMemory) {
      ++c.memoryOver;
      memoryBar = false;
    }
    if (ClassOf(size) == 2 && ratio < 5.0) speedBar = false;
  }
  std::printf("\n%-18s %6s %12s %12s %10s %12s %12s\n", "class", "files", "tessor MB/s", "objdump MB/s", "ratio",
              "worst ratio", "memory over");
  for (int c = 0; c < 3; ++c) {
    const Totals& t = totals[c];
    if (t.files == 0) continue;
    std::printf("%-18s %6zu %12.1f %12.1f %10.2f %12.2f %12zu\n", kClassNames[c], t.files, t.bytes / 1e6 / t.tessor,
                t.bytes / 1e6 / t.objdump, t.objdump / t.tessor, t.worstRatio, t.memoryOver);
  }
  std::printf("\nbar: 5x objdump on every large file: %s; added memory within file + report: %s\n",
              speedBar ? "met" : "NOT met", memoryBar ? "met" : "NOT met");
  return 0;
}
