// libFuzzer target: EntryPointFunc driven through the simulated host by a
// hostile host. The fuzzer's bytes choose a sequence of actions: any command
// (known, unknown, with records missing, the general command with any text
// or none), host calls that fail at any point (a code, a null handle, lock,
// suite table or world), suites taken away, worlds of any size up to a few
// hundred pixels with any row bytes and format, any parameter values, and
// host maths that go astray.
//
// After every command it checks what a host must be able to rely on: a code
// from the failure tables, every suite released, no handle left but those
// the host keeps (global and sequence data, a frame's pre-render data until
// its deletion), none disposed of twice, nothing written outside a world
// or into its row padding, the input left alone, and a frame rendered with
// success equal to the engine's own rendering when nothing was made to fail.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/standalone_host.h"
#include "engine/wipe_engine.h"
#include "host/host_interface.h"
#include "tests/host/sim/sim_host.h"

namespace quillmarch::fuzz {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "module fuzz: %s\n", what.c_str());
  std::abort();
}

// Host maths gone astray: each returns something no C library would.
double NegativeFloor(double) { return -1.0; }
double NanFloor(double) { return std::numeric_limits<double>::quiet_NaN(); }
double HugeFmod(double, double) { return 1e300; }
double InfiniteTan(double) { return std::numeric_limits<double>::infinity(); }
double OffCircleSin(double value) { return std::sin(value) * 3.0; }
double NegativeCeil(double) { return -5.0; }

constexpr PF_Err kHostCodes[] = {PF_Err_NONE, 1, PF_Err_OUT_OF_MEMORY, 255, 512, 516, -7, 77777};

constexpr PF_PixelFormat kFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                       PF_PixelFormat_ARGB128, PF_PixelFormat_INVALID, 0u};

struct Suite {
  const char* name;
  std::int32_t version;
};
constexpr Suite kSuites[] = {{"PF Handle Suite", 1},       {"PF ANSI Suite", 1},
                             {"AEGP Utility Suite", 7},    {"PF World Suite", 2},
                             {"PF Sampling8 Suite", 1},    {"PF Sampling16 Suite", 1},
                             {"PF SamplingFloat Suite", 1}};

class Session {
 public:
  explicit Session(FuzzedDataProvider& bytes) : bytes_(bytes), host_(&EntryPointFunc) {
    pre_render_extra_ = host_.pre_render_extra();
    smart_render_extra_ = host_.smart_render_extra();
    // A host has a value for every parameter from the start: a fresh
    // instance's defaults.
    host_.SetParams(RawParams{});
  }

  void Run() {
    for (int step = 0; step < 64 && bytes_.remaining_bytes() > 0; ++step) {
      switch (bytes_.ConsumeIntegralInRange(0, 12)) {
        case 0:
          SendCommand(PickCommand());
          break;
        case 1:
          InjectFault();
          break;
        case 2:
          ToggleSuite();
          break;
        case 3:
          MakeWorlds();
          break;
        case 4:
          SetParams();
          break;
        case 5:
          RenderFrame();
          break;
        case 6:
          PreRender();
          break;
        case 7:
          SmartRender();
          break;
        case 8:
          FinishFrame();
          break;
        case 9:
          BreakRecords();
          break;
        case 10:
          MissingRecords();
          break;
        case 11:
          GeneralCommand();
          break;
        default:
          MathsAstray();
          break;
      }
    }
    FinishFrame();
  }

 private:
  PF_Cmd PickCommand() {
    constexpr PF_Cmd kCommands[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 17, 23, 24, 25};
    if (bytes_.ConsumeBool()) return bytes_.PickValueInArray(kCommands);
    return bytes_.ConsumeIntegral<PF_Cmd>();
  }

  // The three commands with an extra record go through their own steps, which
  // keep the frame's bookkeeping; every other one gets an extra record it
  // must leave alone.
  void SendCommand(PF_Cmd cmd) {
    switch (cmd) {
      case PF_Cmd_SMART_PRE_RENDER:
        static_cast<void>(PreRender());
        return;
      case PF_Cmd_SMART_RENDER:
        SmartRender();
        return;
      case PF_Cmd_COMPLETELY_GENERAL:
        GeneralCommand();
        return;
      default: {
        char extra[64];
        std::memset(extra, 0x3C, sizeof(extra));
        Send(cmd, extra);
        if (std::any_of(std::begin(extra), std::end(extra),
                        [](char byte) { return byte != 0x3C; })) {
          Fail("command " + std::to_string(cmd) + " wrote into its extra record");
        }
      }
    }
  }

  void InjectFault() {
    // Unlock and dispose return nothing, so their failure cannot be seen,
    // and a release's result is ignored by design: those fail only while
    // still doing their work.
    const auto op = static_cast<sim::Op>(
        bytes_.ConsumeIntegralInRange(0, static_cast<int>(sim::Op::kCount) - 1));
    if (op == sim::Op::kUnlockHandle || op == sim::Op::kDisposeHandle) return;
    const int call = bytes_.ConsumeIntegralInRange(1, 8);
    const PF_Err code = bytes_.PickValueInArray(kHostCodes);
    // A layer checkout that reports success without checking the layer out
    // is a host at odds with itself, which smart render cannot notice.
    const bool deliver = op == sim::Op::kReleaseSuite ||
                         (op == sim::Op::kCheckoutLayer && code == PF_Err_NONE) ||
                         bytes_.ConsumeBool();
    host_.FailOn(op, call, code, deliver);
    host_codes_.insert(code);
    clean_ = false;
  }

  void ToggleSuite() {
    const Suite suite = bytes_.PickValueInArray(kSuites);
    if (bytes_.ConsumeBool()) {
      host_.RemoveSuite(suite.name, suite.version);
      clean_ = false;
    } else {
      host_.RestoreSuite(suite.name, suite.version);
    }
  }

  void MakeWorlds() {
    // The host keeps every world it made; a few per input are plenty.
    if (++worlds_made_ > kMostWorldPairs) return;
    const PF_PixelFormat format = bytes_.PickValueInArray(kFormats);
    const std::int32_t width = bytes_.ConsumeIntegralInRange(0, 300);
    const std::int32_t height = bytes_.ConsumeIntegralInRange(0, 300);
    const std::int32_t pixel_size = sim::WorldPixelSize(format);
    // Mostly rows of whole pixels with some padding; sometimes any length,
    // odd, short or negative.
    auto rowbytes = [&] {
      if (bytes_.ConsumeBool()) return bytes_.ConsumeIntegralInRange(-64, width * pixel_size + 64);
      return (width + bytes_.ConsumeIntegralInRange(0, 5)) * pixel_size;
    };
    const std::int32_t input_rowbytes = rowbytes();
    input_ = host_.MakeWorld(format, width, height, input_rowbytes, 0);
    FillInput(input_);
    // The output: mostly the input's size, sometimes another; always the
    // input's format, as a host gives it.
    std::int32_t output_width = width, output_height = height;
    if (bytes_.ConsumeIntegralInRange(0, 7) == 0) {
      output_width = bytes_.ConsumeIntegralInRange(0, 300);
      output_height = bytes_.ConsumeIntegralInRange(0, 300);
    }
    output_ = host_.MakeWorld(format, output_width, output_height, rowbytes(), kOutputFill);
    if (bytes_.ConsumeIntegralInRange(0, 15) == 0) {
      (bytes_.ConsumeBool() ? input_ : output_)->data = nullptr;
      clean_ = false;
    }
    host_.SetInput(input_);
    host_.SetOutput(output_);
  }

  // Bytes of the fuzzer's choosing, float channels included (NaN, infinities).
  void FillInput(PF_EffectWorld* world) {
    std::vector<std::uint8_t> pattern = bytes_.ConsumeBytes<std::uint8_t>(64);
    if (pattern.empty()) pattern.push_back(0x5A);
    const std::vector<std::uint8_t> rows = host_.BytesOf(world);
    auto* data = static_cast<std::uint8_t*>(world->data);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      data[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()] + i / pattern.size());
    }
  }

  void SetParams() {
    RawParams params;
    if (bytes_.ConsumeBool()) {
      // Values a host can send, within the declared ranges.
      params.mode = bytes_.ConsumeIntegralInRange(1, 2);
      params.completion = bytes_.ConsumeIntegralInRange(0, 100 * kFixedOne);
      params.width = bytes_.ConsumeFloatingPointInRange(4.0, 1000.0);
      params.direction_mode = bytes_.ConsumeIntegralInRange(1, 2);
      params.direction = bytes_.ConsumeIntegral<Fixed>();
      params.displace = bytes_.ConsumeIntegralInRange(0, 1);
      params.downsample_num = 1;
      params.downsample_den = bytes_.ConsumeIntegralInRange(1u, 16u);
    } else {
      // Anything at all: no host should, but the module must survive it.
      params.mode = bytes_.ConsumeIntegral<std::int32_t>();
      params.completion = bytes_.ConsumeIntegral<Fixed>();
      params.width = bytes_.ConsumeFloatingPoint<double>();
      params.direction_mode = bytes_.ConsumeIntegral<std::int32_t>();
      params.direction = bytes_.ConsumeIntegral<Fixed>();
      params.displace = bytes_.ConsumeIntegral<std::int32_t>();
      params.downsample_num = bytes_.ConsumeIntegral<std::int32_t>();
      params.downsample_den = bytes_.ConsumeIntegral<std::uint32_t>();
    }
    host_.SetParams(params);
    // A definition of another type than the one declared.
    if (bytes_.ConsumeIntegralInRange(0, 7) == 0) {
      host_.SetParam(bytes_.ConsumeIntegralInRange(1, 6),
                     sim::ParamValue{bytes_.ConsumeIntegralInRange(0, 12),
                                     bytes_.ConsumeIntegral<std::int32_t>(),
                                     bytes_.ConsumeFloatingPoint<double>()});
    }
  }

  void RenderFrame() {
    if (PreRender() == PF_Err_NONE) SmartRender();
    FinishFrame();
  }

  PF_Err PreRender() {
    // A host ends each frame before the next; so does this one.
    FinishFrame();
    std::memset(&host_.pre_render_input(), 0, sizeof(PF_PreRenderInput));
    PF_RenderRequest& request = host_.pre_render_input().output_request;
    request.rect = {bytes_.ConsumeIntegralInRange(-8, 8), bytes_.ConsumeIntegralInRange(-8, 8),
                    bytes_.ConsumeIntegralInRange(-8, 320), bytes_.ConsumeIntegralInRange(-8, 320)};
    request.channel_mask = bytes_.ConsumeIntegral<std::int32_t>();
    request.field = bytes_.ConsumeIntegral<std::int32_t>();
    std::memset(&host_.pre_render_output(), 0, sizeof(PF_PreRenderOutput));
    if (bytes_.ConsumeBool()) {
      host_.pre_render_output().result_rect = {
          bytes_.ConsumeIntegral<std::int32_t>(), bytes_.ConsumeIntegral<std::int32_t>(),
          bytes_.ConsumeIntegral<std::int32_t>(), bytes_.ConsumeIntegral<std::int32_t>()};
    }
    const PF_Err err = Send(PF_Cmd_SMART_PRE_RENDER, &pre_render_extra_);
    if (err == PF_Err_NONE) {
      if (host_.pre_render_output().pre_render_data == nullptr) {
        Fail("pre-render succeeded without pre-render data");
      }
    } else if (host_.pre_render_output().delete_pre_render_data_func != nullptr) {
      Fail("a failed pre-render handed the host a deletion callback");
    }
    return err;
  }

  void SmartRender() {
    // Smart render follows a pre-render that checked the layer out; without
    // one, only the refusal of missing settings can be tried.
    std::memset(&host_.smart_render_input(), 0, sizeof(PF_SmartRenderInput));
    if (frame_pending_) {
      host_.smart_render_input().pre_render_data = host_.pre_render_output().pre_render_data;
    }
    const std::vector<std::uint8_t> input_before =
        input_ != nullptr ? host_.BytesOf(input_) : std::vector<std::uint8_t>();
    const std::vector<std::uint8_t> output_before =
        output_ != nullptr ? host_.BytesOf(output_) : std::vector<std::uint8_t>();
    const PF_Err err = Send(PF_Cmd_SMART_RENDER, &smart_render_extra_);
    if (input_ != nullptr && host_.BytesOf(input_) != input_before) Fail("the input was changed");
    if (output_ != nullptr) CheckPaddingKept(output_before);
    // An empty layer is no work for the module, and no image for the engine.
    if (err == PF_Err_NONE && clean_ && frame_pending_ && input_->width > 0 && input_->height > 0) {
      CheckAgainstEngine();
    }
  }

  // The bytes past the image's width in each output row belong to no pixel.
  void CheckPaddingKept(const std::vector<std::uint8_t>& before) {
    if (input_ == nullptr || output_->rowbytes <= 0) return;
    const std::vector<std::uint8_t> after = host_.BytesOf(output_);
    const std::int64_t image_row =
        std::int64_t{std::max(input_->width, 0)} * sim::WorldPixelSize(Format(output_));
    for (std::int64_t row = 0; row < output_->height; ++row) {
      for (std::int64_t at = image_row; at < output_->rowbytes; ++at) {
        const auto index = static_cast<std::size_t>(row * output_->rowbytes + at);
        if (after[index] != before[index]) Fail("a write into an output row's padding");
      }
    }
  }

  PF_PixelFormat Format(const PF_EffectWorld* world) const {
    return sim::PixelFormatOf(host_.ViewOf(world).depth);
  }

  // What the engine draws by itself from the settings in the frame's handle,
  // on a copy of the input laid out as the output.
  void CheckAgainstEngine() {
    const auto* info =
        host_.Info(static_cast<PF_Handle>(host_.pre_render_output().pre_render_data));
    if (info == nullptr || info->size != sizeof(WipeSettings)) Fail("no settings handle");
    WipeSettings settings;
    std::memcpy(&settings, info->data(), sizeof(settings));
    const WorldView input_view = host_.ViewOf(input_);
    std::vector<std::uint8_t> expected(host_.BytesOf(output_).size(), kOutputFill);
    WorldView expected_view = host_.ViewOf(output_);
    expected_view.base = expected.data();
    expected_view.width = input_view.width;
    expected_view.height = input_view.height;
    const std::size_t row_bytes = static_cast<std::size_t>(input_view.width) *
                                  static_cast<std::size_t>(sim::WorldPixelSize(Format(input_)));
    for (std::int32_t row = 0; row < input_view.height; ++row) {
      std::memcpy(
          expected.data() + std::int64_t{row} * output_->rowbytes,
          static_cast<const std::uint8_t*>(input_->data) + std::int64_t{row} * input_->rowbytes,
          row_bytes);
    }
    StandaloneHost standalone(input_view);
    const std::int32_t engine_result = RenderWipe(settings, input_view, expected_view, standalone);
    if (engine_result != PF_Err_NONE) {
      Fail("the module rendered a " + std::to_string(input_view.width) + " x " +
           std::to_string(input_view.height) + " frame that the engine refuses with " +
           std::to_string(engine_result));
    }
    if (host_.BytesOf(output_) != expected) Fail("the frame differs from the engine's");
  }

  void FinishFrame() {
    if (!frame_pending_) return;
    frame_pending_ = false;
    const void* data = host_.pre_render_output().pre_render_data;
    const std::optional<PF_Err> deletion = host_.FinishFrame();
    CheckProblems("the deletion callback");
    if (!deletion.has_value()) Fail("no deletion callback for a frame's pre-render data");
    // Without the handle suite the handle cannot be given back; the host
    // then keeps it, and it counts as the host's.
    if (*deletion != PF_Err_NONE) {
      if (*deletion != PF_Err_BAD_CALLBACK_PARAM) Fail("deletion returned an unknown code");
      kept_.insert(static_cast<PF_Handle>(const_cast<void*>(data)));
    }
    CheckHandles("the deletion callback");
  }

  // Records a host should never send, and parts of them.
  void BreakRecords() {
    switch (bytes_.ConsumeIntegralInRange(0, 7)) {
      case 0:
        host_.in_data().pica_basicP = bytes_.ConsumeBool() ? nullptr : &host_.basic_suite();
        break;
      case 1:
        host_.in_data().utils = bytes_.ConsumeBool() ? nullptr : &host_.utils();
        break;
      case 2:
        pre_render_extra_.input = nullptr;
        break;
      case 3:
        pre_render_extra_.output = nullptr;
        break;
      case 4:
        pre_render_extra_.cb = nullptr;
        break;
      case 5:
        smart_render_extra_.input = nullptr;
        break;
      case 6:
        smart_render_extra_.cb = nullptr;
        break;
      default:
        pre_render_extra_ = host_.pre_render_extra();
        smart_render_extra_ = host_.smart_render_extra();
        host_.in_data().pica_basicP = &host_.basic_suite();
        host_.in_data().utils = &host_.utils();
        return;
    }
    clean_ = false;
  }

  // No in_data, no out_data or no extra: refused before anything is touched.
  void MissingRecords() {
    const PF_Cmd cmd = PickCommand();
    const bool no_in = bytes_.ConsumeBool();
    const bool no_out = bytes_.ConsumeBool();
    if (!no_in && !no_out) {
      Send(cmd, nullptr);
      return;
    }
    const PF_OutData out_before = host_.out_data();
    const int acquisitions = host_.TotalAcquisitions();
    const PF_Err err =
        EntryPointFunc(cmd, no_in ? nullptr : &host_.in_data(),
                       no_out ? nullptr : &host_.out_data(), nullptr, nullptr, nullptr);
    CheckProblems("a command with records missing");
    const bool known = (cmd >= 0 && cmd <= 1) || (cmd >= 4 && cmd <= 6) || cmd == 8 || cmd == 17 ||
                       cmd == 23 || cmd == 24;
    // Sequence setdown needs only in_data, and with it may go ahead; the
    // general command takes a null text as an empty one.
    if (!known && err != PF_Err_NONE) Fail("an unknown command returned " + std::to_string(err));
    if (known && err != PF_Err_NONE && err != PF_Err_BAD_CALLBACK_PARAM) {
      Fail("records missing gave " + std::to_string(err));
    }
    if ((no_in || !known) && std::memcmp(&out_before, &host_.out_data(), sizeof(PF_OutData)) != 0) {
      Fail("out_data changed without in_data");
    }
    if ((no_in || !known) && host_.TotalAcquisitions() != acquisitions) {
      Fail("a suite acquired without in_data");
    }
    // The host forgets the sequence data it has sent to setdown, and keeps
    // what a failed setdown could not dispose of.
    if (cmd == PF_Cmd_SEQUENCE_SETDOWN && !no_in) {
      if (err != PF_Err_NONE) kept_.insert(host_.in_data().sequence_data);
      host_.in_data().sequence_data = nullptr;
    }
    CheckHandles("a command with records missing");
  }

  void GeneralCommand() {
    if (bytes_.ConsumeBool()) {
      Send(PF_Cmd_COMPLETELY_GENERAL, nullptr);
      return;
    }
    std::string text = bytes_.ConsumeRandomLengthString(2000);
    const PF_Err err = Send(PF_Cmd_COMPLETELY_GENERAL, text.data());
    if (!clean_) return;
    const std::string echo = host_.out_data().return_msg;
    const std::string sent = text.c_str();
    if (err != PF_Err_NONE || echo != sent.substr(0, PF_MAX_RETURN_MSG_LEN - 1)) {
      Fail("the general command echoed another text");
    }
  }

  void MathsAstray() {
    PF_ANSICallbacks& maths = host_.utils().ansi;
    switch (bytes_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        maths.floor = bytes_.ConsumeBool() ? &NegativeFloor : &NanFloor;
        break;
      case 1:
        maths.fmod = &HugeFmod;
        break;
      case 2:
        maths.tan = &InfiniteTan;
        break;
      case 3:
        maths.sin = &OffCircleSin;
        break;
      case 4:
        maths.ceil = &NegativeCeil;
        break;
      default:
        maths = host_.ansi_suite();
        return;
    }
    clean_ = false;
  }

  PF_Err Send(PF_Cmd cmd, void* extra) {
    const PF_OutData out_before = host_.out_data();
    const int acquisitions = host_.TotalAcquisitions();
    const int handles = host_.HandlesMade();
    const PF_Handle sequence_before = host_.in_data().sequence_data;
    const PF_Err err = host_.Send(cmd, extra);
    // A setup or setdown that failed may not have been able to dispose of
    // the sequence data (no handle suite, say); the host keeps what is left.
    if (err != PF_Err_NONE && sequence_before != nullptr) kept_.insert(sequence_before);
    const std::string what = "command " + std::to_string(cmd);
    CheckProblems(what);
    CheckCode(cmd, err);
    const bool known = (cmd >= 0 && cmd <= 1) || (cmd >= 4 && cmd <= 6) || cmd == 8 || cmd == 17 ||
                       cmd == 23 || cmd == 24;
    if (!known) {
      if (std::memcmp(&out_before, &host_.out_data(), sizeof(PF_OutData)) != 0) {
        Fail(what + " changed out_data");
      }
      if (host_.TotalAcquisitions() != acquisitions || host_.HandlesMade() != handles) {
        Fail(what + " used the host");
      }
    }
    // From a successful pre-render on, the frame's data is the host's.
    if (cmd == PF_Cmd_SMART_PRE_RENDER && err == PF_Err_NONE) frame_pending_ = true;
    FollowHostKeeping(cmd);
    CheckHandles(what);
    return err;
  }

  // The handles a host keeps: every global data handed out (a second global
  // setup does not end the first), and the sequence data of the moment.
  void FollowHostKeeping(PF_Cmd cmd) {
    if (cmd == PF_Cmd_GLOBAL_SETUP && host_.out_data().global_data != nullptr) {
      kept_.insert(host_.out_data().global_data);
    }
  }

  void CheckCode(PF_Cmd cmd, PF_Err err) {
    std::set<PF_Err> allowed = {PF_Err_NONE};
    switch (cmd) {
      case PF_Cmd_ABOUT:
      case PF_Cmd_COMPLETELY_GENERAL:
      case PF_Cmd_SEQUENCE_SETDOWN:
        allowed.insert(PF_Err_BAD_CALLBACK_PARAM);
        break;
      case PF_Cmd_SEQUENCE_SETUP:
      case PF_Cmd_SEQUENCE_RESETUP:
        allowed.insert({PF_Err_OUT_OF_MEMORY, PF_Err_BAD_CALLBACK_PARAM});
        break;
      case PF_Cmd_GLOBAL_SETUP:
      case PF_Cmd_PARAMS_SETUP:
      case PF_Cmd_SMART_PRE_RENDER:
      case PF_Cmd_SMART_RENDER:
        allowed.insert(
            {PF_Err_OUT_OF_MEMORY, 255, PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_BAD_CALLBACK_PARAM});
        allowed.insert(host_codes_.begin(), host_codes_.end());
        break;
      default:
        break;
    }
    if (allowed.count(err) == 0) {
      Fail("command " + std::to_string(cmd) + " returned " + std::to_string(err));
    }
  }

  void CheckProblems(const std::string& after) {
    if (!host_.problems().empty()) Fail("after " + after + ": " + host_.problems().front());
  }

  void CheckHandles(const std::string& after) {
    const PF_Handle frame_data =
        frame_pending_ ? static_cast<PF_Handle>(host_.pre_render_output().pre_render_data)
                       : nullptr;
    for (PF_Handle handle : host_.LiveHandles()) {
      if (handle == host_.in_data().sequence_data || handle == frame_data ||
          kept_.count(handle) != 0) {
        continue;
      }
      Fail("after " + after + ": a handle of " + std::to_string(host_.Info(handle)->size) +
           " bytes left that the host does not keep");
    }
  }

  static constexpr std::uint8_t kOutputFill = 0x11;
  static constexpr int kMostWorldPairs = 4;

  FuzzedDataProvider& bytes_;
  sim::SimHost host_;
  PF_PreRenderExtra pre_render_extra_{};
  PF_SmartRenderExtra smart_render_extra_{};
  PF_EffectWorld* input_ = nullptr;
  PF_EffectWorld* output_ = nullptr;
  int worlds_made_ = 0;
  bool frame_pending_ = false;
  bool clean_ = true;  ///< nothing made to fail so far
  std::set<PF_Err> host_codes_;
  std::set<PF_Handle> kept_;
};

}  // namespace
}  // namespace quillmarch::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider bytes(data, size);
  quillmarch::fuzz::Session session(bytes);
  session.Run();
  return 0;
}
