// Image files: reading the first image of any file OpenImageIO knows into
// the engine's layout, and writing PNG, TIFF, EXR and GIF files whose every
// write is checked through to the close.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/image.h"
#include "tools/options.h"
#include "tools/temp_files.h"

namespace quillmarch::tool {

/// An image library message as one line: OpenImageIO may tell one failure
/// on several lines, once per layer.
std::string OneLine(std::string reason);

/// An image file opened for reading. Its size and the depth it renders at
/// are known before any pixel is read, so that a caller can refuse a size
/// before allocating for it.
class ImageReader {
 public:
  /// 8-bit files give Depth8, 16-bit Depth16, half and float DepthFloat;
  /// a `depth` given converts with OpenImageIO's usual scaling (255 = 65535 =
  /// 1.0). Throws ToolError.
  ImageReader(std::string path, std::optional<PixelDepth> depth);
  ~ImageReader();

  const std::string& Path() const { return path_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  PixelDepth Depth() const { return depth_; }

  /// The pixels, read a band of rows at a time into an uninitialised image.
  /// Grey is spread to red, green and blue; a file without alpha gets an
  /// opaque one. Throws ToolError.
  Image Read();

 private:
  std::string path_;
  std::unique_ptr<OIIO::ImageInput> input_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  PixelDepth depth_ = PixelDepth::Depth8;
};

/// Checks, before anything is rendered, that `path` names a format that can
/// hold `depth` and a place where a file can be written.
void CheckWritable(const std::string& path, PixelDepth depth);

/// Writes `image` as RGBA in the format of `path`'s extension: PNG at the
/// image's 8 or 16 bits, TIFF at its depth, EXR as 32-bit float. The file
/// appears complete or not at all.
void WriteImage(const Image& image, const std::string& path);

/// An image file being written through OpenImageIO into a temporary file,
/// every write checked. Commit() closes it and moves it into place.
class ImageFileWriter {
 public:
  explicit ImageFileWriter(const std::string& path);
  ~ImageFileWriter();
  ImageFileWriter(const ImageFileWriter&) = delete;
  ImageFileWriter& operator=(const ImageFileWriter&) = delete;

  /// Opens the first image, or with `append` the next one of a movie.
  void Open(const OIIO::ImageSpec& spec, bool append = false);
  /// Writes rows [`begin`, `end`) of `type` channels; throws ToolError.
  void WriteRows(std::int32_t begin, std::int32_t end, OIIO::TypeDesc type, const void* rows);
  /// Closes the file, and renames it into place if every write succeeded.
  void Commit();

 private:
  class CheckedFile;
  [[noreturn]] void Fail() const;

  // In this order, so that they are destroyed in the reverse one: the
  // writer closes an open file through the proxy, and the proxy writes into
  // the temporary file.
  std::string path_;
  TempFile temp_;
  std::unique_ptr<CheckedFile> file_;
  std::unique_ptr<OIIO::ImageOutput> output_;
};

}  // namespace quillmarch::tool
