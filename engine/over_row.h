// The rows of the two-clip unit at 8 bits, straight alpha, where a pixel is
// one 32-bit word: reading the host's RGBA words into the engine's records,
// and "over" in integers, exactly CompositeOver's results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/two_clip.h"
#include "engine/vector_sets.h"
#include "engine/wipe_engine.h"

namespace quillmarch {

/// A row read soon after the one being worked, and its pixels [first, end)
/// that will be read: their lines are asked for while the current row is
/// worked, so that memory's delay passes under its arithmetic instead of
/// after it. The columns are the current row's.
struct RowAhead {
  const std::byte* row = nullptr;
  std::int32_t first = 0;
  std::int32_t end = 0;
};
struct RowsAhead {
  /// A later row of the bottom, asked for only where this row needs its
  /// bottom: under a stretch of opaque tops the next rows' are most likely
  /// not needed either.
  RowAhead bottom;
  RowAhead other;  ///< a row read soon whatever the tops
};

/// `count` RGBA pixels (red first in memory) as the engine's records.
void ReadRgbaRow8(const std::byte* rgba, std::int32_t count, Pixel8* records);

/// CompositeOver(top[x], bottom[x]) for `count` pixels, with `bottom` and
/// `out` in `order`; `out` may be `bottom`. Little-endian machines only.
/// `stream` writes `out` around the caches, for frames larger than they
/// are; the pixels are the same either way.
void OverRow8(const Pixel8* top, const std::byte* bottom, ChannelOrder order, std::int32_t count,
              std::byte* out, bool stream = false, const RowsAhead& ahead = {});

/// OverRow8 in one given set, which must be supported: every set gives the
/// same pixels, which the tests check.
void OverRow8In(VectorSet set, const Pixel8* top, const std::byte* bottom, ChannelOrder order,
                std::int32_t count, std::byte* out, bool stream = false,
                const RowsAhead& ahead = {});

}  // namespace quillmarch
