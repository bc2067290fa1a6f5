// A luma plane as the engine hands it to an output writer: its size and the
// size of its samples travel with it, so that a writer chooses its headers
// and byte order from the plane, never from the command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sample_depth.hpp"

namespace tarnwick {

struct PlaneType {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Significant bits of a sample: 8 (one byte per sample) or 10 (two bytes
  // per sample in the host's byte order, as read: a value up to 1023, or,
  // from a planar input, any word; see kMaxTenBitSample).
  std::int32_t sample_bits = 8;

  constexpr std::size_t sample_bytes() const { return sample_bits > 8 ? 2 : 1; }
  constexpr std::size_t bytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sample_bytes();
  }
  friend constexpr bool operator==(const PlaneType&, const PlaneType&) = default;
};

// A whole plane: type.bytes() bytes of samples, line after line, no padding.
struct Plane {
  PlaneType type;
  const std::uint8_t* samples = nullptr;
};

}  // namespace tarnwick
