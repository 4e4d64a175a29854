// The skeleton both fast walks share: the frame walked row by row, each row
// cut into runs that one decision covers. A walk supplies its rule (the
// per-frame values and the one-pixel decision) and what bounds its runs; the
// skeleton owns the rest: the row loop and its progress reports, the full
// rule over a run, the runs at a strip's edges, and the run ahead of the
// front that displacement redraws.
#pragma once

#include "engine/row_runs.h"
#include "engine/wipe_frame.h"

namespace quillmarch {

/// One row of a fast walk. `Rule` is the walk's per-frame record: it has
/// `across_axis`, `Across(x, y)` and a `DecidePixel` overload.
template <typename Pixel, typename Rule>
class RowWalk {
 protected:
  RowWalk(WipeFrame<Pixel>& frame, const Rule& rule, std::int32_t y)
      : frame_(frame), rule_(rule), y_(y), across_trend_{rule.Across(0, y), rule.across_axis.x} {}

  /// ForEachRun over the ranks of `zones` at one edge of a strip, in [first, end) of this row.
  template <typename Visit>
  void ZoneRuns(const StripZones& zones, StripZones::Side side, std::int32_t first,
                std::int32_t end, const Visit& visit) const {
    ForEachZoneRun(
        zones, side, first, end, across_trend_, [&](std::int32_t x) { return rule_.Across(x, y_); },
        visit);
  }

  /// Every pixel of [first, end) through the full rule.
  void RuleRun(std::int32_t first, std::int32_t end) {
    ExactMaths maths;
    for (std::int32_t x = first; x < end; ++x) {
      PixelDecision decision;
      if (DecidePixel(rule_, x, y_, maths, decision)) FinishPixel(frame_, x, y_, decision);
    }
  }

  /// Pixels of the strip in progress ahead of the front: coverage 1, so they
  /// change only where displacement redraws them. Near the strip's far edge
  /// a redrawn pixel blends by its position within the strip, so the full
  /// rule decides there.
  void AheadRun(const StripZones& zones, std::int32_t front_offset, std::int32_t first,
                std::int32_t end) {
    if (frame_.settings.displace == 0) return;
    ZoneRuns(zones, StripZones::kFar, first, end,
             [&](std::int32_t rank, std::int32_t run_first, std::int32_t run_end) {
               if (rank == 0) {
                 FinishAheadRun(frame_, y_, run_first, run_end, front_offset);
               } else {
                 RuleRun(run_first, run_end);
               }
             });
  }

  WipeFrame<Pixel>& frame_;
  const Rule& rule_;
  const std::int32_t y_;
  const RowTrend across_trend_;
};

/// Walks the frame's rows with a `Row<Pixel>` made from the frame, the rule,
/// `extra` and the row's index, reporting progress after each row.
/// Returns the first failing sample's code, or 0.
template <template <typename> class Row, typename Pixel, typename Rule, typename... Extra>
std::int32_t WalkRows(WipeFrame<Pixel>& frame, const Rule& rule, const Extra&... extra) {
  for (std::int32_t y = frame.first_row; y < frame.end_row; ++y) {
    Row<Pixel>(frame, rule, extra..., y).Walk();
    frame.host.ReportProgress(y, frame.height);
  }
  return frame.sample_error;
}

}  // namespace quillmarch
