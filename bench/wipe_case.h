// One benchmark case of the wipe, as both benchmarks (the engine's and the
// module's under Wine) name it and hand it to the effect.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/fixed_point.h"
#include "engine/parameters.h"

namespace quillmarch {

struct WipeCase {
  double degrees;
  std::int32_t mode;
  std::int32_t direction_mode;
  std::int32_t displace;
  double completion;  ///< fraction, stored as the host stores the percent
  double width;
};

/// The case's name in benchmark output, e.g. deg30-normal-right-displace-c0.5-w20.
inline std::string CaseName(const WipeCase& c) {
  char name[160];
  std::snprintf(name, sizeof name, "deg%g-%s-%s-%s-c%g-w%g", c.degrees,
                c.mode == kModeNormal ? "normal" : "constant",
                c.direction_mode == kToRight ? "right" : "left",
                c.displace != 0 ? "displace" : "still", c.completion, c.width);
  return name;
}

/// The raw values a host would hand the effect for the case, at full resolution.
inline RawParams ParamsOf(const WipeCase& c) {
  RawParams params;
  params.mode = c.mode;
  params.completion = RoundToFixed(c.completion * 100.0);
  params.width = c.width;
  params.direction_mode = c.direction_mode;
  params.direction = RoundToFixed(c.degrees);
  params.displace = c.displace;
  return params;
}

}  // namespace quillmarch
