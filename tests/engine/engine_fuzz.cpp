// libFuzzer target: arbitrary raw parameter values, images, strides and
// pixel values through DeriveWipeSettings and RenderWipe, with the C
// library's maths or maths that go astray, and a sampler that fails at its
// k-th call. Besides the sanitizers it checks the result code, the records
// past each row's width, that every sample lies inside the image, and, for
// settings a host can send with correct maths, that the fast walk equals
// the literal one in pixels, result, samples and progress.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/parameters.h"
#include "engine/standalone_host.h"
#include "tests/engine/reference_walk.h"
#include "tests/engine/test_support.h"

namespace quillmarch {
namespace {

constexpr std::int32_t kSampleFailure = 777;
constexpr std::uint8_t kPaddingByte = 0xA5;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "engine fuzz: %s\n", what);
  std::abort();
}

// Maths that go astray on the calls a mask picks, returning values chosen
// by the input: negative, NaN, infinite, huge or merely a little off.
struct Astray {
  bool enabled = false;
  std::uint32_t ops = 0;  ///< bit per operation: sin, cos, tan, ceil, floor, fmod, remainder
  std::uint32_t every = 1;
  double values[4] = {};
  std::uint32_t calls = 0;

  double Apply(int op, double correct) {
    if (!enabled || (ops & (1u << op)) == 0) return correct;
    ++calls;
    if (calls % every != 0) return correct;
    return values[calls % 4];
  }
};

Astray astray;  // a plain function pointer carries the remainder operation

double Remainder(double x, double y) { return astray.Apply(6, std::fmod(x, y)); }

// The tests' counting host, with maths that may go astray.
class FuzzHost : public testing::CountingHost {
 public:
  FuzzHost(const WorldView& input, std::uint32_t fail_at) : CountingHost(input) {
    fail_from = static_cast<int>(fail_at);
    fail_code = kSampleFailure;
  }

 private:
  double Compute(Maths operation, double x, double y) override {
    return astray.Apply(static_cast<int>(operation), CountingHost::Compute(operation, x, y));
  }
};

// Records compared as the tests compare pixels: float channels NaN for NaN.
bool SameRecords(const std::vector<std::uint8_t>& left, const std::vector<std::uint8_t>& right,
                 PixelDepth depth) {
  if (depth != PixelDepth::DepthFloat || left.size() != right.size()) return left == right;
  for (std::size_t at = 0; at + sizeof(PixelFloat) <= left.size(); at += sizeof(PixelFloat)) {
    PixelFloat one, other;
    std::memcpy(&one, left.data() + at, sizeof one);
    std::memcpy(&other, right.data() + at, sizeof other);
    if (!(one == other)) return false;
  }
  return true;
}

void CheckPadding(const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height,
                  std::int32_t stride, std::size_t record) {
  for (std::int32_t y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) * record;
    for (std::size_t i = static_cast<std::size_t>(width) * record;
         i < static_cast<std::size_t>(stride) * record; ++i) {
      if (bytes[row + i] != kPaddingByte) Fail("a record past the width changed");
    }
  }
}

}  // namespace
}  // namespace quillmarch

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmarch;
  FuzzedDataProvider input(data, size);

  RawParams raw;
  const bool sendable = input.ConsumeBool();
  if (sendable) {
    raw.mode = input.ConsumeIntegralInRange<std::int32_t>(1, 2);
    raw.completion = input.ConsumeIntegralInRange<Fixed>(0, 100 * kFixedOne);
    raw.width = input.ConsumeFloatingPointInRange<double>(4.0, 1000.0);
    raw.direction_mode = input.ConsumeIntegralInRange<std::int32_t>(1, 2);
    raw.direction = input.ConsumeIntegral<Fixed>();
    raw.displace = input.ConsumeIntegralInRange<std::int32_t>(0, 1);
    raw.downsample_num = input.ConsumeIntegralInRange<std::int32_t>(1, 4);
    raw.downsample_den = input.ConsumeIntegralInRange<std::uint32_t>(1, 16);
  } else {
    raw.mode = input.ConsumeIntegral<std::int32_t>();
    raw.completion = input.ConsumeIntegral<Fixed>();
    raw.width = input.ConsumeFloatingPoint<double>();  // NaN, infinities, negative, huge
    raw.direction_mode = input.ConsumeIntegral<std::int32_t>();
    raw.direction = input.ConsumeIntegral<Fixed>();
    raw.displace = input.ConsumeIntegral<std::int32_t>();
    raw.downsample_num = input.ConsumeIntegral<std::int32_t>();
    raw.downsample_den = input.ConsumeIntegral<std::uint32_t>();  // zero included
  }

  astray = Astray{};
  astray.enabled = input.ConsumeBool();
  if (astray.enabled) {
    astray.ops = input.ConsumeIntegral<std::uint8_t>();
    astray.every = input.ConsumeIntegralInRange<std::uint32_t>(1, 8);
    for (double& value : astray.values) {
      switch (input.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
          value = std::nan("");
          break;
        case 1:
          value = input.ConsumeBool() ? INFINITY : -INFINITY;
          break;
        case 2:
          value = -1.0;
          break;
        case 3:
          value = input.ConsumeBool() ? 1e300 : -1e300;
          break;
        default:
          value = input.ConsumeFloatingPoint<double>();
          break;
      }
    }
  }

  const auto depth = static_cast<PixelDepth>(input.ConsumeIntegralInRange<std::int32_t>(0, 2));
  const std::int32_t width = input.ConsumeIntegralInRange<std::int32_t>(0, 300);
  std::int32_t height = input.ConsumeIntegralInRange<std::int32_t>(0, 300);
  if (width * height > 40000) height = 40000 / width;  // keeps each run quick
  const std::int32_t stride = width + input.ConsumeIntegralInRange<std::int32_t>(0, 5);
  const auto fail_at = input.ConsumeIntegralInRange<std::uint32_t>(0, 64);

  const std::size_t record = PixelBytes(depth);
  const std::size_t bytes =
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) * record;
  // At least one record, so that an empty image still has a base.
  std::vector<std::uint8_t> source(bytes + record, kPaddingByte);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) * record;
    const std::vector<std::uint8_t> pixels =
        input.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(width) * record);
    if (!pixels.empty()) std::memcpy(source.data() + row, pixels.data(), pixels.size());
  }
  std::vector<std::uint8_t> output = source;

  const WipeSettings settings = DeriveWipeSettings(raw, &Remainder);
  const WorldView in{source.data(), width, height, stride, depth};
  const WorldView out{output.data(), width, height, stride, depth};
  FuzzHost host(in, fail_at);
  const std::int32_t result = RenderWipe(settings, in, out, host);

  if (result != kErrNone && result != kErrOutOfMemory && result != kErrBadParameter &&
      result != kSampleFailure) {
    Fail("unexpected result code");
  }
  if (result == kSampleFailure && fail_at == 0) Fail("a sampler failure nobody made");
  if (host.samples_outside != 0) Fail("sample outside the image");
  CheckPadding(output, width, height, stride, record);
  if (result == kErrBadParameter && output != source) Fail("refused, but the output changed");

  if (sendable && !astray.enabled) {
    std::vector<std::uint8_t> literal = source;
    const WorldView literal_out{literal.data(), width, height, stride, depth};
    FuzzHost literal_host(in, fail_at);
    const std::int32_t literal_result =
        RenderWipeReference(settings, in, literal_out, literal_host);
    if (literal_result != result) Fail("result differs from the literal walk");
    if (!SameRecords(literal, output, depth)) Fail("pixels differ from the literal walk");
    if (literal_host.sample_positions != host.sample_positions) {
      Fail("samples differ from the literal walk");
    }
    if (literal_host.progress != host.progress) Fail("progress differs from the literal walk");
  }
  return 0;
}
