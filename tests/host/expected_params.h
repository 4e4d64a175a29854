// The six parameter definitions as the host must receive them at parameter
// setup, written out by hand rather than taken from the parameter table, so
// that a wrong row in the table shows. Shared by the host-layer tests and
// the module tests under Wine; plain C++, no test framework.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/host_interface.h"

namespace quillmarch::test {

/// One definition with every byte that is not set here zero, padding
/// included, and the texts its pointers name (which a host copies; the
/// simulated host keeps the copies and nulls the pointers in its record).
struct ExpectedParam {
  PF_ParamDef def;
  std::string popup_names;
  std::string checkbox_label;
};

inline PF_ParamDef ClearedDefinition(PF_ParamType type, std::int32_t id, const char* name) {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof(def));
  def.param_type = type;
  def.id = id;
  std::strcpy(def.name, name);
  return def;
}

inline std::vector<ExpectedParam> ExpectedParams() {
  std::vector<ExpectedParam> params;

  PF_ParamDef mode = ClearedDefinition(PF_Param_POPUP, 1, "Mode");
  mode.u.popup.value = 1;
  mode.u.popup.num_choices = 2;
  mode.u.popup.default_value = 1;
  params.push_back({mode, "Normal|Constant", ""});

  PF_ParamDef completion = ClearedDefinition(PF_Param_FIX_SLIDER, 2, "Completion");
  completion.u.fix_slider.valid_max = 0x640000;
  completion.u.fix_slider.slider_max = 0x640000;
  completion.u.fix_slider.precision = 1;
  completion.u.fix_slider.display_flags = PF_ValueDisplayFlag_PERCENT;
  params.push_back({completion, "", ""});

  PF_ParamDef width = ClearedDefinition(PF_Param_FLOAT_SLIDER, 3, "Width");
  width.u.float_slider.value = 20.0;
  width.u.float_slider.valid_min = 4.0f;
  width.u.float_slider.valid_max = 1000.0f;
  width.u.float_slider.slider_min = 4.0f;
  width.u.float_slider.slider_max = 100.0f;
  width.u.float_slider.default_value = 20.0f;
  width.u.float_slider.precision = 2;
  width.u.float_slider.curve_tolerance = 0.05f;
  params.push_back({width, "", ""});

  PF_ParamDef direction_mode = ClearedDefinition(PF_Param_POPUP, 4, "Direction Mode");
  direction_mode.u.popup.value = 1;
  direction_mode.u.popup.num_choices = 2;
  direction_mode.u.popup.default_value = 1;
  params.push_back({direction_mode, "To Right|To Left", ""});

  PF_ParamDef direction = ClearedDefinition(PF_Param_ANGLE, 5, "Direction");
  direction.u.angle.value = 0x5A0000;
  direction.u.angle.default_value = 0x5A0000;
  params.push_back({direction, "", ""});

  PF_ParamDef displace = ClearedDefinition(PF_Param_CHECKBOX, 6, "Displace");
  displace.u.checkbox.value = 1;
  displace.u.checkbox.default_value = 1;
  params.push_back({displace, "", ""});
  return params;
}

}  // namespace quillmarch::test
