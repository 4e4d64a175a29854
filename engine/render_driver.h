// The render driver, written once for any pair of walks: RenderWipe runs it
// with the fast walks, the tests' reference with the literal per-pixel ones,
// so that both share every check, the geometry, the shortcuts and the front.
#pragma once

#include <algorithm>

#include "engine/axis_aligned.h"
#include "engine/frame_geometry.h"
#include "engine/oblique.h"
#include "engine/pixel_ops.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

/// Settings and views that no host sends, caught before any of them can
/// reach a float-to-integer conversion or an index.
bool IsRenderable(const WipeSettings& settings, const WorldView& input, const WorldView& output);

template <typename Pixel>
void EraseAll(WipeFrame<Pixel>& frame) {
  for (std::int32_t y = frame.first_row; y < frame.end_row; ++y) {
    EraseAlphaRun(&frame.At(0, y), frame.width);
  }
}

/// Runs `draw` once over the whole output, or with `bands` once per band of
/// rows, each band handed over by the caller just before and given back
/// just after. Returns the first sample failure `draw` met.
template <typename Pixel, typename Draw>
std::int32_t ForEachBand(WipeFrame<Pixel>& frame, WipeBands* bands, const Draw& draw) {
  if (bands == nullptr) {
    draw();
    return frame.sample_error;
  }
  const std::int32_t step = std::max<std::int32_t>(bands->BandRows(), 1);
  for (std::int32_t first = 0; first < frame.height;
       first += std::min(step, frame.height - first)) {
    const std::int32_t end = first + std::min(step, frame.height - first);
    frame.output = static_cast<Pixel*>(bands->BeginBand(first, end));
    frame.first_row = first;
    frame.end_row = end;
    draw();
    bands->EndBand(first, end);
  }
  return frame.sample_error;
}

/// One frame at one depth, after the checks. `Walks` provides
/// Axis(frame, axis_frame) and Oblique(frame, oblique_frame). With `bands`
/// the output view only gives the records' layout; the rows come band by
/// band from `bands`.
template <typename Walks, typename Pixel>
std::int32_t RenderFrame(const WipeSettings& settings, const FrameGeometry& geometry,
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
    const AxisAlignedFrame axis = MakeAxisAlignedFrame(settings, geometry);
    return ForEachBand(frame, bands, [&] { Walks::Axis(frame, axis); });
  }
  if (settings.completion == 1.0) return ForEachBand(frame, bands, [&] { EraseAll(frame); });
  ObliqueFrame oblique{};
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
  return ForEachBand(frame, bands, [&] { Walks::Oblique(frame, oblique); });
}

/// RenderWipe with the given walks; see RenderWipe.
template <typename Walks>
std::int32_t RenderWipeWith(const WipeSettings& settings, const WorldView& input,
                            const WorldView& output, WipeHost& host, WipeBands* bands = nullptr) {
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

  switch (input.depth) {
    case PixelDepth::Depth8:
      return RenderFrame<Walks, Pixel8>(clamped, geometry, input, output, host, bands);
    case PixelDepth::Depth16:
      return RenderFrame<Walks, Pixel16>(clamped, geometry, input, output, host, bands);
    case PixelDepth::DepthFloat:
      return RenderFrame<Walks, PixelFloat>(clamped, geometry, input, output, host, bands);
  }
  return kErrBadParameter;
}

}  // namespace quillmarch
