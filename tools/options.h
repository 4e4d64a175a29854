// The preview tool's command line: the two commands and their options, turned
// into the raw parameter values that the host would hand the effect.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/wipe_engine.h"

namespace quillmarch::tool {

/// Bad input of any kind (command line, files, formats). The message says
/// what and where; main() prints it and exits with status 2.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A path in quotes, for messages.
std::string Quoted(const std::string& path);

enum class Command { kRender, kSequence };

/// Frames of a sequence without --frames.
inline constexpr std::int32_t kDefaultFrames = 12;

struct ToolOptions {
  Command command = Command::kRender;
  std::optional<std::string> input;  ///< empty: the built-in test card
  std::string output;                ///< OUT for render, OUTDIR for sequence
  std::optional<std::string> over;   ///< --over: the image the wiped frame is laid on
  RawParams params;                  ///< render: completion from --completion
  std::optional<PixelDepth> depth;   ///< --depth; without it the input decides
  std::int32_t frames = kDefaultFrames;
  /// sequence: completions of the first and last frame, by default the ends
  /// of Completion's range
  double from_percent = ParamSpecFor(kParamCompletion).valid_min;
  double to_percent = ParamSpecFor(kParamCompletion).valid_max;
  bool quiet = false;
};

/// What the command line asks for: either options to run, or a help text to
/// print (with status 0).
struct ParsedCommandLine {
  std::optional<ToolOptions> options;
  std::string help;
};

/// Parses the arguments after the program name. Throws ToolError with a
/// message naming the option, the value and the accepted range or choices.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

/// A slider or angle value as the host stores it: RoundToFixed, to nearest,
/// halves away from zero. Throws ToolError naming `option` and
/// `text` (the value as typed) when the result does not fit 32 bits.
Fixed ToFixed(double value, const std::string& option, const std::string& text);

/// Completion of frame `index` of `count`, evenly from `from` to `to` percent,
/// both ends exact.
double SequencePercent(double from, double to, std::int32_t index, std::int32_t count);

}  // namespace quillmarch::tool
