// "Over" at 8 bits without a division per pixel where it can be avoided,
// and exactly CompositeOver's pixels. With a = a_top, b = a_bottom:
//
//   top weight    T = 255 a,  bottom weight B = b (255 - a),  total S = T + B
//   alpha  = floor(S / 255 + 0.5)              = (S + 127) / 255
//   colour = floor((c_top T + c_bot B) / S + 0.5) = (c_top T + c_bot B + S / 2) / S
//
// in integers, "/" truncating. CompositeOver divides in double: the products
// and sums are exact (below 2^24), and where the quotient is not a whole
// number plus a half it lies at least 1 / (2 S) >= 2^-17 from one, far more
// than the double division and the added half can move it; where it is, both
// are exact. So the double rule is the integer rule. 255 being odd, S / 255
// is never a whole number plus a half, which makes the alpha's "+ 127" exact.
//
// The integer rule needs no double at all:
// - (S + 127) / 255 is (x * 32897) >> 23 for x = S + 127 <= 65152: the error
//   of that reciprocal, x * 127 / (255 * 2^23) < 0.004, never carries a
//   fraction of at most 254/255 past the next whole number.
// - The colour's quotient X / S (X < 2^24, S < 2^16, both exact in float) is
//   a float division rounded to nearest, then truncated. The true quotient
//   lies in [k, k + 1 - 1/S] for its floor k <= 255; rounding is monotonic
//   and k, k + 1 are floats, and from k + 1 - 1/S the nearest float is below
//   k + 1 (its spacing there is at most 2^-16 < 1/S), so the truncation is k.
// Both are checked against CompositeOver on every pair of alphas in the
// tests.
//
// Where the top's alpha is 0, CompositeOver gives the bottom as it is; where
// it is 255 the rule above gives the top. Rows are worked in blocks copied
// to the stack, so that the loop has no pointers that may alias and every
// lane does what the scalar loop does: the AVX2 copy, where the processor
// has it, gives the same pixels as the SSE2 one.
#include "engine/over_row.h"

#include <bit>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLMARCH_HAS_AVX2_COPY 1
#else
#define QUILLMARCH_HAS_AVX2_COPY 0
#endif

namespace quillmarch {
namespace {

static_assert(sizeof(Pixel8) == sizeof(std::uint32_t));

// Pixels worked in one go: the block's three rows of words fit the first
// level cache many times over.
constexpr std::int32_t kBlock = 256;

// The engine's record A, R, G, B as a little-endian word has alpha in its
// low byte; RGBA has it in its high byte: a rotation by a byte apart.
constexpr std::uint32_t RecordToRgba(std::uint32_t record) { return std::rotr(record, 8); }
constexpr std::uint32_t RgbaToRecord(std::uint32_t rgba) { return std::rotl(rgba, 8); }

[[gnu::always_inline]] inline void ReadLoop(const std::uint32_t* rgba, std::int32_t count,
                                            std::uint32_t* records) {
  for (std::int32_t x = 0; x < count; ++x) records[x] = RgbaToRecord(rgba[x]);
}

// One block, every word in the bottom's order, alpha at `kAlpha`'s shift and
// the colours at the other three.
template <int kAlpha>
[[gnu::always_inline]] inline void OverLoop(const std::uint32_t* top, const std::uint32_t* bottom,
                                            std::int32_t count, std::uint32_t* out) {
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint32_t upper = top[x];
    const std::uint32_t lower = bottom[x];
    const std::uint32_t top_alpha = (upper >> kAlpha) & 255u;
    const std::uint32_t bottom_alpha = (lower >> kAlpha) & 255u;
    const std::uint32_t top_weight = top_alpha * 255u;
    const std::uint32_t bottom_weight = bottom_alpha * (255u - top_alpha);
    const std::uint32_t total = top_weight + bottom_weight;
    // A top of alpha 0 takes the bottom as it is (below); its mix is never
    // used, and the added 1 keeps its division defined. Selections are
    // masks: a loop without branches is one the compiler vectorises.
    const std::uint32_t transparent = top_alpha == 0 ? 1u : 0u;
    const std::uint32_t divisor = total + transparent;
    const auto divisor_float = static_cast<float>(static_cast<std::int32_t>(divisor));
    const std::uint32_t half = divisor >> 1;
    auto mix = [&](int shift) {
      const std::uint32_t sum =
          ((upper >> shift) & 255u) * top_weight + ((lower >> shift) & 255u) * bottom_weight + half;
      const auto quotient = static_cast<std::uint32_t>(static_cast<std::int32_t>(
          static_cast<float>(static_cast<std::int32_t>(sum)) / divisor_float));
      return quotient << shift;
    };
    const std::uint32_t mixed = ((total + 127u) * 32897u >> 23) << kAlpha | mix((kAlpha + 8) % 32) |
                                mix((kAlpha + 16) % 32) | mix((kAlpha + 24) % 32);
    const std::uint32_t keep_bottom = 0u - transparent;
    out[x] = (lower & keep_bottom) | (mixed & ~keep_bottom);
  }
}

// OverLoop where every top is transparent or opaque: CompositeOver gives
// the bottom or the top as they are.
template <int kAlpha>
[[gnu::always_inline]] inline void ChooseLoop(const std::uint32_t* top, const std::uint32_t* bottom,
                                              std::int32_t count, std::uint32_t* out) {
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint32_t keep_bottom = 0u - (((top[x] >> kAlpha) & 255u) == 0 ? 1u : 0u);
    out[x] = (bottom[x] & keep_bottom) | (top[x] & ~keep_bottom);
  }
}

// Blocks of the row through the stack: loads and stores of any alignment,
// and `out` free to be `bottom`.
template <bool kRgba>
[[gnu::always_inline]] inline void OverBlocks(const Pixel8* top, const std::byte* bottom,
                                              std::int32_t count, std::byte* out) {
  std::uint32_t upper[kBlock], lower[kBlock], result[kBlock];
  for (std::int32_t first = 0; first < count; first += kBlock) {
    const std::int32_t size = count - first < kBlock ? count - first : kBlock;
    const auto bytes = static_cast<std::size_t>(size) * 4;
    std::memcpy(upper, top + first, bytes);
    std::memcpy(lower, bottom + static_cast<std::ptrdiff_t>(first) * 4, bytes);
    constexpr int kAlpha = kRgba ? 24 : 0;
    if constexpr (kRgba) {
      for (std::int32_t x = 0; x < size; ++x) upper[x] = RecordToRgba(upper[x]);
    }
    // Most blocks of a wipe are all erased, or all opaque or erased: there
    // "over" is a choice between the two pixels.
    std::uint32_t visible = 0, translucent = 0;
    for (std::int32_t x = 0; x < size; ++x) {
      const std::uint32_t alpha = (upper[x] >> kAlpha) & 255u;
      visible |= alpha;
      translucent |= (alpha + 1u) & 254u;  // 0 for alpha 0 and 255 alone
    }
    std::byte* target = out + static_cast<std::ptrdiff_t>(first) * 4;
    if (visible == 0) {
      if (target != bottom + static_cast<std::ptrdiff_t>(first) * 4) {
        std::memcpy(target, lower, bytes);
      }
      continue;
    }
    if (translucent == 0) {
      ChooseLoop<kAlpha>(upper, lower, size, result);
    } else {
      OverLoop<kAlpha>(upper, lower, size, result);
    }
    std::memcpy(target, result, bytes);
  }
}

void ReadBaseline(const std::byte* rgba, std::int32_t count, Pixel8* records) {
  std::uint32_t words[kBlock];
  for (std::int32_t first = 0; first < count; first += kBlock) {
    const std::int32_t size = count - first < kBlock ? count - first : kBlock;
    const auto bytes = static_cast<std::size_t>(size) * 4;
    std::memcpy(words, rgba + static_cast<std::ptrdiff_t>(first) * 4, bytes);
    ReadLoop(words, size, words);
    std::memcpy(records + first, words, bytes);
  }
}

template <bool kRgba>
void OverBaseline(const Pixel8* top, const std::byte* bottom, std::int32_t count, std::byte* out) {
  OverBlocks<kRgba>(top, bottom, count, out);
}

#if QUILLMARCH_HAS_AVX2_COPY
template <bool kRgba>
[[gnu::target("avx2")]] void OverAvx2(const Pixel8* top, const std::byte* bottom,
                                      std::int32_t count, std::byte* out) {
  OverBlocks<kRgba>(top, bottom, count, out);
}
const bool kAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace

void ReadRgbaRow8(const std::byte* rgba, std::int32_t count, Pixel8* records) {
  ReadBaseline(rgba, count, records);
}

void OverRow8(const Pixel8* top, const std::byte* bottom, ChannelOrder order, std::int32_t count,
              std::byte* out) {
  const bool rgba = order == ChannelOrder::kRgba;
#if QUILLMARCH_HAS_AVX2_COPY
  if (kAvx2) {
    return rgba ? OverAvx2<true>(top, bottom, count, out)
                : OverAvx2<false>(top, bottom, count, out);
  }
#endif
  return rgba ? OverBaseline<true>(top, bottom, count, out)
              : OverBaseline<false>(top, bottom, count, out);
}

}  // namespace quillmarch
