#include "frame_conversion.hpp"

#include <new>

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

namespace {

#if TARNWICK_X86
// SSE2 is part of every x86-64 CPU. Shifting each 16-bit (chroma, luma) pair
// right by 8 leaves the luma byte in the low half, and the saturating pack
// (values are at most 255) gathers those low halves into bytes.
void extract_luma_sse2(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  std::size_t i = 0;
  for (; i + 32 <= luma_bytes; i += 32) {
    const std::uint8_t* in = frame + 2 * i;
    __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), 8);
    __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), 8);
    __m128i c = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), 8);
    __m128i d = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i), _mm_packus_epi16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i + 16), _mm_packus_epi16(c, d));
  }
  extract_luma_reference(frame + 2 * i, plane + i, luma_bytes - i);
}

// The same with 256-bit registers. The pack works within each 128-bit lane,
// so the 64-bit quarters come out as a0 b0 a1 b1 and are put back in order.
__attribute__((target("avx2"))) void extract_luma_avx2(const std::uint8_t* frame,
                                                       std::uint8_t* plane,
                                                       std::size_t luma_bytes) {
  std::size_t i = 0;
  for (; i + 64 <= luma_bytes; i += 64) {
    const std::uint8_t* in = frame + 2 * i;
    __m256i a = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), 8);
    __m256i b = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), 8);
    __m256i c = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 64)), 8);
    __m256i d = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 96)), 8);
    __m256i ab = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    __m256i cd = _mm256_permute4x64_epi64(_mm256_packus_epi16(c, d), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + i), ab);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + i + 32), cd);
  }
  extract_luma_sse2(frame + 2 * i, plane + i, luma_bytes - i);
}
#endif

#if TARNWICK_NEON
// NEON is part of every ARM64 CPU; the de-interleaving load splits the
// chroma bytes (lane 0) from the luma bytes (lane 1).
void extract_luma_neon(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  std::size_t i = 0;
  for (; i + 16 <= luma_bytes; i += 16) vst1q_u8(plane + i, vld2q_u8(frame + 2 * i).val[1]);
  extract_luma_reference(frame + 2 * i, plane + i, luma_bytes - i);
}
#endif

using ExtractFn = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

ExtractFn best_kernel() {
#if TARNWICK_X86
  __builtin_cpu_init();  // safe to call before the runtime has set it up
  if (__builtin_cpu_supports("avx2")) return extract_luma_avx2;
  return extract_luma_sse2;
#elif TARNWICK_NEON
  return extract_luma_neon;
#else
  return extract_luma_reference;
#endif
}

}  // namespace

void extract_luma(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes) {
  // Chosen at the first call, not during static initialisation, so that no
  // order of initialisation can see it unset.
  static const ExtractFn kernel = best_kernel();
  kernel(frame, plane, luma_bytes);
}

std::size_t available_luma_kernels(LumaKernel* out, std::size_t capacity) {
  std::size_t count = 0;
  auto add = [&](const char* name, ExtractFn fn) {
    if (count < capacity) out[count++] = LumaKernel{name, fn};
  };
  add("reference", extract_luma_reference);
#if TARNWICK_X86
  add("sse2", extract_luma_sse2);
  if (__builtin_cpu_supports("avx2")) add("avx2", extract_luma_avx2);
#elif TARNWICK_NEON
  add("neon", extract_luma_neon);
#endif
  add("selected", extract_luma);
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

bool read_frame_luma(InputFile& input, FrameBuffers& buffers, const FrameGeometry& geometry) {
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
    extract_luma(piece, plane, pixels);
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
