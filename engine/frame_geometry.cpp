#include "engine/frame_geometry.h"

#include <cmath>

#include "engine/fixed_point.h"

namespace quillmarch {
namespace {

bool IsUnit(double component) { return component >= -1.0 && component <= 1.0; }

// The nearest 16.16 value, halves away from zero. A component off the unit
// circle (a host whose sin or cos went astray) is refused before the step is
// used; here it must only not reach the conversion.
Fixed ToFixedStep(double component) {
  if (!IsUnit(component)) return 0;
  return AddHalfAndTruncateToFixed(component);
}

}  // namespace

FrameGeometry ComputeFrameGeometry(const WipeSettings& settings, std::int32_t width,
                                   std::int32_t height, WipeHost& host) {
  FrameGeometry geometry{};
  const double sine = host.Sin(settings.angle);
  const double cosine = host.Cos(settings.angle);
  geometry.along_axis = {sine, -cosine};
  geometry.across_axis = {cosine, sine};

  const double last_x = static_cast<double>(width - 1);
  const double last_y = static_cast<double>(height - 1);
  const Vector corners[4] = {{0.0, 0.0}, {last_x, 0.0}, {last_x, last_y}, {0.0, last_y}};
  auto extremes = [&](Vector axis, double& least, double& greatest) {
    least = greatest = Dot(corners[0], axis);
    for (int corner = 1; corner < 4; ++corner) {
      const double projection = Dot(corners[corner], axis);
      if (projection < least) least = projection;
      if (projection > greatest) greatest = projection;
    }
  };
  extremes(geometry.along_axis, geometry.along_min, geometry.along_max);
  extremes(geometry.across_axis, geometry.across_min, geometry.across_max);
  geometry.along_extent = geometry.along_max - geometry.along_min;
  geometry.across_extent = geometry.across_max - geometry.across_min;
  geometry.strip_count = host.Ceil(geometry.across_extent / settings.width);

  geometry.displace_step = {ToFixedStep(geometry.along_axis.x), ToFixedStep(geometry.along_axis.y)};
  if (settings.direction_mode == kToRight) {
    geometry.displace_step = {-geometry.displace_step.x, -geometry.displace_step.y};
  }
  return geometry;
}

bool IsUsable(const FrameGeometry& geometry, const WipeSettings& settings) {
  // Ceil is exact, so every correct host gives our own ceiling; anything else
  // (negative, huge, NaN) would size the strip table or index it wrongly.
  const double strips = geometry.across_extent / settings.width;
  return IsUnit(geometry.along_axis.x) && IsUnit(geometry.along_axis.y) &&
         std::isfinite(geometry.along_min) && std::isfinite(geometry.along_extent) &&
         std::isfinite(geometry.across_min) && std::isfinite(geometry.across_extent) &&
         geometry.strip_count == std::ceil(strips);
}

}  // namespace quillmarch
