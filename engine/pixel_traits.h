// What a pixel record's channels are at each depth: their type and the value
// that stands for 1.0. Shared by the engine, the hosts and the tools.
#pragma once

#include <cstdint>

#include "engine/wipe_engine.h"

namespace quillmarch {

/// Per-depth facts. The primary template is left undefined, so a pixel type
/// without traits does not compile.
///
/// `kFullScale` is the channel value that stands for 1.0 (opaque alpha, full
/// colour) wherever this project gives channels a meaning: in the preview
/// tool, its files and the tests. For 16 bits that is 65535, as image files
/// store it. The wipe itself never needs it; it scales and mixes channel
/// values as plain numbers, so a host whose 16-bit worlds stop at another
/// maximum gets the same arithmetic.
template <typename Pixel>
struct PixelTraits;

template <>
struct PixelTraits<Pixel8> {
  using Channel = std::uint8_t;
  static constexpr PixelDepth kDepth = PixelDepth::Depth8;
  static constexpr double kFullScale = 255.0;
  /// Integer channels truncate toward zero; callers keep the value in range.
  static std::uint8_t FromDouble(double value) { return static_cast<std::uint8_t>(value); }
};

template <>
struct PixelTraits<Pixel16> {
  using Channel = std::uint16_t;
  static constexpr PixelDepth kDepth = PixelDepth::Depth16;
  static constexpr double kFullScale = 65535.0;
  static std::uint16_t FromDouble(double value) { return static_cast<std::uint16_t>(value); }
};

template <>
struct PixelTraits<PixelFloat> {
  using Channel = float;
  static constexpr PixelDepth kDepth = PixelDepth::DepthFloat;
  static constexpr double kFullScale = 1.0;
  /// Float channels round to nearest and are never clamped.
  static float FromDouble(double value) { return static_cast<float>(value); }
};

}  // namespace quillmarch
