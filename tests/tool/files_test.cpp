// The tool's parts below the command line: temporary files, the test card,
// the preview compositing and the progress bar.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "tests/tool/tool_support.h"
#include "tools/previews.h"
#include "tools/progress.h"
#include "tools/temp_files.h"
#include "tools/test_card.h"

namespace quillmarch::tool {
namespace {

using testing::ScratchFolder;

// While a TempFile is open, its file sits in the target's own folder as the only entry. Destroying
// it without Commit removes that file. After Commit, the file is left under the target name.
TEST(TempFile, AppearsUnderItsNameOnlyWhenCommitted) {
  const ScratchFolder folder;
  const std::string target = folder.Path("frame.png");
  {
    TempFile abandoned(target);
    std::ofstream(abandoned.Path()) << "half a file";
    EXPECT_EQ(folder.Entries().size(), 1u);
  }
  EXPECT_TRUE(folder.Entries().empty()) << "an abandoned temporary file was left behind";

  {
    TempFile kept(target);
    std::ofstream(kept.Path()) << "whole";
    kept.Commit();
  }
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"frame.png"});
}

// Two writers of the same name (two runs into one folder) must not share a
// temporary file.
TEST(TempFile, NamesAreExclusive) {
  const ScratchFolder folder;
  const TempFile first(folder.Path("a.png"));
  const TempFile second(folder.Path("a.png"));
  EXPECT_NE(first.Path(), second.Path());
}

TEST(TempFile, ReportsAFolderThatCannotBeWritten) {
  const ScratchFolder folder;
  // The parent folder "missing" does not exist, so the constructor itself throws ToolError; no
  // file is opened later.
  EXPECT_THROW(TempFile(folder.Path("missing/a.png")), ToolError);
}

// Pixels are stored row by row, so (x, y) sits at y * width + x. For example, (959, 0) on the
// 960-wide card is index 959, and (0, 1) would be 960.
template <typename Pixel>
const Pixel& At(const Image& image, std::int32_t x, std::int32_t y) {
  return PixelsOf<Pixel>(image)[static_cast<std::size_t>(y * image.width + x)];
}

TEST(TestCard, IsColourfulSoftAndTransparentInOneCorner) {
  const Image card = MakeTestCard(PixelDepth::Depth8);
  ASSERT_EQ(card.width, 960);
  ASSERT_EQ(card.height, 540);
  // Only the top right corner is transparent; the other three corners must stay fully opaque.
  EXPECT_EQ((At<Pixel8>(card, 959, 0).alpha), 0) << "top right corner";
  EXPECT_EQ((At<Pixel8>(card, 0, 0).alpha), 255);
  EXPECT_EQ((At<Pixel8>(card, 0, 539).alpha), 255);
  EXPECT_EQ((At<Pixel8>(card, 959, 539).alpha), 255);

  std::set<int> alphas;
  std::set<int> colours;
  for (const Pixel8& pixel : PixelsOf<Pixel8>(card)) {
    alphas.insert(pixel.alpha);
    // Each colour is packed into one 24-bit key so the set counts distinct colours. For example,
    // red 1, green 2, blue 3 gives 65536 + 512 + 3 = 66051.
    colours.insert(pixel.red << 16 | pixel.green << 8 | pixel.blue);
  }
  EXPECT_GT(alphas.size(), 100u) << "the transparent corner fades in softly";
  EXPECT_GT(colours.size(), 10000u);
}

TEST(TestCard, ShowsTheSamePictureAtEveryDepth) {
  const Image card8 = MakeTestCard(PixelDepth::Depth8, 64, 36);
  const Image card16 = MakeTestCard(PixelDepth::Depth16, 64, 36);
  const Image card_float = MakeTestCard(PixelDepth::DepthFloat, 64, 36);
  for (std::int32_t y = 0; y < 36; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      const Pixel8& p8 = At<Pixel8>(card8, x, y);
      const Pixel16& p16 = At<Pixel16>(card16, x, y);
      const PixelFloat& pf = At<PixelFloat>(card_float, x, y);
      // Each depth is one rounding of the same double: at most half a step
      // apart, measured in 8-bit steps.
      EXPECT_NEAR(p8.green, p16.green / 257.0, 0.51);
      // 16-bit values are divided by 257 because 65535 / 255 = 257; float values are multiplied by
      // 255.
      EXPECT_NEAR(p8.alpha, pf.alpha * 255.0, 0.51);
      EXPECT_NEAR(p8.red, pf.red * 255.0, 0.51);
    }
  }
}

TEST(Previews, FitWithinScalesDownOnly) {
  // 960 x 540 into a bound of 240 scales by a quarter, giving 240 x 135.
  EXPECT_EQ(FitWithin(960, 540, 240).width, 240);
  EXPECT_EQ(FitWithin(960, 540, 240).height, 135);
  EXPECT_EQ(FitWithin(540, 960, 240).width, 135);
  // A picture already within the bound keeps its size; it is never enlarged.
  EXPECT_EQ(FitWithin(16, 5, 240).width, 16);
  EXPECT_EQ(FitWithin(16, 5, 240).height, 5);
  // 10000 x 1 scaled to a width of 240 would round to a height of 0, so the height is held at 1.
  EXPECT_EQ(FitWithin(10000, 1, 240).height, 1) << "never a zero-sized picture";
}

// Transparent pixels show the checkerboard whatever colour they keep (the
// wipe leaves colour under alpha 0); opaque ones show their colour, and
// float values beyond 0..1 or NaN do not wrap around.
TEST(Previews, CompositeShowsTransparencyAsCheckerboard) {
  Image frame = Image::Uninitialised(PixelDepth::DepthFloat, 2, 1);
  const auto pixels = PixelsOf<PixelFloat>(frame);
  pixels[0] = {0.0f, 1.0f, 0.0f, 0.0f};  // erased red
  // As the expected bytes show, alpha comes first, then red, green and blue. This opaque pixel has
  // red 4, green -2 and blue NaN, and must come out as 255, 0, 0.
  pixels[1] = {1.0f, 4.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()};
  // The output is three bytes, red, green and blue, for each pixel of the given size, so 2 x 1
  // gives 6 bytes.
  const std::vector<std::uint8_t> rgb = CompositeOverCheckerboard(frame, {2, 1});
  ASSERT_EQ(rgb.size(), 6u);
  EXPECT_EQ(rgb[0], rgb[1]) << "grey checkerboard, not red";
  EXPECT_EQ(rgb[1], rgb[2]);
  EXPECT_GT(rgb[0], 100);
  EXPECT_EQ(rgb[3], 255);
  EXPECT_EQ(rgb[4], 0);
  EXPECT_EQ(rgb[5], 0);
}

TEST(Previews, CompositeOfEachDepthAgrees) {
  Image frame8 = Image::Uninitialised(PixelDepth::Depth8, 1, 1);
  Image frame16 = Image::Uninitialised(PixelDepth::Depth16, 1, 1);
  constexpr auto kOpaque8 = static_cast<std::uint8_t>(PixelTraits<Pixel8>::kFullScale);
  constexpr auto kOpaque16 = static_cast<std::uint16_t>(PixelTraits<Pixel16>::kFullScale);
  PixelsOf<Pixel8>(frame8)[0] = {kOpaque8, kOpaque8, 128, 0};
  // 128 × 257 is 128 / 255 of 16-bit full scale, exactly.
  PixelsOf<Pixel16>(frame16)[0] = {kOpaque16, kOpaque16, 128 * 257, 0};
  // 128 × 257 = 32896, so both depths carry the same green and must give the same bytes.
  EXPECT_EQ(CompositeOverCheckerboard(frame8, {1, 1}), CompositeOverCheckerboard(frame16, {1, 1}));
  EXPECT_EQ(CompositeOverCheckerboard(frame8, {1, 1}), (std::vector<std::uint8_t>{255, 128, 0}));
}

std::string Drawn(bool enabled, const std::function<void(ProgressBar&)>& use) {
  std::FILE* stream = std::tmpfile();
  {
    // The bar's total is 200. It is destroyed at the end of this scope, before the stream is read,
    // so whatever it writes on destruction is captured too.
    ProgressBar bar(stream, enabled, 200);
    use(bar);
  }
  // The stream is flushed and rewound before reading, because reading starts from the current
  // position, which is at the end after writing.
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
    text += static_cast<char>(c);
  }
  std::fclose(stream);
  return text;
}

TEST(ProgressBar, DrawsInPlaceAndClearsItsLine) {
  const std::string text = Drawn(true, [](ProgressBar& bar) {
    bar.Update(100, "frame 1/2");
    bar.Update(200, "frame 2/2");
  });
  // 100 of 200 is 50%, which fills 15 of the bar's 30 cells. Each redraw begins with a carriage
  // return and an erase to the end of the line.
  EXPECT_NE(text.find("\r\x1b[Kquillmarch [###############...............]  50%  frame 1/2"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("100%  frame 2/2"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << "a bar never scrolls the terminal";
  EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K") << "the line is left clean";
}

TEST(ProgressBar, DisabledDrawsNothing) {
  // A disabled bar writes nothing, not even the clearing sequence when it is destroyed.
  EXPECT_EQ(Drawn(false, [](ProgressBar& bar) { bar.Update(100, "x"); }), "");
}

}  // namespace
}  // namespace quillmarch::tool
