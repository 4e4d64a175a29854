// A WipeHost made of plain code: the C library's maths and a nearest-pixel
// sampler over an in-memory input image. Used by the preview tool and the
// tests; its sampler follows the same rounding rule as the simulated host, so
// every build of ours draws the same pixels.
#pragma once

#include <functional>

#include "engine/wipe_engine.h"

namespace quillmarch {

/// Index of the pixel nearest to a Fixed position: halves round up.
constexpr std::int32_t NearestIndex(Fixed position) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(position) + 32768) >> 16);
}

class StandaloneHost : public WipeHost {
 public:
  using Progress = std::function<void(std::int32_t count, std::int32_t total)>;

  /// `input` must outlive the host; `progress` may be empty.
  explicit StandaloneHost(const WorldView& input, Progress progress = {});

  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel8& pixel) override;
  std::int32_t SampleNearest(Fixed x, Fixed y, Pixel16& pixel) override;
  std::int32_t SampleNearest(Fixed x, Fixed y, PixelFloat& pixel) override;
  std::int32_t ReportProgress(std::int32_t count, std::int32_t total) override;

  double Sin(double radians) final { return Answer(Maths::kSin, radians, 0.0); }
  double Cos(double radians) final { return Answer(Maths::kCos, radians, 0.0); }
  double Tan(double radians) final { return Answer(Maths::kTan, radians, 0.0); }
  double Ceil(double value) final { return Answer(Maths::kCeil, value, 0.0); }
  double Floor(double value) final { return Answer(Maths::kFloor, value, 0.0); }
  double Fmod(double x, double y) final { return Answer(Maths::kFmod, x, y); }

  /// The maths calls answered so far.
  long MathsCalls() const { return maths_calls_; }

 protected:
  enum class Maths { kSin, kCos, kTan, kCeil, kFloor, kFmod };
  /// Every maths call ends here (`y` only for fmod): the C library's maths.
  /// A host made for tests may answer otherwise, for one operation or all.
  virtual double Compute(Maths operation, double x, double y);

 private:
  double Answer(Maths operation, double x, double y) {
    ++maths_calls_;
    return Compute(operation, x, y);
  }

  template <typename Pixel>
  std::int32_t Sample(Fixed x, Fixed y, Pixel& pixel) const;

  WorldView input_;
  Progress progress_;
  long maths_calls_ = 0;
};

}  // namespace quillmarch
