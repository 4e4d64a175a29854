#include "engine/oblique.h"

#include <array>
#include <cmath>
#include <new>
#include <stdexcept>

#include "engine/row_walk.h"

namespace quillmarch {

bool PlaceFront(const WipeSettings& settings, const FrameGeometry& geometry,
                const StripTable& table, WipeHost& host, Front& front) {
  const std::vector<StripSpan>& spans = table.spans;
  const auto last = static_cast<std::int32_t>(spans.size()) - 1;
  const bool to_left = settings.direction_mode == kToLeft;
  front = Front{0, 0.0, 0};
  double travelled = 0.0;

  if (settings.mode == kModeNormal) {
    // One speed through all strips: pass every strip the completion covers.
    // The walk is bounded by the last strip: rounding, and strips whose
    // length comes out a hair below zero, must never carry it off the table.
    double remaining = settings.completion * table.total_length;
    while (front.current_strip < last) {
      const StripSpan& span = spans[static_cast<std::size_t>(front.current_strip)];
      const double length = span.end - span.start;
      if (remaining < length) break;
      remaining = remaining - length;
      ++front.current_strip;
    }
    // A table made with a tan or sin gone astray can hold anything.
    if (!(remaining > -2147483649.0 && remaining < 2147483648.0)) return false;
    front.front_offset = static_cast<std::int32_t>(remaining);
    travelled = remaining;
  } else {
    // The same share for every strip; within it the front runs the whole
    // along extent, in whole pixels.
    const double share = 1.0 / geometry.strip_count;
    const double strips_done = settings.completion / share;
    const double whole = host.Floor(strips_done);
    // Floor is exact, so a correct host gives our own floor. Anything else (a
    // -1 would place the front before the table) is the host's fault.
    if (whole != std::floor(strips_done)) return false;
    double fraction = strips_done - whole;
    if (whole > static_cast<double>(last)) {
      // A completion a hair below 1 can round the quotient up to the strip
      // count: the front is then at the end of the last strip, not past it.
      front.current_strip = last;
      fraction = strips_done - static_cast<double>(last);
      if (fraction > 1.0) fraction = 1.0;
    } else {
      front.current_strip = static_cast<std::int32_t>(whole);
    }
    front.front_offset = static_cast<std::int32_t>(geometry.along_extent * fraction);
    travelled = static_cast<double>(front.front_offset);
  }

  const StripSpan& span = spans[static_cast<std::size_t>(front.current_strip)];
  front.front_position = to_left ? span.end - travelled : travelled + span.start;
  return std::isfinite(front.front_position);
}

std::int32_t PrepareOblique(const WipeSettings& settings, const FrameGeometry& geometry,
                            std::int32_t width, std::int32_t height, WipeHost& host,
                            ObliqueRule& oblique, bool& has_front) {
  has_front = false;
  StripTable table;
  try {
    table = BuildStripTable(settings, geometry, width, height, host);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  } catch (const std::length_error&) {
    return kErrOutOfMemory;  // more strips than a vector can hold on this platform
  }
  // A single pixel has no strip and so no front: it keeps the input copy.
  if (table.spans.empty()) return kErrNone;
  Front front;
  if (!PlaceFront(settings, geometry, table, host, front)) return kErrBadParameter;
  oblique = ObliqueRule{front,
                        settings.width,
                        settings.direction_mode == kToLeft,
                        geometry.across_axis,
                        geometry.along_axis,
                        geometry.across_min,
                        geometry.along_min};
  has_front = true;
  return kErrNone;
}

namespace {

// Where the strip in progress and the two after it begin, across.
std::array<double, 3> StripStarts(const ObliqueRule& oblique) {
  const auto current = static_cast<double>(oblique.front.current_strip);
  return {StripStart(current, oblique.width), StripStart(current + 1.0, oblique.width),
          StripStart(current + 2.0, oblique.width)};
}

// The strip of pixel (x, y): every strip before the current one ranks
// current - 1; every strip more than one ahead ranks current + 2 and is left
// untouched.
std::int32_t StripRank(const ObliqueRule& oblique, const std::array<double, 3>& starts,
                       std::int32_t x, std::int32_t y) {
  const double across = oblique.Across(x, y);
  return oblique.front.current_strip - 1 + static_cast<std::int32_t>(across >= starts[0]) +
         static_cast<std::int32_t>(across >= starts[1]) +
         static_cast<std::int32_t>(across >= starts[2]);
}

template <typename Pixel>
class ObliqueRow : RowWalk<Pixel, ObliqueRule> {
  using Base = RowWalk<Pixel, ObliqueRule>;
  using Base::AheadRun, Base::RuleRun, Base::ZoneRuns, Base::across_trend_, Base::frame_,
      Base::rule_, Base::y_;

 public:
  /// `starts`: where the current strip and the two after it begin.
  ObliqueRow(WipeFrame<Pixel>& frame, const ObliqueRule& oblique,
             const std::array<double, 3>& starts, std::int32_t y)
      : Base(frame, oblique, y),
        starts_(starts),
        current_(oblique.front.current_strip),
        along_trend_{oblique.Along(0, y), oblique.along_axis.x} {}

  void Walk() {
    auto rank = [&](std::int32_t x) { return StripRank(rule_, starts_, x, y_); };
    auto strip_end = [&](std::int32_t strip) {
      if (strip < current_ - 1) return -kInfinity;
      if (strip >= current_ + 2) return kInfinity;
      return starts_[static_cast<std::size_t>(strip - current_ + 1)];
    };
    ForEachRun(0, frame_.width, across_trend_, rank, strip_end,
               [&](std::int32_t strip, std::int32_t first, std::int32_t end) {
                 if (strip < current_) {
                   frame_.EraseRun(first, end, y_);
                 } else if (strip == current_) {
                   CurrentRun(first, end);
                 } else if (strip == current_ + 1) {
                   NextRun(first, end);
                 }
               });
  }

 private:
  // Near the edge with the previous strip the border factor needs the
  // position within the strip: the full rule decides. Beyond it only the
  // front does.
  void CurrentRun(std::int32_t first, std::int32_t end) {
    const StripZones zones(static_cast<double>(current_), rule_.width);
    ZoneRuns(zones, StripZones::kNear, first, end,
             [&](std::int32_t rank, std::int32_t run_first, std::int32_t run_end) {
               if (rank == 0) {
                 RuleRun(run_first, run_end);
               } else {
                 FrontRun(zones, run_first, run_end);
               }
             });
  }

  // Only the next strip's border row can change: elsewhere it keeps coverage 1.
  void NextRun(std::int32_t first, std::int32_t end) {
    const StripZones zones(static_cast<double>(current_) + 1.0, rule_.width);
    ZoneRuns(zones, StripZones::kNear, first, end,
             [&](std::int32_t rank, std::int32_t run_first, std::int32_t run_end) {
               if (rank == 0) RuleRun(run_first, run_end);
             });
  }

  // Inside the strip in progress, away from its edges, only the front
  // decides, by the rule's own zones. Ranks grow with the along position:
  // To Right the zones come as the front meets them, To Left the other way.
  void FrontRun(const StripZones& zones, std::int32_t first, std::int32_t end) {
    const double front = rule_.front.front_position;
    const bool to_left = rule_.to_left;
    auto rank = [&](std::int32_t x) -> std::int32_t {
      const FrontZone zone = ObliqueFrontZone(front, rule_.Along(x, y_), to_left);
      return to_left ? kAhead - zone : zone;
    };
    // Only a guess of where the ranks change, from the along position.
    auto rank_end = [&](std::int32_t rank_value) {
      if (rank_value < 0) return -kInfinity;
      if (rank_value > 1) return kInfinity;
      const double low = to_left ? front - 1.0 : front;
      return rank_value == 0 ? low : low + 1.0;
    };
    ForEachRun(first, end, along_trend_, rank, rank_end,
               [&](std::int32_t run, std::int32_t run_first, std::int32_t run_end) {
                 const std::int32_t zone = to_left ? kAhead - run : run;
                 if (zone == kPassed) {
                   frame_.EraseRun(run_first, run_end, y_);
                 } else if (zone == kAhead) {
                   AheadRun(zones, rule_.front.front_offset, run_first, run_end);
                 } else {
                   RuleRun(run_first, run_end);
                 }
               });
  }

  const std::array<double, 3>& starts_;
  std::int32_t current_;
  RowTrend along_trend_;
};

}  // namespace

template <typename Pixel>
std::int32_t RenderOblique(WipeFrame<Pixel>& frame, const ObliqueRule& oblique) {
  return WalkRows<ObliqueRow>(frame, oblique, StripStarts(oblique));
}

ObliqueErasure::ObliqueErasure(const ObliqueRule& oblique, std::int32_t width)
    : oblique_(oblique), starts_(StripStarts(oblique)), width_(width) {}

ColumnSpan ObliqueErasure::Row(std::int32_t y) const {
  // The walk erases the runs ranked before the strip in progress.
  return ErasedStretch(width_, [&](std::int32_t x) {
    return StripRank(oblique_, starts_, x, y) < oblique_.front.current_strip;
  });
}

template std::int32_t RenderOblique(WipeFrame<Pixel8>&, const ObliqueRule&);
template std::int32_t RenderOblique(WipeFrame<Pixel16>&, const ObliqueRule&);
template std::int32_t RenderOblique(WipeFrame<PixelFloat>&, const ObliqueRule&);

}  // namespace quillmarch
