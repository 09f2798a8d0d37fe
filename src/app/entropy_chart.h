// The entropy chart: entropy over the file offset, the sections' raw data marked and
// named, the overlay marked, and the high-entropy stretches (packed or encrypted data)
// shaded. The command-line tool writes it as an SVG file; the window draws the same
// figure from EntropyChartShapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "identity/entropy.h"
#include "pe/overlay.h"
#include "pe/pe_headers.h"

namespace tessor {

// Entropy at or above this is marked as high: compressed or encrypted data.
inline constexpr double kHighEntropy = 7.2;

// The stretches of the chart, in file offsets.
struct ChartBand {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string name;  // a section's name as UTF-8; "overlay" for the overlay; empty for high entropy
};

struct EntropyChartShapes {
  std::vector<ChartBand> sections;  // in file order of their raw data
  std::vector<ChartBand> high;      // maximal runs of windows at or above kHighEntropy
  std::optional<ChartBand> overlay;
};

EntropyChartShapes ChartShapesOf(const EntropyProfile& profile, const PeHeaders& headers, const Overlay& overlay,
                                 std::uint64_t fileSize);

// A self-contained SVG document of the chart, `title` (UTF-8) above it.
std::string EntropyChartSvg(const EntropyProfile& profile, const EntropyChartShapes& shapes, std::uint64_t fileSize,
                            const std::string& title);

}  // namespace tessor
