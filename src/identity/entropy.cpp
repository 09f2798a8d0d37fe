/*
 * Counts byte values and turns the counts into Shannon entropy, for a whole span or for fixed
 * windows along a file. ByteHistogram can be fed in several pieces before Entropy is asked. The
 * free Entropy function and ProfileEntropy build a fresh histogram for each span they measure.
 */
#include "identity/entropy.h"

#include <algorithm>
#include <cmath>

namespace tessor {

void ByteHistogram::Add(std::span<const std::uint8_t> bytes) {
  // Four tables, merged at the end, so that runs of one byte do not stall on one counter.
  std::array<std::array<std::uint32_t, 256>, 4> partial{};
  std::size_t i = 0;
  auto flush = [&] {
    for (int b = 0; b < 256; ++b) {
      counts_[static_cast<std::size_t>(b)] +=
          std::uint64_t{partial[0][b]} + partial[1][b] + partial[2][b] + partial[3][b];
      partial[0][b] = partial[1][b] = partial[2][b] = partial[3][b] = 0;
    }
  };
  while (i < bytes.size()) {
    // At most 2^30 bytes before the 32-bit counters are merged.
    const std::size_t end = std::min(bytes.size(), i + (std::size_t{1} << 30));
    for (; i + 4 <= end; i += 4) {
      ++partial[0][bytes[i]];
      ++partial[1][bytes[i + 1]];
      ++partial[2][bytes[i + 2]];
      ++partial[3][bytes[i + 3]];
    }
    // The 0 to 3 bytes left after the groups of four all go to the first table.
    for (; i < end; ++i) ++partial[0][bytes[i]];
    flush();
  }
  total_ += bytes.size();
}

double ByteHistogram::Entropy() const {
  if (total_ == 0) return 0.0;
  double entropy = 0.0;
  const double total = static_cast<double>(total_);
  for (const std::uint64_t count : counts_) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / total;
    // For example, four bytes that are all different give p = 1/4 each, and 4 * (1/4 * 2) = 2 bits
    // per byte.
    entropy -= p * std::log2(p);
  }
  return entropy;
}

double Entropy(std::span<const std::uint8_t> bytes) {
  ByteHistogram h;
  h.Add(bytes);
  return h.Entropy();
}

EntropyProfile ProfileEntropy(ByteView file, std::size_t maxWindows) {
  EntropyProfile profile;
  // Zero windows is taken as one; otherwise windowSize * 0 would stay below any non-empty file
  // size and the doubling loop would never end.
  if (maxWindows == 0) maxWindows = 1;
  while (profile.windowSize * maxWindows < file.size()) profile.windowSize *= 2;
  // windowSize has doubled from 256 until windowSize * maxWindows covers the file: a 1 MiB file
  // with 1024 windows gets 1024-byte windows, and the last slice may be shorter.
  for (std::uint64_t at = 0; at < file.size(); at += profile.windowSize)
    profile.values.push_back(static_cast<float>(Entropy(file.Slice(at, profile.windowSize))));
  return profile;
}

}  // namespace tessor
