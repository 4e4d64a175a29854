// The literal walk: every pixel of every row through the one-pixel rules,
// with the host's own floor and fmod for each. The fast walk of RenderWipe
// must draw exactly its pixels, with the same result, samples and progress.
#pragma once

#include <cstdint>

#include "engine/wipe_engine.h"

namespace quillmarch {

/// RenderWipe, walking the frame pixel by pixel as the rules are written.
std::int32_t RenderWipeReference(const WipeSettings& settings, const WorldView& input,
                                 const WorldView& output, WipeHost& host);

}  // namespace quillmarch
