#include "tests/engine/test_support.h"

#include <cmath>
#include <cstring>

#include "engine/fixed_point.h"

namespace quillmarch {

bool operator==(const PixelFloat& left, const PixelFloat& right) {
  return std::memcmp(&left, &right, sizeof left) == 0;
}

}  // namespace quillmarch

namespace quillmarch::testing {

WipeSettings Settings(std::int32_t mode, double completion, double width,
                      std::int32_t direction_mode, double degrees, std::int32_t displace) {
  auto fixed = [](double value) { return RoundToFixed(value); };
  WipeSettings settings =
      DeriveWipeSettings(1, 1, mode, 0, width, direction_mode, fixed(degrees), displace,
                         [](double x, double y) { return std::fmod(x, y); });
  settings.completion = completion;
  return settings;
}

}  // namespace quillmarch::testing
