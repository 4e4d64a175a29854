/*
 * Checks the settings and both views, clamps completion into [0, 1], builds the frame geometry
 * from the host's sin, cos and ceil, then picks the pixel type by depth and renders with it.
 * RenderAt chooses the outcome for the frame: nothing at completion 0, an alpha-only erase for an
 * oblique frame at completion 1, and otherwise a walk of every pixel through AxisAlignedPixel or
 * ObliquePixel and then FinishPixel, with progress reported once per row. The WipeFrame built in
 * RenderAt carries the settings, geometry, output pointer, stride, size and host to those rules. A
 * walk returns the frame's sample_error.
 */
#include "tests/engine/reference_walk.h"

#include <cmath>

#include "engine/axis_aligned.h"
#include "engine/frame_geometry.h"
#include "engine/oblique.h"
#include "engine/wipe_frame.h"

namespace quillmarch {
namespace {

// Only 1 and 2 pass, so 0 and 3 are refused for both mode and direction_mode.
bool IsChoice(std::int32_t value) { return value == 1 || value == 2; }

// A zero width or height passes here; the caller treats such an image as nothing to do.
bool IsSoundView(const WorldView& view) {
  return view.base != nullptr && view.width >= 0 && view.height >= 0 &&
         view.width <= kMostPixelsPerSide && view.height <= kMostPixelsPerSide &&
         view.stride >= view.width;
}

// What no host sends: refused before anything else happens.
bool AreSound(const WipeSettings& settings, const WorldView& input, const WorldView& output) {
  if (!IsChoice(settings.mode) || !IsChoice(settings.direction_mode)) return false;
  if (settings.quadrant < 1 || settings.quadrant > 4) return false;
  if (!(std::isfinite(settings.scale) && settings.scale > 0.0)) return false;
  if (!(std::isfinite(settings.width) && settings.width >= 1.0)) return false;
  // Completion only has to be a number: an infinite completion passes and is later clamped to 0 or
  // 1.
  if (!std::isfinite(settings.angle) || std::isnan(settings.completion)) return false;
  if (!IsSoundView(input) || !IsSoundView(output)) return false;
  // Strides may differ, and the depth value itself is not checked here; the depth switch in
  // RenderWipeReference refuses unknown depths.
  return input.depth == output.depth && input.width == output.width &&
         input.height == output.height;
}

double Project(double px, double py, const Vector& axis) { return px * axis.x + py * axis.y; }

// Nearest 16.16, halves away from zero.
Fixed StepComponent(double component) {
  // Example: 0.00001 gives 0.65536 and then 1.15536, which truncates to 1; -0.00001 gives
  // -1.15536, which truncates to -1.
  const double product = component * 65536.0;
  return static_cast<Fixed>(product >= 0.0 ? product + 0.5 : product - 0.5);
}

// The frame's geometry, step by step; false where the host's sin, cos or
// ceil gave values no correct host gives.
bool MakeGeometry(const WipeSettings& settings, const WorldView& input, WipeHost& host,
                  FrameGeometry& geometry) {
  // With s = 0 and c = 1 the along axis is (0, -1) and the across axis is (1, 0); the two are
  // always perpendicular.
  const double s = host.Sin(settings.angle);
  const double c = host.Cos(settings.angle);
  geometry.along_axis = {s, -c};
  geometry.across_axis = {c, s};

  const double w = input.width;
  const double h = input.height;
  // Corners are pixel positions 0..w-1 and 0..h-1. For a 10x7 image with across axis (1, 0) the
  // across range is 0 to 9, its extent is 9, and a width of 3 gives ceil(3) = 3 strips.
  const double corners[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
  auto extremes = [&](const Vector& axis, double& least, double& greatest) {
    least = greatest = Project(corners[0][0], corners[0][1], axis);
    for (const auto& corner : corners) {
      const double projection = Project(corner[0], corner[1], axis);
      if (projection < least) least = projection;
      if (projection > greatest) greatest = projection;
    }
  };
  extremes(geometry.along_axis, geometry.along_min, geometry.along_max);
  extremes(geometry.across_axis, geometry.across_min, geometry.across_max);
  geometry.along_extent = geometry.along_max - geometry.along_min;
  geometry.across_extent = geometry.across_max - geometry.across_min;
  geometry.strip_count = host.Ceil(geometry.across_extent / settings.width);

  // These checks run only after the host's values have been used, but before any of them reaches
  // the Fixed conversion; a NaN fails both comparisons.
  for (const double component : {s, -c}) {
    if (!(component >= -1.0 && component <= 1.0)) return false;
  }
  for (const double value :
       {geometry.along_min, geometry.along_extent, geometry.across_min, geometry.across_extent}) {
    if (!std::isfinite(value)) return false;
  }
  // A host ceil that disagrees with std::ceil, such as -1 or 3e9, is refused here, so no strip
  // table of that size is built.
  if (geometry.strip_count != std::ceil(geometry.across_extent / settings.width)) return false;

  // The step is the along axis in 16.16, negated for kToRight.
  geometry.displace_step = {StepComponent(s), StepComponent(-c)};
  if (settings.direction_mode == kToRight) {
    geometry.displace_step = {-geometry.displace_step.x, -geometry.displace_step.y};
  }
  return true;
}

template <typename Pixel>
std::int32_t WalkAxisAligned(WipeFrame<Pixel>& frame, const AxisAlignedRule& axis) {
  for (std::int32_t y = 0; y < frame.height; ++y) {
    for (std::int32_t x = 0; x < frame.width; ++x) {
      FinishPixel(frame, x, y, AxisAlignedPixel(axis, x, y, frame.host));
    }
    frame.host.ReportProgress(y, frame.height);
  }
  return frame.sample_error;
}

template <typename Pixel>
std::int32_t WalkOblique(WipeFrame<Pixel>& frame, const ObliqueRule& oblique) {
  for (std::int32_t y = 0; y < frame.height; ++y) {
    for (std::int32_t x = 0; x < frame.width; ++x) {
      PixelDecision decision;
      // FinishPixel runs only when ObliquePixel returns true; any other pixel is left as the
      // output already holds it.
      if (ObliquePixel(oblique, x, y, frame.host, decision)) FinishPixel(frame, x, y, decision);
    }
    frame.host.ReportProgress(y, frame.height);
  }
  return frame.sample_error;
}

template <typename Pixel>
std::int32_t RenderAt(const WipeSettings& settings, const FrameGeometry& geometry,
                      const WorldView& input, const WorldView& output, WipeHost& host) {
  WipeFrame<Pixel> frame{settings,      geometry,    static_cast<Pixel*>(output.base),
                         output.stride, input.width, input.height,
                         host};
  // Completion 0 returns with no samples and no progress. At completion 1 an axis-aligned frame
  // still walks, so its alpha is scaled rather than set to zero.
  if (settings.axis_aligned != 0) {
    if (settings.completion == 0.0) return kErrNone;
    return WalkAxisAligned(frame, MakeAxisAlignedRule(settings, geometry));
  }
  if (settings.completion == 0.0) return kErrNone;
  // Only alpha is set to 0; colour is kept, and no samples or progress are produced.
  if (settings.completion == 1.0) {
    for (std::int32_t y = 0; y < input.height; ++y) {
      for (std::int32_t x = 0; x < input.width; ++x) frame.At(x, y).alpha = 0;
    }
    return kErrNone;
  }
  ObliqueRule oblique{};
  bool has_front = false;
  const std::int32_t prepared =
      PrepareOblique(settings, geometry, input.width, input.height, host, oblique, has_front);
  if (prepared != kErrNone) return prepared;
  if (!has_front) {
    // No strip, no front: every pixel keeps its copy.
    for (std::int32_t y = 0; y < input.height; ++y) host.ReportProgress(y, input.height);
    return kErrNone;
  }
  return WalkOblique(frame, oblique);
}

}  // namespace

std::int32_t RenderWipeReference(const WipeSettings& settings, const WorldView& input,
                                 const WorldView& output, WipeHost& host) {
  // A refusal happens before any write or any host call.
  if (!AreSound(settings, input, output)) return kErrBadParameter;
  // An empty image returns before any geometry is built, with no progress reported.
  if (input.width == 0 || input.height == 0) return kErrNone;

  WipeSettings clamped = settings;
  // For example, -0.5 becomes 0 and 1.5 becomes 1.
  clamped.completion = std::fmin(std::fmax(settings.completion, 0.0), 1.0);

  FrameGeometry geometry{};
  if (!MakeGeometry(clamped, input, host, geometry)) return kErrBadParameter;

  switch (input.depth) {
    case PixelDepth::Depth8:
      return RenderAt<Pixel8>(clamped, geometry, input, output, host);
    case PixelDepth::Depth16:
      return RenderAt<Pixel16>(clamped, geometry, input, output, host);
    case PixelDepth::DepthFloat:
      return RenderAt<PixelFloat>(clamped, geometry, input, output, host);
  }
  // Reached only for a depth outside the three known ones.
  return kErrBadParameter;
}

}  // namespace quillmarch
