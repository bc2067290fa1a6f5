#include "kernels_high_bits.hpp"

#include <cstring>

#include "simd.hpp"
#include "variants.hpp"

namespace tarnwick {

namespace {

std::uint16_t word_at(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void store_sample(std::uint8_t* out, std::uint16_t value) { std::memcpy(out, &value, 2); }

// `step` words from one sample to the next: 1 in a plane, 2 in Y210.
template <std::size_t step>
void row_reference(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i)
    store_sample(out + 2 * i, static_cast<std::uint16_t>(word_at(in + 2 * step * i) >> 6));
}

#if TARNWICK_X86
// Eight words a vector, shifted down; for Y210 the even words are the low
// halves of 32-bit lanes, masked, shifted and packed (at most 1023: the
// signed saturation never bites).
template <std::size_t step>
void row_sse2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const std::uint8_t* p = in + 2 * step * i;
    __m128i samples;
    if constexpr (step == 1) {
      samples = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 6);
    } else {
      const __m128i low = _mm_set1_epi32(0xFFFF);
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
      const __m128i b =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low);
      samples = _mm_packs_epi32(_mm_srli_epi32(a, 6), _mm_srli_epi32(b, 6));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), samples);
  }
  row_reference<step>(in + 2 * step * i, out + 2 * i, pixels - i);
}

template <std::size_t step>
__attribute__((target("avx2"))) void row_avx2(const std::uint8_t* in, std::uint8_t* out,
                                              std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const std::uint8_t* p = in + 2 * step * i;
    __m256i samples;
    if constexpr (step == 1) {
      samples = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 6);
    } else {
      const __m256i low = _mm256_set1_epi32(0xFFFF);
      const __m256i a =
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low);
      const __m256i b =
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), low);
      // The pack works within 128-bit lanes: the quarters are put back in order.
      samples = _mm256_permute4x64_epi64(
          _mm256_packs_epi32(_mm256_srli_epi32(a, 6), _mm256_srli_epi32(b, 6)), 0xD8);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), samples);
  }
  row_sse2<step>(in + 2 * step * i, out + 2 * i, pixels - i);
}
#endif

#if TARNWICK_NEON
template <std::size_t step>
void row_neon(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const std::uint8_t* p = in + 2 * step * i;
    // Byte loads: the words need not be aligned to two bytes.
    uint16x8_t words = vreinterpretq_u16_u8(vld1q_u8(p));
    if constexpr (step == 2) words = vuzp1q_u16(words, vreinterpretq_u16_u8(vld1q_u8(p + 16)));
    vst1q_u8(out + 2 * i, vreinterpretq_u8_u16(vshrq_n_u16(words, 6)));
  }
  row_reference<step>(in + 2 * step * i, out + 2 * i, pixels - i);
}
#endif

template <std::size_t step, LumaRowFn row>
void over_lines(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
                std::int32_t lines, std::size_t stride) {
  tarnwick::over_lines<row, 2 * step, 2>(source, destination, width, lines, stride);
}

template <std::size_t step>
std::size_t list_kernels(LumaKernel* out, std::size_t capacity) {
  VariantList<LumaKernel> list(out, capacity);
  list.add("reference", over_lines<step, row_reference<step>>);
#if TARNWICK_X86
  __builtin_cpu_init();
  list.add("sse2", over_lines<step, row_sse2<step>>);
  if (__builtin_cpu_supports("avx2")) list.add("avx2", over_lines<step, row_avx2<step>>);
#elif TARNWICK_NEON
  list.add("neon", over_lines<step, row_neon<step>>);
#endif
  return list.count();
}

}  // namespace

void high_bits_plane_reference(const std::uint8_t* source, std::uint8_t* destination,
                               std::int32_t width, std::int32_t lines, std::size_t stride) {
  over_lines<1, row_reference<1>>(source, destination, width, lines, stride);
}

void y210_luma_reference(const std::uint8_t* source, std::uint8_t* destination,
                         std::int32_t width, std::int32_t lines, std::size_t stride) {
  over_lines<2, row_reference<2>>(source, destination, width, lines, stride);
}

std::size_t high_bits_plane_kernels(LumaKernel* out, std::size_t capacity) {
  return list_kernels<1>(out, capacity);
}

std::size_t y210_luma_kernels(LumaKernel* out, std::size_t capacity) {
  return list_kernels<2>(out, capacity);
}

}  // namespace tarnwick
