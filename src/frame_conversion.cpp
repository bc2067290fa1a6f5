#include "frame_conversion.hpp"

#include <new>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#define TARNWICK_X86 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define TARNWICK_NEON 1
#endif

namespace tarnwick {

FrameGeometry frame_geometry_for(bool hd) { return hd ? kHdGeometry : kSdGeometry; }

void extract_luma_reference(const std::uint8_t* frame, std::uint8_t* plane,
                            std::size_t luma_bytes) {
  for (std::size_t i = 0; i < luma_bytes; ++i) plane[i] = frame[2 * i + 1];
}

void extract_luma_yuyv_reference(const std::uint8_t* frame, std::uint8_t* plane,
                                 std::size_t luma_bytes) {
  for (std::size_t i = 0; i < luma_bytes; ++i) plane[i] = frame[2 * i];
}

namespace {

// The layout of a pixel pair: UYVY has the luma byte second, YUYV first.
enum class LumaAt { second, first };

template <LumaAt at>
void extract_reference(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  if constexpr (at == LumaAt::second)
    extract_luma_reference(frame, plane, luma_bytes);
  else
    extract_luma_yuyv_reference(frame, plane, luma_bytes);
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
void extract_sse2(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  std::size_t i = 0;
  for (; i + 32 <= luma_bytes; i += 32) {
    const std::uint8_t* in = frame + 2 * i;
    const __m128i a = luma_halves<at>(in);
    const __m128i b = luma_halves<at>(in + 16);
    const __m128i c = luma_halves<at>(in + 32);
    const __m128i d = luma_halves<at>(in + 48);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i), _mm_packus_epi16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i + 16), _mm_packus_epi16(c, d));
  }
  extract_reference<at>(frame + 2 * i, plane + i, luma_bytes - i);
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
__attribute__((target("avx2"))) void extract_avx2(const std::uint8_t* frame,
                                                  std::uint8_t* plane, std::size_t luma_bytes) {
  std::size_t i = 0;
  for (; i + 64 <= luma_bytes; i += 64) {
    const std::uint8_t* in = frame + 2 * i;
    const __m256i a = luma_halves_256<at>(in);
    const __m256i b = luma_halves_256<at>(in + 32);
    const __m256i c = luma_halves_256<at>(in + 64);
    const __m256i d = luma_halves_256<at>(in + 96);
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    const __m256i cd = _mm256_permute4x64_epi64(_mm256_packus_epi16(c, d), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + i), ab);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + i + 32), cd);
  }
  extract_sse2<at>(frame + 2 * i, plane + i, luma_bytes - i);
}
#endif

#if TARNWICK_NEON
// NEON is part of every ARM64 CPU; the de-interleaving load splits the
// first bytes of the pairs (lane 0) from the second (lane 1).
template <LumaAt at>
void extract_neon(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  constexpr int lane = at == LumaAt::second ? 1 : 0;
  std::size_t i = 0;
  for (; i + 16 <= luma_bytes; i += 16) vst1q_u8(plane + i, vld2q_u8(frame + 2 * i).val[lane]);
  extract_reference<at>(frame + 2 * i, plane + i, luma_bytes - i);
}
#endif

template <LumaAt at>
ExtractFn best_kernel() {
#if TARNWICK_X86
  __builtin_cpu_init();  // safe to call before the runtime has set it up
  if (__builtin_cpu_supports("avx2")) return extract_avx2<at>;
  return extract_sse2<at>;
#elif TARNWICK_NEON
  return extract_neon<at>;
#else
  return extract_reference<at>;
#endif
}

}  // namespace

void extract_luma(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  // Chosen at the first call, not during static initialisation, so that no
  // order of initialisation can see it unset.
  static const ExtractFn kernel = best_kernel<LumaAt::second>();
  kernel(frame, plane, luma_bytes);
}

void extract_luma_yuyv(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  static const ExtractFn kernel = best_kernel<LumaAt::first>();
  kernel(frame, plane, luma_bytes);
}

ExtractFn luma_extractor_for(PixelFormat format) {
  return format == PixelFormat::yuyv ? extract_luma_yuyv : extract_luma;
}

std::size_t available_luma_kernels(LumaKernel* out, std::size_t capacity, PixelFormat format) {
  std::size_t count = 0;
  auto add = [&](const char* name, ExtractFn fn) {
    if (count < capacity) out[count++] = LumaKernel{name, fn};
  };
  const auto add_family = [&](auto at) {
    constexpr LumaAt kAt = decltype(at)::value;
    add("reference", extract_reference<kAt>);
#if TARNWICK_X86
    add("sse2", extract_sse2<kAt>);
    if (__builtin_cpu_supports("avx2")) add("avx2", extract_avx2<kAt>);
#elif TARNWICK_NEON
    add("neon", extract_neon<kAt>);
#endif
  };
  if (format == PixelFormat::yuyv) {
    add_family(std::integral_constant<LumaAt, LumaAt::first>{});
    add("selected", extract_luma_yuyv);
  } else {
    add_family(std::integral_constant<LumaAt, LumaAt::second>{});
    add("selected", extract_luma);
  }
  return count;
}

namespace {
AlignedBuffer allocate_aligned(std::size_t size) {
  return AlignedBuffer(new (kBufferAlignment, std::nothrow) std::uint8_t[size]);
}
}  // namespace

bool allocate_frame_buffers(FrameBuffers& buffers, std::size_t plane_bytes) {
  buffers.read_piece = allocate_aligned(kReadPieceBytes);
  buffers.plane = allocate_aligned(plane_bytes);
  return buffers.read_piece && buffers.plane;
}

bool read_frame_luma(InputFile& input, FrameBuffers& buffers, const FrameGeometry& geometry,
                     PixelFormat format) {
  const ExtractFn extract = luma_extractor_for(format);
  std::uint8_t* const piece = buffers.read_piece.get();
  std::uint8_t* plane = buffers.plane.get();
  auto remaining = static_cast<std::size_t>(geometry.frame_bytes);
  // A read may end between the two bytes of a pixel; the chroma byte that
  // then stands alone is carried to the front of the next piece.
  std::size_t carried = 0;
  while (remaining > 0) {
    std::size_t wanted = kReadPieceBytes - carried;
    if (wanted > remaining) wanted = remaining;
    const std::size_t got = input.read_some(piece + carried, wanted);
    if (got == 0) return false;
    const std::size_t held = carried + got;
    const std::size_t pixels = held / 2;
    extract(piece, plane, pixels);
    plane += pixels;
    carried = held % 2;
    if (carried != 0) piece[0] = piece[held - 1];
    remaining -= got;
  }
  return true;
}

bool emit_luma_plane(const FrameBuffers& buffers, const FrameGeometry& geometry,
                     OutputFile& output, const std::string& frame_header) {
  return output.append_plane(reinterpret_cast<const std::uint8_t*>(frame_header.data()),
                             frame_header.size(), buffers.plane.get(),
                             static_cast<std::size_t>(geometry.luma_bytes));
}

}  // namespace tarnwick
