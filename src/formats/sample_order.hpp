// Two-byte samples travel through the engine in the host's byte order, as
// they were read; these put them into the order and the range a file format
// stores them in, with the fastest conversion the running CPU has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plane.hpp"
#include "sample_conversion.hpp"

namespace tarnwick {

// The fastest variant of a conversion.
SampleConversionFn fastest_sample_conversion(SampleTarget target);

// The samples of `plane` as a format that states no depth stores them (raw,
// ffmpeg's gray10le): one-byte samples as they are; two-byte samples
// little-endian, every word as it was read, also one above the plane's
// largest value, converted into `scratch` on a big-endian host.
std::span<const std::uint8_t> samples_as_read_little_endian(const Plane& plane,
                                                            std::vector<std::uint8_t>& scratch);

// The samples of `plane` as a format whose header states the depth stores
// them (y4m, PGM): one-byte samples as they are; two-byte samples in
// `order`, a word above the largest value (1023 for 10-bit samples, 4095
// for 12-bit, as a planar input may hold) clamped to it: converted into `scratch`
// unless they already are in `order` and none is above it.
std::span<const std::uint8_t> samples_within_depth(const Plane& plane, std::endian order,
                                                   std::vector<std::uint8_t>& scratch);

// `plane` with its samples rounded to the nearest of `bits` bits (8 or 10;
// into `scratch`) when they have more: (v + 2^(s-1)) >> s for a sample s
// bits deeper, a word above the largest value giving the largest (255,
// 1023); the plane itself otherwise.
Plane plane_of_bits(const Plane& plane, std::int32_t bits, std::vector<std::uint8_t>& scratch);

}  // namespace tarnwick
