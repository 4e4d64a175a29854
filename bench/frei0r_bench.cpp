// quillmarch.so's frames per second as a host sees them: f0r_update2 on
// opaque HD and 4K clips half-way through the transition, beside a memcpy
// of one frame in the same process. Not a test; run it by hand.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <frei0r.h>
}

namespace {

// Function pointers looked up by name from the loaded plugin; if dlopen fails, all of them are
// null.
struct Plugin {
  f0r_instance_t (*construct)(unsigned, unsigned);
  void (*destruct)(f0r_instance_t);
  void (*set_param_value)(f0r_instance_t, f0r_param_t, int);
  void (*update2)(f0r_instance_t, double, const std::uint32_t*, const std::uint32_t*,
                  const std::uint32_t*, std::uint32_t*);
};

// The plugin is loaded and its symbols looked up once, on the first call, through the
// function-local static; later calls reuse it. Callers get null when update2 was not found, which
// also covers a failed dlopen.
const Plugin* Load() {
  static Plugin plugin = [] {
    // RTLD_NOW binds every symbol at load, so a missing dependency shows up here and not partway
    // through a timed run.
    void* library = dlopen(QUILLMARCH_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return Plugin{};
    }
    return Plugin{
        reinterpret_cast<decltype(Plugin::construct)>(dlsym(library, "f0r_construct")),
        reinterpret_cast<decltype(Plugin::destruct)>(dlsym(library, "f0r_destruct")),
        reinterpret_cast<decltype(Plugin::set_param_value)>(dlsym(library, "f0r_set_param_value")),
        reinterpret_cast<decltype(Plugin::update2)>(dlsym(library, "f0r_update2"))};
  }();
  return plugin.update2 != nullptr ? &plugin : nullptr;
}

// Two opaque clips with some texture, as video is.
std::vector<std::uint32_t> Clip(std::size_t pixels, std::uint32_t seed) {
  std::vector<std::uint32_t> frame(pixels);
  std::uint32_t state = seed;
  for (auto& pixel : frame) {
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32, and seeds 1 and 2 give
    // the two clips different texture.
    state = state * 1664525u + 1013904223u;
    pixel = (state >> 8) | 0xff000000u;  // alpha is the last byte in memory
  }
  return frame;
}

// Arguments: width, height, direction in degrees.
void Update2(benchmark::State& state) {
  const Plugin* plugin = Load();
  if (plugin == nullptr) {
    state.SkipWithError("quillmarch.so did not load");
    return;
  }
  const auto width = static_cast<unsigned>(state.range(0));
  const auto height = static_cast<unsigned>(state.range(1));
  // The product is taken in size_t, so it is not limited to the range of unsigned.
  const std::size_t pixels = std::size_t{width} * height;
  const auto outgoing = Clip(pixels, 1), incoming = Clip(pixels, 2);
  std::vector<std::uint32_t> out(pixels);
  f0r_instance_t instance = plugin->construct(width, height);
  // Completion 0.5 puts the transition half-way; the direction parameter takes a fraction of a
  // full turn, so 90 degrees becomes 0.25 and 30 becomes about 0.083.
  double completion = 0.5, direction = static_cast<double>(state.range(2)) / 360.0;
  plugin->set_param_value(instance, &completion, 0);
  plugin->set_param_value(instance, &direction, 2);
  for (auto _ : state) {
    // The time argument is 0.0, and the third input is null because the transition reads only two
    // clips.
    plugin->update2(instance, 0.0, outgoing.data(), incoming.data(), nullptr, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  plugin->destruct(instance);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pixels * sizeof(std::uint32_t)));
}

void Memcpy(benchmark::State& state) {
  // The sizes are multiplied as the benchmark's 64-bit range values before the cast to size_t.
  const std::size_t pixels = static_cast<std::size_t>(state.range(0) * state.range(1));
  const std::vector<std::uint32_t> in = Clip(pixels, 1);
  std::vector<std::uint32_t> out(pixels);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), pixels * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pixels * sizeof(std::uint32_t)));
}

BENCHMARK(Update2)
    ->ArgNames({"width", "height", "degrees"})
    ->Args({1920, 1080, 90})
    ->Args({1920, 1080, 30})
    ->Args({3840, 2160, 90})
    ->Args({3840, 2160, 30})
    ->Unit(benchmark::kMillisecond);
// The memcpy baseline runs as a separate case, so it is timed at a different moment from the
// Update2 frames it is compared with.
BENCHMARK(Memcpy)
    ->ArgNames({"width", "height"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
