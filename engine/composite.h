// "Over" for straight (not premultiplied) alpha: the wiped frame laid on a
// second image. The preview tool's --over and the frei0r transition both
// composite with this one rule, so their frames agree bit for bit.
#pragma once

#include <cmath>

#include "engine/pixel_ops.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

/// `top` over `bottom`, both straight alpha. With a = alpha ÷ full scale, the
/// result's alpha is a_top + a_bottom × (1 − a_top) and each colour is the
/// mean of the two colours weighted by a_top and a_bottom × (1 − a_top).
///
/// Integer depths keep both weights in channel units squared (a × full
/// scale and a_bottom × (full scale − a_top)): whole numbers below 2^33, so
/// every product and sum is exact in a double and only the one division
/// rounds. Results are then rounded to nearest, halves up: an opaque bottom
/// gives an opaque result, a top of alpha 0 gives the bottom unchanged and
/// an opaque top gives the top unchanged. Float channels are weighted in the
/// same way with full scale 1 and are neither rounded nor clamped.
///
/// A top of alpha 0 (what the wipe has erased) always gives the bottom as it
/// is, its colour too where the bottom itself is transparent: the finished
/// transition is then exactly the second image, also for consumers that drop
/// alpha and show the colour of transparent pixels.
template <typename Pixel>
Pixel CompositeOver(const Pixel& top, const Pixel& bottom) {
  using Traits = PixelTraits<Pixel>;
  constexpr double kFull = Traits::kFullScale;
  constexpr bool kInteger = Traits::kDepth != PixelDepth::DepthFloat;
  // The two pixels that make up nearly all of a transition, without the
  // divisions; for integers the weighted mean gives these very results.
  if (top.alpha == 0) return bottom;
  if constexpr (kInteger) {
    if (static_cast<double>(top.alpha) == kFull) return top;
  }
  const double top_weight = static_cast<double>(top.alpha) * kFull;
  const double bottom_weight =
      static_cast<double>(bottom.alpha) * (kFull - static_cast<double>(top.alpha));
  const double total = top_weight + bottom_weight;

  auto channel = [&](double value) {
    if constexpr (kInteger) {
      return Traits::FromDouble(std::floor(value + 0.5));
    } else {
      return Traits::FromDouble(value);
    }
  };
  auto mix = [&](double top_channel, double bottom_channel) {
    if (!(total != 0.0)) return channel(0.0);
    return channel((top_channel * top_weight + bottom_channel * bottom_weight) / total);
  };

  Pixel result;
  result.alpha = channel(total / kFull);
  result.red = mix(top.red, bottom.red);
  result.green = mix(top.green, bottom.green);
  result.blue = mix(top.blue, bottom.blue);
  return result;
}

}  // namespace quillmarch
