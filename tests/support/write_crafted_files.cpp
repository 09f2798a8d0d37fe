// write-crafted-files [--thunk-loop-size BYTES] DIR
//
// Writes every crafted hostile file of tests/support/crafted_files.h into DIR (created
// when missing) under its name, one line per file on standard output. With
// --thunk-loop-size it also writes thunk-loop-BYTES.exe, the thunk loop at that size,
// for measuring a large one by hand.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/crafted_files.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: write-crafted-files [--thunk-loop-size BYTES] DIR\n");
  return 2;
}

bool Write(const std::filesystem::path& path, const tessor::testing::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "write-crafted-files: cannot write %s\n", path.string().c_str());
    return false;
  }
  std::printf("%s\t%zu\n", path.string().c_str(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t thunk_loop_size = 0;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--thunk-loop-size" && i + 1 < argc) {
      char* end = nullptr;
      thunk_loop_size = std::strtoull(argv[++i], &end, 0);
      if (*end != '\0' || thunk_loop_size == 0) return Usage();
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      return Usage();
    }
  }
  if (dir.empty()) return Usage();

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "write-crafted-files: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = true;
  for (const auto& file : tessor::testing::AllCraftedFiles())
    ok = Write(std::filesystem::path(dir) / file.name, file.bytes) && ok;
  if (thunk_loop_size != 0) {
    try {
      ok = Write(std::filesystem::path(dir) / ("thunk-loop-" + std::to_string(thunk_loop_size) + ".exe"),
                 tessor::testing::ThunkLoop(thunk_loop_size)) &&
           ok;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "write-crafted-files: %s (a multiple of 512, at least 4096)\n", e.what());
      return 2;
    }
  }
  return ok ? 0 : 1;
}
