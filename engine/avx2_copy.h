// The loops that run at the speed of memory keep a second copy compiled for
// AVX2, chosen once at load where the processor and the system support it.
// Every copy compiles the same loop and every lane does what the scalar code
// does, so the pixels are those of the SSE2 copy the module ships for.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUILLMARCH_HAS_AVX2_COPY 1
#else
#define QUILLMARCH_HAS_AVX2_COPY 0
#endif

namespace quillmarch {

#if QUILLMARCH_HAS_AVX2_COPY
/// Asked once, at load. The check also requires the system to save the AVX
/// registers.
inline const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
inline constexpr bool kHasAvx2 = false;
#endif

}  // namespace quillmarch
