// Images owned by the tool, in the engine's layout (ARGB records, rows
// packed), and the one place that turns an image's depth into its pixel
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/pixel_ops.h"
#include "engine/wipe_engine.h"

namespace quillmarch::tool {

/// Pixel records that start uninitialised: a file's decoder or the engine
/// fills them, so a large image costs memory only as its rows are written.
template <typename Pixel>
class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(std::size_t count)
      : records_(std::make_unique_for_overwrite<Pixel[]>(count)), count_(count) {}
  // A buffer moved from is empty, its count included.
  PixelBuffer(PixelBuffer&& other) noexcept
      : records_(std::move(other.records_)), count_(std::exchange(other.count_, 0)) {}
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    records_ = std::move(other.records_);
    count_ = std::exchange(other.count_, 0);
    return *this;
  }

  Pixel* data() { return records_.get(); }
  const Pixel* data() const { return records_.get(); }
  std::size_t size() const { return count_; }

 private:
  std::unique_ptr<Pixel[]> records_;
  std::size_t count_ = 0;
};

/// An image owned by the tool: ARGB records, rows packed (stride = width).
/// Move-only; Copy() says where a copy is made.
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::variant<PixelBuffer<Pixel8>, PixelBuffer<Pixel16>, PixelBuffer<PixelFloat>> pixels;

  /// An image whose pixels are left for the caller to fill. Throws ToolError
  /// naming the size when the memory cannot be had.
  static Image Uninitialised(PixelDepth depth, std::int32_t width, std::int32_t height);

  PixelDepth Depth() const;
  WorldView View() const;
  Image Copy() const;
  std::size_t PixelCount() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
};

/// Calls `visit(std::span<Pixel>)` with the image's records at their own
/// type.
template <typename Visitor>
decltype(auto) VisitPixels(Image& image, Visitor&& visit) {
  return std::visit([&](auto& buffer) { return visit(std::span(buffer.data(), buffer.size())); },
                    image.pixels);
}
template <typename Visitor>
decltype(auto) VisitPixels(const Image& image, Visitor&& visit) {
  return std::visit(
      [&](const auto& buffer) { return visit(std::span(buffer.data(), buffer.size())); },
      image.pixels);
}

/// The records of an image known to hold `Pixel`.
template <typename Pixel>
std::span<Pixel> PixelsOf(Image& image) {
  auto& buffer = std::get<PixelBuffer<Pixel>>(image.pixels);
  return {buffer.data(), buffer.size()};
}
template <typename Pixel>
std::span<const Pixel> PixelsOf(const Image& image) {
  const auto& buffer = std::get<PixelBuffer<Pixel>>(image.pixels);
  return {buffer.data(), buffer.size()};
}

/// The record type of a span of pixels, for generic lambdas.
template <typename Span>
using PixelOf = std::remove_const_t<typename std::remove_cvref_t<Span>::element_type>;

/// Refuses, before anything is allocated, a run that must hold `images`
/// images of `width` x `height` at `depth` when they cannot fit in the
/// memory this process may use (the machine's memory and swap, or a lower
/// address-space limit). `what` names the image in the message.
void CheckFitsInMemory(const std::string& what, std::int32_t width, std::int32_t height,
                       PixelDepth depth, int images);

}  // namespace quillmarch::tool
