/*
 * Turns a sequence's frames, one at a time, into two 8-bit previews: cells of a contact sheet held
 * in memory and frames appended to a GIF. Each frame is premultiplied, clamped to 0..1 and scaled
 * down by area with AreaScaler to the GIF's size, and that picture is scaled again to the cell
 * size. Every picture is laid over a checkerboard before it becomes 8-bit RGB. PreviewWriter
 * expects exactly frame_count AddFrame calls before Finish, which writes the sheet and commits
 * both files.
 */
#include "tools/previews.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/image_files.h"

namespace quillmarch::tool {
namespace {

constexpr std::int32_t kThumbnailBox = 240;  // contact sheet cell, at most
constexpr std::int32_t kSheetMostWidth = 1920;
constexpr std::int32_t kGap = 6;
constexpr std::int32_t kGifBox = 480;
constexpr int kGifFramesPerSecond = 10;
constexpr std::int32_t kCheckerSquare = 8;
constexpr double kCheckerLight = 0.78;
constexpr double kCheckerDark = 0.58;
constexpr std::uint8_t kSheetBackground = 40;

// Keeps a channel or alpha in 0..1 and turns NaN into 0, so that a NaN pixel ends up transparent
// black instead of spreading NaN through the area sums.
double Unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// A picture as premultiplied RGBA in 0..1, rows packed: premultiplied, so
// that scaling down does not bleed the colour of transparent pixels.
struct Premultiplied {
  PreviewSize size;
  std::vector<float> rgba;
};

// Scales down by area: every source pixel spreads over the one or two
// target pixels it overlaps along an axis, in proportion to the overlap, so
// each target pixel is the mean of the area it covers. Rows arrive one at a
// time, which is why a 4K frame needs no premultiplied copy of its own.
class AreaScaler {
 public:
  // Both axes need a target no larger than the source, as Shares assumes; FitWithin never scales
  // up, and the thumbnail's smaller box keeps it within the GIF picture.
  AreaScaler(PreviewSize source, PreviewSize target)
      : target_(target),
        columns_(Shares(source.width, target.width)),
        rows_(Shares(source.height, target.height)),
        row_sum_(static_cast<std::size_t>(target.width) * 4),
        sum_(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 4) {
  }

  void AddRow(std::int32_t row, const float* rgba) {
    // row_sum_ is scratch for one source row: the row is first scaled along x, then that scaled
    // row is spread, weighted, over the one or two target rows its y overlaps in sum_.
    std::fill(row_sum_.begin(), row_sum_.end(), 0.0);
    for (std::size_t column = 0; column < columns_.size(); ++column) {
      for (const Share& share : columns_[column]) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
          row_sum_[static_cast<std::size_t>(share.target) * 4 + channel] +=
              share.weight * rgba[column * 4 + channel];
        }
      }
    }
    const auto target_row_length = static_cast<std::size_t>(target_.width) * 4;
    for (const Share& share : rows_[static_cast<std::size_t>(row)]) {
      double* into = &sum_[static_cast<std::size_t>(share.target) * target_row_length];
      for (std::size_t i = 0; i < target_row_length; ++i) into[i] += share.weight * row_sum_[i];
    }
  }

  // The weights of each target pixel add up to 1, so the accumulated sums already are the means;
  // only the narrowing to float is left.
  Premultiplied Result() const { return {target_, std::vector<float>(sum_.begin(), sum_.end())}; }

 private:
  struct Share {
    std::int32_t target;
    double weight;  // in target pixels; a target pixel's shares add up to 1
  };
  using ShareList = std::vector<Share>;

  // With `target` <= `source`, source pixel i covers [i, i + 1) × target /
  // source in target pixels: at most one target border lies inside it.
  // Integers in units of 1 / source keep the borders exact.
  static std::vector<ShareList> Shares(std::int32_t source, std::int32_t target) {
    std::vector<ShareList> shares(static_cast<std::size_t>(source));
    const auto source_units = static_cast<std::int64_t>(source);
    for (std::int64_t index = 0; index < source; ++index) {
      // Example, source 4 and target 3: pixel 0 spans units 0..3 and gives 3/4 to target 0; pixel
      // 1 spans 3..6, so first = 0 and border = 4, giving 1/4 to target 0 and 2/4 to target 1;
      // target 0's shares add to 1.
      const std::int64_t begin = index * target;
      const std::int64_t end = begin + target;
      const std::int64_t first = begin / source_units;
      const std::int64_t border = (first + 1) * source_units;
      auto& into = shares[static_cast<std::size_t>(index)];
      if (end <= border) {
        into.push_back({static_cast<std::int32_t>(first),
                        static_cast<double>(end - begin) / static_cast<double>(source_units)});
      } else {
        into.push_back({static_cast<std::int32_t>(first),
                        static_cast<double>(border - begin) / static_cast<double>(source_units)});
        into.push_back({static_cast<std::int32_t>(first + 1),
                        static_cast<double>(end - border) / static_cast<double>(source_units)});
      }
    }
    return shares;
  }

  PreviewSize target_;
  // For each source column and row, the target pixels it feeds and their weights; computed once in
  // the constructor and reused for every row.
  std::vector<ShareList> columns_;
  std::vector<ShareList> rows_;
  std::vector<double> row_sum_;
  // The whole target picture in RGBA, summed in double across all AddRow calls.
  std::vector<double> sum_;
};

Premultiplied ScaleFrame(const Image& frame, PreviewSize size) {
  AreaScaler scaler({frame.width, frame.height}, size);
  std::vector<float> row(static_cast<std::size_t>(frame.width) * 4);
  VisitPixels(frame, [&](auto pixels) {
    using Traits = PixelTraits<PixelOf<decltype(pixels)>>;
    for (std::int32_t y = 0; y < frame.height; ++y) {
      // Rows of the frame are taken as packed, one frame width of records apart; row.size() / 4 is
      // that width.
      const auto* records = pixels.data() + static_cast<std::size_t>(y) * row.size() / 4;
      for (std::size_t x = 0; x < row.size() / 4; ++x) {
        // Alpha is clamped before it multiplies, so even a float pixel with alpha outside 0..1
        // gives premultiplied colour within 0..1.
        const double alpha = Unit(static_cast<double>(records[x].alpha) / Traits::kFullScale);
        auto premultiply = [&](double channel) {
          return static_cast<float>(Unit(channel / Traits::kFullScale) * alpha);
        };
        row[x * 4 + 0] = premultiply(records[x].red);
        row[x * 4 + 1] = premultiply(records[x].green);
        row[x * 4 + 2] = premultiply(records[x].blue);
        row[x * 4 + 3] = static_cast<float>(alpha);
      }
      scaler.AddRow(y, row.data());
    }
  });
  return scaler.Result();
}

Premultiplied ScalePicture(const Premultiplied& picture, PreviewSize size) {
  // Equal sizes return a copy as is; each source pixel would get weight 1 and the scaler would
  // give the same values.
  if (picture.size.width == size.width && picture.size.height == size.height) return picture;
  AreaScaler scaler(picture.size, size);
  const auto row_length = static_cast<std::size_t>(picture.size.width) * 4;
  for (std::int32_t y = 0; y < picture.size.height; ++y) {
    scaler.AddRow(y, picture.rgba.data() + static_cast<std::size_t>(y) * row_length);
  }
  return scaler.Result();
}

std::vector<std::uint8_t> OverCheckerboard(const Premultiplied& picture) {
  const std::int32_t width = picture.size.width;
  const std::int32_t height = picture.size.height;
  std::vector<std::uint8_t> rgb(picture.rgba.size() / 4 * 3);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x);
      // Squares of kCheckerSquare pixels alternate, light at the top left.
      const bool light = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 == 0;
      const double checker = light ? kCheckerLight : kCheckerDark;
      const double alpha = Unit(picture.rgba[at * 4 + 3]);
      for (std::size_t channel = 0; channel < 3; ++channel) {
        // Premultiplied over: colour plus the checker times what alpha leaves; a fully transparent
        // pixel shows 0.78 × 255 ≈ 199 on light squares and 148 on dark ones.
        const double value = Unit(picture.rgba[at * 4 + channel] + checker * (1.0 - alpha));
        rgb[at * 3 + channel] = static_cast<std::uint8_t>(std::lround(value * 255.0));
      }
    }
  }
  return rgb;
}

OIIO::ImageSpec Rgb8Spec(PreviewSize size) {
  OIIO::ImageSpec spec(size.width, size.height, 3, OIIO::TypeDesc::UINT8);
  // Marks the 8-bit values as sRGB in the files' metadata.
  spec.attribute("oiio:ColorSpace", "sRGB");
  return spec;
}

}  // namespace

PreviewSize FitWithin(std::int32_t width, std::int32_t height, std::int32_t box) {
  // Example: 3840 × 2160 in a 480 box gives scale min(1, 0.125, 0.222) = 0.125 and 480 × 270; a
  // frame already smaller keeps its size, and max(1, …) keeps a very thin frame at least one pixel
  // across.
  const double scale =
      std::min({1.0, static_cast<double>(box) / width, static_cast<double>(box) / height});
  return {std::max(1, static_cast<std::int32_t>(std::lround(width * scale))),
          std::max(1, static_cast<std::int32_t>(std::lround(height * scale)))};
}

std::vector<std::uint8_t> CompositeOverCheckerboard(const Image& frame, PreviewSize size) {
  return OverCheckerboard(ScaleFrame(frame, size));
}

PreviewWriter::PreviewWriter(std::string sheet_path, std::string gif_path, std::int32_t frame_width,
                             std::int32_t frame_height, std::int32_t frame_count)
    : sheet_path_(std::move(sheet_path)),
      gif_path_(std::move(gif_path)),
      frame_count_(frame_count) {
  // A near-square grid: 12 frames give ceil(√12) = 4 columns and 3 rows; 0 frames still give one
  // column, so the divisions below never divide by zero.
  columns_ = std::max(1, static_cast<std::int32_t>(std::ceil(std::sqrt(frame_count))));
  const std::int32_t rows = (frame_count + columns_ - 1) / columns_;
  // Many frames make smaller cells, so that the sheet stays a picture.
  const std::int32_t box = std::clamp((kSheetMostWidth - kGap) / columns_ - kGap, 8, kThumbnailBox);
  // The GIF gets its own 480 box. For the cells, 12 frames give (1914 / 4) − 6 = 472, clamped to
  // 240; 100 frames give ten columns of 185, and the sheet stays within 1920 pixels wide.
  gif_size_ = FitWithin(frame_width, frame_height, kGifBox);
  // No larger than the GIF's picture, from which the cells are scaled.
  thumbnail_ = FitWithin(frame_width, frame_height, box);
  // Every cell carries a kGap margin on its left and top, plus one more gap at the right and
  // bottom edges.
  sheet_size_ = {columns_ * (thumbnail_.width + kGap) + kGap,
                 rows * (thumbnail_.height + kGap) + kGap};
  // The whole sheet stays in memory as packed RGB on a dark grey background, filled in as frames
  // arrive; a cell never filled keeps the background.
  sheet_.assign(static_cast<std::size_t>(sheet_size_.width) *
                    static_cast<std::size_t>(sheet_size_.height) * 3,
                kSheetBackground);
}

// Defined here, where ImageFileWriter is a complete type, because destroying the unique_ptr gif_
// needs it and the header only declares the class.
PreviewWriter::~PreviewWriter() = default;

void PreviewWriter::AddFrame(const Image& frame) {
  // Scaled once to the GIF's size and from there to the cell's: a 4K frame
  // is read once, not twice.
  const Premultiplied gif_picture = ScaleFrame(frame, gif_size_);
  // Scaling from the GIF picture needs thumbnail_ to be no larger than gif_size_, which the
  // smaller box guarantees, so AreaScaler's rule holds.
  const std::vector<std::uint8_t> cell = OverCheckerboard(ScalePicture(gif_picture, thumbnail_));
  // Cells fill row by row: with 4 columns the sixth frame (added_ = 5) lands in column 1 of row 1.
  const std::int32_t left = kGap + (added_ % columns_) * (thumbnail_.width + kGap);
  const std::int32_t top = kGap + (added_ / columns_) * (thumbnail_.height + kGap);
  const auto row_bytes = static_cast<std::size_t>(thumbnail_.width) * 3;
  for (std::int32_t y = 0; y < thumbnail_.height; ++y) {
    const std::size_t at =
        (static_cast<std::size_t>(top + y) * static_cast<std::size_t>(sheet_size_.width) +
         static_cast<std::size_t>(left)) *
        3;
    // Each cell row is copied into its place in the sheet, 3 bytes a pixel.
    std::copy_n(cell.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row_bytes),
                row_bytes, sheet_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  OIIO::ImageSpec spec = Rgb8Spec(gif_size_);
  // The frame rate as the rational 10/1.
  const int frames_per_second[2] = {kGifFramesPerSecond, 1};
  spec.attribute("FramesPerSecond", OIIO::TypeRational, frames_per_second);
  spec.attribute("oiio:Movie", 1);
  spec.attribute("oiio:LoopCount", 0);  // forever
  // The first frame creates the writer and opens it without append; each later frame opens again
  // with append, adding one more GIF frame.
  const bool first = !gif_;
  if (first) gif_ = std::make_unique<ImageFileWriter>(gif_path_);
  gif_->Open(spec, /*append=*/!first);
  const std::vector<std::uint8_t> picture = OverCheckerboard(gif_picture);
  gif_->WriteRows(0, gif_size_.height, OIIO::TypeDesc::UINT8, picture.data());
  ++added_;
}

void PreviewWriter::Finish() {
  // Fewer frames than the constructor was told, or none at all, end in an error before either file
  // is committed.
  if (added_ != frame_count_ || !gif_) {
    throw ToolError("the previews got " + std::to_string(added_) + " of " +
                    std::to_string(frame_count_) + " frames");
  }
  // The sheet is committed before the GIF, so a failure writing the sheet throws before gif_ is
  // committed.
  ImageFileWriter sheet(sheet_path_);
  sheet.Open(Rgb8Spec(sheet_size_));
  sheet.WriteRows(0, sheet_size_.height, OIIO::TypeDesc::UINT8, sheet_.data());
  sheet.Commit();
  gif_->Commit();
}

}  // namespace quillmarch::tool
