/*
 * Converts runs of 16-bit samples in the host's byte order to 8-bit samples, 10-bit samples in
 * either byte order or little-endian 16-bit ones, and scans a run for values above 10 bits. Scalar
 * loops define each result. The SSE2, AVX2 and NEON variants repeat it a block at a time, then
 * hand the remainder to the same scalar loop, so both must agree byte for byte. Callers reach the
 * variants through two listing functions at the end, which offer the AVX2 ones only after asking
 * the CPU. The functions share no mutable state, and counts are in samples, not bytes.
 */
#include "sample_conversion.hpp"

#include <bit>
#include <cstring>

#include "simd.hpp"
#include "variants.hpp"

namespace tarnwick {

namespace {

// Copies the two bytes with memcpy because `p` may be odd, and reading through a cast pointer
// would break alignment and aliasing rules. The value comes out in the host's byte order.
std::uint16_t load_sample(const std::uint8_t* p) {
  std::uint16_t value;
  std::memcpy(&value, p, 2);
  return value;
}

// Saturates rather than masks: 1024 becomes 1023, where keeping the low ten bits would turn it
// into 0.
std::uint16_t clamped(std::uint16_t value) {
  return value > kMaxTenBitSample ? kMaxTenBitSample : value;
}

}  // namespace

// Rounds to nearest by adding half of the divisor 4 before the shift: 513 gives 515 >> 2 = 128,
// while 512 and 511 also give 128 and 509 gives 127.
void samples_to_8_bits_reference(const std::uint8_t* samples, std::uint8_t* out,
                                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t rounded = (std::uint32_t{load_sample(samples + 2 * i)} + 2) >> 2;
    // The clamp matters even for 10-bit input: 1022 rounds to 1024 >> 2 = 256, which the cast to
    // one byte would wrap to 0.
    out[i] = static_cast<std::uint8_t>(rounded > 255 ? 255 : rounded);
  }
}

// Takes the bytes out by shifting the value, not by looking at memory, so the output order is the
// same on any host: 1023 (0x03FF) leaves as 03 FF.
void samples_to_big_endian_10_reference(const std::uint8_t* samples, std::uint8_t* out,
                                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t value = clamped(load_sample(samples + 2 * i));
    out[2 * i] = static_cast<std::uint8_t>(value >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(value & 0xFF);
  }
}

void samples_to_little_endian_10_reference(const std::uint8_t* samples, std::uint8_t* out,
                                           std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t value = clamped(load_sample(samples + 2 * i));
    out[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

// Unlike the 10-bit conversions this one does not clamp, so values above 1023 pass through whole.
void samples_to_little_endian_16_reference(const std::uint8_t* samples, std::uint8_t* out,
                                           std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t value = load_sample(samples + 2 * i);
    out[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

// Stops at the first sample over the limit. 1023 itself is within it, and an empty run gives
// false.
bool samples_above_10_bits_reference(const std::uint8_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (load_sample(samples + 2 * i) > kMaxTenBitSample) return true;
  return false;
}

namespace {

// On a little-endian host the samples already are little-endian 16-bit.
void samples_copy(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
  // The test keeps null pointers for an empty run away from memcpy, which requires valid pointers
  // even for a size of zero. The two buffers must not overlap.
  if (count != 0) std::memcpy(out, samples, 2 * count);
}

// The vector variants below run on little-endian hosts only (x86-64, and
// ARM64 as built for it); each leaves the samples past its last whole
// vector to the reference.

#if TARNWICK_X86
__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (v + 2) >> 2 with a saturating add: a sum that saturates (v >= 65534)
// still gives a result far above 255. The pack saturates to 255; it reads
// lanes as signed, and no shifted value exceeds 16383.
__m128i rounded_sse2(__m128i v) { return _mm_srli_epi16(_mm_adds_epu16(v, _mm_set1_epi16(2)), 2); }

// Sixteen samples are 32 bytes in but 16 bytes out, so the input offset is 2 * i and the output
// offset i. The loop condition keeps both loads and the store inside the buffers.
void to_8_bits_sse2(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = rounded_sse2(load(samples + 2 * i));
    const __m128i b = rounded_sse2(load(samples + 2 * i + 16));
    store(out + i, _mm_packus_epi16(a, b));
  }
  // With fewer than 16 samples the loop never runs, i is still 0 and the whole run is converted
  // here; otherwise at most 15 samples are left.
  samples_to_8_bits_reference(samples + 2 * i, out + i, count - i);
}

// SSE2 has no byte shuffle, so two shifts swap the bytes. Each fills with zeros, which lets the OR
// join them: 0x03FF gives 0xFF00 | 0x0003 = 0xFF03, stored as 03 FF.
__m128i swapped_sse2(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

// min(v, 1023) without SSE4.1's unsigned minimum: v - max(v - 1023, 0),
// with the saturating subtraction.
__m128i clamped_sse2(__m128i v) {
  // For 1500 the inner subtraction gives 477 and the outer 1500 - 477 = 1023; for 700 the inner
  // one saturates to 0 and 700 stays.
  return _mm_subs_epu16(v, _mm_subs_epu16(v, _mm_set1_epi16(kMaxTenBitSample)));
}

void to_big_endian_10_sse2(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // The clamp has to come before the swap: once its bytes are exchanged, a lane no longer
    // compares as the sample's value.
    store(out + 2 * i, swapped_sse2(clamped_sse2(load(samples + 2 * i))));
    store(out + 2 * i + 16, swapped_sse2(clamped_sse2(load(samples + 2 * i + 16))));
  }
  samples_to_big_endian_10_reference(samples + 2 * i, out + 2 * i, count - i);
}

void to_little_endian_10_sse2(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    store(out + 2 * i, clamped_sse2(load(samples + 2 * i)));
    store(out + 2 * i + 16, clamped_sse2(load(samples + 2 * i + 16)));
  }
  samples_to_little_endian_10_reference(samples + 2 * i, out + 2 * i, count - i);
}

// A word is above 1023 exactly when one of its top six bits is set: the
// words of 32 samples are ORed, and their top bits compared with zero.
bool above_10_bits_sse2(const std::uint8_t* samples, std::size_t count) {
  // The intrinsic takes a signed short, which 0xFC00 does not fit as a positive number; the cast
  // keeps the bit pattern.
  const __m128i top = _mm_set1_epi16(static_cast<short>(0xFC00));
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m128i any = _mm_or_si128(_mm_or_si128(load(samples + 2 * i), load(samples + 2 * i + 16)),
                                     _mm_or_si128(load(samples + 2 * i + 32), load(samples + 2 * i + 48)));
    // The comparison sets both bytes of a lane whose top bits are clear, so the byte mask is
    // 0xFFFF only when all eight lanes are clear. Anything else means some sample in the block is
    // too large.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, top), _mm_setzero_si128())) != 0xFFFF)
      return true;
  }
  return samples_above_10_bits_reference(samples + 2 * i, count - i);
}

// The target attribute lets this function use AVX2 while the rest of the file is built for the
// baseline CPU. The helpers carry it as well as their callers, so that they can be inlined there;
// none may run before the CPU check.
__attribute__((target("avx2"))) __m256i load_256(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) void store_256(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

__attribute__((target("avx2"))) __m256i rounded_avx2(__m256i v) {
  return _mm256_srli_epi16(_mm256_adds_epu16(v, _mm256_set1_epi16(2)), 2);
}

// The pack works within each 128-bit lane, so its 64-bit quarters come out
// as a0 b0 a1 b1 and are put back in order.
__attribute__((target("avx2"))) void to_8_bits_avx2(const std::uint8_t* samples, std::uint8_t* out,
                                                    std::size_t count) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = rounded_avx2(load_256(samples + 2 * i));
    const __m256i b = rounded_avx2(load_256(samples + 2 * i + 32));
    // 0xD8 selects quarters 0, 2, 1, 3, turning a0 b0 a1 b1 into a0 a1 b0 b1. Without it samples
    // 8-15 and 16-23 would trade places.
    store_256(out + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  samples_to_8_bits_reference(samples + 2 * i, out + i, count - i);
}

__attribute__((target("avx2"))) __m256i clamped_avx2(__m256i v) {
  return _mm256_min_epu16(v, _mm256_set1_epi16(kMaxTenBitSample));
}

__attribute__((target("avx2"))) void to_big_endian_10_avx2(const std::uint8_t* samples,
                                                           std::uint8_t* out, std::size_t count) {
  // The shuffle indexes bytes within each 128-bit lane, so the same sixteen indices appear twice
  // instead of running on to 31.
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                        3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    store_256(out + 2 * i, _mm256_shuffle_epi8(clamped_avx2(load_256(samples + 2 * i)), swap));
    store_256(out + 2 * i + 32,
              _mm256_shuffle_epi8(clamped_avx2(load_256(samples + 2 * i + 32)), swap));
  }
  samples_to_big_endian_10_reference(samples + 2 * i, out + 2 * i, count - i);
}

__attribute__((target("avx2"))) void to_little_endian_10_avx2(const std::uint8_t* samples,
                                                              std::uint8_t* out,
                                                              std::size_t count) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    store_256(out + 2 * i, clamped_avx2(load_256(samples + 2 * i)));
    store_256(out + 2 * i + 32, clamped_avx2(load_256(samples + 2 * i + 32)));
  }
  samples_to_little_endian_10_reference(samples + 2 * i, out + 2 * i, count - i);
}

__attribute__((target("avx2"))) bool above_10_bits_avx2(const std::uint8_t* samples,
                                                        std::size_t count) {
  const __m256i top = _mm256_set1_epi16(static_cast<short>(0xFC00));
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(load_256(samples + 2 * i), load_256(samples + 2 * i + 32)),
                        _mm256_or_si256(load_256(samples + 2 * i + 64), load_256(samples + 2 * i + 96)));
    // testz returns 1 when the AND of its operands is all zero, so the negation is true as soon as
    // one of the 64 samples has a top bit set.
    if (!_mm256_testz_si256(any, top)) return true;
  }
  return samples_above_10_bits_reference(samples + 2 * i, count - i);
}
#endif

#if TARNWICK_NEON
// The saturating add, then a saturating narrowing shift: 255 for every
// result above it.
uint8x8_t rounded_neon(const std::uint8_t* p) {
  const uint16x8_t v = vreinterpretq_u16_u8(vld1q_u8(p));
  // No separate clamp is needed: 1022 becomes 256 and narrows to 255, and 65535 stays at 65535 in
  // the add, shifts to 16383 and also narrows to 255.
  return vqshrn_n_u16(vqaddq_u16(v, vdupq_n_u16(2)), 2);
}

void to_8_bits_neon(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16)
    vst1q_u8(out + i,
             vcombine_u8(rounded_neon(samples + 2 * i), rounded_neon(samples + 2 * i + 16)));
  samples_to_8_bits_reference(samples + 2 * i, out + i, count - i);
}

// The samples at `p`, clamped to 1023, as bytes in the host's order.
uint8x16_t clamped_neon(const std::uint8_t* p) {
  return vreinterpretq_u8_u16(
      vminq_u16(vreinterpretq_u16_u8(vld1q_u8(p)), vdupq_n_u16(kMaxTenBitSample)));
}

void to_big_endian_10_neon(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // vrev16q_u8 exchanges the two bytes of each 16-bit lane, so it must follow the clamp, which
    // compares whole lanes.
    vst1q_u8(out + 2 * i, vrev16q_u8(clamped_neon(samples + 2 * i)));
    vst1q_u8(out + 2 * i + 16, vrev16q_u8(clamped_neon(samples + 2 * i + 16)));
  }
  samples_to_big_endian_10_reference(samples + 2 * i, out + 2 * i, count - i);
}

void to_little_endian_10_neon(const std::uint8_t* samples, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    vst1q_u8(out + 2 * i, clamped_neon(samples + 2 * i));
    vst1q_u8(out + 2 * i + 16, clamped_neon(samples + 2 * i + 16));
  }
  samples_to_little_endian_10_reference(samples + 2 * i, out + 2 * i, count - i);
}

bool above_10_bits_neon(const std::uint8_t* samples, std::size_t count) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const uint16x8_t any = vorrq_u16(
        vorrq_u16(vreinterpretq_u16_u8(vld1q_u8(samples + 2 * i)),
                  vreinterpretq_u16_u8(vld1q_u8(samples + 2 * i + 16))),
        vorrq_u16(vreinterpretq_u16_u8(vld1q_u8(samples + 2 * i + 32)),
                  vreinterpretq_u16_u8(vld1q_u8(samples + 2 * i + 48))));
    // Comparing the ORed lanes is exact: values up to 1023 use only the low ten bits, so their OR
    // cannot pass 1023, and one larger value sets a higher bit that the OR keeps.
    if (vmaxvq_u16(any) > kMaxTenBitSample) return true;
  }
  return samples_above_10_bits_reference(samples + 2 * i, count - i);
}
#endif

}  // namespace

// Lists the conversions for one target, the scalar reference first and the widest vector variant
// last. The order of the add calls is the order of the list, so a new variant belongs at its place
// in that sequence.
std::size_t sample_conversions(SampleTarget target, SampleConversion* out, std::size_t capacity) {
  VariantList<SampleConversion> list(out, capacity);
  const auto add = [&](const char* name, SampleConversionFn run) { list.add(name, run); };
#if TARNWICK_X86
  __builtin_cpu_init();  // safe to call before the runtime has set it up
  // Guards the AVX2 entries below, whose instructions would fault on a CPU without them. SSE2
  // needs no such test on x86-64.
  const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  switch (target) {
    case SampleTarget::eight_bits:
      add("reference", samples_to_8_bits_reference);
#if TARNWICK_X86
      add("sse2", to_8_bits_sse2);
      if (avx2) add("avx2", to_8_bits_avx2);
#elif TARNWICK_NEON
      add("neon", to_8_bits_neon);
#endif
      break;
    case SampleTarget::big_endian_10:
      add("reference", samples_to_big_endian_10_reference);
#if TARNWICK_X86
      add("sse2", to_big_endian_10_sse2);
      if (avx2) add("avx2", to_big_endian_10_avx2);
#elif TARNWICK_NEON
      add("neon", to_big_endian_10_neon);
#endif
      break;
    case SampleTarget::little_endian_10:
      add("reference", samples_to_little_endian_10_reference);
#if TARNWICK_X86
      add("sse2", to_little_endian_10_sse2);
      if (avx2) add("avx2", to_little_endian_10_avx2);
#elif TARNWICK_NEON
      add("neon", to_little_endian_10_neon);
#endif
      break;
    case SampleTarget::little_endian_16:
      add("reference", samples_to_little_endian_16_reference);
      // A plain copy is right only where the host's order is already little-endian; elsewhere the
      // bytes would leave swapped, and the reference stays the only entry.
      if constexpr (std::endian::native == std::endian::little) add("copy", samples_copy);
      break;
  }
  return list.count();
}

// Lists the scans in the same order. They differ only in how many samples they examine before they
// can stop, not in the answer.
std::size_t sample_scans(SampleScan* out, std::size_t capacity) {
  VariantList<SampleScan> list(out, capacity);
  list.add("reference", samples_above_10_bits_reference);
#if TARNWICK_X86
  __builtin_cpu_init();
  list.add("sse2", above_10_bits_sse2);
  if (__builtin_cpu_supports("avx2")) list.add("avx2", above_10_bits_avx2);
#elif TARNWICK_NEON
  list.add("neon", above_10_bits_neon);
#endif
  return list.count();
}

}  // namespace tarnwick
