// The real Quillmarch.aex under Wine: 4K frames through EntryPointFunc and
// the simulated host, smart pre-render and smart render with the host's copy
// of the input included, timed against a memcpy of the same frame in the
// same process, at every depth. Not a test; bench/module_ratios runs it.
//
// usage: quillmarch_module_bench MODULE [FRAMES]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/wipe_case.h"
#include "engine/parameters.h"
#include "tests/host/sim/sim_host.h"

namespace quillmarch {
namespace {

constexpr std::int32_t kWidth = 3840;
constexpr std::int32_t kHeight = 2160;

// The native benchmark's base case, the axis directions, a near-axis one,
// and late completions with narrow strips, where the walk does most; last
// completion 0, where the engine does nothing: the host's copy and the
// commands alone, the floor under every other frame.
constexpr WipeCase kCases[] = {
    {30, kModeNormal, kToRight, 1, 0.5, 20},  {0, kModeNormal, kToRight, 1, 0.5, 20},
    {90, kModeNormal, kToLeft, 0, 0.999, 20}, {89.5, kModeConstant, kToLeft, 1, 0.9, 4},
    {45, kModeNormal, kToRight, 1, 0.999, 4}, {30, kModeNormal, kToRight, 1, 0.1, 20},
    {30, kModeNormal, kToRight, 1, 0.0, 20},
};

struct Depth {
  const char* name;
  PF_PixelFormat format;
  std::size_t pixel_size;
};

constexpr Depth kDepths[] = {{"8", PF_PixelFormat_ARGB32, 4},
                             {"16", PF_PixelFormat_ARGB64, 8},
                             {"float", PF_PixelFormat_ARGB128, 16}};

std::string WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int Run(PF_EntryPointFunc entry, int frames) {
  sim::SimHost host(entry);
  for (PF_Cmd cmd : {PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP, PF_Cmd_SEQUENCE_SETUP}) {
    if (host.Send(cmd) != PF_Err_NONE) {
      std::fprintf(stderr, "module_bench: setting up the effect failed at command %d\n", cmd);
      return 2;
    }
  }
  std::printf("%-60s %9s %9s %7s\n", "case", "frame ms", "copy ms", "ratio");
  double worst = 0.0;
  for (const Depth& depth : kDepths) {
    PF_EffectWorld* input = host.MakeWorld(depth.format, kWidth, kHeight);
    PF_EffectWorld* output = host.MakeWorld(depth.format, kWidth, kHeight);
    const WorldView in = host.ViewOf(input);
    const std::size_t bytes = static_cast<std::size_t>(input->rowbytes) * kHeight;
    // Opaque pixels with varied colour, so that every path has work to do.
    auto* base = static_cast<std::uint8_t*>(in.base);
    for (std::size_t i = 0; i < bytes; ++i) base[i] = static_cast<std::uint8_t>(i * 37 / 5);
    if (depth.format == PF_PixelFormat_ARGB128) {
      auto* channels = static_cast<float*>(in.base);
      for (std::size_t i = 0; i < bytes / sizeof(float); ++i) {
        channels[i] = static_cast<float>(i % 1000) / 999.0f;
      }
    }
    host.SetInput(input);
    host.SetOutput(output);
    std::vector<std::uint8_t> copy_source(bytes), copy_target(bytes);
    std::memcpy(copy_source.data(), base, bytes);

    for (const WipeCase& c : kCases) {
      host.SetParams(ParamsOf(c));
      // Each frame is paired with a memcpy taken just before it, so that on
      // a machine whose memory others share both sides of the ratio are
      // measured under the same conditions.
      std::vector<double> copies, frames_ms;
      bool failed = false;
      for (int run = 0; run < frames; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(copy_target.data(), copy_source.data(), bytes);
        __asm__ volatile("" : : "r"(copy_target.data()) : "memory");
        const auto copied = std::chrono::steady_clock::now();
        const sim::FrameResult result = host.RenderFrame(PF_Rect{0, 0, kWidth, kHeight});
        host.FinishFrame();
        frames_ms.push_back(Milliseconds(std::chrono::steady_clock::now() - copied));
        copies.push_back(Milliseconds(copied - start));
        failed = failed || result.pre_render != PF_Err_NONE || result.render != PF_Err_NONE;
      }
      const double copy = Median(copies);
      const double frame = Median(frames_ms);
      if (failed || !host.problems().empty()) {
        std::fprintf(stderr, "module_bench: %s/%s failed or misused the host\n", depth.name,
                     CaseName(c).c_str());
        return 2;
      }
      const double ratio = frame / copy;
      worst = std::max(worst, ratio);
      const std::string name = std::string("module/") + depth.name + "/" + std::to_string(kWidth) +
                               "x" + std::to_string(kHeight) + "/" + CaseName(c);
      std::printf("%-60s %9.3f %9.3f %7.3f\n", name.c_str(), frame, copy, ratio);
    }
  }
  std::printf("\nworst ratio of a frame through the module to a memcpy: %.3f (goal: at most 2.0)\n",
              worst);
  host.Send(PF_Cmd_SEQUENCE_SETDOWN);
  return 0;
}

}  // namespace
}  // namespace quillmarch

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: quillmarch_module_bench MODULE [FRAMES]\n");
    return 2;
  }
  const int frames = argc == 3 ? std::atoi(argv[2]) : 9;
  if (frames < 1) {
    std::fprintf(stderr, "module_bench: FRAMES must be at least 1\n");
    return 2;
  }
  const std::string path = quillmarch::WindowsPath(argv[1]);
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    std::fprintf(stderr, "module_bench: LoadLibrary(%s) failed, error %lu\n", path.c_str(),
                 GetLastError());
    return 2;
  }
  FARPROC proc = GetProcAddress(module, "EntryPointFunc");
  if (proc == nullptr) {
    std::fprintf(stderr, "module_bench: %s exports no EntryPointFunc\n", path.c_str());
    FreeLibrary(module);
    return 2;
  }
  const int status =
      quillmarch::Run(reinterpret_cast<PF_EntryPointFunc>(reinterpret_cast<void*>(proc)), frames);
  FreeLibrary(module);
  return status;
}
