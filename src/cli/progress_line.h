// The progress line of a batch, shown on a terminal's stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessor {

struct ProgressCounts {
  std::size_t done = 0;  // files finished, analysed or not
  std::size_t total = 0;
  std::size_t failed = 0;   // files not analysed
  std::uint64_t bytes = 0;  // the sizes of the files analysed
};

// "tessor: 120/1446 files, 35.2 files/s, 12.3 MB/s, 0:38 left, 2 failed" after `seconds`
// of work (MB: a million bytes). The time left is the files left at the rate so far
// (M:SS, or H:MM:SS from an hour on), "--:--" before the first file is done.
std::string ProgressLine(const ProgressCounts& counts, double seconds);

}  // namespace tessor
