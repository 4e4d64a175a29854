// The real command on real files: each frame must equal RenderWipe with
// StandaloneHost on the same pixels, bit for bit, and every bad input must
// end in a message, status 2 and no file.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/fixed_point.h"
#include "tests/tool/tool_support.h"
#include "tools/test_card.h"

namespace quillmarch::tool {
namespace {

namespace fs = std::filesystem;
using testing::EngineFrame;
using testing::OverBottom;
using testing::Pattern;
using testing::ReadRgbaAsStored;
using testing::RgbaSamples;
using testing::RunQuillmarch;
using testing::RunResult;
using testing::SameBits;
using testing::ScratchFolder;
using testing::WriteExr;
using testing::WritePngByHand;

// Odd sizes, so that no strip count or projection comes out round.
constexpr std::int32_t kWidth = 37;
constexpr std::int32_t kHeight = 23;

// head is taken by value and grown in place. For example, {"render", in, out} with {"--width",
// "4"} gives five arguments, with the options after the paths.
std::vector<std::string> Concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The raw values are written out here, not taken from the tool's parser:
// these cases check the mapping as well as the rendering.
struct FrameCase {
  const char* why;
  std::vector<std::string> options;
  RawParams params;
};

// Each Fixed value is the option times 65536: --completion 37.5 gives 2457600, and --direction 90
// gives 5898240, 30 gives 1966080 and 200 gives 13107200. The case without --width carries 20.0,
// --displace off carries 0 in the last place, --mode constant 2 in the third, to-left 2 in the
// sixth, and --downsample 1/2 2 in the second.
const FrameCase kFrameCases[] = {
    {"defaults: axis-aligned at 90 degrees, displaced",
     {"--completion", "37.5", "--width", "4"},
     {1, 1, 1, 2457600, 4.0, 1, 5898240, 1}},
    {"oblique, Normal, To Right, displaced",
     {"--completion", "42", "--direction", "30", "--width", "5"},
     {1, 1, 1, 2752512, 5.0, 1, 1966080, 1}},
    // 61.3 x 65536 = 4017356.8 rounds up; -135 degrees folds to 225.
    {"oblique, Constant, To Left, negative angle, fractional width",
     {"--completion", "61.3", "--direction", "-135", "--mode", "constant", "--direction-mode",
      "to-left", "--width", "4.5"},
     {1, 1, 2, 4017357, 4.5, 2, -8847360, 1}},
    {"axis-aligned at 180 degrees, no displacement, half resolution",
     {"--completion", "25", "--direction", "180", "--displace", "off", "--downsample", "1/2",
      "--width", "9"},
     {1, 2, 1, 1638400, 9.0, 1, 11796480, 0}},
    // Without displacement render works on the input's own pixels.
    {"oblique, no displacement",
     {"--completion", "47", "--direction", "200", "--displace", "off", "--width", "6"},
     {1, 1, 1, 3080192, 6.0, 1, 13107200, 0}},
    {"completion 100 at an oblique angle erases all",
     {"--completion", "100", "--direction", "77.7"},
     {1, 1, 1, 6553600, 20.0, 1, 5092147, 1}},
    // 0.001 x 65536 = 65.536: a single Fixed step matters at an angle this
    // close to the axis.
    {"a sliver of completion near an axis",
     {"--completion", "0.001", "--direction", "270.01", "--width", "4"},
     {1, 1, 1, 66, 4.0, 1, 17695375, 1}},
};

enum class FileKind { kPng8, kPng16, kExrFloat, kExrHalf };

struct FileKindInfo {
  const char* name;
  PixelDepth depth;
  const char* output;
};

// Both PNG kinds write out.png and both EXR kinds write out.exr. A half EXR is read back as float,
// so its depth is DepthFloat too. The return after the switch only serves a value outside the
// enumerators.
FileKindInfo Info(FileKind kind) {
  switch (kind) {
    case FileKind::kPng8:
      return {"png8", PixelDepth::Depth8, "out.png"};
    case FileKind::kPng16:
      return {"png16", PixelDepth::Depth16, "out.png"};
    case FileKind::kExrFloat:
      return {"exr_float", PixelDepth::DepthFloat, "out.exr"};
    case FileKind::kExrHalf:
      return {"exr_half", PixelDepth::DepthFloat, "out.exr"};
  }
  return {};
}

// Writes the pattern in `kind`'s format and returns the pixels as the file
// holds them (half rounds the float pattern).
Image WriteInput(FileKind kind, const std::string& path) {
  // The pattern is drawn at the kind's depth, so exr_half starts from the same float pattern as
  // exr_float.
  Image pattern = Pattern(Info(kind).depth, kWidth, kHeight);
  switch (kind) {
    case FileKind::kPng8:
      // PNG keeps 8 and 16-bit samples exactly, so the pattern itself is what the file holds.
      WritePngByHand(path, kWidth, kHeight, 4, 8, RgbaSamples(pattern));
      return pattern;
    case FileKind::kPng16:
      WritePngByHand(path, kWidth, kHeight, 4, 16, RgbaSamples(pattern));
      return pattern;
    case FileKind::kExrFloat:
    case FileKind::kExrHalf:
      // Reading the file back gives the half-rounded values the tool will see, and the expected
      // frame must start from those, not from the float pattern.
      WriteExr(path, pattern, kind == FileKind::kExrHalf);
      return ReadRgbaAsStored(path);
  }
  return pattern;
}

class FrameAtEachDepth : public ::testing::TestWithParam<std::tuple<FileKind, std::size_t>> {};

TEST_P(FrameAtEachDepth, EqualsRenderWipeBitForBit) {
  // index picks a row of kFrameCases, and each row runs at all four file kinds.
  const auto [kind, index] = GetParam();
  const FrameCase& c = kFrameCases[index];
  SCOPED_TRACE(c.why);
  const ScratchFolder folder;
  const std::string in =
      folder.Path(kind == FileKind::kPng8 || kind == FileKind::kPng16 ? "in.png" : "in.exr");
  const Image input = WriteInput(kind, in);
  const std::string out = folder.Path(Info(kind).output);

  // The options follow the paths, so the tool must accept them after the positional arguments.
  const RunResult run = RunQuillmarch(Concat({"render", in, out}, c.options));
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected frame comes from the case's raw values rather than from the tool's parser, so a
  // wrong option mapping fails here as well as a wrong rendering. Any differing bit fails, even in
  // float.
  EXPECT_TRUE(SameBits(EngineFrame(input, c.params), ReadRgbaAsStored(out)));
}

// Four kinds by seven cases give 28 tests, named from the kind and the row, as in png16_case3.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameAtEachDepth,
    ::testing::Combine(::testing::Values(FileKind::kPng8, FileKind::kPng16, FileKind::kExrFloat,
                                         FileKind::kExrHalf),
                       ::testing::Range<std::size_t>(0, std::size(kFrameCases))),
    [](const auto& case_info) {
      // The name joins the kind's name and the case index, so a failing test points straight at a
      // kFrameCases row.
      return std::string(Info(std::get<0>(case_info.param)).name) + "_case" +
             std::to_string(std::get<1>(case_info.param));
    });

// What the file holds is what the engine gets: grey spreads to the three
// colours, a missing alpha becomes opaque, and colour under zero alpha is
// neither lost on reading nor divided on writing.
TEST(InputLayouts, ReachTheEngineAsStored) {
  struct Layout {
    int channels;
    int bits;
  };
  // Grey, grey with alpha, RGB and RGBA, each at 8 and 16 bits. Even channel counts carry alpha in
  // their last channel.
  for (const Layout layout : {Layout{1, 8}, Layout{2, 8}, Layout{3, 8}, Layout{4, 8}, Layout{1, 16},
                              Layout{2, 16}, Layout{3, 16}, Layout{4, 16}}) {
    SCOPED_TRACE(std::to_string(layout.channels) + " channels, " + std::to_string(layout.bits) +
                 " bits");
    const ScratchFolder folder;
    // most is the full-scale sample: 255 at 8 bits, 65535 at 16.
    const auto most = static_cast<int>(layout.bits == 8 ? PixelTraits<Pixel8>::kFullScale
                                                        : PixelTraits<Pixel16>::kFullScale);
    const std::int32_t width = 5;
    const std::int32_t height = 3;
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < width * height * layout.channels; ++i) {
      // (i x 7919 + 13) mod (most + 1) spreads the samples over the whole range and keeps them
      // within it. At 8 bits sample 0 is 13, and sample 1 is 7932 mod 256 = 252.
      samples.push_back(static_cast<std::uint16_t>((i * 7919 + 13) % (most + 1)));
    }
    // An alpha of zero under a bright colour, for the premultiplication trap.
    if (layout.channels % 2 == 0) {
      // Pixel 0 gets alpha 0 under a first sample of most - 1 (254 or 65534). Any premultiplying
      // or unpremultiplying on the way would change or lose that colour.
      samples[static_cast<std::size_t>(layout.channels - 1)] = 0;
      samples[0] = static_cast<std::uint16_t>(most - 1);
    }
    const std::string in = folder.Path("in.png");
    WritePngByHand(in, width, height, layout.channels, layout.bits, samples);

    const std::string out = folder.Path("out.png");
    // With no options the test expects the output to hold the input's samples, spread to RGBA.
    const RunResult run = RunQuillmarch({"render", in, out, "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Image got = ReadRgbaAsStored(out);

    const std::vector<std::uint16_t> rgba = RgbaSamples(got);
    for (int pixel = 0; pixel < width * height; ++pixel) {
      const std::uint16_t* stored = &samples[static_cast<std::size_t>(pixel * layout.channels)];
      const bool grey = layout.channels <= 2;
      const bool has_alpha = layout.channels % 2 == 0;
      // Grey repeats stored[0] in all three colours. Without alpha the expected alpha is full
      // scale, 255 or 65535.
      const std::uint16_t expected[4] = {
          stored[0], grey ? stored[0] : stored[1], grey ? stored[0] : stored[2],
          has_alpha ? stored[layout.channels - 1] : static_cast<std::uint16_t>(most)};
      for (int channel = 0; channel < 4; ++channel) {
        // ASSERT ends this layout at the first wrong sample, and the message names the pixel and
        // the channel.
        ASSERT_EQ(rgba[static_cast<std::size_t>(pixel * 4 + channel)], expected[channel])
            << "pixel " << pixel << " channel " << channel;
      }
    }
  }
}

// Tiled files are read a band of whole tile rows at a time; 37 x 23 in 16 x
// 16 tiles leaves partial tiles at the right and at the bottom.
TEST(InputLayouts, TiledFilesReadAsStored) {
  for (const PixelDepth depth : {PixelDepth::Depth8, PixelDepth::Depth16}) {
    SCOPED_TRACE(DepthName(depth));
    const ScratchFolder folder;
    const Image pattern = Pattern(depth, kWidth, kHeight);
    const bool wide = depth == PixelDepth::Depth16;
    // Four channels at the pattern's depth, either UINT16 or UINT8, with the pattern's 37 x 23
    // size.
    OIIO::ImageSpec spec(kWidth, kHeight, 4, wide ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
    spec.tile_width = 16;
    // 16 x 16 tiles over 37 x 23 give three tile columns, the last 5 pixels wide, and two tile
    // rows, the last 7 pixels tall.
    spec.tile_height = 16;
    spec.alpha_channel = 3;
    // Declares the samples as unassociated alpha, so the TIFF is not taken as premultiplied when
    // it is written or read.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    const std::string in = folder.Path("tiled.tif");
    auto output = OIIO::ImageOutput::create(in);
    const std::vector<std::uint16_t> samples = RgbaSamples(pattern);
    // A narrowing copy of every sample. Only the 8-bit run writes it, where the pattern's samples
    // fit in a byte.
    std::vector<std::uint8_t> narrow(samples.begin(), samples.end());
    ASSERT_TRUE(output && output->open(in, spec));
    ASSERT_TRUE(wide ? output->write_image(OIIO::TypeDesc::UINT16, samples.data())
                     : output->write_image(OIIO::TypeDesc::UINT8, narrow.data()));
    ASSERT_TRUE(output->close());

    const std::string out = folder.Path("out.png");
    const RunResult run = RunQuillmarch({"render", in, out, "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    // At the defaults the output must be the pattern itself, whatever the tile layout.
    EXPECT_TRUE(SameBits(pattern, ReadRgbaAsStored(out)));
  }
}

// --depth converts first; the frame is then the engine's on the converted
// pixels, which a render at completion 0 shows as they are.
TEST(DepthOption, RendersTheConvertedPixels) {
  struct Conversion {
    FileKind from;
    const char* depth;
    const char* output;
  };
  for (const Conversion conversion :
       {Conversion{FileKind::kPng8, "16", "out.png"}, Conversion{FileKind::kPng16, "8", "out.png"},
        Conversion{FileKind::kPng8, "float", "out.exr"},
        Conversion{FileKind::kExrFloat, "8", "out.png"},
        Conversion{FileKind::kExrHalf, "16", "out.tif"}}) {
    SCOPED_TRACE(std::string(Info(conversion.from).name) + " to " + conversion.depth);
    const ScratchFolder folder;
    const bool png = conversion.from == FileKind::kPng8 || conversion.from == FileKind::kPng16;
    const std::string in = folder.Path(png ? "in.png" : "in.exr");
    WriteInput(conversion.from, in);
    // The converted file takes the output's extension, so it is written in the same format as the
    // wiped frame.
    const std::string converted =
        folder.Path(std::string("converted") + fs::path(conversion.output).extension().string());
    const std::string out = folder.Path(conversion.output);

    // This first render only converts. It is the reference for what --depth makes of the input
    // before any wipe.
    ASSERT_EQ(RunQuillmarch({"render", in, converted, "--depth", conversion.depth}).status, 0);
    const RunResult run = RunQuillmarch({"render", in, out, "--depth", conversion.depth,
                                         "--completion", "55", "--direction", "123"});
    ASSERT_EQ(run.status, 0) << run.err;

    const Image base = ReadRgbaAsStored(converted);
    // Widening from 8 to 16 bits must multiply by 257, so 255 maps to 65535 and 1 maps to 257.
    // This is checked against the 8-bit pattern directly.
    if (std::string(conversion.depth) == "16" && conversion.from == FileKind::kPng8) {
      const Image original = Pattern(PixelDepth::Depth8, kWidth, kHeight);
      const auto wide = RgbaSamples(base);
      const auto narrow = RgbaSamples(original);
      for (std::size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(wide[i], narrow[i] * 257);
    }
    RawParams params;
    // Only completion and direction are set. The options left out must map to whatever RawParams
    // holds by default.
    params.completion = RoundToFixed(55);
    params.direction = RoundToFixed(123);
    EXPECT_TRUE(SameBits(EngineFrame(base, params), ReadRgbaAsStored(out)));
  }
}

// A second picture for --over: the pattern backwards, so that no pixel lies
// on its own value.
Image Backwards(const Image& image) {
  Image backwards = image.Copy();
  // Each pixel moves to the mirrored position, the last pixel becoming the first.
  VisitPixels(backwards, [](auto pixels) { std::reverse(pixels.begin(), pixels.end()); });
  return backwards;
}

// The form the frei0r end-to-end tests use, at every depth, with the over
// image stored at a different depth than the frame where a format allows.
TEST(Over, LaysTheEnginesFrameOnTheImage) {
  for (const FileKind kind : {FileKind::kPng8, FileKind::kPng16, FileKind::kExrFloat}) {
    SCOPED_TRACE(Info(kind).name);
    const ScratchFolder folder;
    // EXR is written at full float here, so the half kind is left out of this loop.
    const bool png = kind != FileKind::kExrFloat;
    const std::string in = folder.Path(png ? "a.png" : "a.exr");
    const Image input = WriteInput(kind, in);
    const std::string over = folder.Path(png ? "b.png" : "b.exr");
    const Image bottom = Backwards(input);
    if (png) {
      // The over image is written at the input's bit count, so its PNG depth matches the frame's.
      WritePngByHand(over, kWidth, kHeight, 4, kind == FileKind::kPng8 ? 8 : 16,
                     RgbaSamples(bottom));
    } else {
      WriteExr(over, bottom, false);
    }
    const std::string out = folder.Path(Info(kind).output);
    // --over and the other options come before the paths here, so the tool must accept options
    // ahead of the positional arguments too.
    const RunResult run = RunQuillmarch({"render", "--over", over, "--completion", "41.5",
                                         "--direction", "30", "--width", "5", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    RawParams params;
    params.completion = RoundToFixed(41.5);
    params.direction = RoundToFixed(30);
    params.width = 5.0;
    // OverBottom lays the engine's frame on the bottom picture, so the comparison checks the wipe
    // and the compositing together.
    EXPECT_TRUE(SameBits(OverBottom(EngineFrame(input, params), bottom), ReadRgbaAsStored(out)));
  }
}

// The over image is read at the frame's depth: an 8-bit one under a 16-bit
// frame is widened as --depth 16 would widen it.
TEST(Over, IsReadAtTheFramesDepth) {
  const ScratchFolder folder;
  const std::string in = folder.Path("a.png");
  const Image input = WriteInput(FileKind::kPng16, in);
  const Image bottom8 = Backwards(Pattern(PixelDepth::Depth8, kWidth, kHeight));
  const std::string over = folder.Path("b.png");
  WritePngByHand(over, kWidth, kHeight, 4, 8, RgbaSamples(bottom8));
  const std::string widened = folder.Path("b16.png");
  // The tool's own --depth 16 render of the 8-bit over image is the reference for how the over
  // image must be widened under a 16-bit frame.
  ASSERT_EQ(RunQuillmarch({"render", over, widened, "--depth", "16"}).status, 0);
  const std::string out = folder.Path("out.png");
  const RunResult run = RunQuillmarch({"render", in, out, "--over", over, "--completion", "60"});
  ASSERT_EQ(run.status, 0) << run.err;
  RawParams params;
  params.completion = RoundToFixed(60);
  EXPECT_TRUE(SameBits(OverBottom(EngineFrame(input, params), ReadRgbaAsStored(widened)),
                       ReadRgbaAsStored(out)));
}

TEST(Over, SequenceFramesRunFromTheInputToTheImage) {
  const ScratchFolder folder;
  const std::string in = folder.Path("a.png");
  const Image input = WriteInput(FileKind::kPng8, in);
  const Image bottom = Backwards(input);
  const std::string over = folder.Path("b.png");
  WritePngByHand(over, kWidth, kHeight, 4, 8, RgbaSamples(bottom));
  const RunResult run = RunQuillmarch(
      {"sequence", in, folder.Path("out"), "--over", over, "--frames", "3", "--direction", "45"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    RawParams params;
    // Three frames step the completion evenly from 0 to 100: 0, 50 and 100.
    params.completion = RoundToFixed(50.0 * i);
    params.direction = RoundToFixed(45);
    char name[32];
    // Frame names count from 1 with four digits.
    std::snprintf(name, sizeof name, "out/frame-%04d.png", i + 1);
    EXPECT_TRUE(SameBits(OverBottom(EngineFrame(input, params), bottom),
                         ReadRgbaAsStored(folder.Path(name))));
  }
}

TEST(BuiltInCard, IsTheInputWhenThereIsNone) {
  const ScratchFolder folder;
  const std::string card = folder.Path("card.png");
  // With one path and no input the tool renders its built-in card. At the defaults that card must
  // come back unchanged at 8 bits.
  ASSERT_EQ(RunQuillmarch({"render", card}).status, 0);
  EXPECT_TRUE(SameBits(MakeTestCard(PixelDepth::Depth8), ReadRgbaAsStored(card)));

  const std::string wiped = folder.Path("wiped.exr");
  // The card at float depth goes to EXR, so it is wiped from the float card rather than from a
  // widened 8-bit one.
  const RunResult run = RunQuillmarch({"render", wiped, "--depth", "float", "--completion", "30",
                                       "--direction", "200", "--mode", "constant"});
  ASSERT_EQ(run.status, 0) << run.err;
  RawParams params;
  params.completion = RoundToFixed(30);
  params.direction = RoundToFixed(200);
  params.mode = kModeConstant;
  EXPECT_TRUE(
      SameBits(EngineFrame(MakeTestCard(PixelDepth::DepthFloat), params), ReadRgbaAsStored(wiped)));
}

int SubimageCount(const std::string& path) {
  // Counts subimages by seeking until the reader refuses. A file that cannot be opened counts 0,
  // so a missing GIF fails the count check.
  auto input = OIIO::ImageInput::open(path);
  if (!input) return 0;
  int count = 0;
  while (input->seek_subimage(count, 0)) ++count;
  return count;
}

OIIO::ImageSpec SpecOf(const std::string& path) {
  auto input = OIIO::ImageInput::open(path);
  // A default spec for an unreadable file makes the size checks fail instead of dereferencing a
  // null reader.
  return input ? input->spec() : OIIO::ImageSpec();
}

TEST(Sequence, WritesEvenFramesAndBothPreviews) {
  const ScratchFolder folder;
  const std::string in = folder.Path("in.png");
  const Image input = Pattern(PixelDepth::Depth8, 24, 16);
  WritePngByHand(in, 24, 16, 4, 8, RgbaSamples(input));
  const std::string out = folder.Path("out");

  const RunResult run = RunQuillmarch({"sequence", in, out, "--frames", "5", "--direction", "45",
                                       "--width", "6", "--mode", "constant"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The folder must hold exactly these entries, five frames, a contact sheet and a GIF, and
  // nothing else.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.png", "out", "out/contact-sheet.png",
                                                        "out/frame-0001.png", "out/frame-0002.png",
                                                        "out/frame-0003.png", "out/frame-0004.png",
                                                        "out/frame-0005.png", "out/preview.gif"}));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    RawParams params;
    // Five frames step by 25 percent: 0, 25, 50, 75 and 100.
    params.completion = RoundToFixed(25.0 * i);
    params.direction = RoundToFixed(45);
    params.width = 6.0;
    params.mode = kModeConstant;
    char name[32];
    std::snprintf(name, sizeof name, "out/frame-%04d.png", i + 1);
    EXPECT_TRUE(SameBits(EngineFrame(input, params), ReadRgbaAsStored(folder.Path(name))));
  }

  // Five frames make a 3 x 2 grid of unscaled 24 x 16 cells with 6-pixel gaps.
  const OIIO::ImageSpec sheet = SpecOf(folder.Path("out/contact-sheet.png"));
  // Three cells of 24 plus a 6-pixel gap each, with one more gap at the edge: 3 x 30 + 6 = 96.
  // Height: 2 x 22 + 6 = 50.
  EXPECT_EQ(sheet.width, 3 * (24 + 6) + 6);
  EXPECT_EQ(sheet.height, 2 * (16 + 6) + 6);
  EXPECT_EQ(sheet.format, OIIO::TypeDesc::UINT8);
  // The GIF preview holds one subimage per frame.
  EXPECT_EQ(SubimageCount(folder.Path("out/preview.gif")), 5);

  EXPECT_NE(run.out.find("quillmarch: wrote 5 frames (24 x 16, 8-bit, completion 0% to 100%)"),
            std::string::npos)
      << run.out;
  // The summary names the contact sheet by the output folder given on the command line.
  EXPECT_NE(run.out.find("contact sheet: " + out + "/contact-sheet.png"), std::string::npos)
      << run.out;
}

// Steps of a third of the range: 66.67 percent is 4369066.67 in 16.16, which
// rounds to 4369067 where truncation would give 4369066.
TEST(Sequence, UnevenStepsRoundToTheNearestFixed) {
  const ScratchFolder folder;
  const std::string in = folder.Path("in.png");
  const Image input = Pattern(PixelDepth::Depth8, 24, 16);
  WritePngByHand(in, 24, 16, 4, 8, RgbaSamples(input));
  const RunResult run =
      RunQuillmarch({"sequence", in, folder.Path("out"), "--frames", "4", "--direction", "30",
                     "--width", "4", "--displace", "off", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The frames step by a third: 33.33% gives 2184533.33, which rounds down to 2184533; 66.67%
  // rounds up to 4369067; 100% is exactly 6553600.
  const Fixed completions[] = {0, 2184533, 4369067, 6553600};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    RawParams params;
    params.completion = completions[i];
    params.direction = RoundToFixed(30);
    params.width = 4.0;
    params.displace = 0;
    char name[32];
    std::snprintf(name, sizeof name, "out/frame-%04d.png", i + 1);
    EXPECT_TRUE(SameBits(EngineFrame(input, params), ReadRgbaAsStored(folder.Path(name))));
  }
}

// One frame is rendered at --from alone, and the summary says so.
TEST(Sequence, OneFrameIsTheFromCompletion) {
  const ScratchFolder folder;
  const RunResult run = RunQuillmarch(
      {"sequence", folder.Path("out"), "--frames", "1", "--from", "40", "--depth", "8"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Without an input the card is 960 x 540. With a single frame the summary gives one completion
  // instead of a range.
  EXPECT_NE(run.out.find("wrote 1 frame (960 x 540, 8-bit, completion 40%) to"), std::string::npos)
      << run.out;
}

// Float frames go to EXR; the previews stay 8-bit.
TEST(Sequence, FloatFramesAreExr) {
  const ScratchFolder folder;
  const std::string in = folder.Path("in.exr");
  const Image input = WriteInput(FileKind::kExrFloat, in);
  const std::string out = folder.Path("seq");
  const RunResult run =
      RunQuillmarch({"sequence", in, out, "--frames", "3", "--from", "20", "--to", "60", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  // -q must silence the summary entirely, not just the progress bar.
  EXPECT_EQ(run.out, "") << "--quiet prints no summary";
  for (int i = 0; i < 3; ++i) {
    RawParams params;
    // --from 20 --to 60 over three frames gives 20, 40 and 60.
    params.completion = RoundToFixed(20.0 + 20.0 * i);
    char name[32];
    std::snprintf(name, sizeof name, "seq/frame-%04d.exr", i + 1);
    EXPECT_TRUE(SameBits(EngineFrame(input, params), ReadRgbaAsStored(folder.Path(name))));
  }
  // The contact sheet stays 8-bit even though the frames are float.
  EXPECT_EQ(SpecOf(folder.Path("seq/contact-sheet.png")).format, OIIO::TypeDesc::UINT8);
  EXPECT_EQ(SubimageCount(folder.Path("seq/preview.gif")), 3);
}

struct ErrorCase {
  const char* why;
  std::vector<std::string> args;  // "@" at the start of an argument: in the scratch folder
  std::string message;            // likewise
};

// Fixtures every error case may use: a good 8-bit PNG, a float EXR, a file
// that is not an image, a truncated PNG, a uint32 TIFF, an image too wide
// for 16.16 positions, a plain file and a folder.
void MakeErrorFixtures(const ScratchFolder& folder) {
  // A 6 x 4 good PNG. big.png is 7 x 4, one pixel wider, for the size mismatch with --over.
  WritePngByHand(folder.Path("in.png"), 6, 4, 4, 8, RgbaSamples(Pattern(PixelDepth::Depth8, 6, 4)));
  WriteExr(folder.Path("in.exr"), Pattern(PixelDepth::DepthFloat, 6, 4), false);
  WritePngByHand(folder.Path("big.png"), 7, 4, 4, 8,
                 RgbaSamples(Pattern(PixelDepth::Depth8, 7, 4)));
  // Plain text under a .png name, so the reader must refuse it by content, not by extension.
  std::ofstream(folder.Path("garbage.png")) << "this is not a picture";
  {
    std::ifstream whole(folder.Path("in.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // The first 60 bytes of the good PNG give a valid start with the pixel data cut off.
    std::ofstream(folder.Path("truncated.png"), std::ios::binary) << bytes.substr(0, 60);
  }
  {
    // The name only chooses the TIFF writer. The file itself is opened at its scratch path on the
    // next line.
    auto tiff = OIIO::ImageOutput::create("x.tif");
    // 4 x 2 pixels of 4 channels give 32 samples, each 7.
    std::vector<std::uint32_t> pixels(4 * 2 * 4, 7);
    ASSERT_TRUE(
        tiff->open(folder.Path("deep.tif"), OIIO::ImageSpec(4, 2, 4, OIIO::TypeDesc::UINT32)));
    ASSERT_TRUE(tiff->write_image(OIIO::TypeDesc::UINT32, pixels.data()));
    ASSERT_TRUE(tiff->close());
  }
  // One grey channel, 40000 pixels wide. 40000 exceeds 32767, the largest whole number a signed
  // 16.16 value holds.
  WritePngByHand(folder.Path("wide.png"), 40000, 1, 1, 8, std::vector<std::uint16_t>(40000, 9));
  std::ofstream(folder.Path("file.txt")) << "text";
  fs::create_directory(folder.Path("folder"));
}

std::string InFolder(const ScratchFolder& folder, const std::string& text) {
  // Text before each marker is copied as is, and text after the last marker is appended at the
  // end.
  std::string result;
  std::size_t at = 0;
  // "@name" anywhere stands for the path of name in the scratch folder.
  for (std::size_t mark = text.find('@'); mark != std::string::npos; mark = text.find('@', at)) {
    result += text.substr(at, mark - at);
    std::size_t end = mark + 1;
    while (end < text.size() && text[end] != '\'' && text[end] != ' ') ++end;
    result += folder.Path(text.substr(mark + 1, end - mark - 1));
    at = end;
  }
  return result + text.substr(at);
}

class CommandErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandErrors, GiveAMessageStatus2AndNoFile) {
  const ErrorCase& c = GetParam();
  SCOPED_TRACE(c.why);
  const ScratchFolder folder;
  MakeErrorFixtures(folder);
  // Taken after the fixtures, so only files the tool makes count as left behind, including a
  // half-written output or a new sequence folder.
  const std::vector<std::string> before = folder.Entries();

  std::vector<std::string> args;
  // Markers are replaced in the arguments the same way as in the expected message.
  for (const auto& arg : c.args) args.push_back(InFolder(folder, arg));
  const RunResult run = RunQuillmarch(args);
  EXPECT_EQ(run.status, 2);
  // The message only has to appear in the error output, so cases that give a prefix leave any
  // further detail unchecked.
  EXPECT_NE(run.err.find("quillmarch: error: " + InFolder(folder, c.message)), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  // The listing must be unchanged, so a failed run may not leave any file or folder behind.
  EXPECT_EQ(folder.Entries(), before) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandErrors,
    ::testing::Values(
        ErrorCase{"missing input",
                  {"render", "@missing.png", "@out.png"},
                  "cannot read '@missing.png': no such file"},
        ErrorCase{"input is a folder",
                  {"render", "@folder", "@out.png"},
                  "cannot read '@folder': it is a folder"},
        ErrorCase{"input is not an image",
                  {"render", "@garbage.png", "@out.png"},
                  "cannot read '@garbage.png'"},
        ErrorCase{"input cut short",
                  {"render", "@truncated.png", "@out.png"},
                  "cannot read '@truncated.png'"},
        ErrorCase{"input channels no depth holds exactly",
                  {"render", "@deep.tif", "@out.tif"},
                  "cannot read '@deep.tif': its uint channels have no exact engine depth"},
        ErrorCase{"input too wide for 16.16 positions",
                  {"render", "@wide.png", "@out.png"},
                  "cannot read '@wide.png': 40000 x 1 pixels"},
        ErrorCase{"missing input for a sequence creates no folder",
                  {"sequence", "@missing.png", "@new"},
                  "cannot read '@missing.png'"},
        ErrorCase{"unknown option",
                  {"render", "@in.png", "@out.png", "--speed", "2"},
                  "The following argument was not expected: --speed"},
        ErrorCase{"value out of range",
                  {"render", "@in.png", "@out.png", "--width", "2"},
                  "--width 2 is out of range (4 to 1000)"},
        ErrorCase{"empty value",
                  {"render", "@in.png", "@out.png", "--width", ""},
                  "--width was given an empty value"},
        ErrorCase{"sequence value out of range",
                  {"sequence", "@in.png", "@new", "--frames", "0"},
                  "--frames 0 is out of range (1 to 9999)"},
        ErrorCase{"float into PNG",
                  {"render", "@in.exr", "@out.png"},
                  "cannot write '@out.png': PNG holds 8 or 16 bits, not float"},
        ErrorCase{"float card into PNG",
                  {"render", "@out.png", "--depth", "float"},
                  "cannot write '@out.png': PNG holds 8 or 16 bits"},
        ErrorCase{"format the tool does not write",
                  {"render", "@in.png", "@out.jpg"},
                  "cannot write '@out.jpg': the output must be .png"},
        ErrorCase{"output folder missing",
                  {"render", "@in.png", "@nowhere/out.png"},
                  "cannot write '@nowhere/out.png': folder '@nowhere' does not exist"},
        ErrorCase{"output is a folder",
                  {"render", "@in.png", "@folder"},
                  "cannot write '@folder': it is a folder"},
        ErrorCase{"output under a plain file",
                  {"render", "@in.png", "@file.txt/out.png"},
                  "cannot write '@file.txt/out.png': '@file.txt' is not a folder"},
        ErrorCase{"sequence into a plain file",
                  {"sequence", "@in.png", "@file.txt"},
                  "cannot write the sequence into '@file.txt': it exists and is not a folder"},
        ErrorCase{"sequence under a plain file",
                  {"sequence", "@in.png", "@file.txt/frames"},
                  "cannot create folder '@file.txt/frames'"},
        ErrorCase{"over image of another size",
                  {"render", "@in.png", "@out.png", "--over", "@big.png"},
                  "the --over image '@big.png' is 7 x 4 pixels and the input '@in.png' 6 x 4; "
                  "they must be the same size"},
        ErrorCase{"over image of another size for a sequence creates no folder",
                  {"sequence", "@in.png", "@new", "--over", "@big.png"},
                  "the --over image '@big.png' is 7 x 4 pixels"},
        ErrorCase{"over image missing",
                  {"render", "@in.png", "@out.png", "--over", "@missing.png"},
                  "cannot read '@missing.png': no such file"},
        ErrorCase{"no command", {}, "a command is required"}),
    [](const auto& case_info) {
      std::string name;
      for (const char c : std::string(case_info.param.why)) {
        // Test names may hold only letters, digits and underscores, so "input cut short" becomes
        // input_cut_short.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST(Progress, NoBarWhenStandardErrorIsNotATerminal) {
  const ScratchFolder folder;
  // Output captured through a pipe is not a terminal, so standard error must stay empty while the
  // summary still goes to standard output.
  const RunResult run = RunQuillmarch({"sequence", folder.Path("out"), "--frames", "2"});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("quillmarch: wrote 2 frames"), std::string::npos);
}

TEST(Progress, BarOnATerminalUnlessQuiet) {
  // script(1) gives the tool a terminal. Without it the test is skipped, not failed.
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  const ScratchFolder folder;
  const RunResult shown =
      RunQuillmarch({"sequence", folder.Path("a"), "--frames", "2"}, /*terminal=*/true);
  ASSERT_EQ(shown.status, 0) << shown.out;
  // The bar and the frame counter appear in what the terminal showed, so out holds both streams
  // here.
  EXPECT_NE(shown.out.find("quillmarch [###"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("frame 2/2"), std::string::npos) << shown.out;
  // The summary starts on a clean line after the bar.
  EXPECT_NE(shown.out.find("\r\x1b[Kquillmarch: wrote 2 frames"), std::string::npos) << shown.out;

  const RunResult quiet =
      RunQuillmarch({"sequence", folder.Path("b"), "--frames", "2", "-q"}, /*terminal=*/true);
  ASSERT_EQ(quiet.status, 0);
  // With -q the terminal shows nothing, neither the bar nor the summary.
  EXPECT_EQ(quiet.out, "");
}

}  // namespace
}  // namespace quillmarch::tool
