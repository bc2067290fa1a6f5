// Fixture data for the tests: frames made from patterns or random bytes, and
// the Y plane of a frame computed independently of the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tarnwick::test {

using Bytes = std::vector<std::uint8_t>;

// A frame in which byte n holds (n + seed) mod 256, so that frames made with
// different seeds differ everywhere.
Bytes patterned_frame(std::size_t frame_bytes, unsigned seed = 0);
// Random bytes from a fixed seed.
Bytes random_bytes(std::size_t size, std::uint32_t seed);
// The Y plane of a frame, computed independently of the code under test.
Bytes luma_of(const Bytes& frame);
// A v210 frame of `width` x `lines` whose luma samples are `luma` (10 bits
// each, line after line), made independently of the code under test: chroma
// and the unused bits of every word set to values of its own, the padding
// of each line filled with recognisable junk.
Bytes encode_v210(const std::vector<std::uint16_t>& luma, std::int32_t width, std::int32_t lines);
// Concatenation helper.
Bytes concat(std::initializer_list<Bytes> parts);

}  // namespace tarnwick::test
