// The built Quillmarch.ofx through a strict simulated host: what it declares
// in each context, and its frames against the engine and the "over" rule,
// bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fixed_point.h"
#include "engine/parameters.h"
#include "tests/ofx/loaded_plugin.h"
#include "tests/ofx/reference_frame.h"
#include "tests/ofx/test_support.h"

namespace quillmarch::ofx_test {
namespace {

using ofx_sim::ClipPicture;
using ofx_sim::Effect;
using ofx_sim::Property;

// Returns the first plugin record, or null when the loaded library gave no get_plugin entry, so
// that tests stop with the loader's error text instead of calling through a null pointer.
OfxPlugin* Plugin() {
  const LoadedPlugin& loaded = ThePlugin();
  if (loaded.get_plugin == nullptr) return nullptr;
  return loaded.get_plugin(0);
}

// Stops the test with the loader's error when no record is available; as an ASSERT it returns from
// the enclosing function, so it only fits test bodies and other void functions.
#define ASSERT_PLUGIN() ASSERT_NE(Plugin(), nullptr) << ThePlugin().error

// Checks the library's two entry points: exactly one record, null for the out-of-range indices 1
// and -1, then the record's API name, API version, identifier, version and both callbacks.
TEST(OfxEntry, ExportsOnePluginRecord) {
  ASSERT_PLUGIN();
  const LoadedPlugin& loaded = ThePlugin();
  ASSERT_NE(loaded.get_count, nullptr);
  EXPECT_EQ(loaded.get_count(), 1);
  EXPECT_EQ(loaded.get_plugin(1), nullptr);
  EXPECT_EQ(loaded.get_plugin(-1), nullptr);
  const OfxPlugin& plugin = *Plugin();
  EXPECT_STREQ(plugin.pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(plugin.apiVersion, 1);
  // Saved projects know the effect by this; it must never change.
  EXPECT_STREQ(plugin.pluginIdentifier, "com.teslobrin.quillmarch");
  EXPECT_EQ(plugin.pluginVersionMajor, 1u);
  EXPECT_EQ(plugin.pluginVersionMinor, 0u);
  EXPECT_NE(plugin.setHost, nullptr);
  EXPECT_NE(plugin.mainEntry, nullptr);
#ifdef _WIN32
  // On Windows the export table reported by the loader must hold just the two standard entry
  // points, in this order and nothing more.
  EXPECT_EQ(ExportedNames(loaded), "OfxGetNumberOfPlugins OfxGetPlugin");
#endif
}

// Runs only the describe action and reads back what the plug-in wrote into the effect descriptor;
// the simulated host records each misuse of its suites in violations, so an empty list means every
// call was legal.
TEST(OfxDescribe, DeclaresTheEffect) {
  ASSERT_PLUGIN();
  ofx_sim::SimOfxHost host(Plugin());
  ASSERT_EQ(host.Load(), kOfxStatOK);
  ASSERT_EQ(host.Describe(), kOfxStatOK);
  const ofx_sim::PropertySet& set = host.descriptor().properties;
  EXPECT_EQ(set.String(kOfxPropLabel), "Quillmarch");
  EXPECT_EQ(set.String(kOfxImageEffectPluginPropGrouping), "Dorvak");
  const Property* contexts = set.Find(kOfxImageEffectPropSupportedContexts);
  ASSERT_NE(contexts, nullptr);
  // Vector equality also checks order, so the contexts must be declared as filter, general,
  // transition.
  EXPECT_EQ(contexts->strings,
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                                      kOfxImageEffectContextTransition}));
  EXPECT_EQ(set.Find(kOfxImageEffectPropSupportedPixelDepths)->strings,
            (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
  EXPECT_EQ(set.String(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
  // A tile cannot be drawn alone: the strips span the whole clip.
  EXPECT_EQ(set.Int(kOfxImageEffectPropSupportsTiles), 0);
  // A value of 1 means render scales other than 1 are accepted, which the frame cases at scales
  // 0.5 and 0.25 then exercise.
  EXPECT_EQ(set.Int(kOfxImageEffectPropSupportsMultiResolution), 1);
  EXPECT_EQ(host.violations, std::vector<std::string>{});
  EXPECT_EQ(host.Unload(), kOfxStatOK);
}

// What one context must declare: clip names in definition order, the optional flag for the clip at
// the same index, and the name of the completion parameter, which differs in the transition
// context.
struct ContextCase {
  const char* context;
  std::vector<std::string> clips;
  std::vector<int> optional;
  const char* completion_name;  ///< the parameter that drives the completion
};

class OfxDescribeInContext : public ::testing::TestWithParam<ContextCase> {};

// Runs describe, then describe-in-context for one context, and compares the clips and the
// parameters the plug-in defined on that context's descriptor.
TEST_P(OfxDescribeInContext, DeclaresClipsAndTheTableParameters) {
  ASSERT_PLUGIN();
  const ContextCase& c = GetParam();
  ofx_sim::SimOfxHost host(Plugin());
  ASSERT_EQ(host.Load(), kOfxStatOK);
  ASSERT_EQ(host.Describe(), kOfxStatOK);
  ASSERT_EQ(host.DescribeInContext(c.context), kOfxStatOK);
  Effect& effect = *host.context_descriptor(c.context);
  EXPECT_EQ(effect.clip_order, c.clips);
  // c.optional is indexed alongside c.clips, so each case must give both vectors the same length.
  for (std::size_t i = 0; i < c.clips.size(); ++i) {
    const ofx_sim::PropertySet& clip = effect.clips[c.clips[i]].descriptor;
    EXPECT_EQ(clip.Find(kOfxImageEffectPropSupportedComponents)->strings,
              std::vector<std::string>{kOfxImageComponentRGBA});
    EXPECT_EQ(clip.Int(kOfxImageClipPropOptional), c.optional[i]) << c.clips[i];
  }
  // The second parameter is named by the case, since the transition context uses "Transition"
  // where the other contexts use "completion".
  const std::vector<std::string> names = {"mode",          c.completion_name, "width",
                                          "directionMode", "direction",       "displace"};
  EXPECT_EQ(effect.param_order, names);

  const auto& mode = effect.params["mode"].properties;
  EXPECT_EQ(mode.Find(kOfxParamPropChoiceOption)->strings,
            (std::vector<std::string>{"Normal", "Constant"}));
  EXPECT_EQ(mode.Int(kOfxParamPropDefault), 0);
  EXPECT_EQ(mode.String(kOfxPropLabel), "Mode");
  EXPECT_EQ(effect.params["directionMode"].properties.Find(kOfxParamPropChoiceOption)->strings,
            (std::vector<std::string>{"To Right", "To Left"}));
  EXPECT_EQ(effect.params["directionMode"].properties.String(kOfxPropLabel), "Direction Mode");

  // Width: default 20, accepted range 4 to 1000, slider shown only up to 100.
  const auto& width = effect.params["width"].properties;
  EXPECT_EQ(width.Double(kOfxParamPropDefault), 20.0);
  EXPECT_EQ(width.Double(kOfxParamPropMin), 4.0);
  EXPECT_EQ(width.Double(kOfxParamPropMax), 1000.0);
  EXPECT_EQ(width.Double(kOfxParamPropDisplayMax), 100.0);
  const auto& direction = effect.params["direction"].properties;
  EXPECT_EQ(direction.String(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
  EXPECT_EQ(direction.Double(kOfxParamPropDefault), 90.0);
  // Any angle: the host's own unbounded range is left as it is.
  EXPECT_EQ(direction.Double(kOfxParamPropMax), std::numeric_limits<double>::max());
  EXPECT_EQ(effect.params["displace"].properties.Int(kOfxParamPropDefault), 1);

  // The completion starts at 0 everywhere but its maximum is 1 in the transition context (a
  // fraction) and 100 elsewhere (a percentage); the frame test scales its values to match.
  const auto& completion = effect.params[c.completion_name].properties;
  EXPECT_EQ(completion.Double(kOfxParamPropDefault), 0.0);
  EXPECT_EQ(completion.Double(kOfxParamPropMax),
            std::string(c.completion_name) == "Transition" ? 1.0 : 100.0);
  EXPECT_EQ(host.violations, std::vector<std::string>{});
}

// Filter has two required clips, general adds an optional Background (flag 1), and transition has
// two required sources beside the output.
INSTANTIATE_TEST_SUITE_P(
    Contexts, OfxDescribeInContext,
    ::testing::Values(
        ContextCase{kOfxImageEffectContextFilter, {"Output", "Source"}, {0, 0}, "completion"},
        ContextCase{kOfxImageEffectContextGeneral,
                    {"Output", "Source", "Background"},
                    {0, 0, 1},
                    "completion"},
        ContextCase{kOfxImageEffectContextTransition,
                    {"Output", "SourceFrom", "SourceTo"},
                    {0, 0, 0},
                    "Transition"}),
    [](const auto& test) { return std::string(test.param.context).substr(22); });

// --- Frames -----------------------------------------------------------------------

struct FrameCase {
  // Label shared by several cases; test names use the case index, so this only appears in traces.
  const char* name;
  // The defaults form the "opaque" base case: transition context, 8-bit, both clips 37 by 23 at
  // the origin, no padding, scale 1, 43 percent complete.
  const char* context = kOfxImageEffectContextTransition;
  PixelDepth depth = PixelDepth::Depth8;
  // Bounds of the clip that is wiped: SourceFrom in the transition context, Source otherwise.
  OfxRectI wiped{0, 0, 37, 23};
  OfxRectI behind{0, 0, 37, 23};  ///< empty: no clip behind (General: not connected)
  // Row order in memory of the wiped clip and the output; the clip behind always gets the opposite
  // order.
  bool top_down = false;
  // Extra bytes after each row in memory, which the host fills with its guard value and checks on
  // the output.
  int padding = 0;
  // Render scale handed to Render; ExpectedParams turns it into the engine's downsample
  // denominator.
  double scale = 1.0;
  const char* premultiplication = kOfxImageOpaque;
  const char* behind_premultiplication = nullptr;  ///< null: the wiped clip's
  double completion = 0.43;                        ///< 0 to 1
  double width = 7.0;
  double direction = 30.0;
  int mode = 0;            ///< choice index
  int direction_mode = 0;  ///< choice index
  // Boolean parameter value; 1 matches the declared default.
  int displace = 1;
};

// Takes the case by value, applies a capture-free lambda (which converts to the function pointer)
// and returns the copy, so every variant starts from the same base unchanged.
FrameCase With(FrameCase c, void (*change)(FrameCase&)) {
  change(c);
  return c;
}

// Case order fixes each case's index and so its test name; inserting a case renumbers every later
// one.
std::vector<FrameCase> FrameCases() {
  std::vector<FrameCase> cases;
  // Every context at every depth.
  for (const char* context : {kOfxImageEffectContextTransition, kOfxImageEffectContextFilter,
                              kOfxImageEffectContextGeneral}) {
    for (PixelDepth depth : {PixelDepth::Depth8, PixelDepth::Depth16, PixelDepth::DepthFloat}) {
      // Straight clips in every context and depth; in the filter context there is no clip behind,
      // so the behind bounds go unused.
      FrameCase c{"basic"};
      c.context = context;
      c.depth = depth;
      c.premultiplication = kOfxImageUnPreMultiplied;
      cases.push_back(c);
    }
  }
  const FrameCase base{"opaque"};
  cases.push_back(base);
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "rows top down, padded", c.top_down = true, c.padding = 12;
  }));
  cases.push_back(With(base, [](FrameCase& c) { c.name = "padded rows", c.padding = 5; }));
  // Bounds that do not start at 0, and clips of different bounds: the wipe
  // covers the outgoing clip's bounds, the output their union.
  cases.push_back(With(base, [](FrameCase& c) {
    // The comma operator chains the assignments, so both clips get the same offset bounds, giving
    // an output region that also starts away from 0.
    c.name = "offset bounds", c.wiped = c.behind = {-11, 6, 26, 29};
  }));
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "different bounds", c.wiped = {-5, 7, 30, 28}, c.behind = {3, -4, 41, 19};
    c.premultiplication = kOfxImageUnPreMultiplied;
  }));
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "behind covers wiped", c.wiped = {4, 3, 20, 15}, c.behind = {0, 0, 37, 23};
  }));
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "wiped covers behind", c.wiped = {0, 0, 37, 23}, c.behind = {5, 2, 21, 30},
    c.top_down = true;
  }));
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "disjoint", c.wiped = {0, 0, 9, 8}, c.behind = {12, 10, 20, 13};
  }));
  // x1 equals x2, so the wiped clip has no pixels; Union then returns the behind bounds alone, and
  // the whole output comes from the clip behind.
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "empty wiped clip", c.wiped = {4, 4, 4, 9};
  }));
  // Proxy renders: the Width shrinks with the picture.
  for (double scale : {0.5, 0.25}) {
    FrameCase c = base;
    c.name = "render scale";
    c.scale = scale;
    c.width = 20.0;
    cases.push_back(c);
  }
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "quarter scale, width 4", c.scale = 0.25, c.width = 4.0;
  }));
  // Each depth adds a premultiplied and a straight case with the wiped clip moved 3 pixels left,
  // so the output {-3, 0, 37, 23} has columns covered by only one of the clips at each side.
  for (PixelDepth depth : {PixelDepth::Depth8, PixelDepth::Depth16, PixelDepth::DepthFloat}) {
    FrameCase c = base;
    c.name = "premultiplied";
    c.depth = depth;
    c.premultiplication = kOfxImagePreMultiplied;
    c.wiped = {-3, 0, 34, 23};
    cases.push_back(c);
    c.name = "straight";
    c.premultiplication = kOfxImageUnPreMultiplied;
    cases.push_back(c);
  }
  // One clip premultiplied, the other straight (or opaque): the straight one
  // is premultiplied first.
  for (PixelDepth depth : {PixelDepth::Depth8, PixelDepth::Depth16, PixelDepth::DepthFloat}) {
    for (const bool wiped_premultiplied : {true, false}) {
      FrameCase c = base;
      c.name = "one clip premultiplied";
      c.depth = depth;
      c.premultiplication = wiped_premultiplied ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied;
      c.behind_premultiplication =
          wiped_premultiplied ? kOfxImageUnPreMultiplied : kOfxImagePreMultiplied;
      // The clip behind extends past the wiped clip on the left and right but lies inside it
      // vertically.
      c.behind = {-6, 2, 40, 21};
      cases.push_back(c);
    }
  }
  // The output is premultiplied because the wiped clip is, so the opaque clip behind is multiplied
  // by its alpha before the reference composites it.
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "premultiplied over opaque", c.premultiplication = kOfxImagePreMultiplied,
    c.behind_premultiplication = kOfxImageOpaque;
  }));
  // Both ends of the completion, in a context with a clip behind and one without.
  for (double completion : {0.0, 1.0}) {
    for (const char* context : {kOfxImageEffectContextTransition, kOfxImageEffectContextFilter}) {
      FrameCase c = base;
      c.name = "completion 0 and 1";
      c.context = context;
      c.completion = completion;
      c.premultiplication = kOfxImagePreMultiplied;
      cases.push_back(c);
    }
  }
  // Angles beyond a full turn and negative ones are passed on unchanged: ExpectedParams only
  // rounds them to fixed point, so the plug-in must not wrap them either.
  for (double direction : {0.0, 90.0, 180.0, 270.0, 135.0, 400.3, -725.0}) {
    FrameCase c = base;
    c.name = "direction";
    c.direction = direction;
    cases.push_back(c);
  }
  // Every choice and the boolean away from their defaults; ExpectedParams adds 1 to each choice
  // index.
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "constant, to left, no displace", c.mode = 1, c.direction_mode = 1, c.displace = 0;
  }));
  // An all-zero rectangle is empty, so has_behind is false, the Background clip is marked not
  // connected, and the output covers the wiped clip alone.
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "general without background", c.context = kOfxImageEffectContextGeneral,
    c.behind = {0, 0, 0, 0};
  }));
  // The background reaches further down and up than the wiped clip: the union is {-7, 0, 37, 40}.
  cases.push_back(With(base, [](FrameCase& c) {
    c.name = "general, background of other bounds", c.context = kOfxImageEffectContextGeneral,
    c.behind = {-7, 2, 30, 40}, c.depth = PixelDepth::Depth16;
  }));
  return cases;
}

// A null behind state falls back to the wiped clip's, so most cases have both clips alike.
const char* BehindPremultiplication(const FrameCase& c) {
  return c.behind_premultiplication != nullptr ? c.behind_premultiplication : c.premultiplication;
}

// Zero or negative width or height is empty; {4, 4, 4, 9} is empty because its width is 0.
bool IsEmpty(const OfxRectI& r) { return r.x1 >= r.x2 || r.y1 >= r.y2; }

// An empty rectangle adds nothing: without the checks, {0, 0, 0, 0} with {5, 5, 9, 9} would
// wrongly give {0, 0, 9, 9}.
OfxRectI Union(const OfxRectI& a, const OfxRectI& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

// Label for SCOPED_TRACE and PrintTo; the depth appears as the enum's integer value.
std::string Describe(const FrameCase& c) {
  return std::string(c.name) + " in " + c.context + " at depth " +
         std::to_string(static_cast<int>(c.depth)) + ", " + c.premultiplication +
         (c.behind_premultiplication != nullptr ? std::string(" over ") + c.behind_premultiplication
                                                : std::string()) +
         ", scale " + std::to_string(c.scale) + ", completion " + std::to_string(c.completion) +
         ", direction " + std::to_string(c.direction);
}

// The raw values the engine takes, made here from the case without the
// plug-in's own conversions: what the preview tool makes of the same values.
RawParams ExpectedParams(const FrameCase& c) {
  RawParams params;
  params.downsample_num = 1;
  // Scale 0.5 gives 1/2 and scale 0.25 gives 1/4; lround picks the nearest whole denominator for
  // any other scale.
  params.downsample_den = static_cast<std::uint32_t>(std::lround(1.0 / c.scale));
  // Choice indices count from 0 in the plug-in's parameters but from 1 in the engine's raw values:
  // index 1 ("Constant") becomes 2.
  params.mode = c.mode + 1;
  // The engine takes the completion in percent, so 0.43 becomes 43 before rounding to fixed point.
  params.completion = RoundToFixed(c.completion * 100.0);
  params.width = c.width;
  params.direction_mode = c.direction_mode + 1;
  params.direction = RoundToFixed(c.direction);
  params.displace = c.displace;
  return params;
}

// Found by argument-dependent lookup, so gtest prints failing parameters as readable labels rather
// than raw bytes.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << Describe(c); }

class OfxFrames : public ::testing::TestWithParam<FrameCase> {};

// Builds one instance, hands it the case's clips and parameter values, then checks in order the
// region of definition, the clip preferences, the rendered bytes against the reference, and a
// second render.
TEST_P(OfxFrames, EqualTheEngineOverTheClipBehind) {
  ASSERT_PLUGIN();
  const FrameCase& c = GetParam();
  SCOPED_TRACE(Describe(c));
  const bool transition = std::string(c.context) == kOfxImageEffectContextTransition;
  const bool filter = std::string(c.context) == kOfxImageEffectContextFilter;
  Session session(Plugin(), c.context);
  ASSERT_NE(session.instance, nullptr) << session.status;
  Effect& instance = *session.instance;

  // The transition context names its clips SourceFrom and SourceTo; the filter context has no clip
  // behind, and the general context's is Background.
  const char* wiped_name = transition ? "SourceFrom" : "Source";
  const char* behind_name = transition ? "SourceTo" : filter ? nullptr : "Background";
  const bool has_behind = behind_name != nullptr && !IsEmpty(c.behind);
  ofx_sim::Clip& wiped = instance.clips[wiped_name];
  wiped.picture = MakePicture(c.wiped, c.depth, 1, c.premultiplication, c.top_down, c.padding);
  wiped.region = {double(c.wiped.x1), double(c.wiped.y1), double(c.wiped.x2), double(c.wiped.y2)};
  if (behind_name != nullptr) {
    ofx_sim::Clip& behind = instance.clips[behind_name];
    behind.picture =
        MakePicture(c.behind, c.depth, 2, BehindPremultiplication(c), !c.top_down, c.padding);
    behind.region = {double(c.behind.x1), double(c.behind.y1), double(c.behind.x2),
                     double(c.behind.y2)};
    // SourceTo stays connected in the transition context even with empty bounds; the flag is set
    // both on the simulated clip, whose image fetch then fails, and in the property set the
    // plug-in reads.
    behind.connected = has_behind || transition;
    behind.properties.SetInt(kOfxImageClipPropConnected, behind.connected ? 1 : 0);
  }
  const OfxRectI output_bounds = has_behind ? Union(c.wiped, c.behind) : c.wiped;
  ofx_sim::Clip& output = instance.clips["Output"];
  output.picture =
      MakePicture(output_bounds, c.depth, 3, kOfxImageUnPreMultiplied, c.top_down, c.padding);

  instance.params["mode"].int_value = c.mode;
  instance.params["directionMode"].int_value = c.direction_mode;
  instance.params["displace"].int_value = c.displace;
  instance.params["width"].double_value = c.width;
  instance.params["direction"].double_value = c.direction;
  // The transition parameter is a fraction, the others a percentage, so 0.43 is set as 43 there.
  if (transition) {
    instance.params["Transition"].double_value = c.completion;
  } else {
    instance.params["completion"].double_value = c.completion * 100.0;
  }

  // The output's region is the union of the inputs', as the module reports.
  OfxRectD region{};
  ASSERT_EQ(session.host.RegionOfDefinition(&instance, region), kOfxStatOK);
  EXPECT_EQ(region.x1, output_bounds.x1);
  EXPECT_EQ(region.y1, output_bounds.y1);
  EXPECT_EQ(region.x2, output_bounds.x2);
  EXPECT_EQ(region.y2, output_bounds.y2);

  ofx_sim::PropertySet preferences;
  ASSERT_EQ(session.host.ClipPreferences(&instance, preferences), kOfxStatOK);
  // The output is expected premultiplied when either clip is; the clip behind only counts in
  // contexts that have one, even though BehindPremultiplication falls back for the filter context
  // too.
  const bool premultiplied =
      std::string(c.premultiplication) == kOfxImagePreMultiplied ||
      (behind_name != nullptr && std::string(BehindPremultiplication(c)) == kOfxImagePreMultiplied);
  EXPECT_EQ(preferences.String(kOfxImageEffectPropPreMultiplication),
            premultiplied ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied);
  // Clip preference keys are the components prefix followed by the clip's name.
  EXPECT_EQ(preferences.String(std::string("OfxImageClipPropComponents_") + wiped_name),
            kOfxImageComponentRGBA);

  // On failure, the texts the plug-in sent through the message suite are printed.
  ASSERT_EQ(session.host.Render(&instance, c.scale), kOfxStatOK)
      << ::testing::PrintToString(session.host.messages);
  EXPECT_EQ(session.host.violations, std::vector<std::string>{});
  // Every image the plug-in fetched during the render must also have been released.
  EXPECT_EQ(session.host.images_fetched, session.host.images_released);
  // A straight clip beside a premultiplied one, premultiplied first.
  auto as_drawn = [&](const ofx_sim::ClipPicture& picture) {
    return premultiplied && picture.premultiplication != kOfxImagePreMultiplied
               ? Premultiplied(picture)
               : picture;
  };
  const ofx_sim::ClipPicture wiped_drawn = as_drawn(wiped.picture);
  // A default picture stands in only to give the reference a null pointer; it is never read.
  const ofx_sim::ClipPicture behind_drawn =
      has_behind ? as_drawn(instance.clips[behind_name].picture) : ofx_sim::ClipPicture{};
  const std::vector<std::byte> expected =
      ReferenceFrame(ExpectedParams(c), premultiplied, wiped_drawn,
                     has_behind ? &behind_drawn : nullptr, output_bounds);
  ASSERT_EQ(session.host.LastOutput().size(), expected.size());
  // Bytes, so that float frames are compared bit for bit.
  std::size_t differing = 0, first = expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (session.host.LastOutput()[i] != expected[i]) {
      ++differing;
      first = std::min(first, i);
    }
  }
  EXPECT_EQ(differing, 0u) << "first at byte " << first << " of " << expected.size();

  // A second frame reuses the instance's buffers and draws the same.
  const std::vector<std::byte> first_frame = session.host.LastOutput();
  ASSERT_EQ(session.host.Render(&instance, c.scale), kOfxStatOK);
  EXPECT_EQ(session.host.LastOutput(), first_frame);
}

// Cases are named by index, since their labels repeat.
INSTANTIATE_TEST_SUITE_P(Cases, OfxFrames, ::testing::ValuesIn(FrameCases()),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

// A render window smaller than the wiped clip (a host that tiles although
// told not to): the frame inside the window is the whole frame's, and
// nothing outside it is written.
TEST(OfxFramesWindow, DrawsTheWholeFramesPixelsInsideTheWindowOnly) {
  // The host fills output buffers with its guard byte before handing them out, so pixels the
  // plug-in leaves alone read back as that byte.
  ASSERT_PLUGIN();
  Session session(Plugin(), kOfxImageEffectContextTransition);
  ASSERT_NE(session.instance, nullptr);
  Effect& instance = *session.instance;
  const OfxRectI bounds{-4, 2, 33, 25};
  instance.clips["SourceFrom"].picture =
      MakePicture(bounds, PixelDepth::Depth16, 1, kOfxImageUnPreMultiplied);
  instance.clips["SourceTo"].picture =
      MakePicture(bounds, PixelDepth::Depth16, 2, kOfxImageUnPreMultiplied);
  instance.clips["Output"].picture =
      MakePicture(bounds, PixelDepth::Depth16, 3, kOfxImageUnPreMultiplied);
  // The first render, with no window given, covers the output's whole bounds and serves as the
  // reference for the windowed render.
  instance.params["Transition"].double_value = 0.6;
  ASSERT_EQ(session.host.Render(&instance, 1.0), kOfxStatOK);
  const std::vector<std::byte> whole = session.host.LastOutput();

  // The window is half-open like the bounds: x from 3 to 19, y from 5 to 10.
  const OfxRectI window{3, 5, 20, 11};
  ASSERT_EQ(session.host.Render(&instance, 1.0, &window), kOfxStatOK);
  EXPECT_EQ(session.host.violations, std::vector<std::string>{});
  const std::vector<std::byte>& part = session.host.LastOutput();
  const std::size_t pixel = PixelBytes(PixelDepth::Depth16);
  const int width = bounds.x2 - bounds.x1;
  for (int y = bounds.y1; y < bounds.y2; ++y) {
    for (int x = bounds.x1; x < bounds.x2; ++x) {
      // The last output is tight and top row first: y 24 is row 0 and y 2 is row 22.
      const std::size_t at = (static_cast<std::size_t>(bounds.y2 - 1 - y) * width +
                              static_cast<std::size_t>(x - bounds.x1)) *
                             pixel;
      const bool inside = x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2;
      std::vector<std::byte> got(part.begin() + at, part.begin() + at + pixel);
      std::vector<std::byte> want =
          inside ? std::vector<std::byte>(whole.begin() + at, whole.begin() + at + pixel)
                 : std::vector<std::byte>(pixel, std::byte{0xA5});
      ASSERT_EQ(got, want) << "at " << x << ", " << y;
    }
  }
}

// Actions the plug-in does not handle, including a made-up name, must answer the standard "reply
// default"; purge caches must succeed.
TEST(OfxActions, AnswersOthersWithTheDefault) {
  ASSERT_PLUGIN();
  Session session(Plugin(), kOfxImageEffectContextFilter);
  ASSERT_NE(session.instance, nullptr);
  for (const char* action : {"OfxImageEffectActionIsIdentity", "OfxActionBeginInstanceChanged",
                             "OfxImageEffectActionGetRegionsOfInterest", "SomethingElse"}) {
    EXPECT_EQ(session.host.Call(action, session.instance->handle(), nullptr, nullptr),
              kOfxStatReplyDefault)
        << action;
  }
  EXPECT_EQ(session.host.Call(kOfxActionPurgeCaches, session.instance->handle(), nullptr, nullptr),
            kOfxStatOK);
  EXPECT_EQ(session.host.violations, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmarch::ofx_test
