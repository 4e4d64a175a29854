// An instance's life, its parameters as the engine takes them, and the two
// questions a host asks before it renders: the region of definition and the
// clip preferences.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/fixed_point.h"
#include "ofx/effect.h"

namespace quillmarch::ofx {
namespace {

// A null effect is refused before the host is asked, and set is reset first so a caller never sees
// a stale handle after false.
bool EffectProperties(const Suites& suites, OfxImageEffectHandle effect, OfxPropertySetHandle& set,
                      Failure& failure) {
  set = nullptr;
  if (effect == nullptr || suites.effect->getPropertySet(effect, &set) != kOfxStatOK ||
      set == nullptr) {
    failure = {kOfxStatFailed, "the host gave no property set for the effect"};
    return false;
  }
  return true;
}

// Both outputs are cleared first and must be non-null after an OK status. The clip must exist even
// when it is an optional clip that is not connected, because callers fetch it before they check
// the connection.
bool GetClip(const Suites& suites, OfxImageEffectHandle effect, const char* name,
             OfxImageClipHandle& clip, OfxPropertySetHandle& properties, Failure& failure) {
  clip = nullptr;
  properties = nullptr;
  if (suites.effect->clipGetHandle(effect, name, &clip, &properties) != kOfxStatOK ||
      clip == nullptr || properties == nullptr) {
    failure = {kOfxStatFailed, std::string("the host has no clip ") + name};
    return false;
  }
  return true;
}

// Written with negated less-than so a rectangle with a NaN edge counts as empty, as does one of
// zero width or height.
bool IsEmpty(const OfxRectD& rect) { return !(rect.x1 < rect.x2) || !(rect.y1 < rect.y2); }

// The module's rule for the output area: an empty area takes the other one
// whole, otherwise the two grow to cover each other.
void UnionInto(const OfxRectD& source, OfxRectD& destination) {
  // Example: the start region {0,0,0,0} is empty, so a first clip of {0,0,200,100} is copied
  // whole. A second of {-10,0,100,50} then widens it to {-10,0,200,100}. An empty source leaves
  // the destination as it is.
  if (IsEmpty(destination)) {
    destination = source;
  } else if (!IsEmpty(source)) {
    destination.x1 = std::min(destination.x1, source.x1);
    destination.y1 = std::min(destination.y1, source.y1);
    destination.x2 = std::max(destination.x2, source.x2);
    destination.y2 = std::max(destination.y2, source.y2);
  }
}

// One of as_double and as_int is expected: a non-null as_double picks the double read, and
// otherwise the value goes to as_int. The choice should match the type DescribeInContext gave the
// parameter.
bool GetParamValue(const Suites& suites, OfxParamSetHandle param_set, const char* name,
                   OfxTime time, double* as_double, int* as_int, Failure& failure) {
  OfxParamHandle param = nullptr;
  if (suites.param->paramGetHandle(param_set, name, &param, nullptr) != kOfxStatOK ||
      param == nullptr) {
    failure = {kOfxStatFailed, std::string("the host has no parameter ") + name};
    return false;
  }
  const OfxStatus status = as_double != nullptr
                               ? suites.param->paramGetValueAtTime(param, time, as_double)
                               : suites.param->paramGetValueAtTime(param, time, as_int);
  if (status != kOfxStatOK) {
    failure = {kOfxStatFailed, std::string("the host gave no value for ") + name};
    return false;
  }
  return true;
}

// Looks the index up in kOfxParamNames; an index missing from the table gives an empty name.
const char* NameOf(ParamIndex index) {
  for (const OfxParamName& entry : kOfxParamNames) {
    if (entry.index == index) return entry.name;
  }
  return "";
}

// A value in the parameter's valid range (hosts may not hold typed values to
// it), or false for a value that is no number at all.
bool InRange(ParamIndex index, double& value, Failure& failure) {
  const ParamSpec& spec = ParamSpecFor(index);
  if (!std::isfinite(value)) {
    failure = {kOfxStatFailed, std::string(spec.name) + " is not a finite number"};
    return false;
  }
  // A spec whose valid bounds are equal has no range, so the value is kept as typed. Otherwise it
  // is clamped: with a range of, say, 0 to 100, a typed 130 becomes 100.
  if (spec.valid_min != spec.valid_max) value = std::clamp(value, spec.valid_min, spec.valid_max);
  return true;
}

bool Choice(ParamIndex index, int option, std::int32_t& value, Failure& failure) {
  const ParamSpec& spec = ParamSpecFor(index);
  // The host's choices count from 0 and the table's from 1, so option 2 becomes 3. An option at or
  // past choice_count, such as 3 of three choices, fails.
  if (option < 0 || option >= spec.choice_count) {
    failure = {kOfxStatFailed, std::string(spec.name) + " has no choice " + std::to_string(option)};
    return false;
  }
  value = option + 1;
  return true;
}

}  // namespace

// A null property set, a refused read or a missing property all count as not connected.
bool IsConnected(const Suites& suites, OfxPropertySetHandle clip_properties) {
  int connected = 0;
  return clip_properties != nullptr &&
         Properties(*suites.property, clip_properties)
             .GetInt(kOfxImageClipPropConnected, 0, connected) &&
         connected != 0;
}

// The lock covers only the pop. When the pool is empty, a fresh Worker is made outside the lock,
// so concurrent renders do not wait on one another's allocation.
std::unique_ptr<Worker> Instance::TakeWorker() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Worker> worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
  }
  return std::make_unique<Worker>();
}

// A worker given back here is handed out again by a later TakeWorker with its buffers as they were
// left.
void Instance::GiveBack(std::unique_ptr<Worker> worker) {
  const std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(worker));
}

// dropped is declared before the lock, so it is destroyed after the lock is released: the workers
// and their buffers are freed outside the mutex.
void Instance::DropIdleWorkers() {
  std::vector<std::unique_ptr<Worker>> dropped;
  const std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(idle_);
}

// The pointer is the one CreateInstance stored in the instance data property. A null or missing
// one means the instance was never created or was already destroyed.
Instance* InstanceOf(const Suites& suites, OfxImageEffectHandle effect, Failure& failure) {
  OfxPropertySetHandle set = nullptr;
  if (!EffectProperties(suites, effect, set, failure)) return nullptr;
  void* data = nullptr;
  if (!Properties(*suites.property, set).GetPointer(kOfxPropInstanceData, 0, data) ||
      data == nullptr) {
    failure = {kOfxStatFailed, "the effect has no instance (it was not created)"};
    return nullptr;
  }
  return static_cast<Instance*>(data);
}

// The order matters. First the context is checked, then a second create is refused, and the
// pointer is released only after the host accepts it; until then the unique_ptr frees the Instance
// on any failure.
OfxStatus CreateInstance(const Suites& suites, OfxImageEffectHandle effect, Failure& failure) {
  OfxPropertySetHandle set = nullptr;
  if (!EffectProperties(suites, effect, set, failure)) return kOfxStatFailed;
  const Properties properties(*suites.property, set);
  std::string_view name;
  Context context;
  if (!properties.GetString(kOfxImageEffectPropContext, 0, name) || !ParseContext(name, context)) {
    failure = {kOfxStatFailed, "the instance has no context this effect knows"};
    return kOfxStatFailed;
  }
  void* existing = nullptr;
  if (properties.GetPointer(kOfxPropInstanceData, 0, existing) && existing != nullptr) {
    failure = {kOfxStatFailed, "the instance was created already"};
    return kOfxStatFailed;
  }
  auto instance = std::make_unique<Instance>(context);
  if (!properties.SetPointer(kOfxPropInstanceData, 0, instance.get())) {
    failure = {kOfxStatFailed, "the host refused the instance data"};
    return kOfxStatFailed;
  }
  instance.release();
  return kOfxStatOK;
}

OfxStatus DestroyInstance(const Suites& suites, OfxImageEffectHandle effect, Failure& failure) {
  Instance* instance = InstanceOf(suites, effect, failure);
  if (instance == nullptr) return kOfxStatFailed;
  OfxPropertySetHandle set = nullptr;
  if (EffectProperties(suites, effect, set, failure)) {
    // Cleared before the delete, so that a host calling again finds nothing.
    Properties(*suites.property, set).SetPointer(kOfxPropInstanceData, 0, nullptr);
  }
  delete instance;
  return kOfxStatOK;
}

OfxStatus PurgeCaches(const Suites& suites, OfxImageEffectHandle effect, Failure& failure) {
  Instance* instance = InstanceOf(suites, effect, failure);
  if (instance == nullptr) return kOfxStatFailed;
  // Only idle workers go; a worker held by a running render returns to the pool through GiveBack
  // afterwards.
  instance->DropIdleWorkers();
  return kOfxStatOK;
}

// Tries denominators 1 to 65536 in order and takes the first whose rounded numerator divides back
// to exactly scale. For 0.75, denominators 1, 2 and 3 give 1/1, 2/2 and 2/3, none equal, and 4
// gives 3/4, which does. Numerators below 1 are skipped, so a scale such as 0.000001 passes over
// every denominator, rounds to 0 in the fallback too and returns false.
bool ScaleAsFraction(double scale, std::int32_t& numerator, std::uint32_t& denominator) {
  if (!std::isfinite(scale) || !(scale > 0.0)) return false;
  // Proxy scales are simple fractions (1/2, 1/3, 1/4, 3/4 ...): the first
  // denominator that gives the very same double is taken.
  constexpr std::uint32_t kMostDenominator = 1u << 16;
  for (std::uint32_t den = 1; den <= kMostDenominator; ++den) {
    const double num = std::round(scale * den);
    if (num < 1.0 || num > std::numeric_limits<std::int32_t>::max()) continue;
    if (num / static_cast<double>(den) == scale) {
      numerator = static_cast<std::int32_t>(num);
      denominator = den;
      return true;
    }
  }
  // Any other scale is drawn at the nearest 65536th: the strips' width is
  // then off by less than a part in 65536 of a pixel per pixel of width.
  const double num = std::round(scale * kMostDenominator);
  if (num < 1.0 || num > std::numeric_limits<std::int32_t>::max()) return false;
  numerator = static_cast<std::int32_t>(num);
  denominator = kMostDenominator;
  return true;
}

bool ReadParams(const Suites& suites, OfxImageEffectHandle effect, Context context, OfxTime time,
                double render_scale, RawParams& params, Failure& failure) {
  OfxParamSetHandle param_set = nullptr;
  if (suites.effect->getParamSet(effect, &param_set) != kOfxStatOK || param_set == nullptr) {
    failure = {kOfxStatFailed, "the host gave no parameter set"};
    return false;
  }
  // The render scale is turned into a fraction before any parameter is read, so a bad scale fails
  // the call without reading any parameter value.
  if (!ScaleAsFraction(render_scale, params.downsample_num, params.downsample_den)) {
    failure = {kOfxStatFailed,
               "the render scale " + std::to_string(render_scale) + " is not a positive number"};
    return false;
  }
  int mode = 0, direction_mode = 0, displace = 0;
  double completion = 0.0, width = 0.0, direction = 0.0;
  const bool transition = context == Context::kTransition;
  // In Transition, completion comes from the host's transition parameter, which DescribeInContext
  // defined in Completion's place.
  const char* completion_name =
      transition ? kOfxImageEffectTransitionParamName : NameOf(kParamCompletion);
  // Mode, Direction Mode and Displace are read as ints, and the other three as doubles. The first
  // value the host cannot give ends the read, with failure naming it.
  if (!GetParamValue(suites, param_set, NameOf(kParamMode), time, nullptr, &mode, failure) ||
      !GetParamValue(suites, param_set, completion_name, time, &completion, nullptr, failure) ||
      !GetParamValue(suites, param_set, NameOf(kParamWidth), time, &width, nullptr, failure) ||
      !GetParamValue(suites, param_set, NameOf(kParamDirectionMode), time, nullptr, &direction_mode,
                     failure) ||
      !GetParamValue(suites, param_set, NameOf(kParamDirection), time, &direction, nullptr,
                     failure) ||
      !GetParamValue(suites, param_set, NameOf(kParamDisplace), time, nullptr, &displace,
                     failure)) {
    return false;
  }
  // The host's Transition runs from 0 to 1 where Completion runs to 100.
  if (transition) completion *= ParamSpecFor(kParamCompletion).valid_max;
  if (!Choice(kParamMode, mode, params.mode, failure) ||
      !Choice(kParamDirectionMode, direction_mode, params.direction_mode, failure) ||
      !InRange(kParamCompletion, completion, failure) || !InRange(kParamWidth, width, failure) ||
      !InRange(kParamDirection, direction, failure)) {
    return false;
  }
  // Completion and Direction become 16.16 rounded to nearest, as the preview
  // tool and the frei0r transition store them. The engine takes the angle
  // modulo 360 anyway; taking it first keeps any number of turns within
  // 16.16 and, both being exact on the 16.16 grid, changes no result.
  params.completion = RoundToFixed(completion);
  params.width = width;
  // fmod keeps the sign, so 725 becomes 5 and -30 stays -30.
  params.direction = RoundToFixed(std::fmod(direction, 360.0));
  // Any nonzero checkbox value becomes 1.
  params.displace = displace != 0 ? 1 : 0;
  return true;
}

OfxStatus GetRegionOfDefinition(const Suites& suites, OfxImageEffectHandle effect,
                                OfxPropertySetHandle in_args, OfxPropertySetHandle out_args,
                                Failure& failure) {
  // The output region is the union of the wiped clip and the behind clip, at the time the host
  // asks for. The behind clip counts only where the context has one and, if it is optional, only
  // when it is connected.
  Instance* instance = InstanceOf(suites, effect, failure);
  if (instance == nullptr) return kOfxStatFailed;
  double time = 0.0;
  if (in_args == nullptr || out_args == nullptr ||
      !Properties(*suites.property, in_args).GetDouble(kOfxPropTime, 0, time)) {
    failure = {kOfxStatFailed, "the host gave no time for the region of definition"};
    return kOfxStatFailed;
  }
  const ContextClips clips = ClipsOf(instance->context());
  // Starts empty, so the first clip's bounds are taken whole; if no clip has a non-empty region,
  // the answer is {0,0,0,0}.
  OfxRectD region{0.0, 0.0, 0.0, 0.0};
  for (const char* name : {clips.wiped, clips.behind}) {
    if (name == nullptr) continue;
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle clip_properties = nullptr;
    if (!GetClip(suites, effect, name, clip, clip_properties, failure)) return kOfxStatFailed;
    // Comparing pointers is enough here, because name came from the same clips struct; an
    // unconnected optional Background adds nothing.
    if (name == clips.behind && clips.behind_optional && !IsConnected(suites, clip_properties)) {
      continue;
    }
    OfxRectD bounds{};
    if (suites.effect->clipGetRegionOfDefinition(clip, time, &bounds) != kOfxStatOK) {
      failure = {kOfxStatFailed, std::string("the host gave no region for the clip ") + name};
      return kOfxStatFailed;
    }
    UnionInto(bounds, region);
  }
  const double rect[] = {region.x1, region.y1, region.x2, region.y2};
  if (!Properties(*suites.property, out_args)
           .SetDoubleN(kOfxImageEffectPropRegionOfDefinition, 4, rect)) {
    failure = {kOfxStatFailed, "the host refused the region of definition"};
    return kOfxStatFailed;
  }
  return kOfxStatOK;
}

OfxStatus GetClipPreferences(const Suites& suites, OfxImageEffectHandle effect,
                             OfxPropertySetHandle out_args, Failure& failure) {
  // Asks for RGBA on each clip of the context, including an unconnected optional one. The output
  // is declared premultiplied if any of those clips reports premultiplied.
  Instance* instance = InstanceOf(suites, effect, failure);
  if (instance == nullptr) return kOfxStatFailed;
  if (out_args == nullptr) {
    failure = {kOfxStatFailed, "the host gave no clip preferences to fill"};
    return kOfxStatFailed;
  }
  const Properties out(*suites.property, out_args);
  const ContextClips clips = ClipsOf(instance->context());
  bool premultiplied = false;
  for (const char* name : {clips.wiped, clips.behind}) {
    if (name == nullptr) continue;
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle clip_properties = nullptr;
    if (!GetClip(suites, effect, name, clip, clip_properties, failure)) return kOfxStatFailed;
    // The standard names a clip's components preference as the prefix followed by the clip's name.
    const std::string components = std::string(kOfxImageClipPropComponentsPrefix) + name;
    if (!out.SetString(components.c_str(), 0, kOfxImageComponentRGBA)) {
      failure = {kOfxStatFailed, "the host refused " + components};
      return kOfxStatFailed;
    }
    std::string_view state;
    // A clip whose state cannot be read counts as not premultiplied.
    if (Properties(*suites.property, clip_properties)
            .GetString(kOfxImageEffectPropPreMultiplication, 0, state) &&
        state == kOfxImagePreMultiplied) {
      premultiplied = true;
    }
  }
  // The wipe makes transparent pixels, so the output is never opaque; it is
  // premultiplied when what comes in is.
  if (!out.SetString(kOfxImageEffectPropPreMultiplication, 0,
                     premultiplied ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied)) {
    failure = {kOfxStatFailed, "the host refused the output's premultiplication"};
    return kOfxStatFailed;
  }
  return kOfxStatOK;
}

}  // namespace quillmarch::ofx
