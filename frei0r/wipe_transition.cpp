#include "frei0r/wipe_transition.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "engine/composite.h"
#include "engine/parameters.h"
#include "engine/standalone_host.h"

namespace quillmarch::frei0r {
namespace {

// RGBA8888 is R, G, B, A in memory whatever the machine's byte order.
Pixel8 FromRgba(const std::uint8_t* rgba) { return {rgba[3], rgba[0], rgba[1], rgba[2]}; }

void ToRgba(const Pixel8& pixel, std::uint8_t* rgba) {
  rgba[0] = pixel.red;
  rgba[1] = pixel.green;
  rgba[2] = pixel.blue;
  rgba[3] = pixel.alpha;
}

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
    : width_(width),
      height_(height),
      input_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      wiped_(input_.size()) {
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

void WipeTransition::Update(const std::uint8_t* outgoing, const std::uint8_t* incoming,
                            std::uint8_t* out) {
  if (out == nullptr || input_.empty()) return;
  const std::size_t count = input_.size();

  if (outgoing != nullptr) {
    for (std::size_t i = 0; i < count; ++i) input_[i] = FromRgba(outgoing + 4 * i);
  } else {
    std::fill(input_.begin(), input_.end(), Pixel8{0, 0, 0, 0});
  }
  wiped_ = input_;

  const WorldView input{input_.data(), width_, height_, width_, PixelDepth::Depth8};
  const WorldView output{wiped_.data(), width_, height_, width_, PixelDepth::Depth8};
  StandaloneHost host(input);
  const WipeSettings settings =
      DeriveWipeSettings(ToRawParams(values_), [](double x, double y) { return std::fmod(x, y); });
  // frei0r has no way to report a failure. Whatever went wrong (the strip
  // table found no memory), the frame shows the outgoing clip unwiped over
  // the incoming one rather than something half drawn.
  if (RenderWipe(settings, input, output, host) != kErrNone) wiped_ = input_;

  constexpr Pixel8 kNothing{0, 0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    const Pixel8 bottom = incoming != nullptr ? FromRgba(incoming + 4 * i) : kNothing;
    ToRgba(CompositeOver(wiped_[i], bottom), out + 4 * i);
  }
}

}  // namespace quillmarch::frei0r
