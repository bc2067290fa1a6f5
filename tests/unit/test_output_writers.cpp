// The output writers byte for byte: each takes its headers and its sample
// byte order from the plane's own type, and the stream header goes with
// the first plane of a file only.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "output_writer.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}
Bytes bytes_of(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Two-byte samples in the host's order, as the engine hands them on.
Bytes host_samples(std::initializer_list<std::uint16_t> values) {
  Bytes bytes(values.size() * 2);
  std::size_t at = 0;
  for (const std::uint16_t v : values) {
    std::memcpy(bytes.data() + at, &v, 2);
    at += 2;
  }
  return bytes;
}

struct WriterCase {
  OutputFormat format;
  std::int32_t sample_bits;
  std::string first_head;  // with the first plane of a file
  std::string later_head;  // with every other plane
  Bytes body;              // of the plane below
};

// A 10-bit word above 1023 (a planar input's words are taken as they come)
// stays as it is in raw output, which states no depth, and is 1023 in y4m
// and PGM, whose headers state it.
TEST(OutputWriters, HeadersAndSampleOrderComeFromThePlane) {
  // A 5x1 plane: 8-bit samples 1 2 3 254 255, or 10-bit samples 0x001 0x203
  // 0x3FF and the words 0x400 and 0xFFFF above them.
  const Bytes eight{1, 2, 3, 254, 255};
  const Bytes ten = host_samples({0x001, 0x203, 0x3FF, 0x400, 0xFFFF});
  const WriterCase cases[] = {
      {OutputFormat::raw, 8, "", "", eight},
      {OutputFormat::raw, 10, "", "", Bytes{0x01, 0x00, 0x03, 0x02, 0xFF, 0x03, 0x00, 0x04, 0xFF, 0xFF}},
      {OutputFormat::y4m, 8, "YUV4MPEG2 W5 H1 F30000:1001 Ip A1:1 Cmono\nFRAME\n", "FRAME\n", eight},
      {OutputFormat::y4m, 10, "YUV4MPEG2 W5 H1 F30000:1001 Ip A1:1 Cmono10\nFRAME\n", "FRAME\n",
       Bytes{0x01, 0x00, 0x03, 0x02, 0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03}},
      {OutputFormat::pgm, 8, "P5\n5 1\n255\n", "P5\n5 1\n255\n", eight},
      {OutputFormat::pgm, 10, "P5\n5 1\n1023\n", "P5\n5 1\n1023\n",
       Bytes{0x00, 0x01, 0x02, 0x03, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0xFF}},
  };
  WriterOptions options;
  options.rate = {30000, 1001};
  for (const WriterCase& c : cases) {
    const auto writer = make_writer(c.format, options);
    const Bytes& samples = c.sample_bits == 8 ? eight : ten;
    const Plane plane{PlaneType{5, 1, c.sample_bits}, samples.data()};
    const std::string what = std::string(output_format_info(c.format).name) + " " +
                             std::to_string(c.sample_bits) + " bits";
    EncodedPlane encoded;
    ASSERT_TRUE(writer->encode(plane, true, encoded)) << what;
    EXPECT_EQ(text_of(encoded.head), c.first_head) << what;
    EXPECT_EQ(bytes_of(encoded.body), c.body) << what;
    ASSERT_TRUE(writer->encode(plane, false, encoded)) << what;
    EXPECT_EQ(text_of(encoded.head), c.later_head) << what;
    EXPECT_EQ(bytes_of(encoded.body), c.body) << what;
    // The next file opens with its stream header again.
    ASSERT_TRUE(writer->encode(plane, true, encoded)) << what;
    EXPECT_EQ(text_of(encoded.head), c.first_head) << what;
  }
}

TEST(OutputWriters, FormatsByNameAndByExtension) {
  EXPECT_EQ(output_format_named("Y4M"), OutputFormat::y4m);
  EXPECT_EQ(output_format_named("pgm"), OutputFormat::pgm);
  EXPECT_EQ(output_format_named("png"), OutputFormat::png);
  EXPECT_EQ(output_format_named("jpg"), std::nullopt);
  EXPECT_EQ(output_format_of_file_name("a.Y4M"), OutputFormat::y4m);
  EXPECT_EQ(output_format_of_file_name("dir.pgm/a.pgm"), OutputFormat::pgm);
  EXPECT_EQ(output_format_of_file_name(".pgm"), OutputFormat::raw);
  EXPECT_EQ(output_format_of_file_name("a.y"), OutputFormat::raw);
}

}  // namespace
}  // namespace tarnwick
