// The wipe as a transition between two clips: the outgoing clip is wiped and
// laid "over" the incoming one. Every host that shows the wipe that way (the
// frei0r transition, the preview tool's --over, the OpenFX plug-in) hands its
// frames to this one unit in its own channel order and row layout, and so
// gets the same pixels as the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/parameters.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

/// The order of a pixel's four channels in a host's memory.
enum class ChannelOrder : std::int32_t {
  kArgb,  ///< the engine's own records
  kRgba,  ///< frei0r, OpenFX and image files
};

/// How every clip of one call lays out its pixels.
struct ClipFormat {
  PixelDepth depth = PixelDepth::Depth8;
  ChannelOrder order = ChannelOrder::kRgba;
  /// Colours are multiplied by alpha, in the inputs and in the output. The
  /// wipe and "over" then work on the straight picture (colour divided by
  /// alpha), and the result is premultiplied again.
  bool premultiplied = false;
};

/// One frame of a clip: its top row, and the bytes from a row to the one
/// below it (negative where rows run upwards in memory). A null `top_row`
/// is a clip that is transparent everywhere.
struct ClipImage {
  const void* top_row = nullptr;
  std::ptrdiff_t row_bytes = 0;
};

/// Where the output frame goes; it may be either input, row for row.
struct ClipTarget {
  void* top_row = nullptr;
  std::ptrdiff_t row_bytes = 0;
};

/// `count` straight pixels of `format` (whose `premultiplied` is not read)
/// as premultiplied ones, rounded as the unit writes its premultiplied
/// output; `out` may be `in`. For a host handed one clip of each kind.
void PremultiplyRow(const ClipFormat& format, const std::byte* in, std::int32_t count,
                    std::byte* out);

/// Renders transitions between two clips. Keeps its buffers from one frame
/// to the next, so frames of an unchanged size allocate nothing; one object
/// serves one thread at a time.
class TwoClipWipe {
 public:
  /// Told after each finished row of the wipe; may throw to stop the frame.
  using Progress = std::function<void(std::int32_t row, std::int32_t rows)>;

  TwoClipWipe() = default;
  /// Works through a frame `band_rows` rows at a time; 0 picks as many as
  /// stay in the processor's cache. The pixels never depend on it.
  explicit TwoClipWipe(std::int32_t band_rows) : band_rows_(band_rows) {}

  /// Sets aside what frames of `width` x `height` pixels of `format` need,
  /// so that rendering them allocates nothing more unless `out` shares
  /// memory with `outgoing` and the wipe displaces (the outgoing frame is
  /// then copied first). False when the memory cannot be had.
  bool Reserve(std::int32_t width, std::int32_t height, const ClipFormat& format);

  /// Draws `out` (`width` x `height` pixels of `format`): `outgoing` wiped
  /// as `params` say, over `incoming`. Returns kErrNone, or the engine's
  /// status (kErrOutOfMemory, kErrBadParameter), leaving `out` unspecified.
  /// Every refusal and every failure comes before the first row of `out` is
  /// written, so the clips are then as they were even where `out` is one.
  /// Exceptions thrown by `progress` pass through.
  std::int32_t Render(const RawParams& params, std::int32_t width, std::int32_t height,
                      const ClipFormat& format, const ClipImage& outgoing,
                      const ClipImage& incoming, const ClipTarget& out,
                      const Progress& progress = {});

 private:
  std::int32_t band_rows_ = 0;
  std::vector<std::byte> input_;  ///< the outgoing frame as records, when it must be copied
  std::vector<std::byte> wiped_;  ///< two bands of rows: the engine's and the next one
};

}  // namespace quillmarch
