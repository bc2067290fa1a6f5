// Luma kernels for 10-bit 4:2:2 v210 frames.
//
// v210 packs three 10-bit samples into each little-endian 32-bit word (bits
// 0-9, 10-19 and 20-29; bits 30-31 unused). Four words, 16 bytes, hold six
// pixels in the order Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5, and a
// line is padded to a multiple of 48 pixels (128 bytes). The last group of a
// line whose width is not a multiple of 6 is partly used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "luma_kernel.hpp"

namespace tarnwick {

// Bytes from the start of one v210 line to the start of the next.
constexpr std::size_t v210_line_stride(std::int32_t width) {
  return (static_cast<std::size_t>(width) + 47) / 48 * 128;
}

// Bytes at the start of a line that a v210 kernel may read: the 16-byte
// groups holding at least one of its pixels. The padding after them is never
// read, so the last line of a frame may end there.
constexpr std::size_t v210_line_bytes_read(std::int32_t width) {
  return (static_cast<std::size_t>(width) + 5) / 6 * 16;
}

// The kernel that defines the result, with the LumaKernelFn shape: each
// output sample is 16 bits in the host's byte order, its value in the low
// 10 bits. `stride` is at least v210_line_bytes_read(width), usually
// v210_line_stride(width).
void v210_luma_reference(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
                         std::int32_t lines, std::size_t stride);

// Writes to `out` (at most `capacity` entries) the v210 kernels of this build
// that the running CPU can execute: the reference first, the fastest last.
// Returns how many were written.
std::size_t v210_luma_kernels(LumaKernel* out, std::size_t capacity);

}  // namespace tarnwick
