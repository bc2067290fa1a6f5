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

// One kernel by name, for the table of a format's kernels.
struct LumaKernel {
  const char* name;  // "reference", "sse2", "avx2", "neon", ...
  LumaKernelFn run;
};

}  // namespace tarnwick
