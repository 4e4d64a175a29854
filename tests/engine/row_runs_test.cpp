#include "engine/row_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace quillmarch {
namespace {

// Every place the change can be, from every kind of guess: a good one, one
// far off either way, and none at all (NaN, infinities). The predicate must
// only ever be asked about pixels of the range.
TEST(FirstReached, FindsTheChangeFromAnyGuess) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::int32_t lo : {0, 7}) {
    for (std::int32_t length = 0; length <= 40; ++length) {
      const std::int32_t hi = lo + length;
      for (std::int32_t answer = lo; answer <= hi; ++answer) {
        std::vector<double> guesses = {nan, kInfinity, -kInfinity, lo - 100.0, hi + 100.0, 3e9};
        for (std::int32_t x = lo; x <= hi; ++x) guesses.push_back(x + 0.5);
        for (const double guess : guesses) {
          bool outside = false;
          const std::int32_t found = FirstReached(lo, hi, guess, [&](std::int32_t x) {
            if (x < lo || x >= hi) outside = true;
            return x >= answer;
          });
          ASSERT_EQ(found, answer) << lo << " " << hi << " guess " << guess;
          ASSERT_FALSE(outside) << lo << " " << hi << " guess " << guess;
        }
      }
    }
  }
}

// Runs of a monotonic rank in either direction, each visited once, in x
// order, whatever the edges say.
// The start found is the first double that the division puts in the strip:
// the one before it lands in an earlier strip. Widths whose products round
// either way, whole widths, the first strip (which starts just below zero,
// where negative quotients round to -0) and strips far from the origin.
TEST(StripStart, IsWhereTheDivisionFirstReachesTheStrip) {
  const double widths[] = {1.0, 4.0, 20.0, 17.573092, 0.1 + 1.0, 3.0 / 7.0 + 2.0, 1e6 / 3.0};
  const double strips[] = {0.0, 1.0, 2.0, 3.0, 7.0, 97.0, 1000.0, 12345.0, 16777215.0};
  for (double width : widths) {
    for (double strip : strips) {
      const double start = StripStart(strip, width);
      const double before = std::nextafter(start, -std::numeric_limits<double>::infinity());
      EXPECT_GE(std::floor(start / width), strip) << strip << " x " << width;
      EXPECT_LT(std::floor(before / width), strip) << strip << " x " << width;
    }
  }
}

TEST(ForEachRun, VisitsEachRunOnceInOrder) {
  const std::vector<std::int32_t> ranks = {0, 0, 1, 1, 1, 2, 4, 4, 4, 4, 4, 4, 5};
  const auto count = static_cast<std::int32_t>(ranks.size());
  for (const double slope : {1.0, -1.0}) {
    for (const double edge_offset : {0.0, 3.0, -50.0}) {
      std::vector<std::int32_t> seen;
      std::int32_t next = 0;
      ForEachRun(
          0, count, RowTrend{0.0, slope},
          [&](std::int32_t x) {
            return slope > 0 ? ranks[static_cast<std::size_t>(x)]
                             : -ranks[static_cast<std::size_t>(x)];
          },
          [&](std::int32_t rank) { return static_cast<double>(rank) + edge_offset; },
          [&](std::int32_t rank, std::int32_t first, std::int32_t end) {
            EXPECT_EQ(first, next);
            EXPECT_LT(first, end);
            for (std::int32_t x = first; x < end; ++x) {
              EXPECT_EQ(std::abs(rank), ranks[static_cast<std::size_t>(x)]) << x;
            }
            if (end < count) {
              EXPECT_NE(std::abs(rank), ranks[static_cast<std::size_t>(end)]);
            }
            seen.push_back(rank);
            next = end;
          });
      EXPECT_EQ(next, count);
      EXPECT_EQ(seen.size(), 5u);
    }
  }
}

}  // namespace
}  // namespace quillmarch
