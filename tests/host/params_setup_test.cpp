// Parameter setup: the six definitions as the host receives them.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/fixed_point.h"
#include "engine/parameters.h"
#include "tests/host/expected_params.h"
#include "tests/host/host_test_support.h"

namespace quillmarch::test {
namespace {

using ::testing::IsEmpty;

using ParamsSetupTest = HostTest;

TEST_F(ParamsSetupTest, DeclaresSixParametersFieldByField) {
  // Preset to a value the handler would never choose, so the check below shows that a successful
  // setup writes the count itself.
  host.out_data().num_params = 99;
  ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  // Seven against six added definitions: the count the host is told also covers the layer at index
  // 0, which is never added.
  EXPECT_EQ(host.out_data().num_params, 7);

  const std::vector<ExpectedParam> expected = ExpectedParams();
  const std::vector<sim::AddedParam>& added = host.added_params();
  ASSERT_EQ(added.size(), expected.size());
  // Rows are compared in order, so a reordered declaration fails here as well as a changed field.
  for (std::size_t i = 0; i < added.size(); ++i) {
    SCOPED_TRACE(expected[i].def.name);
    // Every definition is passed -1 as its index rather than a position of its own.
    EXPECT_EQ(added[i].index_argument, -1);
    EXPECT_STREQ(added[i].def.name, expected[i].def.name);
    // Byte for byte: every field not set by hand is zero, padding included.
    EXPECT_EQ(BytesOf(added[i].def), BytesOf(expected[i].def));
    // Popup names and the checkbox label are compared as texts, because the simulated add_param
    // keeps copies and nulls their pointers in the stored definition.
    EXPECT_EQ(added[i].popup_names, expected[i].popup_names);
    EXPECT_EQ(added[i].checkbox_label, expected[i].checkbox_label);
  }
  // One name copy per definition, six in all.
  EXPECT_EQ(host.Calls(sim::Op::kStrcpy), 6);
}

// Parameter setup has no values of its own: each definition is its table
// row, converted as the host stores it. Checked against whatever the table
// holds, so a change there reaches the host unaltered.
TEST_F(ParamsSetupTest, TakesEveryDefinitionFromTheParameterTable) {
  ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  EXPECT_EQ(host.out_data().num_params, kParamCount);
  const std::vector<sim::AddedParam>& added = host.added_params();
  ASSERT_EQ(added.size(), std::size(kParamSpecs));
  for (std::size_t row = 0; row < added.size(); ++row) {
    const ParamSpec& spec = kParamSpecs[row];
    const PF_ParamDef& def = added[row].def;
    SCOPED_TRACE(spec.name);
    EXPECT_STREQ(def.name, spec.name);
    EXPECT_EQ(def.id, spec.index);
    // Each kind checks only the union member that kind fills.
    switch (spec.kind) {
      case ParamKind::kPopup:
        EXPECT_EQ(def.param_type, PF_Param_POPUP);
        EXPECT_EQ(def.u.popup.num_choices, spec.choice_count);
        // The current value starts out equal to the declared default, for every kind that has one.
        EXPECT_EQ(def.u.popup.default_value, DefaultChoice(spec.index));
        EXPECT_EQ(def.u.popup.value, DefaultChoice(spec.index));
        EXPECT_EQ(added[row].popup_names, spec.choices);
        break;
      case ParamKind::kFixedSlider:
        EXPECT_EQ(def.param_type, PF_Param_FIX_SLIDER);
        // Table bounds reach the host as fixed point by truncation, not rounding.
        EXPECT_EQ(def.u.fix_slider.valid_min, TruncateToFixed(spec.valid_min));
        EXPECT_EQ(def.u.fix_slider.valid_max, TruncateToFixed(spec.valid_max));
        EXPECT_EQ(def.u.fix_slider.slider_min, TruncateToFixed(spec.slider_min));
        EXPECT_EQ(def.u.fix_slider.slider_max, TruncateToFixed(spec.slider_max));
        EXPECT_EQ(def.u.fix_slider.default_value, DefaultFixed(spec.index));
        EXPECT_EQ(def.u.fix_slider.value, DefaultFixed(spec.index));
        EXPECT_EQ(def.u.fix_slider.precision, spec.precision);
        EXPECT_EQ(def.u.fix_slider.display_flags, spec.display_flags);
        break;
      case ParamKind::kFloatSlider:
        EXPECT_EQ(def.param_type, PF_Param_FLOAT_SLIDER);
        // Float slider bounds are only narrowed from double to float.
        EXPECT_EQ(def.u.float_slider.valid_min, static_cast<float>(spec.valid_min));
        EXPECT_EQ(def.u.float_slider.valid_max, static_cast<float>(spec.valid_max));
        EXPECT_EQ(def.u.float_slider.slider_min, static_cast<float>(spec.slider_min));
        EXPECT_EQ(def.u.float_slider.slider_max, static_cast<float>(spec.slider_max));
        EXPECT_EQ(def.u.float_slider.default_value, static_cast<float>(spec.default_value));
        EXPECT_EQ(def.u.float_slider.value, spec.default_value);
        EXPECT_EQ(def.u.float_slider.precision, spec.precision);
        EXPECT_EQ(def.u.float_slider.display_flags, spec.display_flags);
        EXPECT_EQ(def.u.float_slider.curve_tolerance, spec.curve_tolerance);
        break;
      case ParamKind::kAngle:
        EXPECT_EQ(def.param_type, PF_Param_ANGLE);
        EXPECT_EQ(def.u.angle.default_value, DefaultFixed(spec.index));
        EXPECT_EQ(def.u.angle.value, DefaultFixed(spec.index));
        break;
      case ParamKind::kCheckbox:
        EXPECT_EQ(def.param_type, PF_Param_CHECKBOX);
        EXPECT_EQ(def.u.checkbox.default_value, DefaultChoice(spec.index));
        EXPECT_EQ(def.u.checkbox.value, DefaultChoice(spec.index));
        break;
    }
  }
}

TEST_F(ParamsSetupTest, NeedsNoSuite) {
  // With no basic suite at all, setup must still succeed and acquire nothing.
  host.in_data().pica_basicP = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  EXPECT_EQ(host.Calls(sim::Op::kAcquireSuite), 0);
}

TEST_F(ParamsSetupTest, StopsAtTheFirstRefusedParameter) {
  host.out_data().num_params = 99;
  // FailOn counts from the next call, so the third add_param is refused with code 21; it reaches
  // the host but is not recorded.
  host.FailOn(sim::Op::kAddParam, 3, 21);
  // The host's code is passed back unchanged.
  EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), 21);
  ASSERT_EQ(host.added_params().size(), 2u);
  // The second recorded definition is Completion; nothing after the refused one is declared.
  EXPECT_STREQ(host.added_params()[1].def.name, "Completion");
  EXPECT_EQ(host.Calls(sim::Op::kAddParam), 3);
  // The count is written only after every parameter was added, so a failed setup leaves the preset
  // 99.
  EXPECT_EQ(host.out_data().num_params, 99);
}

// A name copy that did not happen would declare a parameter without a
// name: refused before the host sees it.
TEST_F(ParamsSetupTest, FailedNameCopyIsRefused) {
  host.out_data().num_params = 99;
  // The second strcpy returns a null pointer without copying; the second parameter never reaches
  // add_param, so only the first stays declared.
  host.FailOn(sim::Op::kStrcpy, 2);
  EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_BAD_CALLBACK_PARAM);
  ASSERT_EQ(host.added_params().size(), 1u);
  EXPECT_EQ(host.Calls(sim::Op::kAddParam), 1);
  EXPECT_EQ(host.out_data().num_params, 99);
}

TEST_F(ParamsSetupTest, MissingHostFunctionsAreRefused) {
  // Each missing function is checked before any name is copied or any definition added; the
  // add_param pointer is put back so the second run tests only the missing strcpy.
  const auto add_param = host.in_data().inter.add_param;
  host.in_data().inter.add_param = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_BAD_CALLBACK_PARAM);
  host.in_data().inter.add_param = add_param;
  host.utils().ansi.strcpy = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.Calls(sim::Op::kStrcpy), 0);
  EXPECT_TRUE(host.added_params().empty());
}

TEST_F(ParamsSetupTest, DeclaredDefaultsAreWhatAFreshInstanceRenders) {
  // Pre-render reads back the definitions the host keeps: with no value set,
  // a frame gets the declared defaults.
  ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  // No SetParams here, so every checkout falls back on the declared definitions.
  MakeWorlds(PF_PixelFormat_ARGB32, 8, 4);
  ASSERT_EQ(SendPreRender(Rect(0, 0, 8, 4)), PF_Err_NONE);
  // A default RawParams must derive the same settings, which ties its defaults to the parameter
  // table's.
  EXPECT_EQ(BytesOf(SettingsOfFrame()), BytesOf(DeriveWipeSettings(RawParams{}, &std::fmod)));
  EXPECT_EQ(host.FinishFrame(), PF_Err_NONE);
}

}  // namespace
}  // namespace quillmarch::test
