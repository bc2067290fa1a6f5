#include "kernels_v210.hpp"

#include <cstring>

#include "simd.hpp"
#include "variants.hpp"

namespace tarnwick {

namespace {

// Where pixel p of a group keeps its luma: the word, and the sample's first
// bit in that word (Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5).
constexpr int kLumaWord[6] = {0, 1, 1, 2, 3, 3};
constexpr int kLumaBit[6] = {10, 0, 20, 10, 0, 20};

// Little-endian on every host, byte by byte (one load where the host is).
std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The luma of the first `width` pixels of one line, in host byte order.
void line_reference(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::size_t p = x % 6;
    const std::uint32_t word = load_le32(in + x / 6 * 16 + 4 * kLumaWord[p]);
    const auto sample = static_cast<std::uint16_t>((word >> kLumaBit[p]) & 0x3FF);
    std::memcpy(out + 2 * x, &sample, 2);
  }
}

// Lines of 16-bit samples from groups of six pixels in 16 bytes, padded:
// never joined.
template <LumaRowFn line>
void each_line(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
               std::int32_t lines, std::size_t stride) {
  over_lines<line, 0, 2>(source, destination, width, lines, stride);
}

// The SIMD variants below decode only groups whose six pixels all exist;
// the rest of a line, at most one block, goes to line_reference. So no
// vector reads past the last used group or writes past the line.

#if TARNWICK_X86
// SSE2 is part of every x86-64 CPU. Each 64-bit half of a group holds three
// luma samples at the same bits, 10, 32 and 52 (Y0 Y1 Y2 and Y3 Y4 Y5), so
// three 64-bit shifts and masks put them in 16-bit lanes 0-2 of each half;
// the upper half then moves down to lanes 3-5. The six samples end in the
// low 12 bytes, zeros above.
__m128i group_luma_sse2(__m128i group) {
  const __m128i y0 = _mm_and_si128(_mm_srli_epi64(group, 10), _mm_set1_epi64x(0x3FF));
  const __m128i y1 = _mm_and_si128(_mm_srli_epi64(group, 16), _mm_set1_epi64x(0x3FF0000));
  const __m128i y2 = _mm_and_si128(_mm_srli_epi64(group, 20), _mm_set1_epi64x(0x3FF00000000));
  const __m128i halves = _mm_or_si128(_mm_or_si128(y0, y1), y2);
  return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four groups, 64 bytes, give 24 samples: three stores of 12 + 4, 8 + 8 and
// 4 + 12 bytes of adjacent groups.
void block_sse2(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i a = group_luma_sse2(load(in));
  const __m128i b = group_luma_sse2(load(in + 16));
  const __m128i c = group_luma_sse2(load(in + 32));
  const __m128i d = group_luma_sse2(load(in + 48));
  store(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
  store(out + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
  store(out + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

void line_sse2(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
  std::size_t x = 0;
  for (; x + 24 <= width; x += 24) block_sse2(in + x / 6 * 16, out + 2 * x);
  line_reference(in + x / 6 * 16, out + 2 * x, width - x);
}

// SSSE3: a byte shuffle gathers the two bytes that hold each sample, Y0 to
// Y5 at bytes 1, 4, 6, 9, 12 and 14 of a group, where the sample starts at
// bit 2, 0, 4, 2, 0 or 4. A 16-bit multiply by 2^(6 - bit) lifts it to the
// top of its lane, dropping the bits above, and a shift by 6 brings it down
// alone. Each output register takes its eight samples from two groups.
__attribute__((target("ssse3"))) void block_ssse3(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i g0 = load(in);
  const __m128i g1 = load(in + 16);
  const __m128i g2 = load(in + 32);
  const __m128i g3 = load(in + 48);
  // Samples 0-7: Y0-Y5 of g0, Y0-Y1 of g1. -1 makes a zero byte.
  const __m128i s0 = _mm_or_si128(
      _mm_shuffle_epi8(g0, _mm_setr_epi8(1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1)),
      _mm_shuffle_epi8(g1,
                       _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 5)));
  // Samples 8-15: Y2-Y5 of g1, Y0-Y3 of g2.
  const __m128i s1 = _mm_or_si128(
      _mm_shuffle_epi8(g1,
                       _mm_setr_epi8(6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(g2, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 5, 6, 7, 9, 10)));
  // Samples 16-23: Y4-Y5 of g2, Y0-Y5 of g3.
  const __m128i s2 = _mm_or_si128(
      _mm_shuffle_epi8(
          g2, _mm_setr_epi8(12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(g3, _mm_setr_epi8(-1, -1, -1, -1, 1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15)));
  // The start bits repeat 2, 0, 4 from sample 0: multipliers 16, 64, 4.
  store(out, _mm_srli_epi16(_mm_mullo_epi16(s0, _mm_setr_epi16(16, 64, 4, 16, 64, 4, 16, 64)), 6));
  store(out + 16,
        _mm_srli_epi16(_mm_mullo_epi16(s1, _mm_setr_epi16(4, 16, 64, 4, 16, 64, 4, 16)), 6));
  store(out + 32,
        _mm_srli_epi16(_mm_mullo_epi16(s2, _mm_setr_epi16(64, 4, 16, 64, 4, 16, 64, 4)), 6));
}

__attribute__((target("ssse3"))) void line_ssse3(const std::uint8_t* in, std::uint8_t* out,
                                                 std::size_t width) {
  std::size_t x = 0;
  for (; x + 24 <= width; x += 24) block_ssse3(in + x / 6 * 16, out + 2 * x);
  line_reference(in + x / 6 * 16, out + 2 * x, width - x);
}

// The six samples of each of two groups, gathered as the SSSE3 variant does
// into dwords 0-2 and 4-6 (two samples each); dwords 3 and 7 are zero.
__attribute__((target("avx2"))) __m256i gathered_avx2(const std::uint8_t* in) {
  const __m256i gather = _mm256_setr_epi8(1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1,
                                          1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1);
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), gather);
}

__attribute__((target("avx2"))) void store_aligned_avx2(std::uint8_t* out, __m256i samples,
                                                        __m256i multipliers) {
  const __m256i aligned = _mm256_srli_epi16(_mm256_mullo_epi16(samples, multipliers), 6);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), aligned);
}

// AVX2: the same gathering, two groups per 256-bit register (the shuffle
// works within each 128-bit lane, one group each). Eight groups, 128 bytes,
// give 48 samples, 24 dwords of two samples each: a dword permutation moves
// each register's six used dwords to where they belong in the three output
// registers, and dword blends join neighbours.
// The zero dwords fill the places the blends discard.
__attribute__((target("avx2"))) void block_avx2(const std::uint8_t* in, std::uint8_t* out) {
  const __m256i p0 =
      _mm256_permutevar8x32_epi32(gathered_avx2(in), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 3));
  const __m256i p1 = _mm256_permutevar8x32_epi32(gathered_avx2(in + 32),
                                                 _mm256_setr_epi32(2, 4, 5, 6, 3, 3, 0, 1));
  const __m256i p2 = _mm256_permutevar8x32_epi32(gathered_avx2(in + 64),
                                                 _mm256_setr_epi32(5, 6, 3, 3, 0, 1, 2, 4));
  const __m256i p3 = _mm256_permutevar8x32_epi32(gathered_avx2(in + 96),
                                                 _mm256_setr_epi32(3, 3, 0, 1, 2, 4, 5, 6));
  store_aligned_avx2(out, _mm256_blend_epi32(p0, p1, 0xC0),
                     _mm256_setr_epi16(16, 64, 4, 16, 64, 4, 16, 64, 4, 16, 64, 4, 16, 64, 4, 16));
  store_aligned_avx2(out + 32, _mm256_blend_epi32(p1, p2, 0xF0),
                     _mm256_setr_epi16(64, 4, 16, 64, 4, 16, 64, 4, 16, 64, 4, 16, 64, 4, 16, 64));
  store_aligned_avx2(out + 64, _mm256_blend_epi32(p2, p3, 0xFC),
                     _mm256_setr_epi16(4, 16, 64, 4, 16, 64, 4, 16, 64, 4, 16, 64, 4, 16, 64, 4));
}

__attribute__((target("avx2"))) void line_avx2(const std::uint8_t* in, std::uint8_t* out,
                                               std::size_t width) {
  std::size_t x = 0;
  for (; x + 48 <= width; x += 48) block_avx2(in + x / 6 * 16, out + 2 * x);
  if (x + 24 <= width) {
    block_ssse3(in + x / 6 * 16, out + 2 * x);
    x += 24;
  }
  line_reference(in + x / 6 * 16, out + 2 * x, width - x);
}
#endif

#if TARNWICK_NEON
// NEON is part of every ARM64 CPU. A table lookup over four groups (64
// bytes) gathers the two bytes of each sample, as the SSSE3 variant does,
// and a per-lane shift and a mask leave the sample alone in its lane.
struct NeonTables {
  std::uint8_t bytes[48];   // the two source bytes of samples 0-23
  std::int16_t shifts[24];  // their start bits there, negated: right shifts
};

constexpr NeonTables make_neon_tables() {
  constexpr int kLumaByte[6] = {1, 4, 6, 9, 12, 14};
  NeonTables t{};
  for (int k = 0; k < 24; ++k) {
    const int first = 16 * (k / 6) + kLumaByte[k % 6];
    t.bytes[2 * k] = static_cast<std::uint8_t>(first);
    t.bytes[2 * k + 1] = static_cast<std::uint8_t>(first + 1);
  }
  // Bit 10 of a word is bit 2 of its byte 1, bit 20 bit 4 of its byte 2.
  for (int k = 0; k < 24; ++k) t.shifts[k] = static_cast<std::int16_t>(-(kLumaBit[k % 6] % 8));
  return t;
}

constexpr NeonTables kNeonTables = make_neon_tables();

void line_neon(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
  const uint8x16_t index0 = vld1q_u8(kNeonTables.bytes);
  const uint8x16_t index1 = vld1q_u8(kNeonTables.bytes + 16);
  const uint8x16_t index2 = vld1q_u8(kNeonTables.bytes + 32);
  const int16x8_t shift0 = vld1q_s16(kNeonTables.shifts);
  const int16x8_t shift1 = vld1q_s16(kNeonTables.shifts + 8);
  const int16x8_t shift2 = vld1q_s16(kNeonTables.shifts + 16);
  const uint16x8_t mask = vdupq_n_u16(0x3FF);
  std::size_t x = 0;
  for (; x + 24 <= width; x += 24) {
    const std::uint8_t* block = in + x / 6 * 16;
    uint8x16x4_t groups;
    groups.val[0] = vld1q_u8(block);
    groups.val[1] = vld1q_u8(block + 16);
    groups.val[2] = vld1q_u8(block + 32);
    groups.val[3] = vld1q_u8(block + 48);
    auto samples = [&](uint8x16_t index, int16x8_t shift) {
      const uint16x8_t raw = vreinterpretq_u16_u8(vqtbl4q_u8(groups, index));
      return vreinterpretq_u8_u16(vandq_u16(vshlq_u16(raw, shift), mask));
    };
    std::uint8_t* o = out + 2 * x;
    vst1q_u8(o, samples(index0, shift0));
    vst1q_u8(o + 16, samples(index1, shift1));
    vst1q_u8(o + 32, samples(index2, shift2));
  }
  line_reference(in + x / 6 * 16, out + 2 * x, width - x);
}
#endif

}  // namespace

void v210_luma_reference(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
                         std::int32_t lines, std::size_t stride) {
  each_line<line_reference>(source, destination, width, lines, stride);
}

std::size_t v210_luma_kernels(LumaKernel* out, std::size_t capacity) {
  VariantList<LumaKernel> list(out, capacity);
  const auto add = [&](const char* name, LumaKernelFn run) { list.add(name, run); };
  add("reference", v210_luma_reference);
#if TARNWICK_X86
  __builtin_cpu_init();  // safe to call before the runtime has set it up
  add("sse2", each_line<line_sse2>);
  if (__builtin_cpu_supports("ssse3")) add("ssse3", each_line<line_ssse3>);
  if (__builtin_cpu_supports("avx2")) add("avx2", each_line<line_avx2>);
#elif TARNWICK_NEON
  add("neon", each_line<line_neon>);
#endif
  return list.count();
}

}  // namespace tarnwick
