// The OpenFX render action against one memcpy of the same frame, at 3840 x
// 2160, 8 bits: a transition between two opaque clips through the
// simulated host, whose images are laid out once and handed out again, as a
// host hands out frames it holds. The ratio of the two is the figure that
// counts; run with --benchmark_repetitions=3 and compare medians.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tests/ofx/test_support.h"

namespace {

using quillmarch::PixelDepth;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

void Memcpy(benchmark::State& state) {
  const std::size_t bytes = std::size_t{kWidth} * kHeight * 4;
  std::vector<std::byte> from(bytes, std::byte{1}), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void RenderAction(benchmark::State& state) {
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
  instance.params["Transition"].double_value = static_cast<double>(state.range(0)) / 100.0;
  instance.params["direction"].double_value = static_cast<double>(state.range(1));
  session.host.reuse_images = true;
  for (auto _ : state) {
    if (session.host.Render(&instance, 1.0) != kOfxStatOK) {
      state.SkipWithError("render failed");
      return;
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::size_t{kWidth} * kHeight * 4));
}

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
// Completion in percent, direction in degrees: axis-aligned and oblique,
// half done and nearly done.
BENCHMARK(RenderAction)
    ->Args({50, 90})
    ->Args({50, 30})
    ->Args({90, 30})
    ->Args({0, 30})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
