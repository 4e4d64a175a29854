// The small operations on one pixel, or a run of them, that both wipe paths
// are built from: scaling alpha, erasing it, blending a sample in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/pixel_traits.h"
#include "engine/vector_sets.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

/// alpha := alpha * coverage, in double, then back to the channel type.
template <typename Pixel>
void ScaleAlpha(Pixel& pixel, double coverage) {
  // An integer alpha times 1.0 is itself; a float one is not always (the
  // conversion quiets a signalling NaN), so floats take the product.
  if constexpr (std::is_integral_v<typename PixelTraits<Pixel>::Channel>) {
    if (coverage == 1.0) return;
  }
  pixel.alpha = PixelTraits<Pixel>::FromDouble(static_cast<double>(pixel.alpha) * coverage);
}

/// ScaleAlpha(pixel, 0.0) over a run of pixels: an integer alpha becomes 0;
/// a float alpha keeps the literal product, so a negative one becomes -0 and
/// an infinite or NaN one NaN, as ScaleAlpha makes them. Runs in the widest
/// instruction set the processor offers; every set gives the same pixels.
template <typename Pixel>
void EraseAlphaRun(Pixel* pixels, std::int32_t count);

/// EraseAlphaRun in one given set, which must be supported. Integer pixels
/// have an AVX2 copy, which the AVX-512 set runs too; float pixels run the
/// baseline in every set.
template <typename Pixel>
void EraseAlphaRunIn(VectorSet set, Pixel* pixels, std::int32_t count);

/// Mixes the sample's colour into `output` by `factor` (0 < factor <= 1) and
/// takes the sample's alpha unblended.
template <typename Pixel>
void BlendPixel(Pixel& output, const Pixel& sample, double factor) {
  // With factor 1 an integer channel becomes 0 * out + in, exactly in; a
  // float one would not where out is infinite or NaN.
  if constexpr (std::is_integral_v<typename PixelTraits<Pixel>::Channel>) {
    if (factor == 1.0) {
      output = sample;
      return;
    }
  }
  const double keep = 1.0 - factor;
  auto mix = [&](double out, double in) {
    return PixelTraits<Pixel>::FromDouble(keep * out + factor * in);
  };
  output.red = mix(output.red, sample.red);
  output.green = mix(output.green, sample.green);
  output.blue = mix(output.blue, sample.blue);
  output.alpha = sample.alpha;
}

}  // namespace quillmarch
