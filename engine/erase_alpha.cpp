// Erasing alpha is the loop that touches most of a frame, and it runs at the
// speed of the memory it walks. For integer pixels wider vectors keep more of
// that memory in flight, so where the processor and the system support AVX2
// the loop runs in a copy compiled for it, chosen once at run time; elsewhere
// in the SSE2 copy the module ships for. Both copies compile the one loop
// below and every lane does what the scalar loop does, so the pixels are the
// same whichever runs. Float pixels stay with the baseline: their loop
// converts to double and back, which wider vectors do not speed up.
#include <bit>
#include <cstring>
#include <type_traits>

#include "engine/pixel_ops.h"
#include "engine/vector_sets.h"

namespace quillmarch {
namespace {

template <typename Pixel>
[[gnu::always_inline]] inline void EraseAlphaLoop(Pixel* pixels, std::int32_t count) {
  if constexpr (std::is_same_v<Pixel, PixelFloat>) {
    for (std::int32_t index = 0; index < count; ++index) {
      PixelFloat& pixel = pixels[index];
      pixel.alpha = static_cast<float>(static_cast<double>(pixel.alpha) * 0.0);
    }
  } else if constexpr (std::endian::native == std::endian::little) {
    // An integer record as one word whose lowest bits are the alpha: clearing
    // them is a plain AND, which GCC vectorises where it leaves a loop of
    // stores to every fourth channel alone.
    using Word = std::conditional_t<sizeof(Pixel) == 4, std::uint32_t, std::uint64_t>;
    static_assert(sizeof(Word) == sizeof(Pixel));
    constexpr Word kColour = ~static_cast<Word>(static_cast<decltype(Pixel::alpha)>(~0u));
    for (std::int32_t index = 0; index < count; ++index) {
      Word word;
      std::memcpy(&word, &pixels[index], sizeof word);
      word &= kColour;
      std::memcpy(&pixels[index], &word, sizeof word);
    }
  } else {
    for (std::int32_t index = 0; index < count; ++index) pixels[index].alpha = 0;
  }
}

#if QUILLMARCH_HAS_AVX2_COPY
template <typename Pixel>
[[gnu::target("avx2")]] void EraseAvx2(Pixel* pixels, std::int32_t count) {
  EraseAlphaLoop(pixels, count);
}
#endif

template <typename Pixel>
constexpr bool kWidens = !std::is_same_v<Pixel, PixelFloat>;

}  // namespace

template <typename Pixel>
void EraseAlphaRunIn(VectorSet set, Pixel* pixels, std::int32_t count) {
#if QUILLMARCH_HAS_AVX2_COPY
  if constexpr (kWidens<Pixel>) {
    if (set != VectorSet::kBaseline) return EraseAvx2(pixels, count);
  }
#endif
  (void)set;
  EraseAlphaLoop(pixels, count);
}

template <typename Pixel>
void EraseAlphaRun(Pixel* pixels, std::int32_t count) {
  EraseAlphaRunIn(kHasAvx2 && kWidens<Pixel> ? VectorSet::kAvx2 : VectorSet::kBaseline, pixels,
                  count);
}

template void EraseAlphaRun(Pixel8*, std::int32_t);
template void EraseAlphaRun(Pixel16*, std::int32_t);
template void EraseAlphaRun(PixelFloat*, std::int32_t);
template void EraseAlphaRunIn(VectorSet, Pixel8*, std::int32_t);
template void EraseAlphaRunIn(VectorSet, Pixel16*, std::int32_t);
template void EraseAlphaRunIn(VectorSet, PixelFloat*, std::int32_t);

}  // namespace quillmarch
