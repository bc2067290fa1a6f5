/*
 * Walks a plane of one-byte or two-byte samples once and gathers its minimum, maximum, sum, counts
 * against three limits and, on request, the total absolute difference from the plane in
 * `previous`. The same pass overwrites `previous` with the current samples, so each run prepares
 * the comparison of the next. The scalar template defines the result. The vector versions take
 * whole registers, count in narrow lanes that they empty into 64-bit ones before they can
 * overflow, and leave the remaining samples to the scalar loop. The variant lists offer the
 * reference first, then what the running CPU can execute.
 */
#include "plane_tally.hpp"

#include <algorithm>
#include <cstring>

#include "simd.hpp"
#include "variants.hpp"

namespace tarnwick {

namespace {

// `previous` is written even when `compare` is false, so it must have room for `count` samples in
// either case; `compare` only decides whether its old content is read first. Samples are loaded in
// host byte order, and memcpy lets both pointers have any alignment.
template <typename Sample>
PlaneTally tally_reference(const std::uint8_t* samples, std::uint8_t* previous, bool compare,
                           std::size_t count, const TallyLimits& limits) {
  PlaneTally t;
  // The largest value gives way to the first sample. With a count of 0 it stays, and the vector
  // versions return the same.
  t.min = UINT32_MAX;
  for (std::size_t i = 0; i < count; ++i) {
    Sample s;
    std::memcpy(&s, samples + i * sizeof(Sample), sizeof(Sample));
    const std::uint32_t v = s;
    t.min = std::min(t.min, v);
    t.max = std::max(t.max, v);
    t.sum += v;
    // Both range limits are exclusive here: a sample equal to `low` or `high` is in neither count.
    // The dark limit below is inclusive.
    t.below += v < limits.low ? 1 : 0;
    t.above += v > limits.high ? 1 : 0;
    t.dark += v <= limits.dark_most ? 1 : 0;
    if (compare) {
      Sample p;
      std::memcpy(&p, previous + i * sizeof(Sample), sizeof(Sample));
      // Subtracting the smaller from the larger keeps the unsigned result from wrapping: 10
      // against 250 adds 240 whichever comes first.
      t.difference += v > p ? v - p : p - v;
    }
    // This store has to follow the comparison, or every difference would be 0.
    std::memcpy(previous + i * sizeof(Sample), &s, sizeof(Sample));
  }
  return t;
}

// Adds the tally of the samples from `start` on to `t`, as the reference
// counts them.
void add_tail(PlaneTally& t, const std::uint8_t* samples, std::uint8_t* previous, bool compare,
              std::size_t start, std::size_t count, const TallyLimits& limits) {
  // For one-byte samples only, as `start` is used directly as a byte offset. The counts in `t`
  // must already be final for the samples before `start`, because the tail is added on top of
  // them.
  if (start >= count) return;
  const PlaneTally tail = tally_reference<std::uint8_t>(samples + start, previous + start, compare,
                                                        count - start, limits);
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
// gathered into 64 bits (psadbw again) before any byte can overflow.
std::uint64_t lanes_sum(__m128i v) {
  // Adds the two 64-bit halves, the form in which psadbw leaves its partial sums.
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

// Folds the register onto itself, 16 candidates to 8, 4, 2 and 1, so that byte 0 ends as the
// minimum. The shifts bring zeros in at the top, but these never reach byte 0: each step takes
// into the bytes still in use only bytes that held real candidates.
std::uint8_t byte_min(__m128i v) {
  v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 1));
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(v) & 0xFF);
}

// The same folding for the maximum, where the zeros shifted in could not win anyway.
std::uint8_t byte_max(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(v) & 0xFF);
}

// The limits as byte compares (v <= m is min(v, m) == v), where they lie
// within a byte's values; otherwise the reference's answer for every
// sample is known: none below 0, all below 256 or more, none above 255,
// every sample dark at 255 or more.
struct ByteLimits {
  // The flags must stay declared before the byte limits: members are initialised in declaration
  // order, and below_most and above_least read count_below and count_above.
  bool count_below, all_below, count_above, all_dark;
  // The exclusive limits become inclusive ones by a step of one. A low limit of 16 gives
  // below_most 15, and a high limit of 235 gives above_least 236. Where that step would leave the
  // byte range, a placeholder is stored and finish_counts ignores the count made with it.
  std::uint8_t below_most, above_least, dark_most;
  explicit ByteLimits(const TallyLimits& limits)
      : count_below(limits.low >= 1 && limits.low <= 255),
        all_below(limits.low > 255),
        count_above(limits.high <= 254),
        all_dark(limits.dark_most >= 255),
        below_most(static_cast<std::uint8_t>(count_below ? limits.low - 1 : 0)),
        above_least(static_cast<std::uint8_t>(count_above ? limits.high + 1 : 255)),
        dark_most(static_cast<std::uint8_t>(std::min<std::uint32_t>(limits.dark_most, 255))) {}
};

// The vector loops' sums, gathered into the tally.
void finish_counts(PlaneTally& t, const ByteLimits& b, std::size_t done, std::uint64_t below,
                   std::uint64_t above, std::uint64_t dark) {
  // `done` is the number of samples the vector loop handled, not the whole plane, since add_tail
  // counts the rest itself. These are assignments, so this has to run before add_tail.
  t.below = b.all_below ? done : b.count_below ? below : 0;
  t.above = b.count_above ? above : 0;
  t.dark = b.all_dark ? done : dark;
}

// The inner loop works on bytes and the outer loop empties the byte counters. For 5000 samples the
// first batch is 255 steps (4080 samples), the second 57 steps (912), and the last 8 samples go to
// add_tail.
PlaneTally tally_8_sse2(const std::uint8_t* samples, std::uint8_t* previous, bool compare,
                        std::size_t count, const TallyLimits& limits) {
  const ByteLimits b(limits);
  const __m128i below_most = _mm_set1_epi8(static_cast<char>(b.below_most));
  const __m128i above_least = _mm_set1_epi8(static_cast<char>(b.above_least));
  const __m128i dark_most = _mm_set1_epi8(static_cast<char>(b.dark_most));
  const __m128i zero = _mm_setzero_si128();
  // All bits set is 255 in every byte, the neutral start for an unsigned minimum.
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
    // A counter byte rises by at most one a step, so 255 steps bring it to 255 at most; one more
    // could wrap it to 0.
    const std::size_t steps = std::min<std::size_t>((count - i) / 16, 255);
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
      __m128i* const before = reinterpret_cast<__m128i*>(previous + i);
      // The old samples are loaded before the store below replaces them. psadbw adds eight
      // absolute byte differences into each 64-bit half.
      if (compare) difference = _mm_add_epi64(difference, _mm_sad_epu8(v, _mm_loadu_si128(before)));
      _mm_storeu_si128(before, v);
      low = _mm_min_epu8(low, v);
      high = _mm_max_epu8(high, v);
      sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
      below_bytes = _mm_sub_epi8(below_bytes, _mm_cmpeq_epi8(_mm_min_epu8(v, below_most), v));
      // With above_least 236, a sample of 236 equals max(236, 236) and counts, while 235 becomes
      // 236, differs and does not. Subtracting the mask of -1 adds one.
      above_bytes = _mm_sub_epi8(above_bytes, _mm_cmpeq_epi8(_mm_max_epu8(v, above_least), v));
      dark_bytes = _mm_sub_epi8(dark_bytes, _mm_cmpeq_epi8(_mm_min_epu8(v, dark_most), v));
    }
    below = _mm_add_epi64(below, _mm_sad_epu8(below_bytes, zero));
    above = _mm_add_epi64(above, _mm_sad_epu8(above_bytes, zero));
    dark = _mm_add_epi64(dark, _mm_sad_epu8(dark_bytes, zero));
  }
  PlaneTally t;
  // Without a full step `low` still holds its start value of 255, so the reference's start value
  // is used instead; an empty plane then gives the same minimum as the reference.
  t.min = i > 0 ? byte_min(low) : UINT32_MAX;
  t.max = i > 0 ? byte_max(high) : 0;
  t.sum = lanes_sum(sum);
  t.difference = lanes_sum(difference);
  finish_counts(t, b, i, lanes_sum(below), lanes_sum(above), lanes_sum(dark));
  add_tail(t, samples, previous, compare, i, count, limits);
  return t;
}

// The same with 32 samples a step.
__attribute__((target("avx2"))) std::uint64_t lanes_sum_256(__m256i v) {
  // Folds the upper 128 bits onto the lower, then reuses the 128-bit sum.
  return lanes_sum(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Follows tally_8_sse2 step for step. The 256-bit psadbw yields four partial sums, and since only
// their total matters, the lane order needs no repair. Up to 31 samples are left for add_tail.
__attribute__((target("avx2"))) PlaneTally tally_8_avx2(const std::uint8_t* samples,
                                                        std::uint8_t* previous, bool compare,
                                                        std::size_t count, const TallyLimits& limits) {
  const ByteLimits b(limits);
  const __m256i below_most = _mm256_set1_epi8(static_cast<char>(b.below_most));
  const __m256i above_least = _mm256_set1_epi8(static_cast<char>(b.above_least));
  const __m256i dark_most = _mm256_set1_epi8(static_cast<char>(b.dark_most));
  const __m256i zero = _mm256_setzero_si256();
  __m256i low = _mm256_set1_epi8(static_cast<char>(0xFF));
  __m256i high = zero;
  __m256i sum = zero;
  __m256i difference = zero;
  __m256i below = zero;
  __m256i above = zero;
  __m256i dark = zero;
  std::size_t i = 0;
  while (i + 32 <= count) {
    __m256i below_bytes = zero;
    __m256i above_bytes = zero;
    __m256i dark_bytes = zero;
    // The limit stays at 255 steps, although each covers 32 samples, because a counter byte still
    // sees one sample a step.
    const std::size_t steps = std::min<std::size_t>((count - i) / 32, 255);
    for (std::size_t k = 0; k < steps; ++k, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
      __m256i* const before = reinterpret_cast<__m256i*>(previous + i);
      if (compare)
        difference = _mm256_add_epi64(difference, _mm256_sad_epu8(v, _mm256_loadu_si256(before)));
      _mm256_storeu_si256(before, v);
      low = _mm256_min_epu8(low, v);
      high = _mm256_max_epu8(high, v);
      sum = _mm256_add_epi64(sum, _mm256_sad_epu8(v, zero));
      below_bytes = _mm256_sub_epi8(below_bytes, _mm256_cmpeq_epi8(_mm256_min_epu8(v, below_most), v));
      above_bytes = _mm256_sub_epi8(above_bytes, _mm256_cmpeq_epi8(_mm256_max_epu8(v, above_least), v));
      dark_bytes = _mm256_sub_epi8(dark_bytes, _mm256_cmpeq_epi8(_mm256_min_epu8(v, dark_most), v));
    }
    below = _mm256_add_epi64(below, _mm256_sad_epu8(below_bytes, zero));
    above = _mm256_add_epi64(above, _mm256_sad_epu8(above_bytes, zero));
    dark = _mm256_add_epi64(dark, _mm256_sad_epu8(dark_bytes, zero));
  }
  PlaneTally t;
  // The halves are merged first because byte_min and byte_max fold 16 bytes.
  const __m128i low_half = _mm_min_epu8(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
  const __m128i high_half = _mm_max_epu8(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
  t.min = i > 0 ? byte_min(low_half) : UINT32_MAX;
  t.max = i > 0 ? byte_max(high_half) : 0;
  t.sum = lanes_sum_256(sum);
  t.difference = lanes_sum_256(difference);
  finish_counts(t, b, i, lanes_sum_256(below), lanes_sum_256(above), lanes_sum_256(dark));
  add_tail(t, samples, previous, compare, i, count, limits);
  return t;
}

// Two-byte samples, sixteen a step: min and max by word; the sum and the
// differences widened to 32 bits (at most 65535 each, so eight steps'
// worth and more fit) and gathered into 64 bits every 4096 steps; each
// count as a word that a mask of -1 raises, gathered as often.
__attribute__((target("avx2"))) __m256i widened_sum(__m256i words) {
  // Interleaving with zero widens the unsigned words to 32 bits. It works within each 128-bit
  // lane, so dword 0 of the result is word 0 plus word 4; the mixed order is harmless, as callers
  // use only the total.
  const __m256i low = _mm256_unpacklo_epi16(words, _mm256_setzero_si256());
  const __m256i high = _mm256_unpackhi_epi16(words, _mm256_setzero_si256());
  return _mm256_add_epi32(low, high);
}

// The same widening from 32 to 64 bits: eight lanes become four, each the sum of two.
__attribute__((target("avx2"))) __m256i to_64(__m256i lanes32) {
  return _mm256_add_epi64(_mm256_unpacklo_epi32(lanes32, _mm256_setzero_si256()),
                          _mm256_unpackhi_epi32(lanes32, _mm256_setzero_si256()));
}

// Reduces through memory, with `least` choosing minimum or maximum. The loop visits lane 0 a
// second time, which changes neither.
__attribute__((target("avx2"))) std::uint32_t word_reduce(__m256i v, bool least) {
  alignas(32) std::uint16_t lanes[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  std::uint32_t r = lanes[0];
  for (const std::uint16_t lane : lanes) r = least ? std::min<std::uint32_t>(r, lane) : std::max<std::uint32_t>(r, lane);
  return r;
}

__attribute__((target("avx2"))) PlaneTally tally_16_avx2(const std::uint8_t* samples,
                                                         std::uint8_t* previous, bool compare,
                                                         std::size_t count, const TallyLimits& limits) {
  // As for bytes: limits beyond a word's values are answered for all.
  const bool count_below = limits.low >= 1 && limits.low <= 65535;
  // The bound is 65534 so that `high + 1` still fits a word.
  const bool count_above = limits.high <= 65534;
  const bool all_dark = limits.dark_most >= 65535;
  // The cast to short only carries the bit pattern: 65535 becomes -1 with the same 16 bits, and
  // the unsigned minimum and maximum read it as 65535 again.
  const __m256i below_most = _mm256_set1_epi16(static_cast<short>(count_below ? limits.low - 1 : 0));
  const __m256i above_least = _mm256_set1_epi16(static_cast<short>(count_above ? limits.high + 1 : 65535));
  const __m256i dark_most = _mm256_set1_epi16(static_cast<short>(std::min<std::uint32_t>(limits.dark_most, 65535)));
  const __m256i zero = _mm256_setzero_si256();
  __m256i low = _mm256_set1_epi16(-1);
  __m256i high = zero;
  __m256i sum = zero;
  __m256i difference = zero;
  __m256i below = zero;
  __m256i above = zero;
  __m256i dark = zero;
  std::size_t i = 0;
  while (i + 16 <= count) {
    __m256i below_words = zero;
    __m256i above_words = zero;
    __m256i dark_words = zero;
    __m256i sum32 = zero;
    __m256i difference32 = zero;
    // A 32-bit lane takes at most 2 x 65535 a step, a word counter 1: 4096
    // steps overflow neither.
    const std::size_t steps = std::min<std::size_t>((count - i) / 16, 4096);
    // `i` counts samples, so the byte offsets into both planes are 2 * i.
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 2 * i));
      __m256i* const before = reinterpret_cast<__m256i*>(previous + 2 * i);
      if (compare) {
        const __m256i p = _mm256_loadu_si256(before);
        // psadbw works on bytes only, so the absolute difference of words is the unsigned maximum
        // less the minimum: 100 against 300 gives 300 - 100 = 200.
        difference32 = _mm256_add_epi32(
            difference32, widened_sum(_mm256_sub_epi16(_mm256_max_epu16(v, p), _mm256_min_epu16(v, p))));
      }
      _mm256_storeu_si256(before, v);
      low = _mm256_min_epu16(low, v);
      high = _mm256_max_epu16(high, v);
      sum32 = _mm256_add_epi32(sum32, widened_sum(v));
      below_words = _mm256_sub_epi16(below_words, _mm256_cmpeq_epi16(_mm256_min_epu16(v, below_most), v));
      above_words = _mm256_sub_epi16(above_words, _mm256_cmpeq_epi16(_mm256_max_epu16(v, above_least), v));
      dark_words = _mm256_sub_epi16(dark_words, _mm256_cmpeq_epi16(_mm256_min_epu16(v, dark_most), v));
    }
    // The narrow lanes are emptied after each batch and start again from zero in the next, so no
    // batch is counted twice.
    sum = _mm256_add_epi64(sum, to_64(sum32));
    difference = _mm256_add_epi64(difference, to_64(difference32));
    below = _mm256_add_epi64(below, to_64(widened_sum(below_words)));
    above = _mm256_add_epi64(above, to_64(widened_sum(above_words)));
    dark = _mm256_add_epi64(dark, to_64(widened_sum(dark_words)));
  }
  PlaneTally t;
  t.min = i > 0 ? word_reduce(low, true) : UINT32_MAX;
  t.max = i > 0 ? word_reduce(high, false) : 0;
  t.sum = lanes_sum_256(sum);
  t.difference = lanes_sum_256(difference);
  // A limit above 65535 puts every vector sample below it, and a limit of 0 none. Both cases use
  // `i`, the samples done so far, or 0 in place of the lane counts.
  t.below = limits.low > 65535 ? i : count_below ? lanes_sum_256(below) : 0;
  t.above = count_above ? lanes_sum_256(above) : 0;
  t.dark = all_dark ? i : lanes_sum_256(dark);
  // Merged here and not by add_tail, which steps by single bytes; at most 15 samples remain.
  if (i < count) {
    const PlaneTally tail = tally_reference<std::uint16_t>(samples + 2 * i, previous + 2 * i, compare,
                                                           count - i, limits);
    t.min = std::min(t.min, tail.min);
    t.max = std::max(t.max, tail.max);
    t.sum += tail.sum;
    t.below += tail.below;
    t.above += tail.above;
    t.dark += tail.dark;
    t.difference += tail.difference;
  }
  return t;
}
#endif

}  // namespace

PlaneTally tally_8_reference(const std::uint8_t* samples, std::uint8_t* previous, bool compare,
                             std::size_t count, const TallyLimits& limits) {
  return tally_reference<std::uint8_t>(samples, previous, compare, count, limits);
}

PlaneTally tally_16_reference(const std::uint8_t* samples, std::uint8_t* previous, bool compare,
                              std::size_t count, const TallyLimits& limits) {
  return tally_reference<std::uint16_t>(samples, previous, compare, count, limits);
}

// With no SSE2 version for two-byte samples, an x86 CPU without AVX2 gets the reference alone.
std::size_t plane_tally_16_variants(PlaneTallyVariant* out, std::size_t capacity) {
  VariantList<PlaneTallyVariant> list(out, capacity);
  list.add("reference", tally_16_reference);
#if TARNWICK_X86
  __builtin_cpu_init();
  // The check must guard the entry, since running AVX2 instructions on a CPU without them raises
  // an illegal-instruction fault.
  if (__builtin_cpu_supports("avx2")) list.add("avx2", tally_16_avx2);
#endif
  return list.count();
}

std::size_t plane_tally_8_variants(PlaneTallyVariant* out, std::size_t capacity) {
  VariantList<PlaneTallyVariant> list(out, capacity);
  list.add("reference", tally_8_reference);
#if TARNWICK_X86
  __builtin_cpu_init();
  // Listed without a check, as SSE2 belongs to the x86-64 baseline.
  list.add("sse2", tally_8_sse2);
  if (__builtin_cpu_supports("avx2")) list.add("avx2", tally_8_avx2);
#endif
  return list.count();
}

}  // namespace tarnwick
