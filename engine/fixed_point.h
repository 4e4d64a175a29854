// 16.16 fixed point, the host's number format for sliders, angles and sample
// positions. Every conversion between it and doubles lives here, named after
// how it rounds, because the three roundings the system uses are each part of
// some result that must stay bit for bit the same.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/wipe_engine.h"

namespace quillmarch {

/// 1.0 in 16.16; also the distance between two pixel centres in a position.
inline constexpr Fixed kFixedOne = 65536;

/// The value a 16.16 number stands for; exact for every Fixed.
constexpr double FixedToDouble(Fixed value) { return static_cast<double>(value) / 65536.0; }

/// The 16.16 position of whole pixel `pixel`, in 64 bits so that folding and
/// displacement on large images cannot overflow.
constexpr std::int64_t PixelToFixed64(std::int32_t pixel) {
  return static_cast<std::int64_t>(pixel) * kFixedOne;
}

// The three conversions from a double take a value the caller has already
// checked to fit: value × 65536 must lie within the range of a Fixed.

/// value × 65536, truncated toward zero: how parameter setup hands the host
/// slider and angle values.
constexpr Fixed TruncateToFixed(double value) { return static_cast<Fixed>(value * 65536.0); }

/// value × 65536 rounded to nearest, halves away from zero, exactly (the
/// rounding of std::round): how the preview tool stores typed-in values as the
/// host would.
inline Fixed RoundToFixed(double value) { return static_cast<Fixed>(std::round(value * 65536.0)); }

/// value × 65536, then 0.5 added (subtracted when negative) and the sum
/// truncated toward zero: the displacement step's rounding. It differs from
/// RoundToFixed only just below a half (0.49999999999999994 gives 1 here,
/// 0 there), where adding the half itself rounds.
constexpr Fixed AddHalfAndTruncateToFixed(double value) {
  const double scaled = value * 65536.0;
  return static_cast<Fixed>(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);
}

/// Folds a 16.16 sample coordinate into [0, (size - 1) * kFixedOne] by
/// mirror reflection about the edge pixels, the edge pixel itself repeated.
/// Works in 64 bits so that images beyond 16384 pixels, where twice the image
/// length leaves 32 bits, fold as exactly as small ones. `size` is at least 1.
inline void MirrorFixed(std::int64_t& coordinate, std::int32_t size) {
  const std::int64_t length = PixelToFixed64(size);
  const std::int64_t period = 2 * length;
  std::int64_t folded = coordinate;
  if (folded < 0) {
    // C++ remainder truncates toward zero: a coordinate in (-1, 0) pixels
    // stays negative here and is clamped to 0 below.
    folded = (-folded - kFixedOne) % period;
    if (folded >= length) folded = period - folded - kFixedOne;
  } else if (folded >= length) {
    folded = folded % period;
    if (folded >= length) folded = period - folded - kFixedOne;
  }
  if (folded > length - kFixedOne) {
    folded = length - kFixedOne;
  } else if (folded < 0) {
    folded = 0;
  }
  coordinate = folded;
}

}  // namespace quillmarch
