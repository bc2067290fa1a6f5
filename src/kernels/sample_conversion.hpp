// Conversions of 10-bit luma samples (16 bits each in the host's byte order,
// as the kernels write them) into the byte layouts of the output formats.
// A v210 sample cannot exceed 1023, but a planar 10-bit input's words are
// read as they come and may hold anything up to 65535. One rule holds for
// every format that states its depth (PGM, y4m, PNG, 8-bit output): a word
// above the largest value is that value. Only the raw words keep them.
// Each conversion keeps a plain reference, which defines the result,
// beside its fast variants for particular CPUs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sample_depth.hpp"

namespace tarnwick {

// Reads `count` samples at `samples` and writes their converted form to
// `out` (count bytes for 8-bit output, 2 * count for 16-bit output). Neither
// pointer needs any alignment; the two ranges must not overlap.
using SampleConversionFn = void (*)(const std::uint8_t* samples, std::uint8_t* out,
                                    std::size_t count);

enum class SampleTarget {
  // One byte, rounded to 8 bits: min(255, (v + 2) >> 2), which is 255 for
  // every word from 1022 up.
  eight_bits,
  // Two bytes, most significant first, the value clamped to 1023:
  // min(v, 1023) (PGM, maxval 1023).
  big_endian_10,
  // Two bytes, least significant first, the value clamped to 1023 (y4m
  // mono10).
  little_endian_10,
  // Two bytes, least significant first, the word as it is (raw gray10le,
  // which states no depth). A plain copy on little-endian hosts.
  little_endian_16,
};

void samples_to_8_bits_reference(const std::uint8_t* samples, std::uint8_t* out, std::size_t count);
void samples_to_big_endian_10_reference(const std::uint8_t* samples, std::uint8_t* out,
                                        std::size_t count);
void samples_to_little_endian_10_reference(const std::uint8_t* samples, std::uint8_t* out,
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

// Whether any of `count` samples at `samples` is above 1023. Where the
// samples already are in a format's byte order (y4m's little-endian on a
// little-endian host), a read-only look saves the conversion whenever the
// words are within 10 bits, as those of real 10-bit video are.
using SampleScanFn = bool (*)(const std::uint8_t* samples, std::size_t count);

bool samples_above_10_bits_reference(const std::uint8_t* samples, std::size_t count);

struct SampleScan {
  const char* name;
  SampleScanFn run;
};

// The variants of the scan, as sample_conversions lists a target's.
std::size_t sample_scans(SampleScan* out, std::size_t capacity);

}  // namespace tarnwick
