// PNG files from the encoder read back by independent decoders: a strict
// reader in Python's zlib and struct (png_decode.py: chunk order, CRCs,
// IHDR, sBIT, every row filter) and ffmpeg, where installed. Sizes from one
// sample to a 16384-sample row, random and patterned 8- and 10-bit planes,
// so that every row filter the encoder chooses is decoded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "png_encoder.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

enum class Pattern { random, ramp_across, ramp_down, two_levels };

// A sample value in [0, maximum] for each pattern: random; a ramp along the
// row (the left neighbour predicts it); rows that each add one to the row
// above (the sample above predicts it); two levels at random (neither does).
std::uint32_t sample_value(Pattern pattern, std::uint32_t x, std::uint32_t y, std::uint32_t maximum,
                           std::uint32_t random) {
  switch (pattern) {
    case Pattern::random:
      return random % (maximum + 1);
    case Pattern::ramp_across:
      return (3 * x + y) % (maximum + 1);
    case Pattern::ramp_down:
      return (x * x * 7 + y) % (maximum + 1);
    case Pattern::two_levels:
      return random % 2 == 0 ? maximum / 9 : maximum - maximum / 9;
  }
  return 0;
}

struct TestPlane {
  PlaneType type;
  Bytes samples;       // as the engine hands them over
  Bytes png_samples;   // as PNG stores them: 16-bit ones scaled and big-endian
};

TestPlane make_plane(std::int32_t width, std::int32_t height, std::int32_t bits, Pattern pattern,
                     std::uint32_t seed) {
  TestPlane plane{{width, height, bits}, {}, {}};
  const std::uint32_t maximum = bits == 8 ? 255 : 1023;
  const Bytes random = test::random_bytes(plane.type.bytes() * 2, seed);
  std::size_t n = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x, ++n) {
      const std::uint32_t r = std::uint32_t{random[2 * n]} | std::uint32_t{random[2 * n + 1]} << 8;
      const std::uint32_t v =
          sample_value(pattern, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), maximum, r);
      if (bits == 8) {
        plane.samples.push_back(static_cast<std::uint8_t>(v));
        plane.png_samples.push_back(static_cast<std::uint8_t>(v));
        continue;
      }
      const auto word = static_cast<std::uint16_t>(v);
      std::uint8_t host[2];
      std::memcpy(host, &word, 2);
      plane.samples.insert(plane.samples.end(), host, host + 2);
      const auto wide = static_cast<std::uint16_t>((v << 6) | (v >> 4));
      plane.png_samples.push_back(static_cast<std::uint8_t>(wide >> 8));
      plane.png_samples.push_back(static_cast<std::uint8_t>(wide));
    }
  }
  return plane;
}

TEST(PngDecoders, PythonAndFfmpegReadEverySampleBack) {
  if (std::string(TARNWICK_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  const bool have_ffmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  struct Case {
    std::int32_t width, height, bits;
    Pattern pattern;
    int level;
  };
  const Case cases[] = {
      {1, 1, 8, Pattern::random, kPngLevelDefault},
      {1, 1, 10, Pattern::random, kPngLevelDefault},
      {3, 2, 8, Pattern::random, kPngLevelMax},
      {5, 3, 10, Pattern::ramp_across, kPngLevelDefault},
      {333, 7, 8, Pattern::ramp_across, kPngLevelDefault},
      {333, 7, 10, Pattern::ramp_down, 6},
      {64, 64, 8, Pattern::two_levels, kPngLevelDefault},
      {64, 64, 10, Pattern::two_levels, 9},
      {1921, 17, 8, Pattern::ramp_down, 4},
      {1920, 24, 10, Pattern::random, kPngLevelDefault},
      {16384, 1, 8, Pattern::random, kPngLevelDefault},
      {16384, 1, 10, Pattern::ramp_across, kPngLevelDefault},
  };
  test::TempDir dir;
  PngEncoder encoder;
  std::set<std::string> filters_seen;
  std::uint32_t seed = 100;
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
                             std::to_string(c.bits) + "-" + std::to_string(static_cast<int>(c.pattern));
    SCOPED_TRACE(name);
    const TestPlane plane = make_plane(c.width, c.height, c.bits, c.pattern, seed++);
    Bytes png;
    ASSERT_TRUE(encoder.encode(Plane{plane.type, plane.samples.data()}, c.level, png));
    test::write_file(dir / (name + ".png"), png);

    const auto r = test::run_binary(TARNWICK_PYTHON3, dir.path(),
                                    {TARNWICK_PNG_DECODE_SCRIPT, name + ".png", name + ".raw"});
    ASSERT_EQ(r.exit_status, 0) << r.standard_error;
    std::istringstream report(r.standard_output);
    std::string ihdr, sbit, filters;
    std::getline(report, ihdr);
    std::getline(report, sbit);
    std::getline(report, filters);
    EXPECT_EQ(ihdr, "IHDR " + std::to_string(c.width) + " " + std::to_string(c.height) +
                        (c.bits == 8 ? " 8" : " 16") + " 0 0 0 0");
    EXPECT_EQ(sbit, c.bits == 8 ? "sBIT -" : "sBIT 10");
    filters_seen.insert(filters);
    const Bytes decoded = test::read_file(dir / (name + ".raw"));
    EXPECT_EQ(decoded, plane.png_samples);
    if (c.bits == 10 && decoded.size() == plane.samples.size()) {
      // The 10-bit value comes back as the 16-bit sample's top ten bits.
      for (std::size_t i = 0; i < decoded.size(); i += 2) {
        std::uint16_t v;
        std::memcpy(&v, &plane.samples[i], 2);
        ASSERT_EQ(((decoded[i] << 8) | decoded[i + 1]) >> 6, v) << "sample " << i / 2;
      }
    }

    if (!have_ffmpeg) continue;
    const std::string command = "cd '" + dir.path().string() + "' && ffmpeg -v error -i " + name +
                                ".png -f rawvideo -pix_fmt " + (c.bits == 8 ? "gray " : "gray16be ") +
                                name + ".ffmpeg";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test::read_file(dir / (name + ".ffmpeg")), plane.png_samples);
  }
  // The patterns made the encoder use each of its row filters.
  EXPECT_EQ(filters_seen, (std::set<std::string>{"filters 0", "filters 1", "filters 2"}));
}

// The Python reader is strict: one changed byte inside IDAT fails its CRC.
TEST(PngDecoders, PythonReaderCatchesACorruptChunk) {
  if (std::string(TARNWICK_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  const TestPlane plane = make_plane(40, 6, 10, Pattern::random, 7);
  Bytes png;
  ASSERT_TRUE(encode_png(Plane{plane.type, plane.samples.data()}, kPngLevelDefault, png));
  png[png.size() - 20] ^= 0x10;  // inside IDAT's data: IEND is the last 12 bytes
  test::TempDir dir;
  test::write_file(dir / "bad.png", png);
  const auto r = test::run_binary(TARNWICK_PYTHON3, dir.path(), {TARNWICK_PNG_DECODE_SCRIPT, "bad.png", "bad.raw"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "png_decode: bad CRC in chunk b'IDAT'\n");
}

}  // namespace
}  // namespace tarnwick
