// Conversions of 10-bit luma samples (16 bits each in the host's byte order,
// the value in the low 10 bits, as the v210 kernels write them) into the
// byte layouts of the output formats. Each conversion keeps a plain
// reference, which defines the result, beside its fast variants for
// particular CPUs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// Reads `count` samples at `samples` and writes their converted form to
// `out` (count bytes for 8-bit output, 2 * count for 16-bit output). Neither
// pointer needs any alignment; the two ranges must not overlap.
using SampleConversionFn = void (*)(const std::uint8_t* samples, std::uint8_t* out,
                                    std::size_t count);

enum class SampleTarget {
  // One byte, rounded to 8 bits: min(255, (v + 2) >> 2). Defined, by the
  // same formula, for values above 1023 too.
  eight_bits,
  // Two bytes, most significant first, value unchanged (PGM, maxval 1023).
  big_endian_16,
  // Two bytes, least significant first, value unchanged (raw gray10le, y4m).
  // A plain copy on little-endian hosts.
  little_endian_16,
};

void samples_to_8_bits_reference(const std::uint8_t* samples, std::uint8_t* out, std::size_t count);
void samples_to_big_endian_16_reference(const std::uint8_t* samples, std::uint8_t* out,
                                        std::size_t count);
void samples_to_little_endian_16_reference(const std::uint8_t* samples, std::uint8_t* out,
                                           std::size_t count);

// One conversion by name, for the table of a target's variants.
struct SampleConversion {
  const char* name;  // "reference", "sse2", "avx2", "neon", "copy", ...
  SampleConversionFn run;
};

// Writes to `out` (at most `capacity` entries) the variants for `target` of
// this build that the running CPU can execute: the reference first, the
// fastest last. Returns how many were written.
std::size_t sample_conversions(SampleTarget target, SampleConversion* out, std::size_t capacity);

}  // namespace tarnwick
