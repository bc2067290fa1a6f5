// twk's PNG output: a frame as a picture (8-bit samples, or 10-bit ones as
// 16 bits by bit replication with sBIT 10), one picture per file, and the
// rule that a single PNG gets a run of one frame, checked before anything
// is created. The pictures are read back by the tests' own PNG reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

class TwkPng : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The PNG's samples as the reader decodes them, and its IHDR/sBIT lines.
  std::pair<Bytes, std::string> decoded(const std::string& name) {
    const auto r = test::run_binary(TARNWICK_PYTHON3, dir.path(),
                                    {TARNWICK_PNG_DECODE_SCRIPT, name, name + ".raw"});
    EXPECT_EQ(r.exit_status, 0) << name << ": " << r.standard_error;
    return {test::read_file(dir / (name + ".raw")), r.standard_output};
  }
};

TEST_F(TwkPng, FramesAsPicturesInBothDepths) {
  if (std::string(TARNWICK_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  // Four 6x3 UYVY frames; frame 2 alone as a picture, and every frame as one.
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(test::random_bytes(36, 80 + k));
  test::write_file(dir / "in.uyvy", test::concat({frames[0], frames[1], frames[2], frames[3]}));
  auto r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "--start", "2", "--frames", "1",
                                       "-o", "f2.png"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(r.standard_error, "");
  auto [samples, lines] = decoded("f2.png");
  EXPECT_EQ(samples, test::luma_of(frames[2]));
  EXPECT_EQ(lines.substr(0, lines.find('\n')), "IHDR 6 3 8 0 0 0 0");
  EXPECT_NE(lines.find("sBIT -"), std::string::npos) << lines;

  r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "-o", "p%02d.png", "--level", "9"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(decoded("p0" + std::to_string(k) + ".png").first,
              test::luma_of(frames[static_cast<std::size_t>(k)]));

  // 10-bit v210: 16-bit samples (v << 6) | (v >> 4), big-endian, sBIT 10.
  const std::vector<std::uint16_t> luma = {0, 1, 511, 512, 1022, 1023, 4, 1019, 300, 700, 64, 940};
  test::write_file(dir / "in.v210", test::encode_v210(luma, 6, 2));
  r = run_twk_binary(dir.path(), {"-s", "6x2", "-p", "v210", "in.v210", "-o", "ten.png"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  std::tie(samples, lines) = decoded("ten.png");
  Bytes expected;
  for (const std::uint16_t v : luma) {
    const auto wide = static_cast<std::uint16_t>(v << 6 | v >> 4);
    expected.push_back(static_cast<std::uint8_t>(wide >> 8));
    expected.push_back(static_cast<std::uint8_t>(wide));
  }
  EXPECT_EQ(samples, expected);
  EXPECT_EQ(lines.substr(0, lines.find('\n')), "IHDR 6 2 16 0 0 0 0");
  EXPECT_NE(lines.find("sBIT 10"), std::string::npos) << lines;
  // With --depth 8, an 8-bit picture of the rounded samples.
  r = run_twk_binary(dir.path(), {"-s", "6x2", "-p", "v210", "--depth", "8", "in.v210", "-o", "eight.png"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  expected.clear();
  for (const std::uint16_t v : luma) expected.push_back(static_cast<std::uint8_t>(std::min(255, (v + 2) >> 2)));
  EXPECT_EQ(decoded("eight.png").first, expected);

  // 12-bit samples: (v << 4) | (v >> 8), sBIT 12, a word above 4095 white;
  // 16-bit ones as they are, with no sBIT.
  const std::vector<std::uint16_t> words = {0, 1, 2048, 4095, 4096, 65535};
  Bytes deep;
  for (const std::uint16_t w : words)
    deep.insert(deep.end(), {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)});
  test::write_file(dir / "in.gray", deep);
  for (const auto& [format, bits] : {std::pair{"gray12le", 12}, std::pair{"gray16le", 16}}) {
    r = run_twk_binary(dir.path(), {"-s", "3x2", "-p", format, "in.gray", "-o", "deep.png", "-y",
                                    "--no-data-check"});
    ASSERT_EQ(r.exit_status, 0) << r.standard_error;
    std::tie(samples, lines) = decoded("deep.png");
    expected.clear();
    for (const std::uint16_t w : words) {
      const auto v = static_cast<std::uint16_t>(bits == 16 ? w : std::min<std::uint16_t>(w, 4095));
      const auto wide = static_cast<std::uint16_t>(bits == 16 ? v : v << 4 | v >> 8);
      expected.insert(expected.end(), {static_cast<std::uint8_t>(wide >> 8), static_cast<std::uint8_t>(wide)});
    }
    EXPECT_EQ(samples, expected) << format;
    EXPECT_EQ(lines.substr(0, lines.find('\n')), "IHDR 3 2 16 0 0 0 0") << format;
    EXPECT_NE(lines.find(bits == 16 ? "sBIT -" : "sBIT 12"), std::string::npos) << lines;
  }
}

// A single PNG name needs a run of one frame: --frames 1, or an input that
// holds exactly one; otherwise a usage error that suggests a counter, with
// nothing read or created. Options that belong to other formats are refused.
TEST_F(TwkPng, OnePicturePerFile) {
  test::write_file(dir / "three.uyvy", test::random_bytes(3 * 36, 1));
  test::write_file(dir / "one.uyvy", test::random_bytes(36, 2));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
    const char* created;  // the output that must exist afterwards, or none
  };
  const Case cases[] = {
      {{"three.uyvy", "-o", "x.png"}, 2,
       "twk: 'x.png' holds one picture, but the run would convert 3 frames: add --frames 1, or "
       "write one file per frame with a counter, e.g. -o 'x_%04d.png'\n",
       nullptr},
      {{"three.uyvy", "--start", "1", "-f", "png", "-o", "x"}, 2,
       "twk: 'x' holds one picture, but the run would convert 2 frames: add --frames 1, or write "
       "one file per frame with a counter, e.g. -o 'x_%04d'\n",
       nullptr},
      {{"-", "-o", "x.png"}, 2,
       "twk: 'x.png' holds one picture, but the number of frames standard input holds is not "
       "known before it is read: add --frames 1, or write one file per frame with a counter, "
       "e.g. -o 'x_%04d.png'\n",
       nullptr},
      {{"three.uyvy", "-o", "x.png", "--level", "13"}, 2,
       "twk: invalid value '13' for --level: use a whole number from 0 to 12\n", nullptr},
      {{"three.uyvy", "-o", "x.y", "--level", "3"}, 2,
       "twk: --level applies to png output only (use -f png or a .png name)\n", nullptr},
      {{"one.uyvy", "-o", "one.png"}, 0, "", "one.png"},
      {{"three.uyvy", "--start", "2", "-o", "last.png", "--level", "0"}, 0, "", "last.png"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-s", "6x3"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    test::RunOptions options;
    options.standard_input = Bytes(3 * 36, 5);
    const auto r = run_twk_binary(dir.path(), arguments, options);
    EXPECT_EQ(r.exit_status, c.status) << c.message;
    EXPECT_EQ(r.standard_error, c.message);
    for (const char* name : {"x.png", "x", "x.y"}) EXPECT_FALSE(fs::exists(dir / name)) << c.message;
    if (c.created != nullptr) {
      EXPECT_TRUE(fs::exists(dir / c.created)) << c.created;
    }
  }
}

// Standard output takes any number of PNG pictures, one after another,
// each the bytes one file per frame gets: a stream that ffmpeg's png_pipe
// reads back as the planes, as the manual and the README say.
TEST_F(TwkPng, StandardOutputIsAStreamOfPictures) {
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < 3; ++k) frames.push_back(test::random_bytes(2 * 98 * 33, 90 + k));
  test::write_file(dir / "in.uyvy", test::concat({frames[0], frames[1], frames[2]}));
  ASSERT_EQ(run_twk_binary(dir.path(), {"-s", "98x33", "in.uyvy", "-o", "p%d.png"}).exit_status, 0);
  const Bytes pictures =
      test::concat({test::read_file(dir / "p0.png"), test::read_file(dir / "p1.png"),
                    test::read_file(dir / "p2.png")});
  for (const char* output : {"-", "/dev/stdout"}) {
    const auto r = run_twk_binary(dir.path(), {"-s", "98x33", "in.uyvy", "-f", "png", "-o", output});
    EXPECT_EQ(r.exit_status, 0) << output << r.standard_error;
    EXPECT_EQ(r.standard_error, "") << output;
    EXPECT_EQ(Bytes(r.standard_output.begin(), r.standard_output.end()), pictures) << output;
  }

  for (const char* document : {"/README.md", "/man/twk.1.in"}) {
    const Bytes text = test::read_file(std::string(TARNWICK_SOURCE_DIR) + document);
    const std::string words(text.begin(), text.end());
    EXPECT_NE(words.find("png_pipe"), std::string::npos) << document;
  }

  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((in_dir + TWK_BINARY " -s 98x33 in.uyvy -f png -o - | "
                                  "ffmpeg -v error -f png_pipe -i - -f rawvideo -pix_fmt gray out.gray")
                            .c_str()),
            0);
  EXPECT_EQ(test::read_file(dir / "out.gray"),
            test::concat({test::luma_of(frames[0]), test::luma_of(frames[1]), test::luma_of(frames[2])}));
}

// ffmpeg decodes the pictures to the same samples (its PNG decoder is an
// independent one).
TEST_F(TwkPng, FfmpegReadsThePictures) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const Bytes frame = test::random_bytes(2 * 98 * 33, 12);
  test::write_file(dir / "in.uyvy", frame);
  ASSERT_EQ(run_twk_binary(dir.path(), {"-s", "98x33", "in.uyvy", "-o", "in.png"}).exit_status, 0);
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -i in.png -f rawvideo -pix_fmt gray out.gray").c_str()), 0);
  EXPECT_EQ(test::read_file(dir / "out.gray"), test::luma_of(frame));
}

}  // namespace
}  // namespace tarnwick
