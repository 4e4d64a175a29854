// The transition's parameters as frei0r hosts see them. frei0r wants every
// double in 0 to 1, so each one is the effect's own parameter scaled onto
// that interval; the scales, minimum and defaults come from the effect's one
// parameter table, so that the plug-in, its Kdenlive description and the
// tests cannot drift apart.
#pragma once

#include <cstdint>

#include "engine/parameters.h"

namespace quillmarch::frei0r {

/// Parameter indices as frei0r numbers them.
enum TransitionParam : std::int32_t {
  kCompletionParam = 0,
  kWidthParam = 1,
  kDirectionParam = 2,
  kConstantParam = 3,
  kToLeftParam = 4,
  kDisplaceParam = 5,
  kTransitionParamCount = 6,
};

/// Completion 1 is the top of the slider, 100 percent.
inline constexpr double kPercentPerUnit = ParamSpecFor(kParamCompletion).valid_max;
/// Width 1 is the widest strip the effect accepts, 1000 pixels.
inline constexpr double kPixelsPerUnit = ParamSpecFor(kParamWidth).valid_max;
/// Direction 1 is a whole turn.
inline constexpr double kDegreesPerUnit = 360.0;

enum class TransitionParamType { kBool, kDouble };

/// One frei0r parameter: name as hosts show it (GStreamer turns spaces into
/// dashes), its type, an explanation and its default in 0 to 1.
struct TransitionParamSpec {
  const char* name;
  TransitionParamType type;
  const char* explanation;
  double default_value;
};

inline constexpr TransitionParamSpec kTransitionParams[kTransitionParamCount] = {
    {"completion", TransitionParamType::kDouble,
     "How much of the transition is done: 0 shows the first clip, 1 the second "
     "(0 to 100 percent)",
     ParamSpecFor(kParamCompletion).default_value / kPercentPerUnit},
    {"width", TransitionParamType::kDouble,
     "Width of one strip: the value times 1000 pixels, at least 4 (0.02 is 20 pixels)",
     ParamSpecFor(kParamWidth).default_value / kPixelsPerUnit},
    {"direction", TransitionParamType::kDouble,
     "Direction the strips run in: the value times 360 degrees, 0 up, 0.25 right",
     ParamSpecFor(kParamDirection).default_value / kDegreesPerUnit},
    {"constant", TransitionParamType::kBool,
     "Every strip gets the same share of the completion, however long it is",
     DefaultChoice(kParamMode) == kModeConstant ? 1.0 : 0.0},
    {"to left", TransitionParamType::kBool, "The front starts from the other end of the strips",
     DefaultChoice(kParamDirectionMode) == kToLeft ? 1.0 : 0.0},
    {"displace", TransitionParamType::kBool,
     "What is left of the strip in progress slides along with the front",
     DefaultChoice(kParamDisplace) != 0 ? 1.0 : 0.0},
};

/// The raw values the module would receive for these frei0r values, each
/// already in 0 to 1. Completion and direction become 16.16 rounded to
/// nearest (RoundToFixed), as the preview tool stores a typed-in value, so
/// that completion c and direction d draw what `quillmarch render
/// --completion 100c --direction 360d` draws. Booleans are true from 0.5.
RawParams ToRawParams(const double (&values)[kTransitionParamCount]);

}  // namespace quillmarch::frei0r
