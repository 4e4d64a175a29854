// A host whose maths go astray (a fault, but in someone else's process) must
// get kErrBadParameter with the output still the copy, never a conversion of
// an impossible value or a read outside the strip table; and what the engine
// computes itself must not depend on the host at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/parameters.h"
#include "tests/engine/reference_walk.h"
#include "tests/engine/test_support.h"

namespace quillmarch {
namespace {

using testing::CountingHost;
using testing::Image;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The C library's maths, except one operation that returns `value`.
class AstrayHost : public CountingHost {
 public:
  using Op = Maths;
  AstrayHost(const WorldView& input, Op op, double value)
      : CountingHost(input), op_(op), value_(value) {}

 private:
  double Compute(Op op, double x, double y) override {
    return op == op_ ? value_ : CountingHost::Compute(op, x, y);
  }
  Op op_;
  double value_;
};

using Op = AstrayHost::Op;

WipeSettings Settings(std::int32_t mode, double degrees, std::int32_t displace = 1) {
  return testing::Settings(mode, 0.4, 3, kToRight, degrees, displace);
}

// Values that reach a conversion or an index when trusted: the strip count
// sizes the table and the Constant front's floor picks its entry (a floor of
// -1 read the entry before the table), sin and cos scale every projection.
TEST(AstrayHostMaths, AreRefusedBeforeThePixelsChange) {
  const struct {
    const char* name;
    Op op;
    double value;
    std::int32_t mode;
    double degrees;
  } cases[] = {
      {"floor -1, Constant", Op::kFloor, -1.0, kModeConstant, 30},
      {"floor NaN, Constant", Op::kFloor, kNaN, kModeConstant, 30},
      {"floor +inf, Constant", Op::kFloor, kInf, kModeConstant, 130},
      {"floor 1e300, Constant", Op::kFloor, 1e300, kModeConstant, 230},
      {"floor -1e300, Constant", Op::kFloor, -1e300, kModeConstant, 330},
      {"floor 2.5, Constant", Op::kFloor, 2.5, kModeConstant, 30},
      {"ceil -1", Op::kCeil, -1.0, kModeNormal, 30},
      {"ceil NaN", Op::kCeil, kNaN, kModeNormal, 30},
      {"ceil +inf", Op::kCeil, kInf, kModeNormal, 30},
      {"ceil 3e9", Op::kCeil, 3e9, kModeNormal, 30},
      {"ceil one too many", Op::kCeil, 6.0, kModeConstant, 30},
      {"ceil 0.5, axis", Op::kCeil, 0.5, kModeNormal, 90},
      {"ceil -1, axis", Op::kCeil, -1.0, kModeNormal, 0},
      {"sin NaN", Op::kSin, kNaN, kModeNormal, 30},
      {"sin 3, axis", Op::kSin, 3.0, kModeNormal, 90},
      {"cos -inf", Op::kCos, -kInf, kModeNormal, 30},
      {"cos 1e12, axis", Op::kCos, 1e12, kModeNormal, 180},
      {"tan NaN", Op::kTan, kNaN, kModeNormal, 30},
      {"tan NaN, Constant", Op::kTan, kNaN, kModeConstant, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image<Pixel16> input(13, 8, 1), output(13, 8, 1);
    testing::FillPattern(input);
    AstrayHost host(input.View(), c.op, c.value);
    EXPECT_EQ(testing::Render(Settings(c.mode, c.degrees), input, output, host), kErrBadParameter);
    EXPECT_EQ(output.pixels(), input.pixels());
    EXPECT_EQ(host.samples, 0);
    EXPECT_TRUE(host.progress.empty());
  }
}

// A tan gone astray in a way that still leaves every number finite gives a
// wrong table that no check can tell from a right one; it must still end in
// a clean result, never outside the image or the table.
TEST(AstrayHostMaths, AnyTanEndsCleanly) {
  for (const double tan : {0.0, -0.0, kInf, -kInf, 1e300, -1e300, 1e-300, -7.0}) {
    for (const std::int32_t mode : {kModeNormal, kModeConstant}) {
      SCOPED_TRACE(std::to_string(tan) + " mode " + std::to_string(mode));
      Image<PixelFloat> input(11, 9), output(11, 9);
      testing::FillPattern(input);
      AstrayHost host(input.View(), Op::kTan, tan);
      const std::int32_t result = testing::Render(Settings(mode, 40), input, output, host);
      EXPECT_TRUE(result == kErrNone || result == kErrBadParameter) << result;
      if (result == kErrBadParameter) {
        EXPECT_EQ(output.pixels(), input.pixels());
      }
    }
  }
}

// The walks compute floor and fmod themselves (both are exact, so a correct
// host gives the same); a host's wrong floor or fmod cannot reach them.
TEST(AstrayHostMaths, TheWalksNeverAskForFloorOrFmod) {
  for (const double degrees : {0.0, 90.0, 30.0, 250.0}) {
    for (const Op op : {Op::kFloor, Op::kFmod}) {
      SCOPED_TRACE(degrees);
      Image<Pixel8> input(17, 12, 2), expected(17, 12, 2), output(17, 12, 2);
      testing::FillPattern(input);
      CountingHost correct(input.View());
      AstrayHost astray(input.View(), op, -1.0);
      ASSERT_EQ(testing::Render(Settings(kModeNormal, degrees), input, expected, correct),
                kErrNone);
      ASSERT_EQ(testing::Render(Settings(kModeNormal, degrees), input, output, astray), kErrNone);
      EXPECT_EQ(output.pixels(), expected.pixels());
    }
  }
}

// 30000 pixels on a side: sample positions far beyond 16384 pixels still fold
// exactly into the image, at every depth, along the long side and across it.
template <typename Pixel>
class ThinLayers : public ::testing::Test {};
using PixelTypes = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
TYPED_TEST_SUITE(ThinLayers, PixelTypes);

TYPED_TEST(ThinLayers, RenderAsTheLiteralWalkDoes) {
  using Pixel = TypeParam;
  int samples = 0;
  for (const auto& [width, height] : {std::pair{30000, 3}, std::pair{3, 30000}}) {
    for (const double degrees : {0.0, 90.0, 270.0, 89.9, 33.0}) {
      for (const std::int32_t direction_mode : {kToRight, kToLeft}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " +
                     std::to_string(degrees) + " direction mode " + std::to_string(direction_mode));
        Image<Pixel> input(width, height), fast(width, height), literal(width, height);
        testing::FillPattern(input);
        const WipeSettings settings =
            testing::Settings(kModeNormal, 0.7, 2, direction_mode, degrees, 1);
        CountingHost fast_host(input.View()), literal_host(input.View());
        ASSERT_EQ(testing::Render(settings, input, fast, fast_host), kErrNone);
        for (std::int32_t y = 0; y < height; ++y) {
          for (std::int32_t x = 0; x < width; ++x) literal.At(x, y) = input.At(x, y);
        }
        ASSERT_EQ(RenderWipeReference(settings, input.View(), literal.View(), literal_host),
                  kErrNone);
        EXPECT_TRUE(fast.pixels() == literal.pixels());
        EXPECT_EQ(fast_host.samples, literal_host.samples);
        samples += fast_host.samples;
      }
    }
  }
  EXPECT_GT(samples, 0);
}

}  // namespace
}  // namespace quillmarch
