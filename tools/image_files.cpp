/*
 * Reads images through OpenImageIO into the engine's ARGB records and writes them back as RGBA, a
 * band of rows at a time, so that one band is the only extra copy an image costs. ImageReader
 * opens and checks a file in its constructor, settling its size and render depth before any pixel
 * is read; Read then maps the file's channels and converts each band with FileToRecords.
 * WriteImage checks that the extension can hold the depth, converts bands with RecordsToRgba and
 * streams them through ImageFileWriter. That writer sends OpenImageIO's bytes through CheckedFile
 * into a temporary file and renames it into place only on Commit. Every band loop checks for a
 * pending signal first.
 */
#include "tools/image_files.h"

#include <OpenImageIO/filesystem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/interrupt.h"
#include "tools/pixel_layout.h"

namespace quillmarch::tool {
namespace fs = std::filesystem;

namespace {

// Rows are read and written in bands of about this many bytes of file
// channels: the only copy of an image the files cost.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

// Rows per band: as many as fit in kBandBytes, clamped to 1 to 1<<20, rounded down to a multiple
// of `multiple` but never below it. Example: width 960 at 4 bytes a pixel is 3840 bytes a row,
// 4194304 / 3840 = 1092 rows; with a tile height of 64 that becomes 17 * 64 = 1088. A row wider
// than the band still gets one row.
std::int32_t BandRows(std::int32_t width, std::size_t pixel_bytes, std::int32_t multiple) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * pixel_bytes;
  const auto rows = static_cast<std::int32_t>(
      std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(row_bytes, 1), 1, 1 << 20));
  return std::max(multiple, rows / multiple * multiple);
}

// The depth a file renders at: its channels' own, when the engine has it.
PixelDepth DepthOf(const std::string& path, const OIIO::ImageSpec& spec,
                   std::optional<PixelDepth> chosen) {
  // A chosen depth wins outright; the channels are then converted on reading, even from types
  // refused below.
  if (chosen) return *chosen;
  bool any_float = false;
  bool any_16 = false;
  std::string unsupported;
  // Float outranks 16 bits, which outranks 8: a file mixing half and 8-bit channels renders at
  // float.
  for (int channel = 0; channel < spec.nchannels; ++channel) {
    const OIIO::TypeDesc type = spec.channelformat(channel);
    if (type.basetype == OIIO::TypeDesc::HALF || type.basetype == OIIO::TypeDesc::FLOAT) {
      any_float = true;
    } else if (type.basetype == OIIO::TypeDesc::UINT16) {
      any_16 = true;
    } else if (type.basetype != OIIO::TypeDesc::UINT8) {
      unsupported = type.c_str();
    }
  }
  // Values must pass through as stored, so a type the engine cannot hold
  // exactly (double, 32-bit or signed integers) is converted only on request.
  if (!unsupported.empty()) {
    throw ToolError("cannot read " + Quoted(path) + ": its " + unsupported +
                    " channels have no exact engine depth; choose one with --depth 8|16|float");
  }
  if (any_float) return PixelDepth::DepthFloat;
  if (any_16) return PixelDepth::Depth16;
  return PixelDepth::Depth8;
}

// Prefers channels named R, G and B wherever they sit; otherwise takes the non-alpha channels in
// order. Example: four unnamed channels give alpha 3 and colour 0, 1, 2; two give grey 0 spread to
// all three, with alpha 1. Exactly two colour channels, or none, is refused.
ChannelMap MapChannels(const std::string& path, const OIIO::ImageSpec& spec) {
  const int count = spec.nchannels;
  int alpha = spec.alpha_channel;
  // A two- or four-channel file whose alpha carries no recognised name.
  if (alpha < 0 && (count == 2 || count == 4)) alpha = count - 1;

  auto named = [&](const char* name) {
    for (int channel = 0; channel < count; ++channel) {
      // channelnames may be shorter than nchannels, so an index past its end counts as unnamed.
      if (channel < static_cast<int>(spec.channelnames.size()) &&
          spec.channelnames[static_cast<std::size_t>(channel)] == name) {
        return channel;
      }
    }
    return -1;
  };
  const int red = named("R");
  const int green = named("G");
  const int blue = named("B");
  // alpha is -1 here when the file has none.
  if (red >= 0 && green >= 0 && blue >= 0) return {red, green, blue, alpha};

  std::vector<int> colour;
  for (int channel = 0; channel < count; ++channel) {
    if (channel != alpha) colour.push_back(channel);
  }
  if (colour.size() == 1) return {colour[0], colour[0], colour[0], alpha};
  if (colour.size() >= 3) return {colour[0], colour[1], colour[2], alpha};
  throw ToolError("cannot read " + Quoted(path) + ": " + std::to_string(count) +
                  " channels, expected grey or RGB with or without alpha");
}

// Lowers ASCII letters only, so ".PNG" matches ".png"; a path without an extension gives "", which
// FileTypeFor refuses.
std::string LowerExtension(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  for (char& letter : extension) {
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  }
  return extension;
}

// The channel type the file gets. Only formats that hold every depth of ours
// without loss are offered; a format that would reduce the depth is refused
// rather than written quietly at less.
OIIO::TypeDesc FileTypeFor(const std::string& path, PixelDepth depth) {
  const std::string extension = LowerExtension(path);
  if (extension == ".png") {
    if (depth == PixelDepth::DepthFloat) {
      throw ToolError("cannot write " + Quoted(path) +
                      ": PNG holds 8 or 16 bits, not float; write .exr or .tif, or render "
                      "with --depth 8 or --depth 16");
    }
    return FileChannelOf(depth);
  }
  // EXR is written as float at every depth; OpenImageIO converts from the channel type WriteRows
  // is given.
  if (extension == ".exr") return OIIO::TypeDesc::FLOAT;
  if (extension == ".tif" || extension == ".tiff") return FileChannelOf(depth);
  throw ToolError("cannot write " + Quoted(path) +
                  ": the output must be .png (8 or 16 bits), .tif or .exr");
}

// OpenEXR hands the rows of a file to worker threads of its own, and a
// worker whose allocation fails ends the process (SIGSEGV) where the same
// failure on the calling thread is an error we report. Everything EXR is
// therefore done on the calling thread, set once before the first file.
void KeepExrOnTheCallingThread() {
  // A function-local static is initialised once, so the attribute is set by the first call and
  // later calls do nothing.
  static const bool set = OIIO::attribute("exr_threads", -1);
  (void)set;
}

}  // namespace

// Trailing newlines and spaces go first, so the result never ends in "; ". Example: "bad
// header\nlayer 2\n" becomes "bad header; layer 2".
std::string OneLine(std::string reason) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at)) {
    reason.replace(at, 1, "; ");
  }
  return reason.empty() ? "no reason given by the image library" : reason;
}

ImageReader::ImageReader(std::string path, std::optional<PixelDepth> chosen_depth)
    : path_(std::move(path)) {
  KeepExrOnTheCallingThread();
  std::error_code error;
  // The error_code overload does not throw; a failed status counts as not existing.
  const fs::file_status status = fs::status(path_, error);
  if (!fs::exists(status)) throw ToolError("cannot read " + Quoted(path_) + ": no such file");
  if (fs::is_directory(status)) {
    throw ToolError("cannot read " + Quoted(path_) + ": it is a folder, not an image");
  }

  // Without this, OpenImageIO multiplies the colour of PNG and TIFF files by
  // their alpha on reading; the engine must see the values as stored.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  input_ = OIIO::ImageInput::open(path_, &config);
  if (!input_) {
    std::string reason = OIIO::geterror();
    if (reason.empty()) reason = "not an image file this build can read";
    throw ToolError("cannot read " + Quoted(path_) + ": " + OneLine(reason));
  }
  const OIIO::ImageSpec& spec = input_->spec();
  // spec.depth counts z slices, so anything above one is a 3D image.
  if (spec.depth > 1) throw ToolError("cannot read " + Quoted(path_) + ": a volume image");
  // Checked before anything is allocated, so an oversized file costs no memory.
  if (spec.width < 1 || spec.height < 1 || spec.width > kMostPixelsPerSide ||
      spec.height > kMostPixelsPerSide) {
    throw ToolError("cannot read " + Quoted(path_) + ": " + std::to_string(spec.width) + " x " +
                    std::to_string(spec.height) + " pixels; the engine's 16.16 sample positions " +
                    "reach 1 to " + std::to_string(kMostPixelsPerSide) + " pixels a side");
  }
  width_ = spec.width;
  height_ = spec.height;
  // If this throws, input_ is already open and its unique_ptr closes it during unwinding.
  depth_ = DepthOf(path_, spec, chosen_depth);
}

ImageReader::~ImageReader() = default;

Image ImageReader::Read() {
  const OIIO::ImageSpec& spec = input_->spec();
  // Channel layout problems surface here rather than in the constructor.
  const ChannelMap map = MapChannels(path_, spec);
  Image image = Image::Uninitialised(depth_, width_, height_);
  VisitPixels(image, [&](auto pixels) {
    using Pixel = PixelOf<decltype(pixels)>;
    using Channel = typename PixelTraits<Pixel>::Channel;
    // For tiled files the band height is a whole number of tiles, so each band starts on a tile
    // boundary.
    const bool tiled = spec.tile_width > 0;
    const std::int32_t band_rows =
        BandRows(width_, sizeof(Channel) * static_cast<std::size_t>(spec.nchannels),
                 tiled ? std::max(1, spec.tile_height) : 1);
    // Sized for the first band, the largest; the last band may be shorter.
    std::vector<Channel> band(static_cast<std::size_t>(width_) *
                              static_cast<std::size_t>(spec.nchannels) *
                              static_cast<std::size_t>(std::min(band_rows, height_)));
    for (std::int32_t row = 0; row < height_; row += band_rows) {
      ThrowIfInterrupted();
      const std::int32_t end = std::min(row + band_rows, height_);
      // Rows count from the data window's top, which EXR files may move.
      const bool read =
          tiled ? input_->read_tiles(0, 0, spec.x, spec.x + width_, spec.y + row, spec.y + end,
                                     spec.z, spec.z + 1, 0, spec.nchannels, kFileChannel<Pixel>,
                                     band.data())
                : input_->read_scanlines(0, 0, spec.y + row, spec.y + end, spec.z, 0,
                                         spec.nchannels, kFileChannel<Pixel>, band.data());
      if (!read)
        throw ToolError("cannot read " + Quoted(path_) + ": " + OneLine(input_->geterror()));
      // Records are packed with stride equal to width, so a band's first record is row * width.
      const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
      FileToRecords(band.data(), spec.nchannels, map,
                    static_cast<std::size_t>(end - row) * static_cast<std::size_t>(width_),
                    pixels.data() + first);
    }
  });
  return image;
}

// Checks run from cheapest to most specific: path is a folder, format refuses the depth or
// extension, parent folder missing, not a folder, or not writable and searchable. A bare file name
// is checked against ".".
void CheckWritable(const std::string& path, PixelDepth depth) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    throw ToolError("cannot write " + Quoted(path) + ": it is a folder");
  }
  (void)FileTypeFor(path, depth);
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) {
    throw ToolError("cannot write " + Quoted(path) + ": folder " + Quoted(folder.string()) +
                    " does not exist");
  }
  if (!fs::is_directory(status)) {
    throw ToolError("cannot write " + Quoted(path) + ": " + Quoted(folder.string()) +
                    " is not a folder");
  }
  // W_OK for creating the temporary file, X_OK for reaching into the folder; errno names the
  // refusal.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw ToolError("cannot write " + Quoted(path) + ": folder " + Quoted(folder.string()) + ": " +
                    std::strerror(errno));
  }
}

void WriteImage(const Image& image, const std::string& path) {
  const OIIO::TypeDesc file_type = FileTypeFor(path, image.Depth());
  // Always four channels, so grey or alpha-less inputs come out as RGBA.
  OIIO::ImageSpec spec(image.width, image.height, 4, file_type);
  spec.alpha_channel = 3;
  // The colour is not premultiplied; without this the PNG and TIFF writers
  // would divide it by alpha.
  spec.attribute("oiio:UnassociatedAlpha", 1);

  // The temporary file exists from here on; an exception before Commit leaves it to TempFile's
  // destructor to remove.
  ImageFileWriter writer(path);
  writer.Open(spec);
  VisitPixels(image, [&](auto pixels) {
    using Pixel = PixelOf<decltype(pixels)>;
    using Channel = typename PixelTraits<Pixel>::Channel;
    const std::int32_t band_rows = BandRows(image.width, 4 * sizeof(Channel), 1);
    std::vector<Channel> band(static_cast<std::size_t>(image.width) * 4 *
                              static_cast<std::size_t>(std::min(band_rows, image.height)));
    for (std::int32_t row = 0; row < image.height; row += band_rows) {
      ThrowIfInterrupted();
      const std::int32_t end = std::min(row + band_rows, image.height);
      const std::size_t first =
          static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width);
      RecordsToRgba(pixels.data() + first,
                    static_cast<std::size_t>(end - row) * static_cast<std::size_t>(image.width),
                    band.data());
      writer.WriteRows(row, end, kFileChannel<Pixel>, band.data());
    }
  });
  // Only after every band has been written does the file get its final name.
  writer.Commit();
}

// The file OpenImageIO writes through: the temporary file's descriptor, with
// the first failed write remembered. Image libraries tend to ignore what
// fwrite returns, which is how a full disk used to pass for success.
class ImageFileWriter::CheckedFile : public OIIO::Filesystem::IOProxy {
 public:
  // The descriptor belongs to the TempFile; close() only marks the proxy closed and never closes
  // it.
  CheckedFile(const std::string& path, int descriptor)
      : IOProxy(path, Write), descriptor_(descriptor) {}

  const char* proxytype() const override { return "quillmarch-checked"; }
  void close() override { m_mode = Closed; }
  // Sequential writes go through pwrite at m_pos and advance it by what was actually written,
  // short or not.
  std::size_t write(const void* data, std::size_t size) override {
    const std::size_t written = pwrite(data, size, m_pos);
    m_pos += static_cast<std::int64_t>(written);
    return written;
  }
  std::size_t pwrite(const void* data, std::size_t size, std::int64_t offset) override {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    // The first failure sticks: later calls write nothing and return 0. A zero-byte result counts
    // as failure rather than a retry, so a stalled write cannot loop forever.
    while (written < size && failure_.empty()) {
      const ssize_t count = ::pwrite(descriptor_, bytes + written, size - written,
                                     static_cast<off_t>(offset) + static_cast<off_t>(written));
      if (count > 0) {
        written += static_cast<std::size_t>(count);
      } else if (count < 0 && errno == EINTR) {
        continue;
      } else {
        failure_ = count < 0 ? std::strerror(errno) : "nothing could be written";
      }
    }
    // size() reports the furthest byte written, not the sum of writes, so rewriting an earlier
    // header does not grow it.
    extent_ = std::max(extent_, static_cast<std::size_t>(offset) + written);
    return written;
  }
  std::size_t size() const override { return extent_; }

  const std::string& Failure() const { return failure_; }

 private:
  int descriptor_;
  std::size_t extent_ = 0;
  std::string failure_;
};

// Members initialise in declaration order, so temp_ exists before file_ takes its path and
// descriptor.
ImageFileWriter::ImageFileWriter(const std::string& path)
    : path_(path),
      temp_(path),
      file_(std::make_unique<CheckedFile>(temp_.Path(), temp_.Descriptor())) {
  KeepExrOnTheCallingThread();
  // The format is chosen from the final path's extension, while the bytes go through the proxy
  // into the temporary file.
  output_ = OIIO::ImageOutput::create(path_, file_.get());
  if (!output_) throw ToolError("cannot write " + Quoted(path_) + ": " + OneLine(OIIO::geterror()));
}

ImageFileWriter::~ImageFileWriter() = default;

// The proxy's own failure, such as a full disk, is preferred because OpenImageIO may report
// success or only a vaguer error for it.
void ImageFileWriter::Fail() const {
  const std::string reason =
      !file_->Failure().empty() ? file_->Failure() : OneLine(output_->geterror());
  throw ToolError("cannot write " + Quoted(path_) + ": " + reason);
}

// Writing the header may already hit the disk, so the proxy's failure is checked even when open
// succeeds.
void ImageFileWriter::Open(const OIIO::ImageSpec& spec, bool append) {
  const bool opened = append ? output_->open(temp_.Path(), spec, OIIO::ImageOutput::AppendSubimage)
                             : output_->open(temp_.Path(), spec);
  if (!opened || !file_->Failure().empty()) Fail();
}

void ImageFileWriter::WriteRows(std::int32_t begin, std::int32_t end, OIIO::TypeDesc type,
                                const void* rows) {
  if (!output_->write_scanlines(begin, end, 0, type, rows) || !file_->Failure().empty()) Fail();
}

void ImageFileWriter::Commit() {
  // close() flushes what the format still buffers, so a write failing only at the end is caught
  // before the rename.
  if (!output_->close() || !file_->Failure().empty()) Fail();
  temp_.Commit();
}

}  // namespace quillmarch::tool
