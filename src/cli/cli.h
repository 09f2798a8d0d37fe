// The command-line front end: `tessor [options] PATH...`.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tessor {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUnreadable = 1;
inline constexpr int kExitUsage = 2;

// What the tool takes from its surroundings besides its arguments; the program gives
// its own, tests give theirs.
struct CliEnvironment {
  // Where the operand "-" reads its paths; none when null.
  std::istream* standardInput = nullptr;
  // Whether `err` is a terminal: a batch then shows its progress line there.
  bool errIsTerminal = false;
  // The clock of --timeout and of the progress line; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Runs the tool. `args` are the program name and its arguments as UTF-8 (on Linux,
// the bytes as given); `programDir` is the folder of the program file, where the
// signature folder `esig` is looked for. Returns the exit status.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::filesystem::path& programDir = {}, const CliEnvironment& environment = {});

}  // namespace tessor
