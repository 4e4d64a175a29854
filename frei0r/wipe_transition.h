// One instance of the transition: its parameter values, its frame size and
// the buffers a frame needs, allocated once so that rendering a frame
// allocates nothing the size of a frame.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/two_clip.h"
#include "engine/wipe_engine.h"
#include "frei0r/transition_params.h"

namespace quillmarch::frei0r {

class WipeTransition {
 public:
  /// An instance for frames of `width` x `height`, or null when a side is
  /// beyond what the engine renders or memory runs out. A zero side makes
  /// an instance that has no pixels to draw.
  static std::unique_ptr<WipeTransition> Create(std::uint64_t width, std::uint64_t height);

  /// Stores a parameter's value: NaN is refused, anything else is clamped
  /// into 0 to 1. Indices out of range are ignored.
  void SetParam(std::int32_t index, double value);
  /// The stored value, or NaN for an index out of range.
  double Param(std::int32_t index) const;

  /// Draws `out` (RGBA8888 words as frei0r passes them, rows packed): the
  /// wipe of `outgoing` composited "over" `incoming`. A missing input counts
  /// as transparent black; with no output nothing happens. `out` may be
  /// either input.
  void Update(const std::uint32_t* outgoing, const std::uint32_t* incoming, std::uint32_t* out);

 private:
  WipeTransition(std::int32_t width, std::int32_t height);

  std::int32_t width_;
  std::int32_t height_;
  double values_[kTransitionParamCount];
  TwoClipWipe two_clip_;
};

}  // namespace quillmarch::frei0r
