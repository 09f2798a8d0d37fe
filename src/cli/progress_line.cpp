/*
 * Builds the batch progress line from the counts and the elapsed seconds. Rate prints a speed with
 * one decimal and Clock prints a duration. ProgressLine derives both speeds, then the time left
 * from the files left at the current file rate.
 */
#include "cli/progress_line.h"

#include <cmath>
#include <cstdio>

namespace tessor {

namespace {

std::string Rate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Clock(double seconds) {
  // The negated test also catches NaN, which is set to the cap as well.
  if (!(seconds < 1e9)) seconds = 1e9;  // some thirty years: the line stays short
  const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
  char text[48];
  // For example, 3725 s prints as "1:02:05" and 38 s as "0:38".
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60), static_cast<unsigned>(whole % 60));
  return text;
}

}  // namespace

std::string ProgressLine(const ProgressCounts& counts, double seconds) {
  // Zero, negative, NaN or infinite seconds give both rates as 0.0.
  const bool timed = seconds > 0 && std::isfinite(seconds);
  const double files = timed ? static_cast<double>(counts.done) / seconds : 0.0;
  const double megabytes = timed ? static_cast<double>(counts.bytes) / 1e6 / seconds : 0.0;
  const std::size_t left = counts.total > counts.done ? counts.total - counts.done : 0;
  std::string line = "tessor: " + std::to_string(counts.done) + "/" + std::to_string(counts.total) + " files, " +
                     Rate(files) + " files/s, " + Rate(megabytes) + " MB/s, ";
  // With nothing left the line shows "0:00", and with no rate yet "--:--". For example, 1326 files
  // left at 35.2 files/s is 37.7 s, which rounds to "0:38".
  line += left == 0 ? Clock(0) : files > 0 ? Clock(static_cast<double>(left) / files) : std::string("--:--");
  line += " left, " + std::to_string(counts.failed) + " failed";
  return line;
}

}  // namespace tessor
