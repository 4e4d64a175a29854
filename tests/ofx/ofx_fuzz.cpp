// The render action through the simulated host, with everything a host
// chooses taken from the fuzzer's bytes: context, depth, bounds, row layout,
// premultiplication, parameter values, render scale and window, and faults.
// Whatever comes, the plug-in must answer with a status, release every image
// and write nothing outside the output (the host records any misuse).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/ofx/test_support.h"

namespace {

using quillmarch::PixelDepth;
using quillmarch::ofx_sim::Effect;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int Small(int low, int high) { return low + Byte() % (high - low + 1); }
  double Double() {
    double value = 0.0;
    std::uint8_t raw[sizeof value] = {};
    for (std::uint8_t& byte : raw) byte = Byte();
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

OfxRectI Rect(Bytes& bytes) {
  const int x1 = bytes.Small(-20, 20), y1 = bytes.Small(-20, 20);
  return {x1, y1, x1 + bytes.Small(-1, 40), y1 + bytes.Small(-1, 30)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const char* contexts[] = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                            kOfxImageEffectContextTransition};
  const char* context = contexts[bytes.Small(0, 2)];
  const PixelDepth depth = static_cast<PixelDepth>(bytes.Small(0, 2));
  const char* states[] = {kOfxImageOpaque, kOfxImagePreMultiplied, kOfxImageUnPreMultiplied};

  quillmarch::ofx_test::Session session(OfxGetPlugin(0), context);
  if (session.instance == nullptr) std::abort();
  Effect& instance = *session.instance;
  for (auto& [name, clip] : instance.clips) {
    clip.picture = quillmarch::ofx_test::MakePicture(Rect(bytes), depth, bytes.Byte(),
                                                     states[bytes.Small(0, 2)], bytes.Byte() & 1,
                                                     bytes.Small(0, 9));
    clip.connected = (bytes.Byte() & 7) != 0;
    clip.fail_fetch = (bytes.Byte() & 15) == 0;
  }
  for (auto& [name, param] : instance.params) {
    param.double_value = (bytes.Byte() & 3) == 0 ? bytes.Double() : bytes.Small(-5, 250) * 0.5;
    param.int_value = bytes.Small(-1, 2);
  }
  const double scales[] = {1.0, 0.5, 0.25, 1.0 / 3.0, 0.0, -1.0, 0.3};
  const double scale = scales[bytes.Small(0, 6)];
  const OfxRectI window = Rect(bytes);
  const bool whole = (bytes.Byte() & 3) != 0;
  // Rows declared shorter than a row of pixels (more than any padding), which
  // the plug-in must refuse.
  session.host.row_bytes_shortfall = (bytes.Byte() & 15) == 0 ? bytes.Small(10, 17) : 0;

  OfxRectD region{};
  session.host.RegionOfDefinition(&instance, region);
  quillmarch::ofx_sim::PropertySet preferences;
  session.host.ClipPreferences(&instance, preferences);
  session.host.Render(&instance, scale, whole ? nullptr : &window);
  if (!session.host.violations.empty() ||
      session.host.images_fetched != session.host.images_released) {
    for (const std::string& violation : session.host.violations) {
      std::fprintf(stderr, "violation: %s\n", violation.c_str());
    }
    std::abort();
  }
  return 0;
}
