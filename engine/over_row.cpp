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
// - The colour's quotient X / S (X < 2^24, S < 2^16) is floor(X / S) = k.
//   One float division per pixel gives r = 1 / S to within half a unit in
//   the last place; three units more make r' > (1 / S)(1 + 2^-23), and the
//   product X r', rounded, still lies above X / S. It lies below X / S +
//   2^-12 as well, with X / S < 256, so its truncation q is k or k + 1; and
//   q S > X exactly when it is k + 1. q S is a whole number below 2^24,
//   exact in float like X.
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
#include <cstdint>
#include <cstring>

#include "engine/vector_sets.h"

#if QUILLMARCH_HAS_AVX512_COPY
#if !defined(__clang__)
// GCC 12 takes the intrinsics' deliberately undefined vectors (the unused
// lanes of masked operations) for uninitialised variables.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#define QUILLMARCH_HAS_STREAM 1
#else
#define QUILLMARCH_HAS_STREAM 0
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

// Straight from the host's row into the band, which never share memory: the
// loop is a plain vectorised rotation of words.
[[gnu::always_inline]] inline void ReadLoop(const std::byte* __restrict rgba, std::int32_t count,
                                            std::byte* __restrict records) {
  for (std::int32_t x = 0; x < count; ++x) {
    std::uint32_t word;
    std::memcpy(&word, rgba + static_cast<std::ptrdiff_t>(x) * 4, 4);
    word = RgbaToRecord(word);
    std::memcpy(records + static_cast<std::ptrdiff_t>(x) * 4, &word, 4);
  }
}

// Writes `count` words to `target`. Streamed, the stores go around the
// caches: a frame larger than they are would only push out the rows still to
// be read, and the line need not be read before it is written.
[[gnu::always_inline]] inline void Put(std::byte* target, const void* words, std::int32_t count,
                                       bool stream) {
  const auto bytes = static_cast<std::size_t>(count) * 4;
#if QUILLMARCH_HAS_STREAM
  if (stream) {
    const auto* source = static_cast<const std::byte*>(words);
    std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(target) % 16) % 16;
    if (head > bytes) head = bytes;
    std::memcpy(target, source, head);
    std::size_t done = head;
    for (; done + 16 <= bytes; done += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(target + done),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done)));
    }
    std::memcpy(target + done, source + done, bytes - done);
    return;
  }
#else
  (void)stream;
#endif
  std::memcpy(target, words, bytes);
}

// Asks for the lines of the rows ahead that block [first, first + size)
// covers, to arrive while the block is worked: the second-level cache keeps
// them until their turn, when reading them no longer waits for memory.
[[gnu::always_inline]] inline void Warm(const RowsAhead& ahead, std::int32_t first,
                                        std::int32_t size) {
  auto warm = [&](const RowAhead& row) {
    const std::int32_t from = first > row.first ? first : row.first;
    const std::int32_t to = first + size < row.end ? first + size : row.end;
    for (std::int32_t x = from; x < to; x += 16)
      __builtin_prefetch(row.row + static_cast<std::ptrdiff_t>(x) * 4, 0, 2);
  };
  warm(ahead.bottom);
  warm(ahead.other);
}

// The rows ahead with the columns of a block starting at pixel `first`.
inline RowsAhead Within(const RowsAhead& ahead, std::int32_t first) {
  auto shift = [first](RowAhead row) {
    if (row.row == nullptr || row.end <= row.first) return RowAhead{};
    row.row += static_cast<std::ptrdiff_t>(first) * 4;
    row.first -= first;
    row.end -= first;
    return row;
  };
  return {shift(ahead.bottom), shift(ahead.other)};
}

// Asks for the line of each row ahead at pixel `x` of a block, one request
// for each line worked: the requests spread out over the arithmetic.
[[gnu::always_inline]] inline void WarmLine(const RowsAhead& part, std::int32_t x) {
  auto warm = [x](const RowAhead& row) {
    if (x >= row.first && x < row.end)
      __builtin_prefetch(row.row + static_cast<std::ptrdiff_t>(x) * 4, 0, 2);
  };
  warm(part.bottom);
  warm(part.other);
}

// Pixel `x` of the top as a word in the bottom's order, and of the bottom.
template <bool kRgba>
[[gnu::always_inline]] inline std::uint32_t TopWord(const Pixel8* top, std::int32_t x) {
  std::uint32_t record;
  std::memcpy(&record, top + x, 4);
  return kRgba ? RecordToRgba(record) : record;
}
[[gnu::always_inline]] inline std::uint32_t BottomWord(const std::byte* bottom, std::int32_t x) {
  std::uint32_t word;
  std::memcpy(&word, bottom + static_cast<std::ptrdiff_t>(x) * 4, 4);
  return word;
}

// One block into `out`, a buffer of the caller's own, every word in the
// bottom's order: alpha at `kAlpha`'s shift, the colours at the other three.
template <bool kRgba, int kAlpha = kRgba ? 24 : 0>
[[gnu::always_inline]] inline void OverLoop(const Pixel8* top, const std::byte* bottom,
                                            std::int32_t count, std::uint32_t* out) {
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint32_t upper = TopWord<kRgba>(top, x);
    const std::uint32_t lower = BottomWord(bottom, x);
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
    const float reciprocal =
        std::bit_cast<float>(std::bit_cast<std::uint32_t>(1.0f / divisor_float) + 3u);
    const std::uint32_t half = divisor >> 1;
    auto mix = [&](int shift) {
      const std::uint32_t sum =
          ((upper >> shift) & 255u) * top_weight + ((lower >> shift) & 255u) * bottom_weight + half;
      const auto sum_float = static_cast<float>(static_cast<std::int32_t>(sum));
      const auto guess = static_cast<std::int32_t>(sum_float * reciprocal);
      const std::int32_t over = static_cast<float>(guess) * divisor_float > sum_float ? 1 : 0;
      return static_cast<std::uint32_t>(guess - over) << shift;
    };
    const std::uint32_t mixed = ((total + 127u) * 32897u >> 23) << kAlpha | mix((kAlpha + 8) % 32) |
                                mix((kAlpha + 16) % 32) | mix((kAlpha + 24) % 32);
    const std::uint32_t keep_bottom = 0u - transparent;
    out[x] = (lower & keep_bottom) | (mixed & ~keep_bottom);
  }
}

#if QUILLMARCH_HAS_AVX512_COPY
// Whole registers for the compiler's own loops in this copy too.
#if defined(__clang__)
#define QUILLMARCH_AVX512 gnu::target("avx512f,avx512bw,avx512vl"), clang::min_vector_width(512)
#else
#define QUILLMARCH_AVX512 gnu::target("avx512f,avx512bw,avx512vl,prefer-vector-width=512")
#endif

// The pixels of a row's first vector, so that the others' stores start at
// lines of `out`, which streamed stores need whole: where `out` is
// not even aligned to a pixel, whole vectors and no streaming.
[[QUILLMARCH_AVX512]] inline std::int32_t FirstStep(const std::byte* out, bool stream) {
  const auto start = reinterpret_cast<std::uintptr_t>(out);
  if (!stream || start % 4 != 0 || start % 64 == 0) return 16;
  return static_cast<std::int32_t>((64 - start % 64) / 4);
}

// Stores `count` (1 to 16) pixels of `words` at `target`: around the caches
// where asked and the vector fills a line.
[[QUILLMARCH_AVX512]] inline void Store512(std::byte* target, __m512i words, std::int32_t count,
                                           bool stream) {
  if (stream && count == 16 && reinterpret_cast<std::uintptr_t>(target) % 64 == 0) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(target), words);
  } else {
    _mm512_mask_storeu_epi32(target, static_cast<__mmask16>((1u << count) - 1u), words);
  }
}

// Byte `index` of every 32-bit lane, as that lane's value.
[[QUILLMARCH_AVX512]] inline __m512i ByteOfEachWord(__m512i words, unsigned index) {
  const auto lane = [index](unsigned word) {
    return static_cast<int>(0x80808000u | (4 * word + index));
  };
  return _mm512_shuffle_epi8(words, _mm512_set4_epi32(lane(3u), lane(2u), lane(1u), lane(0u)));
}

// OverLoop sixteen pixels at a time, written out because the compiler's own
// vectorisation of it spends three times the instructions, and these loops
// are bound by the arithmetic. The rule is the one above, with two liberties
// that change no result:
// - The reciprocal is the processor's estimate (relative error below 2^-14)
//   raised by 2048 units in the last place, a factor between 1 + 2^-13 and
//   1 + 2^-12: it then lies above 1 / S and within 1 / S (1 + 2^-11), so
//   X r' still truncates to k or k + 1, which the one comparison settles.
// - The sums are formed in float with fused multiply-adds: every product
//   and sum is a whole number below 2^24, exact in float however it is
//   rounded, so fusing changes nothing.
template <bool kRgba>
[[QUILLMARCH_AVX512]] void OverLoop512(const Pixel8* top, const std::byte* bottom,
                                       std::int32_t count, std::byte* out, bool stream,
                                       const RowsAhead& ahead) {
  // `out` may be `bottom`: each vector of it is read before it is written.
  // Byte positions in the top's records (alpha first) and in the bottom's
  // and output's words.
  constexpr unsigned kTop[4] = {0, 1, 2, 3};
  constexpr unsigned kBottom[4] = {kRgba ? 3u : 0u, kRgba ? 0u : 1u, kRgba ? 1u : 2u,
                                   kRgba ? 2u : 3u};
  const __m512i byte = _mm512_set1_epi32(255), one = _mm512_set1_epi32(1);
  // The three colours and alpha, packed in that order to the bytes of each
  // 128-bit lane ([c1 x4][c2 x4][c3 x4][alpha x4] for its four pixels), go
  // to their places in the bottom's words.
  const auto place = [&](unsigned to) {
    for (unsigned channel = 0; channel < 4; ++channel)
      if (kBottom[channel] == to) return channel == 0 ? 12u : 4u * (channel - 1u);
    return 0u;
  };
  const auto lane_word = [&](unsigned pixel) {
    return static_cast<int>((place(0) + pixel) | (place(1) + pixel) << 8 |
                            (place(2) + pixel) << 16 | (place(3) + pixel) << 24);
  };
  const __m512i order = _mm512_set4_epi32(lane_word(3), lane_word(2), lane_word(1), lane_word(0));
  for (std::int32_t x = 0, step = FirstStep(out, stream); x < count; x += step, step = 16) {
    WarmLine(ahead, x);
    if (step > count - x) step = count - x;
    const auto lanes = static_cast<__mmask16>((1u << step) - 1u);
    const __m512i upper = _mm512_maskz_loadu_epi32(lanes, top + x);
    const __m512i lower =
        _mm512_maskz_loadu_epi32(lanes, bottom + static_cast<std::ptrdiff_t>(x) * 4);
    const __m512i top_alpha = _mm512_and_si512(upper, byte);
    const __m512i bottom_alpha = ByteOfEachWord(lower, kBottom[0]);
    // Products below 2^16 in the low half of each lane: 16-bit multiplies.
    const __m512i top_weight = _mm512_mullo_epi16(top_alpha, byte);
    const __m512i bottom_weight =
        _mm512_mullo_epi16(bottom_alpha, _mm512_sub_epi32(byte, top_alpha));
    // S is 0 only where both alphas are: there the top is transparent, and
    // whatever the division makes of the lane is replaced by the bottom.
    const __m512i total = _mm512_add_epi32(top_weight, bottom_weight);
    const __mmask16 transparent = _mm512_cmpeq_epi32_mask(top_alpha, _mm512_setzero_si512());
    // (S + 127) * 32897 >> 23, the high half of a 16-bit product shifted on.
    const __m512i alpha =
        _mm512_srli_epi32(_mm512_mulhi_epu16(_mm512_add_epi32(total, _mm512_set1_epi32(127)),
                                             _mm512_set1_epi32(32897)),
                          7);
    const __m512 divisor = _mm512_cvtepi32_ps(total);
    const __m512 reciprocal = _mm512_castsi512_ps(
        _mm512_add_epi32(_mm512_castps_si512(_mm512_rcp14_ps(divisor)), _mm512_set1_epi32(2048)));
    const __m512 top_float = _mm512_cvtepi32_ps(top_weight);
    const __m512 bottom_float = _mm512_cvtepi32_ps(bottom_weight);
    const __m512 half = _mm512_cvtepi32_ps(_mm512_srli_epi32(total, 1));
    __m512i colour[3];
    for (int channel = 1; channel < 4; ++channel) {
      const __m512 top_colour = _mm512_cvtepi32_ps(ByteOfEachWord(upper, kTop[channel]));
      const __m512 bottom_colour = _mm512_cvtepi32_ps(ByteOfEachWord(lower, kBottom[channel]));
      const __m512 sum = _mm512_fmadd_ps(top_colour, top_float,
                                         _mm512_fmadd_ps(bottom_colour, bottom_float, half));
      const __m512i guess = _mm512_cvttps_epi32(_mm512_mul_ps(sum, reciprocal));
      const __mmask16 over =
          _mm512_cmp_ps_mask(_mm512_fmsub_ps(_mm512_cvtepi32_ps(guess), divisor, sum),
                             _mm512_setzero_ps(), _CMP_GT_OQ);
      colour[channel - 1] = _mm512_mask_sub_epi32(guess, over, guess, one);
    }
    // Every value is a byte (the transparent lanes' are replaced anyway,
    // saturating does no harm there).
    const __m512i packed = _mm512_packus_epi16(_mm512_packus_epi32(colour[0], colour[1]),
                                               _mm512_packus_epi32(colour[2], alpha));
    const __m512i mixed = _mm512_shuffle_epi8(packed, order);
    Store512(out + static_cast<std::ptrdiff_t>(x) * 4,
             _mm512_mask_blend_epi32(transparent, mixed, lower), step, stream);
  }
}

// Words from `source` to `out`, turned from the engine's records to RGBA
// where `kTurn`: the blocks "over" leaves as the top or the bottom was.
template <bool kTurn>
[[QUILLMARCH_AVX512]] void Copy512(const std::byte* source, std::int32_t count, std::byte* out,
                                   bool stream, const RowsAhead& ahead) {
  for (std::int32_t x = 0, step = FirstStep(out, stream); x < count; x += step, step = 16) {
    WarmLine(ahead, x);
    if (step > count - x) step = count - x;
    __m512i words = _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << step) - 1u),
                                             source + static_cast<std::ptrdiff_t>(x) * 4);
    if constexpr (kTurn) words = _mm512_ror_epi32(words, 8);
    Store512(out + static_cast<std::ptrdiff_t>(x) * 4, words, step, stream);
  }
}
#endif

// OverLoop where every top is transparent or opaque: CompositeOver gives
// the bottom or the top as they are.
template <bool kRgba, int kAlpha = kRgba ? 24 : 0>
[[gnu::always_inline]] inline void ChooseLoop(const Pixel8* top, const std::byte* bottom,
                                              std::int32_t count, std::uint32_t* out) {
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint32_t upper = TopWord<kRgba>(top, x);
    const std::uint32_t keep_bottom = 0u - (((upper >> kAlpha) & 255u) == 0 ? 1u : 0u);
    out[x] = (BottomWord(bottom, x) & keep_bottom) | (upper & ~keep_bottom);
  }
}

// Blocks of the row, each drawn on the stack and then written out: loads and
// stores of any alignment, and `out` free to be `bottom`. The AVX-512 mix,
// written out by hand, stores its vectors straight to `out`.
template <VectorSet kSet, bool kRgba>
[[gnu::always_inline]] inline void OverBlocks(const Pixel8* top, const std::byte* bottom,
                                              std::int32_t count, std::byte* out, bool stream,
                                              const RowsAhead& ahead) {
  std::uint32_t result[kBlock];
  for (std::int32_t first = 0; first < count; first += kBlock) {
    const std::int32_t size = count - first < kBlock ? count - first : kBlock;
    const std::byte* under = bottom + static_cast<std::ptrdiff_t>(first) * 4;
    std::byte* target = out + static_cast<std::ptrdiff_t>(first) * 4;
    // Most blocks of a wipe are all erased, or all opaque or erased: there
    // "over" is a choice between the two pixels, or one of them as it is.
    // The records' alpha is their low byte.
    std::uint32_t visible = 0, translucent = 0, opaque = 255;
    for (std::int32_t x = 0; x < size; ++x) {
      std::uint32_t record;
      std::memcpy(&record, top + first + x, 4);
      const std::uint32_t alpha = record & 255u;
      visible |= alpha;
      opaque &= alpha;
      translucent |= (alpha + 1u) & 254u;  // 0 for alpha 0 and 255 alone
    }
#if QUILLMARCH_HAS_AVX512_COPY
    if constexpr (kSet == VectorSet::kAvx512) {
      const RowsAhead part = Within(ahead, first);
      if (visible == 0) {
        if (target != under) Copy512<false>(under, size, target, stream, part);
        continue;
      }
      if (opaque == 255) {
        Copy512<kRgba>(reinterpret_cast<const std::byte*>(top + first), size, target, stream,
                       RowsAhead{{}, part.other});
        continue;
      }
      if (translucent != 0) {
        OverLoop512<kRgba>(top + first, under, size, target, stream, part);
        continue;
      }
    }
#endif
    Warm(opaque == 255 ? RowsAhead{{}, ahead.other} : ahead, first, size);
    if (visible == 0) {
      if (target != under) Put(target, under, size, stream);
      continue;
    }
    if (opaque == 255) {
      for (std::int32_t x = 0; x < size; ++x) result[x] = TopWord<kRgba>(top + first, x);
    } else if (translucent == 0) {
      ChooseLoop<kRgba>(top + first, under, size, result);
    } else {
      OverLoop<kRgba>(top + first, under, size, result);
    }
    Put(target, result, size, stream);
  }
}

void ReadBaseline(const std::byte* rgba, std::int32_t count, Pixel8* records) {
  ReadLoop(rgba, count, reinterpret_cast<std::byte*>(records));
}

template <bool kRgba>
void OverBaseline(const Pixel8* top, const std::byte* bottom, std::int32_t count, std::byte* out,
                  bool stream, const RowsAhead& ahead) {
  OverBlocks<VectorSet::kBaseline, kRgba>(top, bottom, count, out, stream, ahead);
}

#if QUILLMARCH_HAS_AVX2_COPY
template <bool kRgba>
[[gnu::target("avx2")]] void OverAvx2(const Pixel8* top, const std::byte* bottom,
                                      std::int32_t count, std::byte* out, bool stream,
                                      const RowsAhead& ahead) {
  OverBlocks<VectorSet::kAvx2, kRgba>(top, bottom, count, out, stream, ahead);
}
[[gnu::target("avx2")]] void ReadAvx2(const std::byte* rgba, std::int32_t count, Pixel8* records) {
  ReadLoop(rgba, count, reinterpret_cast<std::byte*>(records));
}
#endif

#if QUILLMARCH_HAS_AVX512_COPY
[[QUILLMARCH_AVX512]] void ReadAvx512(const std::byte* rgba, std::int32_t count, Pixel8* records) {
  ReadLoop(rgba, count, reinterpret_cast<std::byte*>(records));
}

template <bool kRgba>
[[QUILLMARCH_AVX512]] void OverAvx512(const Pixel8* top, const std::byte* bottom,
                                      std::int32_t count, std::byte* out, bool stream,
                                      const RowsAhead& ahead) {
  OverBlocks<VectorSet::kAvx512, kRgba>(top, bottom, count, out, stream, ahead);
}
#endif

template <bool kRgba>
void OverIn(VectorSet set, const Pixel8* top, const std::byte* bottom, std::int32_t count,
            std::byte* out, bool stream, const RowsAhead& ahead) {
#if QUILLMARCH_HAS_AVX512_COPY
  if (set == VectorSet::kAvx512) return OverAvx512<kRgba>(top, bottom, count, out, stream, ahead);
#endif
#if QUILLMARCH_HAS_AVX2_COPY
  if (set != VectorSet::kBaseline) return OverAvx2<kRgba>(top, bottom, count, out, stream, ahead);
#endif
  (void)set;
  OverBaseline<kRgba>(top, bottom, count, out, stream, ahead);
}

}  // namespace

void ReadRgbaRow8(const std::byte* rgba, std::int32_t count, Pixel8* records) {
#if QUILLMARCH_HAS_AVX512_COPY
  if (kHasAvx512) return ReadAvx512(rgba, count, records);
#endif
#if QUILLMARCH_HAS_AVX2_COPY
  if (kHasAvx2) return ReadAvx2(rgba, count, records);
#endif
  ReadBaseline(rgba, count, records);
}

void OverRow8In(VectorSet set, const Pixel8* top, const std::byte* bottom, ChannelOrder order,
                std::int32_t count, std::byte* out, bool stream, const RowsAhead& ahead) {
  order == ChannelOrder::kRgba ? OverIn<true>(set, top, bottom, count, out, stream, ahead)
                               : OverIn<false>(set, top, bottom, count, out, stream, ahead);
#if QUILLMARCH_HAS_STREAM
  // Streamed stores are ordered with the caller's later ones only by a fence.
  if (stream) _mm_sfence();
#endif
}

void OverRow8(const Pixel8* top, const std::byte* bottom, ChannelOrder order, std::int32_t count,
              std::byte* out, bool stream, const RowsAhead& ahead) {
  OverRow8In(WidestVectorSet(), top, bottom, order, count, out, stream, ahead);
}

}  // namespace quillmarch
