// The OpenFX render action against one memcpy of the same frame: a
// transition between two opaque 8-bit clips through the simulated host,
// whose images are laid out once and handed out again, as a host hands out
// frames it holds.
//
//   ofx/8/3840x2160/<context>-c<completion>-deg<direction>
//
// As in the two-clip benchmark, each case copies one frame with memcpy just
// before each of its frames, timed apart and reported as `copy_ms`, the
// yardstick bench/two_clip_ratios divides by.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/beside_copy.h"
#include "tests/ofx/test_support.h"

namespace {

using quillmarch::PixelDepth;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

void RenderAction(benchmark::State& state, int completion, int direction) {
  quillmarch::ofx_test::Session session(OfxGetPlugin(0), kOfxImageEffectContextTransition);
  if (session.instance == nullptr) {
    state.SkipWithError("no instance");
    return;
  }
  auto& instance = *session.instance;
  const OfxRectI bounds{0, 0, kWidth, kHeight};
  instance.clips["SourceFrom"].picture =
      quillmarch::ofx_test::MakePicture(bounds, PixelDepth::Depth8, 1, kOfxImageOpaque);
  instance.clips["SourceTo"].picture =
      quillmarch::ofx_test::MakePicture(bounds, PixelDepth::Depth8, 2, kOfxImageOpaque);
  instance.clips["Output"].picture.bounds = bounds;
  instance.params["Transition"].double_value = completion / 100.0;
  instance.params["direction"].double_value = direction;
  session.host.reuse_images = true;
  const std::vector<std::byte>& frame = instance.clips["SourceFrom"].picture.pixels;
  std::vector<std::byte> copy(frame.size());
  quillmarch::TimeBesideCopy(state, copy.data(), frame.data(), frame.size(), "render failed",
                             [&] { return session.host.Render(&instance, 1.0) == kOfxStatOK; });
}

// Completion in percent, direction in degrees: axis-aligned and oblique,
// not started, half done and nearly done.
const bool kRegistered = [] {
  for (auto [completion, direction] :
       {std::pair{50, 90}, std::pair{50, 30}, std::pair{90, 30}, std::pair{0, 30}}) {
    const std::string name = "ofx/8/" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                             "/transition-c" + std::to_string(completion) + "-deg" +
                             std::to_string(direction);
    benchmark::RegisterBenchmark(
        name.c_str(), [=](benchmark::State& state) { RenderAction(state, completion, direction); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
