// The small per-pixel operations both wipe paths are built from, and
// FinishPixel, the last step of every pixel they touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/fixed_point.h"
#include "engine/frame_geometry.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

/// first.x * second.x + first.y * second.y: each product rounded, then the
/// sum, x term first.
inline double Dot(Vector first, Vector second) { return first.x * second.x + first.y * second.y; }
inline double DotXY(double x, double y, Vector axis) { return x * axis.x + y * axis.y; }
inline double DotPixel(std::int32_t x, std::int32_t y, Vector axis) {
  return static_cast<double>(x) * axis.x + static_cast<double>(y) * axis.y;
}

/// Folds a 16.16 sample coordinate into [0, (size - 1) * kFixedOne] by
/// mirror reflection about the edge pixels, the edge pixel itself repeated.
/// Works in 64 bits so that images beyond 16384 pixels, where twice the image
/// length leaves 32 bits, fold as exactly as small ones. `size` is at least 1.
inline void MirrorFixed(std::int64_t& coordinate, std::int32_t size) {
  const std::int64_t length = PixelToFixed64(size);
  const std::int64_t period = 2 * length;
  std::int64_t folded = coordinate;
  if (folded < 0) {
    // C++ remainder truncates toward zero: a coordinate in (-1, 0) pixels
    // stays negative here and is clamped to 0 below.
    folded = (-folded - kFixedOne) % period;
    if (folded >= length) folded = period - folded - kFixedOne;
  } else if (folded >= length) {
    folded = folded % period;
    if (folded >= length) folded = period - folded - kFixedOne;
  }
  if (folded > length - kFixedOne) {
    folded = length - kFixedOne;
  } else if (folded < 0) {
    folded = 0;
  }
  coordinate = folded;
}

/// Per-depth facts. The primary template is left undefined, so a pixel type
/// without traits does not compile.
///
/// `kFullScale` is the channel value that stands for 1.0 (opaque alpha, full
/// colour) wherever this project gives channels a meaning: in the preview
/// tool, its files and the tests. For 16 bits that is 65535, as image files
/// store it. The wipe itself never needs it; it scales and mixes channel
/// values as plain numbers, so a host whose 16-bit worlds stop at another
/// maximum gets the same arithmetic.
template <typename Pixel>
struct PixelTraits;

template <>
struct PixelTraits<Pixel8> {
  using Channel = std::uint8_t;
  static constexpr PixelDepth kDepth = PixelDepth::Depth8;
  static constexpr double kFullScale = 255.0;
  /// Integer channels truncate toward zero; callers keep the value in range.
  static std::uint8_t FromDouble(double value) { return static_cast<std::uint8_t>(value); }
};

template <>
struct PixelTraits<Pixel16> {
  using Channel = std::uint16_t;
  static constexpr PixelDepth kDepth = PixelDepth::Depth16;
  static constexpr double kFullScale = 65535.0;
  static std::uint16_t FromDouble(double value) { return static_cast<std::uint16_t>(value); }
};

template <>
struct PixelTraits<PixelFloat> {
  using Channel = float;
  static constexpr PixelDepth kDepth = PixelDepth::DepthFloat;
  static constexpr double kFullScale = 1.0;
  /// Float channels round to nearest and are never clamped.
  static float FromDouble(double value) { return static_cast<float>(value); }
};

/// alpha := alpha * coverage, in double, then back to the channel type.
template <typename Pixel>
void ScaleAlpha(Pixel& pixel, double coverage) {
  // An integer alpha times 1.0 is itself; a float one is not always (the
  // conversion quiets a signalling NaN), so floats take the product.
  if constexpr (std::is_integral_v<typename PixelTraits<Pixel>::Channel>) {
    if (coverage == 1.0) return;
  }
  pixel.alpha = PixelTraits<Pixel>::FromDouble(static_cast<double>(pixel.alpha) * coverage);
}

/// ScaleAlpha(pixel, 0.0) over a run of pixels: an integer alpha becomes 0;
/// a float alpha keeps the literal product, so a negative one becomes -0 and
/// an infinite or NaN one NaN, as ScaleAlpha makes them. Runs in the widest
/// instruction set the processor offers; every set gives the same pixels.
template <typename Pixel>
void EraseAlphaRun(Pixel* pixels, std::int32_t count);

/// The instruction sets EraseAlphaRun is compiled for.
enum class VectorSet { kBaseline, kAvx2 };
bool IsSupported(VectorSet set);
/// EraseAlphaRun in one given set, which must be supported.
template <typename Pixel>
void EraseAlphaRunIn(VectorSet set, Pixel* pixels, std::int32_t count);

/// Mixes the sample's colour into `output` by `factor` (0 < factor <= 1) and
/// takes the sample's alpha unblended.
template <typename Pixel>
void BlendPixel(Pixel& output, const Pixel& sample, double factor) {
  // With factor 1 an integer channel becomes 0 * out + in, exactly in; a
  // float one would not where out is infinite or NaN.
  if constexpr (std::is_integral_v<typename PixelTraits<Pixel>::Channel>) {
    if (factor == 1.0) {
      output = sample;
      return;
    }
  }
  const double keep = 1.0 - factor;
  auto mix = [&](double out, double in) {
    return PixelTraits<Pixel>::FromDouble(keep * out + factor * in);
  };
  output.red = mix(output.red, sample.red);
  output.green = mix(output.green, sample.green);
  output.blue = mix(output.blue, sample.blue);
  output.alpha = sample.alpha;
}

/// The size of a page as x86 processors map memory by default.
inline constexpr std::size_t kPageBytes = 4096;

/// Everything FinishPixel reads for a whole frame, and the frame's record of
/// sampler failures.
template <typename Pixel>
struct WipeFrame {
  const WipeSettings& settings;
  const FrameGeometry& geometry;
  Pixel* output;
  std::ptrdiff_t output_stride;
  std::int32_t width;  ///< the input's: the size of the walk and of the fold
  std::int32_t height;
  WipeHost& host;
  std::int32_t sample_error = kErrNone;
  /// The rows walked: [first_row, end_row). `output` holds row `first_row`,
  /// which is 0 unless the frame is drawn a band of rows at a time.
  std::int32_t first_row = 0;
  std::int32_t end_row = height;

  Pixel& At(std::int32_t x, std::int32_t y) const {
    return output[static_cast<std::ptrdiff_t>(y - first_row) * output_stride + x];
  }

  /// Erases the alpha of [first, end) in row `y`. The walks erase much the
  /// same stretch of the next row next, a row further on in memory, where
  /// the processor's own prefetching does not look: asking for its first line
  /// and the page after lets their translation and data arrive while this row
  /// is finished. Further pages the erase's stream fetches itself; asking for
  /// them too measured slower on nearly whole rows.
  void EraseRun(std::int32_t first, std::int32_t end, std::int32_t y) const {
    EraseAlphaRun(&At(first, y), end - first);
    if (y + 1 < end_row) {
      const auto* next = reinterpret_cast<const char*>(&At(first, y + 1));
      __builtin_prefetch(next);
      if (static_cast<std::size_t>(end - first) * sizeof(Pixel) > kPageBytes) {
        __builtin_prefetch(next + kPageBytes);
      }
    }
  }
};

/// What a wipe path decided for one pixel; FinishPixel applies it.
struct PixelDecision {
  double coverage;
  bool in_progress;           ///< lies in the strip in progress
  std::int32_t front_offset;  ///< whole pixels the strip's content has moved
  double position;            ///< distance from the strip's near edge, [0, width)
};

/// FinishPixel over a run of the strip in progress that the rule keeps whole:
/// coverage 1 and, with the position within the strip in [1, width - 1], a
/// blend factor of 1, which a position of 0 gives as well. Every pixel of
/// such a run has that one decision, so the rule need not be asked for each.
template <typename Pixel>
void FinishKeptRun(WipeFrame<Pixel>& frame, std::int32_t y, std::int32_t first, std::int32_t end,
                   std::int32_t front_offset);

/// Applies a pixel's coverage. In the strip in progress, with displacement
/// on, the pixel is redrawn from the input shifted by the front offset; any
/// other pixel keeps its colour and has its alpha scaled.
template <typename Pixel>
void FinishPixel(WipeFrame<Pixel>& frame, std::int32_t x, std::int32_t y,
                 const PixelDecision& decision) {
  Pixel& out = frame.At(x, y);
  if (decision.in_progress && decision.coverage != 0.0 && frame.settings.displace != 0) {
    if (frame.sample_error == kErrNone) {
      const double rest = frame.settings.width - decision.position;
      const double factor = rest < 1.0 ? rest : 1.0;
      // 64-bit: on large oblique frames the offset times the step leaves 32 bits.
      std::int64_t sx = PixelToFixed64(x) + static_cast<std::int64_t>(decision.front_offset) *
                                                frame.geometry.displace_step.x;
      std::int64_t sy = PixelToFixed64(y) + static_cast<std::int64_t>(decision.front_offset) *
                                                frame.geometry.displace_step.y;
      MirrorFixed(sx, frame.width);
      MirrorFixed(sy, frame.height);
      Pixel sample{};
      const std::int32_t error =
          frame.host.SampleNearest(static_cast<Fixed>(sx), static_cast<Fixed>(sy), sample);
      if (error == kErrNone) {
        ScaleAlpha(sample, decision.coverage);
        BlendPixel(out, sample, factor);
        return;
      }
      frame.sample_error = error;
    }
    // Once sampling has failed, a pixel that needed a sample is treated as
    // undisplaced: its colour stays and its alpha still follows the wipe.
  }
  if (decision.coverage != 1.0) ScaleAlpha(out, decision.coverage);
}

template <typename Pixel>
void FinishKeptRun(WipeFrame<Pixel>& frame, std::int32_t y, std::int32_t first, std::int32_t end,
                   std::int32_t front_offset) {
  if (frame.settings.displace == 0) return;  // coverage 1 and not redrawn: the copy stays
  const PixelDecision kept{1.0, true, front_offset, 0.0};
  if constexpr (PixelTraits<Pixel>::kDepth == PixelDepth::DepthFloat) {
    for (std::int32_t x = first; x < end; ++x) FinishPixel(frame, x, y, kept);
  } else {
    // What FinishPixel does here with integer channels, without its doubles:
    // coverage 1 and blend factor 1 (position 0 in a strip at least a pixel
    // wide) make alpha × 1.0 and 0 × output + 1 × sample exact, so the pixel
    // becomes the sample. Float channels keep the full rule: there 0 × an
    // infinite or NaN output is not 0.
    const std::int64_t shift_x =
        static_cast<std::int64_t>(front_offset) * frame.geometry.displace_step.x;
    std::int64_t sample_y = PixelToFixed64(y) + static_cast<std::int64_t>(front_offset) *
                                                    frame.geometry.displace_step.y;
    MirrorFixed(sample_y, frame.height);
    for (std::int32_t x = first; x < end && frame.sample_error == kErrNone; ++x) {
      std::int64_t sample_x = PixelToFixed64(x) + shift_x;
      MirrorFixed(sample_x, frame.width);
      Pixel sample;
      const std::int32_t error = frame.host.SampleNearest(static_cast<Fixed>(sample_x),
                                                          static_cast<Fixed>(sample_y), sample);
      if (error != kErrNone) {
        frame.sample_error = error;  // the rest of the run keeps its copy, as FinishPixel would
        break;
      }
      frame.At(x, y) = sample;
    }
  }
}

}  // namespace quillmarch
