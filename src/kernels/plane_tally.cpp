#include "plane_tally.hpp"

#include <algorithm>
#include <cstring>

#include "simd.hpp"
#include "variants.hpp"

namespace tarnwick {

namespace {

template <typename Sample>
PlaneTally tally_reference(const std::uint8_t* samples, const std::uint8_t* previous,
                           std::size_t count, const TallyLimits& limits) {
  PlaneTally t;
  t.min = UINT32_MAX;
  for (std::size_t i = 0; i < count; ++i) {
    Sample s;
    std::memcpy(&s, samples + i * sizeof(Sample), sizeof(Sample));
    const std::uint32_t v = s;
    t.min = std::min(t.min, v);
    t.max = std::max(t.max, v);
    t.sum += v;
    t.below += v < limits.low ? 1 : 0;
    t.above += v > limits.high ? 1 : 0;
    t.dark += v <= limits.dark_most ? 1 : 0;
    if (previous != nullptr) {
      Sample p;
      std::memcpy(&p, previous + i * sizeof(Sample), sizeof(Sample));
      t.difference += v > p ? v - p : p - v;
    }
  }
  return t;
}

// Adds the tally of the samples from `start` on to `t`, as the reference
// counts them.
void add_tail(PlaneTally& t, const std::uint8_t* samples, const std::uint8_t* previous,
              std::size_t start, std::size_t count, const TallyLimits& limits) {
  if (start >= count) return;
  const PlaneTally tail = tally_reference<std::uint8_t>(
      samples + start, previous != nullptr ? previous + start : nullptr, count - start, limits);
  t.min = std::min(t.min, tail.min);
  t.max = std::max(t.max, tail.max);
  t.sum += tail.sum;
  t.below += tail.below;
  t.above += tail.above;
  t.dark += tail.dark;
  t.difference += tail.difference;
}

#if TARNWICK_X86
// Sixteen samples a step: min and max by byte, sums and differences by
// psadbw, and each count as a byte that a mask of 0xFF (-1) raises by one,
// gathered into 64 bits (psadbw again) before any byte can overflow. The
// limits are byte compares: v <= m is min(v, m) == v. Limits beyond a byte
// (low 0, high 255) are kept by comparing against 0 and 255 and taking no
// count where none can be.
std::uint64_t lanes_sum(__m128i v) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

std::uint8_t byte_min(__m128i v) {
  v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 1));
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(v) & 0xFF);
}

std::uint8_t byte_max(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(v) & 0xFF);
}

PlaneTally tally_8_sse2(const std::uint8_t* samples, const std::uint8_t* previous,
                        std::size_t count, const TallyLimits& limits) {
  // Counted only where the limit lies within a byte's values; otherwise the
  // reference's answer for every sample is known: none below 0, all below
  // 256 or more, none above 255, every sample dark at 255 or more.
  const bool count_below = limits.low >= 1 && limits.low <= 255;
  const bool all_below = limits.low > 255;
  const bool count_above = limits.high <= 254;
  const bool all_dark = limits.dark_most >= 255;
  const __m128i below_most = _mm_set1_epi8(static_cast<char>(count_below ? limits.low - 1 : 0));
  const __m128i above_least = _mm_set1_epi8(static_cast<char>(count_above ? limits.high + 1 : 255));
  const __m128i dark_most = _mm_set1_epi8(static_cast<char>(std::min<std::uint32_t>(limits.dark_most, 255)));
  const __m128i zero = _mm_setzero_si128();
  __m128i low = _mm_set1_epi8(static_cast<char>(0xFF));
  __m128i high = zero;
  __m128i sum = zero;
  __m128i difference = zero;
  __m128i below = zero;
  __m128i above = zero;
  __m128i dark = zero;
  std::size_t i = 0;
  while (i + 16 <= count) {
    __m128i below_bytes = zero;
    __m128i above_bytes = zero;
    __m128i dark_bytes = zero;
    const std::size_t steps = std::min<std::size_t>((count - i) / 16, 255);
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
      low = _mm_min_epu8(low, v);
      high = _mm_max_epu8(high, v);
      sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
      if (previous != nullptr)
        difference = _mm_add_epi64(
            difference, _mm_sad_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i))));
      below_bytes = _mm_sub_epi8(below_bytes, _mm_cmpeq_epi8(_mm_min_epu8(v, below_most), v));
      above_bytes = _mm_sub_epi8(above_bytes, _mm_cmpeq_epi8(_mm_max_epu8(v, above_least), v));
      dark_bytes = _mm_sub_epi8(dark_bytes, _mm_cmpeq_epi8(_mm_min_epu8(v, dark_most), v));
    }
    below = _mm_add_epi64(below, _mm_sad_epu8(below_bytes, zero));
    above = _mm_add_epi64(above, _mm_sad_epu8(above_bytes, zero));
    dark = _mm_add_epi64(dark, _mm_sad_epu8(dark_bytes, zero));
  }
  PlaneTally t;
  const bool any = i > 0;
  t.min = any ? byte_min(low) : UINT32_MAX;
  t.max = any ? byte_max(high) : 0;
  t.sum = lanes_sum(sum);
  t.difference = lanes_sum(difference);
  t.below = all_below ? i : count_below ? lanes_sum(below) : 0;
  t.above = count_above ? lanes_sum(above) : 0;
  t.dark = all_dark ? i : lanes_sum(dark);
  add_tail(t, samples, previous, i, count, limits);
  return t;
}
#endif

}  // namespace

PlaneTally tally_8_reference(const std::uint8_t* samples, const std::uint8_t* previous,
                             std::size_t count, const TallyLimits& limits) {
  return tally_reference<std::uint8_t>(samples, previous, count, limits);
}

PlaneTally tally_16_reference(const std::uint8_t* samples, const std::uint8_t* previous,
                              std::size_t count, const TallyLimits& limits) {
  return tally_reference<std::uint16_t>(samples, previous, count, limits);
}

std::size_t plane_tally_8_variants(PlaneTallyVariant* out, std::size_t capacity) {
  VariantList<PlaneTallyVariant> list(out, capacity);
  list.add("reference", tally_8_reference);
#if TARNWICK_X86
  list.add("sse2", tally_8_sse2);
#endif
  return list.count();
}

}  // namespace tarnwick
