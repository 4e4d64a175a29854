/*
 * Computes the frame the plug-in is expected to draw without going through the plug-in: the wiped
 * clip's pixels are read into the engine's pixel records in straight colour, run through
 * RenderWipe with settings derived from the raw parameters, then composited over the clip behind
 * pixel by pixel across the output bounds. ReferenceFrame and Premultiplied dispatch on the
 * picture's depth to templated Draw and Multiply. All pictures are read as tight RGBA with the top
 * row first, as Offset assumes, while the engine's pixel records are built alpha first.
 */
#include "tests/ofx/reference_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/composite.h"
#include "engine/pixel_ops.h"
#include "engine/standalone_host.h"

namespace quillmarch::ofx_test {
namespace {

using ofx_sim::ClipPicture;

template <typename Pixel>
using Channel = typename PixelTraits<Pixel>::Channel;

// Straight colour from premultiplied: colour over alpha, in channel units
// rounded to nearest and at most full scale; no colour where no alpha.
template <typename Pixel>
Channel<Pixel> Straight(Channel<Pixel> colour, Channel<Pixel> alpha) {
  constexpr double kFull = PixelTraits<Pixel>::kFullScale;
  if (alpha == 0) return 0;
  if constexpr (std::is_floating_point_v<Channel<Pixel>>) {
    return static_cast<float>(static_cast<double>(colour) / static_cast<double>(alpha));
  } else {
    // Rounds half up, then clamps where colour exceeds alpha: with a full scale of 255, colour 100
    // over alpha 200 gives floor(127.5 + 0.5) = 128.
    const double value = std::floor(colour * kFull / alpha + 0.5);
    return static_cast<Channel<Pixel>>(value > kFull ? kFull : value);
  }
}

template <typename Pixel>
Channel<Pixel> Multiplied(Channel<Pixel> colour, Channel<Pixel> alpha) {
  constexpr double kFull = PixelTraits<Pixel>::kFullScale;
  if constexpr (std::is_floating_point_v<Channel<Pixel>>) {
    return static_cast<float>(static_cast<double>(colour) * static_cast<double>(alpha));
  } else {
    return static_cast<Channel<Pixel>>(
        std::floor(static_cast<double>(colour) * static_cast<double>(alpha) / kFull + 0.5));
  }
}

// Negative extents count as 0, so inverted rectangles are simply empty.
int Width(const OfxRectI& r) { return std::max(0, r.x2 - r.x1); }
int Height(const OfxRectI& r) { return std::max(0, r.y2 - r.y1); }
bool Inside(const OfxRectI& r, int x, int y) {
  return x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
}

// Byte offset of pixel (x, y) in a top-down tight picture of `bounds`.
std::size_t Offset(const OfxRectI& bounds, int x, int y, std::size_t pixel_bytes) {
  // Bounds {-3, 0, 34, 23}: pixel (-3, 22) lands on row 0, column 0, offset 0.
  const std::size_t row = static_cast<std::size_t>(bounds.y2 - 1 - y);
  return (row * static_cast<std::size_t>(Width(bounds)) + static_cast<std::size_t>(x - bounds.x1)) *
         pixel_bytes;
}

template <typename Pixel>
Pixel Read(const ClipPicture& picture, int x, int y, bool premultiplied) {
  Channel<Pixel> rgba[4];
  std::memcpy(rgba, picture.pixels.data() + Offset(picture.bounds, x, y, sizeof(Pixel)),
              sizeof rgba);
  // Memory holds red, green, blue, alpha, while the record's initialiser takes alpha first.
  Pixel pixel{rgba[3], rgba[0], rgba[1], rgba[2]};
  // When the output is premultiplied every picture read here has been premultiplied already, so
  // colour is divided back out for the engine.
  if (premultiplied) {
    pixel.red = Straight<Pixel>(pixel.red, pixel.alpha);
    pixel.green = Straight<Pixel>(pixel.green, pixel.alpha);
    pixel.blue = Straight<Pixel>(pixel.blue, pixel.alpha);
  }
  return pixel;
}

template <typename Pixel>
std::vector<std::byte> Draw(const RawParams& params, bool premultiplied, const ClipPicture& wiped,
                            const ClipPicture* behind, const OfxRectI& output_bounds) {
  // Only the wiped clip's bounds are wiped; the rest of the output comes from the clip behind or
  // stays zero.
  const OfxRectI& frame = wiped.bounds;
  const int width = Width(frame), height = Height(frame);
  std::vector<Pixel> input(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      input[static_cast<std::size_t>(row * width + column)] =
          Read<Pixel>(wiped, frame.x1 + column, frame.y2 - 1 - row, premultiplied);
    }
  }
  std::vector<Pixel> drawn = input;
  // An empty wiped clip gives the engine nothing to draw, so it is skipped.
  if (!input.empty()) {
    const WorldView input_view{input.data(), width, height, width, PixelTraits<Pixel>::kDepth};
    const WorldView drawn_view{drawn.data(), width, height, width, PixelTraits<Pixel>::kDepth};
    StandaloneHost host(input_view);
    RenderWipe(DeriveWipeSettings(params), input_view, drawn_view, host);
  }

  std::vector<std::byte> out(static_cast<std::size_t>(Width(output_bounds)) *
                             static_cast<std::size_t>(Height(output_bounds)) * sizeof(Pixel));
  for (int y = output_bounds.y1; y < output_bounds.y2; ++y) {
    for (int x = output_bounds.x1; x < output_bounds.x2; ++x) {
      std::byte* target = out.data() + Offset(output_bounds, x, y, sizeof(Pixel));
      const bool has_behind = behind != nullptr && Inside(behind->bounds, x, y);
      // Outside the wiped clip the bytes behind are copied as they are, without a straight and
      // premultiplied round trip; with nothing behind the pixel stays all zero.
      if (!Inside(frame, x, y)) {
        if (has_behind) {
          std::memcpy(target, behind->pixels.data() + Offset(behind->bounds, x, y, sizeof(Pixel)),
                      sizeof(Pixel));
        }
        continue;
      }
      const Pixel top =
          drawn[static_cast<std::size_t>((frame.y2 - 1 - y) * width + (x - frame.x1))];
      // With no pixel behind, the wiped pixel is laid over an all-zero record.
      const Pixel bottom = has_behind ? Read<Pixel>(*behind, x, y, premultiplied) : Pixel{};
      Pixel result = CompositeOver(top, bottom);
      if (premultiplied) {
        result.red = Multiplied<Pixel>(result.red, result.alpha);
        result.green = Multiplied<Pixel>(result.green, result.alpha);
        result.blue = Multiplied<Pixel>(result.blue, result.alpha);
      }
      const Channel<Pixel> rgba[4] = {result.red, result.green, result.blue, result.alpha};
      std::memcpy(target, rgba, sizeof rgba);
    }
  }
  return out;
}

template <typename Pixel>
void Multiply(ClipPicture& picture) {
  // Walks whole pixels over the full buffer, so the picture must be tight; a trailing partial
  // pixel is left as it is.
  for (std::size_t at = 0; at + sizeof(Pixel) <= picture.pixels.size(); at += sizeof(Pixel)) {
    Channel<Pixel> rgba[4];
    std::memcpy(rgba, picture.pixels.data() + at, sizeof rgba);
    for (int channel = 0; channel < 3; ++channel)
      rgba[channel] = Multiplied<Pixel>(rgba[channel], rgba[3]);
    std::memcpy(picture.pixels.data() + at, rgba, sizeof rgba);
  }
}

}  // namespace

ClipPicture Premultiplied(const ClipPicture& picture) {
  // A copy relabelled premultiplied; the source picture is left untouched.
  ClipPicture multiplied = picture;
  multiplied.premultiplication = kOfxImagePreMultiplied;
  switch (picture.depth) {
    case PixelDepth::Depth8:
      Multiply<Pixel8>(multiplied);
      break;
    case PixelDepth::Depth16:
      Multiply<Pixel16>(multiplied);
      break;
    case PixelDepth::DepthFloat:
      Multiply<PixelFloat>(multiplied);
      break;
  }
  return multiplied;
}

std::vector<std::byte> ReferenceFrame(const RawParams& params, bool premultiplied,
                                      const ClipPicture& wiped, const ClipPicture* behind,
                                      const OfxRectI& output_bounds) {
  switch (wiped.depth) {
    case PixelDepth::Depth8:
      return Draw<Pixel8>(params, premultiplied, wiped, behind, output_bounds);
    case PixelDepth::Depth16:
      return Draw<Pixel16>(params, premultiplied, wiped, behind, output_bounds);
    case PixelDepth::DepthFloat:
      return Draw<PixelFloat>(params, premultiplied, wiped, behind, output_bounds);
  }
  // Reached only for a depth outside the three handled, giving an empty frame.
  return {};
}

}  // namespace quillmarch::ofx_test
