// The two commands: one frame, or the whole transition with its previews.
#pragma once

#include <cstdio>

#include "tools/options.h"

namespace quillmarch::tool {

/// Runs a parsed command. Throws ToolError; on success prints the summary
/// line to `summary` unless quiet, and a progress bar to `progress` when it
/// is a terminal, where notes go too.
void RunCommand(const ToolOptions& options, std::FILE* summary, std::FILE* progress);

}  // namespace quillmarch::tool
