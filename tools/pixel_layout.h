// Between the engine's ARGB records and the channels of image files: files
// hold RGBA (or grey, or no alpha), and values pass through exactly as
// stored, with no premultiplication and no colour conversion either way.
#pragma once

#include <OpenImageIO/typedesc.h>

#include <cstddef>

#include "engine/pixel_ops.h"
#include "tools/image.h"

namespace quillmarch::tool {

/// The file channel type that holds a record's channels exactly.
template <typename Pixel>
constexpr OIIO::TypeDesc::BASETYPE kFileChannel =
    PixelTraits<Pixel>::kDepth == PixelDepth::Depth8    ? OIIO::TypeDesc::UINT8
    : PixelTraits<Pixel>::kDepth == PixelDepth::Depth16 ? OIIO::TypeDesc::UINT16
                                                        : OIIO::TypeDesc::FLOAT;

/// The same for a depth known at run time.
inline OIIO::TypeDesc FileChannelOf(PixelDepth depth) {
  return VisitDepth(depth, [](auto type) { return kFileChannel<typename decltype(type)::type>; });
}

/// Which file channels become red, green, blue and alpha.
struct ChannelMap {
  int red, green, blue, alpha;  ///< alpha -1: none, made opaque
};

/// `count` pixels of `channels` interleaved file channels to records.
template <typename Pixel>
void FileToRecords(const typename PixelTraits<Pixel>::Channel* file, int channels,
                   const ChannelMap& map, std::size_t count, Pixel* records) {
  using Traits = PixelTraits<Pixel>;
  const auto opaque = static_cast<typename Traits::Channel>(Traits::kFullScale);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* source = file + i * static_cast<std::size_t>(channels);
    records[i].alpha = map.alpha >= 0 ? source[map.alpha] : opaque;
    records[i].red = source[map.red];
    records[i].green = source[map.green];
    records[i].blue = source[map.blue];
  }
}

/// `count` records to RGBA file channels.
template <typename Pixel>
void RecordsToRgba(const Pixel* records, std::size_t count,
                   typename PixelTraits<Pixel>::Channel* rgba) {
  for (std::size_t i = 0; i < count; ++i) {
    rgba[i * 4 + 0] = records[i].red;
    rgba[i * 4 + 1] = records[i].green;
    rgba[i * 4 + 2] = records[i].blue;
    rgba[i * 4 + 3] = records[i].alpha;
  }
}

}  // namespace quillmarch::tool
