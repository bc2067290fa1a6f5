// The PNG encoder on its own (portable: these run under wine too): files
// stored uncompressed (level 0) checked byte for byte by a reader written
// here, with its own CRC-32 and Adler-32; an encoder reused across sizes,
// depths and levels against fresh ones; planes it refuses. Decoding of
// compressed files by independent decoders is in test_png_decoders.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "png_encoder.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

// CRC-32 as PNG defines it, bit by bit.
std::uint32_t crc32_bitwise(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t adler32(const Bytes& data) {
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::uint32_t be32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

struct Chunk {
  std::string type;
  Bytes data;
};

// The chunks after the signature; a bad CRC or a chunk running past the end fails the test.
std::vector<Chunk> chunks_of(const Bytes& png) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<Chunk> chunks;
  EXPECT_TRUE(png.size() >= 8 && std::equal(signature.begin(), signature.end(), png.begin()));
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = be32(&png[at]);
    if (at + 12 + length > png.size()) break;
    chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                                  png.begin() + static_cast<std::ptrdiff_t>(at) + 8),
                      Bytes(png.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                            png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
    EXPECT_EQ(be32(&png[at + 8 + length]), crc32_bitwise(&png[at + 4], 4 + length)) << chunks.back().type;
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last whole chunk";
  return chunks;
}

// A zlib stream made of stored deflate blocks only: their bytes, joined.
// Fails the test on anything else or on a wrong Adler-32.
Bytes unstore(const Bytes& stream) {
  Bytes data;
  EXPECT_GE(stream.size(), 6u);
  EXPECT_EQ(stream[0] & 0x0F, 8) << "not deflate";
  EXPECT_EQ(((stream[0] << 8) | stream[1]) % 31, 0) << "bad zlib header check";
  std::size_t at = 2;
  bool final_block = false;
  while (!final_block && at + 5 <= stream.size()) {
    final_block = (stream[at] & 1) != 0;
    EXPECT_EQ((stream[at] >> 1) & 3, 0) << "not a stored block";
    const std::size_t length = stream[at + 1] | std::size_t{stream[at + 2]} << 8;
    const std::size_t inverse = stream[at + 3] | std::size_t{stream[at + 4]} << 8;
    EXPECT_EQ(length ^ 0xFFFFu, inverse);
    at += 5;
    if (at + length > stream.size()) break;
    data.insert(data.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                stream.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  EXPECT_TRUE(final_block);
  EXPECT_EQ(at + 4, stream.size());
  if (at + 4 == stream.size()) {
    EXPECT_EQ(be32(&stream[at]), adler32(data));
  }
  return data;
}

// A plane's samples: bytes for 8 bits; host-order 16-bit words for 10,
// below 1024 unless `any_word` (a planar input's words may hold anything).
Bytes random_samples(std::int32_t width, std::int32_t height, std::int32_t bits, std::uint32_t seed,
                     bool any_word = false) {
  Bytes samples = test::random_bytes(PlaneType{width, height, bits}.bytes(), seed);
  if (bits == 10 && !any_word) {
    for (std::size_t i = 0; i < samples.size(); i += 2) {
      std::uint16_t v;
      std::memcpy(&v, &samples[i], 2);
      v &= 0x3FF;
      std::memcpy(&samples[i], &v, 2);
    }
  }
  return samples;
}

// The rows as PNG stores them unfiltered: a 0 byte, then each sample (10-bit
// ones clamped to 1023, then scaled to 16 bits by bit replication,
// big-endian).
Bytes unfiltered_rows(const PlaneType& type, const Bytes& samples) {
  Bytes rows;
  std::size_t at = 0;
  for (std::int32_t y = 0; y < type.height; ++y) {
    rows.push_back(0);
    for (std::int32_t x = 0; x < type.width; ++x) {
      if (type.sample_bits == 8) {
        rows.push_back(samples[at++]);
        continue;
      }
      std::uint16_t v;
      std::memcpy(&v, &samples[at], 2);
      at += 2;
      v = std::min<std::uint16_t>(v, 1023);
      const auto wide = static_cast<std::uint16_t>((v << 6) | (v >> 4));
      rows.push_back(static_cast<std::uint8_t>(wide >> 8));
      rows.push_back(static_cast<std::uint8_t>(wide));
    }
  }
  return rows;
}

// Level 0 stores the rows unfiltered, so every byte of the file is known:
// signature, IHDR, sBIT for 10 bits, one IDAT, IEND, each with its CRC.
// Sizes from one sample to a 16384-sample row, and a plane whose rows take
// more than one stored block (65535 bytes at most).
TEST(PngEncoder, StoredPlanesByteForByte) {
  struct Case {
    std::int32_t width, height, bits;
    bool any_word = false;  // 10-bit words above 1023 too
  };
  const Case cases[] = {{1, 1, 8},      {1, 1, 10},     {7, 3, 8},           {5, 4, 10},
                        {1, 9, 10},     {16384, 1, 8},  {16384, 1, 10},      {300, 300, 8},
                        {5, 4, 10, true}, {1, 1, 10, true}, {16384, 1, 10, true}};
  PngEncoder encoder;
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.bits) +
                 (c.any_word ? " any word" : ""));
    const PlaneType type{c.width, c.height, c.bits};
    const Bytes samples = random_samples(c.width, c.height, c.bits, seed++, c.any_word);
    Bytes png(5, 0xAA);  // stale contents, to be replaced
    ASSERT_TRUE(encoder.encode(Plane{type, samples.data()}, 0, png));
    const std::vector<Chunk> chunks = chunks_of(png);
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks) types.push_back(chunk.type);
    const std::vector<std::string> expected_types =
        c.bits == 8 ? std::vector<std::string>{"IHDR", "IDAT", "IEND"}
                    : std::vector<std::string>{"IHDR", "sBIT", "IDAT", "IEND"};
    ASSERT_EQ(types, expected_types);
    const auto w = static_cast<std::uint32_t>(c.width), h = static_cast<std::uint32_t>(c.height);
    const Bytes ihdr = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                        static_cast<std::uint8_t>(w >> 8),  static_cast<std::uint8_t>(w),
                        static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                        static_cast<std::uint8_t>(h >> 8),  static_cast<std::uint8_t>(h),
                        static_cast<std::uint8_t>(c.bits == 8 ? 8 : 16), 0, 0, 0, 0};
    EXPECT_EQ(chunks[0].data, ihdr);
    if (c.bits == 10) {
      EXPECT_EQ(chunks[1].data, Bytes{10});
    }
    EXPECT_EQ(chunks.back().data, Bytes{});
    EXPECT_EQ(unstore(chunks[chunks.size() - 2].data), unfiltered_rows(type, samples));
  }
}

// Levels outside the range are clamped into it, not refused.
TEST(PngEncoder, LevelsOutsideTheRangeAreClamped) {
  const Bytes samples = random_samples(33, 5, 10, 9);
  const Plane plane{{33, 5, 10}, samples.data()};
  Bytes lowest, below, highest, above;
  ASSERT_TRUE(encode_png(plane, kPngLevelMin, lowest));
  ASSERT_TRUE(encode_png(plane, kPngLevelMin - 7, below));
  ASSERT_TRUE(encode_png(plane, kPngLevelMax, highest));
  ASSERT_TRUE(encode_png(plane, kPngLevelMax + 100, above));
  EXPECT_EQ(below, lowest);
  EXPECT_EQ(above, highest);
}

// A 10-bit word above 1023 is 1023 (white), as in every format that states
// its depth, not its low ten bits (which would turn 1024 black): a plane of
// such words gives the file of the plane clamped.
TEST(PngEncoder, WordsAboveTheDepthAreClamped) {
  const Bytes samples = random_samples(45, 7, 10, 31);
  Bytes noisy = samples, clamped = samples;
  const Bytes high = test::random_bytes(noisy.size(), 32);
  for (std::size_t i = 0; i < noisy.size(); i += 2) {
    std::uint16_t v;
    std::memcpy(&v, &noisy[i], 2);
    v = static_cast<std::uint16_t>(v | high[i] << 10);
    std::memcpy(&noisy[i], &v, 2);
    v = std::min<std::uint16_t>(v, 1023);
    std::memcpy(&clamped[i], &v, 2);
  }
  ASSERT_NE(noisy, samples);
  ASSERT_NE(clamped, samples);
  for (const int level : {0, kPngLevelDefault, 9}) {
    Bytes clamped_png, noisy_png;
    ASSERT_TRUE(encode_png({{45, 7, 10}, clamped.data()}, level, clamped_png));
    ASSERT_TRUE(encode_png({{45, 7, 10}, noisy.data()}, level, noisy_png));
    EXPECT_EQ(noisy_png, clamped_png) << "level " << level;
  }
}

// One encoder kept across planes of other sizes, depths and levels (larger
// before smaller, so that stale buffer contents would show) writes the same
// bytes as a fresh encoder for each.
TEST(PngEncoder, ReusedEncoderMatchesAFreshOne) {
  struct Step {
    std::int32_t width, height, bits, level;
  };
  const Step steps[] = {{640, 48, 10, 1}, {3, 2, 8, 1},   {640, 48, 8, 6},  {1, 1, 10, 0},
                        {641, 47, 10, 1}, {640, 48, 10, 1}, {97, 13, 8, kPngLevelDefault}};
  PngEncoder reused;
  Bytes out;
  std::uint32_t seed = 20;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " level " + std::to_string(s.level));
    const Bytes samples = random_samples(s.width, s.height, s.bits, seed++);
    const Plane plane{{s.width, s.height, s.bits}, samples.data()};
    Bytes fresh;
    ASSERT_TRUE(reused.encode(plane, s.level, out));
    ASSERT_TRUE(encode_png(plane, s.level, fresh));
    EXPECT_EQ(out, fresh);
  }
}

// Planes outside what PNG output takes: refused, with `out` left empty.
TEST(PngEncoder, RefusesPlanesItCannotTake) {
  const Bytes samples(64, 0);
  const Plane planes[] = {{{0, 1, 8}, samples.data()},
                          {{1, 0, 8}, samples.data()},
                          {{kPngMaxSide + 1, 1, 8}, samples.data()},
                          {{1, kPngMaxSide + 1, 10}, samples.data()},
                          {{-4, 2, 8}, samples.data()},
                          {{2, 2, 11}, samples.data()},
                          {{2, 2, 8}, nullptr}};
  PngEncoder encoder;
  for (const Plane& plane : planes) {
    Bytes out(3, 1);
    EXPECT_FALSE(encoder.encode(plane, kPngLevelDefault, out));
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace tarnwick
