// The literal wipe: its own checks, its own clamping, its own frame geometry,
// its own choice of outcome and erase, then every pixel of every row through
// the one-pixel rules, with the host's own floor and fmod for each. It shares
// nothing with RenderWipe but those rules and the strip table the oblique
// rule reads, so that a shortcut, a check or an erase changed in RenderWipe
// alone shows up as a difference. The fast walk must draw exactly its
// pixels, with the same result, samples and progress.
#pragma once

#include <cstdint>

#include "engine/wipe_engine.h"

namespace quillmarch {

/// RenderWipe, as the rules are written.
std::int32_t RenderWipeReference(const WipeSettings& settings, const WorldView& input,
                                 const WorldView& output, WipeHost& host);

}  // namespace quillmarch
