// One frame as the walks see it (the output, the settings and geometry the
// rules read, the record of a failed sample), and FinishPixel, the last step
// of every pixel they touch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fixed_point.h"
#include "engine/frame_geometry.h"
#include "engine/pixel_ops.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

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
  /// is finished. Further pages the erase's stream fetches itself, and asking
  /// for them as well only adds requests on nearly whole rows.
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

/// Where a pixel of the strip in progress lies with respect to the front,
/// in the order the front meets them: passed by more than a pixel (erased),
/// on the one-pixel ramp, or still ahead (coverage 1). Each wipe's one-pixel
/// rule sorts its pixels with one function, and its fast walk cuts rows into
/// runs with the very same function, so a threshold is written once.
enum FrontZone : std::int32_t { kPassed = 0, kRamp = 1, kAhead = 2 };

/// What a wipe path decided for one pixel; FinishPixel applies it.
struct PixelDecision {
  double coverage;
  bool in_progress;           ///< lies in the strip in progress
  std::int32_t front_offset;  ///< whole pixels the strip's content has moved
  double position;            ///< distance from the strip's near edge, [0, width)
};

/// FinishPixel over a run of the strip in progress ahead of the front and
/// away from the strip's edges: coverage 1 and, with the position within the strip in [1, width -
/// 1], a blend factor of 1, which a position of 0 gives as well. Every pixel of such a run has that
/// one decision, so the rule need not be asked for each.
template <typename Pixel>
void FinishAheadRun(WipeFrame<Pixel>& frame, std::int32_t y, std::int32_t first, std::int32_t end,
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
void FinishAheadRun(WipeFrame<Pixel>& frame, std::int32_t y, std::int32_t first, std::int32_t end,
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
    Pixel* const row = &frame.At(0, y);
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
      row[x] = sample;
    }
  }
}

}  // namespace quillmarch
