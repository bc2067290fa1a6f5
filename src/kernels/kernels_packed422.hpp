// Luma kernels for packed 4:2:2 with 8-bit samples: UYVY (luma in the
// second byte of every pair) and YUYV (luma in the first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "luma_kernel.hpp"

namespace tarnwick {

// The plain loops that define the result every fast kernel must match.
void uyvy_luma_reference(const std::uint8_t* source, std::uint8_t* destination,
                         std::int32_t width, std::int32_t lines, std::size_t stride);
void yuyv_luma_reference(const std::uint8_t* source, std::uint8_t* destination,
                         std::int32_t width, std::int32_t lines, std::size_t stride);

// The kernels of each family this build has that the running CPU can
// execute: the reference first, the fastest last.
std::size_t uyvy_luma_kernels(LumaKernel* out, std::size_t capacity);
std::size_t yuyv_luma_kernels(LumaKernel* out, std::size_t capacity);

}  // namespace tarnwick
