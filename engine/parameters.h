// The effect's six parameters, defined once: names, ranges, defaults and
// choices, and the record of raw values a host hands the effect. Parameter
// setup, the preview tool, every host adapter and the tests take them from
// here. Plain data, no host types.
#pragma once

#include <cstdint>

#include "engine/fixed_point.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

/// Parameter indices as the host numbers them; 0 is the input layer.
enum ParamIndex : std::int32_t {
  kParamInput = 0,
  kParamMode = 1,
  kParamCompletion = 2,
  kParamWidth = 3,
  kParamDirectionMode = 4,
  kParamDirection = 5,
  kParamDisplace = 6,
  kParamCount = 7,  ///< what the host is told, input layer included
};

enum class ParamKind { kPopup, kFixedSlider, kFloatSlider, kAngle, kCheckbox };

/// One user parameter. Ranges and defaults are in the parameter's own unit:
/// popups by 1-based choice, Completion in percent, Width in pixels at full
/// resolution, Direction in degrees, Displace as 0 or 1. A range of 0 to 0
/// means unbounded.
struct ParamSpec {
  ParamIndex index;
  const char* name;
  ParamKind kind;
  double valid_min;
  double valid_max;
  double slider_min;
  double slider_max;
  double default_value;
  std::int16_t precision;      ///< decimal places shown (sliders)
  std::int16_t display_flags;  ///< 1 = shown as a percentage
  const char* choices;         ///< popups: entries separated by '|'
  std::int16_t choice_count;   ///< popups
  float curve_tolerance;       ///< Width slider
  const char* hint;            ///< what it does, for help texts and tooltips
};

inline constexpr ParamSpec kParamSpecs[] = {
    {kParamMode, "Mode", ParamKind::kPopup, 1, 2, 1, 2, 1, 0, 0, "Normal|Constant", 2, 0.0f,
     "How the completion is shared out between strips"},
    {kParamCompletion, "Completion", ParamKind::kFixedSlider, 0, 100, 0, 100, 0, 1, 1, nullptr, 0,
     0.0f, "How much of the transition is done"},
    {kParamWidth, "Width", ParamKind::kFloatSlider, 4, 1000, 4, 100, 20, 2, 0, nullptr, 0, 0.05f,
     "Width of one strip, in pixels at full resolution"},
    {kParamDirectionMode, "Direction Mode", ParamKind::kPopup, 1, 2, 1, 2, 1, 0, 0,
     "To Right|To Left", 2, 0.0f, "From which end of a strip the erasing front starts"},
    {kParamDirection, "Direction", ParamKind::kAngle, 0, 0, 0, 0, 90, 0, 0, nullptr, 0, 0.0f,
     "The direction the strips run in, in degrees: 0 points up, 90 right"},
    {kParamDisplace, "Displace", ParamKind::kCheckbox, 0, 1, 0, 1, 1, 0, 0, nullptr, 0, 0.0f,
     "The rest of the strip in progress slides along with the front"},
};

/// The table row of a user parameter, by host index 1 to 6.
constexpr const ParamSpec& ParamSpecFor(ParamIndex index) { return kParamSpecs[index - 1]; }

/// A parameter's default as the host stores it. Popups and the checkbox are
/// whole numbers; sliders and angles are 16.16 values made as parameter setup
/// makes them, by truncation.
constexpr std::int32_t DefaultChoice(ParamIndex index) {
  return static_cast<std::int32_t>(ParamSpecFor(index).default_value);
}
constexpr Fixed DefaultFixed(ParamIndex index) {
  return TruncateToFixed(ParamSpecFor(index).default_value);
}

/// The six parameters and the horizontal downsample factor exactly as the
/// host stores them: popups as 1-based choices, Completion (percent) and
/// Direction (degrees) as 16.16, Width as a double in full-resolution pixels,
/// Displace as 0 or 1. Starts at the parameters' defaults, full resolution.
struct RawParams {
  std::int32_t downsample_num = 1;
  std::uint32_t downsample_den = 1;
  std::int32_t mode = DefaultChoice(kParamMode);
  Fixed completion = DefaultFixed(kParamCompletion);
  double width = ParamSpecFor(kParamWidth).default_value;
  std::int32_t direction_mode = DefaultChoice(kParamDirectionMode);
  Fixed direction = DefaultFixed(kParamDirection);
  std::int32_t displace = DefaultChoice(kParamDisplace);
};

/// DeriveWipeSettings over a record, so that no two values can swap places.
WipeSettings DeriveWipeSettings(const RawParams& params, double (*remainder)(double, double));

/// The C library's fmod, the remainder of every host that has none of its own.
double LibraryRemainder(double x, double y);

/// DeriveWipeSettings with the C library's fmod.
inline WipeSettings DeriveWipeSettings(const RawParams& params) {
  return DeriveWipeSettings(params, &LibraryRemainder);
}

}  // namespace quillmarch
