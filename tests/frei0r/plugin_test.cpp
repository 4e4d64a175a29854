// quillmarch.so loaded with dlopen, as MLT and GStreamer load it, and driven
// through nothing but its f0r_ functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/composite.h"
#include "engine/parameters.h"
#include "engine/standalone_host.h"
#include "engine/wipe_engine.h"

extern "C" {
#include <frei0r.h>
}

namespace quillmarch {
namespace {

// The plug-in's entry points, looked up by name.
struct Plugin {
  // Handle from dlopen; TearDownTestSuite closes it, and only after f0r_deinit has run.
  void* library = nullptr;
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*get_plugin_info)(f0r_plugin_info_t*) = nullptr;
  void (*get_param_info)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*set_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*get_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  // The one-input entry point, which a host may call on a mixer. The
  // MissingFramesCountAsTransparent test expects it to wipe the single frame over nothing.
  void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*) = nullptr;
  // The three-input mixer entry point. The tests always pass null as the third input, because a
  // two-input mixer reads only the first two.
  void (*update2)(f0r_instance_t, double, const std::uint32_t*, const std::uint32_t*,
                  const std::uint32_t*, std::uint32_t*) = nullptr;
};

// An ASSERT inside this void helper returns only from Find. The failure is still recorded, and
// SetUpTestSuite goes on to the next lookup.
template <typename Function>
void Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  ASSERT_NE(function, nullptr) << "quillmarch.so does not export " << name;
}

class PluginTest : public ::testing::Test {
 protected:
  // Runs once per test suite, so it runs again for PluginFrameTest, which inherits it. Every test
  // then shares the loaded library and its one successful f0r_init.
  static void SetUpTestSuite() {
    // RTLD_LOCAL, as hosts load plug-ins: nothing of ours may need to be
    // visible to anything else.
    plugin_.library = dlopen(QUILLMARCH_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin_.library, nullptr) << dlerror();
    Find(plugin_.library, "f0r_init", plugin_.init);
    Find(plugin_.library, "f0r_deinit", plugin_.deinit);
    Find(plugin_.library, "f0r_get_plugin_info", plugin_.get_plugin_info);
    Find(plugin_.library, "f0r_get_param_info", plugin_.get_param_info);
    Find(plugin_.library, "f0r_construct", plugin_.construct);
    Find(plugin_.library, "f0r_destruct", plugin_.destruct);
    Find(plugin_.library, "f0r_set_param_value", plugin_.set_param_value);
    Find(plugin_.library, "f0r_get_param_value", plugin_.get_param_value);
    Find(plugin_.library, "f0r_update", plugin_.update);
    Find(plugin_.library, "f0r_update2", plugin_.update2);
    // frei0r hosts must call f0r_init before any f0r_construct, and a result of 1 means it
    // succeeded.
    ASSERT_EQ(plugin_.init(), 1);
  }
  // Each step is guarded because SetUpTestSuite may have stopped before the library loaded or
  // before f0r_deinit was found.
  static void TearDownTestSuite() {
    if (plugin_.deinit != nullptr) plugin_.deinit();
    if (plugin_.library != nullptr) dlclose(plugin_.library);
  }
  // If the suite setup failed, update2 is still null, and each test stops here instead of calling
  // through a null pointer.
  void SetUp() override { ASSERT_NE(plugin_.update2, nullptr) << "the plug-in did not load"; }

  // Static, so the library is opened and looked up once and not for each test.
  static Plugin plugin_;
};

Plugin PluginTest::plugin_;

// An instance that is destroyed with the test.
class Instance {
 public:
  // construct may return null for sizes the plug-in refuses. The destructor and the tests both
  // check for that.
  Instance(const Plugin& plugin, unsigned width, unsigned height)
      : plugin_(plugin), handle_(plugin.construct(width, height)) {}
  // Skipping null keeps a refused construction from being passed on to f0r_destruct.
  ~Instance() {
    if (handle_ != nullptr) plugin_.destruct(handle_);
  }
  // Copying is disabled so that each handle is destroyed exactly once.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  f0r_instance_t handle() const { return handle_; }
  // frei0r passes parameter values by pointer. A double is the type for both F0R_PARAM_DOUBLE and
  // F0R_PARAM_BOOL.
  void Set(int index, double value) { plugin_.set_param_value(handle_, &value, index); }
  // The value starts at -7.0, which no in-range parameter can hold. A call that writes nothing
  // therefore shows up, as IgnoresParameterIndicesOutOfRange checks.
  double Get(int index) const {
    double value = -7.0;
    plugin_.get_param_value(handle_, &value, index);
    return value;
  }
  // Always mixes exactly two inputs, with the third frei0r input left null.
  void Update(const std::uint32_t* in1, const std::uint32_t* in2, std::uint32_t* out) {
    plugin_.update2(handle_, 12.5, in1, in2, nullptr, out);
  }

 private:
  // Refers to the static PluginTest::plugin_, which outlives every Instance.
  const Plugin& plugin_;
  f0r_instance_t handle_;
};

// A frame as hosts hand it: w × h RGBA8888 pixels, R, G, B, A in memory.
using Frame = std::vector<std::uint32_t>;

// Reinterprets each 32-bit pixel as its four bytes in memory, which hosts fill in the order R, G,
// B, A whatever the machine's endianness.
std::uint8_t* Bytes(Frame& frame) { return reinterpret_cast<std::uint8_t*>(frame.data()); }
const std::uint8_t* Bytes(const Frame& frame) {
  return reinterpret_cast<const std::uint8_t*>(frame.data());
}

// Every alpha level, colour under zero alpha, and the four channels of a
// pixel all different, so that a channel swap or a premultiplication shows.
Frame Pattern(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  // A zero width or height gives an empty frame.
  Frame frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // A linear congruential step. A fixed seed makes the same frame on every run, and seeds 1 and
    // 2 give the outgoing and incoming frames of a case.
    state = state * 1664525u + 1013904223u;
    std::uint8_t* pixel = Bytes(frame) + 4 * i;
    pixel[0] = static_cast<std::uint8_t>(state >> 24);
    // Green follows the pixel index instead of the generator, so it differs from red and blue in
    // most pixels.
    pixel[1] = static_cast<std::uint8_t>(i * 7 + seed);
    pixel[2] = static_cast<std::uint8_t>(state >> 16);
    // Mostly opaque, as clips are, with every other alpha level among them.
    pixel[3] = (i % 3 == 0) ? static_cast<std::uint8_t>(i * 13 + seed) : 255;
  }
  // Pixels with i % 3 == 0 get alpha i * 13 + seed modulo 256, which runs through many alpha
  // levels. All other pixels are opaque.
  return frame;
}

// Converts the host's byte order to the engine's pixel. The brace order lists alpha first, and
// Store writes the fields back by name in memory order.
Pixel8 PixelAt(const Frame& frame, std::size_t i) {
  const std::uint8_t* rgba = Bytes(frame) + 4 * i;
  return {rgba[3], rgba[0], rgba[1], rgba[2]};
}

// The inverse of PixelAt, so a pixel read and stored unchanged round-trips byte for byte.
void Store(const Pixel8& pixel, Frame& frame, std::size_t i) {
  std::uint8_t* rgba = Bytes(frame) + 4 * i;
  rgba[0] = pixel.red;
  rgba[1] = pixel.green;
  rgba[2] = pixel.blue;
  rgba[3] = pixel.alpha;
}

// The effect's parameters in its own units, as the preview tool takes them.
struct Settings {
  // A percentage of completion, 0 to 100.
  double percent = 0.0;
  // Strip width in pixels. 20 is RawParams' default, which
  // DescribesEveryParameterAndStartsAtTheEffectsDefaults checks against the plug-in's 0.02.
  double pixels = 20.0;
  // Degrees. 90 maps to the plug-in's default direction of 0.25.
  double degrees = 90.0;
  bool constant = false;
  bool to_left = false;
  bool displace = true;
};

// Maps each setting to the plug-in's 0 to 1 range. For example, 20 pixels / 1000 gives 0.02, 90
// degrees / 360 gives 0.25, and 30 percent / 100 gives 0.3. Booleans become 0.0 or 1.0.
void Apply(Instance& instance, const Settings& settings) {
  instance.Set(0, settings.percent / 100.0);
  instance.Set(1, settings.pixels / 1000.0);
  instance.Set(2, settings.degrees / 360.0);
  instance.Set(3, settings.constant ? 1.0 : 0.0);
  instance.Set(4, settings.to_left ? 1.0 : 0.0);
  instance.Set(5, settings.displace ? 1.0 : 0.0);
}

// What `quillmarch render --over` draws: values stored as 16.16 rounded to
// nearest, the engine's wipe at 8 bits, then "over" the second frame.
Frame Expected(const Settings& settings, std::int32_t width, std::int32_t height,
               const Frame& outgoing, const Frame& incoming) {
  // The outgoing frame converted to engine pixels. It becomes the input view of the wipe.
  std::vector<Pixel8> input(outgoing.size());
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = PixelAt(outgoing, i);
  // The output starts as a copy of the input, and RenderWipe then writes into it through the out
  // view.
  std::vector<Pixel8> wiped = input;
  RawParams raw;
  raw.mode = settings.constant ? kModeConstant : kModeNormal;
  // Completion and direction go through RoundToFixed, as the preview tool stores them, while width
  // is passed as given. This keeps the reference equal to what the plug-in draws from the same
  // numbers.
  raw.completion = RoundToFixed(settings.percent);
  raw.width = settings.pixels;
  raw.direction_mode = settings.to_left ? kToLeft : kToRight;
  raw.direction = RoundToFixed(settings.degrees);
  raw.displace = settings.displace ? 1 : 0;
  // Width is also given as the row stride, because the frames are tightly packed rows.
  const WorldView in{input.data(), width, height, width, PixelDepth::Depth8};
  const WorldView out{wiped.data(), width, height, width, PixelDepth::Depth8};
  StandaloneHost host(in);
  // A failed render is reported here, and the comparison that follows then shows which pixels
  // differ.
  EXPECT_EQ(RenderWipe(DeriveWipeSettings(raw), in, out, host), kErrNone);
  Frame result(outgoing.size());
  // Puts each wiped pixel over the matching incoming pixel, which is what the plug-in must output.
  for (std::size_t i = 0; i < result.size(); ++i) {
    Store(CompositeOver(wiped[i], PixelAt(incoming, i)), result, i);
  }
  return result;
}

// The result with no wipe at all: the first frame composited straight over the second. This is
// what completion 0 must give.
Frame OverOnly(const Frame& top, const Frame& bottom) {
  Frame result(top.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    Store(CompositeOver(PixelAt(top, i), PixelAt(bottom, i)), result, i);
  }
  return result;
}

// Index of the first differing pixel and both values, for a readable failure.
std::string FirstDifference(const Frame& actual, const Frame& expected, std::int32_t width) {
  // Sizes are compared first, so the loop below never reads past the shorter frame.
  if (actual.size() != expected.size()) return "sizes differ";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // Whole 32-bit pixels are compared, so a difference in any channel is caught.
    if (actual[i] != expected[i]) {
      char text[128];
      // On a little-endian machine the byte swap makes the hex read as the R, G, B, A bytes in
      // memory order. For example, bytes 10 20 30 40 print as 10203040.
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): RGBA bytes %08x, expected %08x",
                    i % static_cast<std::size_t>(width), i / static_cast<std::size_t>(width),
                    __builtin_bswap32(actual[i]), __builtin_bswap32(expected[i]));
      return text;
    }
  }
  return "";
}

// Checks the metadata a host reads before constructing anything. F0R_PLUGIN_TYPE_MIXER2 is the
// frei0r type for a two-input mixer.
TEST_F(PluginTest, DescribesItselfAsAnRgbaMixer) {
  f0r_plugin_info_t info{};
  plugin_.get_plugin_info(&info);
  EXPECT_STREQ(info.name, "Quillmarch");
  EXPECT_STREQ(info.author, "Teslobrin");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  // GStreamer refuses anything above 1.
  EXPECT_EQ(info.frei0r_version, 1);
  EXPECT_EQ(info.major_version, 1);
  EXPECT_EQ(info.minor_version, 0);
  // Must equal the number of rows in kParamRows and the number of parameters Apply sets.
  EXPECT_EQ(info.num_params, 6);
  ASSERT_NE(info.explanation, nullptr);
  EXPECT_GT(std::strlen(info.explanation), 0u);
}

// One expected parameter description. The default is compared with == because the plug-in must
// return it exactly.
struct ParamRow {
  const char* name;
  int type;
  double default_value;
};

// Names are what MLT and GStreamer users type; defaults are the effect's.
constexpr ParamRow kParamRows[] = {
    {"completion", F0R_PARAM_DOUBLE, 0.0}, {"width", F0R_PARAM_DOUBLE, 0.02},
    {"direction", F0R_PARAM_DOUBLE, 0.25}, {"constant", F0R_PARAM_BOOL, 0.0},
    {"to left", F0R_PARAM_BOOL, 0.0},      {"displace", F0R_PARAM_BOOL, 1.0},
};

// Parameter info is global, but defaults come from a fresh instance, which must start at these
// values before any Set.
TEST_F(PluginTest, DescribesEveryParameterAndStartsAtTheEffectsDefaults) {
  Instance instance(plugin_, 16, 8);
  ASSERT_NE(instance.handle(), nullptr);
  for (int index = 0; index < 6; ++index) {
    SCOPED_TRACE(kParamRows[index].name);
    f0r_param_info_t info{};
    plugin_.get_param_info(&info, index);
    EXPECT_STREQ(info.name, kParamRows[index].name);
    EXPECT_EQ(info.type, kParamRows[index].type);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::strlen(info.explanation), 0u);
    EXPECT_EQ(instance.Get(index), kParamRows[index].default_value);
  }
  // The default width must come back as the effect's 20 pixels exactly, not
  // as a neighbour of it.
  EXPECT_EQ(instance.Get(1) * 1000.0, RawParams{}.width);
}

// A call with an index outside 0 to 5 must write nothing and must not change any valid parameter.
// INT_MIN is included because it overflows any negation or subtraction done on the index.
TEST_F(PluginTest, IgnoresParameterIndicesOutOfRange) {
  Instance instance(plugin_, 16, 8);
  for (int index : {-1, 6, 1000, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(index);
    // The sentinel name and type show whether get_param_info wrote anything.
    f0r_param_info_t info{"untouched", 77, "untouched"};
    plugin_.get_param_info(&info, index);
    EXPECT_STREQ(info.name, "untouched");
    EXPECT_EQ(info.type, 77);
    instance.Set(index, 0.5);
    EXPECT_EQ(instance.Get(index), -7.0);  // left as the caller had it
  }
  // Confirms that the out-of-range Sets above did not land on a real parameter.
  for (int index = 0; index < 6; ++index) {
    EXPECT_EQ(instance.Get(index), kParamRows[index].default_value);
  }
  // These calls have nothing to check. The test passes if null pointers do not crash the plug-in.
  plugin_.get_plugin_info(nullptr);
  plugin_.get_param_info(nullptr, 0);
  plugin_.set_param_value(instance.handle(), nullptr, 0);
  plugin_.get_param_value(instance.handle(), nullptr, 0);
}

// Applied to all six parameters, including the booleans. A boolean therefore keeps the clamped
// double, and 0.3 reads back as 0.3 and not as 0.
TEST_F(PluginTest, KeepsValuesWithinZeroToOneAndRefusesNaN) {
  struct Row {
    double given;
    double kept;
  };
  // MLT passes typed values through unclamped.
  const Row rows[] = {{0.3, 0.3},
                      {1.5, 1.0},
                      {-0.25, 0.0},
                      {std::numeric_limits<double>::infinity(), 1.0},
                      {-std::numeric_limits<double>::infinity(), 0.0},
                      {std::nan(""), 0.0}};  // NaN leaves the previous value
  // The rows run in order on one instance. The NaN row follows the -infinity row, which left 0.0,
  // so the 0.0 expected for NaN is that previous value.
  Instance instance(plugin_, 16, 8);
  for (int index = 0; index < 6; ++index) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "parameter " << index << " given " << row.given);
      instance.Set(index, row.given);
      EXPECT_EQ(instance.Get(index), row.kept);
    }
  }
}

// One frame test: a name for the trace and the test name, a frame size, and the settings given to
// Apply and to Expected.
struct FrameCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  Settings settings;
};

// Both paths of the engine (axis-aligned and oblique), each switch, odd
// sizes and single rows and columns.
const FrameCase kFrameCases[] = {
    {"right, 64 x 48", 64, 48, {30.0, 20.0, 90.0, false, false, true}},
    {"oblique odd size", 37, 29, {50.0, 7.8125, 36.0, false, false, true}},
    {"oblique constant to left", 37, 29, {30.0, 7.8125, 36.0, true, true, true}},
    {"steep without displace", 33, 17, {77.0, 4.0, 135.0, false, false, false}},
    {"down, constant", 64, 48, {62.5, 12.0, 180.0, true, false, true}},
    {"left, to left", 21, 40, {45.0, 6.0, 270.0, false, true, true}},
    {"up", 8, 8, {12.0, 4.0, 0.0, false, false, true}},
    {"fraction of a percent", 64, 48, {33.3333, 20.0, 200.5, false, false, true}},
    {"one row", 9, 1, {50.0, 4.0, 60.0, false, false, true}},
    {"one column", 1, 7, {50.0, 4.0, 60.0, true, true, true}},
    {"one pixel", 1, 1, {50.0, 4.0, 60.0, false, false, true}},
    {"widest strips", 64, 48, {50.0, 1000.0, 300.0, false, false, true}},
};

// Reuses PluginTest's shared library with one FrameCase per instantiation.
class PluginFrameTest : public PluginTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(PluginFrameTest, EqualsTheEnginesWipeOverTheSecondFrame) {
  const FrameCase& c = GetParam();
  const Frame outgoing = Pattern(c.width, c.height, 1);
  const Frame incoming = Pattern(c.width, c.height, 2);
  Instance instance(plugin_, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
  ASSERT_NE(instance.handle(), nullptr);
  Apply(instance, c.settings);
  // out is filled with a value no frame pixel is expected to hold. Any pixel the plug-in does not
  // write then differs from Expected.
  Frame out(outgoing.size(), 0xdeadbeef);
  instance.Update(outgoing.data(), incoming.data(), out.data());
  // The reference is computed once and reused for the in-place runs below. The same instance must
  // therefore give the same frame on every Update with unchanged settings.
  const Frame expected = Expected(c.settings, c.width, c.height, outgoing, incoming);
  EXPECT_EQ(FirstDifference(out, expected, c.width), "");

  // Hosts may hand either input as the output.
  Frame in_place = incoming;
  // The output aliases the incoming frame, so the plug-in must not overwrite an incoming pixel
  // before it has read it.
  instance.Update(outgoing.data(), in_place.data(), in_place.data());
  EXPECT_EQ(FirstDifference(in_place, expected, c.width), "") << "output is the second input";
  in_place = outgoing;
  // The output now aliases the outgoing frame, the one the wipe reads.
  instance.Update(in_place.data(), incoming.data(), in_place.data());
  EXPECT_EQ(FirstDifference(in_place, expected, c.width), "") << "output is the first input";
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// For example, "right, 64 x 48" becomes right__64_x_48.
INSTANTIATE_TEST_SUITE_P(Cases, PluginFrameTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& case_info) {
                           std::string name = case_info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Covers the four axis-aligned directions and two oblique ones, with and without displacement. At
// both ends of the range the wipe must not depend on these settings.
TEST_F(PluginTest, ShowsTheFirstFrameOverTheSecondAtZeroAndTheSecondAtOne) {
  const std::int32_t width = 37, height = 29;
  const Frame outgoing = Pattern(width, height, 3);
  const Frame incoming = Pattern(width, height, 4);
  for (double degrees : {0.0, 90.0, 180.0, 270.0, 36.0, 300.0}) {
    for (bool displace : {false, true}) {
      SCOPED_TRACE(testing::Message() << degrees << " degrees, displace " << displace);
      // A fresh instance for each combination, so no state carries over from the previous one.
      Instance instance(plugin_, width, height);
      Settings settings;
      settings.degrees = degrees;
      settings.displace = displace;
      Apply(instance, settings);
      Frame out(outgoing.size());
      instance.Update(outgoing.data(), incoming.data(), out.data());
      // Settings default to 0 percent, so the first frame must appear unchanged over the second.
      EXPECT_EQ(FirstDifference(out, OverOnly(outgoing, incoming), width), "") << "completion 0";
      instance.Set(0, 1.0);
      instance.Update(outgoing.data(), incoming.data(), out.data());
      // At completion 1 the first frame must be gone entirely, leaving exactly the incoming frame.
      EXPECT_EQ(FirstDifference(out, incoming, width), "") << "completion 1";
    }
  }
}

// 0.49999999999999994 is the largest double below 0.5. The output must match "off" at that value
// and "on" at exactly 0.5.
TEST_F(PluginTest, BooleansAreOnFromOneHalf) {
  const std::int32_t width = 37, height = 29;
  const Frame outgoing = Pattern(width, height, 5);
  const Frame incoming = Pattern(width, height, 6);
  const Settings off{50.0, 7.8125, 36.0, false, false, false};
  const Settings on{50.0, 7.8125, 36.0, true, true, true};
  Instance instance(plugin_, width, height);
  Apply(instance, off);
  Frame out(outgoing.size());
  // Indices 3 to 5 are the three booleans: constant, to left and displace.
  for (int index = 3; index < 6; ++index) instance.Set(index, 0.49999999999999994);
  instance.Update(outgoing.data(), incoming.data(), out.data());
  EXPECT_EQ(FirstDifference(out, Expected(off, width, height, outgoing, incoming), width), "");
  for (int index = 3; index < 6; ++index) instance.Set(index, 0.5);
  instance.Update(outgoing.data(), incoming.data(), out.data());
  EXPECT_EQ(FirstDifference(out, Expected(on, width, height, outgoing, incoming), width), "");
}

// Two instances with different settings and sizes must not affect one another, even after a second
// f0r_init.
TEST_F(PluginTest, InstancesShareNothing) {
  const std::int32_t width = 37, height = 29;
  const Frame outgoing = Pattern(width, height, 7);
  const Frame incoming = Pattern(width, height, 8);
  const Settings first{40.0, 7.8125, 36.0, false, false, true};
  const Settings second{70.0, 5.0, 120.0, true, true, false};
  // f0r_init again, as a second host in the same process would.
  ASSERT_EQ(plugin_.init(), 1);
  Instance one(plugin_, width, height);
  Instance two(plugin_, width, height);
  Instance smaller(plugin_, 8, 8);
  Apply(one, first);
  Apply(two, second);
  Frame out_one(outgoing.size()), out_two(outgoing.size());
  // The second instance renders first, so shared state left by the last render would show up in
  // the first one's output.
  two.Update(outgoing.data(), incoming.data(), out_two.data());
  one.Update(outgoing.data(), incoming.data(), out_one.data());
  EXPECT_EQ(FirstDifference(out_one, Expected(first, width, height, outgoing, incoming), width),
            "");
  EXPECT_EQ(FirstDifference(out_two, Expected(second, width, height, outgoing, incoming), width),
            "");
  // smaller never had Apply called, so its completion must still be the default 0.
  EXPECT_EQ(smaller.Get(0), 0.0);
}

// A null input frame must act as a fully transparent frame, and a null output must be ignored.
TEST_F(PluginTest, MissingFramesCountAsTransparent) {
  const std::int32_t width = 37, height = 29;
  const Frame outgoing = Pattern(width, height, 9);
  const Frame incoming = Pattern(width, height, 10);
  const Frame transparent(outgoing.size(), 0);
  const Settings settings{50.0, 7.8125, 36.0, false, false, true};
  Instance instance(plugin_, width, height);
  Apply(instance, settings);
  Frame out(outgoing.size());

  // With no first frame the wipe has nothing to draw, and "over" leaves the incoming frame
  // unchanged.
  instance.Update(nullptr, incoming.data(), out.data());
  EXPECT_EQ(FirstDifference(out, incoming, width), "") << "no first frame";
  instance.Update(outgoing.data(), nullptr, out.data());
  EXPECT_EQ(FirstDifference(out, Expected(settings, width, height, outgoing, transparent), width),
            "")
      << "no second frame";
  // Both inputs missing gives all-zero pixels.
  instance.Update(nullptr, nullptr, out.data());
  EXPECT_EQ(FirstDifference(out, transparent, width), "") << "no frames";
  // There is nothing to compare here. The call must simply return without writing.
  instance.Update(outgoing.data(), incoming.data(), nullptr);

  // A host that calls f0r_update on a mixer gets the wipe over nothing.
  plugin_.update(instance.handle(), 0.0, outgoing.data(), out.data());
  EXPECT_EQ(FirstDifference(out, Expected(settings, width, height, outgoing, transparent), width),
            "");
}

// construct must return null for widths of 32769 and heights of 0x80000000. Every entry point must
// accept a null instance.
TEST_F(PluginTest, RefusesSizesTheEngineCannotDrawAndSurvivesNoInstance) {
  EXPECT_EQ(plugin_.construct(32769, 8), nullptr);
  EXPECT_EQ(plugin_.construct(8, 0x80000000u), nullptr);
  // A zero size has no pixels: nothing is drawn, nothing is written.
  for (auto [width, height] : {std::pair{0u, 0u}, std::pair{0u, 48u}, std::pair{64u, 0u}}) {
    Instance empty(plugin_, width, height);
    ASSERT_NE(empty.handle(), nullptr);
    std::uint32_t sentinel[4] = {1, 2, 3, 4};
    // All three pointers are the same small array, so any write would change sentinel[0].
    empty.Update(sentinel, sentinel, sentinel);
    EXPECT_EQ(sentinel[0], 1u);
  }

  std::uint32_t frame[64] = {};
  double value = 0.5;
  // Each call below takes a null instance. The only checked effect is that get_param_value leaves
  // value at 0.5.
  plugin_.destruct(nullptr);
  plugin_.set_param_value(nullptr, &value, 0);
  plugin_.get_param_value(nullptr, &value, 0);
  EXPECT_EQ(value, 0.5);
  plugin_.update2(nullptr, 0.0, frame, frame, nullptr, frame);
  plugin_.update(nullptr, 0.0, frame, frame);
}

// Lists the library's dynamic symbols with nm and keeps only those of defined code or data kinds.
// The sorted list must be exactly the ten frei0r entry points.
TEST_F(PluginTest, ExportsOnlyTheFrei0rFunctions) {
  FILE* pipe = popen("nm -D --defined-only '" QUILLMARCH_FREI0R_PLUGIN "'", "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // Each nm line reads address, kind letter, name. Lines with fewer fields leave kind empty and
    // are skipped.
    fields >> address >> kind >> name;
    if (kind == "T" || kind == "D" || kind == "B" || kind == "W" || kind == "V" || kind == "R") {
      exported.push_back(name);
    }
  }
  ASSERT_EQ(pclose(pipe), 0) << "nm failed";
  std::sort(exported.begin(), exported.end());
  // Already in sorted order, so it compares directly with the sorted exported list.
  const std::vector<std::string> expected = {
      "f0r_construct",       "f0r_deinit",          "f0r_destruct", "f0r_get_param_info",
      "f0r_get_param_value", "f0r_get_plugin_info", "f0r_init",     "f0r_set_param_value",
      "f0r_update",          "f0r_update2"};
  EXPECT_EQ(exported, expected);
}

// The Kdenlive description: one <parameter> per plug-in parameter, by index,
// in the effect's own units (Kdenlive divides by `factor` before MLT).
std::string ReadFile(const char* path) {
  // A file that cannot be opened gives an empty string, which the Kdenlive test reports as
  // unreadable.
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The attributes of one start tag, name="value" each. (std::regex would do,
// but GCC 12 warns falsely about its insides in the sanitizer build.)
std::map<std::string, std::string> Attributes(const std::string& tag) {
  std::map<std::string, std::string> attributes;
  std::size_t at = 0;
  while ((at = tag.find("=\"", at)) != std::string::npos) {
    const std::size_t name_start = tag.find_last_of(" \n", at) + 1;
    const std::size_t value_end = tag.find('"', at + 2);
    // An unterminated value ends parsing and keeps the attributes found so far.
    if (value_end == std::string::npos) break;
    attributes[tag.substr(name_start, at - name_start)] = tag.substr(at + 2, value_end - at - 2);
    // The search resumes after the closing quote, so an = inside a value is skipped.
    at = value_end + 1;
  }
  return attributes;
}

// Each <parameter>'s attributes and the text of its <name>, in order.
std::vector<std::pair<std::map<std::string, std::string>, std::string>> Parameters(
    const std::string& xml) {
  std::vector<std::pair<std::map<std::string, std::string>, std::string>> parameters;
  std::size_t at = 0;
  while ((at = xml.find("<parameter ", at)) != std::string::npos) {
    const std::size_t tag_end = xml.find('>', at);
    const std::size_t name_start = xml.find("<name>", tag_end);
    const std::size_t name_end = xml.find("</name>", name_start);
    // A missing name_start makes the following find return npos too, so this one check covers all
    // three searches.
    if (tag_end == std::string::npos || name_end == std::string::npos) break;
    // 6 is the length of "<name>", so the label is the text between the tags.
    parameters.emplace_back(Attributes(xml.substr(at, tag_end - at)),
                            xml.substr(name_start + 6, name_end - name_start - 6));
    // The next search starts after this parameter's </name>.
    at = name_end;
  }
  return parameters;
}

// The Kdenlive label may differ from the plug-in's parameter name only in letter case.
std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Checks the installed Kdenlive description against both the plug-in and the engine's parameter
// specs, so none of the three can drift from the others.
TEST_F(PluginTest, KdenliveDescriptionMatchesTheParameters) {
  const std::string xml = ReadFile(QUILLMARCH_KDENLIVE_DESCRIPTION);
  ASSERT_FALSE(xml.empty()) << "cannot read " << QUILLMARCH_KDENLIVE_DESCRIPTION;
  EXPECT_NE(xml.find(R"(<transition tag="frei0r.quillmarch" id="frei0r.quillmarch">)"),
            std::string::npos);

  auto described = Parameters(xml);
  // Six described parameters, in plug-in index order.
  ASSERT_EQ(described.size(), 6u);

  // The effect's own ranges and defaults, in the units Kdenlive shows.
  struct Shown {
    const char* type;
    double factor, min, max, default_value;
  };
  const ParamSpec& completion = ParamSpecFor(kParamCompletion);
  const ParamSpec& width = ParamSpecFor(kParamWidth);
  // Booleans take only type and default from these rows. Factor, min and max are checked for the
  // three double parameters.
  const Shown shown[6] = {
      {"simplekeyframe", 100.0, completion.valid_min, completion.valid_max,
       completion.default_value},
      {"constant", 1000.0, width.valid_min, width.valid_max, width.default_value},
      {"constant", 360.0, 0.0, 360.0, ParamSpecFor(kParamDirection).default_value},
      {"bool", 1.0, 0.0, 1.0, DefaultChoice(kParamMode) == kModeConstant ? 1.0 : 0.0},
      {"bool", 1.0, 0.0, 1.0, DefaultChoice(kParamDirectionMode) == kToLeft ? 1.0 : 0.0},
      {"bool", 1.0, 0.0, 1.0, static_cast<double>(DefaultChoice(kParamDisplace))},
  };

  Instance instance(plugin_, 16, 8);
  for (int index = 0; index < 6; ++index) {
    auto& [attributes, label] = described[static_cast<std::size_t>(index)];
    f0r_param_info_t info{};
    plugin_.get_param_info(&info, index);
    SCOPED_TRACE(info.name);
    // Kdenlive's parameter name attribute is the plug-in index as text, for example "3" for
    // constant.
    EXPECT_EQ(attributes["name"], std::to_string(index));
    EXPECT_EQ(Lower(label), info.name);
    EXPECT_EQ(attributes["type"], shown[index].type);
    const double plugin_default = instance.Get(index);
    // Boolean parameters have no factor, so they only compare the default, both against the XML
    // and against the engine's default choice.
    if (info.type == F0R_PARAM_BOOL) {
      EXPECT_EQ(std::stod(attributes["default"]), plugin_default);
      EXPECT_EQ(plugin_default, shown[index].default_value);
      continue;
    }
    // Kdenlive divides what it shows by this factor before handing the value to MLT, so it must be
    // 100, 1000 or 360, as Apply uses.
    const double factor = std::stod(attributes["factor"]);
    EXPECT_EQ(factor, shown[index].factor);
    EXPECT_EQ(std::stod(attributes["min"]), shown[index].min);
    EXPECT_EQ(std::stod(attributes["max"]), shown[index].max);
    EXPECT_EQ(std::stod(attributes["default"]), shown[index].default_value);
    // What Kdenlive hands MLT for the default is the plug-in's own default.
    EXPECT_EQ(shown[index].default_value / factor, plugin_default);
    // The top of Kdenlive's range is the top of the plug-in's.
    EXPECT_EQ(shown[index].max / factor, 1.0);
  }
}

}  // namespace
}  // namespace quillmarch
