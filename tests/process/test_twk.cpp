// twk run as users run it: usage errors that touch nothing, frame sizes,
// containers and sequences read without silent losses, outputs that are
// never an input and hold whole planes only, streams, the same bytes as
// Tarnwick, and interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"
#include "twk_options.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

// Small frames keep the runs fast: 6x3 pixels, 36 bytes a frame, 18 a plane.
const std::string kSize = "6x3";
constexpr std::size_t kFrame = 36;
constexpr std::size_t kPlane = 18;

const std::string kTail = " (wrong --size or --header?)";

// The arguments with `more` appended.
std::vector<std::string> plus(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " [" + argument + "]";
  return text;
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

class Twk : public ::testing::Test, protected test::FrameWorkDir {
 protected:
  Twk() : test::FrameWorkDir(kFrame, 16, 900) {}  // 6x3 frames, all different
  test::RunResult twk(const std::vector<std::string>& arguments,
                      const test::RunOptions& options = {}) const {
    return run_twk_binary(dir.path(), arguments, options);
  }
};

// ---------------------------------------------------------------------------
// Usage errors, help and version

struct UsageCase {
  std::vector<std::string> arguments;
  std::string problem;
};

// Status 2 with the one line that names the problem, and nothing opened or
// created: the existing output stays as it is even with -y.
TEST_F(Twk, UsageErrorsTouchNothing) {
  write("in.uyvy", container(0, 2));
  write("old.y", Bytes(50, 'x'));
  const std::string counter_use =
      ": use %d or %0Nd (N from 1 to 255), and %% for a percent sign";
  const UsageCase cases[] = {
      {{}, "no input given (see twk --help)"},
      {{"-s", kSize, "-o", "new.y"}, "no input given (see twk --help)"},
      {{"-s", kSize, "in.uyvy"}, "no output given: use -o FILE, or -o - for standard output (or --stats FILE alone)"},
      {{"in.uyvy", "-o", "new.y"}, "no frame size given: use -s hd, -s sd or -s WIDTHxHEIGHT"},
      {{"-s", "7x1", "in.uyvy", "-o", "new.y"},
       "the width 7 is odd: uyvy frames are pixel pairs; use an even width"},
      {{"-s", "1", "in.uyvy", "-o", "new.y"},
       "invalid value '1' for --size: sizes are named: use -s hd for 1920x1080 or -s sd for "
       "720x576"},
      {{"--size=0", "in.uyvy", "-o", "new.y"},
       "invalid value '0' for --size: sizes are named: use -s hd for 1920x1080 or -s sd for "
       "720x576"},
      {{"-s", kSize, "--header", "-5", "in.uyvy", "-o", "new.y"},
       "invalid value '-5' for --header: use a whole number from 0 to 9223372036854775807"},
      {{"-s", kSize, "--start=12abc", "in.uyvy", "-o", "new.y"},
       "invalid value '12abc' for --start: use a whole number from 0 to 9223372036854775807"},
      {{"-s", kSize, "--frames", "0", "in.uyvy", "-o", "new.y"},
       "invalid value '0' for --frames: use a whole number from 1 to 9223372036854775807"},
      {{"-s", kSize, "--verbose=2", "in.uyvy", "-o", "new.y"}, "option --verbose takes no value"},
      {{"-s", kSize, "--colour", "in.uyvy", "-o", "new.y"}, "unknown option '--colour'"},
      {{"-s", kSize, "in.uyvy", "-o", "new.y", "-o"}, "option '-o' needs a value"},
      {{"-s", kSize, "in.uyvy", "in.uyvy", "-o", "new.y"},
       "more than one input given ('in.uyvy' and 'in.uyvy'): name a numbered sequence with a "
       "counter, e.g. f%04d.uyvy"},
      {{"-s", kSize, "f%x.uyvy", "-o", "new.y"}, "invalid counter in 'f%x.uyvy'" + counter_use},
      {{"-s", kSize, "f%0d.uyvy", "-o", "new.y"}, "invalid counter in 'f%0d.uyvy'" + counter_use},
      {{"-s", kSize, "f%5d.uyvy", "-o", "new.y"}, "invalid counter in 'f%5d.uyvy'" + counter_use},
      {{"-s", kSize, "f%0256d.uyvy", "-o", "new.y"},
       "invalid counter in 'f%0256d.uyvy'" + counter_use},
      {{"-s", kSize, "in.uyvy%", "-o", "new.y"}, "invalid counter in 'in.uyvy%'" + counter_use},
      {{"-s", kSize, "-y", "f%d_%04d.uyvy", "-o", "old.y"},
       "more than one counter in 'f%d_%04d.uyvy': a sequence has one"},
      {{"-s", kSize, "-y", "d%d/f.uyvy", "-o", "old.y"},
       "the counter in 'd%d/f.uyvy' must be in the file name, not a directory"},
  };
  const auto before = entries();
  for (const UsageCase& c : cases) {
    const auto r = twk(c.arguments);
    EXPECT_EQ(r.exit_status, 2) << joined(c.arguments);
    EXPECT_EQ(r.standard_error, "twk: " + c.problem + "\n") << joined(c.arguments);
    EXPECT_EQ(r.standard_output, "") << joined(c.arguments);
    EXPECT_EQ(entries(), before) << joined(c.arguments);
  }
  EXPECT_EQ(read("old.y"), Bytes(50, 'x'));
}

// Help and version go to standard output with status 0, whatever else the
// command line holds, and run nothing.
TEST_F(Twk, HelpAndVersionPrintOnStandardOutputOnly) {
  write("in.uyvy", container(0, 2));
  const std::string version = "twk (Tarnwick) 1.0.0\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {{"-h"}, twk::kHelpText},
      {{"-s", kSize, "in.uyvy", "-o", "new.y", "--help"}, twk::kHelpText},
      {{"-V"}, version},
      {{"--version", "in.uyvy", "-o", "new.y", "-s", kSize}, version},
  };
  for (const Case& c : cases) {
    const auto r = twk(c.arguments);
    EXPECT_EQ(r.exit_status, 0) << joined(c.arguments);
    EXPECT_EQ(r.standard_output, c.output) << joined(c.arguments);
    EXPECT_EQ(r.standard_error, "") << joined(c.arguments);
    EXPECT_FALSE(exists("new.y")) << joined(c.arguments);
  }
  EXPECT_EQ(std::string(twk::kHelpText).rfind("usage: twk [OPTIONS] INPUT -o OUTPUT\n", 0), 0u);
}

// ---------------------------------------------------------------------------
// Frame sizes

struct SizeCase {
  std::string size;
  std::size_t width;
  std::size_t height;
  const char* tarnwick_hd;  // HD/SD argument of the same work in Tarnwick, if any
};

class TwkSizes : public ::testing::TestWithParam<SizeCase> {};

// Any size reads frames of 2 * width * height bytes; hd and sd also give
// Tarnwick's bytes.
TEST_P(TwkSizes, ConvertFramesOfThatSize) {
  const SizeCase& c = GetParam();
  test::TempDir dir;
  const std::size_t frame = 2 * c.width * c.height;
  const Bytes content = test::concat({test::random_bytes(frame, 1), test::random_bytes(frame, 2)});
  test::write_file(dir / "in.uyvy", content);
  const auto r = run_twk_binary(dir.path(), {"-s", c.size, "in.uyvy", "-o", "out.y"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_error, "");
  EXPECT_EQ(r.standard_output, "");
  const Bytes output = test::read_file(dir / "out.y");
  EXPECT_EQ(output.size(), 2 * c.width * c.height);
  EXPECT_TRUE(output == test::luma_of(content)) << "the planes differ";
  if (c.tarnwick_hd != nullptr) {
    (void)test::run_tarnwick_binary(dir.path(), {"in", ".uyvy", "tarnwick.y", c.tarnwick_hd});
    EXPECT_TRUE(output == test::read_file(dir / "tarnwick.y")) << "not Tarnwick's bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TwkSizes,
                         ::testing::Values(SizeCase{"hd", 1920, 1080, "1"},
                                           SizeCase{"HD", 1920, 1080, "1"},
                                           SizeCase{"sd", 720, 576, "0"},
                                           SizeCase{"sD", 720, 576, "0"},
                                           SizeCase{"2x1", 2, 1, nullptr},
                                           SizeCase{"6x3", 6, 3, nullptr},
                                           SizeCase{"1280x960", 1280, 960, nullptr},
                                           SizeCase{"16384x3", 16384, 3, nullptr}));

// ---------------------------------------------------------------------------
// Containers

struct ContainerCase {
  std::size_t header;  // bytes before the frames
  std::size_t count;   // whole frames
  std::size_t tail;    // bytes after them
  std::vector<std::string> arguments;
  std::size_t offset;  // where the expected frames start in the file
  std::size_t planes;  // how many
  std::string error;   // the expected standard error
};

// Whole frames from the start frame on, at most --frames of them; bytes
// after the last whole frame are named in a warning (unless -q), and the run
// still succeeds.
TEST_F(Twk, ContainersGiveTheirWholeFramesAndNameTheBytesLeftOver) {
  const auto left_over = [](std::size_t bytes) {
    return "twk: warning: 'in.uyvy': the " + std::to_string(bytes) +
           " bytes after the last whole frame are not converted" + kTail + "\n";
  };
  const ContainerCase cases[] = {
      {0, 4, 0, {}, 0, 4, ""},
      {10, 4, 0, {"--header", "10"}, 10, 4, ""},
      {10, 4, 0, {"--header=10", "--start=2"}, 10 + 2 * kFrame, 2, ""},
      {0, 4, 0, {"--start", "1", "--frames", "2"}, kFrame, 2, ""},
      {0, 4, 0, {"--frames", "99"}, 0, 4, ""},
      {0, 3, 5, {}, 0, 3, left_over(5)},
      {0, 3, 5, {"-q"}, 0, 3, ""},
      {0, 3, 5, {"--start", "1", "--frames", "1"}, kFrame, 1, left_over(5)},
      // A header given too short shows as bytes left over.
      {10, 3, 0, {"--header", "4"}, 4, 3, left_over(6)},
  };
  for (const ContainerCase& c : cases) {
    const Bytes content = test::concat({Bytes(c.header, 0xEE), container(0, c.count),
                                        Bytes(c.tail, 0xDD)});
    write("in.uyvy", content);
    const auto arguments = plus({"-s", kSize, "in.uyvy", "-o", "out.y", "-y"}, c.arguments);
    const auto r = twk(arguments);
    EXPECT_EQ(r.exit_status, 0) << joined(arguments);
    EXPECT_EQ(r.standard_error, c.error) << joined(arguments);
    EXPECT_EQ(r.standard_output, "") << joined(arguments);
    EXPECT_EQ(read("out.y"), test::luma_of(slice(content, c.offset, c.planes * kFrame)))
        << joined(arguments);
  }
}

// A name without a counter is a plain file name, with %% read as %; the
// messages name that file, not the text that was typed.
TEST_F(Twk, PercentSignsInAPlainNameNameOneFile) {
  write("a%b.uyvy", container(0, 2));
  auto r = twk({"-s", kSize, "a%%b.uyvy", "-o", "out.y"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read("out.y"), planes(0, 2));
  r = twk({"-s", kSize, "a%%b.uyvy", "--start", "2", "-o", "none.y"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: no frame converted: 'a%b.uyvy' ends before frame 2 is whole (6x3 frames of 36 "
            "bytes after a 0-byte header; the file holds 72 bytes)\n");
  r = twk({"-s", kSize, "c%%d.uyvy", "-o", "none.y"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: cannot open 'c%d.uyvy': No such file or directory\n");
}

// ---------------------------------------------------------------------------
// Runs that convert nothing

struct NothingCase {
  std::vector<std::string> arguments;
  std::string error;
};

// A run that converts no frame fails, says why, creates no output and leaves
// an existing one as it was, even with -y.
TEST_F(Twk, RunsThatConvertNothingFailAndCreateNothing) {
  write("in.uyvy", container(0, 2));
  write("empty.uyvy", {});
  write("s0.v", frames[0]);
  write("s1.v", frames[1]);
  write("short0.v", slice(frames[0], 0, kFrame - 1));
  write("g1.v", frames[1]);
  write("g2.v", frames[2]);
  const std::string sizes = "6x3 frames of 36 bytes after a ";
  const NothingCase cases[] = {
      {{"in.uyvy", "--start", "2"},
       "twk: no frame converted: 'in.uyvy' ends before frame 2 is whole (" + sizes +
           "0-byte header; the file holds 72 bytes)\n"},
      {{"in.uyvy", "--start", "9223372036854775807"},
       "twk: no frame converted: 'in.uyvy' ends before frame 9223372036854775807 is whole (" +
           sizes + "0-byte header; the file holds 72 bytes)\n"},
      {{"empty.uyvy"},
       "twk: no frame converted: 'empty.uyvy' ends before frame 0 is whole (" + sizes +
           "0-byte header; the file holds 0 bytes)\n"},
      {{"in.uyvy", "--header", "40"},
       "twk: no frame converted: 'in.uyvy' ends before frame 0 is whole (" + sizes +
           "40-byte header; the file holds 72 bytes)\n"},
      {{"missing.uyvy"}, "twk: cannot open 'missing.uyvy': No such file or directory\n"},
      {{"."}, "twk: cannot read '.': Is a directory\n"},
      {{"none%d.v"}, "twk: no frame converted: no file matches 'none%d.v'\n"},
      {{"none%d.v", "--start", "0"},
       "twk: no frame converted: cannot open 'none0.v': No such file or directory\n"},
      {{"s%d.v", "--start", "5"},
       "twk: no frame converted: cannot open 's5.v': No such file or directory\n"},
      {{"short%d.v"},
       "twk: 'short0.v' is too short: 35 bytes, where the header and one frame need 36\n"},
      {{"s%d.v", "--header", "1"},
       "twk: 's0.v' is too short: 36 bytes, where the header and one frame need 37\n"},
      {{"g%d.v", "--start", "0"},
       "twk: 'g0.v' is missing, but 2 later files of the sequence exist (the next: 'g1.v'); 0 "
       "frames converted before it\n"},
  };
  for (const NothingCase& c : cases) {
    auto arguments = plus({"-s", kSize, "-o", "new.y"}, c.arguments);
    auto r = twk(arguments);
    EXPECT_EQ(r.exit_status, 1) << joined(arguments);
    EXPECT_EQ(r.standard_error, c.error) << joined(arguments);
    EXPECT_EQ(r.standard_output, "") << joined(arguments);
    EXPECT_FALSE(exists("new.y")) << joined(arguments);

    write("old.y", Bytes(50, 'x'));
    arguments = plus({"-s", kSize, "-y", "-o", "old.y"}, c.arguments);
    r = twk(arguments);
    EXPECT_EQ(r.exit_status, 1) << joined(arguments);
    EXPECT_EQ(r.standard_error, c.error) << joined(arguments);
    EXPECT_EQ(read("old.y"), Bytes(50, 'x')) << joined(arguments);
  }
}

// ---------------------------------------------------------------------------
// Sequences

struct PatternCase {
  std::string pattern;
  std::string (*name)(int number);  // the file of a number, as printf writes it
  std::string decoy;                // another spelling of a lower number
};

std::string printf_name(const char* format, int number) {
  char name[64];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

// The counter is spelled as printf spells it (f%d.v: f9.v, then f10.v), the
// default start is the lowest number present in that spelling, and --start
// and --frames pick the files converted.
TEST_F(Twk, SequencesReadTheNumbersPrintfWrites) {
  const PatternCase patterns[] = {
      {"f%d.v", [](int n) { return printf_name("f%d.v", n); }, "f07.v"},
      {"f%04d.v", [](int n) { return printf_name("f%04d.v", n); }, "f7.v"},
      {"sub/f%03d.v", [](int n) { return printf_name("sub/f%03d.v", n); }, "sub/f0007.v"},
      {"p%%f%d.v", [](int n) { return printf_name("p%%f%d.v", n); }, "p%f07.v"},
  };
  struct Range {
    std::vector<std::string> arguments;
    std::size_t first;
    std::size_t count;
  };
  const Range ranges[] = {
      {{}, 8, 5},
      {{"--frames", "99"}, 8, 5},
      {{"--start", "10", "--frames", "2"}, 10, 2},
      {{"--start=12"}, 12, 1},
  };
  fs::create_directory(dir / "sub");
  for (const PatternCase& p : patterns) {
    for (int n = 8; n <= 12; ++n) write(p.name(n), frames[static_cast<std::size_t>(n)]);
    write(p.decoy, frames[7]);
    for (const Range& range : ranges) {
      const auto arguments = plus({"-s", kSize, p.pattern, "-o", "out.y", "-y"}, range.arguments);
      const auto r = twk(arguments);
      EXPECT_EQ(r.exit_status, 0) << joined(arguments);
      EXPECT_EQ(r.standard_error, "") << joined(arguments);
      EXPECT_EQ(read("out.y"), planes(range.first, range.count)) << joined(arguments);
    }
  }
}

struct GapCase {
  std::vector<std::string> arguments;
  int status;
  std::size_t first;
  std::size_t count;
  std::string error;
};

// A missing number with later files of the same pattern in its directory is
// a failure that names the missing file and counts the files left out; the
// planes before it stay. Files of another spelling or directory do not
// count; a frame limit reached before the gap is a normal end.
TEST_F(Twk, GapsInASequenceAreFailures) {
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "other");
  for (const std::string prefix : {"", "sub/"}) {
    const auto name = [&](int n) { return prefix + printf_name("s%02d.v", n); };
    for (const int n : {0, 1, 2, 4, 5}) write(name(n), frames[static_cast<std::size_t>(n)]);
    write(prefix + "s7.v", frames[7]);      // another spelling
    write(prefix + "s08.w", frames[8]);     // another extension
    write("other/s09.v", frames[9]);        // another directory
    const auto missing = [&](int number, int converted) {
      return "twk: '" + name(number) + "' is missing, but 2 later files of the sequence exist " +
             "(the next: '" + name(number + 1) + "'); " + std::to_string(converted) +
             " frames converted before it\n";
    };
    const GapCase cases[] = {
        {{}, 1, 0, 3, missing(3, 3)},
        {{"--start", "1", "--frames", "4"}, 1, 1, 2, missing(3, 2)},
        {{"--frames", "3"}, 0, 0, 3, ""},
        {{"--start", "4"}, 0, 4, 2, ""},
    };
    for (const GapCase& c : cases) {
      const auto arguments = plus({"-s", kSize, prefix + "s%02d.v", "-o", "out.y", "-y"},
                                  c.arguments);
      const auto r = twk(arguments);
      EXPECT_EQ(r.exit_status, c.status) << joined(arguments);
      EXPECT_EQ(r.standard_error, c.error) << joined(arguments);
      EXPECT_EQ(read("out.y"), planes(c.first, c.count)) << joined(arguments);
    }
  }
}

struct FileSizeCase {
  std::vector<int> extra;  // bytes each file holds beyond header + frame
  std::size_t header;
  std::vector<std::string> arguments;
  int status;
  std::size_t first;  // the planes converted
  std::size_t count;
  std::string error;
};

// A sequence file shorter than the header and a frame is a failure that
// names it; a longer one is a warning that names it (-q silences it), and
// its first frame after the header is converted.
TEST_F(Twk, SequenceFilesOfTheWrongSizeAreNamed) {
  const auto longer = [](const std::string& name, int bytes) {
    return "twk: warning: '" + name + "' holds " + std::to_string(bytes) +
           " bytes more than the header and one frame" + kTail + "\n";
  };
  const FileSizeCase cases[] = {
      {{0, -1, 0}, 0, {}, 1, 0, 1,
       "twk: 'f1.v' is too short: 35 bytes, where the header and one frame need 36\n"},
      {{0, 0, -30}, 4, {}, 1, 0, 2,
       "twk: 'f2.v' is too short: 10 bytes, where the header and one frame need 40\n"},
      {{0, 0, -30}, 4, {"-q"}, 1, 0, 2,
       "twk: 'f2.v' is too short: 10 bytes, where the header and one frame need 40\n"},
      {{0, 5, 0}, 0, {}, 0, 0, 3, longer("f1.v", 5)},
      {{7, 0, 0}, 4, {}, 0, 0, 3, longer("f0.v", 7)},
      {{0, 5, 0}, 0, {"-q"}, 0, 0, 3, ""},
      {{0, 5, 0}, 0, {"--start", "2"}, 0, 2, 1, ""},
  };
  for (const FileSizeCase& c : cases) {
    for (std::size_t k = 0; k < c.extra.size(); ++k) {
      const Bytes whole = test::concat({Bytes(c.header, 0xEE), frames[k], Bytes(40, 0xDD)});
      const auto size = static_cast<std::size_t>(static_cast<int>(c.header + kFrame) + c.extra[k]);
      write("f" + std::to_string(k) + ".v", slice(whole, 0, size));
    }
    const auto arguments = plus({"-s", kSize, "f%d.v", "-o", "out.y", "-y", "--header",
                                 std::to_string(c.header)},
                                c.arguments);
    const auto r = twk(arguments);
    EXPECT_EQ(r.exit_status, c.status) << joined(arguments);
    EXPECT_EQ(r.standard_error, c.error) << joined(arguments);
    EXPECT_EQ(read("out.y"), planes(c.first, c.count)) << joined(arguments);
  }
}

// ---------------------------------------------------------------------------
// Output safety

// An existing regular file is replaced only with -y; without it the run
// fails, names it and leaves it alone, whatever the input.
TEST_F(Twk, AnExistingOutputIsReplacedOnlyWithOverwrite) {
  write("in.uyvy", container(0, 2));
  write("f0.v", frames[0]);
  write("f1.v", frames[1]);
  fs::create_symlink("old.y", dir / "link.y");
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {{"in.uyvy"}, "old.y"},
      {{"f%d.v"}, "old.y"},
      {{"-"}, "old.y"},
      {{"in.uyvy"}, "link.y"},
  };
  for (const Case& c : cases) {
    write("old.y", Bytes(100, 'x'));
    test::RunOptions options;
    options.standard_input = container(0, 2);
    auto arguments = plus({"-s", kSize, "-o", c.output}, c.arguments);
    auto r = twk(arguments, options);
    EXPECT_EQ(r.exit_status, 1) << joined(arguments);
    EXPECT_EQ(r.standard_error, "twk: '" + c.output + "' already exists: use -y to replace it\n")
        << joined(arguments);
    EXPECT_EQ(read("old.y"), Bytes(100, 'x')) << joined(arguments);

    arguments.push_back("-y");
    r = twk(arguments, options);
    EXPECT_EQ(r.exit_status, 0) << joined(arguments);
    EXPECT_EQ(r.standard_error, "") << joined(arguments);
    EXPECT_EQ(read("old.y"), planes(0, 2)) << joined(arguments);
    EXPECT_TRUE(fs::is_symlink(dir / "link.y"));
  }
  // The existing output is found before the input is read: a stream that
  // sends nothing yet is not waited for.
  test::RunOptions silent_stream;
  silent_stream.standard_input = Bytes{};
  silent_stream.standard_input_held_open = true;
  silent_stream.time_limit = std::chrono::seconds(20);
  const auto r = twk({"-s", kSize, "-", "-o", "old.y"}, silent_stream);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: 'old.y' already exists: use -y to replace it\n");
}

// Pipes and devices are written without -y.
TEST_F(Twk, PipesAndDevicesNeedNoOverwrite) {
  write("in.uyvy", container(0, 3));
  auto r = twk({"-s", kSize, "in.uyvy", "-o", "/dev/null"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_error, "");

  // The planes fit in the FIFO's buffer: a reader opened before the run
  // takes them after it.
  ASSERT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0600), 0);
  const int reader = ::open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  r = twk({"-s", kSize, "in.uyvy", "-o", "out.fifo"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_error, "");
  std::uint8_t received[4 * kPlane];
  const ssize_t got = ::read(reader, received, sizeof received);
  ::close(reader);
  EXPECT_EQ(Bytes(received, received + std::max<ssize_t>(got, 0)), planes(0, 3));
}

struct RefusalCase {
  std::string input;
  std::string output;
  std::string named;  // the input file the message names
};

// An output that is an input file, under any name, is refused with or
// without -y; every input stays as it was, and a file made at the number
// where the sequence ends for the comparison is gone again.
TEST_F(Twk, AnInputIsNeverTheOutput) {
  write("in.uyvy", container(0, 2));
  for (int n = 8; n <= 12; ++n)
    write("f" + std::to_string(n) + ".v", frames[static_cast<std::size_t>(n)]);
  fs::create_hard_link(dir / "in.uyvy", dir / "hard.y");
  fs::create_symlink("in.uyvy", dir / "soft.y");
  fs::create_hard_link(dir / "f11.v", dir / "seq-hard.y");
  fs::create_symlink("f13.v", dir / "end-soft.y");
  const RefusalCase cases[] = {
      {"in.uyvy", "in.uyvy", "in.uyvy"},  {"in.uyvy", "./in.uyvy", "in.uyvy"},
      {"in.uyvy", "hard.y", "in.uyvy"},   {"in.uyvy", "soft.y", "in.uyvy"},
      {"f%d.v", "f9.v", "f9.v"},          {"f%d.v", "./f10.v", "f10.v"},
      {"f%d.v", "seq-hard.y", "f11.v"},   {"f%d.v", "f13.v", "f13.v"},
      {"f%d.v", "end-soft.y", "f13.v"},
  };
  const auto before = entries();
  for (const RefusalCase& c : cases) {
    for (const bool overwrite : {true, false}) {
      // Without -y an existing sequence file is left alone as an existing
      // output; the end number, not yet a file, is refused either way.
      if (!overwrite && c.input == "f%d.v" && c.named != "f13.v") continue;
      auto arguments = std::vector<std::string>{"-s", kSize, c.input, "-o", c.output};
      if (overwrite) arguments.push_back("-y");
      const auto r = twk(arguments);
      EXPECT_EQ(r.exit_status, 1) << joined(arguments);
      EXPECT_EQ(r.standard_error,
                "twk: refusing to overwrite the input file '" + c.named + "' with the output\n")
          << joined(arguments);
      EXPECT_EQ(entries(), before) << joined(arguments);
    }
  }
  EXPECT_EQ(read("in.uyvy"), container(0, 2));
  for (int n = 8; n <= 12; ++n)
    EXPECT_EQ(read("f" + std::to_string(n) + ".v"), frames[static_cast<std::size_t>(n)]);
}

// Without -y, a sequence file given as the output is refused as an input,
// as a container's input is: the advice to use -y would lead to a refusal.
TEST_F(Twk, ASequenceFileAsTheOutputIsRefusedAlsoWithoutOverwrite) {
  for (int n = 0; n < 3; ++n) write("f" + std::to_string(n) + ".v", frames[static_cast<std::size_t>(n)]);
  const auto r = twk({"-s", kSize, "f%d.v", "-o", "f1.v"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: refusing to overwrite the input file 'f1.v' with the output\n");
  EXPECT_EQ(read("f1.v"), frames[1]);
}

struct WriteFailureCase {
  std::vector<std::string> arguments;
  test::RunOptions options;
  std::string error;
  std::optional<std::size_t> planes_kept;  // in out.y
};

test::RunOptions file_size_limit(std::uint64_t bytes) {
  test::RunOptions options;
  options.file_size_limit = bytes;
  return options;
}

test::RunOptions closed(int descriptor) {
  test::RunOptions options;
  options.closed_descriptors = {descriptor};
  return options;
}

// An output that cannot be created, written or closed fails the run with
// the output's name and the system's reason; a regular file keeps whole
// planes only. (The frames are 64x32 here: the file-size limit also bounds
// the captured standard error, which must hold the whole message.)
TEST(TwkOutputFailures, KeepWholePlanesAndGiveTheReason) {
  test::TempDir dir;
  constexpr std::size_t plane = 64 * 32;
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < 4; ++k) {
    frames.push_back(test::random_bytes(2 * plane, 60 + k));
    test::write_file(dir / ("f" + std::to_string(k) + ".v"), frames.back());
  }
  const Bytes content = test::concat({frames[0], frames[1], frames[2], frames[3]});
  test::write_file(dir / "in.uyvy", content);
  const WriteFailureCase cases[] = {
      {{"in.uyvy", "-o", "out.y"}, file_size_limit(plane + plane / 2),
       "twk: cannot write 'out.y': File too large\n", 1},
      {{"f%d.v", "-o", "out.y"}, file_size_limit(3 * plane - 1),
       "twk: cannot write 'out.y': File too large\n", 2},
      {{"in.uyvy", "-o", "/dev/full"}, {},
       "twk: cannot write '/dev/full': No space left on device\n", std::nullopt},
      {{"in.uyvy", "-o", "out.y"}, test::with_fault_shim("TARNWICK_TEST_FAIL_CLOSE", "/out.y"),
       "twk: cannot close 'out.y': Input/output error\n", 4},
      {{"in.uyvy", "-o", "no/out.y"}, {},
       "twk: cannot create 'no/out.y': No such file or directory\n", std::nullopt},
      {{"in.uyvy", "-o", "-"}, closed(1),
       "twk: cannot create standard output: Bad file descriptor\n", std::nullopt},
  };
  for (const WriteFailureCase& c : cases) {
    fs::remove(dir / "out.y");
    const auto arguments = plus({"-s", "64x32"}, c.arguments);
    const auto r = run_twk_binary(dir.path(), arguments, c.options);
    EXPECT_EQ(r.signal, 0) << joined(arguments);
    EXPECT_EQ(r.exit_status, 1) << joined(arguments);
    EXPECT_EQ(r.standard_error, c.error) << joined(arguments);
    if (c.planes_kept) {
      EXPECT_TRUE(test::read_file(dir / "out.y") ==
                  test::luma_of(slice(content, 0, *c.planes_kept * 2 * plane)))
          << joined(arguments);
    }
  }
}

// ---------------------------------------------------------------------------
// Streams

struct StreamCase {
  const char* what;
  std::size_t header;
  std::size_t count;
  std::vector<std::string> arguments;
  std::size_t piece;  // bytes per write of the feeder
  bool socket;
  std::size_t first;  // the frames expected
  std::size_t planes;
};

// Standard input of any kind, with the header and the start skipped by
// reading: the planes of the same bytes in a file.
TEST_F(Twk, StandardInputStreamsSkipByReading) {
  const StreamCase cases[] = {
      {"pipe", 0, 4, {}, 65536, false, 0, 4},
      {"pipe, pixels split", 10, 4, {"--header", "10", "--start", "1"}, 7, false, 1, 3},
      {"pipe, limit", 3, 5, {"--header=3", "--frames=2"}, 11, false, 0, 2},
      {"socket", 100, 6, {"--header", "100", "--start", "2", "--frames", "3"}, 5, true, 2, 3},
      {"pipe, header past a frame", 50, 3, {"--header", "50", "--start", "2"}, 13, false, 2, 1},
  };
  for (const StreamCase& c : cases) {
    test::RunOptions options;
    options.standard_input = test::concat({Bytes(c.header, 0xEE), container(0, c.count)});
    options.input_piece = c.piece;
    options.standard_input_socket = c.socket;
    for (const bool to_standard_output : {false, true}) {
      fs::remove(dir / "out.y");
      const auto arguments =
          plus({"-s", kSize, "-", "-o", to_standard_output ? "-" : "out.y"}, c.arguments);
      const auto r = twk(arguments, options);
      EXPECT_EQ(r.exit_status, 0) << c.what << joined(arguments);
      EXPECT_EQ(r.standard_error, "") << c.what << joined(arguments);
      const Bytes output =
          to_standard_output ? Bytes(r.standard_output.begin(), r.standard_output.end())
                             : read("out.y");
      EXPECT_EQ(output, planes(c.first, c.planes)) << c.what << joined(arguments);
      if (to_standard_output) {
        EXPECT_FALSE(exists("out.y"));
      } else {
        EXPECT_EQ(r.standard_output, "");
      }
    }
  }
}

// A FIFO named as the input is read as a stream, and a stream that ends
// before the start frame converts nothing and creates nothing.
TEST_F(Twk, StreamsThatEndBeforeTheStartCreateNothing) {
  {
    test::FifoWriter writer(dir / "in.fifo", test::concat({Bytes(9, 1), container(0, 3)}), 17);
    const auto r = twk({"-s", kSize, "--header", "9", "--start", "1", "in.fifo", "-o", "out.y"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.standard_error, "");
    EXPECT_EQ(read("out.y"), planes(1, 2));
  }
  test::RunOptions options;
  options.standard_input = container(0, 3);
  const auto r = twk({"-s", kSize, "--start", "3", "-", "-o", "new.y"}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: no frame converted: standard input ends before frame 3 is whole (6x3 frames of "
            "36 bytes after a 0-byte header)\n");
  EXPECT_FALSE(exists("new.y"));
}

// ---------------------------------------------------------------------------
// The same work as Tarnwick

struct SameWorkCase {
  std::vector<std::string> twk;
  std::vector<std::string> tarnwick;
};

// Containers and sequences of SD frames with headers and start frames give
// Tarnwick's output bytes.
TEST(TwkSameWork, GivesTarnwicksBytes) {
  test::TempDir dir;
  const auto frame_bytes = static_cast<std::size_t>(kSdGeometry.frame_bytes);
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(test::random_bytes(frame_bytes, 40 + k));
  test::write_file(dir / "clip.uyvy",
                   test::concat({Bytes(100, 3), frames[0], frames[1], frames[2], frames[3]}));
  for (std::size_t k = 0; k < 4; ++k) {
    const Bytes file = test::concat({Bytes(16, 5), frames[k]});
    test::write_file(dir / printf_name("s%07d.uyvy", static_cast<int>(k)), file);
    test::write_file(dir / printf_name("q%04d.uyvy", static_cast<int>(k)), file);
  }
  const SameWorkCase cases[] = {
      {{"--header", "100", "clip.uyvy"}, {"clip", ".uyvy", "tarnwick.y", "0", "0", "100"}},
      {{"--header", "100", "--start", "1", "clip.uyvy"},
       {"clip", ".uyvy", "tarnwick.y", "0", "1", "100"}},
      {{"--header", "16", "--start", "1", "s%07d.uyvy"},
       {"s", ".uyvy", "tarnwick.y", "0", "1", "16", "1", "7"}},
      {{"--header", "16", "--start", "0", "q%04d.uyvy"},
       {"q", ".uyvy", "tarnwick.y", "0", "0", "16", "1", "4"}},
  };
  for (const SameWorkCase& c : cases) {
    const auto arguments = plus({"-s", "sd", "-y", "-o", "twk.y"}, c.twk);
    const auto r = run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 0) << joined(arguments);
    EXPECT_EQ(r.standard_error, "") << joined(arguments);
    (void)test::run_tarnwick_binary(dir.path(), c.tarnwick);
    const Bytes output = test::read_file(dir / "twk.y");
    EXPECT_FALSE(output.empty()) << joined(arguments);
    EXPECT_TRUE(output == test::read_file(dir / "tarnwick.y")) << joined(arguments);
  }
}

// ---------------------------------------------------------------------------
// The summary line

// -v adds one summary line at the end of a successful run, and none to a
// failed one.
TEST_F(Twk, VerboseRunsEndWithASummary) {
  write("in.uyvy", container(0, 3));
  const std::string timing = R"( in [0-9]+\.[0-9]{2} s(, [0-9]+\.[0-9] MB/s)?\n)";
  struct Case {
    std::vector<std::string> arguments;
    std::string pattern;
  };
  const Case cases[] = {
      {{"in.uyvy", "-o", "out.y", "-y"},
       "twk: 3 frames of 6x3 converted from 'in.uyvy' to 'out.y'" + timing},
      {{"in.uyvy", "-o", "out.y", "-y", "--frames", "1"},
       "twk: 1 frame of 6x3 converted from 'in.uyvy' to 'out.y'" + timing},
      {{"-", "-o", "-"}, "twk: 3 frames of 6x3 converted from standard input to standard output" +
                             timing},
      {{"in.uyvy", "-o", "out.y", "--start", "3", "-y"},
       "twk: no frame converted: 'in.uyvy' ends before frame 3 is whole \\(6x3 frames of 36 "
       "bytes after a 0-byte header; the file holds 108 bytes\\)\n"},
  };
  for (const Case& c : cases) {
    test::RunOptions options;
    options.standard_input = container(0, 3);
    const auto arguments = plus({"-s", kSize, "-v"}, c.arguments);
    const auto r = twk(arguments, options);
    EXPECT_TRUE(std::regex_match(r.standard_error, std::regex(c.pattern)))
        << joined(arguments) << "\n" << r.standard_error;
  }
}

// ---------------------------------------------------------------------------
// Interrupts

// Interrupted at random moments, a run leaves only whole planes and ends by
// the signal; blocked on a stream that sends nothing more, it ends at once
// with the planes it has.
TEST(TwkInterrupts, LeaveWholePlanesAndEndByTheSignal) {
  test::TempDir dir;
  const std::size_t plane = 1280 * 960;
  const Bytes frame = test::random_bytes(2 * plane, 11);
  {
    Bytes many;
    for (int k = 0; k < 40; ++k) many.insert(many.end(), frame.begin(), frame.end());
    test::write_file(dir / "big.uyvy", many);
  }
  const std::vector<std::string> arguments = {"-s", "1280x960", "-y", "big.uyvy", "-o", "out.y"};
  // The signals are spread over the first three quarters of a whole run, as
  // long as the shorter of two runs takes on this machine.
  auto shortest = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 2; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const auto r = run_twk_binary(dir.path(), arguments);
    shortest = std::min(shortest, std::chrono::steady_clock::now() - started);
    ASSERT_EQ(r.exit_status, 0);
    ASSERT_EQ(fs::file_size(dir / "out.y"), 40 * plane);
  }
  const auto spread = std::chrono::duration_cast<std::chrono::microseconds>(shortest).count() * 3 / 4;
  std::mt19937 random(4321);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    int ended_by_signal = 0;
    for (int run = 0; run < 8; ++run) {
      test::RunOptions options;
      options.signal_number = signal_number;
      options.signal_delay = std::chrono::microseconds(
          static_cast<long long>(random() % static_cast<std::uint64_t>(std::max<long long>(spread, 1))));
      const auto r = run_twk_binary(dir.path(), arguments, options);
      if (r.signal == signal_number) {
        ++ended_by_signal;
        if (fs::exists(dir / "out.y")) {
          EXPECT_EQ(fs::file_size(dir / "out.y") % plane, 0u) << strsignal(signal_number);
        }
      } else {
        EXPECT_EQ(r.exit_status, 0) << "neither the signal nor the end of the input";
        EXPECT_EQ(fs::file_size(dir / "out.y"), 40 * plane);
      }
    }
    EXPECT_GT(ended_by_signal, 0) << strsignal(signal_number);
  }
  test::RunOptions options;
  options.standard_input = test::concat({frame, Bytes(plane, 1)});
  options.standard_input_held_open = true;
  options.signal_number = SIGTERM;
  options.signal_delay = std::chrono::milliseconds(1000);
  options.time_limit = std::chrono::seconds(20);
  const Bytes before = test::read_file(dir / "out.y");
  const auto r = run_twk_binary(dir.path(), {"-s", "1280x960", "-y", "-", "-o", "out.y"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.standard_error, "");
  // Its plane is in by then, unless a slow machine had not read the frame
  // yet: then the old output stands as it was, since -y empties it only
  // once the first plane is ready.
  const Bytes after = test::read_file(dir / "out.y");
  EXPECT_TRUE(after == test::luma_of(frame) || after == before) << after.size() << " bytes";
}

// ---------------------------------------------------------------------------
// Numbers at the top of the range

// The largest numbers the options take reach no arithmetic that overflows:
// a sequence that starts near the top, and a header larger than any file.
TEST_F(Twk, TheLargestNumbersAreHandledWithoutOverflow) {
  write("f9223372036854775806.v", frames[0]);
  write("f0.v", frames[1]);
  auto r = twk({"-s", kSize, "f%d.v", "--start", "9223372036854775806", "--frames", "1", "-o",
                "out.y"});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_error, "");
  EXPECT_EQ(read("out.y"), planes(0, 1));

  r = twk({"-s", kSize, "f%d.v", "--header", "9223372036854775807", "-o", "new.y"});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: 'f0.v' is too short: 36 bytes, where the header and one frame need "
            "9223372036854775843\n");
  EXPECT_FALSE(exists("new.y"));
}

// What a first trial by hand found: each case fails with status 1 before
// anything is written, and its message names the cause.
TEST_F(Twk, FailuresFoundByHandStopBeforeWriting) {
  write("f1.v", frames[1]);
  write("f2.v", frames[2]);
  write("f4.v", frames[4]);
  write(std::string("nl\nname.uyvy"), container(0, 1));
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      // A file of the sequence past its gap is still an input, even with -y.
      {{"-s", kSize, "-y", "f%d.v", "-o", "f4.v"},
       "twk: refusing to overwrite the input file 'f4.v' with the output\n"},
      {{"-s", kSize, "nodir/f%d.v", "-o", "out.y"},
       "twk: cannot read the directory 'nodir/': No such file or directory\n"},
      // Control characters in a name do not break the line or reach a terminal.
      {{"-s", "8x3", "nl\nname.uyvy", "-o", "\x1b[31m"},
       "twk: no frame converted: 'nl\\x0Aname.uyvy' ends before frame 0 is whole (8x3 frames "
       "of 48 bytes after a 0-byte header; the file holds 36 bytes)\n"},
  };
  for (const Case& c : cases) {
    const auto r = twk(c.arguments);
    EXPECT_EQ(r.exit_status, 1) << joined(c.arguments);
    EXPECT_EQ(r.standard_error, c.error) << joined(c.arguments);
  }
  EXPECT_EQ(read("f4.v"), frames[4]);
  EXPECT_FALSE(exists("out.y"));

  // The last number a counter can take is found by the scan.
  write("m9223372036854775807.v", frames[3]);
  const auto r = twk({"-s", kSize, "m%d.v", "-o", "m.y"});
  EXPECT_EQ(r.exit_status, 0) << r.standard_error;
  EXPECT_EQ(read("m.y"), planes(3, 1));
}

}  // namespace
}  // namespace tarnwick
