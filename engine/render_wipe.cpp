#include <cmath>

#include "engine/render_driver.h"

namespace quillmarch {
namespace {

bool IsMode(std::int32_t value) { return value == 1 || value == 2; }

struct FastWalks {
  template <typename Pixel>
  static std::int32_t Axis(WipeFrame<Pixel>& frame, const AxisAlignedFrame& axis) {
    return RenderAxisAligned(frame, axis);
  }
  template <typename Pixel>
  static std::int32_t Oblique(WipeFrame<Pixel>& frame, const ObliqueFrame& oblique) {
    return RenderOblique(frame, oblique);
  }
};

}  // namespace

bool IsRenderable(const WipeSettings& settings, const WorldView& input, const WorldView& output) {
  const bool settings_ok = IsMode(settings.mode) && IsMode(settings.direction_mode) &&
                           settings.quadrant >= 1 && settings.quadrant <= 4 &&
                           std::isfinite(settings.scale) && settings.scale > 0.0 &&
                           std::isfinite(settings.width) && settings.width >= 1.0 &&
                           std::isfinite(settings.angle) && !std::isnan(settings.completion);
  auto view_ok = [](const WorldView& view) {
    return view.base != nullptr && view.width >= 0 && view.height >= 0 &&
           view.width <= kMostPixelsPerSide && view.height <= kMostPixelsPerSide &&
           view.stride >= view.width;
  };
  return settings_ok && view_ok(input) && view_ok(output) && input.depth == output.depth &&
         input.width == output.width && input.height == output.height;
}

std::int32_t RenderWipe(const WipeSettings& settings, const WorldView& input,
                        const WorldView& output, WipeHost& host) {
  return RenderWipeWith<FastWalks>(settings, input, output, host);
}

std::int32_t RenderWipeBands(const WipeSettings& settings, const WorldView& input, WipeBands& bands,
                             WipeHost& host) {
  // The output has the input's layout; its rows come from the bands.
  WorldView output = input;
  output.stride = input.width;
  return RenderWipeWith<FastWalks>(settings, input, output, host, &bands);
}

}  // namespace quillmarch
