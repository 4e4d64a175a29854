#include "frei0r/wipe_transition.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "engine/parameters.h"

namespace quillmarch::frei0r {
namespace {

// frei0r's frames: RGBA8888 words, straight alpha, rows packed.
constexpr ClipFormat kFrameFormat{PixelDepth::Depth8, ChannelOrder::kRgba, false};

bool IsOn(double value) { return value >= 0.5; }

}  // namespace

RawParams ToRawParams(const double (&values)[kTransitionParamCount]) {
  RawParams raw;
  raw.mode = IsOn(values[kConstantParam]) ? kModeConstant : kModeNormal;
  raw.completion = RoundToFixed(values[kCompletionParam] * kPercentPerUnit);
  raw.width = std::max(values[kWidthParam] * kPixelsPerUnit, ParamSpecFor(kParamWidth).valid_min);
  raw.direction_mode = IsOn(values[kToLeftParam]) ? kToLeft : kToRight;
  raw.direction = RoundToFixed(values[kDirectionParam] * kDegreesPerUnit);
  raw.displace = IsOn(values[kDisplaceParam]) ? 1 : 0;
  return raw;
}

std::unique_ptr<WipeTransition> WipeTransition::Create(std::uint64_t width, std::uint64_t height) {
  if (width > static_cast<std::uint64_t>(kMostPixelsPerSide) ||
      height > static_cast<std::uint64_t>(kMostPixelsPerSide)) {
    return nullptr;
  }
  try {
    return std::unique_ptr<WipeTransition>(
        new WipeTransition(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

WipeTransition::WipeTransition(std::int32_t width, std::int32_t height)
    : width_(width), height_(height) {
  // Whatever a frame needs is had now, when the host can still be told.
  if (!two_clip_.Reserve(width, height, kFrameFormat)) throw std::bad_alloc();
  for (std::int32_t index = 0; index < kTransitionParamCount; ++index) {
    values_[index] = kTransitionParams[index].default_value;
  }
}

void WipeTransition::SetParam(std::int32_t index, double value) {
  if (index < 0 || index >= kTransitionParamCount || std::isnan(value)) return;
  values_[index] = std::clamp(value, 0.0, 1.0);
}

double WipeTransition::Param(std::int32_t index) const {
  if (index < 0 || index >= kTransitionParamCount) return std::nan("");
  return values_[index];
}

void WipeTransition::Update(const std::uint32_t* outgoing, const std::uint32_t* incoming,
                            std::uint32_t* out) {
  if (out == nullptr || width_ == 0 || height_ == 0) return;
  const auto row_bytes = static_cast<std::ptrdiff_t>(width_) * 4;
  const ClipImage first{outgoing, row_bytes};
  const ClipImage second{incoming, row_bytes};
  const ClipTarget target{out, row_bytes};
  RawParams params = ToRawParams(values_);
  // frei0r has no way to report a failure. Whatever went wrong (the strip
  // table found no memory), the frame shows the outgoing clip unwiped over
  // the incoming one rather than something half drawn: the unit fails
  // before it writes a row, and at completion 0 it needs no strip table.
  if (two_clip_.Render(params, width_, height_, kFrameFormat, first, second, target) != kErrNone) {
    params.completion = 0;
    two_clip_.Render(params, width_, height_, kFrameFormat, first, second, target);
  }
}

}  // namespace quillmarch::frei0r
