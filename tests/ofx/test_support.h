// Sessions of the simulated host with the built plug-in, and clip pictures
// made from a seed, for the plug-in's tests and its fuzz target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/ofx/sim_ofx_host.h"

namespace quillmarch::ofx_test {

/// A picture of `bounds` at `depth`, its pixels drawn from `seed`: valid
/// premultiplied colours (at most the alpha) when `premultiplication` says
/// so, alpha at full scale when it says opaque.
ofx_sim::ClipPicture MakePicture(const OfxRectI& bounds, PixelDepth depth, std::uint32_t seed,
                                 const std::string& premultiplication, bool top_down = false,
                                 int padding = 0);

/// The host through load, describe, describe-in-context and instance
/// creation in `context`; `instance` is null when a step failed.
struct Session {
  explicit Session(OfxPlugin* plugin, const std::string& context);
  ~Session();
  ofx_sim::SimOfxHost host;
  ofx_sim::Effect* instance = nullptr;
  OfxStatus status = kOfxStatOK;  ///< the first step's status that was not OK
};

}  // namespace quillmarch::ofx_test
