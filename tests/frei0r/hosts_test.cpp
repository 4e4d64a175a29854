// The transition through the real hosts: Debian's melt and gst-launch-1.0
// load the installed quillmarch.so, and the frames they write must equal
// `quillmarch render --over` for the same settings, bit for bit.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillmarch {
namespace {

namespace fs = std::filesystem;

// Quoted for the shell; none of our paths holds a quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Rgba {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bytes;
};

// Soft gradients, every alpha level and colour under zero alpha: anything
// that scales, premultiplies or converts colours on the way changes some.
Rgba Picture(std::int32_t width, std::int32_t height, int seed) {
  Rgba image{width, height, {}};
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const int i = y * width + x;
      image.bytes.push_back(static_cast<std::uint8_t>(x * 255 / width + seed * 40));
      image.bytes.push_back(static_cast<std::uint8_t>(y * 255 / height + seed * 90));
      image.bytes.push_back(static_cast<std::uint8_t>((x * y * 7 + seed * 31) & 255));
      image.bytes.push_back(i % 4 == 0 ? static_cast<std::uint8_t>(i * 13 + seed) : 255);
    }
  }
  return image;
}

void WritePng(const Rgba& image, const fs::path& path) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out) << OIIO::geterror();
  const OIIO::ImageSpec spec(image.width, image.height, 4, OIIO::TypeDesc::UINT8);
  ASSERT_TRUE(out->open(path.string(), spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, image.bytes.data())) << out->geterror();
  ASSERT_TRUE(out->close()) << out->geterror();
}

// The file's RGBA samples as stored; a file without alpha fails to compare.
Rgba ReadPng(const fs::path& path) {
  Rgba image;
  auto in = OIIO::ImageInput::open(path.string());
  if (!in) {
    ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
    return image;
  }
  const OIIO::ImageSpec& spec = in->spec();
  image.width = spec.width;
  image.height = spec.height;
  EXPECT_EQ(spec.nchannels, 4) << path << " has no alpha";
  EXPECT_EQ(spec.format, OIIO::TypeDesc::UINT8) << path;
  image.bytes.resize(static_cast<std::size_t>(spec.image_pixels()) *
                     static_cast<std::size_t>(spec.nchannels));
  EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, image.bytes.data()))
      << in->geterror();
  return image;
}

std::string FirstDifference(const Rgba& actual, const Rgba& expected) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
           ", expected " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
  }
  for (std::size_t i = 0; i < actual.bytes.size(); i += 4) {
    for (std::size_t channel = 0; channel < 4; ++channel) {
      if (actual.bytes[i + channel] == expected.bytes[i + channel]) continue;
      const std::size_t pixel = i / 4, width = static_cast<std::size_t>(actual.width);
      char text[160];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): RGBA %d %d %d %d, expected %d %d %d %d",
                    pixel % width, pixel / width, actual.bytes[i], actual.bytes[i + 1],
                    actual.bytes[i + 2], actual.bytes[i + 3], expected.bytes[i],
                    expected.bytes[i + 1], expected.bytes[i + 2], expected.bytes[i + 3]);
      return text;
    }
  }
  return "";
}

// One test's folder, with the plug-in installed into it as the README says.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmarch-frei0r-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    log_ = root_ / "log.txt";
    ASSERT_EQ(Run(std::string(QUILLMARCH_CMAKE) + " --install " + Quoted(QUILLMARCH_BINARY_DIR) +
                  " --component frei0r --prefix " + Quoted((root_ / "prefix").string())),
              0)
        << Log();
    plugins_ = root_ / "prefix/lib/frei0r-1";
    ASSERT_TRUE(fs::exists(plugins_ / "quillmarch.so"));
    ASSERT_TRUE(fs::exists(root_ / "prefix/share/kdenlive/transitions/frei0r_quillmarch.xml"));
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root_);
  }

  // Runs a shell command line, its output appended to the log.
  int Run(const std::string& command) {
    std::ofstream(log_, std::ios::app) << "$ " << command << "\n";
    const int status = std::system((command + " >>" + Quoted(log_.string()) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Log() const {
    return "in " + root_.string() + ", the commands said:\n" + ReadText(log_);
  }

  // A host that is not installed is a failure, not a skip: the README's
  // first command installs them.
  void RequireCommand(const std::string& name, const std::string& package) {
    ASSERT_EQ(std::system(("command -v " + name + " >/dev/null 2>&1").c_str()), 0)
        << name << " is not installed; apt-get install " << package
        << " (scripts/install-deps.sh installs it)";
  }

  // `quillmarch render --over` of the same two files and settings.
  Rgba Reference(const std::string& options, const std::string& name) {
    const fs::path out = root_ / name;
    EXPECT_EQ(Run(std::string(QUILLMARCH_COMMAND) + " render -q --over " + Quoted(B()) + " " +
                  options + " " + Quoted(A()) + " " + Quoted(out.string())),
              0)
        << Log();
    return ReadPng(out);
  }

  void WriteInputs(std::int32_t width, std::int32_t height) {
    WritePng(Picture(width, height, 1), A());
    WritePng(Picture(width, height, 2), B());
  }
  // Where the hosts find the plug-in; in a sanitizer build also its runtime,
  // which must be loaded before the host starts.
  std::string HostEnvironment() const {
    return "FREI0R_PATH=" + Quoted(plugins_.string()) + " " QUILLMARCH_HOST_ENVIRONMENT;
  }
  std::string A() const { return (root_ / "a.png").string(); }
  std::string B() const { return (root_ / "b.png").string(); }

  fs::path root_;
  fs::path log_;
  fs::path plugins_;
};

#ifndef QUILLMARCH_WITHOUT_MELT
struct MeltCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  const char* transition_options;  ///< melt's, besides the completion
  const char* render_options;      ///< the same for quillmarch render
};

// Widths and angles whose value × 1000 or × 360 is exact, so that both
// commands store the same numbers.
const MeltCase kMeltCases[] = {
    {"defaults_64x48", 64, 48, "", ""},
    {"oblique_switches_37x29", 37, 29,
     "width=0.0078125 direction=0.1 constant=1 'to left=1' displace=0",
     "--width 7.8125 --direction 36 --mode constant --direction-mode to-left --displace off"},
};

void PrintTo(const MeltCase& c, std::ostream* out) { *out << c.name; }

class MeltTest : public HostTest, public ::testing::WithParamInterface<MeltCase> {};

// Two stills of 11 frames each, mixed over all 11: frame n has completion
// n / 10, which melt interpolates from the keyframes 0 and 1.
TEST_P(MeltTest, FramesEqualThePreviewToolsOverTheSecondImage) {
  RequireCommand("melt", "melt");
  const MeltCase& c = GetParam();
  WriteInputs(c.width, c.height);
  // The images' own size, square pixels and progressive frames: MLT then
  // neither scales nor deinterlaces, and RGBA from producer to consumer
  // leaves the colours as they are.
  const fs::path profile = root_ / "profile";
  std::ofstream(profile) << "description=test\nframe_rate_num=25\nframe_rate_den=1\n"
                         << "width=" << c.width << "\nheight=" << c.height
                         << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                         << "display_aspect_num=" << c.width << "\ndisplay_aspect_den=" << c.height
                         << "\ncolorspace=709\n";
  fs::create_directory(root_ / "frames");
  ASSERT_EQ(Run(HostEnvironment() + " melt -profile " + Quoted(profile.string()) + " " +
                Quoted(A()) + " out=10 " + Quoted(B()) +
                " out=10 -mix 11 -mixer frei0r.quillmarch 'completion=0=0;-1=1' " +
                c.transition_options + " -consumer avformat:" +
                Quoted((root_ / "frames/f_%02d.png").string()) + " vcodec=png pix_fmt=rgba"),
            0)
      << Log();

  for (int frame : {1, 4, 6, 8, 11}) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    char name[32];
    std::snprintf(name, sizeof name, "frames/f_%02d.png", frame);
    const Rgba melted = ReadPng(root_ / name);
    const std::string percent = std::to_string((frame - 1) * 10);
    const Rgba expected =
        Reference("--completion " + percent + " " + c.render_options, "r_" + percent + ".png");
    EXPECT_EQ(FirstDifference(melted, expected), "") << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeltTest, ::testing::ValuesIn(kMeltCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
#endif  // QUILLMARCH_WITHOUT_MELT

TEST_F(HostTest, GstreamerFrameEqualsThePreviewToolsOverTheSecondImage) {
  RequireCommand("gst-launch-1.0", "gstreamer1.0-tools");
  WriteInputs(37, 29);
  const std::string output = (root_ / "gst.png").string();
  // A registry of its own, so that the plug-in is found in FREI0R_PATH and
  // not in a cache from another run.
  ASSERT_EQ(Run(HostEnvironment() + " GST_REGISTRY=" + Quoted((root_ / "registry.bin").string()) +
                " gst-launch-1.0 -q frei0r-mixer-quillmarch name=mixer completion=0.3"
                " width=0.0078125 direction=0.1 constant=true to-left=true"
                " ! pngenc ! filesink location=" +
                Quoted(output) + " filesrc location=" + Quoted(A()) +
                " ! pngdec ! imagefreeze num-buffers=1 ! mixer.sink_0 filesrc location=" +
                Quoted(B()) + " ! pngdec ! imagefreeze num-buffers=1 ! mixer.sink_1"),
            0)
      << Log()
      << "\n(no element frei0r-mixer-quillmarch: apt-get install gstreamer1.0-plugins-bad)";
  const Rgba expected = Reference(
      "--completion 30 --width 7.8125 --direction 36 --mode constant --direction-mode to-left",
      "reference.png");
  EXPECT_EQ(FirstDifference(ReadPng(output), expected), "") << Log();
}

}  // namespace
}  // namespace quillmarch
