// The render action. The two-clip unit draws the wiped clip over the one
// behind it within the wiped clip's bounds; around it, where the wiped clip
// has no pixels and so is transparent, the output is the clip behind as it
// is (transparent where that has none either). The standard's images count
// rows upwards from the bottom; the unit is handed each clip's top row and
// a negative step, so that a picture's top row is the engine's row 0.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "ofx/effect.h"

namespace quillmarch::ofx {
namespace {

// A rectangle of pixels in 64 bits, so that no sum of the host's 32-bit
// bounds can overflow.
struct Rect {
  std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  bool Empty() const { return x1 >= x2 || y1 >= y2; }
  std::int64_t Width() const { return x2 - x1; }
  std::int64_t Height() const { return y2 - y1; }
  bool Contains(const Rect& other) const {
    return other.x1 >= x1 && other.y1 >= y1 && other.x2 <= x2 && other.y2 <= y2;
  }
};

Rect Intersection(const Rect& a, const Rect& b) {
  return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// One fetched image, released when this goes.
class Image {
 public:
  Image(const Suites& suites) : suites_(suites) {}
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (handle_ != nullptr) suites_.effect->clipReleaseImage(handle_);
  }

  /// Fetches the clip's image at `time` and reads its layout; false with
  /// `failure` filled when the host gives none or one the plug-in cannot
  /// draw on.
  bool Fetch(OfxImageClipHandle clip, const char* name, OfxTime time, Failure& failure);

  bool present() const { return handle_ != nullptr; }
  const Rect& bounds() const { return bounds_; }
  PixelDepth depth() const { return depth_; }
  bool premultiplied() const { return premultiplied_; }

  /// The address of pixel (x, y), which must lie within the bounds.
  std::byte* At(std::int64_t x, std::int64_t y) const {
    return data_ + (y - bounds_.y1) * row_bytes_ +
           (x - bounds_.x1) * static_cast<std::int64_t>(PixelBytes(depth_));
  }
  /// The rows of `area` (within the bounds) from the top, as the unit wants
  /// them.
  ClipImage Rows(const Rect& area) const { return {At(area.x1, area.y2 - 1), -row_bytes_}; }
  ClipTarget TargetRows(const Rect& area) const { return {At(area.x1, area.y2 - 1), -row_bytes_}; }

  /// From now on the picture premultiplied, in `buffer`; the host's image
  /// stays as it is.
  void Premultiply(std::vector<std::byte>& buffer) {
    const std::int64_t row_bytes = bounds_.Width() * static_cast<std::int64_t>(PixelBytes(depth_));
    buffer.resize(static_cast<std::size_t>(row_bytes * bounds_.Height()));
    const ClipFormat format{depth_, ChannelOrder::kRgba, false};
    for (std::int64_t y = bounds_.y1; y < bounds_.y2; ++y) {
      PremultiplyRow(format, At(bounds_.x1, y), static_cast<std::int32_t>(bounds_.Width()),
                     buffer.data() + (y - bounds_.y1) * row_bytes);
    }
    data_ = buffer.data();
    row_bytes_ = row_bytes;
    premultiplied_ = true;
  }

 private:
  const Suites& suites_;
  OfxPropertySetHandle handle_ = nullptr;
  std::byte* data_ = nullptr;
  Rect bounds_;
  std::int64_t row_bytes_ = 0;
  PixelDepth depth_ = PixelDepth::Depth8;
  bool premultiplied_ = false;
};

bool ParseDepth(std::string_view name, PixelDepth& depth) {
  if (name == kOfxBitDepthByte) {
    depth = PixelDepth::Depth8;
  } else if (name == kOfxBitDepthShort) {
    depth = PixelDepth::Depth16;
  } else if (name == kOfxBitDepthFloat) {
    depth = PixelDepth::DepthFloat;
  } else {
    return false;
  }
  return true;
}

bool Image::Fetch(OfxImageClipHandle clip, const char* name, OfxTime time, Failure& failure) {
  const std::string clip_name(name);
  if (suites_.effect->clipGetImage(clip, time, nullptr, &handle_) != kOfxStatOK ||
      handle_ == nullptr) {
    handle_ = nullptr;
    failure = {kOfxStatFailed, "the host gave no image of the clip " + clip_name};
    return false;
  }
  const Properties properties(*suites_.property, handle_);
  int bounds[4] = {};
  int row_bytes = 0;
  void* data = nullptr;
  std::string_view depth, components, premultiplication;
  if (!properties.GetIntN(kOfxImagePropBounds, 4, bounds) ||
      !properties.GetInt(kOfxImagePropRowBytes, 0, row_bytes) ||
      !properties.GetPointer(kOfxImagePropData, 0, data) ||
      !properties.GetString(kOfxImageEffectPropPixelDepth, 0, depth) ||
      !properties.GetString(kOfxImageEffectPropComponents, 0, components)) {
    failure = {kOfxStatFailed, "the image of the clip " + clip_name + " lacks a property"};
    return false;
  }
  if (!ParseDepth(depth, depth_)) {
    failure = {kOfxStatFailed,
               "the clip " + clip_name + " has the unsupported depth " + std::string(depth)};
    return false;
  }
  if (components != kOfxImageComponentRGBA) {
    failure = {kOfxStatFailed, "the clip " + clip_name + " has the unsupported components " +
                                   std::string(components)};
    return false;
  }
  // Without the property the picture is taken as it is, straight.
  premultiplied_ =
      properties.GetString(kOfxImageEffectPropPreMultiplication, 0, premultiplication) &&
      premultiplication == kOfxImagePreMultiplied;
  bounds_ = {bounds[0], bounds[1], bounds[2], bounds[3]};
  row_bytes_ = row_bytes;
  data_ = static_cast<std::byte*>(data);
  const std::int64_t pixel_bytes = static_cast<std::int64_t>(PixelBytes(depth_));
  const bool empty = bounds_.Empty();
  if (bounds_.Width() < 0 || bounds_.Height() < 0 || bounds_.Width() > kMostPixelsPerSide ||
      bounds_.Height() > kMostPixelsPerSide ||
      (!empty &&
       (data_ == nullptr || std::max(row_bytes_, -row_bytes_) < bounds_.Width() * pixel_bytes))) {
    failure = {kOfxStatFailed,
               "the image of the clip " + clip_name + " has bounds or rows that do not fit"};
    return false;
  }
  return true;
}

// Writes row `y` of `out` from `x1` to `x2` with the clip behind: its pixels
// where it has them, transparent elsewhere. `out_row` is pixel x1 of that row.
void FillBehind(const Image* behind, std::int64_t y, std::int64_t x1, std::int64_t x2,
                std::byte* out_row, std::size_t pixel_bytes) {
  if (x1 >= x2) return;
  std::int64_t from = x2, to = x2;
  if (behind != nullptr && y >= behind->bounds().y1 && y < behind->bounds().y2) {
    from = std::clamp(behind->bounds().x1, x1, x2);
    to = std::clamp(behind->bounds().x2, from, x2);
  }
  auto bytes = [&](std::int64_t pixels) { return static_cast<std::size_t>(pixels) * pixel_bytes; };
  std::memset(out_row, 0, bytes(from - x1));
  if (to > from) std::memmove(out_row + bytes(from - x1), behind->At(from, y), bytes(to - from));
  std::memset(out_row + bytes(to - x1), 0, bytes(x2 - to));
}

std::int32_t ToInt(std::int64_t value) { return static_cast<std::int32_t>(value); }

}  // namespace

OfxStatus Render(const Suites& suites, OfxImageEffectHandle effect, OfxPropertySetHandle in_args,
                 Failure& failure) {
  Instance* instance = InstanceOf(suites, effect, failure);
  if (instance == nullptr) return kOfxStatFailed;
  const Properties in(*suites.property, in_args);
  double time = 0.0;
  double scale[2] = {};
  int window_values[4] = {};
  if (in_args == nullptr || !in.GetDouble(kOfxPropTime, 0, time) ||
      !in.GetDoubleN(kOfxImageEffectPropRenderScale, 2, scale) ||
      !in.GetIntN(kOfxImageEffectPropRenderWindow, 4, window_values)) {
    failure = {kOfxStatFailed, "the render lacks its time, scale or window"};
    return kOfxStatFailed;
  }
  RawParams params;
  if (!ReadParams(suites, effect, instance->context(), time, scale[0], params, failure)) {
    return kOfxStatFailed;
  }

  const ContextClips names = ClipsOf(instance->context());
  OfxImageClipHandle output_clip = nullptr, wiped_clip = nullptr, behind_clip = nullptr;
  OfxPropertySetHandle clip_properties = nullptr;
  auto get_clip = [&](const char* name, OfxImageClipHandle& clip) {
    if (suites.effect->clipGetHandle(effect, name, &clip, &clip_properties) == kOfxStatOK &&
        clip != nullptr) {
      return true;
    }
    failure = {kOfxStatFailed, std::string("the host has no clip ") + name};
    return false;
  };
  if (!get_clip(kOfxImageEffectOutputClipName, output_clip) || !get_clip(names.wiped, wiped_clip)) {
    return kOfxStatFailed;
  }
  bool use_behind = false;
  if (names.behind != nullptr) {
    if (!get_clip(names.behind, behind_clip)) return kOfxStatFailed;
    use_behind = !names.behind_optional || IsConnected(suites, clip_properties);
  }

  Image output(suites), wiped(suites), behind(suites);
  if (!output.Fetch(output_clip, kOfxImageEffectOutputClipName, time, failure) ||
      !wiped.Fetch(wiped_clip, names.wiped, time, failure) ||
      (use_behind && !behind.Fetch(behind_clip, names.behind, time, failure))) {
    return failure.status;
  }
  if (wiped.depth() != output.depth() || (use_behind && behind.depth() != output.depth())) {
    failure = {kOfxStatFailed, "the clips do not all have the output's depth"};
    return failure.status;
  }
  const std::size_t pixel_bytes = PixelBytes(output.depth());
  const Image* under = use_behind ? &behind : nullptr;
  const bool premultiplied = wiped.premultiplied() || (under != nullptr && under->premultiplied());

  const Rect window{window_values[0], window_values[1], window_values[2], window_values[3]};
  const Rect area = Intersection(output.bounds(), window);
  const Rect frame = wiped.bounds();
  if (area.Empty()) return kOfxStatOK;

  struct WorkerLease {
    Instance& instance;
    std::unique_ptr<Worker> worker;
    ~WorkerLease() {
      if (worker != nullptr) instance.GiveBack(std::move(worker));
    }
  } lease{*instance, instance->TakeWorker()};
  Worker& worker = *lease.worker;
  // The output is premultiplied when a clip is (as the clip preferences
  // say); a straight clip beside a premultiplied one is premultiplied first,
  // and everything then goes as with two premultiplied clips.
  if (premultiplied && !wiped.premultiplied()) wiped.Premultiply(worker.premultiplied);
  if (premultiplied && use_behind && !behind.premultiplied()) {
    behind.Premultiply(worker.premultiplied);
  }

  // Around the wiped clip: the clip behind as it is.
  for (std::int64_t y = area.y1; y < area.y2; ++y) {
    std::byte* row = output.At(area.x1, y);
    if (y < frame.y1 || y >= frame.y2 || frame.Empty()) {
      FillBehind(under, y, area.x1, area.x2, row, pixel_bytes);
      continue;
    }
    const std::int64_t left_end = std::clamp(frame.x1, area.x1, area.x2);
    const std::int64_t right_start = std::clamp(frame.x2, left_end, area.x2);
    FillBehind(under, y, area.x1, left_end, row, pixel_bytes);
    FillBehind(under, y, right_start, area.x2, output.At(right_start, y), pixel_bytes);
  }
  const Rect drawn = Intersection(area, frame);
  if (drawn.Empty()) return kOfxStatOK;

  // The wipe needs all of the wiped clip; where the output does not take all
  // of it, it is drawn into the worker's own frame and copied over.
  const bool direct = area.Contains(frame);
  const std::int64_t frame_row_bytes = frame.Width() * static_cast<std::int64_t>(pixel_bytes);
  ClipTarget target;
  if (direct) {
    target = output.TargetRows(frame);
  } else {
    worker.frame.resize(static_cast<std::size_t>(frame_row_bytes * frame.Height()));
    target = {worker.frame.data(), frame_row_bytes};
  }
  auto target_row = [&](std::int64_t y) {
    return static_cast<std::byte*>(target.top_row) + (frame.y2 - 1 - y) * target.row_bytes;
  };
  // The clip behind goes to the unit as it is where it covers the wiped
  // clip; otherwise it is laid into the target first, which the unit may
  // read and write row for row.
  ClipImage incoming;
  if (under != nullptr && under->bounds().Contains(frame)) {
    incoming = under->Rows(frame);
  } else if (under != nullptr) {
    for (std::int64_t y = frame.y1; y < frame.y2; ++y) {
      FillBehind(under, y, frame.x1, frame.x2, target_row(y), pixel_bytes);
    }
    incoming = {target.top_row, target.row_bytes};
  }
  const ClipFormat format{output.depth(), ChannelOrder::kRgba, premultiplied};
  const std::int32_t status =
      worker.wipe.Render(params, ToInt(frame.Width()), ToInt(frame.Height()), format,
                         wiped.Rows(frame), incoming, target);
  if (status == kErrOutOfMemory) return kOfxStatErrMemory;
  if (status != kErrNone) {
    failure = {kOfxStatFailed,
               "the wipe could not be drawn (status " + std::to_string(status) + ")"};
    return kOfxStatFailed;
  }
  if (!direct) {
    for (std::int64_t y = drawn.y1; y < drawn.y2; ++y) {
      std::memcpy(output.At(drawn.x1, y),
                  target_row(y) + (drawn.x1 - frame.x1) * static_cast<std::int64_t>(pixel_bytes),
                  static_cast<std::size_t>(drawn.Width()) * pixel_bytes);
    }
  }
  return kOfxStatOK;
}

}  // namespace quillmarch::ofx
