/*
 * Out-of-line test helpers: a float pixel comparison and settings derived through
 * DeriveWipeSettings.
 */
#include "tests/engine/test_support.h"

#include <cmath>
#include <cstring>

#include "engine/fixed_point.h"
#include "engine/parameters.h"

namespace quillmarch {

bool operator==(const PixelFloat& left, const PixelFloat& right) {
  auto same = [](float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
  };
  return same(left.alpha, right.alpha) && same(left.red, right.red) &&
         same(left.green, right.green) && same(left.blue, right.blue);
}

}  // namespace quillmarch

namespace quillmarch::testing {

WipeSettings Settings(std::int32_t mode, double completion, double width,
                      std::int32_t direction_mode, double degrees, std::int32_t displace) {
  auto fixed = [](double value) { return RoundToFixed(value); };
  WipeSettings settings = DeriveWipeSettings(1, 1, mode, 0, width, direction_mode, fixed(degrees),
                                             displace, &LibraryRemainder);
  // The completion goes in as 0 and is then overwritten, so tests get the exact fraction instead
  // of one rounded through 16.16.
  settings.completion = completion;
  return settings;
}

}  // namespace quillmarch::testing
