// Per-frame statistics of a luma plane, counted in one pass over its
// samples (and the previous plane's, for the difference between frames):
// the least and greatest sample, their sum, how many lie below and above
// the legal range and how many are dark, and the sum of absolute
// differences from the previous plane. A plain reference defines the
// result; the fast variants are checked against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

struct TallyLimits {
  std::uint32_t low = 16;        // a sample below this is below the legal range
  std::uint32_t high = 235;      // above this, above it
  std::uint32_t dark_most = 37;  // a sample at most this is dark
};

struct PlaneTally {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  std::uint64_t sum = 0;
  std::uint64_t below = 0;
  std::uint64_t above = 0;
  std::uint64_t dark = 0;
  std::uint64_t difference = 0;  // sum of |sample - previous|; 0 without a previous plane
  friend bool operator==(const PlaneTally&, const PlaneTally&) = default;
};

// Counts `count` samples (one byte each, or two in the host's byte order)
// at `samples`, against those at `previous` where `compare`, and leaves a
// copy of the samples at `previous` for the next plane: one pass reads
// both and writes the copy. `count` is at least 1.
using PlaneTallyFn = PlaneTally (*)(const std::uint8_t* samples, std::uint8_t* previous,
                                    bool compare, std::size_t count, const TallyLimits& limits);

PlaneTally tally_8_reference(const std::uint8_t* samples, std::uint8_t* previous, bool compare,
                             std::size_t count, const TallyLimits& limits);
PlaneTally tally_16_reference(const std::uint8_t* samples, std::uint8_t* previous, bool compare,
                              std::size_t count, const TallyLimits& limits);

struct PlaneTallyVariant {
  const char* name;
  PlaneTallyFn run;
};

// The variants for one-byte samples this build has that the running CPU can
// execute, the reference first and the fastest last; the count listed.
std::size_t plane_tally_8_variants(PlaneTallyVariant* out, std::size_t capacity);
// The same for two-byte samples.
std::size_t plane_tally_16_variants(PlaneTallyVariant* out, std::size_t capacity);

}  // namespace tarnwick
