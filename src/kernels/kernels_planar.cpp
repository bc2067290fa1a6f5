/*
 * Copies a luma plane out of a frame whose lines may be padded, leaving the samples packed without
 * gaps. Two scalar loops define the result for one-byte and two-byte samples, and the memcpy
 * variants reach the same bytes through over_lines, which joins unpadded lines into one block. The
 * two list functions offer the reference first and the faster copy after it.
 */
#include "kernels_planar.hpp"

#include <bit>
#include <cstring>

#include "variants.hpp"

namespace tarnwick {

void plane_copy_reference(const std::uint8_t* source, std::uint8_t* destination,
                          std::int32_t width, std::int32_t lines, std::size_t stride) {
  const auto pixels = static_cast<std::size_t>(width);
  // The line number is widened before the multiplication, so the offsets are computed in
  // std::size_t and not in 32 bits.
  for (std::int32_t line = 0; line < lines; ++line)
    for (std::size_t x = 0; x < pixels; ++x)
      destination[static_cast<std::size_t>(line) * pixels + x] =
          source[static_cast<std::size_t>(line) * stride + x];
}

namespace {

// Samples of `sample_bytes` bytes copied as they are; lines back to back
// are one block.
template <std::size_t sample_bytes>
void copy_row(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  std::memcpy(out, in, sample_bytes * pixels);
}

template <std::size_t sample_bytes>
void copy_lines(const std::uint8_t* source, std::uint8_t* destination, std::int32_t width,
                std::int32_t lines, std::size_t stride) {
  // At width 1920 and 1080 lines, a stride of 1920 one-byte samples becomes a single copy of
  // 2073600 bytes, while a stride of 2048 becomes 1080 copies of 1920 bytes.
  over_lines<copy_row<sample_bytes>, sample_bytes, sample_bytes>(source, destination, width,
                                                                 lines, stride);
}

}  // namespace

void plane16_copy_reference(const std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t width, std::int32_t lines, std::size_t stride) {
  const auto pixels = static_cast<std::size_t>(width);
  for (std::int32_t line = 0; line < lines; ++line) {
    const std::uint8_t* in = source + static_cast<std::size_t>(line) * stride;
    std::uint8_t* out = destination + static_cast<std::size_t>(line) * pixels * 2;
    for (std::size_t x = 0; x < pixels; ++x) {
      // Building the value from its bytes makes the read independent of the host: 0x34, 0x12 give
      // 0x1234 everywhere, and the memcpy below then stores it in host order.
      const auto value = static_cast<std::uint16_t>(in[2 * x] | in[2 * x + 1] << 8);
      std::memcpy(out + 2 * x, &value, 2);
    }
  }
}

std::size_t plane16_copy_kernels(LumaKernel* out, std::size_t capacity) {
  VariantList<LumaKernel> list(out, capacity);
  list.add("reference", plane16_copy_reference);
  // On a big-endian host a raw copy would leave the two bytes of each sample swapped, so only the
  // reference is listed there.
  if constexpr (std::endian::native == std::endian::little) list.add("memcpy", copy_lines<2>);
  return list.count();
}

std::size_t plane_copy_kernels(LumaKernel* out, std::size_t capacity) {
  VariantList<LumaKernel> list(out, capacity);
  list.add("reference", plane_copy_reference);
  list.add("memcpy", copy_lines<1>);
  return list.count();
}

}  // namespace tarnwick
