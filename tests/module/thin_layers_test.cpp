// Layers 30000 pixels long and 3 wide, lying and standing, at every depth:
// far from the small frames of the frame table, they reach 16.16 positions
// near the top of their range, where a displaced sample must be folded back
// into the image. The real module must draw them exactly as the engine does
// with the host's maths and sampler.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/module/module_session.h"

namespace quillmarch::module_test {
namespace {

using sim::Degrees;
using sim::Percent;

constexpr std::int32_t kLong = 30000;
constexpr std::int32_t kThin = 3;
constexpr std::uint8_t kOutputFill = 0x11;

struct Shape {
  const char* name;
  std::int32_t width, height;
};

const Shape kShapes[] = {{"lying", kLong, kThin}, {"standing", kThin, kLong}};

// Along the long side and across it, on both paths, so that the front, the
// strip borders and the displaced samples all run the layer's length.
struct ThinCase {
  const char* name;
  RawParams values;
};

const ThinCase kCases[] = {
    {"axis_along_displace", {.completion = Percent(40), .width = 4, .direction = Degrees(90)}},
    {"axis_back_to_left_displace",
     {.mode = kModeConstant,
      .completion = Percent(65),
      .width = 7,
      .direction_mode = kToLeft,
      .direction = Degrees(270)}},
    {"axis_across_displace", {.completion = Percent(55), .width = 1000, .direction = Degrees(0)}},
    {"oblique_displace", {.completion = Percent(35), .width = 6, .direction = Degrees(30)}},
    {"oblique_constant_to_left_displace",
     {.mode = kModeConstant,
      .completion = Percent(80),
      .width = 500,
      .direction_mode = kToLeft,
      .direction = Degrees(200)}},
    {"oblique_steep_no_displace",
     {.completion = Percent(50), .width = 4, .direction = Degrees(91), .displace = 0}},
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }
void PrintTo(const ThinCase& thin_case, std::ostream* out) { *out << thin_case.name; }

class ThinLayers : public ::testing::TestWithParam<std::tuple<Shape, ThinCase, Depth>> {};

TEST_P(ThinLayers, MatchTheEngineBitForBit) {
  const auto& [shape, thin_case, depth] = GetParam();
  ModuleSession session;
  sim::SimHost& host = session.host();
  session.SetUpEffect();
  session.SetParams(thin_case.values);
  // One pixel of padding per row, so that a stride taken from the wrong
  // world shows over the layer's whole length.
  PF_EffectWorld* input =
      host.MakeWorld(depth.format, shape.width, shape.height, (shape.width + 1) * depth.pixel_size);
  PF_EffectWorld* output = host.MakeWorld(depth.format, shape.width, shape.height,
                                          (shape.width + 2) * depth.pixel_size, kOutputFill);
  FillPattern(host, input);
  session.SetWorlds(input, output);

  const ModuleFrame frame = session.RenderFrame();
  ASSERT_EQ(frame.pre_render, PF_Err_NONE);
  ASSERT_EQ(frame.render, PF_Err_NONE);
  session.SetDownEffect();

  const WipeSettings settings = ReferenceSettings(host, thin_case.values);
  ASSERT_TRUE(frame.settings_written);
  EXPECT_TRUE(SameSettings(frame.settings, settings));
  const ReferenceRender reference(host, input, output, kOutputFill, settings);
  ASSERT_EQ(reference.result(), PF_Err_NONE);
  const std::vector<std::uint8_t> rendered = host.BytesOf(output);
  EXPECT_TRUE(
      SameBytes(rendered, host.BytesOf(reference.world()), output->rowbytes, depth.pixel_size));
  // The wipe is under way: the frame is neither the copy nor erased whole.
  EXPECT_NE(rendered, host.BytesOf(input));
  for (const std::string& problem : host.problems()) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, ThinLayers,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(kDepths)),
                         [](const auto& test_info) {
                           return std::string(std::get<0>(test_info.param).name) + "_" +
                                  std::get<1>(test_info.param).name + "_" +
                                  std::get<2>(test_info.param).name;
                         });

}  // namespace
}  // namespace quillmarch::module_test
