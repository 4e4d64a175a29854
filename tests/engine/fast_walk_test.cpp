// The fast walk against the literal one: the same pixels (bit for bit, NaN
// for NaN, the records past the width included), the same result, the same
// sample calls in the same order, the same progress reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/fixed_point.h"
#include "engine/parameters.h"
#include "tests/engine/reference_walk.h"
#include "tests/engine/test_support.h"

namespace quillmarch {
namespace {

using testing::Image;

// Records every call the engine makes, maths included; the sampler fails
// from its `fail_from`-th call on when asked to.
class RecordingHost : public testing::CountingHost {
 public:
  RecordingHost(const WorldView& input, int fail_from_call) : CountingHost(input) {
    fail_from = fail_from_call;
    fail_code = 3210;
  }
};

struct Case {
  RawParams params;
  std::int32_t width, height, padding;
  int fail_from = 0;
};

std::string Describe(const Case& c) {
  const RawParams& params = c.params;
  return std::to_string(c.width) + "x" + std::to_string(c.height) + "+" +
         std::to_string(c.padding) + " mode " + std::to_string(params.mode) + " completion " +
         std::to_string(params.completion) + " width " + std::to_string(params.width) + " at " +
         std::to_string(params.downsample_num) + "/" + std::to_string(params.downsample_den) +
         " direction mode " + std::to_string(params.direction_mode) + " direction " +
         std::to_string(params.direction) + " displace " + std::to_string(params.displace) +
         " fail from " + std::to_string(c.fail_from);
}

template <typename Pixel>
void FillRandom(Image<Pixel>& image, std::mt19937& random) {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      Pixel& pixel = image.At(x, y);
      auto channel = [&]() -> decltype(pixel.alpha) {
        if constexpr (std::is_same_v<Pixel, PixelFloat>) {
          // Values outside [0, 1], signed zeros, infinities and NaN pass
          // through the float rules unclamped and must come out alike.
          static const float kOdd[] = {-0.0f,
                                       0.0f,
                                       1.0f,
                                       -1.5f,
                                       7.25f,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       1e-40f};
          if (random() % 4 == 0) return kOdd[random() % std::size(kOdd)];
          return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        } else {
          return static_cast<decltype(pixel.alpha)>(random());
        }
      };
      pixel.alpha = channel();
      pixel.red = channel();
      pixel.green = channel();
      pixel.blue = channel();
    }
  }
}

template <typename Pixel>
void ExpectSameAsReference(const Case& c, std::mt19937& random, long* maths_calls = nullptr) {
  SCOPED_TRACE(Describe(c));
  Image<Pixel> input(c.width, c.height, c.padding);
  FillRandom(input, random);
  Image<Pixel> fast_output = input;
  Image<Pixel> reference_output = input;
  const WipeSettings settings = DeriveWipeSettings(c.params);

  RecordingHost fast_host(input.View(), c.fail_from);
  RecordingHost reference_host(input.View(), c.fail_from);
  const std::int32_t fast = RenderWipe(settings, input.View(), fast_output.View(), fast_host);
  const std::int32_t reference =
      RenderWipeReference(settings, input.View(), reference_output.View(), reference_host);

  EXPECT_EQ(fast, reference);
  const auto& fast_pixels = fast_output.pixels();
  const auto& reference_pixels = reference_output.pixels();
  ASSERT_EQ(fast_pixels.size(), reference_pixels.size());
  const bool same = fast_pixels == reference_pixels;
  if (!same) {
    for (std::size_t i = 0; i < fast_pixels.size(); ++i) {
      if (!(fast_pixels[i] == reference_pixels[i])) {
        ADD_FAILURE() << "first different record: row "
                      << i / static_cast<std::size_t>(input.stride()) << ", column "
                      << i % static_cast<std::size_t>(input.stride());
        break;
      }
    }
  }
  EXPECT_TRUE(fast_host.sample_positions == reference_host.sample_positions);
  EXPECT_EQ(fast_host.samples_outside, 0);
  EXPECT_TRUE(fast_host.progress == reference_host.progress);
  // At most 64 host maths calls per row; the walk asks for none per pixel.
  EXPECT_LE(fast_host.MathsCalls(), 64L * c.height);
  if (maths_calls != nullptr) *maths_calls = fast_host.MathsCalls();
}

void ExpectSameAtEveryDepth(const Case& c, std::mt19937& random) {
  ExpectSameAsReference<Pixel8>(c, random);
  ExpectSameAsReference<Pixel16>(c, random);
  ExpectSameAsReference<PixelFloat>(c, random);
}

Fixed Degrees(double degrees) { return RoundToFixed(degrees); }
Fixed Percent(double percent) { return RoundToFixed(percent); }

RawParams Params(std::int32_t mode, Fixed completion, double width, std::int32_t direction_mode,
                 Fixed direction, std::int32_t displace) {
  RawParams params;
  params.mode = mode;
  params.completion = completion;
  params.width = width;
  params.direction_mode = direction_mode;
  params.direction = direction;
  params.displace = displace;
  return params;
}

// Directions where the walk's runs are most easily got wrong: exact axes
// (where sin and cos leave a rounding residue), a hair off each axis, every
// quadrant, several turns either way, and -360 degrees, which makes a
// negative zero.
const Fixed kDirections[] = {
    0,
    Degrees(90),
    Degrees(180),
    Degrees(270),
    Degrees(-360),
    Degrees(720),
    Degrees(-90),
    1,
    -1,
    Degrees(90) + 1,
    Degrees(90) - 1,
    Degrees(180) + 1,
    Degrees(270) - 1,
    Degrees(45),
    Degrees(135),
    Degrees(225),
    Degrees(315),
    Degrees(30),
    Degrees(89.5),
    Degrees(0.5),
    Degrees(-1000.3),
    Degrees(3 * 360 + 200.7),
};

TEST(FastWalk, MatchesTheReferenceOnChosenFrames) {
  std::mt19937 random(12345);
  // Widths: below a pixel's diagonal, 1 exactly, ordinary, wider than the image.
  const double widths[] = {1.0, 1.3, 2.0, 4.5, 20.0, 1000.0};
  // Completions: a hair above 0, a strip exactly finished at 2 and 4 strips,
  // plain values, and 1 - 1/65536 percent.
  const Fixed completions[] = {
      1, Percent(25), Percent(50), Percent(37.5), Percent(100) - 1, Percent(100)};
  for (const Fixed direction : kDirections) {
    for (const double width : widths) {
      for (const Fixed completion : completions) {
        for (const std::int32_t mode : {kModeNormal, kModeConstant}) {
          const std::int32_t direction_mode = (completion & 1) != 0 ? kToLeft : kToRight;
          Case c{Params(mode, completion, width, direction_mode, direction,
                        static_cast<std::int32_t>(random() % 2)),
                 static_cast<std::int32_t>(1 + random() % 23),
                 static_cast<std::int32_t>(1 + random() % 17),
                 static_cast<std::int32_t>(random() % 3)};
          ExpectSameAsReference<Pixel8>(c, random);
          c.params.direction_mode = kToLeft + kToRight - direction_mode;
          c.params.displace = 1 - c.params.displace;
          ExpectSameAsReference<PixelFloat>(c, random);
        }
      }
    }
  }
}

TEST(FastWalk, MatchesTheReferenceOnRandomFrames) {
  std::mt19937 random(2024);
  for (int round = 0; round < 600; ++round) {
    Case c{};
    c.params = Params(
        static_cast<std::int32_t>(1 + random() % 2), static_cast<Fixed>(random() % 6553601),
        std::uniform_real_distribution<double>(1.0, 60.0)(random),
        static_cast<std::int32_t>(1 + random() % 2),
        random() % 3 == 0 ? kDirections[random() % std::size(kDirections)]
                          : static_cast<Fixed>(random() % (1440 * kFixedOne)) - 720 * kFixedOne,
        static_cast<std::int32_t>(random() % 2));
    // Downsampling: strips 1 pixel wide (4 at 1/4) and narrower ones raised to 1.
    if (round % 7 == 0) {
      c.params.width = 4.0;
      c.params.downsample_den = 4 + static_cast<std::uint32_t>(random() % 5);
    }
    switch (round % 5) {
      case 0:  // a single row or column, up to several thousand pixels
        c.width = static_cast<std::int32_t>(1 + random() % 3000);
        c.height = 1;
        if (random() % 2) std::swap(c.width, c.height);
        break;
      case 1:
        c.width = c.height = 1;
        break;
      default:
        c.width = static_cast<std::int32_t>(1 + random() % 70);
        c.height = static_cast<std::int32_t>(1 + random() % 50);
        break;
    }
    c.padding = static_cast<std::int32_t>(random() % 4);
    if (random() % 3 == 0) c.fail_from = static_cast<int>(1 + random() % 40);
    ExpectSameAtEveryDepth(c, random);
  }
}

// Fronts exactly on a pixel: at 0 degrees the projections are whole numbers,
// so completions k / (strip count * extent) put the front on pixel rows.
TEST(FastWalk, MatchesTheReferenceWithFrontsOnPixels) {
  std::mt19937 random(77);
  for (const Fixed direction : {Fixed{0}, Degrees(90), Degrees(180), Degrees(270)}) {
    for (std::int32_t step = 0; step <= 32; ++step) {
      // 16 x 9 with width 4: 4 strips; at 90 degrees 3 strips over 15 columns.
      const Fixed completion = static_cast<Fixed>(6553600LL * step / 32);
      Case c{Params(kModeNormal, completion, 4.0, step % 2 ? kToLeft : kToRight, direction,
                    step % 3 == 0 ? 1 : 0),
             16, 9, 2};
      ExpectSameAtEveryDepth(c, random);
    }
  }
}

// A strip not yet started lets the first-line rule erase its edge pixels only
// where the previous strip's front has run more than half a pixel: completions
// that put extent × (local + 1) on 0.5, and one step either side, for every
// strip of 16 x 9 frames (4 strips over 8 rows, or 2 over 15 columns).
TEST(FastWalk, MatchesTheReferenceWhereAStripIsHalfAPixelFromStarting) {
  std::mt19937 random(31);
  struct Layout {
    double strips, along_extent;
  };
  for (const Layout layout : {Layout{4, 8}, Layout{2, 15}}) {
    for (double strip = 0; strip < layout.strips; ++strip) {
      const Fixed nearest = Percent(100.0 * (strip + 0.5 / layout.along_extent) / layout.strips);
      for (const Fixed direction : {Fixed{0}, Degrees(90), Degrees(180), Degrees(270)}) {
        for (const Fixed step : {-1, 0, 1}) {
          Case c{Params(kModeNormal, nearest + step, 4.0, step < 0 ? kToLeft : kToRight, direction,
                        step == 0 ? 1 : 0),
                 16, 9, 1};
          ExpectSameAtEveryDepth(c, random);
        }
      }
    }
  }
}

TEST(FastWalk, MatchesTheReferenceOnWideRows) {
  std::mt19937 random(5);
  for (const Fixed direction : {Degrees(90), Degrees(0.5), Degrees(30), Degrees(179.9), 1}) {
    Case c{Params(kModeNormal, Percent(41.3), 20.0, kToRight, direction, 1), 4000, 7, 3};
    ExpectSameAtEveryDepth(c, random);
    c.params.mode = kModeConstant;
    c.params.direction_mode = kToLeft;
    c.params.displace = 0;
    ExpectSameAtEveryDepth(c, random);
  }
}

// The driver's own work (its checks, the clamping, the completion 0 and 1
// shortcuts, erase-all) done by the reference in its own code: settings and
// views that no host sends, and the ends of the completion, give the same
// result and the same pixels, so a change to either in the fast path alone
// fails here.
TEST(FastWalk, MatchesTheReferenceOnEveryCheckAndShortcut) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Variant {
    const char* name;
    void (*settings)(WipeSettings&);
    void (*view)(WorldView& input, WorldView& output);
  };
  auto same = [](WipeSettings&) {};
  auto views = [](WorldView&, WorldView&) {};
  const Variant variants[] = {
      {"as sent", same, views},
      {"mode 0", [](WipeSettings& s) { s.mode = 0; }, views},
      {"mode 3", [](WipeSettings& s) { s.mode = 3; }, views},
      {"direction mode 0", [](WipeSettings& s) { s.direction_mode = 0; }, views},
      {"direction mode 3", [](WipeSettings& s) { s.direction_mode = 3; }, views},
      {"quadrant 0", [](WipeSettings& s) { s.quadrant = 0; }, views},
      {"quadrant 5", [](WipeSettings& s) { s.quadrant = 5; }, views},
      {"scale 0", [](WipeSettings& s) { s.scale = 0.0; }, views},
      {"scale -1", [](WipeSettings& s) { s.scale = -1.0; }, views},
      {"scale NaN", [](WipeSettings& s) { s.scale = kNaN; }, views},
      {"scale infinite", [](WipeSettings& s) { s.scale = kInf; }, views},
      {"width 0.5", [](WipeSettings& s) { s.width = 0.5; }, views},
      {"width NaN", [](WipeSettings& s) { s.width = kNaN; }, views},
      {"width infinite", [](WipeSettings& s) { s.width = kInf; }, views},
      {"angle NaN", [](WipeSettings& s) { s.angle = kNaN; }, views},
      {"angle infinite", [](WipeSettings& s) { s.angle = -kInf; }, views},
      {"completion NaN", [](WipeSettings& s) { s.completion = kNaN; }, views},
      {"completion -0.5", [](WipeSettings& s) { s.completion = -0.5; }, views},
      {"completion -0", [](WipeSettings& s) { s.completion = -0.0; }, views},
      {"completion 0", [](WipeSettings& s) { s.completion = 0.0; }, views},
      {"completion 1", [](WipeSettings& s) { s.completion = 1.0; }, views},
      {"completion 1.5", [](WipeSettings& s) { s.completion = 1.5; }, views},
      {"completion infinite", [](WipeSettings& s) { s.completion = kInf; }, views},
      {"no input", same, [](WorldView& in, WorldView&) { in.base = nullptr; }},
      {"no output", same, [](WorldView&, WorldView& out) { out.base = nullptr; }},
      {"width -1", same, [](WorldView& in, WorldView& out) { in.width = out.width = -1; }},
      {"height -1", same, [](WorldView& in, WorldView& out) { in.height = out.height = -1; }},
      {"no columns", same, [](WorldView& in, WorldView& out) { in.width = out.width = 0; }},
      {"no rows", same, [](WorldView& in, WorldView& out) { in.height = out.height = 0; }},
      {"short stride", same, [](WorldView& in, WorldView&) { in.stride = in.width - 1; }},
      {"short output stride", same, [](WorldView&, WorldView& out) { out.stride = out.width - 1; }},
      {"too wide", same,
       [](WorldView& in, WorldView& out) { in.width = out.width = kMostPixelsPerSide + 1; }},
      {"too tall", same,
       [](WorldView& in, WorldView& out) { in.height = out.height = kMostPixelsPerSide + 1; }},
      {"depths differ", same, [](WorldView&, WorldView& out) { out.depth = PixelDepth::Depth16; }},
      {"widths differ", same, [](WorldView&, WorldView& out) { --out.width; }},
      {"heights differ", same, [](WorldView&, WorldView& out) { --out.height; }},
      {"no depth", same,
       [](WorldView& in, WorldView& out) { in.depth = out.depth = static_cast<PixelDepth>(7); }},
  };
  std::mt19937 random(404);
  for (const double degrees : {0.0, 90.0, 33.0, 200.7}) {
    for (const Variant& variant : variants) {
      SCOPED_TRACE(std::string(variant.name) + " at " + std::to_string(degrees) + " degrees");
      Image<PixelFloat> input(9, 7, 1);
      FillRandom(input, random);
      Image<PixelFloat> fast_output = input, reference_output = input;
      WipeSettings settings = testing::Settings(kModeConstant, 0.4, 2.5, kToLeft, degrees, 1);
      variant.settings(settings);
      WorldView in = input.View(), fast_view = fast_output.View(),
                reference_view = reference_output.View();
      WorldView unused = in;
      variant.view(in, fast_view);
      variant.view(unused, reference_view);
      RecordingHost fast_host(input.View(), 0), reference_host(input.View(), 0);
      EXPECT_EQ(RenderWipe(settings, in, fast_view, fast_host),
                RenderWipeReference(settings, in, reference_view, reference_host));
      EXPECT_TRUE(fast_output.pixels() == reference_output.pixels());
      EXPECT_TRUE(fast_host.sample_positions == reference_host.sample_positions);
      EXPECT_TRUE(fast_host.progress == reference_host.progress);
    }
  }
}

}  // namespace
}  // namespace quillmarch
