#include "engine/oblique.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/test_support.h"

namespace quillmarch {
namespace {

using testing::CountingHost;
using testing::Image;

struct Placed {
  FrameGeometry geometry;
  StripTable table;
  Front front;
};

Placed Place(std::int32_t mode, double completion, double strip_width, std::int32_t direction_mode,
             double degrees, std::int32_t width, std::int32_t height) {
  Image<Pixel8> image(1, 1);
  StandaloneHost host(image.View());
  const WipeSettings settings =
      testing::Settings(mode, completion, strip_width, direction_mode, degrees, 0);
  Placed placed{ComputeFrameGeometry(settings, width, height, host), {}, {}};
  placed.table = BuildStripTable(settings, placed.geometry, width, height, host);
  EXPECT_TRUE(PlaceFront(settings, placed.geometry, placed.table, host, placed.front));
  return placed;
}

TEST(PlaceFront, NormalSharesTheCompletionByLength) {
  const Placed right = Place(kModeNormal, 0.25, 20, kToRight, 30, 101, 51);
  EXPECT_EQ(right.front.current_strip, 1);
  EXPECT_EQ(right.front.front_offset, 38);
  EXPECT_NEAR(right.front.front_position, 38.684301, 5e-7);
  const Placed left = Place(kModeNormal, 0.25, 20, kToLeft, 30, 101, 51);
  EXPECT_EQ(left.front.current_strip, 1);
  EXPECT_EQ(left.front.front_offset, 38);
  EXPECT_NEAR(left.front.front_position, 27.710980, 5e-7);
}

TEST(PlaceFront, ConstantGivesEveryStripTheSameShare) {
  const Placed right = Place(kModeConstant, 0.25, 20, kToRight, 30, 101, 51);
  EXPECT_EQ(right.front.current_strip, 1);
  EXPECT_EQ(right.front.front_offset, 46);
  EXPECT_EQ(right.front.front_position, 46.0);
  const Placed left = Place(kModeConstant, 0.25, 20, kToLeft, 30, 101, 51);
  EXPECT_EQ(left.front.front_offset, 46);
  EXPECT_NEAR(left.front.front_position, 20.395281, 5e-7);
}

// A hand-made table, so that the completion lands exactly on a strip's end.
TEST(PlaceFront, AStripIsFinishedWhenTheRemainderEqualsItsLength) {
  Image<Pixel8> image(1, 1);
  StandaloneHost host(image.View());
  WipeSettings settings = testing::Settings(kModeNormal, 0.5, 4, kToRight, 30, 0);
  FrameGeometry geometry{};
  geometry.strip_count = 2;
  geometry.along_extent = 12;
  StripTable table{{{2.0, 12.0}, {1.0, 11.0}}, 20.0};
  Front front{};
  ASSERT_TRUE(PlaceFront(settings, geometry, table, host, front));
  EXPECT_EQ(front.current_strip, 1);
  EXPECT_EQ(front.front_offset, 0);
  EXPECT_EQ(front.front_position, 1.0);
}

// The front never leaves the table: a completion a hair below 1 can round
// past the last strip in Constant mode, and strips a hair shorter than zero
// let Normal mode's walk run on.
TEST(PlaceFront, StaysInsideTheTable) {
  Image<Pixel8> image(1, 1);
  StandaloneHost host(image.View());
  const double almost_one = std::nextafter(1.0, 0.0);
  for (std::int32_t strips = 1; strips <= 64; ++strips) {
    SCOPED_TRACE(strips);
    FrameGeometry geometry{};
    geometry.strip_count = strips;
    geometry.along_extent = 10;
    StripTable table;
    for (std::int32_t strip = 0; strip < strips; ++strip) table.spans.push_back({3.0, 3.0 - 6e-6});
    table.spans[0] = {0.0, 10.0};
    for (const StripSpan& span : table.spans)
      table.total_length = (span.end - span.start) + table.total_length;
    for (std::int32_t mode : {kModeNormal, kModeConstant}) {
      const WipeSettings settings = testing::Settings(mode, almost_one, 4, kToLeft, 30, 0);
      Front front{};
      ASSERT_TRUE(PlaceFront(settings, geometry, table, host, front));
      EXPECT_GE(front.current_strip, 0);
      EXPECT_LE(front.current_strip, strips - 1);
      EXPECT_GE(front.front_offset, 0);
      EXPECT_LE(front.front_offset, 10);
    }
  }
}

// The 8 x 6 frame at 30 degrees, width 2, completion 0.3, 8-bit, all alpha 255.
using AlphaRows = std::array<std::array<int, 8>, 6>;

struct Rendered {
  AlphaRows alphas{};
  int samples = 0;
  std::size_t reports = 0;
};

Rendered RenderEightBySix(std::int32_t mode, std::int32_t direction_mode) {
  Image<Pixel8> input(8, 6, 1), output(8, 6, 1);
  testing::FillPattern(input);
  CountingHost host(input.View());
  EXPECT_EQ(
      testing::Render(testing::Settings(mode, 0.3, 2, direction_mode, 30, 0), input, output, host),
      kErrNone);
  Rendered rendered;
  for (std::int32_t y = 0; y < 6; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      rendered.alphas[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          output.At(x, y).alpha;
    }
  }
  rendered.samples = host.samples;
  rendered.reports = host.progress.size();
  return rendered;
}

struct EightBySixCase {
  const char* name;
  std::int32_t mode;
  std::int32_t direction_mode;
  double front_position;
  AlphaRows alphas;
};

// The three frames differ only in mode and direction: Constant moves the
// front in whole pixels (3.0 instead of 2.969466), which changes one pixel.
TEST(RenderOblique, EightBySixAlphaTables) {
  const EightBySixCase cases[] = {
      {"Normal, To Right",
       kModeNormal,
       kToRight,
       2.969466,
       {{{0, 0, 0, 152, 255, 255, 255, 255},
         {0, 0, 59, 255, 255, 255, 255, 255},
         {0, 0, 117, 255, 255, 255, 255, 255},
         {0, 0, 0, 255, 255, 255, 255, 255},
         {0, 0, 0, 152, 255, 255, 255, 255},
         {0, 0, 59, 255, 255, 255, 255, 255}}}},
      {"Normal, To Left",
       kModeNormal,
       kToLeft,
       3.670062,
       {{{0, 0, 0, 0, 0, 84, 255, 255},
         {0, 0, 0, 0, 0, 211, 255, 255},
         {0, 0, 13, 0, 118, 255, 255, 255},
         {0, 93, 239, 255, 245, 255, 255, 255},
         {0, 220, 255, 255, 255, 255, 255, 255},
         {127, 255, 255, 255, 255, 255, 255, 255}}}},
      {"Constant, To Right",
       kModeConstant,
       kToRight,
       3.0,
       {{{0, 0, 0, 152, 255, 255, 255, 255},
         {0, 0, 59, 255, 255, 255, 255, 255},
         {0, 0, 111, 255, 255, 255, 255, 255},
         {0, 0, 0, 255, 255, 255, 255, 255},
         {0, 0, 0, 152, 255, 255, 255, 255},
         {0, 0, 59, 255, 255, 255, 255, 255}}}},
  };
  for (const EightBySixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Placed placed = Place(c.mode, 0.3, 2, c.direction_mode, 30, 8, 6);
    EXPECT_EQ(placed.table.spans.size(), 5u);
    EXPECT_EQ(placed.front.current_strip, 1);
    EXPECT_NEAR(placed.front.front_position, c.front_position, 5e-7);
    const Rendered rendered = RenderEightBySix(c.mode, c.direction_mode);
    EXPECT_EQ(rendered.alphas, c.alphas);
    EXPECT_EQ(rendered.samples, 0);
    EXPECT_EQ(rendered.reports, 6u);
  }
}

TEST(ObliquePixel, RampAcrossTheFront) {
  // Away from the border row, a pixel exactly at the front has coverage 0,
  // half a pixel ahead 0.5, one pixel ahead 1, in both directions. Strip 0
  // has no border factor, so a frame whose only strip is in progress shows it.
  Image<Pixel8> image(1, 1);
  StandaloneHost host(image.View());
  for (bool to_left : {false, true}) {
    ObliqueRule frame{{0, 5.0, 5}, 100.0, to_left, {1, 0}, {1, 0}, 0.0, 0.0};
    const double sign = to_left ? -1.0 : 1.0;
    for (auto [ahead, coverage] : {std::pair{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}}) {
      // along position = x here; pick the pixel at 5 + ahead by moving the
      // front instead, since pixels sit at whole positions.
      frame.front.front_position = 5.0 - sign * ahead;
      PixelDecision decision{};
      ASSERT_TRUE(ObliquePixel(frame, 5, 0, host, decision));
      EXPECT_EQ(decision.coverage, coverage) << to_left << " " << ahead;
      EXPECT_TRUE(decision.in_progress);
    }
  }
}

TEST(RenderOblique, WidthOneMakesEveryPixelABorderPixel) {
  // With width 1 every position within the strip is below 1: pixels of the
  // next strip on the erased side of the front take it as their coverage.
  // At 37 degrees the across position is 0.798636 x + 0.601815 y; pixel
  // (8, 2) lies at 7.592717, so 255 x 0.592717 = 151.
  Image<Pixel8> input(12, 9), output(12, 9);
  testing::FillPattern(input);
  CountingHost host(input.View());
  ASSERT_EQ(
      testing::Render(testing::Settings(kModeNormal, 0.5, 1, kToRight, 37, 0), input, output, host),
      kErrNone);
  const Placed placed = Place(kModeNormal, 0.5, 1, kToRight, 37, 12, 9);
  EXPECT_EQ(placed.front.current_strip, 6);
  const struct {
    std::int32_t x, y, alpha;
  } next_strip_erased_side[] = {{8, 2, 151}, {7, 3, 100}, {6, 4, 50},  {7, 4, 254}, {5, 5, 0},
                                {6, 5, 204}, {5, 6, 154}, {4, 7, 103}, {3, 8, 53}};
  for (const auto& pixel : next_strip_erased_side) {
    EXPECT_EQ(output.At(pixel.x, pixel.y).alpha, pixel.alpha) << pixel.x << "," << pixel.y;
  }
}

TEST(RenderOblique, SinglePixelKeepsTheCopyAndReportsItsRow) {
  Image<Pixel8> input(1, 1), output(1, 1);
  testing::FillPattern(input);
  for (std::int32_t mode : {kModeNormal, kModeConstant}) {
    CountingHost host(input.View());
    ASSERT_EQ(
        testing::Render(testing::Settings(mode, 0.5, 4, kToRight, 30, 1), input, output, host),
        kErrNone);
    EXPECT_EQ(output.pixels(), input.pixels());
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_EQ(host.progress[0].count, 0);
    EXPECT_EQ(host.progress[0].total, 1);
  }
}

TEST(RenderOblique, ConstantShortStripPastItsEndIsErasedWithoutSamples) {
  // 60 x 20 at 60 degrees, width 10: five strips, the first one short, so
  // nine tenths into its share its front is past its far end.
  const Placed placed = Place(kModeConstant, 0.18, 10, kToRight, 60, 60, 20);
  ASSERT_EQ(placed.front.current_strip, 0);
  const StripSpan& first = placed.table.spans[0];
  ASSERT_GT(placed.front.front_position, first.end);
  Image<Pixel8> input(60, 20), output(60, 20);
  testing::FillPattern(input);
  CountingHost host(input.View());
  ASSERT_EQ(testing::Render(testing::Settings(kModeConstant, 0.18, 10, kToRight, 60, 1), input,
                            output, host),
            kErrNone);
  EXPECT_EQ(host.samples, 0);
  EXPECT_EQ(output.At(0, 0).alpha, 0);
}

}  // namespace
}  // namespace quillmarch
