#include "engine/two_clip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/composite.h"
#include "engine/over_row.h"
#include "engine/pixel_ops.h"
#include "engine/standalone_host.h"

namespace quillmarch {
namespace {

template <typename Pixel>
using ChannelOf = typename PixelTraits<Pixel>::Channel;

// Premultiplied to straight: colour × full scale ÷ alpha, rounded to nearest
// and kept in range at integer depths; transparent pixels have no colour.
template <typename Pixel>
ChannelOf<Pixel> Unpremultiply(ChannelOf<Pixel> colour, ChannelOf<Pixel> alpha) {
  using Traits = PixelTraits<Pixel>;
  if constexpr (std::is_integral_v<ChannelOf<Pixel>>) {
    if (alpha == 0) return 0;
    const double straight = std::floor(
        static_cast<double>(colour) * Traits::kFullScale / static_cast<double>(alpha) + 0.5);
    return Traits::FromDouble(std::min(straight, Traits::kFullScale));
  } else {
    if (alpha == 0.0f) return 0.0f;
    return Traits::FromDouble(static_cast<double>(colour) / static_cast<double>(alpha));
  }
}

template <typename Pixel>
ChannelOf<Pixel> Premultiply(ChannelOf<Pixel> colour, ChannelOf<Pixel> alpha) {
  using Traits = PixelTraits<Pixel>;
  const double product = static_cast<double>(colour) * static_cast<double>(alpha);
  if constexpr (std::is_integral_v<ChannelOf<Pixel>>) {
    return Traits::FromDouble(std::floor(product / Traits::kFullScale + 0.5));
  } else {
    return Traits::FromDouble(product);
  }
}

template <typename Pixel>
Pixel Load(const std::byte* bytes, const ClipFormat& format) {
  ChannelOf<Pixel> channels[4];
  std::memcpy(channels, bytes, sizeof channels);
  Pixel pixel;
  if (format.order == ChannelOrder::kArgb) {
    pixel = {channels[0], channels[1], channels[2], channels[3]};
  } else {
    pixel = {channels[3], channels[0], channels[1], channels[2]};
  }
  if (format.premultiplied) {
    pixel.red = Unpremultiply<Pixel>(pixel.red, pixel.alpha);
    pixel.green = Unpremultiply<Pixel>(pixel.green, pixel.alpha);
    pixel.blue = Unpremultiply<Pixel>(pixel.blue, pixel.alpha);
  }
  return pixel;
}

template <typename Pixel>
void Store(Pixel pixel, const ClipFormat& format, std::byte* bytes) {
  if (format.premultiplied) {
    pixel.red = Premultiply<Pixel>(pixel.red, pixel.alpha);
    pixel.green = Premultiply<Pixel>(pixel.green, pixel.alpha);
    pixel.blue = Premultiply<Pixel>(pixel.blue, pixel.alpha);
  }
  ChannelOf<Pixel> channels[4];
  if (format.order == ChannelOrder::kArgb) {
    channels[0] = pixel.alpha, channels[1] = pixel.red, channels[2] = pixel.green,
    channels[3] = pixel.blue;
  } else {
    channels[0] = pixel.red, channels[1] = pixel.green, channels[2] = pixel.blue,
    channels[3] = pixel.alpha;
  }
  std::memcpy(bytes, channels, sizeof channels);
}

// Whether two clips' rows share any byte.
bool Overlaps(const void* first_top, std::ptrdiff_t first_row_bytes, const void* second_top,
              std::ptrdiff_t second_row_bytes, std::size_t bytes_per_row, std::int32_t height) {
  auto span = [&](const void* top, std::ptrdiff_t row_bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(top);
    const auto reach = static_cast<std::uintptr_t>(row_bytes < 0 ? -row_bytes : row_bytes) *
                       static_cast<std::uintptr_t>(height - 1);
    const std::uintptr_t low = row_bytes < 0 ? start - reach : start;
    return std::pair<std::uintptr_t, std::uintptr_t>{low, low + reach + bytes_per_row};
  };
  const auto [first_low, first_high] = span(first_top, first_row_bytes);
  const auto [second_low, second_high] = span(second_top, second_row_bytes);
  return first_low < second_high && second_low < first_high;
}

const std::byte* RowOf(const ClipImage& clip, std::int32_t y) {
  return clip.top_row == nullptr ? nullptr
                                 : static_cast<const std::byte*>(clip.top_row) + y * clip.row_bytes;
}

// 8-bit straight pixels in either order are one 32-bit word each, which the
// rows below move and mix as words.
template <typename Pixel>
bool AreWords(const ClipFormat& format) {
  return std::is_same_v<Pixel, Pixel8> && !format.premultiplied &&
         std::endian::native == std::endian::little;
}

// A row of the host's pixels as the engine's records; a missing clip is
// transparent.
template <typename Pixel>
void ReadRow(const std::byte* row, const ClipFormat& format, std::int32_t width, Pixel* records) {
  if (row == nullptr) {
    std::fill(records, records + width, Pixel{});
  } else if (AreWords<Pixel>(format) && format.order == ChannelOrder::kArgb) {
    std::memcpy(records, row, static_cast<std::size_t>(width) * sizeof(Pixel));
  } else if (AreWords<Pixel>(format)) {
    ReadRgbaRow8(row, width, reinterpret_cast<Pixel8*>(records));
  } else {
    for (std::int32_t x = 0; x < width; ++x)
      records[x] = Load<Pixel>(row + static_cast<std::size_t>(x) * sizeof(Pixel), format);
  }
}

// The wiped records over a row of the incoming clip, into a row of the
// output, which may be that very row.
template <typename Pixel>
void LayRowOver(const Pixel* top, const std::byte* under, const ClipFormat& format,
                std::int32_t width, std::byte* out, bool stream, const RowsAhead& ahead) {
  if (under != nullptr && AreWords<Pixel>(format)) {
    OverRow8(reinterpret_cast<const Pixel8*>(top), under, format.order, width, out, stream, ahead);
    return;
  }
  for (std::int32_t x = 0; x < width; ++x) {
    const Pixel bottom =
        under == nullptr ? Pixel{}
                         : Load<Pixel>(under + static_cast<std::size_t>(x) * sizeof(Pixel), format);
    Store(CompositeOver(top[x], bottom), format, out + static_cast<std::size_t>(x) * sizeof(Pixel));
  }
}

// An output frame of at least this many bytes is written around the caches:
// with the two clips it is read from, it could not stay in them anyway.
constexpr std::size_t kStreamBytes = std::size_t{16} << 20;

// One frame. As the engine's host it samples the outgoing clip where the
// host laid it out (or the frame's copy of it); as its bands it lays each
// wiped band over the incoming clip while the band's rows are still in the
// cache. Meanwhile it reads the next band of the outgoing clip into a second
// buffer, row beside row, so that this reading is not a pass of its own but
// overlaps the other streams and the arithmetic of "over". Each row of the
// outgoing clip is read before the same row of the output is written, so
// the output may still be the outgoing clip.
template <typename Pixel>
class FrameBands : public WipeHost, public WipeBands {
 public:
  FrameBands(const WorldView& copy, const TwoClipWipe::Progress& progress, const ClipFormat& format,
             std::int32_t width, std::int32_t height, const ClipImage& outgoing,
             const ClipImage& incoming, const ClipTarget& out, Pixel* bands, std::int32_t band_rows)
      : plain_(copy, progress),
        copy_(static_cast<const Pixel*>(copy.base)),
        format_(format),
        width_(width),
        height_(height),
        outgoing_(outgoing),
        incoming_(incoming),
        out_(out),
        band_(bands),
        next_(bands + static_cast<std::ptrdiff_t>(band_rows) * width),
        band_rows_(band_rows),
        stream_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                    sizeof(Pixel) >=
                kStreamBytes) {}

  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel8& pixel) override {
    return Sample(x, y, pixel);
  }
  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel16& pixel) override {
    return Sample(x, y, pixel);
  }
  std::int32_t SampleNearest(Fixed x, Fixed y, PixelFloat& pixel) override {
    return Sample(x, y, pixel);
  }
  std::int32_t ReportProgress(std::int32_t count, std::int32_t total) override {
    return plain_.ReportProgress(count, total);
  }
  double Sin(double radians) override { return plain_.Sin(radians); }
  double Cos(double radians) override { return plain_.Cos(radians); }
  double Tan(double radians) override { return plain_.Tan(radians); }
  double Ceil(double value) override { return plain_.Ceil(value); }
  double Floor(double value) override { return plain_.Floor(value); }
  double Fmod(double x, double y) override { return plain_.Fmod(x, y); }

  std::int32_t BandRows() override { return band_rows_; }

  void* BeginBand(std::int32_t first_row, std::int32_t end_row,
                  const ErasedColumns& erased) override {
    erased_ = &erased;
    if (read_ahead_ == first_row) {
      std::swap(band_, next_);
    } else {
      for (std::int32_t y = first_row; y < end_row; ++y)
        ReadOutgoing(y, Kept(y), band_ + Offset(y - first_row));
    }
    read_ahead_ = -1;
    return band_;
  }

  void EndBand(std::int32_t first_row, std::int32_t end_row) override {
    const std::int32_t ahead_end = std::min(end_row + band_rows_, height_);
    for (std::int32_t y = first_row; y < end_row; ++y) {
      // While this row is laid over, the incoming row two on and what is
      // kept of the outgoing row read next are asked for.
      const std::int32_t ahead = end_row + (y - first_row);
      const ColumnSpan kept = ahead < ahead_end ? Kept(ahead) : ColumnSpan{};
      RowsAhead rows;
      if (y + 2 < height_) rows.bottom = {RowOf(incoming_, y + 2), 0, width_};
      if (copy_ == nullptr) rows.other = {RowOf(outgoing_, ahead), kept.first, kept.end};
      LayRowOver(band_ + Offset(y - first_row), RowOf(incoming_, y), format_, width_,
                 static_cast<std::byte*>(out_.top_row) + y * out_.row_bytes, stream_, rows);
      if (ahead < ahead_end) ReadOutgoing(ahead, kept, next_ + Offset(ahead - end_row));
    }
    if (end_row < ahead_end) read_ahead_ = end_row;
  }

 private:
  template <typename Asked>
  std::int32_t Sample(Fixed x, Fixed y, Asked& pixel) {
    if constexpr (!std::is_same_v<Asked, Pixel>) {
      return kErrBadParameter;  // the engine samples at the frame's depth only
    } else {
      if (copy_ != nullptr) return plain_.SampleNearest(x, y, pixel);
      const std::int32_t column = NearestIndex(x);
      const std::int32_t row = NearestIndex(y);
      if (column < 0 || row < 0 || column >= width_ || row >= height_) return kErrBadParameter;
      const std::byte* bytes = RowOf(outgoing_, row);
      pixel = bytes == nullptr
                  ? Pixel{}
                  : Load<Pixel>(bytes + static_cast<std::size_t>(column) * sizeof(Pixel), format_);
      return kErrNone;
    }
  }

  std::ptrdiff_t Offset(std::int32_t row_in_band) const {
    return static_cast<std::ptrdiff_t>(row_in_band) * width_;
  }

  // The pixels of row `y` the wipe needs from the outgoing clip: at integer
  // depths it erases the rest whatever they hold, and "over" then shows the
  // incoming clip there whatever their colours. At float depth it multiplies
  // their alpha by 0, which keeps an infinite or NaN alpha's mark: every
  // pixel is read.
  ColumnSpan Kept(std::int32_t y) const {
    if (PixelTraits<Pixel>::kDepth == PixelDepth::DepthFloat || erased_ == nullptr) {
      return {0, width_};
    }
    const ColumnSpan erased = erased_->Row(y);
    if (erased.end <= erased.first) return {0, width_};
    return erased.first > 0 ? ColumnSpan{0, erased.first} : ColumnSpan{erased.end, width_};
  }

  // The `kept` pixels of row `y` of the outgoing clip as records, where the
  // wipe takes them from.
  void ReadOutgoing(std::int32_t y, ColumnSpan kept, Pixel* records) const {
    if (kept.end <= kept.first) return;
    const auto count = kept.end - kept.first;
    if (copy_ != nullptr) {
      std::memcpy(records + kept.first,
                  copy_ + static_cast<std::ptrdiff_t>(y) * width_ + kept.first,
                  static_cast<std::size_t>(count) * sizeof(Pixel));
    } else {
      const std::byte* row = RowOf(outgoing_, y);
      if (row != nullptr) row += static_cast<std::size_t>(kept.first) * sizeof(Pixel);
      ReadRow(row, format_, count, records + kept.first);
    }
  }

  StandaloneHost plain_;  ///< maths, progress, and sampling from the copy
  const Pixel* copy_;     ///< the outgoing clip as records, when it had to be copied
  ClipFormat format_;
  std::int32_t width_, height_;
  ClipImage outgoing_, incoming_;
  ClipTarget out_;
  Pixel* band_;                            ///< the band the engine draws in
  Pixel* next_;                            ///< the other buffer, where the next band is read ahead
  std::int32_t read_ahead_ = -1;           ///< the first row of the band in `next_`, if any
  const ErasedColumns* erased_ = nullptr;  ///< the frame's, from the first band on
  std::int32_t band_rows_;
  bool stream_;  ///< the output is written around the caches
};

// Bands of about this many bytes of records stay in the second-level cache
// beside the rows of the clips streaming past them.
constexpr std::size_t kBandBytes = 256 * 1024;

std::int32_t BandRowsFor(std::int32_t asked, std::int32_t width, std::int32_t height,
                         std::size_t pixel_bytes) {
  std::int32_t rows = asked;
  if (rows <= 0) {
    const std::size_t fit = kBandBytes / (static_cast<std::size_t>(width) * pixel_bytes);
    rows = fit < 1 ? 1 : static_cast<std::int32_t>(std::min<std::size_t>(fit, kMostPixelsPerSide));
  }
  return std::min(rows, height);
}

template <typename Pixel>
std::int32_t RenderAt(const RawParams& params, std::int32_t width, std::int32_t height,
                      const ClipFormat& format, const ClipImage& outgoing,
                      const ClipImage& incoming, const ClipTarget& out,
                      const TwoClipWipe::Progress& progress, std::int32_t band_rows,
                      std::vector<std::byte>& copy_bytes, std::vector<std::byte>& band_bytes) {
  const WipeSettings settings = DeriveWipeSettings(params);
  const std::int32_t rows = BandRowsFor(band_rows, width, height, sizeof(Pixel));
  band_bytes.resize(2 * static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) *
                    sizeof(Pixel));
  auto* band = reinterpret_cast<Pixel*>(band_bytes.data());
  constexpr PixelDepth kDepth = PixelTraits<Pixel>::kDepth;

  // The displaced strip samples the outgoing clip anywhere, also in rows
  // already written when the output is that clip: only then is the whole
  // clip copied first.
  WorldView copy{};
  if (settings.displace != 0 && settings.completion > 0.0 && outgoing.top_row != nullptr &&
      Overlaps(outgoing.top_row, outgoing.row_bytes, out.top_row, out.row_bytes,
               static_cast<std::size_t>(width) * sizeof(Pixel), height)) {
    const std::size_t row_count = static_cast<std::size_t>(width);
    copy_bytes.resize(row_count * static_cast<std::size_t>(height) * sizeof(Pixel));
    auto* records = reinterpret_cast<Pixel*>(copy_bytes.data());
    for (std::int32_t y = 0; y < height; ++y) {
      ReadRow(RowOf(outgoing, y), format, width, records + static_cast<std::ptrdiff_t>(y) * width);
    }
    copy = WorldView{records, width, height, width, kDepth};
  }
  FrameBands<Pixel> bands(copy, progress, format, width, height, outgoing, incoming, out, band,
                          rows);
  // The engine reads the input's pixels only through its host; the view
  // gives their size.
  const WorldView input{copy.base != nullptr ? copy.base : band, width, height, width, kDepth};
  return RenderWipeBands(settings, input, bands, bands);
}

}  // namespace

void PremultiplyRow(const ClipFormat& format, const std::byte* in, std::int32_t count,
                    std::byte* out) {
  ClipFormat straight = format;
  straight.premultiplied = false;
  ClipFormat multiplied = format;
  multiplied.premultiplied = true;
  VisitDepth(format.depth, [&](auto record) {
    using Pixel = typename decltype(record)::type;
    for (std::int32_t x = 0; x < count; ++x) {
      const auto offset = static_cast<std::size_t>(x) * sizeof(Pixel);
      Store(Load<Pixel>(in + offset, straight), multiplied, out + offset);
    }
  });
}

bool TwoClipWipe::Reserve(std::int32_t width, std::int32_t height, const ClipFormat& format) {
  const std::size_t pixel_bytes = PixelBytes(format.depth);
  if (width <= 0 || height <= 0 || pixel_bytes == 0) return true;
  try {
    wiped_.resize(2 *
                  static_cast<std::size_t>(BandRowsFor(band_rows_, width, height, pixel_bytes)) *
                  static_cast<std::size_t>(width) * pixel_bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::int32_t TwoClipWipe::Render(const RawParams& params, std::int32_t width, std::int32_t height,
                                 const ClipFormat& format, const ClipImage& outgoing,
                                 const ClipImage& incoming, const ClipTarget& out,
                                 const Progress& progress) {
  if (width < 0 || height < 0 || width > kMostPixelsPerSide || height > kMostPixelsPerSide ||
      PixelBytes(format.depth) == 0 || (out.top_row == nullptr && width > 0 && height > 0)) {
    return kErrBadParameter;
  }
  if (width == 0 || height == 0) return kErrNone;
  try {
    switch (format.depth) {
      case PixelDepth::Depth8:
        return RenderAt<Pixel8>(params, width, height, format, outgoing, incoming, out, progress,
                                band_rows_, input_, wiped_);
      case PixelDepth::Depth16:
        return RenderAt<Pixel16>(params, width, height, format, outgoing, incoming, out, progress,
                                 band_rows_, input_, wiped_);
      case PixelDepth::DepthFloat:
        return RenderAt<PixelFloat>(params, width, height, format, outgoing, incoming, out,
                                    progress, band_rows_, input_, wiped_);
    }
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  return kErrBadParameter;
}

}  // namespace quillmarch
