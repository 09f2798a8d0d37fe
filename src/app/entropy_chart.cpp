/*
 * Builds the shapes of the entropy chart and renders them as SVG text. ChartShapesOf turns section
 * raw data, runs of high-entropy windows and the overlay into bands of file offsets.
 * EntropyChartSvg then maps offsets to x and entropy to y on a fixed 1024 by 256 plot. It draws
 * the bands in this order: sections, then overlay, then high entropy, then the grid, the labels
 * and the curve, so later shapes paint over earlier ones.
 */
#include "app/entropy_chart.h"

#include <algorithm>
#include <cstdio>

#include "text/encoding.h"

namespace tessor {

namespace {

// Escapes the characters that would break element text or double-quoted attributes. Control bytes
// below 0x20 become spaces, so a section name with stray bytes still gives well-formed XML.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) out += ' ';
        else out += c;
    }
  }
  return out;
}

// One decimal place for every coordinate: 1096 becomes "1096.0".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Upper-case hex with no padding: 4096 becomes "0x1000".
std::string HexOffset(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

EntropyChartShapes ChartShapesOf(const EntropyProfile& profile, const PeHeaders& headers, const Overlay& overlay,
                                 std::uint64_t fileSize) {
  EntropyChartShapes shapes;
  for (const SectionEntry& s : headers.sections) {
    // Reading the field through uint32 first turns a negative value into its 32-bit unsigned
    // value, not a 64-bit one. For example, -1 becomes 0xFFFFFFFF, which the next check drops for
    // any file smaller than that.
    const auto start = static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.PointerToRawData));
    const auto size = static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.SizeOfRawData));
    // Sections with no raw data, or starting past the end of the file, get no band; the end is
    // clamped to the file size.
    if (size == 0 || start >= fileSize) continue;
    shapes.sections.push_back({start, std::min(start + size, fileSize), GbkToUtf8(s.Name)});
  }
  // Header order need not match file order; sorting makes the alternating shading and staggered
  // labels follow position in the file.
  std::sort(shapes.sections.begin(), shapes.sections.end(),
            [](const ChartBand& a, const ChartBand& b) { return a.start < b.start; });
  // Adjacent high windows merge into one band. With 4096-byte windows, high windows 2 and 3 give
  // one band [8192, 16384), and a gap starts a new band.
  for (std::size_t i = 0; i < profile.values.size(); ++i) {
    if (profile.values[i] < kHighEntropy) continue;
    const std::uint64_t start = i * profile.windowSize;
    const std::uint64_t end = std::min(start + profile.windowSize, fileSize);
    if (!shapes.high.empty() && shapes.high.back().end == start) shapes.high.back().end = end;
    else shapes.high.push_back({start, end, {}});
  }
  // The overlay band is given the name "overlay".
  if (overlay.present) shapes.overlay = ChartBand{overlay.offset, overlay.offset + overlay.size, "overlay"};
  return shapes;
}

std::string EntropyChartSvg(const EntropyProfile& profile, const EntropyChartShapes& shapes, std::uint64_t fileSize,
                            const std::string& title) {
  // The plot is 1024 units wide and 256 high (32 per bit), with margins for the axes.
  constexpr double kLeft = 48, kTop = 40, kWidth = 1024, kHeight = 256;
  // A zero file size would divide by zero in x, so it is treated as 1.
  const double span = fileSize ? static_cast<double>(fileSize) : 1.0;
  // Maps an offset to the plot's width: half the file size lands at 48 + 512 = 560.
  auto x = [&](std::uint64_t offset) { return kLeft + kWidth * static_cast<double>(offset) / span; };
  // Entropy grows upward: 8 bits maps to the top (40) and 0 to the bottom (296).
  auto y = [&](double entropy) { return kTop + kHeight - kHeight * entropy / 8.0; };

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The document is 1096 by 352 units: the plot plus its margins, room for the axis labels and the
  // caption.
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kLeft + kWidth + 24) + "\" height=\"" +
         Number(kTop + kHeight + 56) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + Escaped(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"20\" font-size=\"14\">" + Escaped(title) + "</text>\n";
  // Sections as alternating bands with their names, the overlay hatched grey.
  for (std::size_t i = 0; i < shapes.sections.size(); ++i) {
    const ChartBand& s = shapes.sections[i];
    // A band is at least 0.5 units wide, so a tiny section in a large file stays visible.
    svg += "<rect class=\"section\" x=\"" + Number(x(s.start)) + "\" y=\"" + Number(kTop) + "\" width=\"" +
           Number(std::max(0.5, x(s.end) - x(s.start))) + "\" height=\"" + Number(kHeight) + "\" fill=\"" +
           (i % 2 ? "#dde8f5" : "#eef3fa") + "\"><title>" + Escaped(s.name) + " " + HexOffset(s.start) + "-" +
           HexOffset(s.end) + "</title></rect>\n";
    // Labels step down through three rows (52, 64, 76) by index, so the names of neighbouring
    // narrow sections do not all sit on one line.
    svg += "<text x=\"" + Number(x(s.start) + 2) + "\" y=\"" + Number(kTop + 12 + 12 * (i % 3)) + "\">" +
           Escaped(s.name) + "</text>\n";
  }
  if (shapes.overlay) {
    const ChartBand& o = *shapes.overlay;
    svg += "<rect class=\"overlay\" x=\"" + Number(x(o.start)) + "\" y=\"" + Number(kTop) + "\" width=\"" +
           Number(std::max(0.5, x(o.end) - x(o.start))) + "\" height=\"" + Number(kHeight) +
           "\" fill=\"#e0e0e0\"><title>overlay " + HexOffset(o.start) + "-" + HexOffset(o.end) + "</title></rect>\n";
    // The overlay's label sits at the bottom of the plot, away from the section names at the top.
    svg += "<text x=\"" + Number(x(o.start) + 2) + "\" y=\"" + Number(kTop + kHeight - 4) + "\">overlay</text>\n";
  }
  // High entropy: a red band along the top of the plot.
  for (const ChartBand& h : shapes.high)
    svg += "<rect class=\"high\" x=\"" + Number(x(h.start)) + "\" y=\"" + Number(kTop) + "\" width=\"" +
           Number(std::max(0.5, x(h.end) - x(h.start))) + "\" height=\"" + Number(kHeight * (8 - kHighEntropy) / 8) +
           "\" fill=\"#f4b6b6\"/>\n";
  // Axes and grid: entropy 0 to 8, file offsets at the ends.
  for (int bits = 0; bits <= 8; bits += 2) {
    // One grid line every 2 bits, five in all from 0 to 8.
    svg += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(y(bits)) + "\" x2=\"" + Number(kLeft + kWidth) +
           "\" y2=\"" + Number(y(bits)) + "\" stroke=\"#bbbbbb\" stroke-width=\"0.5\"/>\n";
    // Labels are right-aligned 6 units left of the plot and lowered 4 units to centre them on
    // their grid line.
    svg += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(y(bits) + 4) + "\" text-anchor=\"end\">" +
           std::to_string(bits) + "</text>\n";
  }
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop + kHeight + 16) + "\">0x0</text>\n";
  // Only the two ends of the offset axis are labelled: 0 and the file size.
  svg += "<text x=\"" + Number(kLeft + kWidth) + "\" y=\"" + Number(kTop + kHeight + 16) + "\" text-anchor=\"end\">" +
         HexOffset(fileSize) + "</text>\n";
  svg += "<text x=\"" + Number(kLeft + kWidth / 2) + "\" y=\"" + Number(kTop + kHeight + 34) +
         "\" text-anchor=\"middle\">file offset / entropy (bits per byte), window " +
         std::to_string(profile.windowSize) + " bytes</text>\n";
  // The curve: one point per window, at the window's middle.
  svg += "<polyline class=\"entropy\" fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1.2\" points=\"";
  for (std::size_t i = 0; i < profile.values.size(); ++i) {
    // The middle of the last window is clamped to the file size: with 4096-byte windows and a
    // 10000-byte file, window 2's 10240 becomes 10000, so the curve ends inside the plot.
    const std::uint64_t middle = std::min<std::uint64_t>(i * profile.windowSize + profile.windowSize / 2, fileSize);
    // Points are "x,y" pairs separated by single spaces, as the SVG points attribute expects.
    if (i) svg += ' ';
    svg += Number(x(middle)) + "," + Number(y(profile.values[i]));
  }
  svg += "\"/>\n</svg>\n";
  return svg;
}

}  // namespace tessor
