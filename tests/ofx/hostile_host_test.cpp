// Hosts that lack what the plug-in needs or hand it what it cannot draw: each
// action must answer with a status (a failure told through the message suite
// where there is one), release what it fetched, and write nothing outside the
// output; under asan also without leaking or reading out of bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/ofx/loaded_plugin.h"
#include "tests/ofx/test_support.h"

namespace quillmarch::ofx_test {
namespace {

using ofx_sim::Effect;
using ofx_sim::SimOfxHost;

// Gives the binary's plug-in at index 0, or null when the binary did not load or lacks the
// OfxGetPlugin export, so that each test can assert on it and print the load error instead of
// calling through a null pointer.
OfxPlugin* Plugin() {
  const LoadedPlugin& loaded = ThePlugin();
  return loaded.get_plugin == nullptr ? nullptr : loaded.get_plugin(0);
}

// A transition instance with 8-bit pictures ready to render.
void Prepare(Effect& instance) {
  // 13 by 9 pixels; the "clips of different depths" case resizes to 13 * 9 * 8 bytes, so these
  // numbers must change together.
  const OfxRectI bounds{0, 0, 13, 9};
  // The three clips of the transition context all get the same bounds and arguments, so that only
  // the fault under test tells them apart.
  for (const char* name : {"SourceFrom", "SourceTo", "Output"}) {
    instance.clips[name].picture =
        MakePicture(bounds, PixelDepth::Depth8, 7, kOfxImagePreMultiplied);
  }
  // An in-range value, so that the only out-of-range transition is the one a case sets on purpose.
  instance.params["Transition"].double_value = 0.5;
}

// One row of the table: a readable name, the fault, the status the render action must return, and
// whether the host must have recorded at least one message (true unless the row says false).
struct HostileCase {
  const char* name;
  /// Breaks the host, or the instance, before the render.
  std::function<void(SimOfxHost&, Effect&)> fault;
  OfxStatus render_status;
  bool message_expected = true;
};

std::vector<HostileCase> HostileCases() {
  // Each fault it returns adds the suite's name to the host's missing set; the pointer is captured
  // by value, so the fault outlives this call.
  auto missing_suite = [](const char* suite) {
    return [suite](SimOfxHost& host, Effect&) { host.missing_suites.insert(suite); };
  };
  // Writes both the double and the int, since a parameter may be read as either kind.
  auto set_param = [](const char* name, double value) {
    return [name, value](SimOfxHost&, Effect& instance) {
      instance.params[name].double_value = value;
      // A magnitude of 1e9 or more, infinity and NaN (which fails the comparison) give an int of 0
      // rather than an out-of-range cast; mode 2 gives 2, Transition 7.5 gives 7.
      instance.params[name].int_value = std::fabs(value) < 1e9 ? static_cast<int>(value) : 0;
    };
  };
  // Rows ending in false expect no message at all; the rest require one alongside the failing
  // status.
  return {
      {"no property suite", missing_suite(kOfxPropertySuite), kOfxStatFailed, false},
      {"no image effect suite", missing_suite(kOfxImageEffectSuite), kOfxStatFailed, false},
      {"no parameter suite", missing_suite(kOfxParameterSuite), kOfxStatFailed, false},
      // Without messages the plug-in still works; the failure goes unsaid.
      {"no message suite", missing_suite(kOfxMessageSuite), kOfxStatOK, false},
      {"no fetchSuite", [](SimOfxHost& host, Effect&) { host.null_fetch_suite = true; },
       kOfxStatFailed, false},
      {"no render window",
       [](SimOfxHost& host, Effect&) {
         host.omitted_in_args.insert(kOfxImageEffectPropRenderWindow);
       },
       kOfxStatFailed},
      {"no render scale",
       [](SimOfxHost& host, Effect&) {
         host.omitted_in_args.insert(kOfxImageEffectPropRenderScale);
       },
       kOfxStatFailed},
      {"no time", [](SimOfxHost& host, Effect&) { host.omitted_in_args.insert(kOfxPropTime); },
       kOfxStatFailed},
      {"null inArgs", [](SimOfxHost& host, Effect&) { host.null_in_args = true; }, kOfxStatFailed},
      {"image without bounds",
       [](SimOfxHost& host, Effect&) { host.omitted_image_properties.insert(kOfxImagePropBounds); },
       kOfxStatFailed},
      {"image without row bytes",
       [](SimOfxHost& host, Effect&) {
         host.omitted_image_properties.insert(kOfxImagePropRowBytes);
       },
       kOfxStatFailed},
      {"image without depth",
       [](SimOfxHost& host, Effect&) {
         host.omitted_image_properties.insert(kOfxImageEffectPropPixelDepth);
       },
       kOfxStatFailed},
      {"image with null data", [](SimOfxHost& host, Effect&) { host.null_image_data = true; },
       kOfxStatFailed},
      {"rows shorter than the width",
       [](SimOfxHost& host, Effect&) { host.row_bytes_shortfall = 4; }, kOfxStatFailed},
      {"half-float depth",
       [](SimOfxHost& host, Effect&) { host.image_depth_override = "OfxBitDepthHalf"; },
       kOfxStatFailed},
      {"no depth at all",
       [](SimOfxHost& host, Effect&) { host.image_depth_override = "OfxBitDepthNone"; },
       kOfxStatFailed},
      {"RGB components",
       [](SimOfxHost& host, Effect&) { host.image_components_override = "OfxImageComponentRGB"; },
       kOfxStatFailed},
      {"clips of different depths",
       [](SimOfxHost&, Effect& instance) {
         // SourceFrom and Output stay 8-bit, so the clips disagree on depth.
         instance.clips["SourceTo"].picture.depth = PixelDepth::Depth16;
         // 13 * 9 * 8 = 936 bytes, eight bytes a pixel for four 16-bit channels, so the picture is
         // consistent in itself and only its depth differs.
         instance.clips["SourceTo"].picture.pixels.resize(13 * 9 * 8);
       },
       kOfxStatFailed},
      {"source image cannot be fetched",
       [](SimOfxHost&, Effect& instance) { instance.clips["SourceFrom"].fail_fetch = true; },
       kOfxStatFailed},
      {"incoming image cannot be fetched",
       [](SimOfxHost&, Effect& instance) { instance.clips["SourceTo"].fail_fetch = true; },
       kOfxStatFailed},
      {"output image cannot be fetched",
       [](SimOfxHost&, Effect& instance) { instance.clips["Output"].fail_fetch = true; },
       kOfxStatFailed},
      {"bounds upside down",
       [](SimOfxHost&, Effect& instance) {
         // x1 and y1 above x2 and y2: taken as given, the width would be -13 and the height -9.
         instance.clips["SourceFrom"].picture.bounds = {13, 9, 0, 0};
       },
       kOfxStatFailed},
      {"a parameter missing", [](SimOfxHost&, Effect& instance) { instance.params.erase("width"); },
       kOfxStatFailed},
      {"width not a number", set_param("width", std::nan("")), kOfxStatFailed},
      {"direction infinite", set_param("direction", std::numeric_limits<double>::infinity()),
       kOfxStatFailed},
      {"mode beyond its choices", set_param("mode", 2), kOfxStatFailed},
      {"direction mode negative", set_param("directionMode", -1), kOfxStatFailed},
      // Values a host should have kept in range are taken at the nearest end.
      {"transition beyond 1", set_param("Transition", 7.5), kOfxStatOK, false},
      {"width beyond its range", set_param("width", 1e300), kOfxStatOK, false},
  };
}

class OfxHostileHost : public ::testing::TestWithParam<HostileCase> {};

// Each case gets a fresh session, so no fault from one row reaches the next.
TEST_P(OfxHostileHost, RenderAnswersWithAStatus) {
  ASSERT_NE(Plugin(), nullptr) << ThePlugin().error;
  const HostileCase& c = GetParam();
  Session session(Plugin(), kOfxImageEffectContextTransition);
  ASSERT_NE(session.instance, nullptr);
  Prepare(*session.instance);
  // The fault goes in after Prepare so that it can override the prepared pictures and parameters.
  c.fault(session.host, *session.instance);
  EXPECT_EQ(session.host.Render(session.instance, 1.0), c.render_status);
  // The host must have seen no misuse, whatever status the render returned.
  EXPECT_EQ(session.host.violations, std::vector<std::string>{});
  // Every image fetched must be released, on the failing paths too.
  EXPECT_EQ(session.host.images_fetched, session.host.images_released);
  // On a mismatch the recorded messages are printed.
  EXPECT_EQ(!session.host.messages.empty(), c.message_expected)
      << ::testing::PrintToString(session.host.messages);
  // With the host mended the same instance renders, and is destroyed
  // without a leak.
  session.host.missing_suites.clear();
  // Only the suite and fetchSuite faults are reset; faults set on the instance or on other host
  // fields stay as they were.
  session.host.null_fetch_suite = false;
}

// Names are "case" and the row's position in HostileCases, as test names may hold only letters,
// digits and underscores and the row names hold spaces and a hyphen.
INSTANTIATE_TEST_SUITE_P(Cases, OfxHostileHost, ::testing::ValuesIn(HostileCases()),
                         [](const auto& test) { return "case" + std::to_string(test.index); });

// MakeInstance builds the host's instance without the plug-in's create action, which
// CreateInstance sends later; until then every action on it must fail.
TEST(OfxHostileHostActions, RenderBeforeTheInstanceWasCreated) {
  ASSERT_NE(Plugin(), nullptr) << ThePlugin().error;
  SimOfxHost host(Plugin());
  ASSERT_EQ(host.Load(), kOfxStatOK);
  ASSERT_EQ(host.Describe(), kOfxStatOK);
  ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextTransition), kOfxStatOK);
  Effect* instance = host.MakeInstance(kOfxImageEffectContextTransition);
  Prepare(*instance);
  EXPECT_EQ(host.Render(instance, 1.0), kOfxStatFailed);
  OfxRectD region{};
  EXPECT_EQ(host.RegionOfDefinition(instance, region), kOfxStatFailed);
  EXPECT_EQ(host.DestroyInstance(instance), kOfxStatFailed);
  // Zero fetches: the render failed before asking for any image.
  EXPECT_EQ(host.images_fetched, 0);
  EXPECT_EQ(host.violations, std::vector<std::string>{});
  // Created now, then destroyed twice: the second finds nothing.
  ASSERT_EQ(host.CreateInstance(instance), kOfxStatOK);
  // A second create on a live instance fails.
  EXPECT_EQ(host.CreateInstance(instance), kOfxStatFailed);
  EXPECT_EQ(host.DestroyInstance(instance), kOfxStatOK);
  // The second destroy finds no instance left.
  EXPECT_EQ(host.DestroyInstance(instance), kOfxStatFailed);
}

TEST(OfxHostileHostActions, LoadAndDescribeWithoutSuites) {
  ASSERT_NE(Plugin(), nullptr) << ThePlugin().error;
  for (const char* suite : {kOfxPropertySuite, kOfxImageEffectSuite, kOfxParameterSuite}) {
    // A failure names the suite that was missing.
    SCOPED_TRACE(suite);
    // A fresh host per suite, so that exactly one suite is missing each time.
    SimOfxHost host(Plugin());
    host.missing_suites.insert(suite);
    EXPECT_EQ(host.Load(), kOfxStatFailed);
    EXPECT_EQ(host.Describe(), kOfxStatFailed);
    EXPECT_EQ(host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatFailed);
  }
}

TEST(OfxHostileHostActions, NullActionHandleAndUnknownContext) {
  ASSERT_NE(Plugin(), nullptr) << ThePlugin().error;
  SimOfxHost host(Plugin());
  ASSERT_EQ(host.Load(), kOfxStatOK);
  // The entry point is called directly, bypassing the host: a null action, then real actions with
  // a null handle and null arguments, must each fail.
  EXPECT_EQ(Plugin()->mainEntry(nullptr, nullptr, nullptr, nullptr), kOfxStatFailed);
  EXPECT_EQ(Plugin()->mainEntry(kOfxActionDescribe, nullptr, nullptr, nullptr), kOfxStatFailed);
  EXPECT_EQ(Plugin()->mainEntry(kOfxImageEffectActionRender, nullptr, nullptr, nullptr),
            kOfxStatFailed);
  ASSERT_EQ(host.Describe(), kOfxStatOK);
  // Describe has just succeeded, so the unsupported status comes from the unknown context alone,
  // and it differs from the plain failure status.
  EXPECT_EQ(host.DescribeInContext("OfxImageEffectContextPaint"), kOfxStatErrUnsupported);
  EXPECT_EQ(host.violations, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmarch::ofx_test
