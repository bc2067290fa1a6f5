#include "kernels_packed422.hpp"

#include "simd.hpp"
#include "variants.hpp"

namespace tarnwick {

namespace {

// The layout of a pixel pair: UYVY has the luma byte second, YUYV first.
enum class LumaAt { second, first };

template <LumaAt at>
void row_reference(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  constexpr std::size_t kOffset = at == LumaAt::second ? 1 : 0;
  for (std::size_t i = 0; i < pixels; ++i) out[i] = in[2 * i + kOffset];
}

#if TARNWICK_X86
// SSE2 is part of every x86-64 CPU. Each 16-bit (chroma, luma) pair keeps
// its luma byte in the low half, by a shift right by 8 (UYVY) or a mask of
// the low byte (YUYV), and the saturating pack (values are at most 255)
// gathers those low halves into bytes.
template <LumaAt at>
__m128i luma_halves(const std::uint8_t* in) {
  const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if constexpr (at == LumaAt::second)
    return _mm_srli_epi16(pairs, 8);
  else
    return _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
}

template <LumaAt at>
void row_sse2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 32 <= pixels; i += 32) {
    const std::uint8_t* p = in + 2 * i;
    const __m128i a = luma_halves<at>(p);
    const __m128i b = luma_halves<at>(p + 16);
    const __m128i c = luma_halves<at>(p + 32);
    const __m128i d = luma_halves<at>(p + 48);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_packus_epi16(c, d));
  }
  row_reference<at>(in + 2 * i, out + i, pixels - i);
}

template <LumaAt at>
__attribute__((target("avx2"))) __m256i luma_halves_256(const std::uint8_t* in) {
  const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  if constexpr (at == LumaAt::second)
    return _mm256_srli_epi16(pairs, 8);
  else
    return _mm256_and_si256(pairs, _mm256_set1_epi16(0x00FF));
}

// The same with 256-bit registers. The pack works within each 128-bit lane,
// so the 64-bit quarters come out as a0 b0 a1 b1 and are put back in order.
template <LumaAt at>
__attribute__((target("avx2"))) void row_avx2(const std::uint8_t* in, std::uint8_t* out,
                                              std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 64 <= pixels; i += 64) {
    const std::uint8_t* p = in + 2 * i;
    const __m256i a = luma_halves_256<at>(p);
    const __m256i b = luma_halves_256<at>(p + 32);
    const __m256i c = luma_halves_256<at>(p + 64);
    const __m256i d = luma_halves_256<at>(p + 96);
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    const __m256i cd = _mm256_permute4x64_epi64(_mm256_packus_epi16(c, d), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), ab);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), cd);
  }
  row_sse2<at>(in + 2 * i, out + i, pixels - i);
}
#endif

#if TARNWICK_NEON
// NEON is part of every ARM64 CPU; the de-interleaving load splits the
// first bytes of the pairs (lane 0) from the second (lane 1).
template <LumaAt at>
void row_neon(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  constexpr int kLane = at == LumaAt::second ? 1 : 0;
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) vst1q_u8(out + i, vld2q_u8(in + 2 * i).val[kLane]);
  row_reference<at>(in + 2 * i, out + i, pixels - i);
}
#endif

// Two bytes a pixel in, one luma byte out.
template <LumaRowFn row>
void over_lines(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
                std::int32_t lines, std::size_t stride) {
  tarnwick::over_lines<row, 2, 1>(source, destination, width, lines, stride);
}

template <LumaAt at>
std::size_t list_kernels(LumaKernel* out, std::size_t capacity) {
  VariantList<LumaKernel> list(out, capacity);
  const auto add = [&](const char* name, LumaKernelFn run) { list.add(name, run); };
  add("reference", over_lines<row_reference<at>>);
#if TARNWICK_X86
  __builtin_cpu_init();  // safe to call before the runtime has set it up
  add("sse2", over_lines<row_sse2<at>>);
  if (__builtin_cpu_supports("avx2")) add("avx2", over_lines<row_avx2<at>>);
#elif TARNWICK_NEON
  add("neon", over_lines<row_neon<at>>);
#endif
  return list.count();
}

}  // namespace

void uyvy_luma_reference(const std::uint8_t* source, std::uint8_t* destination,
                         std::int32_t width, std::int32_t lines, std::size_t stride) {
  over_lines<row_reference<LumaAt::second>>(source, destination, width, lines, stride);
}

void yuyv_luma_reference(const std::uint8_t* source, std::uint8_t* destination,
                         std::int32_t width, std::int32_t lines, std::size_t stride) {
  over_lines<row_reference<LumaAt::first>>(source, destination, width, lines, stride);
}

std::size_t uyvy_luma_kernels(LumaKernel* out, std::size_t capacity) {
  return list_kernels<LumaAt::second>(out, capacity);
}

std::size_t yuyv_luma_kernels(LumaKernel* out, std::size_t capacity) {
  return list_kernels<LumaAt::first>(out, capacity);
}

}  // namespace tarnwick
