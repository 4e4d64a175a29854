/*
 * Builds seeded RGBA test pictures for the simulated host and runs a plug-in through the host's
 * setup actions. MakePicture fills tightly packed pixels from a small 32-bit generator, so the
 * same seed, bounds, depth and premultiplication give the same pixels. Session chains Load,
 * Describe, DescribeInContext and instance creation and stops at the first step that fails. Its
 * destructor destroys the instance only if creation succeeded, and it always unloads.
 */
#include "tests/ofx/test_support.h"

#include <algorithm>
#include <cstring>

namespace quillmarch::ofx_test {

ofx_sim::ClipPicture MakePicture(const OfxRectI& bounds, PixelDepth depth, std::uint32_t seed,
                                 const std::string& premultiplication, bool top_down, int padding) {
  ofx_sim::ClipPicture picture;
  picture.bounds = bounds;
  picture.depth = depth;
  picture.top_down = top_down;
  picture.padding = padding;
  picture.premultiplication = premultiplication;
  // Inverted bounds (x2 below x1 or y2 below y1) give zero pixels rather than a negative width
  // wrapping into a huge size_t count.
  const std::size_t count = static_cast<std::size_t>(std::max(0, bounds.x2 - bounds.x1)) *
                            static_cast<std::size_t>(std::max(0, bounds.y2 - bounds.y1));
  picture.pixels.resize(count * PixelBytes(depth));
  // Each step is a multiply-add that wraps modulo 2^32. The seed is multiplied and offset first,
  // so seed 0 starts the generator at 12345 rather than at 0.
  std::uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&]() {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give 0 up to 1 - 2^-24, never 1.
    return static_cast<double>(state >> 8) / 16777216.0;  // [0, 1)
  };
  const bool premultiplied = premultiplication == kOfxImagePreMultiplied;
  const bool opaque = premultiplication == kOfxImageOpaque;
  for (std::size_t i = 0; i < count; ++i) {
    // A quarter of the pixels fully opaque and some fully transparent, as
    // pictures have them.
    const double pick = next();
    // A draw below 0.25 gives alpha 1, and a draw from 0.25 to 0.35 gives 0. Otherwise a fresh
    // draw is taken. Opaque pictures take 1 for every pixel whatever the draw.
    double alpha = opaque || pick < 0.25 ? 1.0 : pick < 0.35 ? 0.0 : next();
    double rgb[3];
    // Premultiplied colours are scaled by alpha, so no channel exceeds it and a transparent pixel
    // is black.
    for (double& channel : rgb) channel = next() * (premultiplied ? alpha : 1.0);
    const double rgba[4] = {rgb[0], rgb[1], rgb[2], alpha};
    std::byte* pixel = picture.pixels.data() + i * PixelBytes(depth);
    for (int c = 0; c < 4; ++c) {
      switch (depth) {
        case PixelDepth::Depth8: {
          // Truncation, not rounding: 1.0 gives 255, but 0.999 gives 254.
          const auto value = static_cast<std::uint8_t>(rgba[c] * 255.0);
          std::memcpy(pixel + c, &value, 1);
          break;
        }
        case PixelDepth::Depth16: {
          const auto value = static_cast<std::uint16_t>(rgba[c] * 65535.0);
          std::memcpy(pixel + 2 * c, &value, 2);
          break;
        }
        case PixelDepth::DepthFloat: {
          const auto value = static_cast<float>(rgba[c]);
          std::memcpy(pixel + 4 * c, &value, 4);
          break;
        }
      }
    }
  }
  return picture;
}

Session::Session(OfxPlugin* plugin, const std::string& context) : host(plugin) {
  // Each assignment keeps its step's status, and || stops at the first one that is not OK, so
  // status holds that step's answer.
  if ((status = host.Load()) != kOfxStatOK || (status = host.Describe()) != kOfxStatOK ||
      (status = host.DescribeInContext(context)) != kOfxStatOK) {
    return;
  }
  ofx_sim::Effect* made = host.MakeInstance(context);
  // A null instance counts as a failure without calling the plug-in.
  status = made == nullptr ? kOfxStatFailed : host.CreateInstance(made);
  if (status == kOfxStatOK) instance = made;
}

Session::~Session() {
  // Unload runs even when Load or a later step failed.
  if (instance != nullptr) host.DestroyInstance(instance);
  host.Unload();
}

}  // namespace quillmarch::ofx_test
