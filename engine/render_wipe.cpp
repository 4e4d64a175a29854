// The render driver: the checks, the frame's geometry and the choice
// between leaving the copy, erasing it all and the two walks, for the whole
// output at once or band by band.
#include <algorithm>
#include <cmath>

#include "engine/axis_aligned.h"
#include "engine/frame_geometry.h"
#include "engine/oblique.h"
#include "engine/wipe_engine.h"
#include "engine/wipe_frame.h"

namespace quillmarch {
namespace {

bool IsMode(std::int32_t value) { return value == 1 || value == 2; }

// Settings and views that no host sends, caught before any of them can
// reach a float-to-integer conversion or an index.
bool IsRenderable(const WipeSettings& settings, const WorldView& input, const WorldView& output) {
  const bool settings_ok = IsMode(settings.mode) && IsMode(settings.direction_mode) &&
                           settings.quadrant >= 1 && settings.quadrant <= 4 &&
                           std::isfinite(settings.scale) && settings.scale > 0.0 &&
                           std::isfinite(settings.width) && settings.width >= 1.0 &&
                           std::isfinite(settings.angle) && !std::isnan(settings.completion);
  auto view_ok = [](const WorldView& view) {
    return view.base != nullptr && view.width >= 0 && view.height >= 0 &&
           view.width <= kMostPixelsPerSide && view.height <= kMostPixelsPerSide &&
           view.stride >= view.width;
  };
  return settings_ok && view_ok(input) && view_ok(output) && PixelBytes(input.depth) != 0 &&
         input.depth == output.depth && input.width == output.width &&
         input.height == output.height;
}

/// Every alpha becomes 0, whatever it was: unlike the walks' coverage 0,
/// which scales alpha, so that a float alpha below 0, infinite or NaN would
/// come out -0 or NaN. Integer alphas become 0 either way, so they keep the
/// vectorised erase.
template <typename Pixel>
void EraseAll(WipeFrame<Pixel>& frame) {
  for (std::int32_t y = frame.first_row; y < frame.end_row; ++y) {
    if constexpr (PixelTraits<Pixel>::kDepth == PixelDepth::DepthFloat) {
      Pixel* row = &frame.At(0, y);
      for (std::int32_t x = 0; x < frame.width; ++x) row[x].alpha = 0.0f;
    } else {
      EraseAlphaRun(&frame.At(0, y), frame.width);
    }
  }
}

/// No pixel erased whatever it holds, or every one.
class NoneErased final : public ErasedColumns {
 public:
  ColumnSpan Row(std::int32_t) const override { return {}; }
};
class AllErased final : public ErasedColumns {
 public:
  explicit AllErased(std::int32_t width) : width_(width) {}
  ColumnSpan Row(std::int32_t) const override { return {0, width_}; }

 private:
  std::int32_t width_;
};

/// Runs `draw` once over the whole output, or with `bands` once per band of
/// rows, each band handed over by the caller just before and given back
/// just after, with the stretches `draw` erases. Returns the first sample
/// failure `draw` met.
template <typename Pixel, typename Draw>
std::int32_t ForEachBand(WipeFrame<Pixel>& frame, WipeBands* bands, const Draw& draw,
                         const ErasedColumns& erased = NoneErased{}) {
  if (bands == nullptr) {
    draw();
    return frame.sample_error;
  }
  const std::int32_t step = std::max<std::int32_t>(bands->BandRows(), 1);
  for (std::int32_t first = 0; first < frame.height;
       first += std::min(step, frame.height - first)) {
    const std::int32_t end = first + std::min(step, frame.height - first);
    frame.output = static_cast<Pixel*>(bands->BeginBand(first, end, erased));
    frame.first_row = first;
    frame.end_row = end;
    draw();
    bands->EndBand(first, end);
  }
  return frame.sample_error;
}

/// One frame at one depth, after the checks. With `bands` the output view
/// only gives the records' layout; the rows come band by band from `bands`.
template <typename Pixel>
std::int32_t RenderAtDepth(const WipeSettings& settings, const FrameGeometry& geometry,
                           const WorldView& input, const WorldView& output, WipeHost& host,
                           WipeBands* bands = nullptr) {
  WipeFrame<Pixel> frame{settings,      geometry,    static_cast<Pixel*>(output.base),
                         output.stride, input.width, input.height,
                         host};
  // The shortcuts, for both paths: nothing to do at completion 0; at 1 the
  // oblique wipe erases everything, while the axis-aligned rule decides every
  // pixel (and reports progress) as at any other completion.
  if (settings.completion == 0.0) return ForEachBand(frame, bands, [] {});
  if (settings.axis_aligned != 0) {
    const AxisAlignedRule axis = MakeAxisAlignedRule(settings, geometry);
    return ForEachBand(
        frame, bands, [&] { RenderAxisAligned(frame, axis); },
        AxisAlignedErasure(axis, geometry.strip_count, input.width));
  }
  if (settings.completion == 1.0) {
    return ForEachBand(
        frame, bands, [&] { EraseAll(frame); }, AllErased(input.width));
  }
  ObliqueRule oblique{};
  bool has_front = false;
  const std::int32_t prepared =
      PrepareOblique(settings, geometry, input.width, input.height, host, oblique, has_front);
  if (prepared != kErrNone) return prepared;
  if (!has_front) {
    return ForEachBand(frame, bands, [&] {
      for (std::int32_t y = frame.first_row; y < frame.end_row; ++y) {
        host.ReportProgress(y, frame.height);
      }
    });
  }
  return ForEachBand(
      frame, bands, [&] { RenderOblique(frame, oblique); }, ObliqueErasure(oblique, input.width));
}

/// RenderWipe, drawing into `output` or, with `bands`, band by band.
std::int32_t RenderWipeWith(const WipeSettings& settings, const WorldView& input,
                            const WorldView& output, WipeHost& host, WipeBands* bands) {
  if (!IsRenderable(settings, input, output)) return kErrBadParameter;
  if (input.width == 0 || input.height == 0) return kErrNone;

  // A completion outside [0, 1] only comes from a raw value beyond 0 to 100
  // percent; it means "not started" or "done".
  WipeSettings clamped = settings;
  if (clamped.completion < 0.0) clamped.completion = 0.0;
  if (clamped.completion > 1.0) clamped.completion = 1.0;

  // Every value the host's maths feed into the walk is checked here or in
  // PrepareOblique, before the first pixel changes: a fault leaves the
  // output exactly the copy it was.
  const FrameGeometry geometry = ComputeFrameGeometry(clamped, input.width, input.height, host);
  if (!IsUsable(geometry, clamped)) return kErrBadParameter;

  return VisitDepth(input.depth, [&](auto record) {
    using Pixel = typename decltype(record)::type;
    return RenderAtDepth<Pixel>(clamped, geometry, input, output, host, bands);
  });
}

}  // namespace

std::int32_t RenderWipe(const WipeSettings& settings, const WorldView& input,
                        const WorldView& output, WipeHost& host) {
  return RenderWipeWith(settings, input, output, host, nullptr);
}

std::int32_t RenderWipeBands(const WipeSettings& settings, const WorldView& input, WipeBands& bands,
                             WipeHost& host) {
  // The output has the input's layout; its rows come from the bands.
  WorldView output = input;
  output.stride = input.width;
  return RenderWipeWith(settings, input, output, host, &bands);
}

}  // namespace quillmarch
