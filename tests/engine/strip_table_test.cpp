/*
 * Tests BuildStripTable, which gives each strip of an oblique wipe the least and greatest along
 * position the frame reaches inside it, plus the sum of their lengths. Build derives settings and
 * frame geometry as the engine would, with a one-pixel host that serves only as the argument both
 * calls take. Hand-worked frames check exact corners, a single strip, a near-axis tilt and the
 * empty frame; a brute-force clip of the rectangle against each strip checks random frames.
 */
#include "engine/strip_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/pixel_ops.h"
#include "tests/engine/test_support.h"

namespace quillmarch {
namespace {

// Geometry and table side by side, so a test can compare spans against the along extent.
struct Built {
  FrameGeometry geometry;
  StripTable table;
};

Built Build(double degrees, double strip_width, std::int32_t width, std::int32_t height) {
  testing::Image<Pixel8> image(1, 1);
  StandaloneHost host(image.View());
  // Mode 1, completion 0.5, kToRight and no displacement; only the angle and strip width shape the
  // table.
  const WipeSettings settings = testing::Settings(1, 0.5, strip_width, kToRight, degrees, 0);
  Built built{ComputeFrameGeometry(settings, width, height, host), {}};
  built.table = BuildStripTable(settings, built.geometry, width, height, host);
  return built;
}

void ExpectSpans(const Built& built, const std::vector<StripSpan>& expected) {
  ASSERT_EQ(built.table.spans.size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) {
    SCOPED_TRACE(::testing::Message() << "strip " << j);
    // The hand-worked values are given to six places, hence a tolerance of half the last digit.
    EXPECT_NEAR(built.table.spans[j].start, expected[j].start, 5e-7);
    EXPECT_NEAR(built.table.spans[j].end, expected[j].end, 5e-7);
  }
}

TEST(StripTable, ThirtyDegreesAndTheOppositeDirection) {
  const std::vector<StripSpan> expected = {{8.660254, 54.848276},  {0, 66.395281},
                                           {8.660254, 77.942286},  {20.207259, 89.489292},
                                           {31.754265, 93.301270}, {43.301270, 70.096189}};
  // 210 degrees points opposite to 30, and the same spans, extent and total are expected for both.
  for (double degrees : {30.0, 210.0}) {
    SCOPED_TRACE(degrees);
    const Built built = Build(degrees, 20, 101, 51);
    EXPECT_NEAR(built.geometry.along_extent, 93.301270, 5e-7);
    ExpectSpans(built, expected);
    EXPECT_NEAR(built.table.total_length, 339.489292, 5e-7);
    // The corners themselves are exact: the start corner at 0, the end
    // corner at the along extent.
    EXPECT_EQ(built.table.spans[1].start, 0.0);
    EXPECT_EQ(built.table.spans[4].end, built.geometry.along_extent);
  }
}

TEST(StripTable, LastStripHoldsACornerNoBoundaryPassed) {
  // At 150 degrees, strips of 60 split the frame into only two, and the second ends short of the
  // along extent.
  ExpectSpans(Build(150, 60, 101, 51), {{15.358984, 93.301270}, {0, 73.094011}});
  const Built single = Build(45, 1000, 11, 11);
  // An 11 by 11 frame at 45 degrees spans 10√2 ≈ 14.142136 along, all inside one wide strip, so
  // its span and the total both equal the along extent exactly.
  ExpectSpans(single, {{0, 14.142136}});
  EXPECT_EQ(single.table.spans[0].end, single.geometry.along_extent);
  EXPECT_EQ(single.table.total_length, single.geometry.along_extent);
}

TEST(StripTable, NearAnAxisTheFirstBoundaryPassesTheEndCorner) {
  const Built built = Build(89.5, 20, 1920, 1080);
  ASSERT_EQ(built.table.spans.size(), 55u);
  // Tilted half a degree off the axis, only the first strip reaches the end corner; every later
  // one ends short of it.
  EXPECT_EQ(built.table.spans[0].end, built.geometry.along_extent);
  for (std::size_t j = 1; j < 55; ++j) {
    EXPECT_LT(built.table.spans[j].end, built.geometry.along_extent) << j;
  }
}

TEST(StripTable, SinglePixelHasNoStrip) {
  // A 1 by 1 frame has zero extent: no strips, and a total of zero.
  const Built built = Build(30, 4, 1, 1);
  EXPECT_TRUE(built.table.spans.empty());
  EXPECT_EQ(built.table.total_length, 0.0);
}

// The least and greatest along position of the rectangle's part between two
// across positions, from the vertices of that convex piece.
StripSpan BruteForce(const FrameGeometry& geometry, double last_x, double last_y, double low,
                     double high) {
  // The frame's corners are the pixel centres 0 to width − 1 and 0 to height − 1, as the caller
  // passes them.
  const Vector corners[4] = {{0, 0}, {last_x, 0}, {last_x, last_y}, {0, last_y}};
  auto across = [&](Vector point) {
    // Both positions are measured from the geometry's minimum, as the table's are.
    return Dot(point, geometry.across_axis) - geometry.across_min;
  };
  auto along = [&](Vector point) { return Dot(point, geometry.along_axis) - geometry.along_min; };
  double least = 1e300, greatest = -1e300;
  auto take = [&](Vector point) {
    least = std::min(least, along(point));
    greatest = std::max(greatest, along(point));
  };
  for (int corner = 0; corner < 4; ++corner) {
    const Vector from = corners[corner], to = corners[(corner + 1) % 4];
    const double across_from = across(from), across_to = across(to);
    // A corner inside the band, bounds included, is a vertex of the clipped piece.
    if (across_from >= low && across_from <= high) take(from);
    for (double bound : {low, high}) {
      // An edge parallel to the bounds never crosses them; skipping it also avoids dividing by
      // zero.
      if (across_from == across_to) continue;
      const double share = (bound - across_from) / (across_to - across_from);
      // Only crossings strictly inside an edge are taken: one at an end is a corner, already
      // handled by the inclusive test above.
      if (share > 0 && share < 1) {
        take({from.x + share * (to.x - from.x), from.y + share * (to.y - from.y)});
      }
    }
  }
  return {least, greatest};
}

TEST(StripTable, MatchesBruteForceForRandomFrames) {
  // A fixed seed keeps the 400 random frames the same on every run.
  std::mt19937 random(20261211);
  std::uniform_real_distribution<double> angle(0.0, 360.0);
  std::uniform_int_distribution<std::int32_t> size(2, 300);
  std::uniform_real_distribution<double> width(1.0, 60.0);
  for (int round = 0; round < 400; ++round) {
    double degrees = angle(random);
    // Angles at or just above a multiple of 90 are moved half a degree on, keeping the frame
    // oblique.
    if (std::fmod(degrees, 90.0) < 0.01) degrees += 0.5;
    const std::int32_t image_width = size(random), image_height = size(random);
    const double strip_width = width(random);
    SCOPED_TRACE(::testing::Message() << image_width << "x" << image_height << " at " << degrees
                                      << " width " << strip_width);
    const Built built = Build(degrees, strip_width, image_width, image_height);
    const StripTable& table = built.table;
    ASSERT_EQ(static_cast<double>(table.spans.size()), built.geometry.strip_count);
    const double tolerance = 1e-6 * (1.0 + built.geometry.along_extent);
    double total = 0.0;
    for (std::size_t j = 0; j < table.spans.size(); ++j) {
      // Strip j covers across positions from j × strip_width to one strip width further.
      const double low = static_cast<double>(j) * strip_width;
      const StripSpan truth =
          BruteForce(built.geometry, image_width - 1.0, image_height - 1.0, low, low + strip_width);
      EXPECT_NEAR(table.spans[j].start, truth.start, tolerance) << "strip " << j;
      EXPECT_NEAR(table.spans[j].end, truth.end, tolerance) << "strip " << j;
      // Summed in this order and grouping because the total below is compared exactly, not within
      // a tolerance.
      total = (table.spans[j].end - table.spans[j].start) + total;
    }
    EXPECT_EQ(table.total_length, total);
  }
}

}  // namespace
}  // namespace quillmarch
