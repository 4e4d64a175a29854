// The two-clip unit against the plain way to the same frame: both clips read
// into the engine's records, the outgoing one wiped by RenderWipe, laid over
// the incoming one by CompositeOver pixel by pixel and written back in the
// host's layout. RenderWipe and CompositeOver are the references; everything
// else the plain way needs (channel order, premultiplication, rows) is
// written again here, so that a fault in the unit's own handling shows.
#include "engine/two_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/composite.h"
#include "engine/fixed_point.h"
#include "engine/over_row.h"
#include "engine/parameters.h"
#include "engine/pixel_ops.h"
#include "engine/standalone_host.h"
#include "engine/wipe_engine.h"

namespace quillmarch {
namespace {

template <typename Pixel>
using ChannelOf = typename PixelTraits<Pixel>::Channel;

// Bytes after each row that no call may touch.
constexpr std::byte kPaddingMark{0x5a};

// One clip in a host's memory: rows `pitch` bytes apart, with padding after
// each row, stored top-down or bottom-up.
template <typename Pixel>
struct HostClip {
  HostClip(std::int32_t clip_width, std::int32_t clip_height, bool rows_up)
      : width(clip_width),
        height(clip_height),
        // A padding of three channels: the rows are not a whole number of
        // pixels apart.
        pitch(static_cast<std::ptrdiff_t>(clip_width) * static_cast<std::ptrdiff_t>(sizeof(Pixel)) +
              3 * static_cast<std::ptrdiff_t>(sizeof(ChannelOf<Pixel>))),
        bytes(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(clip_height),
              kPaddingMark),
        bottom_up(rows_up) {}

  std::byte* Row(std::int32_t y) {
    const std::int32_t stored = bottom_up ? height - 1 - y : y;
    return bytes.data() + static_cast<std::ptrdiff_t>(stored) * pitch;
  }
  const std::byte* Row(std::int32_t y) const { return const_cast<HostClip*>(this)->Row(y); }
  ClipImage Image() const { return {Row(0), bottom_up ? -pitch : pitch}; }
  ClipTarget Target() { return {Row(0), bottom_up ? -pitch : pitch}; }

  std::int32_t width, height;
  std::ptrdiff_t pitch;
  std::vector<std::byte> bytes;
  bool bottom_up;
};

// The channels of a pixel in memory order for the format.
template <typename Pixel>
void ReadChannels(const std::byte* at, ChannelOrder order, ChannelOf<Pixel>& alpha,
                  ChannelOf<Pixel>& red, ChannelOf<Pixel>& green, ChannelOf<Pixel>& blue) {
  ChannelOf<Pixel> c[4];
  std::memcpy(c, at, sizeof c);
  if (order == ChannelOrder::kArgb) {
    alpha = c[0], red = c[1], green = c[2], blue = c[3];
  } else {
    red = c[0], green = c[1], blue = c[2], alpha = c[3];
  }
}

template <typename Pixel>
void WriteChannels(std::byte* at, ChannelOrder order, ChannelOf<Pixel> alpha, ChannelOf<Pixel> red,
                   ChannelOf<Pixel> green, ChannelOf<Pixel> blue) {
  ChannelOf<Pixel> c[4];
  if (order == ChannelOrder::kArgb) {
    c[0] = alpha, c[1] = red, c[2] = green, c[3] = blue;
  } else {
    c[0] = red, c[1] = green, c[2] = blue, c[3] = alpha;
  }
  std::memcpy(at, c, sizeof c);
}

// The unit's premultiplication rule, literally: straight = colour × full
// scale ÷ alpha, rounded to nearest and at most full scale at integer
// depths; alpha 0 has colour 0. Back: colour × alpha ÷ full scale, rounded.
template <typename Pixel>
ChannelOf<Pixel> Straight(ChannelOf<Pixel> colour, ChannelOf<Pixel> alpha) {
  const double full = PixelTraits<Pixel>::kFullScale;
  if (alpha == 0) return 0;
  if constexpr (std::is_same_v<Pixel, PixelFloat>) {
    return static_cast<float>(static_cast<double>(colour) / static_cast<double>(alpha));
  } else {
    double value =
        std::floor(static_cast<double>(colour) * full / static_cast<double>(alpha) + 0.5);
    if (value > full) value = full;
    return static_cast<ChannelOf<Pixel>>(value);
  }
}

template <typename Pixel>
ChannelOf<Pixel> Premultiplied(ChannelOf<Pixel> colour, ChannelOf<Pixel> alpha) {
  const double product = static_cast<double>(colour) * static_cast<double>(alpha);
  if constexpr (std::is_same_v<Pixel, PixelFloat>) {
    return static_cast<float>(product);
  } else {
    return static_cast<ChannelOf<Pixel>>(
        std::floor(product / PixelTraits<Pixel>::kFullScale + 0.5));
  }
}

template <typename Pixel>
Pixel ReadPixel(const std::byte* at, const ClipFormat& format) {
  Pixel pixel;
  ReadChannels<Pixel>(at, format.order, pixel.alpha, pixel.red, pixel.green, pixel.blue);
  if (format.premultiplied) {
    pixel.red = Straight<Pixel>(pixel.red, pixel.alpha);
    pixel.green = Straight<Pixel>(pixel.green, pixel.alpha);
    pixel.blue = Straight<Pixel>(pixel.blue, pixel.alpha);
  }
  return pixel;
}

template <typename Pixel>
void WritePixel(std::byte* at, const ClipFormat& format, const Pixel& pixel) {
  ChannelOf<Pixel> red = pixel.red, green = pixel.green, blue = pixel.blue;
  if (format.premultiplied) {
    red = Premultiplied<Pixel>(red, pixel.alpha);
    green = Premultiplied<Pixel>(green, pixel.alpha);
    blue = Premultiplied<Pixel>(blue, pixel.alpha);
  }
  WriteChannels<Pixel>(at, format.order, pixel.alpha, red, green, blue);
}

// The plain way: read, wipe, "over", write. A null clip is transparent.
template <typename Pixel>
std::int32_t PlainRender(const RawParams& params, const ClipFormat& format,
                         const HostClip<Pixel>* outgoing, const HostClip<Pixel>* incoming,
                         HostClip<Pixel>& out) {
  const std::int32_t width = out.width, height = out.height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<Pixel> input(count, Pixel{}), wiped;
  auto index = [&](std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  for (std::int32_t y = 0; y < height && outgoing != nullptr; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      input[index(x, y)] = ReadPixel<Pixel>(outgoing->Row(y) + x * sizeof(Pixel), format);
    }
  }
  wiped = input;
  const WorldView input_view{input.data(), width, height, width, PixelTraits<Pixel>::kDepth};
  const WorldView wiped_view{wiped.data(), width, height, width, PixelTraits<Pixel>::kDepth};
  StandaloneHost host(input_view);
  const std::int32_t status = RenderWipe(DeriveWipeSettings(params), input_view, wiped_view, host);
  if (status != kErrNone) return status;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const Pixel bottom = incoming == nullptr
                               ? Pixel{}
                               : ReadPixel<Pixel>(incoming->Row(y) + x * sizeof(Pixel), format);
      WritePixel(out.Row(y) + x * sizeof(Pixel), format, CompositeOver(wiped[index(x, y)], bottom));
    }
  }
  return kErrNone;
}

// What a clip's pixels are made of.
enum class Content { kOpaque, kTranslucent, kMixed };

template <typename Pixel>
ChannelOf<Pixel> RandomChannel(std::mt19937& random, bool extremes) {
  if constexpr (std::is_same_v<Pixel, PixelFloat>) {
    // Beyond 0 to 1 too: float channels are neither clamped nor rounded.
    constexpr float kOdd[] = {-0.0f, -0.25f, 1.5f, 2.0f, 0.5f, 1.0f};
    if (extremes && random() % 16 == 0) return kOdd[random() % 6];
    return static_cast<float>(random() % 100001) / 100000.0f;
  } else {
    constexpr auto kFull = static_cast<std::uint32_t>(PixelTraits<Pixel>::kFullScale);
    if (extremes && random() % 8 == 0) return random() % 2 == 0 ? 0 : kFull;
    return static_cast<ChannelOf<Pixel>>(random() % (kFull + 1));
  }
}

template <typename Pixel>
void Fill(HostClip<Pixel>& clip, const ClipFormat& format, Content content, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto full = static_cast<ChannelOf<Pixel>>(PixelTraits<Pixel>::kFullScale);
  for (std::int32_t y = 0; y < clip.height; ++y) {
    for (std::int32_t x = 0; x < clip.width; ++x) {
      ChannelOf<Pixel> alpha = full;
      const std::uint32_t kind = random() % 8;
      if (content == Content::kTranslucent || (content == Content::kMixed && kind < 3)) {
        alpha = RandomChannel<Pixel>(random, content == Content::kMixed);
      } else if (content == Content::kMixed && kind == 3) {
        alpha = 0;  // transparent, with a colour of its own
      }
      ChannelOf<Pixel> colour[3];
      for (auto& channel : colour) {
        channel = RandomChannel<Pixel>(random, true);
        // Premultiplied colours are mostly at most alpha; a few are not, as
        // a careless host may send them.
        if (format.premultiplied && random() % 8 != 0) {
          channel = Premultiplied<Pixel>(channel, alpha);
        }
      }
      WriteChannels<Pixel>(clip.Row(y) + x * sizeof(Pixel), format.order, alpha, colour[0],
                           colour[1], colour[2]);
    }
  }
}

RawParams Params(double percent, double degrees, std::int32_t displace, double width,
                 std::int32_t mode = kModeNormal, std::int32_t direction_mode = kToRight) {
  RawParams params;
  params.completion = RoundToFixed(percent);
  params.direction = RoundToFixed(degrees);
  params.displace = displace;
  params.width = width;
  params.mode = mode;
  params.direction_mode = direction_mode;
  return params;
}

// Both kinds of walk, every shortcut (completion 0, and 1 where the oblique
// wipe erases everything at once) and the displaced strip in progress.
const RawParams kParams[] = {Params(0, 90, 1, 6),
                             Params(100, 30, 1, 6),
                             Params(100, 90, 1, 6),
                             Params(37.5, 30, 1, 5),
                             Params(37.5, 30, 0, 5),
                             Params(61, 180, 1, 4, kModeConstant, kToLeft),
                             Params(50, 0, 1, 7),
                             Params(88, 135, 1, 4, kModeConstant),
                             Params(22, 290, 1, 9, kModeNormal, kToLeft)};

// Which clip is missing or shared with the output.
enum class Clips { kSeparate, kNoOutgoing, kNoIncoming, kNeither, kOutIsOutgoing, kOutIsIncoming };

std::string Describe(const ClipFormat& format, Clips clips, Content content, std::int32_t bands,
                     std::int32_t width, std::int32_t height, bool bottom_up, std::size_t params) {
  return "order " + std::to_string(static_cast<int>(format.order)) + ", premultiplied " +
         std::to_string(format.premultiplied) + ", clips " +
         std::to_string(static_cast<int>(clips)) + ", content " +
         std::to_string(static_cast<int>(content)) + ", band rows " + std::to_string(bands) + ", " +
         std::to_string(width) + " x " + std::to_string(height) +
         (bottom_up ? " bottom-up" : " top-down") + ", params #" + std::to_string(params);
}

template <typename Pixel>
class TwoClipTest : public ::testing::Test {
 protected:
  // Renders one case both ways and compares every byte of the output,
  // padding included.
  void Check(const ClipFormat& format, Clips clips, Content content, std::int32_t band_rows,
             std::int32_t width, std::int32_t height, bool bottom_up) {
    for (std::size_t p = 0; p < std::size(kParams); ++p) {
      SCOPED_TRACE(Describe(format, clips, content, band_rows, width, height, bottom_up, p));
      const std::uint32_t seed = static_cast<std::uint32_t>(p * 7919 + width * 31 + height);
      HostClip<Pixel> outgoing(width, height, bottom_up), incoming(width, height, bottom_up);
      Fill(outgoing, format, content, seed);
      // The incoming clip is opaque where the outgoing one is translucent:
      // the commonest transition, and "over" takes another way for it.
      Fill(incoming, format, content == Content::kTranslucent ? Content::kOpaque : Content::kMixed,
           seed + 1);
      HostClip<Pixel> expected(width, height, bottom_up), actual(width, height, bottom_up);
      const bool has_outgoing = clips != Clips::kNoOutgoing && clips != Clips::kNeither;
      const bool has_incoming = clips != Clips::kNoIncoming && clips != Clips::kNeither;
      const std::int32_t expected_status =
          PlainRender(kParams[p], format, has_outgoing ? &outgoing : nullptr,
                      has_incoming ? &incoming : nullptr, expected);

      HostClip<Pixel>* target = &actual;
      if (clips == Clips::kOutIsOutgoing) target = &outgoing;
      if (clips == Clips::kOutIsIncoming) target = &incoming;
      const ClipImage none{};
      TwoClipWipe unit(band_rows);
      const std::int32_t status =
          unit.Render(kParams[p], width, height, format, has_outgoing ? outgoing.Image() : none,
                      has_incoming ? incoming.Image() : none, target->Target());
      ASSERT_EQ(status, expected_status);
      if (status != kErrNone) continue;
      ASSERT_EQ(target->bytes.size(), expected.bytes.size());
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          const std::byte* want = expected.Row(y) + x * sizeof(Pixel);
          const std::byte* got = target->Row(y) + x * sizeof(Pixel);
          ASSERT_EQ(std::memcmp(want, got, sizeof(Pixel)), 0) << "pixel " << x << ", " << y;
        }
      }
      if (target == &actual) {
        ASSERT_EQ(std::count(actual.bytes.begin(), actual.bytes.end(), kPaddingMark),
                  std::count(expected.bytes.begin(), expected.bytes.end(), kPaddingMark))
            << "the padding after a row was written";
      }
    }
  }
};

using PixelTypes = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
TYPED_TEST_SUITE(TwoClipTest, PixelTypes);

// Every format, layout and clip arrangement on a small odd-sized frame, in
// bands of one row, of a few rows, and of the default size.
TYPED_TEST(TwoClipTest, MatchesThePlainWayInEveryLayout) {
  for (const ChannelOrder order : {ChannelOrder::kArgb, ChannelOrder::kRgba}) {
    for (const bool premultiplied : {false, true}) {
      const ClipFormat format{PixelTraits<TypeParam>::kDepth, order, premultiplied};
      for (const bool bottom_up : {false, true}) {
        for (const Clips clips : {Clips::kSeparate, Clips::kNoOutgoing, Clips::kNoIncoming,
                                  Clips::kNeither, Clips::kOutIsOutgoing, Clips::kOutIsIncoming}) {
          this->Check(format, clips, Content::kMixed, 3, 37, 23, bottom_up);
        }
        for (const Content content : {Content::kOpaque, Content::kTranslucent}) {
          this->Check(format, Clips::kSeparate, content, 0, 37, 23, bottom_up);
        }
      }
    }
  }
}

// Frames a band cannot split evenly, down to one pixel, and rows longer than
// the fast loops' blocks.
TYPED_TEST(TwoClipTest, MatchesThePlainWayAtOddSizes) {
  const ClipFormat format{PixelTraits<TypeParam>::kDepth, ChannelOrder::kRgba, false};
  const std::int32_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {301, 7}, {19, 50}};
  for (const auto& size : sizes) {
    for (const std::int32_t band_rows : {0, 1, 4}) {
      for (const Content content : {Content::kOpaque, Content::kTranslucent, Content::kMixed}) {
        this->Check(format, Clips::kSeparate, content, band_rows, size[0], size[1], false);
      }
      this->Check(format, Clips::kOutIsIncoming, Content::kMixed, band_rows, size[0], size[1],
                  true);
      this->Check(format, Clips::kOutIsOutgoing, Content::kMixed, band_rows, size[0], size[1],
                  false);
    }
  }
}

// The 8-bit "over" in integers against CompositeOver, in every instruction
// set this machine runs.
class OverRow8Test : public testing::TestWithParam<VectorSet> {
 protected:
  void SetUp() override {
    if (!IsSupported(GetParam())) GTEST_SKIP() << "the processor lacks this set";
  }
};
std::string SetName(const testing::TestParamInfo<VectorSet>& set) {
  const char* names[] = {"Baseline", "Avx2", "Avx512"};
  return names[static_cast<int>(set.param)];
}
INSTANTIATE_TEST_SUITE_P(EverySet, OverRow8Test,
                         testing::Values(VectorSet::kBaseline, VectorSet::kAvx2,
                                         VectorSet::kAvx512),
                         SetName);

// Every pair of alphas, each with many colours, in both channel orders, and
// in place.
TEST_P(OverRow8Test, EqualsCompositeOverForEveryPairOfAlphas) {
  constexpr std::int32_t kPairs = 256 * 256;
  std::vector<Pixel8> top(kPairs);
  std::vector<Pixel8> bottom(kPairs);
  std::mt19937 random(19);
  for (std::int32_t round = 0; round < 48; ++round) {
    for (std::int32_t pair = 0; pair < kPairs; ++pair) {
      auto colour = [&] {
        // The extremes half of the time: there the rounding goes to an edge.
        const auto pick = static_cast<std::uint32_t>(random());
        return static_cast<std::uint8_t>(pick % 4 == 0 ? 0 : pick % 4 == 1 ? 255 : pick >> 8);
      };
      const auto index = static_cast<std::size_t>(pair);
      top[index] = {static_cast<std::uint8_t>(pair >> 8), colour(), colour(), colour()};
      bottom[index] = {static_cast<std::uint8_t>(pair & 255), colour(), colour(), colour()};
    }
    for (const ChannelOrder order : {ChannelOrder::kArgb, ChannelOrder::kRgba}) {
      const ClipFormat format{PixelDepth::Depth8, order, false};
      std::vector<std::byte> under(kPairs * 4), out(kPairs * 4);
      for (std::size_t i = 0; i < top.size(); ++i) WritePixel(&under[i * 4], format, bottom[i]);
      OverRow8In(GetParam(), top.data(), under.data(), order, kPairs, out.data());
      OverRow8In(GetParam(), top.data(), under.data(), order, kPairs, under.data());  // in place
      ASSERT_EQ(out, under);
      for (std::size_t i = 0; i < top.size(); ++i) {
        const Pixel8 expected = CompositeOver(top[i], bottom[i]);
        const Pixel8 actual = ReadPixel<Pixel8>(&out[i * 4], format);
        ASSERT_TRUE(std::memcmp(&expected, &actual, sizeof expected) == 0)
            << "top " << +top[i].alpha << "," << +top[i].red << "," << +top[i].green << ","
            << +top[i].blue << " bottom " << +bottom[i].alpha << "," << +bottom[i].red << ","
            << +bottom[i].green << "," << +bottom[i].blue << " order " << static_cast<int>(order);
      }
    }
  }
}

// Every pair of colours, at the alphas where the weights are most lopsided.
TEST_P(OverRow8Test, EqualsCompositeOverForEveryPairOfColours) {
  const std::uint8_t alphas[][2] = {{1, 255}, {254, 1}, {1, 1}, {128, 255}, {255, 0}, {3, 254}};
  std::vector<Pixel8> top(256 * 256), bottom(top.size());
  for (const auto& alpha : alphas) {
    for (std::size_t i = 0; i < top.size(); ++i) {
      const auto high = static_cast<std::uint8_t>(i >> 8), low = static_cast<std::uint8_t>(i);
      top[i] = {alpha[0], high, low, high};
      bottom[i] = {alpha[1], low, high, high};
    }
    std::vector<std::byte> under(top.size() * 4), out(top.size() * 4);
    const ClipFormat format{PixelDepth::Depth8, ChannelOrder::kRgba, false};
    for (std::size_t i = 0; i < top.size(); ++i) WritePixel(&under[i * 4], format, bottom[i]);
    OverRow8In(GetParam(), top.data(), under.data(), ChannelOrder::kRgba,
               static_cast<std::int32_t>(top.size()), out.data());
    for (std::size_t i = 0; i < top.size(); ++i) {
      const Pixel8 expected = CompositeOver(top[i], bottom[i]);
      const Pixel8 actual = ReadPixel<Pixel8>(&out[i * 4], format);
      ASSERT_TRUE(std::memcmp(&expected, &actual, sizeof expected) == 0) << i;
    }
  }
}

// Rows of every length up to a few vectors and across the blocks rows are
// worked in, starting at every pixel of a cache line (and, for odd starts,
// a byte off a whole pixel), written in the caches or around them, with tops of every kind and of
// one kind (each kind has its own loop): nothing is written past the row.
TEST_P(OverRow8Test, EveryLengthAlignmentAndKindOfBlock) {
  std::mt19937 random(23);
  const ClipFormat format{PixelDepth::Depth8, ChannelOrder::kRgba, false};
  std::vector<std::int32_t> counts;
  for (std::int32_t count = 0; count <= 70; ++count) counts.push_back(count);
  for (const std::int32_t count : {255, 256, 257, 300, 529}) counts.push_back(count);
  enum Kind { kMixed, kTransparent, kOpaque, kTranslucent };
  for (const Kind kind : {kMixed, kTransparent, kOpaque, kTranslucent}) {
    for (std::int32_t first = 0; first < 17; ++first) {
      for (const std::int32_t count : counts) {
        // A line-aligned stretch of each buffer, whatever the allocator gave.
        const std::size_t pixels = static_cast<std::size_t>(first + count + 4);
        std::vector<Pixel8> top(pixels);
        std::vector<std::byte> under_bytes(pixels * 4 + 64), out_bytes(under_bytes.size());
        auto aligned = [](std::vector<std::byte>& bytes) {
          const auto offset = (64 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 64) % 64;
          return bytes.data() + offset;
        };
        std::byte* under = aligned(under_bytes);
        // Odd starts leave the output's vectors never aligned to a line.
        std::byte* out = aligned(out_bytes) + (first % 2 == 1 ? 1 : 0);
        for (std::size_t i = 0; i < pixels; ++i) {
          const auto word = static_cast<std::uint32_t>(random());
          const std::uint32_t pick =
              kind == kMixed ? word % 4 : static_cast<std::uint32_t>(kind) - 1;
          top[i] = {static_cast<std::uint8_t>(pick == 0   ? 0
                                              : pick == 1 ? 255
                                                          : 1 + (word >> 24) % 254),
                    static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                    static_cast<std::uint8_t>(word >> 16)};
          const auto other = static_cast<std::uint32_t>(random());
          std::memcpy(under + i * 4, &other, 4);
        }
        const std::size_t start = static_cast<std::size_t>(first) * 4;
        for (const bool stream : {false, true}) {
          std::fill(out, out + pixels * 4, std::byte{0x5a});
          RowsAhead ahead;
          ahead.bottom = {under, 0, count};
          OverRow8In(GetParam(), top.data() + first, under + start, ChannelOrder::kRgba, count,
                     out + start, stream, ahead);
          for (std::size_t i = 0; i < pixels; ++i) {
            const auto index = static_cast<std::int32_t>(i);
            if (index < first || index >= first + count) {
              for (std::size_t b = 0; b < 4; ++b) ASSERT_EQ(out[i * 4 + b], std::byte{0x5a}) << i;
              continue;
            }
            const Pixel8 expected = CompositeOver(top[i], ReadPixel<Pixel8>(under + i * 4, format));
            const Pixel8 actual = ReadPixel<Pixel8>(out + i * 4, format);
            ASSERT_TRUE(std::memcmp(&expected, &actual, sizeof expected) == 0)
                << "kind " << kind << ", run " << first << " + " << count << ", pixel " << i
                << (stream ? ", streamed" : "");
          }
        }
      }
    }
  }
}

// Calls no frame can be drawn from: refused without touching the output.
TEST(TwoClipRefusals, BadCallsLeaveTheOutputAlone) {
  std::vector<std::uint32_t> out(4, 0x12345678u);
  const ClipTarget target{out.data(), 8};
  const ClipFormat format{};
  TwoClipWipe unit;
  RawParams params;
  EXPECT_EQ(unit.Render(params, -1, 2, format, {}, {}, target), kErrBadParameter);
  EXPECT_EQ(unit.Render(params, 2, kMostPixelsPerSide + 1, format, {}, {}, target),
            kErrBadParameter);
  EXPECT_EQ(unit.Render(params, 2, 2, ClipFormat{static_cast<PixelDepth>(7)}, {}, {}, target),
            kErrBadParameter);
  EXPECT_EQ(unit.Render(params, 2, 2, format, {}, {}, ClipTarget{}), kErrBadParameter);
  params.mode = 9;  // no mode
  EXPECT_EQ(unit.Render(params, 2, 2, format, {}, {}, target), kErrBadParameter);
  EXPECT_EQ(unit.Render(params, 0, 0, format, {}, {}, ClipTarget{}), kErrNone);
  EXPECT_EQ(out, std::vector<std::uint32_t>(4, 0x12345678u));
}

// The progress of the wipe reaches the caller, row by row, and an exception
// thrown from it ends the call.
TEST(TwoClipProgress, ReportsEveryRowAndLetsExceptionsThrough) {
  const std::int32_t width = 11, height = 9;
  std::vector<std::uint32_t> outgoing(width * height, 0xff336699u), out(outgoing.size());
  const ClipFormat format{};
  const ClipImage clip{outgoing.data(), width * 4};
  const ClipTarget target{out.data(), width * 4};
  TwoClipWipe unit(2);
  std::vector<std::int32_t> rows;
  ASSERT_EQ(unit.Render(Params(40, 30, 1, 4), width, height, format, clip, {}, target,
                        [&](std::int32_t row, std::int32_t total) {
                          EXPECT_EQ(total, height);
                          rows.push_back(row);
                        }),
            kErrNone);
  std::vector<std::int32_t> all(height);
  for (std::int32_t y = 0; y < height; ++y) all[static_cast<std::size_t>(y)] = y;
  EXPECT_EQ(rows, all);
  struct Stop {};
  EXPECT_THROW(unit.Render(Params(40, 30, 1, 4), width, height, format, clip, {}, target,
                           [](std::int32_t row, std::int32_t) {
                             if (row == 5) throw Stop{};
                           }),
               Stop);
}

}  // namespace
}  // namespace quillmarch
