// The render driver, written once for any pair of walks: RenderWipe runs it
// with the fast walks, the tests' reference with the literal per-pixel ones,
// so that both share every check, the geometry, the shortcuts and the front.
#pragma once

#include "engine/axis_aligned.h"
#include "engine/frame_geometry.h"
#include "engine/oblique.h"
#include "engine/wipe_engine.h"
#include "engine/wipe_frame.h"

namespace quillmarch {

/// Settings and views that no host sends, caught before any of them can
/// reach a float-to-integer conversion or an index.
bool IsRenderable(const WipeSettings& settings, const WorldView& input, const WorldView& output);

/// Every alpha becomes 0, whatever it was: unlike the walks' coverage 0,
/// which scales alpha, so that a float alpha below 0, infinite or NaN would
/// come out -0 or NaN. Integer alphas become 0 either way, so they keep the
/// vectorised erase.
template <typename Pixel>
void EraseAll(WipeFrame<Pixel>& frame) {
  for (std::int32_t y = 0; y < frame.height; ++y) {
    if constexpr (PixelTraits<Pixel>::kDepth == PixelDepth::DepthFloat) {
      Pixel* row = &frame.At(0, y);
      for (std::int32_t x = 0; x < frame.width; ++x) row[x].alpha = 0.0f;
    } else {
      EraseAlphaRun(&frame.At(0, y), frame.width);
    }
  }
}

/// One frame at one depth, after the checks. `Walks` provides
/// Axis(frame, axis_frame) and Oblique(frame, oblique_frame).
template <typename Walks, typename Pixel>
std::int32_t RenderFrame(const WipeSettings& settings, const FrameGeometry& geometry,
                         const WorldView& input, const WorldView& output, WipeHost& host) {
  WipeFrame<Pixel> frame{settings,      geometry,    static_cast<Pixel*>(output.base),
                         output.stride, input.width, input.height,
                         host};
  // The shortcuts, for both paths: nothing to do at completion 0; at 1 the
  // oblique wipe erases everything, while the axis-aligned rule decides every
  // pixel (and reports progress) as at any other completion.
  if (settings.completion == 0.0) return kErrNone;
  if (settings.axis_aligned != 0)
    return Walks::Axis(frame, MakeAxisAlignedFrame(settings, geometry));
  if (settings.completion == 1.0) {
    EraseAll(frame);
    return kErrNone;
  }
  ObliqueFrame oblique{};
  bool has_front = false;
  const std::int32_t prepared =
      PrepareOblique(settings, geometry, input.width, input.height, host, oblique, has_front);
  if (prepared != kErrNone) return prepared;
  if (!has_front) {
    for (std::int32_t y = 0; y < frame.height; ++y) host.ReportProgress(y, frame.height);
    return kErrNone;
  }
  return Walks::Oblique(frame, oblique);
}

/// RenderWipe with the given walks; see RenderWipe.
template <typename Walks>
std::int32_t RenderWipeWith(const WipeSettings& settings, const WorldView& input,
                            const WorldView& output, WipeHost& host) {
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
      return RenderFrame<Walks, Pixel8>(clamped, geometry, input, output, host);
    case PixelDepth::Depth16:
      return RenderFrame<Walks, Pixel16>(clamped, geometry, input, output, host);
    case PixelDepth::DepthFloat:
      return RenderFrame<Walks, PixelFloat>(clamped, geometry, input, output, host);
  }
  return kErrBadParameter;
}

}  // namespace quillmarch
