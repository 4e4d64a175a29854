#include "engine/two_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/composite.h"
#include "engine/pixel_ops.h"
#include "engine/standalone_host.h"

namespace quillmarch {
namespace {

template <typename Pixel>
using ChannelOf = typename PixelTraits<Pixel>::Channel;

// Premultiplied to straight: colour × full scale ÷ alpha, rounded to nearest
// and kept in range at integer depths; transparent pixels have no colour.
template <typename Pixel>
ChannelOf<Pixel> Unpremultiply(ChannelOf<Pixel> colour, ChannelOf<Pixel> alpha) {
  using Traits = PixelTraits<Pixel>;
  if constexpr (std::is_integral_v<ChannelOf<Pixel>>) {
    if (alpha == 0) return 0;
    const double straight = std::floor(
        static_cast<double>(colour) * Traits::kFullScale / static_cast<double>(alpha) + 0.5);
    return Traits::FromDouble(std::min(straight, Traits::kFullScale));
  } else {
    if (alpha == 0.0f) return 0.0f;
    return Traits::FromDouble(static_cast<double>(colour) / static_cast<double>(alpha));
  }
}

template <typename Pixel>
ChannelOf<Pixel> Premultiply(ChannelOf<Pixel> colour, ChannelOf<Pixel> alpha) {
  using Traits = PixelTraits<Pixel>;
  const double product = static_cast<double>(colour) * static_cast<double>(alpha);
  if constexpr (std::is_integral_v<ChannelOf<Pixel>>) {
    return Traits::FromDouble(std::floor(product / Traits::kFullScale + 0.5));
  } else {
    return Traits::FromDouble(product);
  }
}

template <typename Pixel>
Pixel Load(const std::byte* bytes, const ClipFormat& format) {
  ChannelOf<Pixel> channels[4];
  std::memcpy(channels, bytes, sizeof channels);
  Pixel pixel;
  if (format.order == ChannelOrder::kArgb) {
    pixel = {channels[0], channels[1], channels[2], channels[3]};
  } else {
    pixel = {channels[3], channels[0], channels[1], channels[2]};
  }
  if (format.premultiplied) {
    pixel.red = Unpremultiply<Pixel>(pixel.red, pixel.alpha);
    pixel.green = Unpremultiply<Pixel>(pixel.green, pixel.alpha);
    pixel.blue = Unpremultiply<Pixel>(pixel.blue, pixel.alpha);
  }
  return pixel;
}

template <typename Pixel>
void Store(Pixel pixel, const ClipFormat& format, std::byte* bytes) {
  if (format.premultiplied) {
    pixel.red = Premultiply<Pixel>(pixel.red, pixel.alpha);
    pixel.green = Premultiply<Pixel>(pixel.green, pixel.alpha);
    pixel.blue = Premultiply<Pixel>(pixel.blue, pixel.alpha);
  }
  ChannelOf<Pixel> channels[4];
  if (format.order == ChannelOrder::kArgb) {
    channels[0] = pixel.alpha, channels[1] = pixel.red, channels[2] = pixel.green,
    channels[3] = pixel.blue;
  } else {
    channels[0] = pixel.red, channels[1] = pixel.green, channels[2] = pixel.blue,
    channels[3] = pixel.alpha;
  }
  std::memcpy(bytes, channels, sizeof channels);
}

template <typename Pixel>
std::int32_t RenderAt(const RawParams& params, std::int32_t width, std::int32_t height,
                      const ClipFormat& format, const ClipImage& outgoing,
                      const ClipImage& incoming, const ClipTarget& out,
                      const TwoClipWipe::Progress& progress, std::vector<std::byte>& input_bytes,
                      std::vector<std::byte>& wiped_bytes) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  input_bytes.resize(count * sizeof(Pixel));
  wiped_bytes.resize(count * sizeof(Pixel));
  auto* input = reinterpret_cast<Pixel*>(input_bytes.data());
  auto* wiped = reinterpret_cast<Pixel*>(wiped_bytes.data());
  constexpr Pixel kNothing{};

  for (std::int32_t y = 0; y < height; ++y) {
    const auto* row =
        outgoing.top_row == nullptr
            ? nullptr
            : static_cast<const std::byte*>(outgoing.top_row) + y * outgoing.row_bytes;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      input[i] = row == nullptr ? kNothing : Load<Pixel>(row + x * sizeof(Pixel), format);
      wiped[i] = input[i];
    }
  }

  const WorldView input_view{input, width, height, width, PixelTraits<Pixel>::kDepth};
  const WorldView wiped_view{wiped, width, height, width, PixelTraits<Pixel>::kDepth};
  StandaloneHost host(input_view, progress);
  const std::int32_t status =
      RenderWipe(DeriveWipeSettings(params, [](double x, double y) { return std::fmod(x, y); }),
                 input_view, wiped_view, host);
  if (status != kErrNone) return status;

  for (std::int32_t y = 0; y < height; ++y) {
    const auto* under =
        incoming.top_row == nullptr
            ? nullptr
            : static_cast<const std::byte*>(incoming.top_row) + y * incoming.row_bytes;
    auto* row = static_cast<std::byte*>(out.top_row) + y * out.row_bytes;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      const Pixel bottom =
          under == nullptr ? kNothing : Load<Pixel>(under + x * sizeof(Pixel), format);
      Store(CompositeOver(wiped[i], bottom), format, row + x * sizeof(Pixel));
    }
  }
  return kErrNone;
}

}  // namespace

std::int32_t TwoClipWipe::Render(const RawParams& params, std::int32_t width, std::int32_t height,
                                 const ClipFormat& format, const ClipImage& outgoing,
                                 const ClipImage& incoming, const ClipTarget& out,
                                 const Progress& progress) {
  if (width < 0 || height < 0 || width > kMostPixelsPerSide || height > kMostPixelsPerSide ||
      PixelBytes(format.depth) == 0 || (out.top_row == nullptr && width > 0 && height > 0)) {
    return kErrBadParameter;
  }
  if (width == 0 || height == 0) return kErrNone;
  try {
    switch (format.depth) {
      case PixelDepth::Depth8:
        return RenderAt<Pixel8>(params, width, height, format, outgoing, incoming, out, progress,
                                input_, wiped_);
      case PixelDepth::Depth16:
        return RenderAt<Pixel16>(params, width, height, format, outgoing, incoming, out, progress,
                                 input_, wiped_);
      case PixelDepth::DepthFloat:
        return RenderAt<PixelFloat>(params, width, height, format, outgoing, incoming, out,
                                    progress, input_, wiped_);
    }
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  return kErrBadParameter;
}

}  // namespace quillmarch
