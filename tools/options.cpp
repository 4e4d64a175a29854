#include "tools/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "engine/parameters.h"

namespace quillmarch::tool {
namespace {

// Option names and choice words come from the parameter table, so that the
// tool cannot drift from what the host shows: "Direction Mode" becomes
// "direction-mode", the choice "To Right" becomes "to-right".
std::string Slug(std::string_view text) {
  std::string slug;
  for (const char letter : text) {
    if (letter == ' ') {
      slug += '-';
    } else if (letter >= 'A' && letter <= 'Z') {
      slug += static_cast<char>(letter - 'A' + 'a');
    } else {
      slug += letter;
    }
  }
  return slug;
}

std::string OptionName(ParamIndex index) { return "--" + Slug(ParamSpecFor(index).name); }

std::vector<std::string> ChoiceWords(ParamIndex index) {
  const std::string_view choices = ParamSpecFor(index).choices;
  std::vector<std::string> words;
  std::size_t begin = 0;
  while (begin <= choices.size()) {
    const std::size_t bar = std::min(choices.find('|', begin), choices.size());
    words.push_back(Slug(choices.substr(begin, bar - begin)));
    begin = bar + 1;
  }
  return words;
}

std::string Join(const std::vector<std::string>& words, std::string_view separator) {
  std::string joined;
  for (const auto& word : words) {
    if (!joined.empty()) joined += separator;
    joined += word;
  }
  return joined;
}

// Shortest text that reads back as the same double: "4", "1000", "0.5".
std::string FormatNumber(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string RangeText(double low, double high) {
  return FormatNumber(low) + " to " + FormatNumber(high);
}

double ParseNumber(const std::string& option, const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0.0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
    throw ToolError(option + " " + text + " is not a number");
  }
  if (!std::isfinite(value)) throw ToolError(option + " " + text + " is not a finite number");
  return value;
}

double ParseInRange(const std::string& option, const std::string& text, double low, double high) {
  const double value = ParseNumber(option, text);
  if (value < low || value > high) {
    throw ToolError(option + " " + text + " is out of range (" + RangeText(low, high) + ")");
  }
  return value;
}

double ParseSliderValue(const std::string& option, const std::string& text, ParamIndex index) {
  const ParamSpec& spec = ParamSpecFor(index);
  return ParseInRange(option, text, spec.valid_min, spec.valid_max);
}

// A popup's 1-based choice, or the checkbox's 0 or 1 for "off" and "on".
std::int32_t ParseChoice(const std::string& option, const std::string& text,
                         const std::vector<std::string>& words, std::int32_t first_value) {
  const auto found = std::find(words.begin(), words.end(), text);
  if (found == words.end()) {
    throw ToolError(option + " " + text + " is not one of: " + Join(words, ", "));
  }
  return first_value + static_cast<std::int32_t>(found - words.begin());
}

void ParseDownsample(const std::string& text, RawParams& params) {
  const std::string message = "--downsample " + text +
                              " is not a downsample factor N/D with 1 <= N <= D (for "
                              "example 1/2 for half resolution)";
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) throw ToolError(message);
  std::uint32_t num = 0;
  std::uint32_t den = 0;
  const char* const begin = text.data();
  const char* const end = text.data() + text.size();
  const auto num_result = std::from_chars(begin, begin + slash, num);
  const auto den_result = std::from_chars(begin + slash + 1, end, den);
  if (num_result.ec != std::errc() || num_result.ptr != begin + slash ||
      den_result.ec != std::errc() || den_result.ptr != end || num < 1 || num > den ||
      num > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    throw ToolError(message);
  }
  params.downsample_num = static_cast<std::int32_t>(num);
  params.downsample_den = den;
}

constexpr std::int32_t kMostFrames = 9999;  // four-digit frame numbers

std::int32_t ParseFrames(const std::string& text) {
  std::int32_t frames = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), frames);
  if (text.empty() || result.ec == std::errc::invalid_argument ||
      result.ptr != text.data() + text.size()) {
    throw ToolError("--frames " + text + " is not a whole number");
  }
  if (result.ec != std::errc() || frames < 1 || frames > kMostFrames) {
    throw ToolError("--frames " + text + " is out of range (1 to " + std::to_string(kMostFrames) +
                    ")");
  }
  return frames;
}

// The option texts as typed; empty means "not given", so the table's
// default applies. The effect's own options are indexed by parameter.
struct OptionTexts {
  std::array<std::string, kParamCount> effect;
  std::string downsample, depth, over, frames, from, to;
  std::vector<std::string> paths;
  bool quiet = false;
};

// CLI11 2.1 prints no default for an option kept as text, so the help says
// it in the description.
void ShowDefaults(CLI::App& command) {
  for (CLI::Option* option : command.get_options()) {
    if (!option->get_default_str().empty()) {
      option->description(option->get_description() + " (default " + option->get_default_str() +
                          ")");
    }
  }
}

bool IsBounded(const ParamSpec& spec) { return spec.valid_min != spec.valid_max; }

// What the help shows for an effect option's value, and its default.
std::string ValueText(const ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::kPopup:
      return Join(ChoiceWords(spec.index), "|");
    case ParamKind::kCheckbox:
      return "on|off";
    case ParamKind::kFixedSlider:
      return spec.display_flags == 1 ? "PERCENT" : "VALUE";
    case ParamKind::kFloatSlider:
      return "PIXELS";  // the effect's one float slider is a size
    case ParamKind::kAngle:
      return "DEGREES";
  }
  return "VALUE";
}

std::string DefaultText(const ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::kPopup:
      return ChoiceWords(spec.index)[static_cast<std::size_t>(DefaultChoice(spec.index) - 1)];
    case ParamKind::kCheckbox:
      return DefaultChoice(spec.index) != 0 ? "on" : "off";
    case ParamKind::kFixedSlider:
    case ParamKind::kFloatSlider:
    case ParamKind::kAngle:
      break;
  }
  return FormatNumber(spec.default_value);
}

// The table's hint, in the help's lower case, with the unit and range.
std::string Description(const ParamSpec& spec) {
  std::string text = spec.hint;
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') text.front() += 'a' - 'A';
  if (spec.kind == ParamKind::kFixedSlider && spec.display_flags == 1) text += ", in percent";
  if (spec.kind == ParamKind::kAngle && !IsBounded(spec)) text += ", any angle";
  const bool slider = spec.kind == ParamKind::kFixedSlider || spec.kind == ParamKind::kFloatSlider;
  if (slider && IsBounded(spec)) text += ", " + RangeText(spec.valid_min, spec.valid_max);
  return text;
}

// One option per parameter of the table; Completion only where the command
// renders a single completion.
void AddEffectOptions(CLI::App& command, OptionTexts& texts, bool with_completion) {
  for (const ParamSpec& spec : kParamSpecs) {
    if (spec.index == kParamCompletion && !with_completion) continue;
    command.add_option(OptionName(spec.index), texts.effect[spec.index], Description(spec))
        ->option_text(ValueText(spec))
        ->default_str(DefaultText(spec));
  }
  command
      .add_option("--downsample", texts.downsample,
                  "the host's horizontal downsample factor; the input is taken as already "
                  "downsampled")
      ->option_text("N/D")
      ->default_str(std::to_string(RawParams{}.downsample_num) + "/" +
                    std::to_string(RawParams{}.downsample_den));
  command
      .add_option("--depth", texts.depth,
                  "render at this depth instead of the input's (8-bit and 16-bit files render "
                  "at their depth, half and float at float; the built-in card at 8)")
      ->option_text("8|16|float");
  command
      .add_option("--over", texts.over,
                  "lay the wiped frame over this image (straight alpha, same size, read at the "
                  "frame's depth), so that the transition runs from the input to it")
      ->option_text("IMAGE");
  command.add_flag("-q,--quiet", texts.quiet, "no progress bar and no summary");
}

// A parameter's option text as a number in the parameter's own unit: a
// popup's 1-based choice, the checkbox's 0 or 1, a slider's or an angle's
// value, checked against the table's range where it has one.
double ParseEffectValue(const ParamSpec& spec, const std::string& option, const std::string& text) {
  switch (spec.kind) {
    case ParamKind::kPopup:
      return ParseChoice(option, text, ChoiceWords(spec.index), 1);
    case ParamKind::kCheckbox:
      return ParseChoice(option, text, {"off", "on"}, 0);
    case ParamKind::kFixedSlider:
    case ParamKind::kFloatSlider:
    case ParamKind::kAngle:
      break;
  }
  return IsBounded(spec) ? ParseInRange(option, text, spec.valid_min, spec.valid_max)
                         : ParseNumber(option, text);
}

// Stores the value where the host keeps it: choices as whole numbers,
// Completion and Direction in 16.16, Width as it is.
void ApplyEffectOption(const ParamSpec& spec, const std::string& text, RawParams& params) {
  const std::string option = OptionName(spec.index);
  const double value = ParseEffectValue(spec, option, text);
  // Only a choice's value, already checked against its few values, becomes
  // an integer here; a direction such as 1e300 would not fit one.
  const auto choice = [&] { return static_cast<std::int32_t>(value); };
  switch (spec.index) {
    case kParamMode:
      params.mode = choice();
      break;
    case kParamCompletion:
      params.completion = ToFixed(value, option, text);
      break;
    case kParamWidth:
      params.width = value;
      break;
    case kParamDirectionMode:
      params.direction_mode = choice();
      break;
    case kParamDirection:
      params.direction = ToFixed(value, option, text);
      break;
    case kParamDisplace:
      params.displace = choice();
      break;
    case kParamInput:
    case kParamCount:
      break;
  }
}

void ApplyEffectOptions(const OptionTexts& texts, ToolOptions& options) {
  for (const ParamSpec& spec : kParamSpecs) {
    const std::string& text = texts.effect[spec.index];
    if (!text.empty()) ApplyEffectOption(spec, text, options.params);
  }
  if (!texts.downsample.empty()) ParseDownsample(texts.downsample, options.params);
  if (!texts.depth.empty()) {
    // The words in the order of PixelDepth's values, from 0.
    options.depth =
        static_cast<PixelDepth>(ParseChoice("--depth", texts.depth, {"8", "16", "float"}, 0));
  }
  if (!texts.over.empty()) options.over = texts.over;
  options.quiet = texts.quiet;
}

void ApplyPaths(const std::vector<std::string>& paths, const std::string& usage,
                ToolOptions& options) {
  if (paths.empty() || paths.size() > 2) {
    throw ToolError("expected " + usage + ", got " + std::to_string(paths.size()) + " paths");
  }
  for (const auto& path : paths) {
    if (path.empty()) throw ToolError("an empty path was given; expected " + usage);
  }
  if (paths.size() == 2) options.input = paths[0];
  options.output = paths.back();
}

}  // namespace

std::string Quoted(const std::string& path) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // "'" + path + "'".
  std::string quoted;
  quoted.reserve(path.size() + 2);
  quoted += '\'';
  quoted += path;
  quoted += '\'';
  return quoted;
}

Fixed ToFixed(double value, const std::string& option, const std::string& text) {
  constexpr double kLeast = static_cast<double>(std::numeric_limits<Fixed>::min());
  constexpr double kMost = static_cast<double>(std::numeric_limits<Fixed>::max());
  // The check rounds as RoundToFixed does, so that what passes converts.
  const double scaled = std::round(value * kFixedOne);
  if (!(scaled >= kLeast && scaled <= kMost)) {
    throw ToolError(option + " " + text + " does not fit the host's 16.16 fixed point (" +
                    RangeText(kLeast / kFixedOne, kMost / kFixedOne) + ")");
  }
  return RoundToFixed(value);
}

double SequencePercent(double from, double to, std::int32_t index, std::int32_t count) {
  if (count <= 1) return from;
  // lerp is exact at both ends, so the last frame is --to and not a hair off.
  return std::lerp(from, to, static_cast<double>(index) / static_cast<double>(count - 1));
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CLI::App app{
      "Renders the Quillmarch strip wipe over an image, exactly as the module does, at 8 "
      "bits, 16 bits or float. Without IN a built-in 960 x 540 test card is used.",
      "quillmarch"};
  app.set_version_flag("--version", "quillmarch 1.0");
  app.require_subcommand(1);
  app.footer(
      "Pixel values pass through as stored: RGBA in files, no premultiplication or colour "
      "conversion. An input without alpha gets an opaque one.");

  OptionTexts texts;
  CLI::App* render = app.add_subcommand("render", "render one frame: quillmarch render [IN] OUT");
  render->add_option("files", texts.paths, "input image (optional) and output image")
      ->option_text("[IN] OUT");
  AddEffectOptions(*render, texts, true);
  render->footer(
      "OUT's extension picks the format: .png (8 or 16 bits), .tif (8, 16 or float) or .exr "
      "(always written as 32-bit float).");

  CLI::App* sequence = app.add_subcommand(
      "sequence", "render the transition as numbered frames with a contact sheet and a GIF");
  sequence->add_option("files", texts.paths, "input image (optional) and output folder")
      ->option_text("[IN] OUTDIR");
  AddEffectOptions(*sequence, texts, false);
  const ToolOptions defaults;
  const ParamSpec& completion = ParamSpecFor(kParamCompletion);
  const std::string completion_range = RangeText(completion.valid_min, completion.valid_max);
  sequence
      ->add_option("--frames", texts.frames,
                   "number of frames, 1 to " + std::to_string(kMostFrames))
      ->option_text("N")
      ->default_str(std::to_string(defaults.frames));
  sequence
      ->add_option("--from", texts.from,
                   "completion of the first frame, in percent, " + completion_range)
      ->option_text("PERCENT")
      ->default_str(FormatNumber(defaults.from_percent));
  sequence
      ->add_option("--to", texts.to,
                   "completion of the last frame, in percent, " + completion_range)
      ->option_text("PERCENT")
      ->default_str(FormatNumber(defaults.to_percent));
  sequence->footer(
      "Writes OUTDIR/frame-0001.png ... (.exr at float depth), OUTDIR/contact-sheet.png and "
      "OUTDIR/preview.gif; the previews are 8-bit at every depth.");

  ShowDefaults(*render);
  ShowDefaults(*sequence);

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return {std::nullopt, app.help()};
  } catch (const CLI::CallForAllHelp&) {
    return {std::nullopt, app.help("", CLI::AppFormatMode::All)};
  } catch (const CLI::CallForVersion& version) {
    return {std::nullopt, std::string(version.what()) + "\n"};
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    if (message == "A subcommand is required") {
      // CLI11 says the same for a mistyped command and for none at all.
      message = !args.empty() && !args.front().empty() && args.front().front() != '-'
                    ? "unknown command " + Quoted(args.front()) + ", expected render or sequence"
                    : "a command is required: render or sequence";
    }
    throw ToolError(message + " (see quillmarch --help)");
  }

  // Every option text below counts as "not given" when empty, so a value
  // typed as "" must be refused here rather than quietly take the default.
  for (const CLI::App* command : {render, sequence}) {
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional() || option->get_expected_min() == 0) continue;
      for (const std::string& value : option->results()) {
        if (value.empty()) throw ToolError(option->get_name() + " was given an empty value");
      }
    }
  }

  ToolOptions options;
  ApplyEffectOptions(texts, options);
  if (render->parsed()) {
    options.command = Command::kRender;
    ApplyPaths(texts.paths, "[IN] OUT", options);
  } else {
    options.command = Command::kSequence;
    ApplyPaths(texts.paths, "[IN] OUTDIR", options);
    if (!texts.frames.empty()) options.frames = ParseFrames(texts.frames);
    if (!texts.from.empty()) {
      options.from_percent = ParseSliderValue("--from", texts.from, kParamCompletion);
    }
    if (!texts.to.empty())
      options.to_percent = ParseSliderValue("--to", texts.to, kParamCompletion);
  }
  return {options, {}};
}

}  // namespace quillmarch::tool
