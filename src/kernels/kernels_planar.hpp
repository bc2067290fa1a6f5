// Luma "kernels" for planar formats with 8-bit samples: the luma is a plane
// of its own, so extracting it is copying its lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "luma_kernel.hpp"

namespace tarnwick {

// The plain loop that defines the result: sample by sample, line by line.
void plane_copy_reference(const std::uint8_t* source, std::uint8_t* destination,
                          std::int32_t width, std::int32_t lines, std::size_t stride);

// The reference first, then a copy of whole lines with the C library's
// memcpy (vectorised for the running CPU by the library itself).
std::size_t plane_copy_kernels(LumaKernel* out, std::size_t capacity);

// The same for two-byte little-endian samples (10 bits in 16), which leave
// in the host's byte order: a copy on little-endian hosts.
void plane16_copy_reference(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t width, std::int32_t lines, std::size_t stride);
std::size_t plane16_copy_kernels(LumaKernel* out, std::size_t capacity);

}  // namespace tarnwick
