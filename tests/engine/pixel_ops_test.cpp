/*
 * Tests the per-pixel operations of the wipe: mirroring fixed-point sample positions back into the
 * image, scaling alpha by coverage, erasing alpha over a run with each supported instruction set,
 * blending a sampled pixel into an output pixel, and FinishPixel, which finishes one pixel from a
 * PixelDecision. The FinishPixel fixture copies a patterned input into the output and builds the
 * geometry once. Each Finish call wraps the output in a new WipeFrame, so settings a test changes
 * beforehand take effect. Expected values are traced by hand from the rounding each operation
 * performs.
 */
#include "engine/pixel_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "engine/fixed_point.h"
#include "engine/wipe_frame.h"
#include "tests/engine/test_support.h"

namespace quillmarch {
namespace {

// Converts a position in pixels to fixed point with llround, folds it for an image of size pixels,
// and returns the folded value, still in fixed point.
std::int64_t Mirror(double pixels, std::int32_t size) {
  std::int64_t coordinate = std::llround(pixels * kFixedOne);
  MirrorFixed(coordinate, size);
  return coordinate;
}

TEST(MirrorFixed, FoldsAboutTheEdgePixels) {
  struct Case {
    double in, out;
  };
  // With size 4 the fold has period 8 and reflects about −0.5 and 3.5, so edge pixels repeat: 4.5
  // maps to 2.5, and 9.25 maps to 9.25 − 8 = 1.25. Positions between an edge pixel and its mirror
  // image, such as 3.25 or 7.5, clamp to that edge pixel (3 or 0).
  const Case cases[] = {
      {1.5, 1.5}, {3.25, 3}, {4, 3},      {4.5, 2.5}, {5.5, 1.5}, {7.5, 0}, {8, 0},    {9.25, 1.25},
      {-0.25, 0}, {-1, 0},   {-1.5, 0.5}, {-2, 1},    {-4.5, 3},  {-6, 2},  {-8.5, 0}, {-12.25, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Mirror(c.in, 4), std::llround(c.out * kFixedOne));
  }
  // Whole positions -2 ... 9 read pixels 1 0 0 1 2 3 3 2 1 0 0 1.
  const int expected[] = {1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 1};
  for (int position = -2; position <= 9; ++position) {
    EXPECT_EQ(Mirror(position, 4), expected[position + 2] * kFixedOne) << position;
  }
}

TEST(MirrorFixed, EdgeValues) {
  // Raw fixed-point inputs. A value one unit past a whole position still clamps to pixel 3, and a
  // single unit below zero clamps to 0.
  const std::pair<std::int64_t, std::int64_t> size4[] = {
      {196609, 196608}, {262144, 196608}, {524288, 0}, {-kFixedOne, 0}, {-1, 0}, {294912, 163840}};
  for (auto [in, out] : size4) {
    std::int64_t coordinate = in;
    MirrorFixed(coordinate, 4);
    EXPECT_EQ(coordinate, out) << in;
  }
  // A one-pixel image has only pixel 0 to fold onto, so every position (negative, fractional or
  // far out) becomes 0.
  const std::int64_t anywhere[] = {-200000, -1, 0, 1, kFixedOne - 1, kFixedOne, 9999999};
  for (std::int64_t in : anywhere) {
    std::int64_t coordinate = in;
    MirrorFixed(coordinate, 1);
    EXPECT_EQ(coordinate, 0) << in;
  }
}

// Twice the length of an image of 16384 pixels or more leaves 32 bits; the
// fold must still land inside the image, as it does for small ones.
TEST(MirrorFixed, LargeImagesFoldExactly) {
  const std::int32_t size = 30000;
  const std::int64_t length = PixelToFixed64(size);
  struct Case {
    std::int64_t in, out;
  };
  // With length the image size in fixed point, one pixel past the end reads the last pixel and
  // each further pixel steps one back. 2 × length is a whole period and returns to 0, and −length
  // mirrors onto the last pixel.
  const Case cases[] = {
      {length, length - kFixedOne},  // one past the last pixel: the edge repeated
      {length + kFixedOne, length - 2 * kFixedOne},
      {length + 2 * kFixedOne, length - 3 * kFixedOne},
      {2 * length, 0},
      {-kFixedOne, 0},
      {-2 * kFixedOne, kFixedOne},
      {-length, length - kFixedOne},
  };
  for (const Case& c : cases) {
    std::int64_t coordinate = c.in;
    MirrorFixed(coordinate, size);
    EXPECT_EQ(coordinate, c.out) << c.in;
  }
}

TEST(ScaleAlpha, TruncatesIntegersAndRoundsFloats) {
  Pixel8 p8{255, 1, 2, 3};
  // Integer channels truncate the product: 255 × 0.5 = 127.5 gives 127, 255 × 0.999 = 254.745
  // gives 254, and 32768 × 0.3 = 9830.4 gives 9830. Colour channels are left alone.
  ScaleAlpha(p8, 0.5);
  EXPECT_EQ(p8.alpha, 127);
  EXPECT_EQ(p8.red, 1);
  p8.alpha = 255;
  ScaleAlpha(p8, 0.999);
  EXPECT_EQ(p8.alpha, 254);
  Pixel16 p16{32768, 0, 0, 0};
  ScaleAlpha(p16, 0.3);
  EXPECT_EQ(p16.alpha, 9830);
  PixelFloat pf{1.0f, 0, 0, 0};
  ScaleAlpha(pf, 0.3);
  // The float result must equal the product formed in double and narrowed to float once.
  EXPECT_EQ(pf.alpha, static_cast<float>(1.0 * 0.3));
  // Float channels outside [0, 1] are neither clamped nor refused.
  PixelFloat wide{-2.0f, 5.0f, 0, 0};
  ScaleAlpha(wide, 0.25);
  EXPECT_EQ(wide.alpha, -0.5f);
  EXPECT_EQ(wide.red, 5.0f);
}

template <typename Pixel>
class PixelOpsTyped : public ::testing::Test {};
using PixelTypes = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
TYPED_TEST_SUITE(PixelOpsTyped, PixelTypes);

TYPED_TEST(PixelOpsTyped, CoverageOneKeepsAndZeroClearsAlpha) {
  using Pixel = TypeParam;
  Pixel pixel{};
  pixel.alpha = testing::Channel<Pixel>(1.0);
  const auto full = pixel.alpha;
  // Scaling by 1 must leave alpha exactly as it was, and scaling by 0 must give exactly 0, in
  // every pixel type.
  ScaleAlpha(pixel, 1.0);
  EXPECT_EQ(pixel.alpha, full);
  ScaleAlpha(pixel, 0.0);
  EXPECT_EQ(pixel.alpha, 0);
}

// Every instruction set the erase is compiled for gives, bit for bit, what
// ScaleAlpha(pixel, 0.0) gives each pixel, and leaves the pixels around the
// run alone: over runs of every length up to a few vectors, from every
// alignment, through channel values that include (for floats) negative
// zero, negatives, infinities and NaNs, quiet and signalling.
TYPED_TEST(PixelOpsTyped, EraseAlphaRunIsScaleAlphaByZeroInEveryInstructionSet) {
  using Pixel = TypeParam;
  using Channel = decltype(Pixel::alpha);
  std::vector<Channel> values;
  // Floats get the special values listed here; integers get zero, one, a middle value and the
  // channel's maximum.
  if constexpr (std::is_floating_point_v<Channel>) {
    using Limits = std::numeric_limits<float>;
    values = {0.0f,
              -0.0f,
              1.0f,
              -2.5f,
              3e38f,
              Limits::denorm_min(),
              Limits::infinity(),
              -Limits::infinity(),
              Limits::quiet_NaN(),
              -Limits::quiet_NaN(),
              Limits::signaling_NaN()};
  } else {
    values = {0, 1, 127, std::numeric_limits<Channel>::max()};
  }
  std::vector<Pixel> pixels(96);
  for (std::size_t index = 0; index < pixels.size(); ++index) {
    // Each channel reads the value list at its own stride and offset, so neighbouring pixels and
    // the four channels of one pixel differ, and every value reaches alpha somewhere.
    pixels[index] =
        Pixel{values[index % values.size()], values[(index + 1) % values.size()],
              values[(index * 7 + 2) % values.size()], values[(index * 5 + 3) % values.size()]};
  }
  for (VectorSet set : {VectorSet::kBaseline, VectorSet::kAvx2, VectorSet::kAvx512}) {
    // Sets the processor cannot run are skipped, so each run covers only the sets its machine
    // supports.
    if (!IsSupported(set)) continue;
    for (std::int32_t first = 0; first < 4; ++first) {
      // first runs from 0 to 3 and count from 0 to 80, so every run ends by pixel 83. The pixels
      // before the run and after it (up to 95) are compared too, which catches any write outside
      // the run; count 0 must change nothing.
      for (std::int32_t count = 0; count <= 80; ++count) {
        std::vector<Pixel> erased = pixels;
        std::vector<Pixel> expected = pixels;
        EraseAlphaRunIn(set, erased.data() + first, count);
        // The expected copy gets ScaleAlpha by 0 on exactly the indices the erase was given.
        for (std::int32_t index = first; index < first + count; ++index) {
          ScaleAlpha(expected[static_cast<std::size_t>(index)], 0.0);
        }
        for (std::size_t index = 0; index < pixels.size(); ++index) {
          ASSERT_EQ(erased[index], expected[index])
              << "set " << static_cast<int>(set) << ", run " << first << " + " << count
              << ", pixel " << index;
        }
      }
    }
  }
}

TYPED_TEST(PixelOpsTyped, BlendWithFactorOneCopiesTheSample) {
  using Pixel = TypeParam;
  Pixel out{testing::Channel<Pixel>(1.0), testing::Channel<Pixel>(0.5),
            testing::Channel<Pixel>(0.25), testing::Channel<Pixel>(0.0)};
  const Pixel sample{testing::Channel<Pixel>(0.125), testing::Channel<Pixel>(0.75),
                     testing::Channel<Pixel>(1.0), testing::Channel<Pixel>(0.5)};
  // Factor 1 takes every channel from the sample, alpha included.
  BlendPixel(out, sample, 1.0);
  EXPECT_EQ(out.alpha, sample.alpha);
  EXPECT_EQ(out.red, sample.red);
  EXPECT_EQ(out.green, sample.green);
  EXPECT_EQ(out.blue, sample.blue);
}

TEST(BlendPixel, Examples) {
  // BlendPixel takes alpha from the sample at any factor and weights colour by the factor toward
  // the sample, truncating integer channels. Red is 200 × 0.5 + 0 × 0.5 = 100, and green is 100 ×
  // 0.5 + 255 × 0.5 = 177.5, which gives 177.
  Pixel8 half{255, 200, 100, 0};
  BlendPixel(half, Pixel8{128, 0, 255, 101}, 0.5);
  EXPECT_EQ((std::array<int, 4>{half.alpha, half.red, half.green, half.blue}),
            (std::array<int, 4>{128, 100, 177, 50}));
  Pixel8 quarter{255, 200, 100, 0};
  // At 0.25 the output keeps three quarters of its own colour: red 200 × 0.75 = 150, green 75 +
  // 63.75 = 138.75 gives 138, and blue 101 × 0.25 = 25.25 gives 25.
  BlendPixel(quarter, Pixel8{128, 0, 255, 101}, 0.25);
  EXPECT_EQ((std::array<int, 4>{quarter.alpha, quarter.red, quarter.green, quarter.blue}),
            (std::array<int, 4>{128, 150, 138, 25}));
  Pixel16 deep{32768, 32768, 1000, 7};
  // Blue is 7 × 0.25 + 8 × 0.75 = 7.75, which truncates to 7; alpha is the sample's 16384.
  BlendPixel(deep, Pixel16{16384, 0, 32768, 8}, 0.75);
  EXPECT_EQ((std::array<int, 4>{deep.alpha, deep.red, deep.green, deep.blue}),
            (std::array<int, 4>{16384, 8192, 24826, 7}));
  PixelFloat floats{1, 1, 0.5, 0};
  BlendPixel(floats, PixelFloat{0.25, 0, 1, 0.5}, 0.25);
  EXPECT_EQ((std::array<float, 4>{floats.alpha, floats.red, floats.green, floats.blue}),
            (std::array<float, 4>{0.25f, 0.75f, 0.625f, 0.125f}));
  // No clamping for float channels beyond [0, 1].
  PixelFloat unclamped{1, 2, -1, 0};
  // Red is 2 × 0.5 + 4 × 0.5 = 3 and green is −2, with no clamping; alpha is the sample's 3.
  BlendPixel(unclamped, PixelFloat{3, 4, -3, 0}, 0.5);
  EXPECT_EQ(unclamped.red, 3.0f);
  EXPECT_EQ(unclamped.green, -2.0f);
  EXPECT_EQ(unclamped.alpha, 3.0f);
}

// FinishPixel on a 4 x 3 image whose pixels all differ.
class FinishPixelTest : public ::testing::Test {
 protected:
  // The output starts as an exact copy of the input, so any channel a test expects to stay
  // unchanged can be compared with the input. The geometry comes from 0 degrees, To Right, width
  // 4, with displacement on.
  FinishPixelTest() : input_(4, 3), output_(4, 3), host_(input_.View()) {
    testing::FillPattern(input_);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) output_.At(x, y) = input_.At(x, y);
    }
    settings_ = testing::Settings(1, 0.5, 4, kToRight, 0, 1);
    geometry_ = ComputeFrameGeometry(settings_, 4, 3, host_);
  }

  void Finish(std::int32_t x, std::int32_t y, const PixelDecision& decision) {
    // Built on each call from the current settings_, so a test that edits settings_ first (as the
    // no-displacement test does) sees its change, while the geometry stays the one built in the
    // constructor.
    WipeFrame<Pixel8> frame{settings_, geometry_, &output_.At(0, 0), output_.stride(), 4, 3, host_};
    FinishPixel(frame, x, y, decision);
    // The frame is local, so its sample error is copied out for the test to check.
    sample_error_ = frame.sample_error;
  }

  testing::Image<Pixel8> input_, output_;
  testing::CountingHost host_;
  WipeSettings settings_;
  FrameGeometry geometry_;
  std::int32_t sample_error_ = 0;
};

TEST_F(FinishPixelTest, ZeroCoverageInProgressClearsAlphaWithoutSampling) {
  // The decision values, as these tests use them, are: coverage, in progress, displacement offset
  // in steps, and position within the strip.
  Finish(1, 1, {0.0, true, 1, 0.0});
  EXPECT_EQ(output_.At(1, 1).alpha, 0);
  EXPECT_EQ(output_.At(1, 1).red, input_.At(1, 1).red);
  EXPECT_EQ(host_.samples, 0);
}

TEST_F(FinishPixelTest, WithoutDisplacementOnlyAlphaShrinks) {
  settings_.displace = 0;
  // Alpha is scaled by coverage 0.5 and truncated. With displacement off, no sample is taken even
  // though the offset is 1.
  Finish(2, 1, {0.5, true, 1, 0.0});
  EXPECT_EQ(output_.At(2, 1).alpha, 127);
  EXPECT_EQ(output_.At(2, 1).green, input_.At(2, 1).green);
  EXPECT_EQ(host_.samples, 0);
}

TEST_F(FinishPixelTest, OffsetZeroRedrawsThePixelFromItself) {
  // Offset 0 still takes one sample, at the pixel's own position, so the colour comes back
  // unchanged while alpha is scaled.
  Finish(2, 1, {0.5, true, 0, 0.0});
  EXPECT_EQ(host_.samples, 1);
  EXPECT_EQ(output_.At(2, 1).alpha, 127);
  EXPECT_EQ(output_.At(2, 1).red, input_.At(2, 1).red);
  EXPECT_EQ(output_.At(2, 1).blue, input_.At(2, 1).blue);
}

TEST_F(FinishPixelTest, DisplacedSampleIsFoldedBackIntoTheImage) {
  // At 0 degrees To Right the step is (0, kFixedOne): offset 1 reads one row
  // below; from the last row that is the last row again (mirror, edge kept),
  // and offset 2 from the last row reads the row above it.
  Finish(0, 0, {1.0, true, 1, 0.0});
  EXPECT_EQ(output_.At(0, 0).blue, input_.At(0, 1).blue);
  // In a 3-row image, row 3 mirrors back onto row 2, so the last row reads itself.
  Finish(1, 2, {1.0, true, 1, 0.0});
  EXPECT_EQ(output_.At(1, 2).blue, input_.At(1, 2).blue);
  Finish(2, 2, {1.0, true, 2, 0.0});
  EXPECT_EQ(output_.At(2, 2).blue, input_.At(2, 1).blue);
}

TEST_F(FinishPixelTest, FarStripEdgeBlendsWithTheSample) {
  // Width 4, position 3.5: blend factor 0.5 between own and sampled colour.
  Finish(1, 0, {1.0, true, 1, 3.5});
  const Pixel8& in = input_.At(1, 0);
  const Pixel8& below = input_.At(1, 1);
  // Blend factor 0.5 weights own and sampled green equally, truncated as BlendPixel does; alpha
  // comes from the sample.
  EXPECT_EQ(output_.At(1, 0).green, static_cast<std::uint8_t>(0.5 * in.green + 0.5 * below.green));
  EXPECT_EQ(output_.At(1, 0).alpha, below.alpha);
}

TEST_F(FinishPixelTest, AfterASampleFailureNoFurtherSampleIsTaken) {
  // The host is set to fail its sampling, so the one sample taken fails. Its error code is kept in
  // the frame's sample_error, and no second sample is attempted.
  host_.fail_from = 1;
  Finish(1, 1, {0.5, true, 1, 0.0});
  EXPECT_EQ(sample_error_, 1234);
  EXPECT_EQ(host_.samples, 1);
  // The pixel is treated as undisplaced: colour kept, alpha scaled.
  EXPECT_EQ(output_.At(1, 1).red, input_.At(1, 1).red);
  EXPECT_EQ(output_.At(1, 1).alpha, 127);
}

// Past 16384 pixels the displaced position and its fold leave 32 bits; they
// must still land on the mirrored column. Column 29999 moved on by 29000 is
// column 58999, which the right edge mirrors onto column 1000.
TEST(FinishPixel, WideImagesFoldTheDisplacedPositionExactly) {
  testing::Image<Pixel8> input(30000, 1), output(30000, 1);
  // Every pixel is opaque black except column 1000, so red 200 in the result shows the fold
  // reached exactly that column.
  for (std::int32_t x = 0; x < 30000; ++x) input.At(x, 0) = Pixel8{255, 0, 0, 0};
  input.At(1000, 0).red = 200;
  // Only the pixel being finished is seeded in the output.
  output.At(29999, 0) = input.At(29999, 0);
  testing::CountingHost host(input.View());
  const WipeSettings settings = testing::Settings(1, 0.5, 4, kToLeft, 90, 1);
  const FrameGeometry geometry = ComputeFrameGeometry(settings, 30000, 1, host);
  // At 90 degrees To Left, the step is one whole pixel along +x, so offset 29000 moves 29000
  // columns.
  ASSERT_EQ(geometry.displace_step.x, kFixedOne);
  WipeFrame<Pixel8> frame{settings, geometry, &output.At(0, 0), output.stride(), 30000, 1, host};
  FinishPixel(frame, 29999, 0, {1.0, true, 29000, 0.0});
  EXPECT_EQ(frame.sample_error, kErrNone);
  EXPECT_EQ(output.At(29999, 0).red, 200);
}

}  // namespace
}  // namespace quillmarch
