// Smart pre-render: the settings handle, the layer request, the output area,
// and the handle's end through the deletion callback.
#include <cmath>
#include <functional>
#include <string>

#include "host/handlers.h"
#include "tests/host/host_test_support.h"

namespace quillmarch::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// SetUp stores params with the simulated host and makes 16 by 5 ARGB32 worlds, so a test that
// changes params must call SetParams again, as the handle test does.
class PreRenderTest : public HostTest {
 protected:
  void SetUp() override {
    host.SetParams(params);
    MakeWorlds(PF_PixelFormat_ARGB32, 16, 5);
  }

  // Values every test renders with unless it changes them: 25 percent completion and a direction
  // of -30 degrees.
  RawParams params{.mode = kModeConstant,
                   .completion = sim::Percent(25),
                   .width = 13.5,
                   .direction_mode = kToLeft,
                   .direction = sim::Degrees(-30),
                   .displace = 0};
};

TEST_F(PreRenderTest, StoresTheFramesSettingsInAnUnlockedHandle) {
  // SetParams copies the downsample fraction into the horizontal factor only, here 1/2.
  params.downsample_den = 2;
  host.SetParams(params);
  host.in_data().downsample_y = {1, 4};  // only the horizontal factor counts
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);

  // The handle named in the output must be one of the host's own records.
  const auto handle = static_cast<PF_Handle>(host.pre_render_output().pre_render_data);
  ASSERT_NE(host.Info(handle), nullptr);
  EXPECT_EQ(host.Info(handle)->size, sizeof(WipeSettings));
  // A lock count of zero: the handler unlocked the handle after writing the settings.
  EXPECT_EQ(host.Info(handle)->lock_count, 0);
  // Compared byte for byte with what the same parameters derive using std::fmod.
  EXPECT_EQ(BytesOf(SettingsOfFrame()), BytesOf(DeriveWipeSettings(params, &std::fmod)));
  EXPECT_EQ(host.pre_render_output().delete_pre_render_data_func, &DeletePreRenderData);

  // Finishing the frame calls the named deletion callback, which must dispose of the handle.
  ASSERT_EQ(host.FinishFrame(), PF_Err_NONE);
  EXPECT_TRUE(host.Info(handle)->disposed);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

TEST_F(PreRenderTest, ReadsEveryParameterAtTheCurrentTime) {
  host.in_data().current_time = 40;
  host.in_data().time_step = 2;
  host.in_data().time_scale = 24;
  // Completion at 75 percent is set for time 40 only; every other parameter keeps SetUp's value
  // for all times.
  host.SetParam(kParamCompletion, sim::ParamValue::FixSlider(sim::Percent(75)), 40);
  // Another time: not read.
  host.SetParam(kParamDirection, sim::ParamValue::Angle(sim::Degrees(450)), 41);
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);

  const std::vector<sim::ParamCheckout>& checkouts = host.param_checkouts();
  // Six checkouts, one per parameter in index order from 1, each at the command's time, step and
  // scale.
  ASSERT_EQ(checkouts.size(), 6u);
  for (std::size_t i = 0; i < checkouts.size(); ++i) {
    EXPECT_EQ(checkouts[i].index, static_cast<PF_ParamIndex>(i + 1));
    EXPECT_EQ(checkouts[i].time, 40);
    EXPECT_EQ(checkouts[i].time_step, 2);
    EXPECT_EQ(checkouts[i].time_scale, 24u);
  }
  const WipeSettings settings = SettingsOfFrame();
  // 0.75, so the value for time 40 won over SetUp's 25 percent.
  EXPECT_EQ(settings.completion, 0.75);
  // -30 degrees wraps to 330 before it becomes radians; the 450 set for time 41 was never read.
  EXPECT_EQ(settings.angle, 330 * 0.017453292519943295);
  EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
}

// The host's fmod slot takes a plain function, so the count lives outside it; the test that reads
// it resets it first.
double g_fmod_calls = 0;
double CountingFmod(double x, double y) {
  ++g_fmod_calls;
  return std::fmod(x, y);
}

TEST_F(PreRenderTest, NormalisesTheDirectionWithTheHostsFmod) {
  g_fmod_calls = 0;
  // Only the host's ANSI block is replaced; at least one call shows the direction goes through it
  // rather than straight to the C library.
  host.utils().ansi.fmod = &CountingFmod;
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);
  EXPECT_GE(g_fmod_calls, 1);
  EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
}

TEST_F(PreRenderTest, RequestsTheInputLikeTheOutputButPreservingRgb) {
  PF_RenderRequest& request = host.pre_render_input().output_request;
  // Every byte of the input, padding included, is filled first, so the byte comparison below also
  // catches any field the handler builds itself instead of copying.
  std::memset(&host.pre_render_input(), 0x3C, sizeof(PF_PreRenderInput));
  request.rect = Rect(2, 1, 14, 4);
  request.field = 2;
  request.channel_mask = 7;
  request.preserve_rgb_of_zero_alpha = 0;
  const PF_RenderRequest sent = request;
  std::memset(&host.pre_render_output(), 0, sizeof(PF_PreRenderOutput));
  host.in_data().current_time = 12;
  // Sent directly instead of through SendPreRender, so the filled input is what the handler
  // receives.
  ASSERT_EQ(host.Send(PF_Cmd_SMART_PRE_RENDER, &host.pre_render_extra()), PF_Err_NONE);

  ASSERT_EQ(host.layer_checkouts().size(), 1u);
  const sim::LayerCheckout& checkout = host.layer_checkouts()[0];
  // Layer index 0, checkout id 0, at the command's time 12.
  EXPECT_EQ(checkout.index, 0);
  EXPECT_EQ(checkout.checkout_id, 0);
  EXPECT_EQ(checkout.time, 12);
  PF_RenderRequest expected = sent;
  // The request passed on is the host's byte for byte, except that it preserves RGB where alpha is
  // zero.
  expected.preserve_rgb_of_zero_alpha = 1;
  EXPECT_EQ(BytesOf(checkout.request), BytesOf(expected));
  // The host's own request is not changed.
  EXPECT_EQ(request.preserve_rgb_of_zero_alpha, 0);
  EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
}

TEST_F(PreRenderTest, EmptyOutputAreasBecomeTheInputsAreas) {
  // The layer's areas are fixed; the output starts with empty areas and must take them over as
  // they are.
  host.SetLayerResult(Rect(1, 2, 9, 5), Rect(0, 0, 16, 5));
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);
  EXPECT_EQ(host.pre_render_output().result_rect, Rect(1, 2, 9, 5));
  EXPECT_EQ(host.pre_render_output().max_result_rect, Rect(0, 0, 16, 5));
  EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
}

TEST_F(PreRenderTest, NonEmptyOutputAreasGrowToCoverTheInputs) {
  // The layer reports an empty result and a 100 by 50 maximum; the output already holds areas of
  // its own.
  host.SetLayerResult(Rect(0, 0, 0, 0), Rect(0, 0, 100, 50));
  std::memset(&host.pre_render_input(), 0, sizeof(PF_PreRenderInput));
  std::memset(&host.pre_render_output(), 0, sizeof(PF_PreRenderOutput));
  host.pre_render_output().result_rect = Rect(3, 3, 8, 8);
  host.pre_render_output().max_result_rect = Rect(-10, 20, 80, 60);
  ASSERT_EQ(host.Send(PF_Cmd_SMART_PRE_RENDER, &host.pre_render_extra()), PF_Err_NONE);
  // An empty layer result leaves the output's result area as it was.
  EXPECT_EQ(host.pre_render_output().result_rect, Rect(3, 3, 8, 8));
  // Left min(-10, 0) = -10, top min(20, 0) = 0, right max(80, 100) = 100, bottom max(60, 50) = 60.
  EXPECT_EQ(host.pre_render_output().max_result_rect, Rect(-10, 0, 100, 60));
  EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
}

// One row: the rectangle merged in, the one it grows, and what that one must become.
struct UnionCase {
  PF_Rect source, destination, expected;
};

TEST(UnionRectTest, GrowsTheDestination) {
  // The last row traced: left min(-5, 0) = -5, top min(-6, 0) = -6, right max(-1, 1) = 1, bottom
  // max(-2, 1) = 1.
  const UnionCase cases[] = {
      {{0, 0, 100, 50}, {-10, 20, 80, 60}, {-10, 0, 100, 60}},
      // An empty destination, left = right, takes the source as it is.
      {{1, 2, 3, 4}, {5, 0, 5, 9}, {1, 2, 3, 4}},
      {{7, 7, 7, 7}, {0, 0, 0, 0}, {7, 7, 7, 7}},  // even an empty source
      // An empty source, top = bottom or inverted, changes nothing.
      {{0, 5, 100, 5}, {1, 1, 2, 2}, {1, 1, 2, 2}},
      {{9, 0, 1, 10}, {1, 1, 2, 2}, {1, 1, 2, 2}},
      {{2, 2, 3, 3}, {0, 0, 10, 10}, {0, 0, 10, 10}},
      {{-5, -6, -1, -2}, {0, 0, 1, 1}, {-5, -6, 1, 1}},
  };
  for (const UnionCase& union_case : cases) {
    SCOPED_TRACE(::testing::PrintToString(union_case.source) + " into " +
                 ::testing::PrintToString(union_case.destination));
    PF_Rect destination = union_case.destination;
    UnionRect(union_case.source, destination);
    EXPECT_EQ(destination, union_case.expected);
  }
}

// One row per way pre-render can fail after the handle suite is there.
struct PreRenderFailure {
  // Used as the test's name and as all that PrintTo prints.
  std::string name;
  // Run on the fixture's host before the command, to break exactly one thing.
  std::function<void(sim::SimHost&)> arrange;
  // The code the command must return.
  PF_Err expected;
  // Parameter checkouts the host logs, the failing one included.
  std::size_t params_read;
  // Whether the one layer checkout was attempted.
  bool layer_requested;

  // Prints only the name, so a failing row does not dump the bytes of its std::function.
  friend void PrintTo(const PreRenderFailure& row, std::ostream* out) { *out << row.name; }
};

class PreRenderFailureTest : public PreRenderTest,
                             public ::testing::WithParamInterface<PreRenderFailure> {};

TEST_P(PreRenderFailureTest, ReturnsTheCodeAndLeavesNothingBehind) {
  // Arranged before the records are zeroed, so no row can rely on pre-render input or output
  // fields it set.
  GetParam().arrange(host);
  std::memset(&host.pre_render_input(), 0, sizeof(PF_PreRenderInput));
  std::memset(&host.pre_render_output(), 0, sizeof(PF_PreRenderOutput));
  // A non-empty result area, so any growth would change the snapshot.
  host.pre_render_output().result_rect = Rect(1, 1, 2, 2);
  const std::vector<std::uint8_t> output_before = BytesOf(host.pre_render_output());
  EXPECT_EQ(host.Send(PF_Cmd_SMART_PRE_RENDER, &host.pre_render_extra()), GetParam().expected);
  EXPECT_EQ(host.param_checkouts().size(), GetParam().params_read);
  EXPECT_EQ(host.layer_checkouts().size(), GetParam().layer_requested ? 1u : 0u);
  // The output part is as the host gave it: no handle named, no area grown;
  // whatever handle was made is gone.
  EXPECT_EQ(BytesOf(host.pre_render_output()), output_before);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
  // No deletion callback was named, so finishing the frame calls nothing.
  EXPECT_EQ(host.FinishFrame(), std::nullopt);
}

std::vector<PreRenderFailure> PreRenderFailures() {
  // Missing suites and missing functions stop the command before anything is read. NoHandle and
  // NoLock stop with code 4 before any parameter. A failed layer checkout comes only after all six
  // parameters.
  std::vector<PreRenderFailure> rows = {
      {"NoHandleSuite", [](sim::SimHost& host) { host.RemoveSuite("PF Handle Suite", 1); }, 516, 0,
       false},
      {"NoBasicSuite", [](sim::SimHost& host) { host.in_data().pica_basicP = nullptr; }, 516, 0,
       false},
      {"NoHandle", [](sim::SimHost& host) { host.FailOn(sim::Op::kNewHandle, 1); }, 4, 0, false},
      {"NoLock", [](sim::SimHost& host) { host.FailOn(sim::Op::kLockHandle, 1); }, 4, 0, false},
      {"NoParamFunction", [](sim::SimHost& host) { host.in_data().inter.checkout_param = nullptr; },
       516, 0, false},
      {"NoLayerFunction",
       [](sim::SimHost& host) { host.pre_render_callbacks().checkout_layer = nullptr; }, 516, 0,
       false},
      {"NoFmodFunction", [](sim::SimHost& host) { host.utils().ansi.fmod = nullptr; }, 516, 0,
       false},
      {"LayerCheckoutFails",
       [](sim::SimHost& host) { host.FailOn(sim::Op::kCheckoutLayer, 1, 61); }, 61, 6, true},
  };
  // One row per parameter. Failing the n-th checkout with 40 + n leaves n checkouts logged, since
  // the simulated checkout logs before failing, and no layer request. For index 3: code 43, three
  // checkouts.
  for (int index = kParamMode; index <= kParamDisplace; ++index) {
    rows.push_back(
        {"Param" + std::to_string(index) + "Fails",
         [index](sim::SimHost& host) { host.FailOn(sim::Op::kCheckoutParam, index, 40 + index); },
         40 + index, static_cast<std::size_t>(index), false});
  }
  return rows;
}

// Each instance is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(Rows, PreRenderFailureTest, ::testing::ValuesIn(PreRenderFailures()),
                         [](const auto& row) { return row.param.name; });

TEST_F(PreRenderTest, MissingPartsOfTheExtraRecordAreRefused) {
  // A null callback block or a null output record is refused before any handle is made.
  PF_PreRenderExtra extra = host.pre_render_extra();
  extra.cb = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_SMART_PRE_RENDER, &extra), PF_Err_BAD_CALLBACK_PARAM);
  extra = host.pre_render_extra();
  extra.output = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_SMART_PRE_RENDER, &extra), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.HandlesMade(), 0);
}

TEST_F(PreRenderTest, DeletionCallbackDisposesOnceAndNeedsTheHandleSuite) {
  ASSERT_EQ(SendPreRender(Rect(0, 0, 16, 5)), PF_Err_NONE);
  void* const data = host.pre_render_output().pre_render_data;
  // Null data is nothing to delete, and succeeds.
  EXPECT_EQ(DeletePreRenderData(&host.in_data(), nullptr), PF_Err_NONE);
  // Without in_data the handle suite cannot be reached: refused.
  EXPECT_EQ(DeletePreRenderData(nullptr, data), PF_Err_BAD_CALLBACK_PARAM);
  host.RemoveSuite("PF Handle Suite", 1);
  EXPECT_EQ(DeletePreRenderData(&host.in_data(), data), PF_Err_BAD_CALLBACK_PARAM);
  host.RestoreSuite("PF Handle Suite", 1);
  // The refused calls disposed of nothing; the handle is still live for the frame's own deletion.
  EXPECT_THAT(host.LiveHandles(), ElementsAre(static_cast<PF_Handle>(data)));
  EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

TEST_F(PreRenderTest, FramesThatAreNeverRenderedLeaveNoHandle) {
  // Pre-render only: each frame's handle must still go through the deletion callback with no
  // render after it. Five are made and none are left.
  for (int i = 0; i < 5; ++i) {
    const sim::FrameResult frame = host.RenderFrame(Rect(0, 0, 16, 5), /*render=*/false);
    EXPECT_EQ(frame.pre_render, PF_Err_NONE);
    EXPECT_TRUE(frame.deleted);
  }
  EXPECT_EQ(host.HandlesMade(), 5);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

}  // namespace
}  // namespace quillmarch::test
