// The two-clip unit (the wipe laid over a second clip, as the frei0r
// transition and the preview tool's --over draw it) against one memcpy of
// the same frame.
//
//   two_clip/<depth>/<W>x<H>/<clips>-c<completion>
//
// <clips> is "opaque" (both clips opaque, as video is) or "translucent"
// (every pixel of both clips translucent: "over" mixes every pixel the wipe
// leaves). Before each frame the case copies one frame with memcpy, timed
// apart and reported as `copy_ms`: the yardstick bench/two_clip_ratios
// divides by, taken under the same conditions as the frame itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/beside_copy.h"
#include "engine/fixed_point.h"
#include "engine/parameters.h"
#include "engine/two_clip.h"

namespace quillmarch {
namespace {

// RGBA words with some texture; translucent ones have alpha 1 to 254.
std::vector<std::uint32_t> Clip(std::size_t pixels, std::uint32_t seed, bool translucent) {
  std::vector<std::uint32_t> frame(pixels);
  std::uint32_t state = seed;
  for (auto& pixel : frame) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t alpha = translucent ? 1u + (state >> 24) % 254u : 255u;
    pixel = (state >> 8 & 0xffffffu) | alpha << 24;
  }
  return frame;
}

void TwoClip(benchmark::State& state, std::int32_t width, std::int32_t height, bool translucent,
             double completion) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const auto outgoing = Clip(pixels, 1, translucent), incoming = Clip(pixels, 2, translucent);
  std::vector<std::uint32_t> out(pixels), copy(pixels);
  RawParams params;
  params.completion = RoundToFixed(completion * 100.0);
  params.direction = RoundToFixed(30.0);
  const ClipFormat format{PixelDepth::Depth8, ChannelOrder::kRgba, false};
  const auto row_bytes = static_cast<std::ptrdiff_t>(width) * 4;
  TwoClipWipe unit;
  TimeBesideCopy(
      state, copy.data(), outgoing.data(), pixels * 4, "TwoClipWipe::Render failed", [&] {
        return unit.Render(params, width, height, format, ClipImage{outgoing.data(), row_bytes},
                           ClipImage{incoming.data(), row_bytes},
                           ClipTarget{out.data(), row_bytes}) == kErrNone;
      });
}

const bool kRegistered = [] {
  for (auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (const bool translucent : {false, true}) {
      for (const double completion : {0.1, 0.5, 0.9, 0.999}) {
        const std::string name = "two_clip/8/" + std::to_string(width) + "x" +
                                 std::to_string(height) + "/" +
                                 (translucent ? "translucent" : "opaque") + "-c" +
                                 std::to_string(completion).substr(0, 5);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& state) {
                                       TwoClip(state, width, height, translucent, completion);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace quillmarch

BENCHMARK_MAIN();
