// RenderWipe against one memcpy of the same frame, per depth, size and case.
//
//   render/<depth>/<W>x<H>/<case>     the engine's fast walk
//   reference/<depth>/<W>x<H>/<case>  the literal per-pixel walk it replaced
//   memcpy/<depth>/<W>x<H>            one copy of the frame on its own
//
// A render case times the engine alone; before each frame it copies the
// input into the output, as a host does, and reports that copy's mean time
// as `copy_ms`, the yardstick bench/ratios divides by. It also reports
// `host_maths`, the host maths calls (sin, cos, tan, ceil, floor, fmod) of
// one frame, and `maths_per_row`.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/beside_copy.h"
#include "bench/wipe_case.h"
#include "engine/parameters.h"
#include "engine/pixel_ops.h"
#include "engine/standalone_host.h"
#include "engine/wipe_engine.h"
#include "tests/engine/reference_walk.h"

namespace quillmarch {
namespace {

// Every value of every dimension once, around a base case (30 degrees,
// Normal, To Right, displaced, half done, width 20), then the pairings that
// cost most: axis and near-axis directions late in the wipe with narrow
// strips, with and without displacement.
std::vector<WipeCase> Cases() {
  const WipeCase base{30, kModeNormal, kToRight, 1, 0.5, 20};
  std::vector<WipeCase> cases;
  for (double degrees :
       {0.0, 90.0, 180.0, 270.0, 30.0, 120.0, 210.0, 300.0, 45.0, 0.5, 89.5, 179.9}) {
    WipeCase c = base;
    c.degrees = degrees;
    cases.push_back(c);
  }
  {
    WipeCase c = base;
    c.mode = kModeConstant;
    cases.push_back(c);
    c = base;
    c.direction_mode = kToLeft;
    cases.push_back(c);
    c = base;
    c.displace = 0;
    cases.push_back(c);
    c = base;
    c.width = 4;
    cases.push_back(c);
  }
  for (double completion : {0.1, 0.9, 0.999}) {
    WipeCase c = base;
    c.completion = completion;
    cases.push_back(c);
  }
  for (double degrees : {0.0, 90.0, 0.5, 89.5, 45.0}) {
    cases.push_back({degrees, kModeNormal, kToRight, 1, 0.999, 4});
    cases.push_back({degrees, kModeNormal, kToLeft, 0, 0.999, 20});
    cases.push_back({degrees, kModeConstant, kToLeft, 1, 0.9, 4});
  }
  return cases;
}

template <typename Pixel>
struct Frame {
  Frame(std::int32_t frame_width, std::int32_t frame_height)
      : width(frame_width),
        height(frame_height),
        input(static_cast<std::size_t>(frame_width) * static_cast<std::size_t>(frame_height)),
        output(input.size()) {
    const double full = PixelTraits<Pixel>::kFullScale;
    for (std::size_t i = 0; i < input.size(); ++i) {
      input[i].alpha = PixelTraits<Pixel>::FromDouble(full);
      input[i].red = PixelTraits<Pixel>::FromDouble(full * static_cast<double>(i % 97) / 97.0);
      input[i].green = PixelTraits<Pixel>::FromDouble(full * static_cast<double>(i % 13) / 13.0);
      input[i].blue = PixelTraits<Pixel>::FromDouble(full / 2.0);
    }
    output = input;
  }
  WorldView View(std::vector<Pixel>& pixels) {
    return WorldView{pixels.data(), width, height, width, PixelTraits<Pixel>::kDepth};
  }
  std::size_t Bytes() const { return input.size() * sizeof(Pixel); }

  std::int32_t width, height;
  std::vector<Pixel> input, output;
};

template <typename Pixel>
void Copy(benchmark::State& state, std::int32_t width, std::int32_t height) {
  Frame<Pixel> frame(width, height);
  for (auto _ : state) {
    std::memcpy(frame.output.data(), frame.input.data(), frame.Bytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(frame.Bytes()));
}

// Each frame starts as a host starts it, with a copy of the input into the
// output, timed apart (the yardstick): the render's time is the engine's
// alone.
template <typename Pixel>
void Render(benchmark::State& state, std::int32_t width, std::int32_t height, const WipeCase& c,
            bool reference) {
  Frame<Pixel> frame(width, height);
  const WipeSettings settings = DeriveWipeSettings(ParamsOf(c));
  const WorldView input = frame.View(frame.input);
  const WorldView output = frame.View(frame.output);
  StandaloneHost host(input);
  long calls_per_frame = 0;
  TimeBesideCopy(
      state, frame.output.data(), frame.input.data(), frame.Bytes(), "RenderWipe failed", [&] {
        const long calls_before = host.MathsCalls();
        const std::int32_t result = reference ? RenderWipeReference(settings, input, output, host)
                                              : RenderWipe(settings, input, output, host);
        calls_per_frame = host.MathsCalls() - calls_before;
        return result == kErrNone;
      });
  state.counters["host_maths"] = static_cast<double>(calls_per_frame);
  state.counters["maths_per_row"] = static_cast<double>(calls_per_frame) / height;
}

template <typename Pixel>
void RegisterDepth(const std::vector<WipeCase>& cases) {
  const char* depth = DepthName(PixelTraits<Pixel>::kDepth);
  for (auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    benchmark::RegisterBenchmark(
        ("memcpy/" + std::string(depth) + "/" + size).c_str(),
        [=](benchmark::State& state) { Copy<Pixel>(state, width, height); })
        ->Unit(benchmark::kMillisecond);
    for (const WipeCase& c : cases) {
      for (bool reference : {false, true}) {
        const std::string name = std::string(reference ? "reference/" : "render/") + depth + "/" +
                                 size + "/" + CaseName(c);
        benchmark::RegisterBenchmark(
            name.c_str(),
            [=](benchmark::State& state) { Render<Pixel>(state, width, height, c, reference); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace
}  // namespace quillmarch

int main(int argc, char** argv) {
  const std::vector<quillmarch::WipeCase> cases = quillmarch::Cases();
  quillmarch::RegisterDepth<quillmarch::Pixel8>(cases);
  quillmarch::RegisterDepth<quillmarch::Pixel16>(cases);
  quillmarch::RegisterDepth<quillmarch::PixelFloat>(cases);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
