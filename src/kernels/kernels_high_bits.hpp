// Luma kernels for 10-bit samples kept in the high bits of little-endian
// 16-bit words (the low six bits zero), as P010, P210 and Y210 carry them:
// each sample leaves as its value, word >> 6, two bytes in the host's
// byte order, as the other 10-bit formats' do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "luma_kernel.hpp"

namespace tarnwick {

// A plane of such words (p010le, p210le): every word.
void high_bits_plane_reference(const std::uint8_t* source, std::uint8_t* destination,
                               std::int32_t width, std::int32_t lines, std::size_t stride);
std::size_t high_bits_plane_kernels(LumaKernel* out, std::size_t capacity);

// Packed 4:2:2 of such words, Y0 Cb Y1 Cr (y210le): every even word.
void y210_luma_reference(const std::uint8_t* source, std::uint8_t* destination,
                         std::int32_t width, std::int32_t lines, std::size_t stride);
std::size_t y210_luma_kernels(LumaKernel* out, std::size_t capacity);

}  // namespace tarnwick
