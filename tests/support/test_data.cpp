#include "test_data.hpp"

#include <random>

namespace tarnwick::test {

Bytes patterned_frame(std::size_t frame_bytes, unsigned seed) {
  Bytes frame(frame_bytes);
  for (std::size_t n = 0; n < frame_bytes; ++n) frame[n] = static_cast<std::uint8_t>((n + seed) % 256);
  return frame;
}

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(generator));
  return bytes;
}

Bytes luma_of(const Bytes& frame) {
  Bytes plane;
  plane.reserve(frame.size() / 2);
  for (std::size_t n = 1; n < frame.size(); n += 2) plane.push_back(frame[n]);
  return plane;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An encoder independent of the kernels: each line's groups from the luma
// samples given and chroma of the test's choosing, the unused top bits of
// every word set, the padding after the last pixel filled with
// recognisable junk.
Bytes encode_v210(const std::vector<std::uint16_t>& luma, std::int32_t width, std::int32_t lines) {
  const std::size_t stride = (static_cast<std::size_t>(width) + 47) / 48 * 128;
  const auto w = static_cast<std::size_t>(width);
  Bytes frame(stride * static_cast<std::size_t>(lines), 0);
  for (std::size_t line = 0; line < static_cast<std::size_t>(lines); ++line) {
    // Twelve samples per group, Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
    for (std::size_t group = 0; group < stride / 16; ++group) {
      std::uint32_t samples[12];
      for (std::size_t k = 0; k < 12; ++k) {
        const std::size_t x = group * 6 + k / 2;
        const bool is_luma = k % 2 == 1;
        if (is_luma && x < w)
          samples[k] = luma[line * w + x];
        else  // chroma, or luma past the line's end: anything else
          samples[k] = static_cast<std::uint32_t>(0x3FF - (group * 12 + k) % 1024);
      }
      for (std::size_t word = 0; word < 4; ++word) {
        const std::uint32_t value = samples[3 * word] | samples[3 * word + 1] << 10 |
                                    samples[3 * word + 2] << 20 | 0xC0000000u;
        for (std::size_t b = 0; b < 4; ++b)
          frame[line * stride + group * 16 + word * 4 + b] =
              static_cast<std::uint8_t>(value >> (8 * b));
      }
    }
  }
  return frame;
}

}  // namespace tarnwick::test
