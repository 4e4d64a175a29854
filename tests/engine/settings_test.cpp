/*
 * Checks how DeriveWipeSettings turns a host's raw values into WipeSettings: the completion
 * fraction from a 16.16 percentage, the strip width scaled by the horizontal downsample num/den
 * and held at one or more, the direction folded into a quadrant by the remainder function the
 * caller passes, and the mode choices copied through. Most cases go through Derive, which fixes
 * the other choices and uses the standard fmod.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/fixed_point.h"
#include "engine/wipe_engine.h"

namespace quillmarch {
namespace {

// Wraps std::fmod as a plain function so it can be handed to DeriveWipeSettings as the remainder.
double StdFmod(double x, double y) { return std::fmod(x, y); }

WipeSettings Derive(std::int32_t num, std::uint32_t den, Fixed completion, double width,
                    Fixed direction) {
  // Mode 2, direction mode 1 and displace 1 are fixed; only the values under test vary.
  return DeriveWipeSettings(num, den, 2, completion, width, 1, direction, 1, StdFmod);
}

TEST(DeriveWipeSettings, CompletionIsExactAtBothEnds) {
  EXPECT_EQ(Derive(1, 1, 0, 20, 0).completion, 0.0);
  // 6553600 is 100 in 16.16, so a full completion comes out as exactly 1.
  EXPECT_EQ(Derive(1, 1, 6553600, 20, 0).completion, 1.0);
  // Divide by 65536 first, then multiply by 0.01: 0.5 * 0.01.
  EXPECT_EQ(Derive(1, 1, 32768, 20, 0).completion, 0.5 * 0.01);
  EXPECT_EQ(Derive(1, 1, 32768, 20, 0).completion, 0.005);
}

TEST(DeriveWipeSettings, WidthScalesWithTheHorizontalDownsampleAndIsAtLeastOne) {
  struct Case {
    std::int32_t num;
    std::uint32_t den;
    double width, scale, expected;
  };
  // In {1, 8, 4.0}, 4 × 0.125 = 0.5, which is raised to the floor of one; a width of 0.999 at full
  // scale is raised the same way.
  const Case cases[] = {
      {1, 1, 20.0, 1.0, 20.0}, {1, 2, 20.0, 0.5, 10.0}, {1, 8, 4.0, 0.125, 1.0},
      {1, 4, 4.0, 0.25, 1.0},  {2, 4, 20.0, 0.5, 10.0}, {1, 1, 0.999, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.num << "/" << c.den << " width " << c.width);
    const WipeSettings s = Derive(c.num, c.den, 0, c.width, 0);
    EXPECT_EQ(s.scale, c.scale);
    EXPECT_EQ(s.width, c.expected);
  }
}

TEST(DeriveWipeSettings, DirectionIsNormalisedIntoQuadrants) {
  constexpr double kDegree = 0.017453292519943295;
  struct Case {
    Fixed value;
    double degrees;
    std::int32_t quadrant;
    std::uint8_t axis_aligned;
  };
  // Values are 16.16 degrees; 5898239 is one unit below 90, so it stays in quadrant 1 and is not
  // axis aligned, while 5898240 is 90 exactly and starts quadrant 2.
  const Case cases[] = {
      {0, 0.0, 1, 1},
      {-90 * kFixedOne, 270.0, 4, 1},
      {450 * kFixedOne, 90.0, 2, 1},
      {720 * kFixedOne, 0.0, 1, 1},
      {-360 * kFixedOne, -0.0, 1, 1},  // a negative zero stays, and counts as 0
      {5898239, 89.9999847412109375, 1, 0},
      {5898240, 90.0, 2, 1},
      {180 * kFixedOne, 180.0, 3, 1},
      {23592959, 359.9999847412109375, 4, 0},
      {30 * kFixedOne, 30.0, 1, 0},
      {-30 * kFixedOne, 330.0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "direction value " << c.value);
    const WipeSettings s = Derive(1, 1, 0, 20, c.value);
    EXPECT_EQ(s.quadrant, c.quadrant);
    EXPECT_EQ(s.axis_aligned, c.axis_aligned);
    // The angle is expected in radians, the folded degrees times kDegree, and compared exactly
    // rather than within a tolerance.
    EXPECT_EQ(s.angle, c.degrees * kDegree);
    EXPECT_EQ(std::signbit(s.angle), std::signbit(c.degrees));
  }
  // A negative remainder gains a full turn, so -90 lands on 270, while a negative zero is left as
  // it is.
  EXPECT_EQ(Derive(1, 1, 0, 20, -90 * kFixedOne).angle, 270.0 * kDegree);
}

TEST(DeriveWipeSettings, UsesTheGivenRemainder) {
  // The host's own fmod is what counts; a remainder that answers 45 shows it
  // is the one used.
  const WipeSettings s =
      DeriveWipeSettings(1, 1, 1, 0, 20, 1, 0, 0, [](double, double) { return 45.0; });
  // Direction 0 with a remainder answering 45 gives quadrant 1 and not axis aligned, which only
  // the passed function can produce.
  EXPECT_EQ(s.quadrant, 1);
  EXPECT_EQ(s.axis_aligned, 0);
}

TEST(DeriveWipeSettings, CopiesChoicesUnchecked) {
  const WipeSettings s = DeriveWipeSettings(1, 1, 2, 0, 20, 2, 0, 0, StdFmod);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.direction_mode, 2);
  EXPECT_EQ(s.displace, 0);
  EXPECT_EQ(DeriveWipeSettings(1, 1, 7, 0, 20, 9, 0, 1, StdFmod).mode, 7);
  EXPECT_EQ(DeriveWipeSettings(1, 1, 1, 0, 20, 1, 0, 1, StdFmod).displace, 1);
}

TEST(DeriveWipeSettings, ValuesNoHostSendsStayRecognisable) {
  // A zero denominator or a NaN width is not caught here; the engine refuses
  // the record later instead of dividing by it.
  EXPECT_TRUE(std::isinf(Derive(1, 0, 0, 20, 0).scale));
  EXPECT_TRUE(std::isnan(Derive(0, 0, 0, 20, 0).scale));
  EXPECT_TRUE(std::isnan(Derive(1, 1, 0, std::nan(""), 0).width));
}

}  // namespace
}  // namespace quillmarch
