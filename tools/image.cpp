/*
 * Implements the tool's image: buffers allocated uninitialised by depth, the depth read back from
 * the variant, a view for the engine, a copy, and an up-front memory check. Uninitialised turns a
 * failed allocation into a ToolError naming the size in megabytes, and Copy allocates through it,
 * so a copy fails the same way. CheckFitsInMemory weighs a run's images against the machine's
 * memory and swap, capped by RLIMIT_AS.
 */
#include "tools/image.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

#include "tools/options.h"

namespace quillmarch::tool {
namespace {

// Decimal megabytes: 2.5e9 bytes prints "2500 MB".
std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
  return text;
}

// What this process may hold at most: the machine's memory and swap, or the
// address-space limit when that is lower.
double MemoryAvailable() {
  // Starts at infinity, so if sysinfo fails and no address limit is set, the check never refuses.
  double most = std::numeric_limits<double>::infinity();
  struct sysinfo info {};
  if (sysinfo(&info) == 0) {
    // totalram and totalswap are counted in units of mem_unit bytes, hence the scaling.
    most = (static_cast<double>(info.totalram) + static_cast<double>(info.totalswap)) *
           static_cast<double>(info.mem_unit);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    most = std::min(most, static_cast<double>(limit.rlim_cur));
  }
  return most;
}

}  // namespace

Image Image::Uninitialised(PixelDepth depth, std::int32_t width, std::int32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  // PixelCount multiplies in size_t, so large sizes do not overflow 32 bits.
  const std::size_t count = image.PixelCount();
  try {
    VisitDepth(depth, [&](auto type) {
      image.pixels = PixelBuffer<typename decltype(type)::type>(count);
    });
  } catch (const std::bad_alloc&) {
    throw ToolError("out of memory for a " + std::to_string(width) + " x " +
                    std::to_string(height) + " " + DepthName(depth) + " image (" +
                    Megabytes(static_cast<double>(count) * static_cast<double>(PixelBytes(depth))) +
                    ")");
  }
  return image;
}

PixelDepth Image::Depth() const {
  return VisitPixels(*this,
                     [](auto records) { return PixelTraits<PixelOf<decltype(records)>>::kDepth; });
}

WorldView Image::View() const {
  WorldView view;
  // The engine's views are mutable; the input view is only ever read.
  view.base = VisitPixels(*this, [](auto records) {
    // The cast yields a pointer the engine may write through; a const image must only be passed
    // where the engine reads.
    return const_cast<void*>(static_cast<const void*>(records.data()));
  });
  view.width = width;
  view.height = height;
  // Stride is in pixels and equals width because rows are packed.
  view.stride = width;
  view.depth = Depth();
  return view;
}

Image Image::Copy() const {
  Image copy = Uninitialised(Depth(), width, height);
  VisitPixels(*this, [&](auto records) {
    std::copy(records.begin(), records.end(), PixelsOf<PixelOf<decltype(records)>>(copy).begin());
  });
  return copy;
}

void CheckFitsInMemory(const std::string& what, std::int32_t width, std::int32_t height,
                       PixelDepth depth, int images) {
  // Computed in double to avoid overflow: 4000 x 3000 pixels for 3 images needs 36,000,000 times
  // the record's bytes.
  const double needed = static_cast<double>(width) * static_cast<double>(height) *
                        static_cast<double>(PixelBytes(depth)) * images;
  const double available = MemoryAvailable();
  if (needed > available) {
    throw ToolError(what + ": " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels at " + DepthName(depth) + " need " + Megabytes(needed) +
                    " of memory for " + std::to_string(images) + " images, and this run may use " +
                    Megabytes(available));
  }
}

}  // namespace quillmarch::tool
