// The two commands: one frame, or the whole transition with its previews.
#pragma once

#include <cstdio>
#include <functional>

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

/// Lays `frame` over `bottom` (same size and depth) with CompositeOver, the
/// straight-alpha "over" the frei0r transition uses too.
void LayOver(Image& frame, const Image& bottom);

/// Runs a parsed command. Throws ToolError; on success prints the summary
/// line to `summary` unless quiet, and a progress bar to `progress` when it
/// is a terminal, where notes go too.
void RunCommand(const ToolOptions& options, std::FILE* summary, std::FILE* progress);

}  // namespace quillmarch::tool
