#include "engine/axis_aligned.h"

#include "engine/row_walk.h"

namespace quillmarch {

AxisAlignedRule MakeAxisAlignedRule(const WipeSettings& settings, const FrameGeometry& geometry) {
  return AxisAlignedRule{settings.completion,        settings.width,
                         1.0 / geometry.strip_count, settings.direction_mode == kToLeft,
                         geometry.across_axis,       geometry.along_axis,
                         geometry.across_min,        geometry.along_min,
                         geometry.along_extent};
}

namespace {

// More strips than any frame has (a side is at most 32768 pixels and a strip
// at least one pixel wide).
constexpr std::int32_t kNoStripBeyond = 1 << 24;

// The strips that are neither finished nor too far ahead to change: local
// progress is non-increasing in the strip index, so they are one range,
// found from an estimate by a few exact evaluations of LocalProgress.
struct ActiveStrips {
  std::int32_t first;  ///< every strip before it is finished (local > 1)
  std::int32_t last;   ///< every strip after it keeps every pixel as it is
};

ActiveStrips FindActiveStrips(const AxisAlignedRule& axis, double strip_count) {
  auto finished = [&](double strip) { return axis.LocalProgress(strip) > 1.0; };
  // Not started, and the previous strip's front is not far enough along for
  // the first-line rule to reach any row: that rule asks for
  // extent × (local + 1) − start > 0.5 and a pixel's start distance is at
  // least 0, so where the product is at most 0.5 no difference can exceed it.
  // Strips only just short of their start (local a rounding above −1) are
  // then untouched too, and no longer walked as active.
  auto untouched = [&](double strip) {
    const double local = axis.LocalProgress(strip);
    return local < 0.0 && !(axis.along_extent * (local + 1.0) > 0.5);
  };
  const double estimate = std::floor(axis.completion * strip_count);
  double first = estimate - 2.0;
  if (!(first >= 0.0)) first = 0.0;
  while (finished(first)) first += 1.0;
  while (first > 0.0 && !finished(first - 1.0)) first -= 1.0;

  if (std::isnan(axis.LocalProgress(0.0))) return {0, kNoStripBeyond};
  double last = estimate + 2.0;
  while (last > 0.0 && untouched(last)) last -= 1.0;
  while (!untouched(last + 1.0)) last += 1.0;
  return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

// The strip of pixel (x, y): finished strips rank first - 1, untouched ones
// last + 1.
std::int32_t StripRank(const AxisAlignedRule& axis, ActiveStrips active, std::int32_t x,
                       std::int32_t y) {
  double strip = std::floor(axis.Across(x, y) / axis.width);
  if (strip < active.first) strip = active.first - 1;
  if (strip > active.last) strip = active.last + 1;
  return static_cast<std::int32_t>(strip);
}

template <typename Pixel>
class AxisAlignedRow : RowWalk<Pixel, AxisAlignedRule> {
  using Base = RowWalk<Pixel, AxisAlignedRule>;
  using Base::AheadRun, Base::RuleRun, Base::ZoneRuns, Base::across_trend_, Base::frame_,
      Base::rule_, Base::y_;

 public:
  AxisAlignedRow(WipeFrame<Pixel>& frame, const AxisAlignedRule& axis, ActiveStrips active,
                 std::int32_t y)
      : Base(frame, axis, y),
        active_(active),
        start_trend_{axis.StartDistance(0, y),
                     axis.to_left ? -axis.along_axis.x : axis.along_axis.x} {}

  void Walk() {
    auto rank = [&](std::int32_t x) { return StripRank(rule_, active_, x, y_); };
    // The outermost ranks gather many strips and run to the row's end.
    auto strip_end = [&](std::int32_t strip) {
      if (strip < active_.first - 1) return -kInfinity;
      if (strip > active_.last) return kInfinity;
      return (static_cast<double>(strip) + 1.0) * rule_.width;
    };
    ForEachRun(0, frame_.width, across_trend_, rank, strip_end,
               [&](std::int32_t strip, std::int32_t first, std::int32_t end) {
                 if (strip < active_.first) {
                   frame_.EraseRun(first, end, y_);
                 } else if (strip <= active_.last) {
                   ActiveRun(strip, first, end);
                 }
               });
  }

 private:
  // Near the edge with the previous strip the first-line rule needs the
  // position within the strip: the full rule decides. Beyond it a strip in
  // progress depends on the front alone, and a strip not yet started keeps
  // coverage 1.
  void ActiveRun(std::int32_t strip, std::int32_t first, std::int32_t end) {
    const double local = rule_.LocalProgress(static_cast<double>(strip));
    const bool in_progress = !(local < 0.0);
    const StripZones zones(static_cast<double>(strip), rule_.width);
    ZoneRuns(zones, StripZones::kNear, first, end,
             [&](std::int32_t rank, std::int32_t run_first, std::int32_t run_end) {
               if (rank == 0) {
                 RuleRun(run_first, run_end);
               } else if (in_progress) {
                 FrontRun(zones, rule_.along_extent * local, run_first, run_end);
               }
             });
  }

  // Inside a strip in progress, away from its edges, only the front decides,
  // by the rule's own zones; at completion 1 every pixel is erased.
  void FrontRun(const StripZones& zones, double front, std::int32_t first, std::int32_t end) {
    if (rule_.completion == 1.0) {
      frame_.EraseRun(first, end, y_);
      return;
    }
    auto zone = [&](std::int32_t x) { return AxisFrontZone(front - rule_.StartDistance(x, y_)); };
    // Only a guess of where the zones change, from the start distance.
    auto zone_end = [&](std::int32_t zone_value) {
      if (zone_value < kPassed) return -kInfinity;
      if (zone_value == kPassed) return front - 1.0;
      return zone_value == kRamp ? front : kInfinity;
    };
    ForEachRun(first, end, start_trend_, zone, zone_end,
               [&](std::int32_t run, std::int32_t run_first, std::int32_t run_end) {
                 if (run == kPassed) {
                   frame_.EraseRun(run_first, run_end, y_);
                 } else if (run == kRamp) {
                   RuleRun(run_first, run_end);
                 } else {
                   AheadRun(zones, FrontOffset(front), run_first, run_end);
                 }
               });
  }

  ActiveStrips active_;
  RowTrend start_trend_;
};

}  // namespace

AxisAlignedErasure::AxisAlignedErasure(const AxisAlignedRule& axis, double strip_count,
                                       std::int32_t width)
    : axis_(axis), width_(width) {
  const ActiveStrips active = FindActiveStrips(axis, strip_count);
  first_ = active.first;
  last_ = active.last;
}

ColumnSpan AxisAlignedErasure::Row(std::int32_t y) const {
  // The walk erases the runs ranked before the first active strip.
  const ActiveStrips active{first_, last_};
  return ErasedStretch(width_,
                       [&](std::int32_t x) { return StripRank(axis_, active, x, y) < first_; });
}

template <typename Pixel>
std::int32_t RenderAxisAligned(WipeFrame<Pixel>& frame, const AxisAlignedRule& axis) {
  return WalkRows<AxisAlignedRow>(frame, axis, FindActiveStrips(axis, frame.geometry.strip_count));
}

template std::int32_t RenderAxisAligned(WipeFrame<Pixel8>&, const AxisAlignedRule&);
template std::int32_t RenderAxisAligned(WipeFrame<Pixel16>&, const AxisAlignedRule&);
template std::int32_t RenderAxisAligned(WipeFrame<PixelFloat>&, const AxisAlignedRule&);

}  // namespace quillmarch
