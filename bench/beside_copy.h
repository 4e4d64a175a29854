// Each frame of a benchmark case timed beside a memcpy of one frame taken
// just before it: the frame's time is the case's own, and `copy_ms`, the
// copies' mean, is the yardstick the ratio scripts divide by. On a machine
// whose memory others share, this pairs each frame with a copy taken under
// the same conditions, where a memcpy case would be taken at another moment.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillmarch {

/// Per iteration: copies `bytes` from `from` to `to`, then times `frame()`,
/// which returns false on a failure; that ends the case with `error`.
template <typename Frame>
void TimeBesideCopy(benchmark::State& state, void* to, const void* from, std::size_t bytes,
                    const char* error, Frame&& frame) {
  using Clock = std::chrono::steady_clock;
  Clock::duration copying{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::memcpy(to, from, bytes);
    benchmark::ClobberMemory();
    const Clock::time_point copied = Clock::now();
    const bool done = frame();
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - copied).count());
    copying += copied - start;
    if (!done) {
      state.SkipWithError(error);
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["copy_ms"] =
      std::chrono::duration<double, std::milli>(copying).count() /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

}  // namespace quillmarch
