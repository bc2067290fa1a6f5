// The single-file mode, run as a process: exit status, exact standard error,
// empty standard output and the bytes of the output file.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

// Builds the first message a run in this mode prints. It takes the numbers the program is expected
// to parse, not the argument text, so an argument that is left out appears here as 0.
std::string mode_line(int start, int header) {
  return "Using single-file mode. Seek to frame " + std::to_string(start) + ". Header offset " +
         std::to_string(header) + ".";
}

// GoogleTest builds a new fixture for each test, so no file carries over from one test to the
// next. A test puts its input in dir, runs the binary there with relative names, then compares the
// messages and the bytes of the output.
class SingleFileRun : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The two frames are generated with different last arguments, so that an output with frames
  // swapped or repeated does not match.
  const Bytes hd0 = test::random_bytes(kHdFrame, 100);
  const Bytes hd1 = test::random_bytes(kHdFrame, 101);

  // Checks what holds for a run in this mode however it ends: no signal ended it and nothing went
  // to standard output. The exit status and the messages are left to the test.
  void expect_clean(const test::RunResult& r) {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.standard_output, "");
  }
};

TEST_F(SingleFileRun, ThreeArgumentsConvertHdFramesFromByteZero) {
  test::write_file(dir / "in.uyvy", test::concat({hd0, hd1}));
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y"});
  expect_clean(r);
  // Status 1 is the normal end here, even though both frames are converted: the run goes on until
  // a read fails, and the end of the input is such a failure. A frame is announced before it is
  // read, so two frames give three "Processing frame" lines.
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({mode_line(0, 0), "Reading file in.uyvy", "The output file was opened",
                   "Processing frame 0", "Processing frame 1", "Processing frame 2",
                   "fread failed on in.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), test::concat({test::luma_of(hd0), test::luma_of(hd1)}));
}

// SD frames after a header, from a start frame, with half a frame trailing:
// the partial frame is never converted. The ninth argument changes nothing.
TEST_F(SingleFileRun, HeaderStartFrameAndTrailingPartialFrame) {
  std::vector<Bytes> frames;
  for (unsigned k = 0; k < 4; ++k) frames.push_back(test::random_bytes(kSdFrame, 200 + k));
  const Bytes header = test::random_bytes(1024, 7);
  const Bytes half = test::random_bytes(kSdFrame / 2, 9);
  test::write_file(dir / "clip.yuv",
                   test::concat({header, frames[0], frames[1], frames[2], frames[3], half}));
  // Frames are numbered from the start of the clip, not from the start frame. With SD frames of
  // 829440 bytes, frame 2 begins at 1024 + 2 * 829440 = 1659904. Frame 4 is announced too, but
  // only 414720 bytes are left for it, so its read fails.
  const std::string expected_error =
      lines({mode_line(2, 1024), "Reading file clip.yuv", "The output file was opened",
             "Processing frame 2", "Processing frame 3", "Processing frame 4",
             "fread failed on clip.yuv"});
  const Bytes expected_output = test::concat({test::luma_of(frames[2]), test::luma_of(frames[3])});

  // Both argument lists must give the same run. In the second, "abc" in the fourth place selects
  // SD just as "0" does, and "x" in the seventh place does not switch to multi-file mode.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"clip", ".yuv", "out.y", "0", "2", "1024"},
           {"clip", ".yuv", "out.y", "abc", "2", "1024", "x", "3", "anything"}}) {
    const auto r = run_tarnwick_binary(dir.path(), args);
    expect_clean(r);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.standard_error, expected_error);
    EXPECT_EQ(test::read_file(dir / "out.y"), expected_output);
  }
}

TEST_F(SingleFileRun, StartPastTheEndCreatesAnEmptyOutput) {
  test::write_file(dir / "in.uyvy", hd0);
  // The ten old bytes must be gone afterwards, which shows that opening the output empties it even
  // when no frame follows.
  test::write_file(dir / "out.y", Bytes(10, 1));
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "1", "5"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  // Seeking past the end of a regular file succeeds, so the bad start shows only at the first
  // read, after the output has been opened. Frame 5 would begin at byte 20736000 of a file of
  // 4147200 bytes.
  EXPECT_EQ(r.standard_error,
            lines({mode_line(5, 0), "Reading file in.uyvy", "The output file was opened",
                   "Processing frame 5", "fread failed on in.uyvy"}));
  EXPECT_EQ(fs::file_size(dir / "out.y"), 0u);
}

// Unlike a start past the end, a negative position is caught by the seek itself, which comes
// before the output is opened. That order is what keeps the old output.
TEST_F(SingleFileRun, NegativePositionsFailTheSeekAndLeaveTheOutputAlone) {
  test::write_file(dir / "in.uyvy", hd0);
  const Bytes kept{'k', 'e', 'e', 'p'};
  struct Case {
    const char* start;
    const char* header;
    int start_value;
    int header_value;
  };
  // What counts is the sign of start * frame size + header, not of either number alone. In the
  // third case, 1 * 4147200 - 4147201 = -1. In the last, 32-bit arithmetic would wrap the product
  // to 0 and the sum to 2147483647, a valid-looking position; 64-bit arithmetic keeps it negative.
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit int.
  for (const Case& c : {Case{"-1", "0", -1, 0}, Case{"0", "-1", 0, -1},
                        Case{"1", "-4147201", 1, -4147201},
                        Case{"-2147483648", "2147483647", -2147483647 - 1, 2147483647}}) {
    // Written anew for each case, so that damage done by one case cannot affect the next.
    test::write_file(dir / "out.y", kept);
    const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "1", c.start, c.header});
    expect_clean(r);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.standard_error, lines({mode_line(c.start_value, c.header_value),
                                       "Reading file in.uyvy", "fseek failed on in.uyvy"}));
    EXPECT_EQ(test::read_file(dir / "out.y"), kept);
  }
  // A position that is negative creates no output either.
  fs::remove(dir / "out.y");
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "1", "-3"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(fs::exists(dir / "out.y"));
}

// The input has to be opened before the output: opening the output first would empty it before the
// missing input is noticed.
TEST_F(SingleFileRun, MissingInputLeavesAnExistingOutputUntouched) {
  const Bytes kept{1, 2, 3};
  test::write_file(dir / "out.y", kept);
  const auto r = run_tarnwick_binary(dir.path(), {"absent", ".uyvy", "out.y"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({mode_line(0, 0), "Reading file absent.uyvy", "Could not open absent.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), kept);
}

// An output that cannot be created is a failure (status 1), and no frame is read.
TEST_F(SingleFileRun, OutputThatCannotBeCreatedIsAFailure) {
  test::write_file(dir / "in.uyvy", hd0);
  // The parent directories do not exist and the program does not make them, so opening the output
  // fails after the input has been found.
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "no/such/dir/out.y"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, lines({mode_line(0, 0), "Reading file in.uyvy",
                                     "The output file was not opened"}));
}

// A plane that cannot be written whole stops the run at once with a message;
// the output keeps exactly the planes written whole before.
TEST_F(SingleFileRun, ShortWriteStopsAndCutsTheOutputBackToWholePlanes) {
  test::write_file(dir / "in.uyvy", test::concat({hd0, hd1, hd0}));
  test::RunOptions limited;
  // One and a half planes: the first plane fits and the second is cut in the middle, leaving half
  // a plane to be removed. On POSIX systems a write beyond the limit can also raise SIGXFSZ, which
  // ends a process by default, so the signal check in expect_clean matters here.
  limited.file_size_limit = kHdPlane + kHdPlane / 2;
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y"}, limited);
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  // The input holds three frames, and the missing "Processing frame 2" shows that the run stops at
  // the failed write instead of trying the next frame.
  EXPECT_EQ(r.standard_error,
            lines({mode_line(0, 0), "Reading file in.uyvy", "The output file was opened",
                   "Processing frame 0", "Processing frame 1", "fwrite failed on out.y"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), test::luma_of(hd0));
}

// On Linux, /dev/full opens normally but fails writes with "no space left". The error must surface
// before frame 1 is announced, so it may not stay hidden in a buffer until a later write or the
// close.
TEST_F(SingleFileRun, FullDeviceStopsAtTheFirstPlane) {
  test::write_file(dir / "in.uyvy", test::concat({hd0, hd1}));
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "/dev/full"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({mode_line(0, 0), "Reading file in.uyvy", "The output file was opened",
                   "Processing frame 0", "fwrite failed on /dev/full"}));
}

// A directory opens but yields no frame: the run ends at the first read.
// The read fails rather than ends, so the reason follows the message.
TEST_F(SingleFileRun, InputThatIsADirectoryEndsAtTheFirstRead) {
  fs::create_directory(dir / "d.uyvy");
  const auto r = run_tarnwick_binary(dir.path(), {"d", ".uyvy", "out.y"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({mode_line(0, 0), "Reading file d.uyvy", "The output file was opened",
                   "Processing frame 0", "fread failed on d.uyvy", "d.uyvy: Is a directory"}));
  EXPECT_EQ(fs::file_size(dir / "out.y"), 0u);
}

// The output may not be the input under any spelling; both stay untouched.
TEST_F(SingleFileRun, RefusesToOverwriteTheInput) {
  const Bytes input = test::concat({hd0, hd1});
  test::write_file(dir / "in.uyvy", input);
  // A relative link target is resolved from the directory of the link, so this points to the input
  // beside it.
  fs::create_symlink("in.uyvy", dir / "soft.y");
  // A hard link is a second name for the same file, with no path leading back to the first, so
  // comparing or resolving names cannot detect it.
  fs::create_hard_link(dir / "in.uyvy", dir / "hard.y");
  for (const std::string& output : std::vector<std::string>{
           "in.uyvy", "./in.uyvy", "soft.y", "hard.y", (dir / "in.uyvy").string()}) {
    const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", output, "1", "1"});
    expect_clean(r);
    EXPECT_EQ(r.exit_status, 1) << output;
    EXPECT_EQ(r.standard_error, lines({mode_line(1, 0), "Reading file in.uyvy",
                                       "Refusing to overwrite the input file in.uyvy"}))
        << output;
    // Checked after each spelling, so a failure names the one that damaged the input.
    EXPECT_EQ(test::read_file(dir / "in.uyvy"), input) << output;
  }
  // Refusing must also leave the link itself in place, not replace it with a regular file.
  EXPECT_TRUE(fs::is_symlink(dir / "soft.y"));
}

// Names longer than 99 characters and names holding format directives reach
// the file system and the messages unchanged.
TEST_F(SingleFileRun, LongNamesAndPercentSignsAreUsedAsTheyAre) {
  // Two levels of 70 characters pass 99 in total while each stays below the usual limit of 255 for
  // one name.
  const std::string deep = std::string(70, 'd') + "/" + std::string(70, 'e');
  fs::create_directories(dir / deep);
  // If the name were used as a format string, %s and %n would make printf access arguments that do
  // not exist.
  const std::string prefix = deep + "/%s%n%d";
  test::write_file(dir / (prefix + ".uyvy"), hd0);
  const auto r = run_tarnwick_binary(dir.path(), {prefix, ".uyvy", "%s.y"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  const std::string name = prefix + ".uyvy";
  EXPECT_EQ(r.standard_error,
            lines({mode_line(0, 0), "Reading file " + name, "The output file was opened",
                   "Processing frame 0", "Processing frame 1", "fread failed on " + name}));
  EXPECT_EQ(test::read_file(dir / "%s.y"), test::luma_of(hd0));
}

// Positions are 64-bit: HD frame 1040 starts past 2^32 in a sparse file.
TEST_F(SingleFileRun, StartFramePastFourGibibytes) {
  const std::int64_t header = 1024;
  const std::int64_t start = 1040;
  // 1040 * 4147200 + 1024 = 4313089024, which is above 2^32 = 4294967296. An offset cut to 32 bits
  // would be 18121728, inside the hole, where the run would read zeros instead of hd1.
  const std::int64_t position = start * kHdGeometry.frame_bytes + header;
  ASSERT_GT(position, std::int64_t{1} << 32);
  {
    const int fd = ::open((dir / "big.uyvy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing only at this position leaves a hole before it, so the file needs little disk space
    // where the file system supports sparse files.
    ASSERT_EQ(::pwrite(fd, hd1.data(), hd1.size(), static_cast<off_t>(position)),
              static_cast<ssize_t>(hd1.size()));
    // Extends the file to exactly two frames after the position. Frame 1041 is then a hole that
    // reads as zeros, which gives the all-zero second plane expected below, and frame 1042 meets
    // the end.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(position) + 2 * kHdGeometry.frame_bytes), 0);
    ASSERT_EQ(::close(fd), 0);
  }
  const auto r = run_tarnwick_binary(dir.path(), {"big", ".uyvy", "out.y", "1", "1040", "1024"});
  expect_clean(r);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({mode_line(1040, 1024), "Reading file big.uyvy", "The output file was opened",
                   "Processing frame 1040", "Processing frame 1041", "Processing frame 1042",
                   "fread failed on big.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), test::concat({test::luma_of(hd1), Bytes(kHdPlane, 0)}));
}

}  // namespace
}  // namespace tarnwick
