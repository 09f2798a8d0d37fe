/*
 * Tests the byte-pattern search in two ways. FindPattern runs against fixed cases that pin down
 * its pattern syntax and its 1-based positions. PatternSet::FirstMatches is then checked against
 * FindPattern, used as a reference, on large generated data. The comparison helper compiles every
 * pattern and runs the set once from a 0-based offset. It then calls FindPattern once per pattern,
 * converting positions to and from 1-based, so the two must agree on every pattern, including
 * repeated and unusable ones.
 */
#include "signatures/pattern_matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "text/hex.h"

namespace tessor {
namespace {

using Data = std::vector<std::uint8_t>;

// Positions are 1-based on both sides: "55 8B EC" at data index 1 is reported as 2, and starting
// at 3 skips it to reach index 7, reported as 8; -1 means no match.
TEST(FindPattern, TokensBlanksAndWildcards) {
  const Data data = {0x00, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x55, 0x8B, 0xEC};
  const ByteView view(data);
  struct Case {
    const char* pattern;
    std::int32_t start, expected;
  };
  const Case cases[] = {
      {"55 8B EC", 1, 2},
      {"558BEC", 1, 2},
      {"55\xA1\xA1"
       "8B\xA1\xA1"
       "EC",
       1, 2},            // full-width blanks
      {"558bec", 1, 2},  // lower-case digits
      {"55 8B EC", 3, 8},
      {"55 8B EC", 9, -1},
      {"?? 8B 45", 1, 4},
      {"** 8B 45", 1, 4},
      {"8B ?? 08", 1, 5},
      {"55 8B E", 1, -1},  // five characters
      {"EC", 10, 10},
      {"EC ??", 10, -1},  // the match must lie wholly inside the data
      {"00 55 8B EC 8B 45 08 55 8B EC 00", 1, -1},
      {"GG", 1, -1},  // G counts -2: the byte 0xDE
      {"", 1, 1},     // no tokens: the first candidate matches
      {"?? ??", 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindPattern(view, c.pattern, c.start), c.expected) << c.pattern << " @" << c.start;
  // One more byte check: with 0xDE at index 1, "GG" matches and reports position 2.
  const Data de = {0x01, 0xDE};
  EXPECT_EQ(FindPattern(ByteView(de), "GG", 1), 2);
}

// Patterns of 1 to 40 tokens drawn from the data itself (so most occur) or random,
// with wildcards first, last and anywhere.
std::vector<std::string> GeneratePatterns(const Data& data, std::mt19937& rng, std::size_t count) {
  std::vector<std::string> patterns;
  // pick(n) draws uniformly from 0 to n - 1, so n must be at least 1.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t tokens = 1 + pick(40);
    // Three patterns in four copy their bytes from the data; the rest use random bytes and mostly
    // miss.
    const bool from_data = pick(4) != 0;
    // at ranges up to size - tokens - 1, so data[at + t] stays inside the data for every token.
    const std::size_t at = pick(data.size() - tokens);
    std::string p;
    for (std::size_t t = 0; t < tokens; ++t) {
      // The first and last tokens get an extra one-in-five chance of being a wildcard, on top of
      // the one-in-eight chance every token has.
      const bool wild = (t == 0 && pick(5) == 0) || (t + 1 == tokens && pick(5) == 0) || pick(8) == 0;
      if (wild) p += pick(2) ? "??" : "**";
      else p += ByteToHex(from_data ? data[at + t] : static_cast<std::uint8_t>(pick(256)));
      // A blank follows a token only sometimes, trailing ones included, so both joined and spaced
      // forms are exercised.
      if (pick(3) == 0) p += ' ';
    }
    patterns.push_back(p);
    if (pick(10) == 0) patterns.push_back(p);  // repeated entries
  }
  // Degenerate ones never match.
  patterns.insert(patterns.end(), {"", "??", "?? ** ??", "55 8", "  "});
  return patterns;
}

void ExpectSameAsReference(const Data& data, const std::vector<std::string>& patterns, std::uint64_t from) {
  std::vector<CompiledPattern> compiled;
  for (const auto& p : patterns) compiled.push_back(CompilePattern(p));
  const PatternSet set(std::move(compiled));
  // One call searches for all patterns at once and must return one result per pattern, in input
  // order.
  const auto found = set.FirstMatches(ByteView(data), from);
  ASSERT_EQ(found.size(), patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const CompiledPattern c = CompilePattern(patterns[i]);
    // FindPattern is 1-based, so from becomes from + 1 and the result is shifted back; a miss
    // gives -1 - 1 = -2, which the check clamps to -1. Unusable patterns skip the reference,
    // because FindPattern reports the start for "" while the set reports -1.
    const std::int64_t expected =
        c.usable ? std::int64_t{FindPattern(ByteView(data), patterns[i], static_cast<std::int32_t>(from + 1))} - 1 : -1;
    EXPECT_EQ(found[i], expected < 0 ? -1 : expected) << '"' << patterns[i] << '"';
  }
}

TEST(PatternSet, FindsWhatTheReferenceFindsOnRandomData) {
  std::mt19937 rng(20261211);
  Data data(200000);
  // Few distinct bytes, so short patterns recur and overlapping matches are common.
  for (auto& b : data) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 7)(rng) * 0x25);
  ExpectSameAsReference(data, GeneratePatterns(data, rng, 400), 500);
}

TEST(PatternSet, FindsWhatTheReferenceFindsOnCodeLikeData) {
  std::mt19937 rng(7);
  Data data;
  const Data prologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC};
  // Each round appends a prologue, 4 to 200 random bytes, a 0xC3 and 1 to 12 bytes of 0xCC, until
  // the data holds at least 300000 bytes.
  while (data.size() < 300000) {
    data.insert(data.end(), prologue.begin(), prologue.end());
    const std::size_t body = std::uniform_int_distribution<std::size_t>(4, 200)(rng);
    for (std::size_t i = 0; i < body; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
    data.push_back(0xC3);
    data.insert(data.end(), 1 + rng() % 12, 0xCC);
  }
  auto patterns = GeneratePatterns(data, rng, 600);
  // Patterns that straddle the 500-byte boundary: their only earlier match is cut off.
  for (std::size_t start = 480; start < 510; start += 3) {
    std::string p;
    for (std::size_t t = 0; t < 24; ++t) p += ByteToHex(data[start + t]);
    patterns.push_back(p);
  }
  // From 0 every pattern can match as early as possible, 500 exercises the cut, and 299000 leaves
  // only the last stretch of the data.
  for (std::uint64_t from : {0ull, 500ull, 299000ull}) ExpectSameAsReference(data, patterns, from);
}

// FirstMatches returns 0-based offsets: {1,2,3} first occurs at 0, and from offset 1 at 3, while
// {2} stays at 1 because 1 is not before from.
TEST(PatternSet, ExactPatternsAndEdges) {
  const Data data = {1, 2, 3, 1, 2, 3, 4};
  std::vector<CompiledPattern> compiled;
  compiled.push_back(ExactPattern({1, 2, 3}));
  compiled.push_back(ExactPattern({3, 4}));
  compiled.push_back(ExactPattern({4, 5}));  // runs past the end
  compiled.push_back(ExactPattern({}));      // empty: never
  compiled.push_back(ExactPattern({2}));
  const PatternSet set(std::move(compiled));
  EXPECT_EQ(set.FirstMatches(ByteView(data)), (std::vector<std::int64_t>{0, 5, -1, -1, 1}));
  EXPECT_EQ(set.FirstMatches(ByteView(data), 1), (std::vector<std::int64_t>{3, 5, -1, -1, 1}));
  // From 7, the data's length, nothing is left to search; the empty ByteView also gives -1 for
  // every pattern.
  EXPECT_EQ(set.FirstMatches(ByteView(data), 7), (std::vector<std::int64_t>{-1, -1, -1, -1, -1}));
  EXPECT_EQ(set.FirstMatches(ByteView()), (std::vector<std::int64_t>{-1, -1, -1, -1, -1}));
}

}  // namespace
}  // namespace tessor
