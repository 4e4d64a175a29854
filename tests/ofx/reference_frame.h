// What the plug-in must draw, made the long way round from the engine itself
// and the "over" rule, without the two-clip unit: the wiped clip turned into
// the engine's records (straight colour), wiped, laid over the clip behind
// where the wiped clip has pixels, premultiplied again where the clips are;
// elsewhere the clip behind as it is, or transparent.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/parameters.h"
#include "tests/ofx/sim_ofx_host.h"

namespace quillmarch::ofx_test {

/// The output over `output_bounds`, top row first, tightly packed RGBA.
std::vector<std::byte> ReferenceFrame(const RawParams& params, bool premultiplied,
                                      const ofx_sim::ClipPicture& wiped,
                                      const ofx_sim::ClipPicture* behind,
                                      const OfxRectI& output_bounds);

/// `picture`, straight, with its colours multiplied by alpha: what a
/// straight clip beside a premultiplied one is drawn as.
ofx_sim::ClipPicture Premultiplied(const ofx_sim::ClipPicture& picture);

}  // namespace quillmarch::ofx_test
