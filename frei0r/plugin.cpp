// The frei0r entry points: a mixer2 transition over the wipe engine. Hosts
// call these as plain C, so nothing may throw out of them, and every pointer
// and index they pass is checked before use.
#include <cstdint>
#include <memory>

#include "frei0r/transition_params.h"
#include "frei0r/wipe_transition.h"

// frei0r's header declares its functions without C linkage of their own.
// Everything else in the plug-in is hidden; these are what hosts look up.
extern "C" {
#pragma GCC visibility push(default)
#include <frei0r.h>
#pragma GCC visibility pop
}

using quillmarch::frei0r::kTransitionParamCount;
using quillmarch::frei0r::kTransitionParams;
using quillmarch::frei0r::TransitionParamType;
using quillmarch::frei0r::WipeTransition;

namespace {

WipeTransition* AsTransition(f0r_instance_t instance) {
  return static_cast<WipeTransition*>(instance);
}

bool IsParamIndex(int index) { return index >= 0 && index < kTransitionParamCount; }

}  // namespace

extern "C" {

// Nothing is shared between instances, so there is nothing to set up, and
// calling these more than once is harmless.
int f0r_init() { return 1; }
void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = "Quillmarch";
  info->author = "Teslobrin";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  // GStreamer refuses plug-ins that claim a newer frei0r than 1.
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 1;
  info->minor_version = 0;
  info->num_params = kTransitionParamCount;
  info->explanation =
      "Erases the first clip strip by strip and shows the second one behind it. Keyframe "
      "completion from 0 to 1 over the transition. Renders whole frames: do not let the host "
      "slice them (in MLT, leave the transition's threads property unset).";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr || !IsParamIndex(param_index)) return;
  const auto& spec = kTransitionParams[param_index];
  info->name = spec.name;
  info->type = spec.type == TransitionParamType::kBool ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
  info->explanation = spec.explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  try {
    return WipeTransition::Create(width, height).release();
  } catch (...) {
    return nullptr;
  }
}

void f0r_destruct(f0r_instance_t instance) { delete AsTransition(instance); }

// Both parameter types are doubles.
void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr) return;
  AsTransition(instance)->SetParam(param_index, *static_cast<const double*>(param));
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance == nullptr || param == nullptr || !IsParamIndex(param_index)) return;
  *static_cast<double*>(param) = AsTransition(instance)->Param(param_index);
}

void f0r_update2(f0r_instance_t instance, double /*time*/, const std::uint32_t* inframe1,
                 const std::uint32_t* inframe2, const std::uint32_t* /*inframe3*/,
                 std::uint32_t* outframe) {
  if (instance == nullptr) return;
  // The time is the host's clock, not the transition's progress: hosts
  // keyframe the completion instead.
  try {
    AsTransition(instance)->Update(inframe1, inframe2, outframe);
  } catch (...) {
    // Nothing in a frame is known to throw; should it, the host lives on.
  }
}

// Hosts never call this on a mixer; one that does gets the wipe of its one
// frame over nothing.
void f0r_update(f0r_instance_t instance, double time, const std::uint32_t* inframe,
                std::uint32_t* outframe) {
  f0r_update2(instance, time, inframe, nullptr, nullptr, outframe);
}

}  // extern "C"
