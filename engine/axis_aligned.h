// The wipe at exactly 0, 90, 180 and 270 degrees: strips are bands of whole
// columns or rows, each taking the same share of the completion.
#pragma once

#include <cmath>

#include "engine/wipe_frame.h"

namespace quillmarch {

/// The per-frame values the axis-aligned rule reads.
struct AxisAlignedRule {
  double completion;
  double width;
  double share;  ///< 1 / strip_count; +inf when there is no strip
  bool to_left;
  Vector across_axis, along_axis;
  double across_min, along_min, along_extent;

  /// Distance from the near edge of strip 0.
  double Across(std::int32_t x, std::int32_t y) const {
    return DotPixel(x, y, across_axis) - across_min;
  }
  /// Distance from the end of the strip where the front starts.
  double StartDistance(std::int32_t x, std::int32_t y) const {
    const double along = DotPixel(x, y, along_axis) - along_min;
    return to_left ? along_extent - along : along;
  }
  /// Product, difference, quotient, in that order: below 0 the strip has not
  /// started, above 1 it is finished. Without strips the share is infinite
  /// and this is not a number: every pixel then counts as in progress.
  double LocalProgress(double strip) const { return (completion - share * strip) / share; }
};

/// The whole pixels the front of a strip in progress has travelled. The
/// front lies in [0, along_extent], or is not a number when there is no strip.
inline std::int32_t FrontOffset(double front) {
  return std::isnan(front) ? 0 : static_cast<std::int32_t>(front);
}

/// The zone of a pixel of the strip in progress that the front has `passed`
/// by that distance (negative: still ahead of it).
inline FrontZone AxisFrontZone(double passed) {
  if (passed > 1.0) return kPassed;
  return passed > 0.0 ? kRamp : kAhead;
}

AxisAlignedRule MakeAxisAlignedRule(const WipeSettings& settings, const FrameGeometry& geometry);

/// The rule for one pixel; `maths` provides floor and fmod (the host, or
/// ExactMaths).
template <typename Maths>
PixelDecision AxisAlignedPixel(const AxisAlignedRule& frame, std::int32_t x, std::int32_t y,
                               Maths& maths) {
  const double extent = frame.along_extent;
  PixelDecision decision{1.0, false, 0, 0.0};
  const double across = frame.Across(x, y);
  const double strip = maths.Floor(across / frame.width);
  const double local = frame.LocalProgress(strip);

  if (local < 0.0) {
    // Not started; its first pixel line may follow the previous strip's front.
    const double previous = local + 1.0;
    if (previous > 0.0) {
      const double position = maths.Fmod(across, frame.width);
      if (position < 1.0 && extent * previous - frame.StartDistance(x, y) > 0.5) {
        decision.coverage *= position;
      }
    }
  } else if (local > 1.0) {
    decision.coverage = 0.0;
  } else {
    decision.in_progress = true;
    const double start_distance = frame.StartDistance(x, y);
    const double front = extent * local;
    const double passed = front - start_distance;
    const FrontZone zone = AxisFrontZone(passed);
    if (zone == kPassed || frame.completion == 1.0) {
      decision.coverage = 0.0;
    } else if (zone == kRamp) {
      decision.coverage = 1.0 - passed;
    }
    const double position = maths.Fmod(across, frame.width);
    if (position < 1.0 && strip != 0.0) {
      const double previous = local + 1.0;
      if (previous > 0.0 && extent * previous - start_distance > 0.5) decision.coverage *= position;
    }
    decision.position = position;
    decision.front_offset = FrontOffset(front);
  }
  return decision;
}

/// The rule as the row walk asks for it: every pixel has a decision.
template <typename Maths>
bool DecidePixel(const AxisAlignedRule& frame, std::int32_t x, std::int32_t y, Maths& maths,
                 PixelDecision& decision) {
  decision = AxisAlignedPixel(frame, x, y, maths);
  return true;
}

/// The fast walk over the frame's rows, completion above 0: the pixels of
/// AxisAlignedPixel, the same samples and progress reports, without asking
/// the rule for pixels whose outcome a run already decides. Returns the
/// first failing sample's code or 0.
template <typename Pixel>
std::int32_t RenderAxisAligned(WipeFrame<Pixel>& frame, const AxisAlignedRule& axis);

/// The pixels of each row that RenderAxisAligned erases whole, whatever
/// they hold: those of the strips it has finished.
class AxisAlignedErasure final : public ErasedColumns {
 public:
  AxisAlignedErasure(const AxisAlignedRule& axis, double strip_count, std::int32_t width);
  ColumnSpan Row(std::int32_t y) const override;

 private:
  const AxisAlignedRule& axis_;
  std::int32_t width_;
  std::int32_t first_, last_;  ///< the strips the walk works on
};

}  // namespace quillmarch
