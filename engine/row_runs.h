// What the fast walks share: exact floor and fmod, and the search for the
// few places where a row of pixels changes behaviour.
//
// Along one row, every projection the rules compute (x * axis.x + y * axis.y
// - min, each step rounded) is monotonic in x, because each IEEE operation
// rounds monotonically. So is whatever a rule derives from a projection by
// monotonic steps: floor(across / width), the comparison with the front. A
// row is therefore a few runs of pixels that the rule treats alike, and the
// runs' ends can be found with a handful of exact evaluations of the very
// expressions the rule uses. A linear estimate only says where to look first.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/wipe_engine.h"

namespace quillmarch {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// floor and fmod computed here instead of through the host: both are exact
/// IEEE operations (the result is the one representable value the definition
/// names), so every correct implementation returns the same double and the
/// pixels equal those of a walk that asks the host for each. Sin, cos and tan
/// are not exact and always come from the host.
struct ExactMaths {
  static double Floor(double value) { return std::floor(value); }
  static double Fmod(double x, double y) { return std::fmod(x, y); }
};

/// A quantity along one row, about `at_zero` + x * `per_pixel`: only a guess
/// of where it crosses a value, never a decision.
struct RowTrend {
  double at_zero;
  double per_pixel;

  bool Ascending() const { return !(per_pixel < 0.0); }
  double XWhere(double value) const { return (value - at_zero) / per_pixel; }
};

/// The first x in [lo, hi) at which `reached(x)` holds, or hi. `reached` must
/// be false and then true over [lo, hi). The search starts at `guess` and
/// gallops outwards, so a guess one pixel off costs two evaluations and a
/// wild one (NaN, infinite) a logarithmic number.
template <typename Predicate>
std::int32_t FirstReached(std::int32_t lo, std::int32_t hi, double guess,
                          const Predicate& reached) {
  if (lo >= hi) return hi;
  std::int32_t start = lo;
  if (guess >= static_cast<double>(hi - 1)) {
    start = hi - 1;
  } else if (guess > static_cast<double>(lo)) {
    start = static_cast<std::int32_t>(guess);
  }
  // The answer lies in [low, high], high == hi meaning "nowhere".
  std::int32_t low = lo;
  std::int32_t high = hi;
  std::int64_t step = 1;
  if (reached(start)) {
    high = start;
    while (start - step >= lo) {
      const auto probe = static_cast<std::int32_t>(start - step);
      if (!reached(probe)) {
        low = probe + 1;
        break;
      }
      high = probe;
      step *= 2;
    }
  } else {
    low = start + 1;
    while (start + step < hi) {
      const auto probe = static_cast<std::int32_t>(start + step);
      if (reached(probe)) {
        high = probe;
        break;
      }
      low = probe + 1;
      step *= 2;
    }
  }
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (reached(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

/// The pixels of a row `width` wide for which `erases(x)` holds, where it is
/// monotonic in x (see above): a stretch at one end of the row, all of it,
/// or none.
template <typename Erases>
ColumnSpan ErasedStretch(std::int32_t width, const Erases& erases) {
  if (width <= 0) return {};
  const bool left = erases(0);
  if (left == erases(width - 1)) return left ? ColumnSpan{0, width} : ColumnSpan{};
  const std::int32_t change =
      FirstReached(1, width, 0.5 * width, [&](std::int32_t x) { return erases(x) != left; });
  return left ? ColumnSpan{0, change} : ColumnSpan{change, width};
}

/// Visits, in x order, the maximal runs of [lo, hi) on which `rank(x)` is
/// constant, as visit(rank, first, end). `rank` must be monotonic in x:
/// non-decreasing where `trend` ascends, non-increasing where it descends.
/// `rank_end(r)` is the quantity's value between ranks r and r + 1 (infinite
/// past the last), from which each run's end is guessed.
template <typename Rank, typename RankEnd, typename Visit>
void ForEachRun(std::int32_t lo, std::int32_t hi, const RowTrend& trend, const Rank& rank,
                const RankEnd& rank_end, const Visit& visit) {
  const bool ascending = trend.Ascending();
  if (lo >= hi) return;
  std::int32_t run_rank = rank(lo);
  for (std::int32_t x = lo; x < hi;) {
    const double guess = trend.XWhere(ascending ? rank_end(run_rank) : rank_end(run_rank - 1));
    // The search ends on a pixel whose rank it has seen differ; that rank is
    // the next run's, so it is kept rather than evaluated again.
    std::int32_t seen_at = hi;
    std::int32_t seen_rank = run_rank;
    const std::int32_t end = FirstReached(x + 1, hi, guess, [&](std::int32_t at) {
      const std::int32_t at_rank = rank(at);
      if (at_rank == run_rank) return false;
      if (at <= seen_at) {
        seen_at = at;
        seen_rank = at_rank;
      }
      return true;
    });
    visit(run_rank, x, end);
    x = end;
    if (x < hi) run_rank = seen_at == end ? seen_rank : rank(end);
  }
}

/// The least double `across` with floor(across / width) >= strip, for a
/// whole `strip`: where the rule, which finds a pixel's strip as
/// floor(across / width), starts strip `strip`. floor(q) >= k exactly when
/// q >= k, and the quotient rounds monotonically in `across`, so a pixel lies
/// in strip `strip` or beyond exactly when its across position is at least
/// this one: a comparison then sorts pixels into strips as the division
/// would, without dividing. Found by bisecting the doubles in their order.
inline double StripStart(double strip, double width) {
  // Doubles ordered as 64-bit integers: the magnitude's bits, negated for
  // negative values (both zeros map to 0 and divide alike).
  auto key = [](double value) {
    const auto bits = std::bit_cast<std::int64_t>(value);
    return bits < 0 ? -(bits & std::numeric_limits<std::int64_t>::max()) : bits;
  };
  auto value = [](std::int64_t at) {
    return at < 0 ? -std::bit_cast<double>(-at) : std::bit_cast<double>(at);
  };
  auto reached = [&](std::int64_t at) { return value(at) / width >= strip; };
  std::int64_t low = key(-kInfinity);  // never reached
  std::int64_t high = key(kInfinity);  // always reached
  // The keys span more than an int64 can hold as a difference.
  auto distance = [](std::int64_t from, std::int64_t to) {
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  };
  while (distance(low, high) > 1) {
    const auto middle =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + distance(low, high) / 2);
    (reached(middle) ? high : low) = middle;
  }
  return value(high);
}

/// Where the position within a strip could fall below 1 (`low`) or above
/// width - 1 (`high`) for a pixel of strip `strip`. Between the two the
/// position, fmod(across, width) = across - strip * width exactly, lies in
/// [1, width - 1]: no border factor and a blend factor of 1. The margin is
/// far wider than the rounding of the two thresholds, so a pixel is only
/// ever wrongly sent to the full rule, never wrongly kept from it.
struct StripZones {
  double low;
  double high;

  StripZones(double strip, double width) {
    const double near_edge = strip * width + 1.0;
    const double far_edge = (strip + 1.0) * width - 1.0;
    low = near_edge + (1e-6 + std::fabs(near_edge) * 0x1p-40);
    high = far_edge - (1e-6 + std::fabs(far_edge) * 0x1p-40);
  }

  /// Which edge of the strip a row is split at.
  enum Side { kNear, kFar };

  /// 1 past the split, 0 before it: past `low` for the near edge (where the
  /// position within the strip may be below 1 before it), past `high` for
  /// the far one (where it may exceed width - 1 past it).
  std::int32_t Rank(Side side, double across) const {
    return side == kNear ? (across < low ? 0 : 1) : (across > high ? 1 : 0);
  }
  /// The across position between ranks `rank` and `rank` + 1.
  double RankEnd(Side side, std::int32_t rank) const {
    if (rank < 0) return -kInfinity;
    return rank == 0 ? (side == kNear ? low : high) : kInfinity;
  }
};

/// ForEachRun over the ranks of `zones` at one edge, for a row whose across
/// position at x is `across(x)`.
template <typename Across, typename Visit>
void ForEachZoneRun(const StripZones& zones, StripZones::Side side, std::int32_t lo,
                    std::int32_t hi, const RowTrend& trend, const Across& across,
                    const Visit& visit) {
  ForEachRun(
      lo, hi, trend, [&](std::int32_t x) { return zones.Rank(side, across(x)); },
      [&](std::int32_t rank) { return zones.RankEnd(side, rank); }, visit);
}

}  // namespace quillmarch
