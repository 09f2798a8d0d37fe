// Many files in one run: a few analyses at once, their results written in the order of
// the files.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>

#include "app/analysis.h"

namespace tessor {

using BatchClock = std::chrono::steady_clock;

// What one file gave: its exit status (0 analysed), its size for the progress line, and
// how to write it. `write` is called once, on the output or on buffers that are written
// to the output when the files before it have been.
struct FileOutcome {
  int status = 0;
  std::uint64_t bytes = 0;
  std::function<void(std::ostream& out, std::ostream& err)> write;
};

// Analyses one file of the batch under `control`, whose cancel flag is set when the file
// runs past its deadline. Never throws.
using AnalyseOne = std::function<FileOutcome(std::size_t index, const AnalysisControl& control)>;

struct BatchSettings {
  std::size_t jobs = 1;  // files analysed at once
  // Each file's time from its start, past which its analysis is cancelled.
  std::optional<std::chrono::duration<double>> timeout;
  // The clock of the deadlines and of the rates on the progress line.
  std::function<BatchClock::time_point()> now = [] { return BatchClock::now(); };
  // A progress line on `err`, rewritten a few times a second (for a terminal).
  bool progress = false;
};

// Analyses the files 0..count-1 on `jobs` threads, at most `jobs` at once, each file
// started in order. Each result is written as soon as every file before it has been:
// straight to `out` when its turn has come, else kept (a few per thread at most, the
// threads waiting when that many are kept) until it has. `out` is flushed after each
// file. Returns the highest status of the files, 0 for none.
int RunBatch(std::size_t count, const BatchSettings& settings, const AnalyseOne& analyse, std::ostream& out,
             std::ostream& err);

}  // namespace tessor
