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
// Y210: the luma words are the even ones, the low halves of 32-bit lanes,
// masked, shifted and packed eight at a time (at most 1023: the signed
// saturation never bites).
void y210_row_sse2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  std::size_t i = 0;
  const __m128i low = _mm_set1_epi32(0xFFFF);
  for (; i + 8 <= pixels; i += 8) {
    const std::uint8_t* p = in + 4 * i;
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                     _mm_packs_epi32(_mm_srli_epi32(a, 6), _mm_srli_epi32(b, 6)));
  }
  row_reference<2>(in + 4 * i, out + 2 * i, pixels - i);
}

__attribute__((target("avx2"))) void y210_row_avx2(const std::uint8_t* in, std::uint8_t* out,
                                                   std::size_t pixels) {
  std::size_t i = 0;
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  for (; i + 16 <= pixels; i += 16) {
    const std::uint8_t* p = in + 4 * i;
    const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low);
    const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), low);
    // The pack works within 128-bit lanes: the quarters are put back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_permute4x64_epi64(
                            _mm256_packs_epi32(_mm256_srli_epi32(a, 6), _mm256_srli_epi32(b, 6)), 0xD8));
  }
  y210_row_sse2(in + 4 * i, out + 2 * i, pixels - i);
}
#endif

#if TARNWICK_NEON
// The even words of sixteen bytes and the next sixteen, unzipped; byte
// loads, so that the words need not be aligned to two bytes.
void y210_row_neon(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const std::uint8_t* p = in + 4 * i;
    const uint16x8_t words = vuzp1q_u16(vreinterpretq_u16_u8(vld1q_u8(p)),
                                        vreinterpretq_u16_u8(vld1q_u8(p + 16)));
    vst1q_u8(out + 2 * i, vreinterpretq_u8_u16(vshrq_n_u16(words, 6)));
  }
  row_reference<2>(in + 4 * i, out + 2 * i, pixels - i);
}
#endif

template <std::size_t step, LumaRowFn row>
void over_lines(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
                std::int32_t lines, std::size_t stride) {
  tarnwick::over_lines<row, 2 * step, 2>(source, destination, width, lines, stride);
}

// A plane's words shift as fast in the reference, which the compiler
// vectorises, as in any variant (0.106 ms an HD plane in each): only Y210,
// whose luma words are gathered from between the chroma, has variants of
// its own (AVX2 0.161 ms against 0.179).
std::size_t list_plane_kernels(LumaKernel* out, std::size_t capacity) {
  VariantList<LumaKernel> list(out, capacity);
  list.add("reference", over_lines<1, row_reference<1>>);
  return list.count();
}

std::size_t list_y210_kernels(LumaKernel* out, std::size_t capacity) {
  VariantList<LumaKernel> list(out, capacity);
  list.add("reference", over_lines<2, row_reference<2>>);
#if TARNWICK_X86
  __builtin_cpu_init();
  list.add("sse2", over_lines<2, y210_row_sse2>);
  if (__builtin_cpu_supports("avx2")) list.add("avx2", over_lines<2, y210_row_avx2>);
#elif TARNWICK_NEON
  list.add("neon", over_lines<2, y210_row_neon>);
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
  return list_plane_kernels(out, capacity);
}

std::size_t y210_luma_kernels(LumaKernel* out, std::size_t capacity) {
  return list_y210_kernels(out, capacity);
}

}  // namespace tarnwick
