// twk and the layout probe, run as users run it: --probe's lines and JSON,
// auto values, and the check that refuses a size or format the data
// contradicts before anything is created.
#include <gtest/gtest.h>

#include <string>

#include "process_prelude.hpp"
#include "synthetic_video.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

// Runs the twk binary on synthetic clips whose size, pixel format and luma are known, and compares
// exit status, messages and output with them. The fixture writes its input files into a temporary
// directory before each test body, and the tests name them by bare file name because twk runs in
// that directory. Some tests ask --probe what it sees, others convert and compare the written
// planes with the clip's luma. Throughout, status 1 means an input could not be read, decided or
// accepted, and status 2 a usage error.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  // A final newline ends the last line and adds no empty one: "a\nb\n" gives "a" and "b". A last
  // line without a newline is kept too, and an empty text gives no lines.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

class TwkProbe : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a file one test writes or removes does not
  // reach the next. The members are declared below but are initialised before this body runs, so
  // write() can already use dir.
  TwkProbe() {
    sd = test::synthetic_clip("uyvy", 720, 576, 3, 21);
    i420 = test::synthetic_clip("yuv420p", 640, 360, 2, 22);
    write("clip.raw", sd.bytes);
    write("small.yuv", i420.bytes);
    // As many bytes as one 720x576 uyvy frame (829440), so the file's size alone would fit a real
    // layout and only its content speaks against it.
    write("noise.raw", test::random_bytes(720 * 576 * 2, 23));
  }
  test::TempDir dir;
  // Kept after writing because tests compare outputs with their luma and feed their bytes through
  // standard input.
  test::SyntheticClip sd, i420;

  void write(const std::string& name, const Bytes& bytes) const { test::write_file(dir / name, bytes); }
  Bytes read(const std::string& name) const { return test::read_file(dir / name); }
  bool exists(const std::string& name) const { return fs::exists(dir / name); }
  test::RunResult twk(const std::vector<std::string>& arguments,
                      const test::RunOptions& options = {}) const {
    return run_twk_binary(dir.path(), arguments, options);
  }
};

// One line per input, in the order given; the status says whether every
// input was decided.
TEST_F(TwkProbe, ReportsEachInputOnALine) {
  auto r = twk({"--probe", "clip.raw", "small.yuv"});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  const std::vector<std::string> got = split_lines(r.standard_output);
  // ASSERT, not EXPECT: the indexing below needs both lines to be there.
  ASSERT_EQ(got.size(), 2u) << r.standard_output;
  // The cut at " (" leaves out the confidence, whose value is not pinned; the next check only asks
  // that one is given.
  EXPECT_EQ(got[0].substr(0, got[0].find(" (")), "'clip.raw': 720x576 uyvy, 3 frames");
  EXPECT_NE(got[0].find("(from the data, confidence "), std::string::npos) << got[0];
  EXPECT_EQ(got[1].substr(0, got[1].find(" (")), "'small.yuv': 640x360 yuv420p, 2 frames");
  EXPECT_EQ(r.standard_error, "");

  Bytes stripes;
  // 1152 lines of 720 equal bytes, 829440 in all. The value changes from line to line (0 to 199,
  // then again from 0) but never within one.
  for (int line = 0; line < 2 * 576; ++line) stripes.insert(stripes.end(), 720, static_cast<std::uint8_t>(line % 200));
  write("stripes.raw", stripes);
  r = twk({"--probe", "noise.raw", "stripes.raw", "clip.raw", "missing.raw"});
  EXPECT_EQ(r.exit_status, 1);
  // Four inputs give three lines: the missing file is reported on standard error only, and the
  // inputs before it still get theirs.
  ASSERT_EQ(split_lines(r.standard_output).size(), 3u) << r.standard_output;
  EXPECT_EQ(split_lines(r.standard_output)[0],
            "'noise.raw': undecided: its bytes repeat at no line stride (noise, or not video)");
  EXPECT_EQ(split_lines(r.standard_output)[1],
            "'stripes.raw': undecided: nothing changes along its lines (stripes), so no width shows");
  EXPECT_EQ(r.standard_error, "twk: cannot read 'missing.raw': No such file or directory\n");
}

// Frames larger than the first bytes read are read further, and decided:
// two UHD frames of 4:2:2 (33 MB), and HD frames of 4:4:4 10-bit (12.4 MB
// each, whose lines read first as those of 4:2:0 frames half as large).
TEST_F(TwkProbe, FramesLargerThanTheFirstReadAreReadFurther) {
  struct Case {
    const char* format;
    std::int32_t width, height;
    const char* line;
  };
  for (const Case& c : {Case{"uyvy", 3840, 2160, "'big.raw': 3840x2160 uyvy, 2 frames"},
                        Case{"yuv444p10le", 1920, 1080, "'big.raw': 1920x1080 yuv444p10le, 2 frames"}}) {
    const test::SyntheticClip big = test::synthetic_clip(c.format, c.width, c.height, 2, 24);
    write("big.raw", big.bytes);
    auto r = twk({"--probe", "big.raw"});
    EXPECT_EQ(r.exit_status, 0) << r.standard_output;
    EXPECT_EQ(r.standard_output.substr(0, r.standard_output.find(" (")), c.line);

    r = twk({"-s", "auto", "-p", "auto", "big.raw", "-o", "big.y", "-y"});
    EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_EQ(read("big.y"), big.luma) << c.format;
  }
}

// With --json, one object per input and line, every key present.
TEST_F(TwkProbe, JsonLinesHoldEveryKey) {
  const auto r = twk({"--probe", "--json", "clip.raw", "noise.raw"});
  EXPECT_EQ(r.exit_status, 1);
  const std::vector<std::string> got = split_lines(r.standard_output);
  ASSERT_EQ(got.size(), 2u) << r.standard_output;
  const std::string decided = got[0];
  // Each fragment is searched for on its own, so the confidence and the alternatives between them
  // may hold any value.
  for (const std::string key :
       {"{\"input\":\"clip.raw\",\"decided\":true,\"width\":720,\"height\":576,"
        "\"pixel_format\":\"uyvy\",\"frames\":3,\"header_bytes\":0,\"left_over_bytes\":0,"
        "\"from\":\"data\",\"confidence\":",
        ",\"alternatives\":[", "],\"name_contradicted\":false}"})
    EXPECT_NE(decided.find(key), std::string::npos) << key << " in " << decided;
  // An undecided input has nothing variable in its object, so the whole line is compared: null for
  // the unknown values, confidence 0.00 and the reason as text.
  EXPECT_EQ(got[1],
            "{\"input\":\"noise.raw\",\"decided\":false,\"width\":null,\"height\":null,"
            "\"pixel_format\":null,\"frames\":null,\"header_bytes\":null,\"left_over_bytes\":null,"
            "\"from\":null,\"confidence\":0.00,\"alternatives\":[],\"name_contradicted\":false,"
            "\"reason\":\"its bytes repeat at no line stride (noise, or not video)\"}");
}

// A stream is probed from what it delivers first; a y4m input from its header.
TEST_F(TwkProbe, StreamsAndY4mInputs) {
  test::RunOptions piped;
  piped.standard_input = sd.bytes;
  auto r = twk({"--probe", "-"}, piped);
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  // Cut at " (from" and not at " (", since the expected text itself holds " (frames not counted)".
  EXPECT_EQ(r.standard_output.substr(0, r.standard_output.find(" (from")),
            "standard input: 720x576 uyvy, a stream (frames not counted)");

  Bytes y4m;
  const std::string header = "YUV4MPEG2 W8 H4 F25:1 Ip A1:1 Cmono\n";
  y4m.insert(y4m.end(), header.begin(), header.end());
  for (int k = 0; k < 3; ++k) {
    const std::string frame = "FRAME\n";
    y4m.insert(y4m.end(), frame.begin(), frame.end());
    // 8x4 mono has one byte per sample, so a frame is 32 bytes after its FRAME line.
    y4m.insert(y4m.end(), 32, static_cast<std::uint8_t>(k));
  }
  write("c.y4m", y4m);
  r = twk({"--probe", "c.y4m"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_output, "'c.y4m': 8x4 gray, 3 frames (y4m header, Cmono)\n");
}

// auto takes what the probe decided: the planes come out exact; undecided,
// nothing is created.
TEST_F(TwkProbe, AutoValuesConvertWhatTheDataShows) {
  auto r = twk({"-s", "auto", "-p", "auto", "small.yuv", "-o", "out.y"});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(read("out.y"), i420.luma);

  // Only the size is auto here; with no -p the format is uyvy, which is what this clip holds.
  r = twk({"-s", "auto", "clip.raw", "-o", "sd.y"});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(read("sd.y"), sd.luma);

  // An input that cannot be read is reported as without auto.
  r = twk({"-s", "auto", "missing.raw", "-o", "never.y"});
  EXPECT_EQ(r.exit_status, 1);
  // A conversion says "cannot open" where --probe says "cannot read" for the same missing file.
  EXPECT_EQ(r.standard_error, "twk: cannot open 'missing.raw': No such file or directory\n");
  EXPECT_FALSE(exists("never.y"));

  r = twk({"-s", "auto", "noise.raw", "-o", "never.y"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: 'noise.raw': cannot tell the frame size from the data: its bytes repeat at no "
            "line stride (noise, or not video); give -s WIDTHxHEIGHT and -p FORMAT\n");
  EXPECT_FALSE(exists("never.y"));
}

// A size given with -p auto: any width (an odd one is no fault of planar
// frames), and the format whose frames of that size fill the input; where
// formats of other planes fill it too, nothing is guessed.
TEST_F(TwkProbe, ASizeGivenTakesTheFormatWhoseFramesFillTheInput) {
  const test::SyntheticClip odd = test::synthetic_clip("gray", 853, 480, 4, 24);
  write("odd.raw", odd.bytes);
  auto r = twk({"-s", "853x480", "-p", "auto", "odd.raw", "-o", "odd.y"});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(read("odd.y"), odd.luma);

  // Two gray frames are as large as one yuv422p frame: one picture of
  // twice the height, no seam between its halves.
  write("two.raw", test::synthetic_clip("gray", 640, 720, 1, 25).bytes);
  r = twk({"-s", "640x360", "-p", "auto", "two.raw", "-o", "never.y"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: 'two.raw': cannot tell the pixel format from the data: its lines fit 640x360 yuv422p and "
            "640x360 gray alike (candidates: 640x360 yuv422p, 640x360 gray); give -s WIDTHxHEIGHT and -p "
            "FORMAT\n");
  EXPECT_FALSE(exists("never.y"));

  // Nor is a header taken where no frame height shows: frames and header
  // are known together.
  write("one.raw", test::synthetic_clip("gray", 640, 720, 1, 26).bytes);
  r = twk({"-s", "640x360", "-p", "gray", "--header", "auto", "one.raw", "-o", "never.y"});
  EXPECT_EQ(r.exit_status, 1) << r.standard_error;
  EXPECT_EQ(r.standard_error.rfind("twk: 'one.raw': cannot tell the header from the data: ", 0), 0u)
      << r.standard_error;
  EXPECT_FALSE(exists("never.y"));
}

// The mistakes refused before anything is created, with what the data looks
// like; --no-data-check converts as given; the right layout converts.
TEST_F(TwkProbe, DataCheckRefusesWhatTheDataContradicts) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The second case has the right size and line length, 1440 bytes, and differs only in byte
  // order. The third gives no -p, so the data is held against uyvy.
  const Case cases[] = {
      {{"-s", "1280x720", "clip.raw"},
       "twk: 'clip.raw' does not look like 1280x720 uyvy: its rows line up at 720 pixels wide "
       "uyvy (use -s 720xHEIGHT, or --no-data-check to convert it as given)\n"},
      {{"-s", "720x576", "-p", "yuyv", "clip.raw"},
       "twk: 'clip.raw' does not look like 720x576 yuyv: its rows line up at 720 pixels wide "
       "uyvy (use -s 720xHEIGHT, or --no-data-check to convert it as given)\n"},
      {{"-s", "640x360", "small.yuv"},
       "twk: 'small.yuv' does not look like 640x360 uyvy: its rows line up at 640 pixels wide "
       "yuv420p (use -s 640xHEIGHT -p yuv420p, or --no-data-check to convert it as given)\n"},
  };
  for (const Case& c : cases) {
    auto arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", "out.y"});
    auto r = twk(arguments);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.standard_error, c.error);
    EXPECT_FALSE(exists("out.y"));
    // The same command with only this option added must succeed, which shows that the data check
    // alone refused it.
    arguments.push_back("--no-data-check");
    r = twk(arguments);
    EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_TRUE(exists("out.y"));
    // Without this, the next case would find the old out.y and its check that nothing was created
    // would fail.
    fs::remove(dir / "out.y");
  }
  // The right layout, from a file and from a pipe, converts.
  auto r = twk({"-s", "720x576", "clip.raw", "-o", "good.y"});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(read("good.y"), sd.luma);
  test::RunOptions piped;
  piped.standard_input = i420.bytes;
  piped.input_piece = 4096;
  // nv12 is accepted for yuv420p data: both have a full luma plane first and 345600 bytes per
  // 640x360 frame, so the luma comes out the same.
  r = twk({"-s", "640x360", "-p", "nv12", "-", "-o", "piped.y"}, piped);
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(read("piped.y"), i420.luma);
}

// Combinations of options that are refused with status 2, a message on standard error and nothing
// on standard output, even where clip.raw could have been probed.
TEST_F(TwkProbe, UsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--probe", "clip.raw", "-o", "x.y"}, "twk: --probe converts nothing: -o does not apply\n"},
      {{"--json", "clip.raw", "-o", "x.y"}, "twk: --json applies to --probe only\n"},
      {{"--probe"}, "twk: no input given (see twk --help)\n"},
  };
  for (const Case& c : cases) {
    const auto r = twk(c.arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.standard_error, c.error);
    EXPECT_EQ(r.standard_output, "");
  }
}

}  // namespace
}  // namespace tarnwick
