// The shape every luma kernel has: it takes whole lines of one pixel
// format's frame and writes their luma samples, line after line, without
// gaps. Each pixel format keeps a plain reference kernel, which defines the
// result, beside its fast variants for particular CPUs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// Reads `lines` lines of `width` pixels, the first at `source` and each
// `stride` bytes after the one before (a stride covers any padding at the
// end of a line), and writes width x lines luma samples to `destination`,
// back to back. A sample takes one byte when it has 8 bits, two bytes (in
// the host's byte order) when it has more. Neither pointer needs any
// alignment.
using LumaKernelFn = void (*)(const std::uint8_t* source, std::uint8_t* destination,
                              std::int32_t width, std::int32_t lines, std::size_t stride);

// A row function: the luma of `pixels` pixels from `in`, written to `out`.
using LumaRowFn = void (*)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

// The one line walker of every kernel family: runs `row` over `lines`
// lines, the source moving by `stride`, the destination by one line of
// samples of `out_bytes` bytes each. Lines that lie back to back (a stride
// of exactly `in_bytes` per pixel, as in a format without padding) are one
// long row, so a vector loop never stops at a line's end; `in_bytes` 0: a
// pixel is not a whole number of bytes (v210), and lines are never joined.
template <LumaRowFn row, std::size_t in_bytes, std::size_t out_bytes>
void over_lines(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
                std::int32_t lines, std::size_t stride) {
  if (width <= 0 || lines <= 0) return;
  const auto pixels = static_cast<std::size_t>(width);
  if (in_bytes != 0 && stride == in_bytes * pixels) {
    row(source, destination, pixels * static_cast<std::size_t>(lines));
    return;
  }
  for (std::int32_t n = 0; n < lines; ++n) {
    const auto line = static_cast<std::size_t>(n);
    row(source + line * stride, destination + line * pixels * out_bytes, pixels);
  }
}

// One kernel by name, for the table of a format's kernels.
struct LumaKernel {
  const char* name;  // "reference", "sse2", "avx2", "neon", ...
  LumaKernelFn run;
};

}  // namespace tarnwick
