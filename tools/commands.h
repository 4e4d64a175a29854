// The two commands: one frame, or the whole transition with its previews.
#pragma once

#include <cstdio>
#include <functional>

#include "engine/two_clip.h"
#include "tools/image.h"
#include "tools/options.h"

namespace quillmarch::tool {

/// One frame as the module renders it: the input copied into `output`
/// (whose storage is reused when it has the input's size and depth), then
/// RenderWipe with the settings derived from `params`. `row_done` is told
/// after every row and may be empty. Throws ToolError, or Interrupted.
void RenderFrame(const Image& input, const RawParams& params,
                 const std::function<void(std::int32_t row, std::int32_t rows)>& row_done,
                 Image& output);

/// RenderWipe from `input` into `output`, which holds a copy of it or, when
/// `params` ask for no displacement (nothing is then sampled), may be the
/// input itself. Throws ToolError, or Interrupted.
void Wipe(const Image& input, const RawParams& params,
          const std::function<void(std::int32_t row, std::int32_t rows)>& row_done, Image& output);

/// One frame of the transition from `input` to `over` (same size and
/// depth), drawn by the two-clip unit every host of the transition shares:
/// `input` wiped as `params` say and laid over `over` with straight alpha.
/// `output`'s storage is reused when it has the input's size and depth;
/// it may be `input` itself. Throws ToolError, or Interrupted.
void RenderTransition(TwoClipWipe& unit, const Image& input, const Image& over,
                      const RawParams& params,
                      const std::function<void(std::int32_t row, std::int32_t rows)>& row_done,
                      Image& output);

/// Runs a parsed command. Throws ToolError; on success prints the summary
/// line to `summary` unless quiet, and a progress bar to `progress` when it
/// is a terminal, where notes go too.
void RunCommand(const ToolOptions& options, std::FILE* summary, std::FILE* progress);

}  // namespace quillmarch::tool
