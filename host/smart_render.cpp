// Smart render: the host's records turned into the engine's views and
// services, and the frame rendered.
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/wipe_engine.h"
#include "host/handle_guard.h"
#include "host/handlers.h"
#include "host/plugin_info.h"
#include "host/suite_cache.h"

namespace quillmarch {
// The engine's status codes go back to the host unchanged.
static_assert(PF_Err{kErrNone} == PF_Err_NONE && PF_Err{kErrOutOfMemory} == PF_Err_OUT_OF_MEMORY &&
              PF_Err{kErrBadParameter} == PF_Err_BAD_CALLBACK_PARAM);

namespace {

constexpr const char* kWorldSuiteName = "PF World Suite";
constexpr std::int32_t kWorldSuiteVersion = 2;

std::optional<PixelDepth> MapPixelFormat(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32:
      return PixelDepth::Depth8;
    case PF_PixelFormat_ARGB64:
      return PixelDepth::Depth16;
    case PF_PixelFormat_ARGB128:
      return PixelDepth::DepthFloat;
    default:
      return std::nullopt;
  }
}

// The engine's services, each one the host's own. Sampling suites come from
// the call's cache at the first sample of their depth.
class HostServices final : public WipeHost {
 public:
  HostServices(SuiteCache& suites, const PF_InData& in_data, const PF_EffectWorld& input)
      : suites_(suites), in_data_(in_data), maths_(in_data.utils->ansi) {
    std::memset(&sampling_, 0, sizeof(sampling_));
    sampling_.src = &input;
  }

  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel8& pixel) override {
    return Sample(suites_.Sampling8().nn_sample, x, y, pixel);
  }
  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel16& pixel) override {
    return Sample(suites_.Sampling16().nn_sample16, x, y, pixel);
  }
  std::int32_t SampleNearest(Fixed x, Fixed y, PixelFloat& pixel) override {
    return Sample(suites_.SamplingFloat().nn_sample_float, x, y, pixel);
  }
  std::int32_t ReportProgress(std::int32_t count, std::int32_t total) override {
    static_cast<void>(in_data_.inter.progress(in_data_.effect_ref, count, total));
    return PF_Err_NONE;
  }

  double Sin(double radians) override { return maths_.sin(radians); }
  double Cos(double radians) override { return maths_.cos(radians); }
  double Tan(double radians) override { return maths_.tan(radians); }
  double Ceil(double value) override { return maths_.ceil(value); }
  double Floor(double value) override { return maths_.floor(value); }
  double Fmod(double x, double y) override { return maths_.fmod(x, y); }

 private:
  template <typename HostPixel, typename Pixel>
  std::int32_t Sample(PF_Err (*nn_sample)(PF_ProgPtr, PF_Fixed, PF_Fixed, const PF_SampPB*,
                                          HostPixel*),
                      Fixed x, Fixed y, Pixel& pixel) {
    HostPixel sample{};
    const PF_Err err = nn_sample(in_data_.effect_ref, x, y, &sampling_, &sample);
    pixel.alpha = sample.alpha;
    pixel.red = sample.red;
    pixel.green = sample.green;
    pixel.blue = sample.blue;
    return err;
  }

  SuiteCache& suites_;
  const PF_InData& in_data_;
  const PF_ANSICallbacks& maths_;
  PF_SampPB sampling_;
};

// Every host function a frame may call outside the suites.
bool HasRenderCallbacks(const PF_InData& in_data, const PF_SmartRenderCallbacks& callbacks) {
  if (in_data.utils == nullptr) return false;
  const PF_ANSICallbacks& maths = in_data.utils->ansi;
  return callbacks.checkout_layer_pixels != nullptr && callbacks.checkout_output != nullptr &&
         in_data.utils->copy != nullptr && in_data.inter.progress != nullptr &&
         maths.sin != nullptr && maths.cos != nullptr && maths.tan != nullptr &&
         maths.ceil != nullptr && maths.floor != nullptr && maths.fmod != nullptr;
}

// Everything between acquiring the World suite and releasing it.
PF_Err RenderWithWorldSuite(SuiteCache& suites, const PF_InData& in_data,
                            const PF_WorldSuite2& world_suite, const WipeSettings& settings,
                            PF_EffectWorld& input, PF_EffectWorld& output) {
  if (world_suite.PF_GetPixelFormat == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  const PF_Err query_err = world_suite.PF_GetPixelFormat(&input, &format);
  if (query_err != PF_Err_NONE) return query_err;
  const std::optional<PixelDepth> depth = MapPixelFormat(format);
  if (!depth) return PF_Err_BAD_CALLBACK_PARAM;

  // The output view takes the input's size: the two must match, and both
  // rows must hold the input's width within their stride. A row size that
  // is no whole number of pixels would shear the image, so it is refused
  // too. 64-bit arithmetic: no host value can overflow it.
  const auto pixel_size = static_cast<std::int64_t>(PixelBytes(*depth));
  const std::int64_t input_stride = input.rowbytes / pixel_size;
  const std::int64_t output_stride = output.rowbytes / pixel_size;
  if (input.width < 0 || input.height < 0 || input_stride - input.width < 0 ||
      output_stride - input.width < 0 || output.width < input.width ||
      input.height != output.height || input.rowbytes % pixel_size != 0 ||
      output.rowbytes % pixel_size != 0) {
    return kErrImageSizes;
  }
  // An empty layer has nothing to copy or wipe, and a host may well hand
  // it over without pixel memory: its copy utility is not asked to copy it.
  if (input.width == 0 || input.height == 0) return PF_Err_NONE;
  if (input.data == nullptr || output.data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;

  const PF_Err copy_err =
      in_data.utils->copy(in_data.effect_ref, &input, &output, nullptr, nullptr);
  if (copy_err != PF_Err_NONE) return copy_err;

  WorldView input_view;
  input_view.base = input.data;
  input_view.width = input.width;
  input_view.height = input.height;
  input_view.stride = static_cast<std::int32_t>(input_stride);
  input_view.depth = *depth;
  WorldView output_view = input_view;
  output_view.base = output.data;
  output_view.stride = static_cast<std::int32_t>(output_stride);

  HostServices services(suites, in_data, input);
  return RenderWipe(settings, input_view, output_view, services);
}

}  // namespace

PF_Err SmartRender(const PF_InData& in_data, PF_OutData& out_data, PF_SmartRenderExtra& extra) {
  if (extra.input == nullptr || extra.cb == nullptr || !HasRenderCallbacks(in_data, *extra.cb)) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  SuiteCache suites(in_data.pica_basicP);

  auto* const settings_handle = static_cast<PF_Handle>(extra.input->pre_render_data);
  if (settings_handle == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Held locked while the settings are read, and unlocked on every way out:
  // the host disposes of the handle later through the deletion callback.
  HandleLock lock(suites.Handle(), settings_handle);
  if (!lock) return PF_Err_BAD_CALLBACK_PARAM;
  WipeSettings settings;
  std::memcpy(&settings, lock.data(), sizeof(settings));

  // A failing host callback's code goes back as it is: a host that cancels
  // a frame must not hear that its callback was bad. A checkout that claims
  // success without a world is the host's fault, and answered as such.
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  PF_Err err = extra.cb->checkout_layer_pixels(in_data.effect_ref, 0, &input);
  if (err == PF_Err_NONE && input == nullptr) err = PF_Err_BAD_CALLBACK_PARAM;
  if (err == PF_Err_NONE) err = extra.cb->checkout_output(in_data.effect_ref, &output);
  if (err == PF_Err_NONE && output == nullptr) err = PF_Err_BAD_CALLBACK_PARAM;
  if (err != PF_Err_NONE) return err;

  // Released before the cache lets its suites go, and on every way out:
  // a sampling suite that cannot be had throws through the render.
  ReportedSuite world_suite(in_data, out_data, kWorldSuiteName, kWorldSuiteVersion,
                            "Couldn't load suite.", "Couldn't release suite.");
  if (world_suite.acquire_error() != PF_Err_NONE) return world_suite.acquire_error();
  err = RenderWithWorldSuite(suites, in_data, world_suite.Get<PF_WorldSuite2>(), settings, *input,
                             *output);
  const PF_Err release_err = world_suite.Release();
  return err != PF_Err_NONE ? err : release_err;
}

}  // namespace quillmarch
