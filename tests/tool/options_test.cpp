// The command line to the raw values the host would store, and from them to
// the settings the module derives. Exact equality throughout: a Fixed that
// is one off is a different frame.
#include "tools/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarch::tool {
namespace {

// One row of the mapping table: the label shown by SCOPED_TRACE, the arguments handed to
// ParseCommandLine (command first, no program name) and the whole RawParams record the host would
// store; any field a row does not set must keep its default.
struct MappingCase {
  const char* why;
  std::vector<std::string> args;
  RawParams expected;
};

// Starts from a default-constructed RawParams and applies `change`, so each row states only the
// fields that differ from the defaults; the rows pass captureless lambdas, which convert to this
// function pointer.
RawParams With(void (*change)(RawParams&)) {
  RawParams params;
  change(params);
  return params;
}

class OptionMapping : public ::testing::TestWithParam<MappingCase> {};

// Fields are compared one by one so that a failure names the field, and `width` is a double
// compared exactly; the ASSERT stops the case first if the parser returned help text instead of
// options.
TEST_P(OptionMapping, GivesTheHostsRawValues) {
  const MappingCase& c = GetParam();
  SCOPED_TRACE(c.why);
  const ParsedCommandLine parsed = ParseCommandLine(c.args);
  ASSERT_TRUE(parsed.options.has_value());
  const RawParams& got = parsed.options->params;
  const RawParams& want = c.expected;
  EXPECT_EQ(got.downsample_num, want.downsample_num);
  EXPECT_EQ(got.downsample_den, want.downsample_den);
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.completion, want.completion);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.direction_mode, want.direction_mode);
  EXPECT_EQ(got.direction, want.direction);
  EXPECT_EQ(got.displace, want.displace);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionMapping,
    ::testing::Values(MappingCase{"every popup and the checkbox away from its default",
                                  {"render", "out.png", "--mode", "constant", "--direction-mode",
                                   "to-left", "--displace", "off"},
                                  With([](RawParams& p) {
                                    // Popup choices count from 1 in the order the host lists them
                                    // (the table test checks choice n as n + 1), so "constant" and
                                    // "to-left", each second in its list, store 2; the checkbox
                                    // stores 0 for off.
                                    p.mode = 2;
                                    p.direction_mode = 2;
                                    p.displace = 0;
                                  })},
                      MappingCase{"choices that name the defaults explicitly",
                                  {"render", "out.png", "--mode", "normal", "--direction-mode",
                                   "to-right", "--displace", "on"},
                                  RawParams{}},
                      // 33.3 x 65536 = 2182348.8: rounded, not truncated.
                      MappingCase{"completion rounds to nearest",
                                  {"render", "out.png", "--completion", "33.3"},
                                  With([](RawParams& p) { p.completion = 2182349; })},
                      // 2^-17 x 65536 = 0.5 exactly: the half goes away from zero.
                      MappingCase{"completion half way between two Fixed values",
                                  {"render", "out.png", "--completion", "7.62939453125e-06"},
                                  With([](RawParams& p) { p.completion = 1; })},
                      MappingCase{"completion at both ends of its range",
                                  {"render", "out.png", "--completion=100"},
                                  With([](RawParams& p) { p.completion = 6553600; })},
                      MappingCase{"a plus sign is accepted",
                                  {"render", "out.png", "--completion", "+50"},
                                  With([](RawParams& p) { p.completion = 3276800; })},
                      MappingCase{"negative direction, as an argument of its own",
                                  {"render", "out.png", "--direction", "-90"},
                                  With([](RawParams& p) { p.direction = -5898240; })},
                      // -0.5 / 65536 is a negative half: away from zero gives -1.
                      MappingCase{"negative direction half way",
                                  {"render", "out.png", "--direction", "-7.62939453125e-06"},
                                  With([](RawParams& p) { p.direction = -1; })},
                      MappingCase{"several turns are kept as typed, for the module to fold",
                                  {"render", "out.png", "--direction", "-720.25"},
                                  With([](RawParams& p) { p.direction = -47202304; })},
                      MappingCase{"the largest angle a Fixed holds",
                                  {"render", "out.png", "--direction", "32767.9999847"},
                                  With([](RawParams& p) { p.direction = 2147483647; })},
                      MappingCase{"width is a double, not rounded",
                                  {"render", "out.png", "--width", "4.125"},
                                  With([](RawParams& p) { p.width = 4.125; })},
                      MappingCase{"width at its upper bound",
                                  {"render", "out.png", "--width", "1000"},
                                  With([](RawParams& p) { p.width = 1000.0; })},
                      MappingCase{"downsample factor",
                                  {"render", "in.png", "out.png", "--downsample", "1/4"},
                                  With([](RawParams& p) { p.downsample_den = 4; })},
                      MappingCase{"downsample factor not in lowest terms",
                                  {"render", "out.png", "--downsample", "2/4"},
                                  With([](RawParams& p) {
                                    // "2/4" is not reduced: numerator and denominator are stored
                                    // as typed, 2 and 4, not as 1 and 2.
                                    p.downsample_num = 2;
                                    p.downsample_den = 4;
                                  })},
                      MappingCase{"sequence shares the effect options",
                                  {"sequence", "outdir", "--width", "60", "--direction", "30"},
                                  With([](RawParams& p) {
                                    // The expected direction goes through RoundToFixed, the same
                                    // rounding the parser uses, instead of a literal: 30 x 65536 =
                                    // 1966080.
                                    p.width = 60.0;
                                    p.direction = RoundToFixed(30);
                                  })}));

// Turns a table name into its option by lowercasing and putting a hyphen for each space; a name
// such as "Direction Mode" gives "--direction-mode".
std::string OptionFor(const ParamSpec& spec) {
  std::string option = "--";
  for (const char letter : std::string(spec.name)) {
    option += letter == ' ' ? '-' : static_cast<char>(std::tolower(letter));
  }
  return option;
}

// A parameter's value in the record the parser fills, in the table's unit.
double RawValue(const RawParams& params, ParamIndex index) {
  // Only the Fixed fields are converted (16.16 to double), so every kind compares against the
  // table in the same unit; kParamInput and kParamCount have no option of their own and fall
  // through to -1.
  switch (index) {
    case kParamMode:
      return params.mode;
    case kParamCompletion:
      return FixedToDouble(params.completion);
    case kParamWidth:
      return params.width;
    case kParamDirectionMode:
      return params.direction_mode;
    case kParamDirection:
      return FixedToDouble(params.direction);
    case kParamDisplace:
      return params.displace;
    case kParamInput:
    case kParamCount:
      break;
  }
  return -1.0;
}

// What the help says of `option`, up to the next option: a long option
// name pushes its description onto a line of its own.
std::string HelpLine(const std::string& help, const std::string& option) {
  // The two leading spaces and the trailing space keep "--direction" from matching inside
  // "--direction-mode" or inside prose that mentions the option.
  const std::size_t at = help.find("  " + option + " ");
  if (at == std::string::npos) return "";
  // The line ends where the next line begins with "  -"; for the last option find returns npos,
  // the count comes out huge and substr takes the rest of the help.
  return help.substr(at, help.find("\n  -", at + 1) - at);
}

// Row by row, without changing the table: each parameter's default is what
// the parser gives when the option is left out (as the host stores it) and
// what the help shows, and each bounded range is the one the parser keeps
// to, ends included.
TEST(OptionTable, DefaultsAndRangesComeFromTheTable) {
  // Only the command and an output path, so every parameter keeps the value the parser gives when
  // its option is left out.
  const RawParams parsed = ParseCommandLine({"render", "out.png"}).options->params;
  const std::string help = ParseCommandLine({"render", "--help"}).help;
  for (const ParamSpec& spec : kParamSpecs) {
    SCOPED_TRACE(spec.name);
    const std::string option = OptionFor(spec);
    const std::string line = HelpLine(help, option);
    // ASSERT rather than EXPECT: the checks below search `line`, which would be empty for an
    // option missing from the help.
    ASSERT_NE(line, "") << option << " is not in the help";
    // Option and value go in as two arguments; an out-of-range value throws ToolError out of
    // ParseCommandLine before `options` is read, which is what the checks beyond the ends rely on.
    auto parse_with = [&](const std::string& value) {
      return ParseCommandLine({"render", "out.png", option, value}).options->params;
    };
    switch (spec.kind) {
      case ParamKind::kPopup: {
        // For popups DefaultChoice is the 1-based choice number, the same unit RawValue reports
        // for mode and direction_mode.
        EXPECT_EQ(RawValue(parsed, spec.index), DefaultChoice(spec.index));
        // The choices as the host lists them, in order, as option words.
        std::vector<std::string> words;
        // Splits `choices` at each '|' and spells every word as an option word, so a list such as
        // "A b|C" gives "a-b" and "c".
        for (std::string_view rest = spec.choices; !rest.empty();) {
          // The last word has no '|' after it; find then returns npos and the min makes the word
          // run to the end.
          const std::size_t bar = std::min(rest.find('|'), rest.size());
          std::string word;
          for (const char letter : rest.substr(0, bar)) {
            word += letter == ' ' ? '-' : static_cast<char>(std::tolower(letter));
          }
          words.push_back(word);
          // Skips the word and its '|'; for the last word the min clamps to what is left, so
          // `rest` empties and the loop stops.
          rest.remove_prefix(std::min(bar + 1, rest.size()));
        }
        // The host's count and the list must agree, or the default index below could fall outside
        // `words`.
        ASSERT_EQ(words.size(), static_cast<std::size_t>(spec.choice_count));
        for (std::size_t choice = 0; choice < words.size(); ++choice) {
          EXPECT_EQ(RawValue(parse_with(words[choice]), spec.index),
                    static_cast<double>(choice + 1));
        }
        // DefaultChoice is 1-based, so 1 picks words[0]; the help must show that same word as the
        // default.
        const std::string shown = words[static_cast<std::size_t>(DefaultChoice(spec.index) - 1)];
        EXPECT_NE(line.find("(default " + shown + ")"), std::string::npos) << line;
        break;
      }
      case ParamKind::kCheckbox:
        EXPECT_EQ(RawValue(parsed, spec.index), DefaultChoice(spec.index));
        // A checkbox stores valid_min for "off" and valid_max for "on", and the help names
        // whichever the nonzero or zero default means.
        EXPECT_EQ(RawValue(parse_with("off"), spec.index), spec.valid_min);
        EXPECT_EQ(RawValue(parse_with("on"), spec.index), spec.valid_max);
        EXPECT_NE(line.find(DefaultChoice(spec.index) != 0 ? "(default on)" : "(default off)"),
                  std::string::npos)
            << line;
        break;
      case ParamKind::kFixedSlider:
      case ParamKind::kFloatSlider:
      case ParamKind::kAngle: {
        // A float slider's default is stored as a double unchanged; fixed sliders and angles go
        // through DefaultFixed and back, so a default with no exact 16.16 form is compared after
        // the same rounding the parser applies.
        const double expected = spec.kind == ParamKind::kFloatSlider
                                    ? spec.default_value
                                    : FixedToDouble(DefaultFixed(spec.index));
        EXPECT_EQ(RawValue(parsed, spec.index), expected);
        std::ostringstream shown;
        // The stream's default formatting must match the help's, so 20 is looked for as "(default
        // 20)" and 90 as "(default 90)".
        shown << "(default " << spec.default_value << ")";
        EXPECT_NE(line.find(shown.str()), std::string::npos) << line;
        // Equal bounds mark a parameter with no range; only its default is checked.
        if (spec.valid_min == spec.valid_max) break;  // unbounded: any angle
        std::ostringstream range;
        range << spec.valid_min << " to " << spec.valid_max;
        EXPECT_NE(line.find(range.str()), std::string::npos) << line;
        // Each end, printed and parsed back, must be stored as exactly that number; for Fixed
        // kinds this needs the ends to be exact in 16.16, e.g. 100 becomes 6553600 and converts
        // back to 100.0.
        for (const double end : {spec.valid_min, spec.valid_max}) {
          std::ostringstream text;
          text << end;
          EXPECT_EQ(RawValue(parse_with(text.str()), spec.index), end);
        }
        // Half a unit outside each end, e.g. a width of 3.5 or 1000.5, must be refused with
        // ToolError rather than clamped.
        for (const double beyond : {spec.valid_min - 0.5, spec.valid_max + 0.5}) {
          std::ostringstream text;
          text << beyond;
          EXPECT_THROW(parse_with(text.str()), ToolError) << text.str();
        }
        break;
      }
    }
  }
}

// The settings the module derives from what the options give, for the
// cases where the tool's numbers meet the engine's exact tests.
TEST(OptionSettings, MeetTheEnginesExactTests) {
  // Puts the command and output path in front of the options given, so each call reads like a full
  // command line.
  auto settings_for = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"render", "out.png"});
    return DeriveWipeSettings(ParseCommandLine(args).options->params);
  };
  // Completion is a percentage on the command line and a fraction in the settings: 100 gives
  // exactly 1.0 and 0.5 gives 0.005.
  EXPECT_EQ(settings_for({"--completion", "100"}).completion, 1.0);
  EXPECT_EQ(settings_for({}).completion, 0.0);
  EXPECT_EQ(settings_for({"--completion", "0.5"}).completion, 0.005);

  // -90 degrees lands on an axis and in quadrant 4; the default direction, shown as 90 in the
  // help, is axis-aligned in quadrant 2.
  const WipeSettings up_left = settings_for({"--direction", "-90"});
  EXPECT_EQ(up_left.quadrant, 4);
  EXPECT_EQ(up_left.axis_aligned, 1);
  const WipeSettings defaults = settings_for({});
  EXPECT_EQ(defaults.quadrant, 2);
  EXPECT_EQ(defaults.axis_aligned, 1);
  EXPECT_EQ(defaults.width, 20.0);
  EXPECT_EQ(defaults.displace, 1);
  EXPECT_EQ(defaults.mode, kModeNormal);
  EXPECT_EQ(defaults.direction_mode, kToRight);
  // One Fixed step short of 90 degrees is oblique.
  const WipeSettings near_axis = settings_for({"--direction", "89.99998474"});
  EXPECT_EQ(near_axis.axis_aligned, 0);
  EXPECT_EQ(near_axis.quadrant, 1);

  // The default width 20 at a 1/2 downsample becomes 10; width 4 at 1/8 is expected to derive 1.0,
  // not the plain product 0.5.
  EXPECT_EQ(settings_for({"--downsample", "1/2"}).width, 10.0);
  EXPECT_EQ(settings_for({"--downsample", "1/8", "--width", "4"}).width, 1.0);
}

TEST(OptionPaths, InputIsOptional) {
  // With one path that path is the output and there is no input; with two the first is the input
  // and the second the output, and "-q" sets quiet.
  const ToolOptions card = *ParseCommandLine({"render", "out.png"}).options;
  EXPECT_FALSE(card.input.has_value());
  EXPECT_EQ(card.output, "out.png");
  const ToolOptions file = *ParseCommandLine({"sequence", "in.exr", "out", "-q"}).options;
  EXPECT_EQ(file.command, Command::kSequence);
  EXPECT_EQ(file.input.value(), "in.exr");
  EXPECT_EQ(file.output, "out");
  EXPECT_TRUE(file.quiet);
}

TEST(OptionSequence, DefaultsAndRange) {
  // With nothing given, a sequence has 12 frames from 0 to 100 percent and no forced depth.
  const ToolOptions defaults = *ParseCommandLine({"sequence", "out"}).options;
  EXPECT_EQ(defaults.frames, 12);
  EXPECT_EQ(defaults.from_percent, 0.0);
  EXPECT_EQ(defaults.to_percent, 100.0);
  EXPECT_EQ(defaults.depth, std::nullopt);

  // A start above the end is accepted and kept as given, for a run that goes backwards.
  const ToolOptions reverse = *ParseCommandLine({"sequence", "out", "--frames", "7", "--from", "90",
                                                 "--to", "10", "--depth", "float"})
                                   .options;
  EXPECT_EQ(reverse.frames, 7);
  EXPECT_EQ(reverse.from_percent, 90.0);
  EXPECT_EQ(reverse.to_percent, 10.0);
  EXPECT_EQ(reverse.depth, PixelDepth::DepthFloat);
}

// The ends must be exact, or the last frame of a 0-to-100 run would not be
// the module's completion 1 (erase all) but a hair short of it.
TEST(OptionSequence, PercentsAreEvenWithExactEnds) {
  // SequencePercent(from, to, index, count): frame 2 of 5 over 0 to 100 is 50; the last index must
  // give `to` itself, even for 0.1 to 0.7, 80 to 20 runs backwards through 50, and a single frame
  // gives `from`.
  EXPECT_EQ(SequencePercent(0.0, 100.0, 0, 12), 0.0);
  EXPECT_EQ(SequencePercent(0.0, 100.0, 11, 12), 100.0);
  EXPECT_EQ(SequencePercent(0.0, 100.0, 2, 5), 50.0);
  EXPECT_EQ(SequencePercent(0.1, 0.7, 2, 3), 0.7);
  EXPECT_EQ(SequencePercent(80.0, 20.0, 1, 3), 50.0);
  EXPECT_EQ(SequencePercent(33.0, 100.0, 0, 1), 33.0);
}

TEST(OptionHelp, IsTextNotOptions) {
  // Help and version requests return text with no options, so callers never get a ToolOptions to
  // act on for them.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"render", "--help"}, {"sequence", "-h"}, {"--version"}}) {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_FALSE(parsed.help.empty());
  }
  // The help shows the effect's defaults.
  const std::string help = ParseCommandLine({"render", "--help"}).help;
  for (const char* shown :
       {"--width PIXELS", "4 to 1000 (default 20)", "--direction-mode to-right|to-left",
        "(default to-right)", "--mode normal|constant", "(default normal)", "--displace on|off",
        "(default on)", "(default 90)", "(default 1/1)"}) {
    EXPECT_NE(help.find(shown), std::string::npos) << shown;
  }
}

// An error row: the arguments and a piece of text the error message must contain; some rows give
// only the option name.
struct ErrorCase {
  std::vector<std::string> args;
  const char* message;

  // The command line names the case, in test names and failure messages.
  friend void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << "quillmarch";
    // An empty argument is printed as '' so it stays visible in the case's printed command line.
    for (const auto& arg : c.args) *out << ' ' << (arg.empty() ? "''" : arg);
  }
};

class OptionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OptionErrors, NameTheOptionTheValueAndTheRange) {
  const ErrorCase& c = GetParam();
  SCOPED_TRACE(c.message);
  // Returning normally fails the case; any exception other than ToolError is not caught and fails
  // it as well.
  try {
    ParseCommandLine(c.args);
    ADD_FAILURE() << "accepted";
  } catch (const ToolError& error) {
    // Substring match: the message may say more than the row expects, but must contain all of it.
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
}

// 32768 is the first whole number past the largest 16.16 value, and "--completion" belongs to
// render only, so sequence refuses it.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    ::testing::Values(
        ErrorCase{{"render", "o.png", "--completion", "100.5"},
                  "--completion 100.5 is out of range (0 to 100)"},
        ErrorCase{{"render", "o.png", "--completion", "-1"},
                  "--completion -1 is out of range (0 to 100)"},
        ErrorCase{{"render", "o.png", "--completion", "half"}, "--completion half is not a number"},
        ErrorCase{{"render", "o.png", "--completion", "50%"}, "--completion 50% is not a number"},
        ErrorCase{{"render", "o.png", "--completion", "nan"},
                  "--completion nan is not a finite number"},
        ErrorCase{{"render", "o.png", "--width", "3.99"},
                  "--width 3.99 is out of range (4 to 1000)"},
        ErrorCase{{"render", "o.png", "--width", "1000.01"},
                  "--width 1000.01 is out of range (4 to 1000)"},
        ErrorCase{{"render", "o.png", "--width", "inf"}, "--width inf is not a finite number"},
        ErrorCase{{"render", "o.png", "--direction", "32768"},
                  "--direction 32768 does not fit the host's 16.16 fixed point (-32768 to "
                  "32767.9999847"},
        ErrorCase{{"render", "o.png", "--direction", "1e300"},
                  "--direction 1e300 does not fit the host's 16.16 fixed point"},
        ErrorCase{{"render", "o.png", "--mode", "fast"},
                  "--mode fast is not one of: normal, constant"},
        ErrorCase{{"render", "o.png", "--direction-mode", "up"},
                  "--direction-mode up is not one of: to-right, to-left"},
        ErrorCase{{"render", "o.png", "--displace", "1"}, "--displace 1 is not one of: off, on"},
        ErrorCase{{"render", "o.png", "--depth", "32"}, "--depth 32 is not one of: 8, 16, float"},
        ErrorCase{{"render", "o.png", "--downsample", "2/1"},
                  "--downsample 2/1 is not a downsample"},
        ErrorCase{{"render", "o.png", "--downsample", "0/1"},
                  "--downsample 0/1 is not a downsample"},
        ErrorCase{{"render", "o.png", "--downsample", "1/0"},
                  "--downsample 1/0 is not a downsample"},
        ErrorCase{{"render", "o.png", "--downsample", "half"},
                  "--downsample half is not a downsample"},
        ErrorCase{{"sequence", "out", "--frames", "0"}, "--frames 0 is out of range (1 to 9999)"},
        ErrorCase{{"sequence", "out", "--frames", "10000"},
                  "--frames 10000 is out of range (1 to 9999)"},
        ErrorCase{{"sequence", "out", "--frames", "2.5"}, "--frames 2.5 is not a whole number"},
        ErrorCase{{"sequence", "out", "--to", "101"}, "--to 101 is out of range (0 to 100)"},
        ErrorCase{{"sequence", "out", "--completion", "5"}, "--completion"},
        ErrorCase{{"render", "o.png", "--bogus"}, "--bogus"},
        ErrorCase{{"render", "o.png", "--width"}, "--width"},
        ErrorCase{{"render", "o.png", "--completion", ""}, "--completion was given an empty value"},
        ErrorCase{{"sequence", "out", "--frames", ""}, "--frames was given an empty value"},
        ErrorCase{{"render"}, "expected [IN] OUT, got 0 paths"},
        ErrorCase{{"render", "a", "b", "c"}, "expected [IN] OUT, got 3 paths"},
        ErrorCase{{"render", ""}, "an empty path"}, ErrorCase{{"sequence"}, "expected [IN] OUTDIR"},
        ErrorCase{{}, "a command is required: render or sequence"},
        ErrorCase{{"draw", "o.png"}, "unknown command 'draw', expected render or sequence"}));

}  // namespace
}  // namespace quillmarch::tool
