// Two-byte samples travel through the engine in the host's byte order;
// these put them into the order a file format stores them, with the
// fastest conversion the running CPU has.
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

// The samples of `plane` as a format stores them: one-byte samples as they
// are; two-byte samples in `order`, converted into `scratch` when the host's
// order differs.
std::span<const std::uint8_t> samples_in_order(const Plane& plane, std::endian order,
                                               std::vector<std::uint8_t>& scratch);

// `plane` with its samples rounded to 8 bits (into `scratch`) when they
// have more; the plane itself otherwise.
Plane plane_of_8_bits(const Plane& plane, std::vector<std::uint8_t>& scratch);

}  // namespace tarnwick
