// y4m input: recognised by its signature whatever its name, from a file,
// standard input or a pipe; its header gives size, layout, rate,
// interlacing and aspect; frame headers may carry parameters; --start and
// --frames work; the options that would contradict it are usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

// The colour spaces a y4m input may have, as a message lists them.
const std::string kColourSpacesRead =
    "420jpeg, 420paldv, 420mpeg2, 420, 422, 444, mono, 420p10, 422p10, 444p10, mono10, 411, "
    "420p12, 422p12, 444p12, mono12, 420p16, 422p16, 444p16 and mono16";

using namespace test::prelude;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A y4m stream of `frames` frames of `frame_bytes` random bytes, each after
// `frame_header`, and the first `luma_bytes` of each frame.
struct Stream {
  Bytes bytes;
  std::vector<Bytes> lumas;
};
Stream make_stream(const std::string& header, std::size_t frames, std::size_t frame_bytes,
                   std::size_t luma_bytes, const std::string& frame_header = "FRAME\n") {
  Stream s;
  s.bytes = text(header);
  for (std::size_t k = 0; k < frames; ++k) {
    const Bytes frame = test::random_bytes(frame_bytes, static_cast<std::uint32_t>(70 + k));
    s.bytes = test::concat({s.bytes, text(frame_header), frame});
    s.lumas.emplace_back(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(luma_bytes));
  }
  return s;
}

class TwkY4mInput : public ::testing::Test {
 protected:
  test::TempDir dir;
};

// Every colour space read, 8 to 16 bits, odd sizes: the planes are the
// first plane of each frame; the name does not matter.
TEST_F(TwkY4mInput, ColourSpacesGiveTheirFirstPlane) {
  struct Case {
    std::string colour;  // the C field, "" for none (420jpeg)
    std::size_t frame_bytes;  // for 5x3
    std::size_t luma_bytes;
  };
  const Case cases[] = {
      {"", 15 + 2 * 3 * 2, 15},         {" C420jpeg", 15 + 12, 15}, {" C420paldv", 15 + 12, 15},
      {" C420mpeg2", 15 + 12, 15},      {" C420", 15 + 12, 15},     {" C422", 15 + 2 * 3 * 3, 15},
      {" C444", 15 * 3, 15},            {" Cmono", 15, 15},         {" C420p10", 30 + 24, 30},
      {" C422p10", 30 + 36, 30},        {" C444p10", 90, 30},       {" Cmono10", 30, 30},
      {" C411", 15 + 2 * 2 * 3, 15},    {" C420p12", 30 + 24, 30},  {" C422p12", 30 + 36, 30},
      {" C444p12", 90, 30},             {" Cmono12", 30, 30},       {" C420p16", 30 + 24, 30},
      {" C422p16", 30 + 36, 30},        {" C444p16", 90, 30},       {" Cmono16", 30, 30},
  };
  for (const Case& c : cases) {
    const Stream s = make_stream("YUV4MPEG2 W5 H3 F25:1" + c.colour + " XCOLORRANGE=FULL\n", 3,
                                 c.frame_bytes, c.luma_bytes);
    test::write_file(dir / "clip.bin", s.bytes);
    const auto r = run_twk_binary(dir.path(), {"clip.bin", "-o", "out.y", "-y"});
    EXPECT_EQ(r.exit_status, 0) << c.colour << r.standard_error;
    EXPECT_EQ(r.standard_error, "") << c.colour;
    EXPECT_EQ(test::read_file(dir / "out.y"), test::concat({s.lumas[0], s.lumas[1], s.lumas[2]}))
        << c.colour;
  }
}

// Frame headers with parameters, --start and --frames, from a file and
// through a pipe in small pieces; the y4m output takes the input's rate,
// interlacing and aspect unless options say otherwise.
TEST_F(TwkY4mInput, FramesHeadersStartLimitAndCarriedFields) {
  const Stream s = make_stream("YUV4MPEG2 W4 H2 F30000:1001 It A16:15 Cmono\n", 5, 8, 8,
                               "FRAME Ixyz XSOMETHING=1\n");
  test::write_file(dir / "in.y4m", s.bytes);
  const std::string carried = "YUV4MPEG2 W4 H2 F30000:1001 It A16:15 Cmono\n";
  struct Case {
    std::vector<std::string> arguments;
    Bytes expected;
  };
  const Case cases[] = {
      {{"in.y4m", "-o", "o.y"}, test::concat({s.lumas[0], s.lumas[1], s.lumas[2], s.lumas[3], s.lumas[4]})},
      {{"in.y4m", "--start", "3", "-o", "o.y"}, test::concat({s.lumas[3], s.lumas[4]})},
      {{"in.y4m", "--start", "1", "--frames", "2", "-o", "o.y"}, test::concat({s.lumas[1], s.lumas[2]})},
      {{"in.y4m", "--frames", "1", "-o", "o.y4m"},
       test::concat({text(carried), text("FRAME\n"), s.lumas[0]})},
      {{"in.y4m", "--frames", "1", "--rate", "pal", "--interlace", "progressive", "--sar", "1:1",
        "-o", "o.y4m"},
       test::concat({text("YUV4MPEG2 W4 H2 F25:1 Ip A1:1 Cmono\n"), text("FRAME\n"), s.lumas[0]})},
      {{"-s", "4x2", "in.y4m", "--frames", "1", "-o", "o.y"}, s.lumas[0]},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("-y");
    auto r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_EQ(r.standard_error, "");
    const std::string output = c.arguments[c.arguments.size() - 1];
    EXPECT_EQ(test::read_file(dir / output), c.expected) << output;

    // The same through a pipe, in pieces of 3 bytes.
    test::RunOptions options;
    options.standard_input = s.bytes;
    options.input_piece = 3;
    for (std::string& argument : arguments)
      if (argument == "in.y4m") argument = "-";
    r = run_twk_binary(dir.path(), arguments, options);
    EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_EQ(test::read_file(dir / output), c.expected) << output << " (pipe)";
  }
}

// A y4m output says what the input said: its X fields (XCOLORRANGE first,
// so that readers do not take full-range samples as limited; not XYSCSS,
// the chroma's subsampling, which a mono stream has none of) and an
// unknown rate (F0:0) stay; --color-range says the range, also for raw
// input, whose yuvj formats are full range.
TEST_F(TwkY4mInput, OutputKeepsTheRangeAndTheUnknownRate) {
  const Stream s = make_stream("YUV4MPEG2 W4 H2 F0:0 Ip A1:1 Cmono XYSCSS=420JPEG XA=1 XCOLORRANGE=FULL\n",
                               1, 8, 8);
  test::write_file(dir / "in.y4m", s.bytes);
  test::write_file(dir / "in.gray", s.lumas[0]);
  test::write_file(dir / "in.yuvj", test::concat({s.lumas[0], Bytes(16, 128)}));
  const std::string head = "YUV4MPEG2 W4 H2 ";
  struct Case {
    std::vector<std::string> arguments;
    std::string header;
  };
  const Case cases[] = {
      {{"in.y4m"}, head + "F0:0 Ip A1:1 Cmono XCOLORRANGE=FULL XA=1\n"},
      {{"in.y4m", "--color-range", "limited"}, head + "F0:0 Ip A1:1 Cmono XCOLORRANGE=LIMITED XA=1\n"},
      {{"in.y4m", "--rate", "50"}, head + "F50:1 Ip A1:1 Cmono XCOLORRANGE=FULL XA=1\n"},
      {{"-s", "4x2", "-p", "gray", "in.gray", "--color-range=full"},
       head + "F25:1 Ip A1:1 Cmono XCOLORRANGE=FULL\n"},
      {{"-s", "4x2", "-p", "gray", "in.gray"}, head + "F25:1 Ip A1:1 Cmono\n"},
      {{"-s", "4x2", "-p", "yuvj444p", "in.yuvj"}, head + "F25:1 Ip A1:1 Cmono XCOLORRANGE=FULL\n"},
      {{"-s", "4x2", "-p", "yuvj444p", "in.yuvj", "--color-range", "limited"},
       head + "F25:1 Ip A1:1 Cmono XCOLORRANGE=LIMITED\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--no-data-check", "-o", "o.y4m", "-y"});
    const auto r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    EXPECT_EQ(test::read_file(dir / "o.y4m"),
              test::concat({text(c.header), text("FRAME\n"), s.lumas[0]}))
        << c.header;
  }
}

// What contradicts the header is a usage error; what is not y4m where it
// should be is a failure that says so; nothing is created.
TEST_F(TwkY4mInput, ContradictionsAndDamage) {
  const Stream s = make_stream("YUV4MPEG2 W4 H2 Cmono\n", 2, 8, 8);
  test::write_file(dir / "in.y4m", s.bytes);
  test::write_file(dir / "raw.y4m", Bytes(16, 7));
  test::write_file(dir / "c420p14.y4m", text("YUV4MPEG2 W4 H2 C420p14\n"));
  test::write_file(dir / "nosize.y4m", text("YUV4MPEG2 H2 Cmono\n"));
  test::write_file(dir / "endless.y4m", text("YUV4MPEG2 W4 H2"));
  const std::string gives = " (the y4m header gives W4 H2 Cmono)\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"-s", "4x4", "in.y4m"}, 2, "twk: --size 4x4 disagrees with the y4m input" + gives},
      {{"--header", "0", "in.y4m"}, 2, "twk: --header does not apply to a y4m input" + gives},
      {{"-p", "gray", "in.y4m"}, 2, "twk: -p does not apply to a y4m input" + gives},
      {{"raw.y4m"}, 1, "twk: 'raw.y4m' does not start with 'YUV4MPEG2 ': it is not a y4m stream\n"},
      {{"c420p14.y4m"}, 1,
       "twk: 'c420p14.y4m': the y4m header cannot be read: the colour space C420p14 is not read (" +
           kColourSpacesRead + " are)\n"},
      {{"nosize.y4m"}, 1,
       "twk: 'nosize.y4m': the y4m header cannot be read: it gives no frame size (W and H)\n"},
      {{"endless.y4m"}, 1,
       "twk: 'endless.y4m': the y4m header ends before its newline (within 4096 bytes)\n"},
      {{"in.y4m", "--depth", "10"}, 2, "twk: --depth 10: gray frames have 8-bit samples\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", "out.y"});
    const auto r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, c.status) << c.message;
    EXPECT_EQ(r.standard_error, c.message);
    EXPECT_FALSE(fs::exists(dir / "out.y")) << c.message;
  }

  // An empty stream with no size: it says so, rather than asking for -s.
  test::RunOptions empty;
  empty.standard_input = Bytes{};
  auto r0 = run_twk_binary(dir.path(), {"-", "-o", "out.y"}, empty);
  EXPECT_EQ(r0.exit_status, 1);
  EXPECT_EQ(r0.standard_error, "twk: no frame converted: standard input is empty (and no frame size given)\n");
  EXPECT_FALSE(fs::exists(dir / "out.y"));

  // A damaged frame header after two good frames: those planes are kept,
  // the run fails and says where.
  test::write_file(dir / "damaged.y4m", test::concat({s.bytes, text("FRAMX\n"), Bytes(8, 1)}));
  const auto r = run_twk_binary(dir.path(), {"damaged.y4m", "-o", "out.y"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: 'damaged.y4m': frame 2 does not start with FRAME (not y4m from there on)\n");
  EXPECT_EQ(test::read_file(dir / "out.y"), test::concat({s.lumas[0], s.lumas[1]}));
}

// A stream cut anywhere, also inside a FRAME line, ends as a cut stream:
// the whole frames before it converted, status 0, and every byte after the
// last whole frame warned about, those of the cut frame's FRAME line (of
// whatever length) included, from a file and through a pipe alike; an
// unknown aspect (A0:0) carries over as it is.
TEST_F(TwkY4mInput, CutStreamsAndUnknownFields) {
  struct Case {
    std::string frame_header;
    std::size_t cut;     // bytes dropped from the end
    std::size_t planes;  // whole frames before the cut
    std::string left;    // the bytes warned about, none: no warning
  };
  const Case cases[] = {
      {"FRAME\n", 0, 2, ""},
      {"FRAME\n", 3, 1, "11"},      // "FRAME\n" and 5 of the 8 samples
      {"FRAME\n", 8 + 3, 1, "3"},   // inside the second FRAME line: "FRA"
      {"FRAME\n", 8 + 6, 1, ""},    // on the boundary
      {"FRAME Ip X=1\n", 3, 1, "18"},
      {"FRAME Ip X=1\n", 8 + 4, 1, "9"},  // "FRAME Ip "
  };
  for (const Case& c : cases) {
    const Stream s = make_stream("YUV4MPEG2 W4 H2 F25:1 A0:0 Cmono\n", 2, 8, 8, c.frame_header);
    const Bytes cut(s.bytes.begin(), s.bytes.end() - static_cast<std::ptrdiff_t>(c.cut));
    test::write_file(dir / "cut.y4m", cut);
    Bytes expected = text("YUV4MPEG2 W4 H2 F25:1 Ip A0:0 Cmono\n");
    for (std::size_t k = 0; k < c.planes; ++k)
      expected = test::concat({expected, text("FRAME\n"), s.lumas[k]});
    const std::string warning =
        " the " + c.left + " bytes after the last whole frame are not converted "
        "(the stream is cut short)\n";

    auto r = run_twk_binary(dir.path(), {"cut.y4m", "-o", "out.y4m", "-y"});
    EXPECT_EQ(r.exit_status, 0) << c.cut << r.standard_error;
    EXPECT_EQ(r.standard_error, c.left.empty() ? "" : "twk: warning: 'cut.y4m':" + warning)
        << c.frame_header << c.cut;
    EXPECT_EQ(test::read_file(dir / "out.y4m"), expected) << c.cut;

    test::RunOptions options;
    options.standard_input = cut;
    options.input_piece = 5;
    r = run_twk_binary(dir.path(), {"-", "-o", "out.y4m", "-y"}, options);
    EXPECT_EQ(r.exit_status, 0) << c.cut << r.standard_error;
    EXPECT_EQ(r.standard_error, c.left.empty() ? "" : "twk: warning: standard input:" + warning)
        << c.frame_header << c.cut << " (pipe)";
    EXPECT_EQ(test::read_file(dir / "out.y4m"), expected) << c.cut << " (pipe)";
  }
}

// The bytes of a y4m header reach a message only escaped, as names are
// (\xHH): no escape sequence, bell or carriage return goes to the terminal,
// and the message stays one line.
TEST_F(TwkY4mInput, HeaderBytesInMessagesAreEscaped) {
  const std::string not_read = " is not read (" + kColourSpacesRead + " are)";
  struct Case {
    std::string header;  // after the signature
    std::string problem;
  };
  const Case cases[] = {
      {"W2 H2 C\033]0;x\007\rtwk: ok\n", "the colour space C\\x1B]0;x\\x07\\x0Dtwk:" + not_read},
      {"W2 H2 Cmono\r\n", "the colour space Cmono\\x0D" + not_read},  // CR LF line ends
      {"W2 H2\r\n", "the size H2\\x0D is not from 1 to 16384"},
      {"W2 H2 F25:1\x7f Cmono\n", "the rate F25:1\\x7F is not N:D"},
      {"W2 H2 I\033 Cmono\n", "the interlacing I\\x1B is not one of Ip, It, Ib, Im, I?"},
      {"W2 H2 A1:1\b\t Cmono\n", "the aspect A1:1\\x08\\x09 is not N:D"},
  };
  for (const Case& c : cases) {
    test::write_file(dir / "e.y4m", text("YUV4MPEG2 " + c.header));
    const auto r = run_twk_binary(dir.path(), {"e.y4m", "-o", "o.y"});
    EXPECT_EQ(r.exit_status, 1) << c.problem;
    EXPECT_EQ(r.standard_error, "twk: 'e.y4m': the y4m header cannot be read: " + c.problem + "\n");
    EXPECT_FALSE(fs::exists(dir / "o.y")) << c.problem;
  }
}

// A damaged FRAME line is reported by the number of its own frame, also
// when it lies before --start (passed on the way) and from a pipe; the
// planes before it are kept.
TEST_F(TwkY4mInput, DamagedFrameLineNamesItsFrame) {
  struct Case {
    std::size_t damaged;  // the frame whose FRAME line is damaged
    std::size_t start;    // the planes kept: [start, damaged)
  };
  const Case cases[] = {{1, 3}, {0, 2}, {3, 1}, {0, 0}, {4, 2}};
  for (const Case& c : cases) {
    const std::string start = std::to_string(c.start);
    Stream s = make_stream("YUV4MPEG2 W4 H2 Cmono\n", 6, 8, 8, "FRAME Ip\n");
    const std::size_t at = 22 + c.damaged * (9 + 8) + 4;  // the E of FRAME
    s.bytes[at] = 'X';
    test::write_file(dir / "d.y4m", s.bytes);
    Bytes kept;
    for (std::size_t k = c.start; k < c.damaged; ++k) kept = test::concat({kept, s.lumas[k]});
    const std::string message = " frame " + std::to_string(c.damaged) +
                                " does not start with FRAME (not y4m from there on)\n";

    auto r = run_twk_binary(dir.path(), {"d.y4m", "--start", start, "-o", "o.y", "-y"});
    EXPECT_EQ(r.exit_status, 1) << c.damaged << c.start;
    EXPECT_EQ(r.standard_error, "twk: 'd.y4m':" + message);
    if (kept.empty()) {
      EXPECT_FALSE(fs::exists(dir / "o.y")) << c.damaged << c.start;
    } else {
      EXPECT_EQ(test::read_file(dir / "o.y"), kept) << c.damaged << c.start;
    }
    fs::remove(dir / "o.y");

    test::RunOptions options;
    options.standard_input = s.bytes;
    options.input_piece = 7;
    r = run_twk_binary(dir.path(), {"-", "--start", start, "-o", "o.y"}, options);
    EXPECT_EQ(r.exit_status, 1) << c.damaged << c.start << " (pipe)";
    EXPECT_EQ(r.standard_error, "twk: standard input:" + message) << " (pipe)";
    fs::remove(dir / "o.y");
  }
}

// A single PNG from a y4m file: its frames are counted by their FRAME
// lines, whatever their parameters make their length, so a run of one
// frame is one, and more than one is refused before anything is created.
TEST_F(TwkY4mInput, OnePictureCountsFrameLines) {
  struct Case {
    std::string frame_header;
    std::size_t frames;
    std::vector<std::string> options;
    int status;  // 0: the picture is frame `picture`'s; 2: refused
    std::size_t picture;
  };
  const Case cases[] = {
      {"FRAME Ixyz XA=1\n", 1, {}, 0, 0},
      {"FRAME Ip\n", 1, {}, 0, 0},
      {"FRAME Ixyz XA=1\n", 3, {"--start", "2"}, 0, 2},
      {"FRAME Ixyz XSOMETHING=12345678\n", 4, {"--start", "3"}, 0, 3},
      {"FRAME\n", 3, {"--start", "2"}, 0, 2},
      {"FRAME Ixyz XA=1\n", 2, {}, 2, 0},
      {"FRAME\n", 2, {}, 2, 0},
      {"FRAME Ixyz XA=1\n", 3, {"--start", "1"}, 2, 0},
      {"FRAME Ixyz XA=1\n", 2, {"--frames", "2"}, 2, 0},
  };
  const std::string refusal =
      "twk: 'one.png' holds one picture, but the run would convert more than one frame: add "
      "--frames 1, or write one file per frame with a counter, e.g. -o 'one_%04d.png'\n";
  for (const Case& c : cases) {
    const Stream s = make_stream("YUV4MPEG2 W1 H1 Cmono\n", c.frames, 1, 1, c.frame_header);
    test::write_file(dir / "in.y4m", s.bytes);
    std::vector<std::string> arguments = {"in.y4m", "-o", "one.png"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, c.status) << c.frame_header << c.frames << r.standard_error;
    if (c.status != 0) {
      EXPECT_EQ(r.standard_error, refusal) << c.frame_header << c.frames;
      EXPECT_FALSE(fs::exists(dir / "one.png"));
      continue;
    }
    EXPECT_EQ(r.standard_error, "") << c.frame_header << c.frames;
    if (!fs::exists(dir / "one.png")) continue;
    // The picture is the one --frames 1 makes of that frame.
    std::vector<std::string> reference = {"in.y4m", "-o", "ref.png", "-y", "--frames", "1"};
    for (std::size_t i = 0; i + 1 < c.options.size(); i += 2)
      if (c.options[i] != "--frames") reference.insert(reference.end(), {c.options[i], c.options[i + 1]});
    ASSERT_EQ(run_twk_binary(dir.path(), reference).exit_status, 0);
    EXPECT_EQ(test::read_file(dir / "one.png"), test::read_file(dir / "ref.png"));
    fs::remove(dir / "one.png");
  }
}

// Mixed interlacing (Im) is not copied into a y4m output, which ffmpeg
// would refuse: without --interlace that is a usage error before anything
// is created; with it, the output gives what it says. Other formats carry
// no interlacing and are written as ever.
TEST_F(TwkY4mInput, MixedInterlacingIsNotCopied) {
  const Stream s = make_stream("YUV4MPEG2 W4 H2 F25:1 Im A1:1 Cmono\n", 2, 8, 8, "FRAME Itpi\n");
  test::write_file(dir / "m.y4m", s.bytes);
  const std::string refusal =
      "twk: 'm.y4m' mixes progressive and interlaced frames (Im), which y4m readers such as "
      "ffmpeg refuse: give the y4m output's interlacing with --interlace progressive, tff or "
      "bff\n";
  const Bytes planes = test::concat({s.lumas[0], s.lumas[1]});
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
    std::string output;
    Bytes expected;
  };
  const Case cases[] = {
      {{"m.y4m", "-o", "o.y4m"}, 2, refusal, "o.y4m", {}},
      {{"m.y4m", "-o", "f%d.y4m"}, 2, refusal, "f0.y4m", {}},
      {{"m.y4m", "-f", "y4m", "-o", "o"}, 2, refusal, "o", {}},
      {{"m.y4m", "--interlace", "tff", "-o", "o.y4m"}, 0, "", "o.y4m",
       test::concat({text("YUV4MPEG2 W4 H2 F25:1 It A1:1 Cmono\nFRAME\n"), s.lumas[0],
                     text("FRAME\n"), s.lumas[1]})},
      {{"m.y4m", "-o", "o.y"}, 0, "", "o.y", planes},
      {{"m.y4m", "-o", "o.pgm"}, 0, "", "o.pgm",
       test::concat({text("P5\n4 2\n255\n"), s.lumas[0], text("P5\n4 2\n255\n"), s.lumas[1]})},
  };
  for (const Case& c : cases) {
    const auto r = run_twk_binary(dir.path(), c.arguments);
    EXPECT_EQ(r.exit_status, c.status) << c.output << r.standard_error;
    EXPECT_EQ(r.standard_error, c.message) << c.output;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(dir / c.output)) << c.output;
    } else {
      EXPECT_EQ(test::read_file(dir / c.output), c.expected) << c.output;
      fs::remove(dir / c.output);
    }
  }
  // Standard output too, before anything is written to it.
  const auto r = run_twk_binary(dir.path(), {"m.y4m", "-f", "y4m", "-o", "-"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.standard_error, refusal);
  EXPECT_EQ(r.standard_output, "");

  // ffmpeg reads what --interlace makes of it, as the same planes.
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  ASSERT_EQ(run_twk_binary(dir.path(), {"m.y4m", "--interlace", "bff", "-o", "o.y4m"}).exit_status, 0);
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((in_dir + "ffmpeg -v error -i o.y4m -f rawvideo back.y").c_str()), 0);
  EXPECT_EQ(test::read_file(dir / "back.y"), planes);
}

// ffmpeg's y4m through a pipe, as the recipe has it: the planes are
// ffmpeg's own luma, and ffmpeg reads the y4m twk writes back as the same.
TEST_F(TwkY4mInput, FfmpegPipeline) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  for (const char* pix_fmt : {"yuv420p", "yuv422p10le", "gray"}) {
    const std::string source = std::string("ffmpeg -v error -f lavfi -i testsrc2=size=98x34:rate=30000/1001 "
                                           "-frames:v 4 -pix_fmt ") + pix_fmt + " -strict -1 -f yuv4mpegpipe -";
    ASSERT_EQ(std::system((in_dir + source + " | " TWK_BINARY " - -o twk.y4m -y && " + source +
                           " | ffmpeg -v error -y -i - -vf extractplanes=y -f rawvideo ffmpeg.y && "
                           "ffmpeg -v error -y -i twk.y4m -f rawvideo back.y")
                              .c_str()),
              0)
        << pix_fmt;
    EXPECT_EQ(test::read_file(dir / "back.y"), test::read_file(dir / "ffmpeg.y")) << pix_fmt;
    const Bytes head = test::read_file(dir / "twk.y4m");
    const std::string first_line(head.begin(), std::find(head.begin(), head.end(), '\n'));
    EXPECT_EQ(first_line.rfind("YUV4MPEG2 W98 H34 F30000:1001 Ip A1:1 Cmono", 0), 0u) << first_line;
  }
}

}  // namespace
}  // namespace tarnwick
