#include "engine/strip_table.h"

namespace quillmarch {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kThreeHalvesPi = 4.71238898038469;

enum class ImageEdge { kLeft, kTop, kRight, kBottom };

// One side of the boundaries: the edge their points run along until they
// pass the side's corner, the edge after it, and which way the free
// coordinate of the first-edge point crosses the corner.
struct Side {
  ImageEdge first;
  ImageEdge second;
  bool passes_above;  ///< passed when beyond the far limit, else when below 0
};

struct Quadrant {
  Side start;
  Side end;
};

// Indexed by quadrant - 1.
constexpr Quadrant kQuadrants[] = {
    {{ImageEdge::kLeft, ImageEdge::kBottom, true}, {ImageEdge::kTop, ImageEdge::kRight, true}},
    {{ImageEdge::kTop, ImageEdge::kLeft, false}, {ImageEdge::kRight, ImageEdge::kBottom, true}},
    {{ImageEdge::kRight, ImageEdge::kTop, false}, {ImageEdge::kBottom, ImageEdge::kLeft, false}},
    {{ImageEdge::kBottom, ImageEdge::kRight, true}, {ImageEdge::kLeft, ImageEdge::kTop, false}},
};

// The boundary lines y = slope * x + c(k) and where they meet the image.
class Boundaries {
 public:
  Boundaries(const WipeSettings& settings, const FrameGeometry& geometry, double last_x,
             double last_y, WipeHost& host)
      : quadrant_(settings.quadrant),
        last_x_(last_x),
        last_y_(last_y),
        along_axis_(geometry.along_axis),
        along_min_(geometry.along_min) {
    const double angle = settings.angle;
    const double width = settings.width;
    switch (quadrant_) {
      case 1:
        slope_ = -host.Tan(kHalfPi - angle);
        spacing_ = width / host.Sin(angle);
        break;
      case 2:
        slope_ = host.Tan(angle - kHalfPi);
        spacing_ = width / host.Cos(angle - kHalfPi);
        break;
      case 3:
        slope_ = -host.Tan(kThreeHalvesPi - angle);
        spacing_ = width / host.Cos(kThreeHalvesPi - angle);
        break;
      default:
        slope_ = host.Tan((angle - kHalfPi) - kPi);
        spacing_ = width / host.Cos((angle - kHalfPi) - kPi);
        break;
    }
  }

  /// Where boundary `boundary` meets the line x = 0.
  double Intercept(std::size_t boundary) const {
    const auto count = static_cast<double>(boundary);
    switch (quadrant_) {
      case 1:
        return count * spacing_;
      case 2:
        return (-slope_) * last_x_ + count * spacing_;
      case 3:
        return (last_y_ - last_x_ * slope_) - count * spacing_;
      default:
        return last_y_ - count * spacing_;
    }
  }

  /// The point where the boundary with intercept `intercept` meets an edge.
  Vector PointOn(ImageEdge edge, double intercept) const {
    switch (edge) {
      case ImageEdge::kLeft:
        return {0.0, intercept};
      case ImageEdge::kTop:
        return {-intercept / slope_, 0.0};
      case ImageEdge::kRight:
        return {last_x_, slope_ * last_x_ + intercept};
      case ImageEdge::kBottom:
        return {(last_y_ - intercept) / slope_, last_y_};
    }
    return {0.0, 0.0};
  }

  /// Whether a point on `side.first` lies past the side's corner.
  bool Passed(const Side& side, Vector point) const {
    const bool vertical_edge = side.first == ImageEdge::kLeft || side.first == ImageEdge::kRight;
    const double free = vertical_edge ? point.y : point.x;
    const double limit = vertical_edge ? last_y_ : last_x_;
    return side.passes_above ? free > limit : free < 0.0;
  }

  double AlongPosition(Vector point) const {
    return DotXY(point.x, point.y, along_axis_) - along_min_;
  }

 private:
  std::int32_t quadrant_;
  double last_x_, last_y_;
  Vector along_axis_;
  double along_min_;
  double slope_ = 0.0;
  double spacing_ = 0.0;
};

}  // namespace

StripTable BuildStripTable(const WipeSettings& settings, const FrameGeometry& geometry,
                           std::int32_t width, std::int32_t height, WipeHost& host) {
  const auto count = static_cast<std::size_t>(geometry.strip_count);
  StripTable table;
  table.spans.assign(count, StripSpan{0.0, 0.0});
  if (count == 0) return table;

  const Boundaries lines(settings, geometry, static_cast<double>(width - 1),
                         static_cast<double>(height - 1), host);
  const Quadrant& quadrant = kQuadrants[settings.quadrant - 1];
  std::vector<StripSpan>& spans = table.spans;

  // A strip's least along position comes from its later boundary while the
  // points run along the first edge (falling towards the corner), and from
  // its earlier boundary once they have passed onto the second edge (rising
  // away from it). The end side is the mirror image.
  bool start_corner_passed = false;
  bool end_corner_passed = false;
  for (std::size_t strip = 0; strip + 1 < count; ++strip) {
    const double intercept = lines.Intercept(strip + 1);
    auto advance = [&](const Side& side, bool& corner_passed, double StripSpan::*field,
                       double corner_value) {
      if (!corner_passed) {
        const Vector point = lines.PointOn(side.first, intercept);
        if (!lines.Passed(side, point)) {
          spans[strip].*field = lines.AlongPosition(point);
          return;
        }
        corner_passed = true;
        spans[strip].*field = corner_value;
      }
      spans[strip + 1].*field = lines.AlongPosition(lines.PointOn(side.second, intercept));
    };
    advance(quadrant.start, start_corner_passed, &StripSpan::start, 0.0);
    advance(quadrant.end, end_corner_passed, &StripSpan::end, geometry.along_extent);
  }
  // A corner no boundary passed lies in the last strip.
  if (!start_corner_passed) spans[count - 1].start = 0.0;
  if (!end_corner_passed) spans[count - 1].end = geometry.along_extent;

  for (const StripSpan& span : spans) {
    table.total_length = (span.end - span.start) + table.total_length;
  }
  return table;
}

}  // namespace quillmarch
