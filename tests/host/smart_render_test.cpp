// Smart render: formats, sizes, host failures, and whole frames that must
// equal the engine's own rendering.
#include <cmath>
#include <functional>
#include <string>

#include "engine/standalone_host.h"
#include "host/plugin_info.h"
#include "tests/host/host_test_support.h"

namespace quillmarch::test {
namespace {

using ::testing::IsEmpty;

// The World suite is asked for under this name at version 2; the counts, removals and release
// order below all use that pair.
constexpr const char* kWorld = "PF World Suite";

// Tests here use the host, the input and output worlds and the send helpers that HostTest
// provides, with parameters that make an ordinary frame go through the sampling suites.
class SmartRenderTest : public HostTest {
 protected:
  // A frame that samples some twenty times: oblique, under way, displaced.
  void SetUp() override {
    // Fields left out of the designated initializer keep RawParams' defaults, and SetParams stores
    // them at every time, so each test starts from the same frame unless it sets its own.
    host.SetParams({.completion = sim::Percent(30), .width = 10.0, .direction = sim::Degrees(30)});
  }

  /// Pre-render, then smart render; the frame is finished by the caller.
  PF_Err Render() {
    // The request covers the whole input, so the input world must already exist. EXPECT rather
    // than ASSERT lets a failed pre-render still reach smart render, and the test then sees both
    // results.
    const PF_Err pre = SendPreRender(Rect(0, 0, input->width, input->height));
    EXPECT_EQ(pre, PF_Err_NONE);
    // The deletion callback has not run yet, so the caller must finish the frame, for instance
    // through FinishAndExpectNoHandles, or the pre-render data stays alive.
    return SendSmartRender();
  }

  // This relies on the output having been made with every byte set to 0x11. BytesOf covers padding
  // as well as pixels, so a stray write into a row's padding also fails.
  void ExpectOutputUntouched() {
    EXPECT_EQ(host.BytesOf(output),
              std::vector<std::uint8_t>(host.BytesOf(output).size(), std::uint8_t{0x11}));
  }

  // The counts add up over the fixture's whole life, so a loop passes the number of frames it
  // sent, not 1.
  void ExpectWorldSuiteBalanced(int times) {
    EXPECT_EQ(host.Acquisitions(kWorld, 2), times);
    EXPECT_EQ(host.Releases(kWorld, 2), times);
  }

  // FinishFrame returns nullopt when pre-render named no deletion callback, and nullopt never
  // equals PF_Err_NONE, so this also requires that a callback was set.
  void FinishAndExpectNoHandles() {
    EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
    EXPECT_THAT(host.LiveHandles(), IsEmpty());
  }
};

// --- Whole frames against the engine -------------------------------------

struct FrameCase {
  // Shown by SCOPED_TRACE, so a failing pixel comparison names its case.
  const char* name;
  // Given both to the host and to DeriveWipeSettings, so the plug-in and the engine start from
  // identical settings.
  RawParams params;
};

using sim::Degrees;
using sim::Percent;

// The cases cover the two completion extremes, the four straight directions, oblique angles in
// both direction modes, with and without displacement, and downsampling.
const FrameCase kFrames[] = {
    {"NothingDone", {.completion = 0, .direction = Degrees(30)}},
    {"AllDone", {.completion = Percent(100), .direction = Degrees(30)}},
    {"Up", {.completion = Percent(40), .width = 5.0, .direction = Degrees(0)}},
    {"RightToLeft",
     {.mode = kModeConstant,
      .completion = Percent(60),
      .width = 4.0,
      .direction_mode = kToLeft,
      .direction = Degrees(90)}},
    {"Down", {.completion = Percent(33), .width = 6.0, .direction = Degrees(180), .displace = 0}},
    {"LeftHalfSize",
     {.downsample_den = 2,
      .completion = Percent(70),
      .width = 8.0,
      .direction_mode = kToLeft,
      .direction = Degrees(-90)}},
    {"Oblique30", {.completion = Percent(50), .width = 4.0, .direction = Degrees(30)}},
    {"Oblique135Constant",
     {.mode = kModeConstant,
      .completion = Percent(45),
      .width = 5.0,
      .direction_mode = kToLeft,
      .direction = Degrees(135)}},
    {"Oblique200NoDisplace",
     {.completion = Percent(80), .width = 7.0, .direction = Degrees(200), .displace = 0}},
    // Values off the whole-number grid, several turns backwards, at 2/3 size.
    {"ObliqueManyTurns",
     {.downsample_num = 2,
      .downsample_den = 3,
      .mode = kModeConstant,
      .completion = Percent(25) + 12345,
      .width = 4.5,
      .direction = Degrees(-1000) + 777}},
};

// Declared but never defined, so only the three pixel types specialised below compile. Each one
// gives the host format that PixelFormatOf returns for the same depth.
template <typename Pixel>
struct FormatOf;
template <>
struct FormatOf<Pixel8> {
  static constexpr PF_PixelFormat kFormat = PF_PixelFormat_ARGB32;
};
template <>
struct FormatOf<Pixel16> {
  static constexpr PF_PixelFormat kFormat = PF_PixelFormat_ARGB64;
};
template <>
struct FormatOf<PixelFloat> {
  static constexpr PF_PixelFormat kFormat = PF_PixelFormat_ARGB128;
};

// The fixture adds nothing to HostTest; it exists so that each test below runs once for every
// pixel type.
template <typename Pixel>
class SmartRenderFrameTest : public HostTest {};

using Depths = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
// One instantiation per depth: 8-bit, 16-bit and float.
TYPED_TEST_SUITE(SmartRenderFrameTest, Depths);

// Through pre-render, smart render and the deletion callback, with padded
// rows of different lengths on both sides, each frame must be pixel for
// pixel what the engine draws by itself from the same settings.
TYPED_TEST(SmartRenderFrameTest, EqualsTheEnginesOwnRendering) {
  // Worlds of this format hold TypeParam pixels, which is what the row copy and the engine render
  // below assume.
  constexpr PF_PixelFormat kFormat = FormatOf<TypeParam>::kFormat;
  constexpr std::int32_t kWidth = 16, kHeight = 5;
  constexpr auto kPixel = static_cast<std::int32_t>(sizeof(TypeParam));
  // Input rows carry 3 pixels of padding and output rows 1, so with pixels of P bytes the rows are
  // 19P and 17P bytes long. Any mix-up between width and rowbytes then lands on the wrong bytes.
  this->MakeWorlds(kFormat, kWidth, kHeight, (kWidth + 3) * kPixel, (kWidth + 1) * kPixel);
  // Its rows have the same length as the output's, so comparing BytesOf output with BytesOf
  // expected_world checks the padding byte for byte as well as the pixels.
  PF_EffectWorld* expected_world =
      this->host.MakeWorld(kFormat, kWidth, kHeight, (kWidth + 1) * kPixel, 0x11);

  for (const FrameCase& frame_case : kFrames) {
    SCOPED_TRACE(frame_case.name);
    this->host.SetParams(frame_case.params);
    // Every iteration reuses the same worlds, so both are refilled with 0x11 over rows and
    // padding; otherwise one case's pixels would carry over into the next.
    std::fill_n(static_cast<std::uint8_t*>(this->output->data), this->output->rowbytes * kHeight,
                std::uint8_t{0x11});
    std::fill_n(static_cast<std::uint8_t*>(expected_world->data),
                expected_world->rowbytes * kHeight, std::uint8_t{0x11});

    // Pre-render, smart render and the deletion callback all run inside this one call.
    const sim::FrameResult frame = this->host.RenderFrame(HostTest::Rect(0, 0, kWidth, kHeight));
    ASSERT_EQ(frame.pre_render, PF_Err_NONE);
    ASSERT_EQ(frame.render, PF_Err_NONE);
    // Only EXPECT, because the pixels are still worth comparing when the deletion callback was
    // skipped.
    EXPECT_TRUE(frame.deleted);

    // The engine alone: the input copied row by row, then rendered.
    const WorldView in_view = this->host.ViewOf(this->input);
    const WorldView expected_view = this->host.ViewOf(expected_world);
    // Each world's stride counts pixels, not bytes. Only kWidth pixels are copied per row, so the
    // padding keeps its 0x11, just as the output's padding must.
    for (std::int32_t y = 0; y < kHeight; ++y) {
      std::memcpy(static_cast<TypeParam*>(expected_view.base) + y * expected_view.stride,
                  static_cast<const TypeParam*>(in_view.base) + y * in_view.stride,
                  sizeof(TypeParam) * kWidth);
    }
    // These are the same raw parameters the host holds, passed through the engine's own derivation
    // with std::fmod as the modulus function.
    const WipeSettings settings = DeriveWipeSettings(frame_case.params, &std::fmod);
    // The engine samples the input view through this object, not through the host's suites.
    StandaloneHost standalone(in_view);
    ASSERT_EQ(RenderWipe(settings, in_view, expected_view, standalone), PF_Err_NONE);

    // The frame must match byte for byte, padding included.
    EXPECT_EQ(this->host.BytesOf(this->output), this->host.BytesOf(expected_world));
  }
  // Every frame's pre-render data must have been freed by its deletion callback.
  EXPECT_THAT(this->host.LiveHandles(), IsEmpty());
}

// At completion 0 the output must be an exact copy of the input, and none of the three sampling
// suites may be acquired.
TYPED_TEST(SmartRenderFrameTest, NothingDoneAtAnObliqueAngleNeedsNoSampling) {
  this->MakeWorlds(FormatOf<TypeParam>::kFormat, 16, 5);
  this->host.SetParams({.completion = 0, .direction = sim::Degrees(30)});
  const sim::FrameResult frame = this->host.RenderFrame(HostTest::Rect(0, 0, 16, 5));
  ASSERT_EQ(frame.pre_render, PF_Err_NONE);
  ASSERT_TRUE(frame.rendered);
  EXPECT_EQ(frame.render, PF_Err_NONE);
  EXPECT_EQ(this->host.BytesOf(this->output), this->host.BytesOf(this->input));
  EXPECT_EQ(this->host.Acquisitions("PF Sampling8 Suite", 1) +
                this->host.Acquisitions("PF Sampling16 Suite", 1) +
                this->host.Acquisitions("PF SamplingFloat Suite", 1),
            0);
}

// With ARGB64 worlds, only the 16-bit sampler should be acquired, once, and called more than once.
// Progress must also be reported, and the World suite taken and returned exactly once.
TEST_F(SmartRenderTest, SamplesThroughTheSuiteOfTheInputsDepthOnly) {
  MakeWorlds(PF_PixelFormat_ARGB64, 16, 5);
  ASSERT_EQ(Render(), PF_Err_NONE);
  EXPECT_EQ(host.Acquisitions("PF Sampling16 Suite", 1), 1);
  EXPECT_GT(host.Calls(sim::Op::kSample16), 1);
  EXPECT_EQ(host.Calls(sim::Op::kSample8) + host.Calls(sim::Op::kSampleFloat), 0);
  EXPECT_FALSE(host.progress_log().empty());
  ExpectWorldSuiteBalanced(1);
  FinishAndExpectNoHandles();
}

// --- Refusals ------------------------------------------------------------

TEST_F(SmartRenderTest, OtherPixelFormatsAreRefused) {
  // An invalid format, an arbitrary unknown value and zero. The host lays out worlds of such
  // formats in pixels of 4 bytes, which is why rowbytes is given as 64 (16 x 4).
  for (const PF_PixelFormat format : {PF_PixelFormat_INVALID, 0x61726762u, 0u}) {
    SCOPED_TRACE(format);
    MakeWorlds(format, 16, 5, 64, 64);
    // The frame is refused after the World suite has been acquired, so the three refusals make 3
    // acquisitions in total.
    EXPECT_EQ(Render(), PF_Err_BAD_CALLBACK_PARAM);
    ExpectOutputUntouched();
    FinishAndExpectNoHandles();
  }
  ExpectWorldSuiteBalanced(3);
}

// A rowbytes of 0 means rows of width x 4 bytes with no padding.
struct SizeCase {
  const char* name;
  std::int32_t input_rowbytes, output_width, output_height, output_rowbytes;
};

TEST_F(SmartRenderTest, SizesThatDoNotFitEndWith255BeforeTheCopy) {
  // The input is 16 x 5 pixels of 4 bytes; rowbytes 0 means 64.
  const SizeCase cases[] = {
      {"ShortInputRows", 60, 16, 5, 0},     {"ShortOutputRows", 0, 16, 5, 60},
      {"NarrowerOutput", 0, 15, 5, 64},     {"OutputOneRowShorter", 0, 16, 4, 0},
      {"OutputOneRowTaller", 0, 16, 6, 0},  {"BottomUpOutputRows", 0, 16, 5, -64},
      {"RowsOfNoWholePixel", 66, 16, 5, 0},
  };
  for (const SizeCase& size_case : cases) {
    SCOPED_TRACE(size_case.name);
    // Fresh worlds are made for each case and handed to the host as input and output, so earlier
    // cases' worlds play no part.
    input = host.MakeWorld(PF_PixelFormat_ARGB32, 16, 5, size_case.input_rowbytes);
    output = host.MakeWorld(PF_PixelFormat_ARGB32, size_case.output_width, size_case.output_height,
                            size_case.output_rowbytes, 0x11);
    host.SetInput(input);
    host.SetOutput(output);
    // The Calls counter keeps counting across cases, so only the change during this case is
    // checked.
    const int copies = host.Calls(sim::Op::kCopy);
    EXPECT_EQ(Render(), kErrImageSizes);
    EXPECT_EQ(host.Calls(sim::Op::kCopy), copies);
    ExpectOutputUntouched();
    FinishAndExpectNoHandles();
  }
  // There are seven cases, and each acquired the World suite once before its size check failed.
  ExpectWorldSuiteBalanced(7);
}

TEST_F(SmartRenderTest, LongerOutputRowsKeepWhatTheCopyLeftPastTheWidth) {
  // Output rows are 80 bytes, 20 pixels of 4, against input rows of 64.
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5, 0, 20 * 4);
  ASSERT_EQ(Render(), PF_Err_NONE);
  const std::vector<std::uint8_t> bytes = host.BytesOf(output);
  for (std::size_t row = 0; row < 5; ++row) {
    // Within each 80-byte row, bytes 64 to 79 lie beyond the copied width and must keep their
    // fill.
    for (std::size_t i = 16 * 4; i < 20 * 4; ++i) EXPECT_EQ(bytes[row * 80 + i], 0x11);
  }
  FinishAndExpectNoHandles();
}

// --- Host failures ---------------------------------------------------------

struct RenderFailure {
  std::string name;
  // Runs after a successful pre-render and just before smart render, so a fault can only hit smart
  // render.
  std::function<void(sim::SimHost&)> arrange;
  PF_Err expected;
  // Zero means the frame stopped before the World suite was acquired.
  int world_suite_acquired;
  // False for rows where sampling had begun writing the output before the failure.
  bool output_untouched;

  // Makes test output print a row by its name and not by its bytes.
  friend void PrintTo(const RenderFailure& row, std::ostream* out) { *out << row.name; }
};

class SmartRenderFailureTest : public SmartRenderTest,
                               public ::testing::WithParamInterface<RenderFailure> {};

TEST_P(SmartRenderFailureTest, ReturnsTheCodeAndReleasesEverything) {
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  // Pre-render must succeed before the fault is arranged, so counted calls and removed suites
  // affect smart render only.
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);
  GetParam().arrange(host);
  EXPECT_EQ(SendSmartRender(), GetParam().expected);
  ExpectWorldSuiteBalanced(GetParam().world_suite_acquired);
  if (GetParam().output_untouched) ExpectOutputUntouched();
  // Puts back the suite that the NoHandleSuite row removed before the frame is finished, so the
  // final handle check runs with the Handle suite in place.
  host.RestoreSuite("PF Handle Suite", 1);
  FinishAndExpectNoHandles();
}

std::vector<RenderFailure> RenderFailures() {
  using sim::Op;
  // A checkout failed with code 0 returns success with no world. The plug-in must refuse that
  // itself, before it acquires the World suite.
  return {
      // A host's own code comes back as it is: a host that cancels must not
      // hear that its callback was bad.
      {"InputCheckoutFails",
       [](sim::SimHost& host) { host.FailOn(Op::kCheckoutLayerPixels, 1, 88); }, 88, 0, true},
      {"OutputCheckoutFails", [](sim::SimHost& host) { host.FailOn(Op::kCheckoutOutput, 1, 89); },
       89, 0, true},
      {"InputCheckoutWithoutWorld",
       [](sim::SimHost& host) { host.FailOn(Op::kCheckoutLayerPixels, 1, PF_Err_NONE); }, 516, 0,
       true},
      {"OutputCheckoutWithoutWorld",
       [](sim::SimHost& host) { host.FailOn(Op::kCheckoutOutput, 1, PF_Err_NONE); }, 516, 0, true},
      {"NoWorldSuite", [](sim::SimHost& host) { host.RemoveSuite(kWorld, 2); }, 516, 0, true},
      {"FormatQueryFailsWithoutFormat",
       [](sim::SimHost& host) { host.FailOn(Op::kGetPixelFormat, 1, 90); }, 90, 1, true},
      {"FormatQueryFailsAfterWritingIt",
       [](sim::SimHost& host) { host.FailOn(Op::kGetPixelFormat, 1, 91, /*deliver=*/true); }, 91, 1,
       true},
      {"CopyFails", [](sim::SimHost& host) { host.FailOn(Op::kCopy, 1, 92); }, 92, 1, true},
      // The first failing sample's code, not a later one's.
      {"SampleFails",
       [](sim::SimHost& host) {
         // Calls count from the moment FailOn is called, so these are the third and fifth 8-bit
         // samples of this smart render.
         host.FailOn(Op::kSample8, 3, 93);
         host.FailOn(Op::kSample8, 5, 94);
       },
       93, 1, false},
      {"NoSamplingSuite", [](sim::SimHost& host) { host.RemoveSuite("PF Sampling8 Suite", 1); },
       516, 1, false},
      {"NoSettingsLock", [](sim::SimHost& host) { host.FailOn(Op::kLockHandle, 1); }, 516, 0, true},
      {"NoHandleSuite", [](sim::SimHost& host) { host.RemoveSuite("PF Handle Suite", 1); }, 516, 0,
       true},
      {"NoSettingsHandle", [](sim::SimHost& host) { host.smart_render_extra().input = nullptr; },
       516, 0, true},
      // A host function the frame may need is missing: refused up front.
      {"NoCopyFunction", [](sim::SimHost& host) { host.utils().copy = nullptr; }, 516, 0, true},
      {"NoProgressFunction", [](sim::SimHost& host) { host.in_data().inter.progress = nullptr; },
       516, 0, true},
      {"NoFloorFunction", [](sim::SimHost& host) { host.utils().ansi.floor = nullptr; }, 516, 0,
       true},
      {"NoOutputCheckoutFunction",
       [](sim::SimHost& host) { host.smart_render_callbacks().checkout_output = nullptr; }, 516, 0,
       true},
      // Progress results are not the engine's business.
      {"ProgressRefused", [](sim::SimHost& host) { host.FailOn(Op::kProgress, 1, 95); }, 0, 1,
       false},
  };
}

// Each row's name becomes the test's name, so names must stay valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Rows, SmartRenderFailureTest, ::testing::ValuesIn(RenderFailures()),
                         [](const auto& row) { return row.param.name; });

// Besides the code, the plug-in writes this text into return_msg and sets the flag that asks the
// host to show it.
TEST_F(SmartRenderTest, MissingWorldSuiteIsReportedInTheMessage) {
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  host.RemoveSuite(kWorld, 2);
  EXPECT_EQ(Render(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(host.out_data().return_msg, "Couldn't load suite.");
  EXPECT_NE(host.out_data().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
  FinishAndExpectNoHandles();
}

// The World suite goes back before the suite cache lets its own go.
TEST_F(SmartRenderTest, ReleasesTheWorldSuiteBeforeTheCachedSuites) {
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);
  // Releases logged by earlier commands are skipped, so only this smart render's releases are
  // compared, in the order they happened.
  const auto before = static_cast<std::ptrdiff_t>(host.release_log().size());
  ASSERT_EQ(SendSmartRender(), PF_Err_NONE);
  const std::vector<std::pair<std::string, std::int32_t>> released(
      host.release_log().begin() + before, host.release_log().end());
  EXPECT_EQ(released, (std::vector<std::pair<std::string, std::int32_t>>{
                          {kWorld, 2}, {"PF Handle Suite", 1}, {"PF Sampling8 Suite", 1}}));
  FinishAndExpectNoHandles();
}

// Without a basic suite no cache can be built: 516, and nothing is touched.
TEST_F(SmartRenderTest, NoBasicSuiteIsRefusedBeforeAnything) {
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);
  // The pointer is restored before the frame is finished, so the deletion callback still finds a
  // basic suite.
  const SPBasicSuite* basic = host.in_data().pica_basicP;
  host.in_data().pica_basicP = nullptr;
  EXPECT_EQ(SendSmartRender(), PF_Err_BAD_CALLBACK_PARAM);
  host.in_data().pica_basicP = basic;
  // Refused before any checkout or suite acquisition, and before the output is touched.
  EXPECT_EQ(host.Calls(sim::Op::kCheckoutLayerPixels), 0);
  ExpectWorldSuiteBalanced(0);
  ExpectOutputUntouched();
  FinishAndExpectNoHandles();
}

TEST_F(SmartRenderTest, NullSettingsHandleIsRefused) {
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  // No pre-render has been sent, and the command goes straight to Send; a null settings handle
  // must be refused before any lock is tried.
  host.smart_render_input().pre_render_data = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_SMART_RENDER, &host.smart_render_extra()), 516);
  EXPECT_EQ(host.Calls(sim::Op::kLockHandle), 0);
}

// Nothing to copy or wipe: the host's copy is not asked to copy worlds that
// may come without memory.
TEST_F(SmartRenderTest, EmptyLayersAreNoWork) {
  // Zero-sized layers get null pixel data, and the frame must still succeed without asking the
  // host to copy.
  for (const auto& [width, height] : {std::pair{0, 5}, std::pair{16, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    MakeWorlds(PF_PixelFormat_ARGB32, width, height);
    input->data = nullptr;
    output->data = nullptr;
    const int copies = host.Calls(sim::Op::kCopy);
    EXPECT_EQ(Render(), PF_Err_NONE);
    EXPECT_EQ(host.Calls(sim::Op::kCopy), copies);
    FinishAndExpectNoHandles();
  }
  ExpectWorldSuiteBalanced(3);
}

// Here the output has a size but no pixels, so it is refused, and refused before any copy.
TEST_F(SmartRenderTest, WorldsWithoutPixelsAreRefused) {
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  output->data = nullptr;
  EXPECT_EQ(Render(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.Calls(sim::Op::kCopy), 0);
  FinishAndExpectNoHandles();
}

// A host that takes the basic suite away during the frame cannot have the
// World suite back: the release reports, and its 516 counts only when no
// earlier code was recorded.
sim::SimHost* g_host = nullptr;
// The copy callback takes no context argument, so the code it returns and the host it changes are
// both reached through these globals.
PF_Err g_copy_result = PF_Err_NONE;
PF_Err CopyThenDropBasicSuite(PF_ProgPtr, PF_EffectWorld*, PF_EffectWorld*, PF_Rect*, PF_Rect*) {
  // With the basic suite gone, the plug-in can no longer release the World suite once the copy
  // returns.
  g_host->in_data().pica_basicP = nullptr;
  return g_copy_result;
}

TEST_F(SmartRenderTest, WorldSuiteReleaseFailureCountsOnlyWithoutEarlierError) {
  host.SetParams({.completion = 0, .direction = sim::Degrees(30)});  // no sampling needed
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  g_host = &host;
  const SPBasicSuite* basic = host.in_data().pica_basicP;
  host.utils().copy = &CopyThenDropBasicSuite;
  for (const PF_Err copy_result : {PF_Err_NONE, PF_Err_INTERNAL_STRUCT_DAMAGED}) {
    SCOPED_TRACE(copy_result);
    g_copy_result = copy_result;
    // Cleared so the message check below sees only what this frame wrote.
    host.out_data().return_msg[0] = '\0';
    // When the copy fails, its own code is returned. Only a frame that was going well reports the
    // failed release as PF_Err_BAD_CALLBACK_PARAM.
    EXPECT_EQ(Render(), copy_result != PF_Err_NONE ? copy_result : PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(host.out_data().return_msg, "Couldn't release suite.");
    // Restored before the frame is finished and before the next iteration reaches the copy.
    host.in_data().pica_basicP = basic;
    // The host saw its World suite kept: the one problem it reports.
    EXPECT_EQ(host.problems().size(), 1u);
    // Cleared so the next iteration's count starts at zero.
    host.ClearProblems();
    FinishAndExpectNoHandles();
  }
}

// --- Many frames, many failures ----------------------------------------------

TEST_F(SmartRenderTest, NoHandleOutlivesItsFrameWhateverFails) {
  // Global and sequence setup make the two handles the host keeps. These are the only ones allowed
  // to outlive each frame.
  ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  using sim::Op;
  const Op ops[] = {Op::kNewHandle,
                    Op::kLockHandle,
                    Op::kCheckoutParam,
                    Op::kCheckoutLayer,
                    Op::kCheckoutLayerPixels,
                    Op::kCheckoutOutput,
                    Op::kGetPixelFormat,
                    Op::kCopy,
                    Op::kSample8,
                    Op::kAcquireSuite};
  int frames = 0;
  for (const Op op : ops) {
    for (int call = 1; call <= 4; ++call) {
      SCOPED_TRACE(std::string(sim::OpName(op)) + " call " + std::to_string(call));
      // Each operation fails at each of its first four calls, with codes 71 to 74.
      host.FailOn(op, call, 70 + call);
      const sim::FrameResult frame = host.RenderFrame(Rect(0, 0, 16, 5));
      ++frames;
      // A frame whose pre-render failed may skip rendering; any other frame must be rendered.
      EXPECT_TRUE(frame.pre_render != PF_Err_NONE || frame.rendered);
      EXPECT_THAT(host.LiveHandles(),
                  ::testing::UnorderedElementsAre(host.in_data().global_data,
                                                  host.in_data().sequence_data));
    }
  }
  // Ten operations at four calls each make 40 frames. More than 20 plug-in handles shows that the
  // frames really made handles, so the empty-handle checks meant something.
  EXPECT_GT(host.HandlesMade(), frames / 2);
}

}  // namespace
}  // namespace quillmarch::test
