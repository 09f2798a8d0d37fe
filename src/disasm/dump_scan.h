// The tests the sweep's rules make of an instruction's dump text, and the one pass over
// a dump that answers every containment test of every rule table at once. The set of
// parts the pass looks for is gathered from the tables at compile time, so a rule that
// tests a new part is one row of its table and nothing else.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessor::sweep {

enum class DumpTest : std::uint8_t {
  None,           // no test of the dump
  Starts,         // the dump begins with `part`
  Contains,       // the dump contains `part`
  Equals,         // the dump is `part`
  StartsAndEnds,  // the dump begins with `part` and ends with `end`
};

// One test of a dump. `bit` is the part's place in the scan, for containment tests;
// the tables get it from WithScanBits.
struct DumpCondition {
  DumpTest test = DumpTest::None;
  std::string_view part;
  std::string_view end;
  std::int8_t bit = -1;
};

constexpr DumpCondition NoDumpTest() { return {DumpTest::None, {}, {}, -1}; }
constexpr DumpCondition Starts(std::string_view part) { return {DumpTest::Starts, part, {}, -1}; }
constexpr DumpCondition Contains(std::string_view part) { return {DumpTest::Contains, part, {}, -1}; }
constexpr DumpCondition Equals(std::string_view part) { return {DumpTest::Equals, part, {}, -1}; }
constexpr DumpCondition StartsAndEnds(std::string_view part, std::string_view end) {
  return {DumpTest::StartsAndEnds, part, end, -1};
}

// The containment parts of all tables, each once, and per first character the parts
// that begin with it.
struct ScanParts {
  static constexpr std::size_t kMax = 32;
  std::array<std::string_view, kMax> parts{};
  std::size_t count = 0;
  std::array<std::uint32_t, 256> byFirst{};

  constexpr int IndexOf(std::string_view part) const {
    for (std::size_t i = 0; i < count; ++i)
      if (parts[i] == part) return static_cast<int>(i);
    return -1;
  }
  constexpr void Add(std::string_view part) {
    if (IndexOf(part) >= 0) return;
    if (count == kMax) throw "too many dump parts";  // a compile-time error in a constant expression
    byFirst[static_cast<unsigned char>(part[0])] |= std::uint32_t{1} << count;
    parts[count++] = part;
  }
};

// The bits of the parts of `scan` that occur in `text`, found in one pass: every
// position is tested only against the parts that begin with its character.
inline std::uint32_t FindParts(std::string_view text, const ScanParts& scan) {
  std::uint32_t found = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    std::uint32_t candidates = scan.byFirst[static_cast<unsigned char>(text[i])] & ~found;
    while (candidates) {
      const int bit = std::countr_zero(candidates);
      candidates &= candidates - 1;
      const std::string_view part = scan.parts[static_cast<std::size_t>(bit)];
      if (text.size() - i >= part.size() && text.compare(i, part.size(), part) == 0) found |= std::uint32_t{1} << bit;
    }
  }
  return found;
}

// The parts found in one dump.
class DumpScan {
 public:
  DumpScan(std::string_view dump, const ScanParts& scan) : dump_(dump), found_(FindParts(dump, scan)) {}

  bool Holds(const DumpCondition& c) const {
    switch (c.test) {
      case DumpTest::None: return true;
      case DumpTest::Starts: return dump_.substr(0, c.part.size()) == c.part;
      case DumpTest::Contains: return (found_ >> c.bit) & 1;
      case DumpTest::Equals: return dump_ == c.part;
      case DumpTest::StartsAndEnds:
        return dump_.substr(0, c.part.size()) == c.part && dump_.size() >= c.end.size() &&
               dump_.substr(dump_.size() - c.end.size()) == c.end;
    }
    return false;
  }
  // True when any of the tests holds.
  bool HoldsAny(std::span<const DumpCondition> conditions) const {
    for (const auto& c : conditions)
      if (Holds(c)) return true;
    return false;
  }

  std::string_view dump() const { return dump_; }

 private:
  std::string_view dump_;
  std::uint32_t found_ = 0;
};

// Every containment part of the rows' conditions (Row::dump) into `scan`.
template <typename Row, std::size_t N>
constexpr void GatherParts(const std::array<Row, N>& rows, ScanParts& scan) {
  for (const auto& row : rows)
    if (row.dump.test == DumpTest::Contains) scan.Add(row.dump.part);
}

// The rows with the scan's bit of each containment part filled in.
template <typename Row, std::size_t N>
constexpr std::array<Row, N> WithScanBits(std::array<Row, N> rows, const ScanParts& scan) {
  for (auto& row : rows)
    if (row.dump.test == DumpTest::Contains) row.dump.bit = static_cast<std::int8_t>(scan.IndexOf(row.dump.part));
  return rows;
}

}  // namespace tessor::sweep
