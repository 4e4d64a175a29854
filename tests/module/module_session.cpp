/*
 * Drives the loaded module through the simulated host and builds the frames it must equal.
 * ModuleSession sends each command, turns every problem the host recorded into a test failure, and
 * checks that no handle stays alive but the global data, the sequence data and, during a frame,
 * the pre-render data. RenderFrame runs smart pre-render and, only if that succeeds, smart render;
 * it then reads back the settings record the module left and ends the frame. ReferenceRender
 * copies the input into a fresh world and runs the engine's RenderWipe on it through HostServices,
 * which lends the engine the host's ANSI maths and sampling suites. SameSettings and SameBytes
 * compare bit for bit and name the first difference.
 */
#include "tests/module/module_session.h"

#include <cstring>
#include <sstream>

#include "engine/pixel_ops.h"
#include "tests/module/loaded_module.h"

namespace quillmarch::module_test {

namespace {

// The engine's services from the host that the module was given: the ANSI
// maths block behind in_data's utils and the host's sampling suites, over
// the same input world.
class HostServices final : public WipeHost {
 public:
  // ansi_ binds to the block inside in_data's utils, so maths calls read whatever that block holds
  // when called; sampling reads from the input world through params_.src. progress_ points into
  // the owner's vector, which must outlive these services.
  HostServices(sim::SimHost& host, const PF_EffectWorld* input,
               std::vector<std::pair<std::int32_t, std::int32_t>>& progress)
      : host_(host), ansi_(host.in_data().utils->ansi), progress_(progress) {
    params_.src = input;
  }
  // Each suite name enters acquired_ only after a successful acquisition, so the host's acquire
  // and release counts balance once the reference render is done.
  ~HostServices() {
    for (const char* name : acquired_) host_.basic_suite().ReleaseSuite(name, 1);
  }
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  // A suite that cannot be had answers PF_Err_BAD_CALLBACK_PARAM. Otherwise the host's sample is
  // copied byte for byte into the engine's pixel, and the host's own code is passed back as it
  // came.
  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel8& pixel) override {
    PF_Pixel8 sample{};
    const auto* suite = Suite<PF_Sampling8Suite1>("PF Sampling8 Suite", sampling8_);
    if (suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = suite->nn_sample(host_.effect_ref(), x, y, &params_, &sample);
    std::memcpy(&pixel, &sample, sizeof(pixel));
    return err;
  }
  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel16& pixel) override {
    PF_Pixel16 sample{};
    const auto* suite = Suite<PF_Sampling16Suite1>("PF Sampling16 Suite", sampling16_);
    if (suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = suite->nn_sample16(host_.effect_ref(), x, y, &params_, &sample);
    std::memcpy(&pixel, &sample, sizeof(pixel));
    return err;
  }
  std::int32_t SampleNearest(Fixed x, Fixed y, PixelFloat& pixel) override {
    PF_PixelFloat sample{};
    const auto* suite = Suite<PF_SamplingFloatSuite1>("PF SamplingFloat Suite", sampling_float_);
    if (suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = suite->nn_sample_float(host_.effect_ref(), x, y, &params_, &sample);
    std::memcpy(&pixel, &sample, sizeof(pixel));
    return err;
  }
  // Every report is logged and succeeds, so the log can be set beside the one the module produced.
  std::int32_t ReportProgress(std::int32_t count, std::int32_t total) override {
    progress_.emplace_back(count, total);
    return PF_Err_NONE;
  }

  // The engine computes with the host's functions rather than the C library's, so a skewed host
  // skews the reference in the same way.
  double Sin(double radians) override { return ansi_.sin(radians); }
  double Cos(double radians) override { return ansi_.cos(radians); }
  double Tan(double radians) override { return ansi_.tan(radians); }
  double Ceil(double value) override { return ansi_.ceil(value); }
  double Floor(double value) override { return ansi_.floor(value); }
  double Fmod(double x, double y) override { return ansi_.fmod(x, y); }

 private:
  // Acquires the suite on first use and caches it in slot. On failure it releases anything handed
  // out, clears slot and returns null, so a later call tries again.
  template <typename Table>
  const Table* Suite(const char* name, const void*& slot) {
    if (slot == nullptr) {
      if (host_.basic_suite().AcquireSuite(name, 1, &slot) != PF_Err_NONE || slot == nullptr) {
        ADD_FAILURE() << "the host's " << name << " is not to be had";
        if (slot != nullptr) host_.basic_suite().ReleaseSuite(name, 1);
        slot = nullptr;
        return nullptr;
      }
      acquired_.push_back(name);
    }
    return static_cast<const Table*>(slot);
  }

  sim::SimHost& host_;
  const PF_ANSICallbacks& ansi_;
  std::vector<std::pair<std::int32_t, std::int32_t>>& progress_;
  PF_SampPB params_{};
  const void* sampling8_ = nullptr;
  const void* sampling16_ = nullptr;
  const void* sampling_float_ = nullptr;
  std::vector<const char*> acquired_;
};

}  // namespace

// The simulated host calls the entry point of the module that main loaded, so TheModule must be
// loaded before any session is made.
ModuleSession::ModuleSession() : host_(TheModule().entry()) {}

// frame_data_alive lets the pre-render handle outlive the command, as it must between pre-render
// and render. Problems are cleared after reporting so that each is reported once.
PF_Err ModuleSession::Send(PF_Cmd cmd, void* extra, bool frame_data_alive) {
  const PF_Err err = host_.Send(cmd, extra);
  const std::string after = "command " + std::to_string(cmd);
  for (const std::string& problem : host_.problems()) {
    ADD_FAILURE() << "after " << after << ": " << problem;
  }
  host_.ClearProblems();
  ExpectOnlyKeptHandles(
      after, frame_data_alive ? static_cast<PF_Handle>(host_.pre_render_output().pre_render_data)
                              : nullptr);
  return err;
}

// Any live handle other than in_data's global and sequence data and also_alive fails the test with
// its size.
void ModuleSession::ExpectOnlyKeptHandles(const std::string& after, PF_Handle also_alive) {
  const PF_InData& in_data = host_.in_data();
  for (PF_Handle handle : host_.LiveHandles()) {
    if (handle == in_data.global_data || handle == in_data.sequence_data || handle == also_alive) {
      continue;
    }
    ADD_FAILURE() << "after " << after << ": a handle of " << host_.Info(handle)->size
                  << " bytes is left alive that the host does not keep";
  }
}

// ASSERT_EQ only leaves this function, so callers go on after a failed setup; the three setup
// commands are sent in this order.
void ModuleSession::SetUpEffect() {
  ASSERT_EQ(Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  ASSERT_EQ(Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
}

void ModuleSession::SetWorlds(PF_EffectWorld* input, PF_EffectWorld* output) {
  input_ = input;
  host_.SetInput(input);
  host_.SetOutput(output);
}

// Each frame starts from zeroed pre-render input and output. The request covers the whole input
// with all four channels (mask 0xF); for the 23 x 17 input that is rect {0, 0, 23, 17}. Without an
// input the rect is empty.
ModuleFrame ModuleSession::RenderFrame() {
  ModuleFrame frame;
  PF_PreRenderInput& input = host_.pre_render_input();
  std::memset(&input, 0, sizeof(input));
  const std::int32_t width = input_ != nullptr ? input_->width : 0;
  const std::int32_t height = input_ != nullptr ? input_->height : 0;
  input.output_request.rect = PF_Rect{0, 0, width, height};
  input.output_request.channel_mask = 0xF;
  std::memset(&host_.pre_render_output(), 0, sizeof(PF_PreRenderOutput));

  frame.pre_render = Send(PF_Cmd_SMART_PRE_RENDER, &host_.pre_render_extra(), true);
  frame.output = host_.pre_render_output();
  if (frame.pre_render == PF_Err_NONE) {
    std::memset(&host_.smart_render_input(), 0, sizeof(PF_SmartRenderInput));
    // Smart render receives the pre-render data handle that the module returned.
    host_.smart_render_input().pre_render_data = frame.output.pre_render_data;
    frame.render = Send(PF_Cmd_SMART_RENDER, &host_.smart_render_extra(), true);

    // The record as the module left it; the host keeps a handle's bytes
    // even after its disposal, but it is read here while alive.
    const sim::HandleInfo* info = host_.Info(static_cast<PF_Handle>(frame.output.pre_render_data));
    // The record is read even when render failed. The handle must hold exactly one WipeSettings.
    if (info == nullptr) {
      ADD_FAILURE() << "the pre-render data is no handle of the host's";
    } else {
      EXPECT_EQ(info->size, sizeof(WipeSettings));
      std::memcpy(&frame.settings, info->data(), sizeof(WipeSettings));
      frame.settings_written = true;
    }
  }

  // When FinishFrame reports the result of deleting the pre-render data, that result must be
  // PF_Err_NONE. The handle check that follows allows no extra handle, so by the frame's end the
  // pre-render data must be gone.
  if (const std::optional<PF_Err> deletion = host_.FinishFrame()) {
    EXPECT_EQ(*deletion, PF_Err_NONE) << "deleting the pre-render data";
  }
  for (const std::string& problem : host_.problems()) {
    ADD_FAILURE() << "after the deletion callback: " << problem;
  }
  host_.ClearProblems();
  ExpectOnlyKeptHandles("the frame's end");
  return frame;
}

// at counts pixels, not bytes, because it indexes typed pixel pointers. At x = 2, y = 1: seed = 74
// + 101 = 175, (2 + 1) % 5 = 3 so not opaque, and the 8-bit pixel is {201, 175, 13, 133}. Float
// channels reach outside 0 to 1, from -0.5 up to 1.5 and beyond.
void FillPattern(sim::SimHost& host, const PF_EffectWorld* world) {
  const WorldView view = host.ViewOf(world);
  for (std::int32_t y = 0; y < view.height; ++y) {
    for (std::int32_t x = 0; x < view.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(view.stride) +
                             static_cast<std::size_t>(x);
      // Distinct channels per pixel; every 5th pixel fully opaque, so that
      // alpha scaling is seen from the top of the range too.
      const auto seed = static_cast<std::uint32_t>(x * 37 + y * 101);
      const bool opaque = (x + y) % 5 == 0;
      switch (view.depth) {
        case PixelDepth::Depth8:
          static_cast<Pixel8*>(view.base)[at] = {
              static_cast<std::uint8_t>(opaque ? 255 : seed * 7 % 256),
              static_cast<std::uint8_t>(seed % 256), static_cast<std::uint8_t>(seed * 3 % 256),
              static_cast<std::uint8_t>(seed * 11 % 256)};
          break;
        case PixelDepth::Depth16:
          static_cast<Pixel16*>(view.base)[at] = {
              opaque ? static_cast<std::uint16_t>(PixelTraits<Pixel16>::kFullScale)
                     : static_cast<std::uint16_t>(seed * 263),
              static_cast<std::uint16_t>(seed * 5), static_cast<std::uint16_t>(seed * 9),
              static_cast<std::uint16_t>(seed * 13)};
          break;
        case PixelDepth::DepthFloat:
          static_cast<PixelFloat*>(view.base)[at] = {
              opaque ? 1.0f : static_cast<float>(seed % 41) / 40.0f,
              static_cast<float>(seed % 29) / 14.0f - 0.5f, static_cast<float>(seed % 7) * 0.375f,
              static_cast<float>(seed % 11) / 3.0f - 1.0f};
          break;
      }
    }
  }
}

// The world matches the output in format, size and rowbytes and carries the same fill, so padding
// bytes compare equal unless the module writes them.
ReferenceRender::ReferenceRender(sim::SimHost& host, PF_EffectWorld* input,
                                 const PF_EffectWorld* output, std::uint8_t fill,
                                 const WipeSettings& settings) {
  const WorldView output_view = host.ViewOf(output);
  world_ = host.MakeWorld(sim::PixelFormatOf(output_view.depth), output->width, output->height,
                          output->rowbytes, fill);
  // The copy goes through the host's callback. If it fails, result_ keeps the host's code and
  // nothing is rendered.
  result_ = host.in_data().utils->copy(host.effect_ref(), input, world_, nullptr, nullptr);
  if (result_ != PF_Err_NONE) return;
  const WorldView input_view = host.ViewOf(input);
  WorldView view = host.ViewOf(world_);
  // The rendered area takes the input's size.
  view.width = input_view.width;
  view.height = input_view.height;
  // The services release their suites when this constructor returns.
  HostServices services(host, input, progress_);
  result_ = RenderWipe(settings, input_view, view, services);
}

// The host's fmod is used so that the angle is reduced with the same function the module uses.
WipeSettings ReferenceSettings(sim::SimHost& host, const RawParams& values) {
  return DeriveWipeSettings(values, host.in_data().utils->ansi.fmod);
}

namespace {

template <typename T>
bool SameBits(const T& actual, const T& expected) {
  return std::memcmp(&actual, &expected, sizeof(T)) == 0;
}

}  // namespace

::testing::AssertionResult SameSettings(const WipeSettings& actual, const WipeSettings& expected) {
  std::ostringstream differences;
  // Fields are compared as bytes, so 0.0 against -0.0 counts as a difference. Unary plus prints
  // one-byte fields as numbers, and precision 17 prints doubles in full.
  auto check = [&](const char* name, const auto& actual_field, const auto& expected_field) {
    if (!SameBits(actual_field, expected_field)) {
      differences << " " << name << " is " << +actual_field << ", expected " << +expected_field
                  << ";";
    }
  };
  differences.precision(17);
  check("scale", actual.scale, expected.scale);
  check("mode", actual.mode, expected.mode);
  check("completion", actual.completion, expected.completion);
  check("width", actual.width, expected.width);
  check("quadrant", actual.quadrant, expected.quadrant);
  check("direction_mode", actual.direction_mode, expected.direction_mode);
  check("axis_aligned", actual.axis_aligned, expected.axis_aligned);
  check("angle", actual.angle, expected.angle);
  check("displace", actual.displace, expected.displace);
  const std::string text = differences.str();
  if (text.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "settings differ:" << text;
}

::testing::AssertionResult SameBytes(const std::vector<std::uint8_t>& actual,
                                     const std::vector<std::uint8_t>& expected,
                                     std::int32_t rowbytes, std::int32_t pixel_size) {
  // Sizes are checked first. The first differing byte i is then placed with row = i / rowbytes and
  // column = i % rowbytes / pixel_size: with rowbytes 116 and pixel size 4, i = 250 gives row 2,
  // column 4, byte 2. Columns at or past the width are row padding.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      const auto row = static_cast<std::int64_t>(i) / rowbytes;
      const auto column = static_cast<std::int64_t>(i) % rowbytes / pixel_size;
      const auto channel = static_cast<std::int64_t>(i) % rowbytes % pixel_size;
      return ::testing::AssertionFailure()
             << "first difference at row " << row << ", column " << column << ", byte " << channel
             << " of the pixel: " << +actual[i] << " instead of " << +expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quillmarch::module_test
