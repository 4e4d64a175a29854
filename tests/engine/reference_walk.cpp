#include "tests/engine/reference_walk.h"

#include "engine/render_driver.h"

namespace quillmarch {
namespace {

struct LiteralWalks {
  template <typename Pixel>
  static std::int32_t Axis(WipeFrame<Pixel>& frame, const AxisAlignedFrame& axis) {
    for (std::int32_t y = 0; y < frame.height; ++y) {
      for (std::int32_t x = 0; x < frame.width; ++x) {
        FinishPixel(frame, x, y, AxisAlignedPixel(axis, x, y, frame.host));
      }
      frame.host.ReportProgress(y, frame.height);
    }
    return frame.sample_error;
  }

  template <typename Pixel>
  static std::int32_t Oblique(WipeFrame<Pixel>& frame, const ObliqueFrame& oblique) {
    for (std::int32_t y = 0; y < frame.height; ++y) {
      for (std::int32_t x = 0; x < frame.width; ++x) {
        PixelDecision decision;
        if (ObliquePixel(oblique, x, y, frame.host, decision)) FinishPixel(frame, x, y, decision);
      }
      frame.host.ReportProgress(y, frame.height);
    }
    return frame.sample_error;
  }
};

}  // namespace

std::int32_t RenderWipeReference(const WipeSettings& settings, const WorldView& input,
                                 const WorldView& output, WipeHost& host) {
  return RenderWipeWith<LiteralWalks>(settings, input, output, host);
}

}  // namespace quillmarch
