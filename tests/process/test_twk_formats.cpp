// twk's output formats (raw, YUV4MPEG2, PGM), one file per frame, and YUYV
// input: the bytes of every header and plane, and ffmpeg as an independent
// reader where it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pixel_formats.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

// Small frames keep the tables fast: 6x3 pixels, 36 bytes a frame.
constexpr std::size_t kWidth = 6;
constexpr std::size_t kHeight = 3;
constexpr std::size_t kFrame = 2 * kWidth * kHeight;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<std::string> lines_of(const Bytes& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t c : bytes) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// The even bytes: the luma of YUYV pixels.
Bytes even_bytes(const Bytes& frame) {
  Bytes plane;
  for (std::size_t i = 0; i < frame.size(); i += 2) plane.push_back(frame[i]);
  return plane;
}

class TwkFormats : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::vector<Bytes> frames;
  TwkFormats() {
    for (std::uint32_t k = 0; k < 3; ++k) frames.push_back(test::random_bytes(kFrame, 40 + k));
    test::write_file(dir / "in.uyvy", test::concat({frames[0], frames[1], frames[2]}));
  }
  Bytes luma(std::size_t k) const { return test::luma_of(frames[k]); }
};

const std::string kPgmHeader = "P5\n6 3\n255\n";

// Every format by name, by extension and overridden: the exact bytes.
TEST_F(TwkFormats, HeadersAndPlanesByteForByte) {
  const Bytes y4m_header = text("YUV4MPEG2 W6 H3 F25:1 Ip A1:1 Cmono\n");
  const Bytes frame_line = text("FRAME\n");
  struct Case {
    std::vector<std::string> options;
    std::string output;
    Bytes expected;
  };
  const Case cases[] = {
      {{}, "out.y", test::concat({luma(0), luma(1), luma(2)})},
      {{}, "out.y4m",
       test::concat({y4m_header, frame_line, luma(0), frame_line, luma(1), frame_line, luma(2)})},
      {{}, "OUT.Y4M",
       test::concat({y4m_header, frame_line, luma(0), frame_line, luma(1), frame_line, luma(2)})},
      {{"--rate", "30000:1001", "--start", "2"}, "out.y4m",
       test::concat({text("YUV4MPEG2 W6 H3 F30000:1001 Ip A1:1 Cmono\n"), frame_line, luma(2)})},
      {{"--rate=50"}, "out.y4m",
       test::concat({text("YUV4MPEG2 W6 H3 F50:1 Ip A1:1 Cmono\n"), frame_line, luma(0),
                     frame_line, luma(1), frame_line, luma(2)})},
      {{}, "out.pgm",
       test::concat({text(kPgmHeader), luma(0), text(kPgmHeader), luma(1), text(kPgmHeader),
                     luma(2)})},
      {{"-f", "y4m", "--frames", "1"}, "out.pgm",
       test::concat({y4m_header, frame_line, luma(0)})},
      {{"--format=raw"}, "out.y4m", test::concat({luma(0), luma(1), luma(2)})},
      {{"-f", "PGM", "--start", "1", "--frames", "1"}, "out.y", test::concat({text(kPgmHeader), luma(1)})},
      {{}, "out.raw", test::concat({luma(0), luma(1), luma(2)})},
      {{}, "out.gray", test::concat({luma(0), luma(1), luma(2)})},
      {{}, "out", test::concat({luma(0), luma(1), luma(2)})},
      {{"-f", "raw"}, "out.jpg", test::concat({luma(0), luma(1), luma(2)})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-s", "6x3", "in.uyvy", "-y", "-o", c.output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto r = run_twk_binary(dir.path(), arguments);
    ASSERT_EQ(r.exit_status, 0) << c.output << r.standard_error;
    EXPECT_EQ(r.standard_error, "");
    EXPECT_EQ(test::read_file(dir / c.output), c.expected) << c.output;
    fs::remove(dir / c.output);
  }
}

const std::string kRateUse =
    ": use N, N:D, N/D or a decimal like 29.97 (numbers from 1 to 2147483647), or ntsc, pal, "
    "film or ntsc-film\n";

TEST_F(TwkFormats, FormatOptionsAreChecked) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"-f", "jpg", "-o", "o.jpg"}, "twk: invalid value 'jpg' for --format: use raw, y4m, pgm, png or npy\n"},
      {{"-p", "yuv410p", "-o", "o.y"},
       "twk: invalid value 'yuv410p' for --pixel-format: use uyvy, yuyv, yuv420p, nv12, yuv422p, yuv444p, gray, v210, "
       "yuv420p10le, yuv422p10le, yuv444p10le, gray10le, yuv411p, p010le, p210le, y210le, yuv420p12le, "
       "yuv422p12le, yuv444p12le, gray12le, yuv420p16le, yuv422p16le, yuv444p16le or gray16le\n"},
      {{"--rate", "0", "-o", "o.y4m"}, "twk: invalid value '0' for --rate" + kRateUse},
      {{"--rate", "25:", "-o", "o.y4m"}, "twk: invalid value '25:' for --rate" + kRateUse},
      {{"--rate", "29.", "-o", "o.y4m"}, "twk: invalid value '29.' for --rate" + kRateUse},
      {{"--rate", "0.0", "-o", "o.y4m"}, "twk: invalid value '0.0' for --rate" + kRateUse},
      {{"--rate", "2147483648/1", "-o", "o.y4m"},
       "twk: invalid value '2147483648/1' for --rate" + kRateUse},
      {{"--rate", "25", "-o", "o.y"},
       "twk: --rate applies to y4m output only (use -f y4m or a .y4m name)\n"},
      {{"-o", "f42.jpg"},
       "twk: 'f42.jpg' names a .jpg file, which twk does not write: use raw, y4m, pgm, png or npy (by "
       "the extension, or with -f)\n"},
      {{"-o", "clip.MP4", "--frames", "2"},
       "twk: 'clip.MP4' names a .MP4 file, which twk does not write: use raw, y4m, pgm, png or npy (by "
       "the extension, or with -f)\n"},
      {{"-o", "f%04d.bmp"},
       "twk: 'f%04d.bmp' names a .bmp file, which twk does not write: use raw, y4m, pgm, png or npy (by "
       "the extension, or with -f)\n"},
      {{"-o", "f%3d.pgm"},
       "twk: invalid counter in 'f%3d.pgm': use %d or %0Nd (N from 1 to 255), and %% for a percent sign\n"},
      {{"-o", "f%d_%d.pgm"}, "twk: more than one counter in 'f%d_%d.pgm': one file per frame takes one\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-s", "6x3", "in.uyvy"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 2) << c.message;
    EXPECT_EQ(r.standard_error, c.message);
  }
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "in.uyvy");
}

// A counter in the output name: one file per frame, numbered by the
// frame's own number, each a whole picture in the chosen format.
TEST_F(TwkFormats, OneFilePerFrameNumberedByTheFrame) {
  auto r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "--start", "1", "-o", "f%03d.pgm"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_FALSE(fs::exists(dir / "f000.pgm"));
  EXPECT_EQ(test::read_file(dir / "f001.pgm"), test::concat({text(kPgmHeader), luma(1)}));
  EXPECT_EQ(test::read_file(dir / "f002.pgm"), test::concat({text(kPgmHeader), luma(2)}));

  // Every y4m file carries its own stream header; a sequence names the
  // files by its numbers.
  for (std::size_t k = 0; k < 3; ++k)
    test::write_file(dir / ("s" + std::to_string(k + 8) + ".uyvy"), frames[k]);
  r = run_twk_binary(dir.path(), {"-s", "6x3", "s%d.uyvy", "-o", "y%d.y4m"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_EQ(test::read_file(dir / ("y" + std::to_string(k + 8) + ".y4m")),
              test::concat({text("YUV4MPEG2 W6 H3 F25:1 Ip A1:1 Cmono\nFRAME\n"), luma(k)}));

  // Without -y an existing file stops the run there; the files before it stay.
  test::write_file(dir / "f002.pgm", Bytes(5, 9));
  fs::remove(dir / "f001.pgm");
  r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "-o", "f%03d.pgm"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: 'f002.pgm' already exists: use -y to replace it\n");
  EXPECT_EQ(test::read_file(dir / "f001.pgm"), test::concat({text(kPgmHeader), luma(1)}));
  EXPECT_EQ(test::read_file(dir / "f002.pgm"), Bytes(5, 9));
  r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "-y", "-o", "f%03d.pgm"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(test::read_file(dir / "f002.pgm"), test::concat({text(kPgmHeader), luma(2)}));

  // A file per frame that is an input of the run is refused, even with -y.
  r = run_twk_binary(dir.path(), {"-s", "6x3", "s%d.uyvy", "-y", "--start", "9", "-o", "s%d.uyvy"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: refusing to overwrite the input file 's9.uyvy' with the output\n");
  EXPECT_EQ(test::read_file(dir / "s9.uyvy"), frames[1]);
}

// YUYV: the even bytes, also when a stream splits pixels across reads.
TEST_F(TwkFormats, YuyvTakesTheEvenBytes) {
  auto r = run_twk_binary(dir.path(), {"-s", "6x3", "-p", "yuyv", "in.uyvy", "-o", "out.y"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(test::read_file(dir / "out.y"),
            test::concat({even_bytes(frames[0]), even_bytes(frames[1]), even_bytes(frames[2])}));

  const Bytes big = test::random_bytes(2 * 1280 * 720 * 2 + 100, 77);
  test::RunOptions options;
  options.standard_input = big;
  options.input_piece = 4097;
  r = run_twk_binary(dir.path(),
              {"-s", "1280x720", "--pixel-format=YUYV", "--header", "100", "-", "-o", "cam.y"},
              options);
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(test::read_file(dir / "cam.y"), even_bytes(Bytes(big.begin() + 100, big.end())));
}

// ffmpeg, where installed, reads the y4m as gray planes of the same bytes,
// and its own YUYV luma extraction agrees with -p yuyv.
TEST_F(TwkFormats, FfmpegAgrees) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const Bytes clip = test::random_bytes(2 * 64 * 48 * 4, 5);
  test::write_file(dir / "clip.uyvy", clip);
  auto r = run_twk_binary(dir.path(), {"-s", "64x48", "clip.uyvy", "-o", "clip.y4m"});
  ASSERT_EQ(r.exit_status, 0);
  r = run_twk_binary(dir.path(), {"-s", "64x48", "clip.uyvy", "-o", "clip.y"});
  ASSERT_EQ(r.exit_status, 0);
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -i clip.y4m -f rawvideo -pix_fmt gray "
                                  "ffmpeg_gray.y").c_str()),
            0);
  EXPECT_EQ(test::read_file(dir / "ffmpeg_gray.y"), test::read_file(dir / "clip.y"));

  r = run_twk_binary(dir.path(), {"-s", "64x48", "-p", "yuyv", "clip.uyvy", "-o", "yuyv.y"});
  ASSERT_EQ(r.exit_status, 0);
  ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -f rawvideo -pix_fmt yuyv422 -s 64x48 "
                                  "-i clip.uyvy -vf extractplanes=y -f rawvideo -pix_fmt gray "
                                  "ffmpeg_yuyv.y").c_str()),
            0);
  EXPECT_EQ(test::read_file(dir / "ffmpeg_yuyv.y"), test::read_file(dir / "yuyv.y"));
}

// Planar input: only the first plane is luma; the chroma after it (sizes
// rounded up for odd widths and heights, as ffmpeg has them) is skipped,
// by position in a file and by reading from a pipe. A frame whose chroma
// is cut short is not whole.
TEST_F(TwkFormats, PlanarInputTakesTheFirstPlane) {
  struct Case {
    const char* format;
    std::size_t chroma_bytes;  // for 7x5
  };
  const Case cases[] = {{"yuv420p", 2 * 4 * 3}, {"i420", 2 * 4 * 3}, {"nv12", 2 * 4 * 3},
                        {"yuv422p", 2 * 4 * 5}};
  constexpr std::size_t kLuma = 7 * 5;
  for (const Case& c : cases) {
    const std::size_t frame = kLuma + c.chroma_bytes;
    const Bytes clip = test::random_bytes(3 * frame + frame - 1, 90);  // 3 frames and a cut one
    test::write_file(dir / "planar.yuv", clip);
    Bytes expected;
    for (std::size_t k = 0; k < 3; ++k)
      expected.insert(expected.end(), clip.begin() + static_cast<std::ptrdiff_t>(k * frame),
                      clip.begin() + static_cast<std::ptrdiff_t>(k * frame + kLuma));
    auto r = run_twk_binary(dir.path(), {"-s", "7x5", "-p", c.format, "planar.yuv", "-o",
                                         "planar.y", "-y"});
    EXPECT_EQ(r.exit_status, 0) << c.format;
    EXPECT_EQ(r.standard_error, "twk: warning: 'planar.yuv': the " + std::to_string(frame - 1) +
                                    " bytes after the last whole frame are not converted (wrong "
                                    "--size or --header?)\n")
        << c.format;
    EXPECT_EQ(test::read_file(dir / "planar.y"), expected) << c.format;

    test::RunOptions options;
    options.standard_input = clip;
    options.input_piece = 5;
    r = run_twk_binary(dir.path(), {"-s", "7x5", "-p", c.format, "-", "-o", "piped.y"}, options);
    EXPECT_EQ(r.exit_status, 0) << c.format;
    EXPECT_EQ(test::read_file(dir / "piped.y"), expected) << c.format;
    fs::remove(dir / "piped.y");
  }
}

// ffmpeg's own luma of planar frames (extractplanes=y) agrees, odd sizes
// too, under every name -p takes for them (ffmpeg reads yv12 as yuv420p
// and the yuy2 and 2vuy of other tools as its yuyv422 and uyvy422).
TEST_F(TwkFormats, FfmpegAgreesOnPlanarInput) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  struct Format {
    const char* twk;
    const char* ffmpeg;
    int chroma_shift_x, chroma_shift_y;  // -1: packed 4:2:2, two bytes a pixel
  };
  const Format formats[] = {
      {"yuv420p", "yuv420p", 1, 1},   {"nv12", "nv12", 1, 1},         {"yuv422p", "yuv422p", 1, 0},
      {"yv12", "yuv420p", 1, 1},      {"nv21", "nv21", 1, 1},         {"yuvj420p", "yuvj420p", 1, 1},
      {"yuvj422p", "yuvj422p", 1, 0}, {"yuvj444p", "yuvj444p", 0, 0}, {"yvyu", "yvyu422", -1, -1},
      {"yuy2", "yuyv422", -1, -1},    {"2vuy", "uyvy422", -1, -1},
  };
  for (const Format& f : formats) {
    const bool packed = f.chroma_shift_x < 0;
    for (const char* size : {"64x48", packed ? "98x33" : "97x33"}) {
      const std::string w = std::string(size).substr(0, std::string(size).find('x'));
      std::size_t width = std::stoul(w);
      std::size_t height = std::stoul(std::string(size).substr(w.size() + 1));
      const std::size_t frame =
          packed ? 2 * width * height
                 : width * height + 2 * ((width + (1u << f.chroma_shift_x) - 1) >> f.chroma_shift_x) *
                                        ((height + (1u << f.chroma_shift_y) - 1) >> f.chroma_shift_y);
      test::write_file(dir / "clip.yuv", test::random_bytes(3 * frame, 6));
      const auto r = run_twk_binary(dir.path(), {"-s", size, "-p", f.twk, "clip.yuv", "-o",
                                                 "twk.y", "-y", "--no-data-check"});
      ASSERT_EQ(r.exit_status, 0) << f.twk << " " << size << r.standard_error;
      ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -y -f rawvideo -pix_fmt " + f.ffmpeg +
                             " -s " + size +
                             " -i clip.yuv -vf extractplanes=y -f rawvideo -pix_fmt gray "
                             "ffmpeg.y")
                                .c_str()),
                0);
      EXPECT_EQ(test::read_file(dir / "ffmpeg.y"), test::read_file(dir / "twk.y"))
          << f.twk << " " << size;
    }
  }
}

// The deeper layouts: ffmpeg's own luma agrees, odd sizes too, words
// above the depth kept in raw output. Where ffmpeg's extractplanes would
// hand on the words as stored (10 bits in the high bits), its conversion to
// the planar format of the same depth, which is exact, comes first.
TEST_F(TwkFormats, FfmpegAgreesOnDeeperAndHighBitFormats) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  struct Format {
    const char* name;
    const char* planar;  // ffmpeg's exact conversion first, or none
  };
  const Format formats[] = {
      {"yuv411p", nullptr},     {"p010le", "yuv420p10le"}, {"p210le", "yuv422p10le"},
      {"y210le", "yuv422p10le"}, {"yuv420p12le", nullptr},  {"yuv422p12le", nullptr},
      {"yuv444p12le", nullptr}, {"gray12le", nullptr},     {"yuv420p16le", nullptr},
      {"yuv422p16le", nullptr}, {"yuv444p16le", nullptr},  {"gray16le", nullptr},
  };
  for (const Format& f : formats) {
    const PixelFormat format = *pixel_format_named(f.name);
    for (const auto& [width, height] : {std::pair{64, 48}, std::pair{97, 33}, std::pair{98, 33}}) {
      if (width % pixel_format_info(format).width_multiple != 0) continue;
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      const auto frame = static_cast<std::size_t>(frame_geometry_of(format, width, height).frame_bytes);
      test::write_file(dir / "clip.raw", test::random_bytes(2 * frame, 9));
      const auto r = run_twk_binary(dir.path(), {"-s", size, "-p", f.name, "clip.raw", "-o", "twk.y",
                                                 "-y"});
      ASSERT_EQ(r.exit_status, 0) << f.name << " " << size << r.standard_error;
      const std::string filters =
          f.planar ? "format=" + std::string(f.planar) + ",extractplanes=y" : "extractplanes=y";
      ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -y -f rawvideo -pix_fmt " + f.name + " -s " +
                             size + " -i clip.raw -vf " + filters + " -f rawvideo ffmpeg.y")
                                .c_str()),
                0);
      EXPECT_EQ(test::read_file(dir / "ffmpeg.y"), test::read_file(dir / "twk.y")) << f.name << " " << size;
    }
  }
}

// 12- and 16-bit samples leave with their depth: PGM's largest value, y4m's
// colour space, a 12-bit word above 4095 clamped where the depth is stated
// and kept in raw output; --depth 8 and 10 round to the nearest.
TEST_F(TwkFormats, DeeperSamplesKeepTheirDepth) {
  const std::uint16_t words[] = {0, 1, 7, 8, 2047, 4095, 4096, 65535};  // one 8x1 line
  Bytes clip;
  for (const std::uint16_t w : words) clip.insert(clip.end(), {static_cast<std::uint8_t>(w & 0xFF),
                                                               static_cast<std::uint8_t>(w >> 8)});
  test::write_file(dir / "in.gray", clip);
  const auto words_of = [](std::initializer_list<unsigned> values, std::endian order) {
    Bytes out;
    for (const unsigned v : values) {
      const auto hi = static_cast<std::uint8_t>(v >> 8);
      const auto lo = static_cast<std::uint8_t>(v & 0xFF);
      out.insert(out.end(), order == std::endian::big ? std::initializer_list<std::uint8_t>{hi, lo}
                                                      : std::initializer_list<std::uint8_t>{lo, hi});
    }
    return out;
  };
  const auto little = std::endian::little;
  struct Case {
    std::vector<std::string> arguments;
    Bytes expected;
  };
  const Case cases[] = {
      {{"-p", "gray12le", "-o", "o.y"}, clip},
      {{"-p", "gray12le", "-o", "o.pgm"},
       test::concat({text("P5\n8 1\n4095\n"),
                     words_of({0, 1, 7, 8, 2047, 4095, 4095, 4095}, std::endian::big)})},
      {{"-p", "gray12le", "-o", "o.y4m"},
       test::concat({text("YUV4MPEG2 W8 H1 F25:1 Ip A1:1 Cmono12\nFRAME\n"),
                     words_of({0, 1, 7, 8, 2047, 4095, 4095, 4095}, little)})},
      {{"-p", "gray16le", "-o", "o.pgm"},
       test::concat({text("P5\n8 1\n65535\n"), words_of({0, 1, 7, 8, 2047, 4095, 4096, 65535}, std::endian::big)})},
      {{"-p", "gray16le", "-o", "o.y4m"},
       test::concat({text("YUV4MPEG2 W8 H1 F25:1 Ip A1:1 Cmono16\nFRAME\n"), clip})},
      // (v + 8) >> 4 from 12 bits, (v + 128) >> 8 from 16, at most 255;
      // (v + 2) >> 2 and (v + 32) >> 6 to 10 bits, at most 1023.
      {{"-p", "gray12le", "--depth", "8", "-o", "o.y"}, Bytes{0, 0, 0, 1, 128, 255, 255, 255}},
      {{"-p", "gray16le", "--depth", "8", "-o", "o.y"}, Bytes{0, 0, 0, 0, 8, 16, 16, 255}},
      {{"-p", "gray12le", "--depth", "10", "-o", "o.y"}, words_of({0, 0, 2, 2, 512, 1023, 1023, 1023}, little)},
      {{"-p", "gray16le", "--depth", "10", "-o", "o.y"}, words_of({0, 0, 0, 0, 32, 64, 64, 1023}, little)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-s", "8x1", "in.gray", "-y", "--no-data-check"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto r = run_twk_binary(dir.path(), arguments);
    ASSERT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_EQ(test::read_file(dir / c.arguments.back()), c.expected) << c.arguments[1] << " " << c.arguments.back();
  }
}

// npy: one array that numpy.load opens and maps, of the planes as they
// were read; its count is right after every plane, so that a run cut short
// by a failing read leaves the array of its whole planes; standard output
// takes it only where the count is known before the first plane.
TEST_F(TwkFormats, NpyArraysThatNumpyLoads) {
  if (std::string(TARNWICK_NUMPY_PYTHON).empty()) GTEST_SKIP() << "python3 with numpy not found";
  // Loads the array both ways, prints its shape and type, and writes its
  // samples back out.
  const auto load = [&](const std::string& name) {
    const auto r = test::run_binary(
        TARNWICK_NUMPY_PYTHON, dir.path(),
        {"-c",
         "import numpy, sys\n"
         "a = numpy.load(sys.argv[1]); m = numpy.load(sys.argv[1], mmap_mode='r')\n"
         "assert (a == m).all()\n"
         "print(a.shape, a.dtype.str); a.tofile(sys.argv[1] + '.samples')\n",
         name});
    EXPECT_EQ(r.exit_status, 0) << name << ": " << r.standard_error;
    return std::pair{r.standard_output, test::read_file(dir / (name + ".samples"))};
  };
  const Bytes clip = test::random_bytes(3 * kFrame, 31);
  test::write_file(dir / "in.uyvy", clip);
  auto r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "-o", "o.npy", "--no-data-check"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(load("o.npy"), std::pair(std::string("(3, 3, 6) |u1\n"), test::luma_of(clip)));

  // Deeper samples as little-endian words; one array a frame with a counter.
  test::write_file(dir / "in.gray", clip);
  r = run_twk_binary(dir.path(), {"-s", "6x3", "-p", "gray10le", "in.gray", "-o", "w%d.npy",
                                  "--no-data-check"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(load("w2.npy"), std::pair(std::string("(1, 3, 6) <u2\n"),
                                      Bytes(clip.begin() + 72, clip.begin() + 108)));

  // Standard output from a file, whose frames are counted first; from a
  // pipe, whose are not, a usage error.
  r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "-f", "npy", "-o", "-", "--frames", "2",
                                  "--no-data-check"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  test::write_file(dir / "piped.npy", Bytes(r.standard_output.begin(), r.standard_output.end()));
  const Bytes luma = test::luma_of(clip);
  EXPECT_EQ(load("piped.npy"), std::pair(std::string("(2, 3, 6) |u1\n"), Bytes(luma.begin(), luma.begin() + 36)));
  test::RunOptions piped;
  piped.standard_input = clip;
  r = run_twk_binary(dir.path(), {"-s", "6x3", "-", "-f", "npy", "-o", "-"}, piped);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.standard_error,
            "twk: an npy array written to standard output needs its frame count before the first "
            "plane, and standard input does not tell it: write the array to a file\n");

  // A read that fails after an SD frame's worth of bytes, several of these
  // smaller frames: status 1, and an array of the planes written before.
  const Bytes cut_frames = test::random_bytes(8 * 360 * 288 * 2, 32);
  test::write_file(dir / "cut.uyvy", cut_frames);
  r = run_twk_binary(dir.path(), {"-s", "360x288", "cut.uyvy", "-o", "cut.npy", "-q", "--no-data-check"},
                     test::with_fault_shim("TARNWICK_TEST_FAIL_READ", "/cut.uyvy"));
  EXPECT_EQ(r.exit_status, 1) << r.standard_error;
  const auto [shape, samples] = load("cut.npy");
  const std::size_t planes = samples.size() / (360 * 288);
  EXPECT_GE(planes, 2u);  // the head was written over
  EXPECT_LT(planes, 8u);
  EXPECT_EQ(shape, "(" + std::to_string(planes) + ", 288, 360) |u1\n");
  const Bytes cut_luma = test::luma_of(cut_frames);
  EXPECT_EQ(samples, Bytes(cut_luma.begin(), cut_luma.begin() + static_cast<std::ptrdiff_t>(samples.size())));

  // A stream's header counts the frames before the first: an input cut
  // short meanwhile (to 3 of its 8 frames) fails the run.
  r = run_twk_binary(dir.path(), {"-s", "360x288", "cut.uyvy", "-f", "npy", "-o", "-", "-q", "--no-data-check"},
                     test::with_fault_shim("TARNWICK_TEST_SHRINK_AFTER_READ",
                                           "/cut.uyvy:" + std::to_string(3 * 360 * 288 * 2)));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: the npy array on standard output is not whole: its header counts 8 frames, and the "
            "input gave 3 (it changed during the run)\n");
}

// --stats: one record a frame, counted by hand on small frames (legal
// range, black, frozen, 8 and 10 bits, CSV and JSON Lines), with and
// without an output; and ffmpeg's signalstats agrees on a clip with noise.
TEST_F(TwkFormats, StatisticsOfEveryFrame) {
  const Bytes frame = {0, 15, 16, 37, 38, 235, 236, 255};
  test::write_file(dir / "in.gray", test::concat({frame, frame, Bytes(8, 16), Bytes(8, 200)}));
  const std::string header = "frame,min,max,mean,below_legal,above_legal,black,frozen\n";
  const std::string records =
      "0,0,255,104.000,2,2,false,false\n"
      "1,0,255,104.000,2,2,false,true\n"
      "2,16,16,16.000,0,0,true,false\n"
      "3,200,200,200.000,0,0,false,false\n";
  auto r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--stats", "s.csv",
                                       "--no-data-check"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(test::read_file(dir / "s.csv"), text(header + records));
  // To standard output beside an output file, from frame 1 on.
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--stats", "-", "-o",
                                  "o.y", "--start", "1", "--frames", "2", "--no-data-check"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(r.standard_output, header + "1,0,255,104.000,2,2,false,false\n2,16,16,16.000,0,0,true,false\n");
  EXPECT_EQ(test::read_file(dir / "o.y"), test::concat({frame, Bytes(8, 16)}));
  // 10 bits: legal 64-940; --black-ratio 0.5 makes the first frame black
  // (four of eight samples at most 64 + 0.10 x 876, scaled: 151).
  Bytes words;
  for (const int w : {0, 63, 64, 151, 152, 940, 941, 1023})
    words.insert(words.end(), {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)});
  test::write_file(dir / "in.g10", words);
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray10le", "in.g10", "--stats", "s.jsonl",
                                  "--black-ratio", "0.5", "--no-data-check", "--depth", "8", "-o", "o8.y"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(test::read_file(dir / "s.jsonl"),
            text("{\"frame\": 0, \"min\": 0, \"max\": 1023, \"mean\": 416.750, \"below_legal\": 2, "
                 "\"above_legal\": 2, \"black\": true, \"frozen\": false}\n"));
  // An existing statistics file is kept without -y; an input is never one.
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--stats", "s.csv",
                                  "--no-data-check"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: 's.csv' already exists: use -y to replace it\n");
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--stats", "in.gray", "-y",
                                  "--no-data-check"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: refusing to overwrite the input file 'in.gray' with the statistics\n");
  // Never the output under another name, nor a per-frame output's name; a
  // statistics file that cannot be created leaves no output; a device takes
  // them without -y.
  const std::string own = ": give the statistics a name of their own\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"-o", "new.y", "--stats", "./new.y", "-y"},
       "twk: --stats './new.y' leads to the output file 'new.y'" + own},
      {{"-o", "f%d.pgm", "--stats", "f2.pgm", "-y"},
       "twk: --stats 'f2.pgm' is a name the per-frame output writes" + own},
  };
  for (const auto& [options, message] : refused) {
    std::vector<std::string> arguments = {"-s", "8x1", "-p", "gray", "in.gray", "--no-data-check"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.standard_error, message);
    EXPECT_FALSE(fs::exists(dir / "new.y"));
    EXPECT_FALSE(fs::exists(dir / "f0.pgm"));
  }
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--no-data-check", "-o",
                                  "new.y", "--stats", "no/s.csv"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: cannot create 'no/s.csv': No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir / "new.y"));
  // A link to a file not there yet leads to the output; a per-frame name
  // linked to the statistics is refused when its turn comes; statistics
  // that would overwrite standard input's file are refused; an output that
  // cannot be created leaves the statistics file as it was.
  fs::create_symlink("new.y", dir / "link.y");
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--no-data-check", "-y",
                                  "-o", "link.y", "--stats", "new.y"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.standard_error, "twk: --stats 'new.y' leads to the output file 'link.y'" + own);
  test::write_file(dir / "kept.csv", text("kept\n"));
  fs::create_hard_link(dir / "kept.csv", dir / "p2.pgm");
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--no-data-check", "-y",
                                  "-o", "p%d.pgm", "--stats", "kept.csv"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: refusing to overwrite the statistics 'kept.csv' with the output\n");
  EXPECT_EQ(test::read_file(dir / "kept.csv"), text(header + records.substr(0, records.find("\n2,") + 1)));
  test::write_file(dir / "kept.csv", text("kept\n"));
  r = test::run_shell(dir.path(), "\"$TWK\" -s 8x1 -p gray - --no-data-check -y --stats in.gray < in.gray");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: refusing to overwrite the input (standard input) with the statistics\n");
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--no-data-check", "-y",
                                  "-o", "no/new.y", "--stats", "kept.csv"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(test::read_file(dir / "kept.csv"), text("kept\n"));
  r = run_twk_binary(dir.path(), {"-s", "8x1", "-p", "gray", "in.gray", "--no-data-check", "-o",
                                  "new.y", "--stats", "/dev/null"});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;

  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -f lavfi -i testsrc2=s=176x144:d=0.4,noise=alls=40:allf=t "
                                  "-pix_fmt uyvy422 -f rawvideo clip.uyvy && ffmpeg -v error -f rawvideo "
                                  "-pix_fmt uyvy422 -s 176x144 -i clip.uyvy -vf "
                                  "signalstats,metadata=print:file=signalstats.txt -f null -")
                            .c_str()),
            0);
  r = run_twk_binary(dir.path(), {"-s", "176x144", "clip.uyvy", "--stats", "clip.csv"});
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  // signalstats prints YMIN, YAVG and YMAX of each frame; twk's records
  // begin with the frame's number, min, max and mean.
  std::vector<std::string> theirs;
  std::string min;
  std::string average;
  for (const std::string& line : lines_of(test::read_file(dir / "signalstats.txt"))) {
    const std::string value = line.substr(line.find('=') + 1);
    if (line.find(".YMIN=") != std::string::npos) min = value;
    if (line.find(".YAVG=") != std::string::npos) average = value;
    if (line.find(".YMAX=") != std::string::npos) {
      char mean[32];
      std::snprintf(mean, sizeof mean, "%.3f", std::stod(average));
      theirs.push_back(std::to_string(theirs.size()) + "," + min + "," + value + "," + mean);
    }
  }
  std::vector<std::string> ours;
  for (const std::string& line : lines_of(test::read_file(dir / "clip.csv"))) {
    std::size_t comma = 0;
    for (int k = 0; k < 4 && comma != std::string::npos; ++k) comma = line.find(',', comma + 1);
    ours.push_back(line.substr(0, comma));
  }
  ASSERT_EQ(theirs.size(), 10u);
  ours.erase(ours.begin());  // the header line
  EXPECT_EQ(ours, theirs);
}

// 10-bit v210 input: samples leave as 16 bits in each format's byte order
// (raw little-endian as gray10le, y4m as ffmpeg's mono10, PGM big-endian
// with maxval 1023), or rounded to 8 bits with --depth 8; any width, the
// padding of each line never read into a plane.
TEST_F(TwkFormats, V210SamplesInEveryFormat) {
  constexpr std::int32_t kW = 7;
  constexpr std::int32_t kH = 2;
  std::vector<std::vector<std::uint16_t>> planes;
  Bytes clip;
  for (std::uint32_t k = 0; k < 2; ++k) {
    std::vector<std::uint16_t> luma;
    const Bytes noise = test::random_bytes(2 * kW * kH, 60 + k);
    for (std::size_t i = 0; i < noise.size(); i += 2)
      luma.push_back(static_cast<std::uint16_t>((noise[i] | noise[i + 1] << 8) & 0x3FF));
    luma[0] = 0;
    luma[1] = 1023;
    planes.push_back(luma);
    const Bytes frame = test::encode_v210(luma, kW, kH);
    clip.insert(clip.end(), frame.begin(), frame.end());
  }
  test::write_file(dir / "clip.v210", clip);
  const auto little = [](const std::vector<std::uint16_t>& v) {
    Bytes b;
    for (const std::uint16_t x : v) b.insert(b.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)});
    return b;
  };
  const auto big = [](const std::vector<std::uint16_t>& v) {
    Bytes b;
    for (const std::uint16_t x : v) b.insert(b.end(), {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
    return b;
  };
  const auto rounded = [](const std::vector<std::uint16_t>& v) {
    Bytes b;
    for (const std::uint16_t x : v) b.push_back(static_cast<std::uint8_t>(std::min(255, (x + 2) >> 2)));
    return b;
  };
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    Bytes expected;
  };
  const Case cases[] = {
      {{"-o", "v.y"}, "v.y", test::concat({little(planes[0]), little(planes[1])})},
      {{"-o", "v.y4m", "--rate", "ntsc"}, "v.y4m",
       test::concat({text("YUV4MPEG2 W7 H2 F30000:1001 Ip A1:1 Cmono10\nFRAME\n"), little(planes[0]),
                     text("FRAME\n"), little(planes[1])})},
      {{"-o", "v.pgm"}, "v.pgm",
       test::concat({text("P5\n7 2\n1023\n"), big(planes[0]), text("P5\n7 2\n1023\n"), big(planes[1])})},
      {{"--depth", "8", "-o", "v8.y"}, "v8.y", test::concat({rounded(planes[0]), rounded(planes[1])})},
      {{"--depth=8", "-o", "v8.pgm"}, "v8.pgm",
       test::concat({text("P5\n7 2\n255\n"), rounded(planes[0]), text("P5\n7 2\n255\n"), rounded(planes[1])})},
      {{"--depth", "10", "-o", "v10.y4m"}, "v10.y4m",
       test::concat({text("YUV4MPEG2 W7 H2 F25:1 Ip A1:1 Cmono10\nFRAME\n"), little(planes[0]),
                     text("FRAME\n"), little(planes[1])})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-s", "7x2", "-p", "v210", "clip.v210"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 0) << c.output << r.standard_error;
    EXPECT_EQ(r.standard_error, "") << c.output;
    EXPECT_EQ(test::read_file(dir / c.output), c.expected) << c.output;
  }
  // A 10-bit depth from 8-bit input is refused before anything is touched.
  const auto r = run_twk_binary(dir.path(), {"-s", "6x3", "in.uyvy", "--depth", "10", "-o", "x.y"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.standard_error, "twk: --depth 10: uyvy frames have 8-bit samples\n");
  EXPECT_FALSE(fs::exists(dir / "x.y"));
}

// One rule for 10-bit words above 1023, which a planar 10-bit input (and a
// y4m mono10 one) may hold: raw output keeps every word as read, since it
// states no depth; y4m, PGM and PNG, whose headers state 10 bits, write
// such a word as 1023, and --depth 8 as 255 in every format, so that no
// file holds a value above the largest its header states. From a gray10le
// file and from a y4m stream of the same words.
TEST_F(TwkFormats, TenBitWordsAboveTheDepthFollowOneRule) {
  const auto little = [](std::initializer_list<std::uint16_t> v) {
    Bytes b;
    for (const std::uint16_t x : v) b.insert(b.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)});
    return b;
  };
  const Bytes as_read = little({0, 1023, 1024, 1100, 4095, 65535});
  const Bytes clamped = little({0, 1023, 1023, 1023, 1023, 1023});
  const Bytes clamped_big = {0x00, 0x00, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0xFF, 0x03, 0xFF};
  // PNG's 16-bit samples, big-endian: 1023 scaled by bit replication is 0xFFFF.
  const Bytes png_16 = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes eight = {0, 255, 255, 255, 255, 255};
  const std::string y4m_head = "YUV4MPEG2 W6 H1 F25:1 Ip A1:1 Cmono";
  test::write_file(dir / "w.gray10", as_read);
  test::write_file(dir / "w.y4m", test::concat({text(y4m_head + "10\nFRAME\n"), as_read}));
  // The PNG rows are read back by the tests' PNG reader, in Python (the
  // encoder's own tests hold it to the rule without it).
  const bool decoder = !std::string(TARNWICK_PYTHON3).empty();

  struct Case {
    std::vector<std::string> options;
    std::string output;
    Bytes expected;  // of a PNG: its samples as decoded
  };
  const Case cases[] = {
      {{}, "o.y", as_read},
      {{"-f", "raw"}, "o.gray10le", as_read},
      {{}, "o.y4m", test::concat({text(y4m_head + "10\nFRAME\n"), clamped})},
      {{}, "o.pgm", test::concat({text("P5\n6 1\n1023\n"), clamped_big})},
      {{}, "o.png", png_16},
      {{"--depth", "8"}, "o8.y", eight},
      {{"--depth", "8"}, "o8.y4m", test::concat({text(y4m_head + "\nFRAME\n"), eight})},
      {{"--depth", "8"}, "o8.pgm", test::concat({text("P5\n6 1\n255\n"), eight})},
      {{"--depth", "8"}, "o8.png", eight},
  };
  for (const std::string input : {"w.gray10", "w.y4m"}) {
    for (const Case& c : cases) {
      const std::string what = input + " -> " + c.output;
      const bool png = c.output.ends_with(".png");
      if (png && !decoder) continue;
      std::vector<std::string> arguments = {input, "-o", c.output, "-y"};
      if (input == "w.gray10") arguments.insert(arguments.begin(), {"-p", "gray10le", "-s", "6x1"});
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      auto r = run_twk_binary(dir.path(), arguments);
      ASSERT_EQ(r.exit_status, 0) << what << ": " << r.standard_error;
      EXPECT_EQ(r.standard_error, "") << what;
      if (!png) {
        EXPECT_EQ(test::read_file(dir / c.output), c.expected) << what;
        continue;
      }
      r = test::run_binary(TARNWICK_PYTHON3, dir.path(),
                           {TARNWICK_PNG_DECODE_SCRIPT, c.output, c.output + ".raw"});
      ASSERT_EQ(r.exit_status, 0) << what << ": " << r.standard_error;
      EXPECT_EQ(test::read_file(dir / (c.output + ".raw")), c.expected) << what;
    }
  }
}

// ffmpeg reads the 10-bit y4m back as the same samples as its own v210
// decoder gives (heights of 4 or more: its decoder writes zeros below).
TEST_F(TwkFormats, FfmpegAgreesOnV210) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  for (const char* size : {"50x6", "1922x4"}) {
    const std::string w = std::string(size).substr(0, std::string(size).find('x'));
    const std::size_t width = std::stoul(w);
    const std::size_t height = std::stoul(std::string(size).substr(w.size() + 1));
    test::write_file(dir / "clip.v210", test::random_bytes(2 * (width + 47) / 48 * 128 * height, 8));
    auto r = run_twk_binary(dir.path(), {"-s", size, "-p", "v210", "clip.v210", "-o", "twk.y4m", "-y"});
    ASSERT_EQ(r.exit_status, 0) << r.standard_error;
    r = run_twk_binary(dir.path(), {"-s", size, "-p", "v210", "clip.v210", "-o", "twk.y", "-y"});
    ASSERT_EQ(r.exit_status, 0) << r.standard_error;
    ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -y -f v210 -video_size " + size +
                           " -i clip.v210 -vf extractplanes=y -f rawvideo -pix_fmt gray10le "
                           "decoded.y && ffmpeg -v error -y -i twk.y4m -f rawvideo -pix_fmt "
                           "gray10le y4m.y")
                              .c_str()),
              0);
    EXPECT_EQ(test::read_file(dir / "decoded.y"), test::read_file(dir / "twk.y")) << size;
    EXPECT_EQ(test::read_file(dir / "y4m.y"), test::read_file(dir / "twk.y")) << size;
  }
}

}  // namespace
}  // namespace tarnwick
