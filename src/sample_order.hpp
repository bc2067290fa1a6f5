// Two-byte samples travel through the engine in the host's byte order;
// these put them into the order a file format stores them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plane.hpp"

namespace tarnwick {

// The samples of `plane` as a format stores them: one-byte samples as they
// are; two-byte samples in `order`, converted into `scratch` when the host's
// order differs.
inline std::span<const std::uint8_t> samples_in_order(const Plane& plane, std::endian order,
                                                      std::vector<std::uint8_t>& scratch) {
  const std::size_t bytes = plane.type.bytes();
  if (plane.type.sample_bytes() == 1 || order == std::endian::native)
    return {plane.samples, bytes};
  scratch.resize(bytes);
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    scratch[i] = plane.samples[i + 1];
    scratch[i + 1] = plane.samples[i];
  }
  return {scratch.data(), bytes};
}

}  // namespace tarnwick
