#include "engine/standalone_host.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace quillmarch {
namespace {

// How far below a sampled row the sampler asks for the next rows' pixels.
constexpr std::int32_t kPrefetchRows = 2;

}  // namespace

StandaloneHost::StandaloneHost(const WorldView& input, Progress progress)
    : input_(input), progress_(std::move(progress)) {}

template <typename Pixel>
std::int32_t StandaloneHost::Sample(Fixed x, Fixed y, Pixel& pixel) const {
  const std::int32_t column = NearestIndex(x);
  const std::int32_t row = NearestIndex(y);
  // The engine only asks for positions inside the image; anything else is a
  // caller's fault and must not become a read outside the buffer.
  if (input_.base == nullptr || column < 0 || row < 0 || column >= input_.width ||
      row >= input_.height) {
    return kErrBadParameter;
  }
  const auto* pixels = static_cast<const Pixel*>(input_.base);
  const Pixel* at = pixels + static_cast<std::ptrdiff_t>(row) * input_.stride + column;
  // The wipe samples a few pixels of each row, rows apart in memory, and the
  // rows below are mostly sampled at the same columns: asking for them now
  // takes their fetch off the walk's path. A hint only; it never faults.
  if (row + kPrefetchRows < input_.height) {
    __builtin_prefetch(at + kPrefetchRows * static_cast<std::ptrdiff_t>(input_.stride));
  }
  pixel = *at;
  return kErrNone;
}

std::int32_t StandaloneHost::SampleNearest(Fixed x, Fixed y, Pixel8& pixel) {
  return Sample(x, y, pixel);
}
std::int32_t StandaloneHost::SampleNearest(Fixed x, Fixed y, Pixel16& pixel) {
  return Sample(x, y, pixel);
}
std::int32_t StandaloneHost::SampleNearest(Fixed x, Fixed y, PixelFloat& pixel) {
  return Sample(x, y, pixel);
}

std::int32_t StandaloneHost::ReportProgress(std::int32_t count, std::int32_t total) {
  if (progress_) progress_(count, total);
  return kErrNone;
}

double StandaloneHost::Compute(Maths operation, double x, double y) {
  switch (operation) {
    case Maths::kSin:
      return std::sin(x);
    case Maths::kCos:
      return std::cos(x);
    case Maths::kTan:
      return std::tan(x);
    case Maths::kCeil:
      return std::ceil(x);
    case Maths::kFloor:
      return std::floor(x);
    case Maths::kFmod:
      return std::fmod(x, y);
  }
  return std::nan("");
}

}  // namespace quillmarch
