// The loops that run at the speed of memory or of the arithmetic per pixel
// keep copies compiled for wider vectors, chosen once at load where the
// processor and the system support them. Every copy gives the pixels of the
// scalar rule, so the results are those of the SSE2 copy the module ships
// for; the tests run each copy the machine supports.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLMARCH_HAS_AVX2_COPY 1
#else
#define QUILLMARCH_HAS_AVX2_COPY 0
#endif

// 512-bit copies only for 64-bit systems that align the stack for them:
// Windows' ABI does not, and GCC's spills of wide registers there may fault.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define QUILLMARCH_HAS_AVX512_COPY 1
#else
#define QUILLMARCH_HAS_AVX512_COPY 0
#endif

namespace quillmarch {

/// The instruction sets a loop may be compiled for, narrowest first.
enum class VectorSet { kBaseline, kAvx2, kAvx512 };

// Asked once, at load. The checks also require the system to save the
// registers of the set.
#if QUILLMARCH_HAS_AVX2_COPY
inline const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
inline constexpr bool kHasAvx2 = false;
#endif
#if QUILLMARCH_HAS_AVX512_COPY
inline const bool kHasAvx512 =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));
#else
inline constexpr bool kHasAvx512 = false;
#endif

/// Whether this processor and build can run copies for `set`.
inline bool IsSupported(VectorSet set) {
  switch (set) {
    case VectorSet::kBaseline:
      return true;
    case VectorSet::kAvx2:
      return kHasAvx2;
    case VectorSet::kAvx512:
      return kHasAvx512;
  }
  return false;
}

/// The widest set this processor and build support.
inline VectorSet WidestVectorSet() {
  return kHasAvx512 ? VectorSet::kAvx512 : kHasAvx2 ? VectorSet::kAvx2 : VectorSet::kBaseline;
}

}  // namespace quillmarch
