// The wipe at every direction that is not a multiple of 90 degrees.
#pragma once

#include <array>

#include "engine/strip_table.h"
#include "engine/wipe_frame.h"

namespace quillmarch {

/// Where the erasing front stands for the whole frame.
struct Front {
  std::int32_t current_strip;  ///< 0 ... n - 1
  double front_position;       ///< along position of the front in that strip
  std::int32_t front_offset;   ///< whole pixels travelled from the strip's starting end
};

/// Places the front for a completion strictly between 0 and 1 on a table of
/// at least one strip. Returns false, leaving `front` unspecified, when the
/// host's maths made a table or a floor that no correct host makes and the
/// front cannot be trusted to stay on the table or fit its integers.
bool PlaceFront(const WipeSettings& settings, const FrameGeometry& geometry,
                const StripTable& table, WipeHost& host, Front& front);

/// The per-frame values the oblique rule reads.
struct ObliqueRule {
  Front front;
  double width;
  bool to_left;
  Vector across_axis, along_axis;
  double across_min, along_min;

  double Across(std::int32_t x, std::int32_t y) const {
    return DotPixel(x, y, across_axis) - across_min;
  }
  double Along(std::int32_t x, std::int32_t y) const {
    return DotPixel(x, y, along_axis) - along_min;
  }
};

/// Builds the frame's strip table, places the front on it and releases the
/// table again: the walk itself needs only the front. Returns 0 with
/// `has_front` false for an image without strips (a single pixel), 0 with the
/// frame filled in, kErrOutOfMemory when the table cannot be allocated, or
/// kErrBadParameter when the host's maths gave values no front can be placed
/// with. Nothing of the output is touched.
std::int32_t PrepareOblique(const WipeSettings& settings, const FrameGeometry& geometry,
                            std::int32_t width, std::int32_t height, WipeHost& host,
                            ObliqueRule& oblique, bool& has_front);

/// The zone of a pixel of the strip in progress at `along`, for the front at
/// `front`: To Right the front runs towards larger along positions and has
/// passed what lies below it, To Left the other way round.
inline FrontZone ObliqueFrontZone(double front, double along, bool to_left) {
  if (to_left) {
    if (front < along) return kPassed;
    return front - 1.0 < along ? kRamp : kAhead;
  }
  if (front > along) return kPassed;
  return front + 1.0 > along ? kRamp : kAhead;
}

/// The rule for one pixel; `maths` provides floor and fmod (the host, or
/// ExactMaths). Returns false for a pixel more than one strip ahead of the
/// front, which is left untouched.
template <typename Maths>
bool ObliquePixel(const ObliqueRule& frame, std::int32_t x, std::int32_t y, Maths& maths,
                  PixelDecision& decision) {
  const double width = frame.width;
  const std::int32_t current = frame.front.current_strip;
  const double front = frame.front.front_position;
  const double across = frame.Across(x, y);
  const auto strip = static_cast<std::int32_t>(maths.Floor(across / width));
  if (strip > current + 1) return false;

  decision = PixelDecision{1.0, strip == current, frame.front.front_offset, 0.0};
  if (strip < current) {
    decision.coverage = 0.0;
  } else if (strip == current) {
    const double along = frame.Along(x, y);
    // A one-pixel ramp from 0 at the front to 1 a pixel ahead of it.
    const FrontZone zone = ObliqueFrontZone(front, along, frame.to_left);
    if (zone == kPassed) {
      decision.coverage = 0.0;
    } else if (zone == kRamp) {
      decision.coverage = frame.to_left ? front - along : along - front;
    }
    // Soften the border with the erased strip before; strip 0 has none.
    decision.position = maths.Fmod(across, width);
    if (decision.position < 1.0 && strip != 0) decision.coverage *= decision.position;
  } else {
    // The next strip's border row, where the strip beside it is erased.
    decision.position = maths.Fmod(across, width);
    if (decision.position < 1.0) {
      const double along = frame.Along(x, y);
      if (ObliqueFrontZone(front, along, frame.to_left) == kPassed) {
        decision.coverage *= decision.position;
      }
    }
  }
  return true;
}

/// The rule as the row walk asks for it.
template <typename Maths>
bool DecidePixel(const ObliqueRule& frame, std::int32_t x, std::int32_t y, Maths& maths,
                 PixelDecision& decision) {
  return ObliquePixel(frame, x, y, maths, decision);
}

/// The fast walk over the frame's rows: the pixels of ObliquePixel, the same
/// samples and progress reports, without asking the rule for pixels whose
/// outcome a run already decides. Returns the first failing sample's code
/// or 0.
template <typename Pixel>
std::int32_t RenderOblique(WipeFrame<Pixel>& frame, const ObliqueRule& oblique);

/// The pixels of each row that RenderOblique erases whole, whatever they
/// hold: those of the strips before the one in progress.
class ObliqueErasure final : public ErasedColumns {
 public:
  ObliqueErasure(const ObliqueRule& oblique, std::int32_t width);
  ColumnSpan Row(std::int32_t y) const override;

 private:
  const ObliqueRule& oblique_;
  std::array<double, 3> starts_;
  std::int32_t width_;
};

}  // namespace quillmarch
