/*
 * Builds byte vectors that come out the same for the same arguments, so a test can make its input
 * and its expected output separately and compare them.
 */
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
  // Starts at offset 1, as UYVY keeps luma in the odd bytes: 10 20 30 40 gives 20 40. An unpaired
  // last byte is dropped.
  for (std::size_t n = 1; n < frame.size(); n += 2) plane.push_back(frame[n]);
  return plane;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace tarnwick::test
