// The strings of a file in ASCII, UTF-16LE and GBK (FindStrings, without a limit), and in
// the same run `strings -a -n 5 FILE` of binutils (ASCII only, a whole process whose
// output is read through a pipe and counted) when it is installed.
//
//   strings_bench [--rounds R] [--size MIB] [--no-strings] [FILE]
//   strings_bench --write PATH [--size MIB]
//
// Without FILE, a file of mixed content (code-like random bytes, zeros, tables of small
// numbers, ASCII, GBK and UTF-16LE texts) of --size MiB (default 256) is written under
// /tmp (TMPDIR) and removed at the end; --write writes that file to PATH and exits.
// Prints the median of R rounds (default 3) in seconds and MB/s (10^6 bytes a second),
// the counts of texts per encoding and the peak memory of this process.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "identity/strings.h"
#include "run_counted.h"

namespace {

using Clock = std::chrono::steady_clock;
// Size of one generated block in bytes; the generated file is a whole number of these blocks, one
// per MiB given to --size.
constexpr std::uint64_t kMiB = 1024 * 1024;

// An xorshift generator with a fixed nonzero seed, so the same --size writes the same bytes on
// every run.
class Random {
 public:
  std::uint64_t Next() {
    // The comma operators run the three shift-and-xor steps in order on the updated state.
    state_ ^= state_ << 13, state_ ^= state_ >> 7, state_ ^= state_ << 17;
    return state_;
  }
  // Takes the remainder, so n must be nonzero; every caller passes a literal or the size of a
  // non-empty array.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

 private:
  // Each new Random starts from this seed, so WriteMixedFile's output depends only on the size
  // asked for.
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Texts of the three encodings. Narrow literals are GBK.
constexpr const char* kAsciiWords[] = {"GetProcAddress",
                                       "LoadLibraryA",
                                       "kernel32.dll",
                                       "Invalid parameter",
                                       "%s: cannot open %s",
                                       "Software\\Microsoft\\Windows",
                                       "user32",
                                       "OK"};
constexpr const char* kGbkTexts[] = {
    "静态分析示例", "文件无法打开", "版本 1.0 发布", "请输入密码:", "确定", "反汇编与伪代码", "错误代码 %d"};
constexpr std::u16string_view kUtf16Texts[] = {u"FileDescription", u"静态分析工具", u"版权所有 (C) 示例",
                                               u"CompanyName",     u"取消",         u"无法找到指定的文件。"};

// One block of mixed content.
void FillBlock(Random& random, std::vector<std::uint8_t>& block) {
  // Clearing keeps the vector's capacity, so refilling for the next block reuses its storage.
  block.clear();
  // Segments are appended whole, so the last one usually runs past kMiB and is trimmed by the
  // resize at the end.
  while (block.size() < kMiB) {
    // Picks the segment kind from 100 buckets: 35 random bytes, 20 zeros, 10 number tables, 15
    // ASCII, 10 GBK and 10 UTF-16LE.
    const std::uint64_t kind = random.Below(100);
    // Target length of the segment, from 64 to 4159 bytes; every kind may overshoot it, because it
    // is filled in whole units.
    const std::size_t length = 64 + random.Below(4096);
    if (kind < 35) {  // code-like: random bytes
      // Writes eight bytes per step, so the length rounds up to a multiple of 8: a length of 100
      // gives 104 bytes.
      for (std::size_t i = 0; i < length; i += 8) {
        const std::uint64_t v = random.Next();
        for (std::size_t k = 0; k < 8; ++k) block.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      }
    } else if (kind < 55) {  // zeros
      block.insert(block.end(), length, 0);
    } else if (kind < 65) {  // a table of small 32-bit numbers
      // Values below 0x1000, stored little-endian, so the upper two bytes of each entry are zero.
      for (std::size_t i = 0; i < length; i += 4) {
        const auto v = static_cast<std::uint32_t>(random.Below(0x1000));
        for (int k = 0; k < 4; ++k) block.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      }
    } else if (kind < 80) {  // ASCII texts
      // Appends whole words, each followed by a zero byte; used counts the zero too, so the run
      // stops at the first word that reaches length.
      for (std::size_t used = 0; used < length;) {
        const std::string_view word = kAsciiWords[random.Below(std::size(kAsciiWords))];
        block.insert(block.end(), word.begin(), word.end());
        block.push_back(0);
        used += word.size() + 1;
      }
    } else if (kind < 90) {  // GBK texts
      for (std::size_t used = 0; used < length;) {
        const std::string_view text = kGbkTexts[random.Below(std::size(kGbkTexts))];
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(0);
        used += text.size() + 1;
      }
    } else {  // UTF-16LE texts, even-aligned
      // Pads to an even offset so each code unit starts on an even byte of the block, and so of
      // the file, since every block is kMiB long.
      if (block.size() % 2) block.push_back(0);
      for (std::size_t used = 0; used < length;) {
        const std::u16string_view text = kUtf16Texts[random.Below(std::size(kUtf16Texts))];
        for (const char16_t unit : text) {
          block.push_back(static_cast<std::uint8_t>(unit & 0xFF));
          block.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        // Two zero bytes end each text as a zero code unit.
        block.insert(block.end(), 2, 0);
        used += 2 * text.size() + 2;
      }
    }
  }
  // Cuts the overshoot, so the last text of a block may end mid-way; the next block begins a fresh
  // segment.
  block.resize(kMiB);
}

// Writes sizeMib blocks from one generator, so the content keeps changing across blocks instead of
// repeating. Returns false when the open, any write or the close fails, and leaves whatever was
// written on disk.
bool WriteMixedFile(const std::string& path, std::uint64_t sizeMib) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  Random random;
  std::vector<std::uint8_t> block;
  bool ok = true;
  for (std::uint64_t i = 0; i < sizeMib && ok; ++i) {
    FillBlock(random, block);
    // A short write ends the loop after this block.
    ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
  }
  // Closes the file even after a failed write; the result is true only if both the writes and the
  // close succeeded.
  return std::fclose(f) == 0 && ok;
}

// Sorts a copy, leaving the caller's timings in run order. The vector must not be empty: {3, 1, 2}
// gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Returns the exit status so that main can return it directly.
int Usage() {
  std::fprintf(stderr,
               "usage: strings_bench [--rounds R] [--size MIB] [--no-strings] [FILE]\n"
               "       strings_bench --write PATH [--size MIB]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::uint64_t sizeMib = 256;
  bool againstStrings = true;
  std::string path, writeTo;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument when there is one; for a flag given last it returns null, the
    // flag's branch fails, and the dash-led argument ends in Usage.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    // atoi gives 0 for text that is not a number, which the check after the loop rejects.
    if (arg == "--rounds" && (v = value())) rounds = std::atoi(v);
    else if (arg == "--size" && (v = value())) sizeMib = std::strtoull(v, nullptr, 10);
    else if (arg == "--write" && (v = value())) writeTo = v;
    else if (arg == "--no-strings") againstStrings = false;
    else if (!arg.empty() && arg[0] != '-' && path.empty()) path = arg;
    else return Usage();
  }
  // strtoull also gives 0 for text that is not a number.
  if (rounds < 1 || sizeMib == 0) return Usage();
  // --write wins over FILE: the file is written and no timing runs.
  if (!writeTo.empty()) {
    if (!WriteMixedFile(writeTo, sizeMib)) {
      std::perror("strings_bench: writing the file");
      return 2;
    }
    return 0;
  }

  bool temporary = false;
  if (path.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    // mkstemp replaces the six trailing X's in place in path's buffer, so path ends up naming the
    // file it created.
    path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tessor-strings-bench-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
      std::perror("strings_bench: mkstemp");
      return 2;
    }
    // Only the name is needed, because WriteMixedFile reopens the file by path.
    close(fd);
    temporary = true;
    if (!WriteMixedFile(path, sizeMib)) {
      std::perror("strings_bench: writing the file");
      std::remove(path.c_str());
      return 2;
    }
  }

  std::string reason;
  const auto start = Clock::now();
  const tessor::SharedFileBytes bytes = tessor::ReadFileBytes(path, reason);
  const double readSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!bytes) {
    std::fprintf(stderr, "strings_bench: %s: %s\n", path.c_str(), reason.c_str());
    if (temporary) std::remove(path.c_str());
    return 2;
  }
  const tessor::ByteView file = bytes->View();
  // Headers and options are set up once, so each round times only FindStrings.
  const tessor::PeHeaders headers = tessor::ReadPeHeaders(file);
  tessor::StringOptions options;
  // The largest value, so FindStrings returns every string it finds.
  options.limit = std::numeric_limits<std::uint64_t>::max();
  const double megabytes = static_cast<double>(file.size()) / 1e6;
  std::printf("file: %s, %.1f MB%s (read in %.3f s)\n", path.c_str(), megabytes, temporary ? " of mixed content" : "",
              readSeconds);

  std::vector<double> ours, theirs;
  std::uint64_t counts[3] = {0, 0, 0};
  std::uint64_t theirBytes = 0;
  // Starts as the user's choice and turns false at the first failed run of strings, which stops
  // the later rounds from running it.
  bool stringsRan = againstStrings;
  for (int r = 0; r < rounds; ++r) {
    const auto begin = Clock::now();
    const tessor::StringList list = tessor::FindStrings(headers, file, options);
    ours.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
    // Counts are reset each round, so the printed counts come from the last round. The print below
    // reads index 0 as ASCII, 1 as UTF-16LE and 2 as GBK.
    std::fill(std::begin(counts), std::end(counts), 0);
    for (const auto& s : list.strings) ++counts[static_cast<int>(s.encoding)];
    if (stringsRan) {
      const tessor::bench::RunResult run = tessor::bench::RunCounted({"strings", "-a", "-n", "5", path});
      stringsRan = run.ok;
      theirs.push_back(run.seconds);
      // Output bytes of the last successful run.
      theirBytes = run.outputBytes;
    }
  }
  const double seconds = Median(ours);
  std::printf("FindStrings: %llu ascii, %llu utf-16le, %llu gbk; median of %d: %.3f s, %.0f MB/s\n",
              static_cast<unsigned long long>(counts[0]), static_cast<unsigned long long>(counts[1]),
              static_cast<unsigned long long>(counts[2]), rounds, seconds, megabytes / seconds);
  if (stringsRan) {
    const double theirSeconds = Median(theirs);
    // A ratio below 1 means FindStrings took less time than strings.
    std::printf("strings -a -n 5 (whole process, %llu bytes printed): median of %d: %.3f s, %.0f MB/s; ratio %.2f\n",
                static_cast<unsigned long long>(theirBytes), rounds, theirSeconds, megabytes / theirSeconds,
                seconds / theirSeconds);
  } else if (againstStrings) {
    // Any failed run of strings is reported here as strings not being installed.
    std::printf("strings -a -n 5: not run (binutils' strings is not installed)\n");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
  std::printf("peak memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  if (temporary) std::remove(path.c_str());
  return 0;
}
