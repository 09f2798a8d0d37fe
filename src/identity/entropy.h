// Shannon entropy of bytes, in bits per byte (0 to 8): of the whole file, of each
// section's raw data, and along the file in fixed windows for the chart.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pe/file_bytes.h"

namespace tessor {

// Counts of each byte value, gathered in pieces.
class ByteHistogram {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  // The entropy of the bytes added; 0 for none.
  double Entropy() const;
  std::uint64_t total() const { return total_; }

 private:
  std::array<std::uint64_t, 256> counts_{};
  std::uint64_t total_ = 0;
};

double Entropy(std::span<const std::uint8_t> bytes);

// The entropy along the file: window i covers [i * windowSize, (i + 1) * windowSize),
// the last one what is left. The window is a power of two of at least 256 bytes, chosen
// so that there are at most `maxWindows` of them.
struct EntropyProfile {
  std::uint64_t windowSize = 256;
  std::vector<float> values;
};

EntropyProfile ProfileEntropy(ByteView file, std::size_t maxWindows = 1024);

}  // namespace tessor
