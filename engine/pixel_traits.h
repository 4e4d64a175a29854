// What a pixel record's channels are at each depth: their type and the value
// that stands for 1.0. Shared by the engine, the hosts and the tools.
#pragma once

#include <cstdint>
#include <type_traits>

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

/// Calls `visit(std::type_identity<Pixel>{})` with the record type of
/// `depth`, which must be one of the three (PixelBytes is not 0): the one
/// turn from a depth known at run time to code written per record type.
template <typename Visitor>
decltype(auto) VisitDepth(PixelDepth depth, Visitor&& visit) {
  switch (depth) {
    case PixelDepth::Depth8:
      return visit(std::type_identity<Pixel8>{});
    case PixelDepth::Depth16:
      return visit(std::type_identity<Pixel16>{});
    case PixelDepth::DepthFloat:
      break;
  }
  return visit(std::type_identity<PixelFloat>{});
}

/// "8-bit", "16-bit" or "float", as messages and benchmarks print a depth.
constexpr const char* DepthName(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::Depth8:
      return "8-bit";
    case PixelDepth::Depth16:
      return "16-bit";
    case PixelDepth::DepthFloat:
      return "float";
  }
  return "no depth";
}

}  // namespace quillmarch
