/*
 * Checks RenderWipe and RenderWipeBands through testing::Render, Image and CountingHost, which
 * counts samples, records progress calls and can fail from a given sample onwards. The tests cover
 * completion 0 and 1 on oblique and axis-aligned frames, agreement with RenderWipeReference on odd
 * float alphas, in-place rendering, clamping of completion, and refusal of bad settings,
 * mismatched views, stray host maths and oversized images. They also cover how a failed sample is
 * returned, empty and very wide images, and whether the stretches RenderWipeBands reports as
 * erased really come out with alpha 0. Settings are built as testing::Settings(mode, completion,
 * width, direction mode, degrees, displace).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/standalone_host.h"
#include "tests/engine/reference_walk.h"
#include "tests/engine/test_support.h"

namespace quillmarch {
namespace {

using testing::CountingHost;
using testing::Image;

// The fixture is empty; each typed test runs once for each of the three pixel types.
template <typename Pixel>
class RenderWipeTyped : public ::testing::Test {};
using PixelTypes = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
TYPED_TEST_SUITE(RenderWipeTyped, PixelTypes);

TYPED_TEST(RenderWipeTyped, ObliqueCompletionZeroAndOne) {
  using Pixel = TypeParam;
  Image<Pixel> input(10, 7, 2), output(10, 7, 1);
  testing::FillPattern(input);
  {
    CountingHost host(input.View());
    // At 33 degrees the frame is oblique, and at completion 0 it must come back equal to the input
    // with no sample taken and no progress reported.
    ASSERT_EQ(testing::Render(testing::Settings(1, 0.0, 3, kToRight, 33, 1), input, output, host),
              kErrNone);
    for (std::int32_t y = 0; y < 7; ++y) {
      for (std::int32_t x = 0; x < 10; ++x) EXPECT_EQ(output.At(x, y), input.At(x, y));
    }
    EXPECT_EQ(host.samples, 0);
    EXPECT_TRUE(host.progress.empty());
  }
  {
    CountingHost host(input.View());
    // At completion 1 only alpha goes to 0. The column at x = 10, past the width, must still hold
    // the marker, which shows that nothing is written beyond the row.
    ASSERT_EQ(testing::Render(testing::Settings(2, 1.0, 3, kToLeft, 200, 1), input, output, host),
              kErrNone);
    for (std::int32_t y = 0; y < 7; ++y) {
      for (std::int32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(output.At(x, y).alpha, 0);
        EXPECT_EQ(output.At(x, y).red, input.At(x, y).red);
        EXPECT_EQ(output.At(x, y).blue, input.At(x, y).blue);
      }
      EXPECT_EQ(output.At(10, y), Image<Pixel>::Marker());
    }
    EXPECT_EQ(host.samples, 0);
    EXPECT_TRUE(host.progress.empty());
  }
}

// Erase-all makes every alpha +0, whatever it held; the walks scale alpha
// by the coverage instead, so at completion 1 an axis-aligned frame keeps
// the product (-0 or NaN), and at completion 0 nothing changes at all. The
// reference is asked too, so that the fast path cannot drift from it here.
TEST(RenderWipe, OddFloatAlphasAtCompletionZeroAndOne) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float alphas[] = {kInf, -kInf, -1.0f, std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.5f};
  Image<PixelFloat> input(6, 3);
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 6; ++x) input.At(x, y) = {alphas[x], -2.0f, kInf, 0.25f};
  }
  // Multiples of 90 give axis-aligned frames; fmod of 359.9 or 200.7 by 90 is non-zero, so those
  // are oblique.
  for (const double degrees : {0.0, 90.0, 180.0, 270.0, 1.0, 30.0, 45.0, 135.0, 200.7, 359.9}) {
    const bool axis = std::fmod(degrees, 90.0) == 0.0;
    for (const double completion : {0.0, 1.0}) {
      for (const std::int32_t displace : {0, 1}) {
        SCOPED_TRACE(std::to_string(degrees) + " degrees, completion " +
                     std::to_string(completion) + ", displace " + std::to_string(displace));
        const WipeSettings settings =
            testing::Settings(kModeNormal, completion, 2, kToLeft, degrees, displace);
        Image<PixelFloat> fast(6, 3), literal(6, 3);
        CountingHost fast_host(input.View()), literal_host(input.View());
        ASSERT_EQ(testing::Render(settings, input, fast, fast_host), kErrNone);
        for (std::int32_t y = 0; y < 3; ++y) {
          for (std::int32_t x = 0; x < 6; ++x) literal.At(x, y) = input.At(x, y);
        }
        ASSERT_EQ(RenderWipeReference(settings, input.View(), literal.View(), literal_host),
                  kErrNone);
        // The fast path and the reference have to agree on every pixel before the expected values
        // are checked.
        EXPECT_TRUE(fast.pixels() == literal.pixels());
        for (std::int32_t y = 0; y < 3; ++y) {
          for (std::int32_t x = 0; x < 6; ++x) {
            const PixelFloat& in = input.At(x, y);
            const PixelFloat& out = fast.At(x, y);
            PixelFloat expected = in;
            if (completion == 1.0) {
              // Multiplying in double gives inf * 0 = NaN, -1 * 0 = -0 and 0.5 * 0 = 0, while NaN
              // stays NaN; the oblique erase gives +0 whatever alpha held.
              expected.alpha =
                  axis ? static_cast<float>(static_cast<double>(in.alpha) * 0.0) : 0.0f;
            }
            EXPECT_EQ(out, expected) << "pixel " << x << ", " << y;
          }
        }
      }
    }
  }
}

// Without displacement the input is never read, so a host may wipe an image
// in place: the same pixels as into a copy, at every kind of frame.
TYPED_TEST(RenderWipeTyped, InPlaceWithoutDisplacementEqualsACopy) {
  using Pixel = TypeParam;
  for (const double degrees : {0.0, 90.0, 30.0, 200.7}) {
    for (const double completion : {0.0, 0.37, 1.0}) {
      SCOPED_TRACE(std::to_string(degrees) + " degrees, completion " + std::to_string(completion));
      const WipeSettings settings =
          testing::Settings(kModeNormal, completion, 3, kToLeft, degrees, 0);
      Image<Pixel> input(11, 8, 2), copied(11, 8, 2);
      testing::FillPattern(input, 0.75);
      CountingHost copy_host(input.View());
      ASSERT_EQ(testing::Render(settings, input, copied, copy_host), kErrNone);
      CountingHost in_place_host(input.View());
      // Input and output are the same view here; no sample may be taken, because with displace 0
      // the input is never read.
      ASSERT_EQ(RenderWipe(settings, input.View(), input.View(), in_place_host), kErrNone);
      EXPECT_TRUE(input.pixels() == copied.pixels());
      EXPECT_EQ(in_place_host.samples, 0);
    }
  }
}

TEST(RenderWipe, CompletionOutsideTheRangeMeansNotStartedOrDone) {
  Image<Pixel8> input(9, 9), output(9, 9);
  testing::FillPattern(input);
  for (double degrees : {0.0, 45.0}) {
    CountingHost host(input.View());
    // Completion -0.5 is treated as 0, so the output equals the input.
    ASSERT_EQ(
        testing::Render(testing::Settings(1, -0.5, 2, kToRight, degrees, 1), input, output, host),
        kErrNone);
    EXPECT_EQ(output.pixels(), input.pixels());
    for (std::int32_t mode : {kModeNormal, kModeConstant}) {
      // Completion 1.5 is treated as 1, so every alpha is 0 in both modes, at 0 degrees and at 45
      // degrees.
      ASSERT_EQ(testing::Render(testing::Settings(mode, 1.5, 2, kToRight, degrees, 1), input,
                                output, host),
                kErrNone);
      for (const Pixel8& pixel : output.pixels()) EXPECT_EQ(pixel.alpha, 0);
    }
  }
}

TEST(RenderWipe, RefusesWhatNoHostSends) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each case spoils one field of otherwise valid settings. Each spoiled setting must be refused
  // at an axis-aligned angle and at an oblique one, with the output untouched and no progress
  // reported.
  const std::pair<const char*, std::function<void(WipeSettings&)>> cases[] = {
      {"mode 0", [](WipeSettings& s) { s.mode = 0; }},
      {"mode 3", [](WipeSettings& s) { s.mode = 3; }},
      {"direction mode 3", [](WipeSettings& s) { s.direction_mode = 3; }},
      {"quadrant 5", [](WipeSettings& s) { s.quadrant = 5; }},
      {"width NaN", [&](WipeSettings& s) { s.width = nan; }},
      {"width infinite", [&](WipeSettings& s) { s.width = inf; }},
      {"width below 1", [](WipeSettings& s) { s.width = 0.5; }},
      {"completion NaN", [&](WipeSettings& s) { s.completion = nan; }},
      {"angle infinite", [&](WipeSettings& s) { s.angle = inf; }},
      {"scale of a zero denominator", [&](WipeSettings& s) { s.scale = inf; }},
      {"scale 0/0", [&](WipeSettings& s) { s.scale = nan; }},
  };
  for (double degrees : {0.0, 30.0}) {
    for (const auto& [name, spoil] : cases) {
      SCOPED_TRACE(::testing::Message() << name << " at " << degrees);
      Image<Pixel8> input(6, 5), output(6, 5);
      testing::FillPattern(input);
      CountingHost host(input.View());
      WipeSettings settings = testing::Settings(1, 0.5, 2, kToRight, degrees, 1);
      spoil(settings);
      EXPECT_EQ(testing::Render(settings, input, output, host), kErrBadParameter);
      EXPECT_EQ(output.pixels(), input.pixels());
      EXPECT_TRUE(host.progress.empty());
    }
  }
  // A zero denominator, as the host would hand it in.
  const WipeSettings derived =
      DeriveWipeSettings(1, 0, 1, 32768 * 100, 20, 1, 0, 1, &LibraryRemainder);
  Image<Pixel8> input(6, 5), output(6, 5);
  CountingHost host(input.View());
  EXPECT_EQ(testing::Render(derived, input, output, host), kErrBadParameter);
}

TEST(RenderWipe, RefusesViewsThatDoNotMatch) {
  Image<Pixel8> input(6, 5), output(6, 5);
  Image<Pixel16> deep(6, 5);
  Image<Pixel8> shorter(6, 4);
  CountingHost host(input.View());
  const WipeSettings settings = testing::Settings(1, 0.5, 2, kToRight, 30, 0);
  WorldView narrow = output.View();
  // A stride of 5 is below the width of 6.
  narrow.stride = 5;
  WorldView null_base = output.View();
  null_base.base = nullptr;
  WorldView bad_depth = output.View();
  // 7 is not one of the three known depths.
  bad_depth.depth = static_cast<PixelDepth>(7);
  WorldView input_bad_depth = input.View();
  input_bad_depth.depth = static_cast<PixelDepth>(7);
  EXPECT_EQ(RenderWipe(settings, input.View(), deep.View(), host), kErrBadParameter);
  EXPECT_EQ(RenderWipe(settings, input.View(), shorter.View(), host), kErrBadParameter);
  EXPECT_EQ(RenderWipe(settings, input.View(), narrow, host), kErrBadParameter);
  EXPECT_EQ(RenderWipe(settings, input.View(), null_base, host), kErrBadParameter);
  EXPECT_EQ(RenderWipe(settings, input.View(), bad_depth, host), kErrBadParameter);
  // The depths match each other but are unknown, so the switch on depth refuses them.
  EXPECT_EQ(RenderWipe(settings, input_bad_depth, bad_depth, host), kErrBadParameter);
}

// A host whose maths goes astray must get an error, not a conversion of an
// impossible value or a table of a negative size.
class AstrayMathsHost : public CountingHost {
 public:
  using CountingHost::CountingHost;
  // When set, these replace the host's sin and ceil; cos and every other operation still come from
  // CountingHost.
  std::optional<double> sin_, ceil_;

 private:
  double Compute(Maths operation, double x, double y) override {
    if (operation == Maths::kSin && sin_) return *sin_;
    if (operation == Maths::kCeil && ceil_) return *ceil_;
    return CountingHost::Compute(operation, x, y);
  }
};

TEST(RenderWipe, RefusesHostMathsOffTheUnitCircleOrANegativeStripCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::optional<double> sin, ceil;
  } cases[] = {
      {"sin NaN", nan, std::nullopt},         {"sin 2", 2.0, std::nullopt},
      {"sin -1e12", -1e12, std::nullopt},     {"strip count -1", std::nullopt, -1.0},
      {"strip count 3e9", std::nullopt, 3e9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image<Pixel8> input(6, 5), output(6, 5);
    testing::FillPattern(input);
    AstrayMathsHost host(input.View());
    host.sin_ = c.sin;
    host.ceil_ = c.ceil;
    EXPECT_EQ(testing::Render(testing::Settings(1, 0.5, 2, kToRight, 30, 1), input, output, host),
              kErrBadParameter);
    EXPECT_EQ(output.pixels(), input.pixels());
  }
}

// Beyond 32768 pixels the last pixel has no 16.16 position.
TEST(RenderWipe, RefusesImagesBeyondTheReachOfFixedPositions) {
  // The last pixel is at x = 32768, and 32768 * 65536 = 2^31, one past the largest int32.
  Image<Pixel8> input(32769, 1), output(32769, 1);
  testing::FillPattern(input);
  CountingHost host(input.View());
  EXPECT_EQ(testing::Render(testing::Settings(1, 0.5, 2, kToRight, 30, 1), input, output, host),
            kErrBadParameter);
  EXPECT_EQ(output.pixels(), input.pixels());
}

TEST(RenderWipe, FirstSampleFailureIsReturnedAndStopsSampling) {
  for (double degrees : {0.0, 90.0, 41.0, 250.0}) {
    SCOPED_TRACE(degrees);
    Image<Pixel8> input(24, 16), clean(24, 16), failed(24, 16);
    testing::FillPattern(input);
    const WipeSettings settings = testing::Settings(1, 0.45, 5, kToRight, degrees, 1);
    CountingHost reference(input.View());
    ASSERT_EQ(testing::Render(settings, input, clean, reference), kErrNone);
    // More than three samples are needed so that the failure falls in the middle of the frame.
    ASSERT_GT(reference.samples, 3);

    CountingHost host(input.View());
    // The count of 3 below includes the failing sample, and no sample follows it.
    host.fail_from = 3;
    EXPECT_EQ(testing::Render(settings, input, failed, host), 1234);
    EXPECT_EQ(host.samples, 3);
    // The walk still finishes every row and reports progress 16 times after the failure.
    EXPECT_EQ(host.progress.size(), 16u);
    // Only the two samples that succeeded recoloured a pixel; every pixel
    // whose colour the clean frame kept is exactly as in the clean frame.
    int recoloured = 0;
    int same = 0;
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 24; ++x) {
        auto colour_kept = [&](const Pixel8& pixel) {
          const Pixel8& in = input.At(x, y);
          return pixel.red == in.red && pixel.green == in.green && pixel.blue == in.blue;
        };
        recoloured += !colour_kept(failed.At(x, y));
        if (colour_kept(clean.At(x, y))) {
          EXPECT_EQ(failed.At(x, y), clean.At(x, y)) << x << "," << y;
          ++same;
        }
      }
    }
    EXPECT_LE(recoloured, 2);
    // This keeps the exact-match check above from passing with nothing checked.
    EXPECT_GT(same, 0);
  }
}

TEST(RenderWipe, EmptyImageIsNothingToDo) {
  Image<Pixel8> input(0, 0), output(0, 0);
  // A 0x0 image may have no storage of its own, and a view with a null base is refused, so both
  // views point at this one-pixel buffer.
  std::vector<Pixel8> storage(1);
  WorldView in = input.View(), out = output.View();
  in.base = out.base = storage.data();
  CountingHost host(in);
  EXPECT_EQ(RenderWipe(testing::Settings(1, 0.5, 2, kToRight, 30, 1), in, out, host), kErrNone);
  EXPECT_TRUE(host.progress.empty());
}

// Sample positions on a wide frame leave 32 bits before folding; they must
// still be folded into the image (the stand-alone sampler refuses anything
// outside, which would show as a failure code).
TEST(RenderWipe, LargeObliqueFramesSampleInsideTheImage) {
  Image<Pixel8> input(30000, 2), output(30000, 2);
  testing::FillPattern(input);
  CountingHost host(input.View());
  EXPECT_EQ(testing::Render(testing::Settings(kModeNormal, 0.9, 1, kToLeft, 89.9, 1), input, output,
                            host),
            kErrNone);
  // Samples were taken and none failed, so every folded position lay inside the image.
  EXPECT_GT(host.samples, 0);
}

// A caller of RenderWipeBands that hands over, in each row's erased
// stretch, pixels that are anything but the input's: opaque, of random
// colours. Each band, once given back, is kept as the frame's output.
template <typename Pixel>
class PoisonedBands : public WipeBands {
 public:
  PoisonedBands(const Image<Pixel>& input, Image<Pixel>& output, std::int32_t band_rows)
      : input_(input), output_(output), band_rows_(band_rows) {}

  std::int32_t BandRows() override { return band_rows_; }
  // The band starts as the input's pixels. Only the reported stretch [first, end) of each row is
  // overwritten with opaque random colours, and every stretch is recorded in the order it was
  // asked for.
  void* BeginBand(std::int32_t first_row, std::int32_t end_row,
                  const ErasedColumns& erased) override {
    const std::int32_t width = input_.width();
    // assign may reallocate, so the returned pointer is valid only until the next BeginBand.
    band_.assign(static_cast<std::size_t>((end_row - first_row) * width), Pixel{});
    for (std::int32_t y = first_row; y < end_row; ++y) {
      const ColumnSpan stretch = erased.Row(y);
      stretches.push_back(stretch);
      for (std::int32_t x = 0; x < width; ++x) {
        Pixel& pixel = band_[static_cast<std::size_t>((y - first_row) * width + x)];
        pixel = input_.At(x, y);
        if (x >= stretch.first && x < stretch.end) {
          pixel.alpha = static_cast<decltype(pixel.alpha)>(PixelTraits<Pixel>::kFullScale);
          pixel.red = static_cast<decltype(pixel.red)>(random_());
          pixel.green = static_cast<decltype(pixel.green)>(random_());
          pixel.blue = static_cast<decltype(pixel.blue)>(random_());
        }
      }
    }
    return band_.data();
  }
  // Copies the band, as RenderWipeBands left it, into the same rows of the output.
  void EndBand(std::int32_t first_row, std::int32_t end_row) override {
    for (std::int32_t y = first_row; y < end_row; ++y) {
      for (std::int32_t x = 0; x < input_.width(); ++x) {
        output_.At(x, y) = band_[static_cast<std::size_t>((y - first_row) * input_.width() + x)];
      }
    }
  }

  std::vector<ColumnSpan> stretches;  ///< each row's, in the order asked

 private:
  const Image<Pixel>& input_;
  Image<Pixel>& output_;
  std::int32_t band_rows_;
  std::vector<Pixel> band_;
  // A fixed seed makes the poisoned colours the same on every run.
  std::mt19937 random_{5};
};

// The stretches RenderWipeBands says it erases whole: handed over as
// anything, they come out with alpha 0, and every other pixel as
// RenderWipe draws it. Each stretch lies at one end of its row, and the
// wipes in progress do erase some.
template <typename Pixel>
void CheckErasedStretches() {
  // One generator drives both the input pixels and the choice of displacement, so the whole sweep
  // repeats exactly.
  std::mt19937 random(77);
  std::int64_t erased_pixels = 0;
  for (const double degrees : {0.0, 90.0, 180.0, 270.0, 0.5, 30.0, 89.9, 120.0, 200.7, 300.0}) {
    for (const double completion : {0.0, 0.05, 0.3, 0.5, 0.9, 0.999, 1.0}) {
      for (const std::int32_t mode : {kModeNormal, kModeConstant}) {
        for (const std::int32_t direction_mode : {kToRight, kToLeft}) {
          for (const double width : {1.0, 2.5, 6.0}) {
            const std::int32_t displace = random() % 2 == 0 ? 1 : 0;
            const WipeSettings settings =
                testing::Settings(mode, completion, width, direction_mode, degrees, displace);
            SCOPED_TRACE(std::to_string(degrees) + " degrees, completion " +
                         std::to_string(completion) + ", mode " + std::to_string(mode) +
                         ", direction mode " + std::to_string(direction_mode) + ", width " +
                         std::to_string(width));
            Image<Pixel> input(29, 17);
            for (std::int32_t y = 0; y < input.height(); ++y) {
              for (std::int32_t x = 0; x < input.width(); ++x) {
                Pixel& pixel = input.At(x, y);
                pixel.alpha = static_cast<decltype(pixel.alpha)>(random());
                pixel.red = static_cast<decltype(pixel.red)>(random());
                pixel.green = static_cast<decltype(pixel.green)>(random());
                pixel.blue = static_cast<decltype(pixel.blue)>(random());
              }
            }
            // The expected image comes from RenderWipe and the banded image from RenderWipeBands,
            // both starting as copies of the input.
            Image<Pixel> expected = input, banded = input;
            StandaloneHost host(input.View());
            ASSERT_EQ(RenderWipe(settings, input.View(), expected.View(), host), kErrNone);
            PoisonedBands<Pixel> bands(input, banded, 4);
            StandaloneHost band_host(input.View());
            ASSERT_EQ(RenderWipeBands(settings, input.View(), bands, band_host), kErrNone);
            // RenderWipeBands must ask for the stretch of each row exactly once.
            ASSERT_EQ(bands.stretches.size(), static_cast<std::size_t>(input.height()));
            for (std::int32_t y = 0; y < input.height(); ++y) {
              const ColumnSpan stretch = bands.stretches[static_cast<std::size_t>(y)];
              if (stretch.end > stretch.first) {
                EXPECT_TRUE(stretch.first == 0 || stretch.end == input.width()) << "row " << y;
                erased_pixels += stretch.end - stretch.first;
              }
              for (std::int32_t x = 0; x < input.width(); ++x) {
                const Pixel& actual = banded.At(x, y);
                if (x >= stretch.first && x < stretch.end) {
                  ASSERT_EQ(actual.alpha, 0) << "pixel " << x << "," << y;
                } else {
                  // Pixels outside the stretch are compared byte for byte with RenderWipe's
                  // output.
                  ASSERT_EQ(std::memcmp(&actual, &expected.At(x, y), sizeof actual), 0)
                      << "pixel " << x << "," << y;
                }
              }
            }
          }
        }
      }
    }
  }
  // Across all the combinations, at least one pixel must have been reported as erased, so the
  // check is not empty.
  EXPECT_GT(erased_pixels, 0);
}

TEST(RenderWipeBands, ErasedStretchesNeedNotHoldTheInput) {
  // Only the 8-bit and 16-bit pixel types are run here.
  CheckErasedStretches<Pixel8>();
  CheckErasedStretches<Pixel16>();
}

}  // namespace
}  // namespace quillmarch
