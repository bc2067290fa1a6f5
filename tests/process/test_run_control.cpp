// The entry point as a process: the argument count, the usage, the mode
// choice, failures to close, and memory that cannot be obtained.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

// Starts the tool as a process and checks how it picks its course and how it ends: the usage text,
// the mode chosen, closes that fail and buffers that cannot be obtained. Each test builds its own
// temporary directory, runs the binary there and compares standard error as a whole, so the order
// of the messages is tested along with their wording. Failing closes are brought about through a
// fault shim and the lack of memory through a limit in the run options. The usage must match this
// constant to the byte, including its blank lines and final newline.
const std::string kUsage =
    "usage: Tarnwick input_filename_prefix input_filename_ext output_file HD/SD(1/0) "
    "[start_frame (Default 0)] [header size (in bytes) (Default 0)] [Single/Multi file "
    "(0/1)(Default single)] [no. digits in counter (Default 7)]\n\ne.g. Create a single "
    "Y-only file from the 345th frame of a single 1080line UYVY file sequence, with 1024 byte "
    "header. Tarnwick input .uyvy output.y 1 345 1024\n\ne.g. Create a single Y-only file "
    "from the 20123rd frame of a 1080line UYVY multi-file sequence, with 1024 byte headers, "
    "and seven digits in the counter. Tarnwick input .uyvy output.y 1 20123 1024 1 7\n";

// The parameter is the number of arguments passed to the tool.
class WrongArgumentCount : public ::testing::TestWithParam<int> {};

TEST_P(WrongArgumentCount, PrintsTheUsageAndTouchesNothing) {
  test::TempDir dir;
  test::write_file(dir / "in.uyvy", Bytes(100, 0));
  std::vector<std::string> args;
  // The first three arguments would make a valid command, and the input exists, so with 10 or 11
  // arguments the count alone is reason to refuse.
  for (int i = 0; i < GetParam(); ++i) args.push_back(i == 0 ? "in" : i == 1 ? ".uyvy" : "out.y");
  const auto r = run_tarnwick_binary(dir.path(), args);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_output, "");
  EXPECT_EQ(r.standard_error, kUsage);
  EXPECT_FALSE(fs::exists(dir / "out.y"));
}

// 0 to 2 fall short of the three arguments the Memory test runs with; 10 and 11 exceed the eight
// the usage names.
INSTANTIATE_TEST_SUITE_P(Counts, WrongArgumentCount, ::testing::Values(0, 1, 2, 10, 11));

// The seventh argument picks the mode: non-zero numbers select the sequence mode.
TEST(ModeChoice, SeventhArgumentSelectsTheMode) {
  // The directory stays without input files, so both runs stop at opening, and the name they tried
  // shows the mode: in0000000.uyvy for the sequence, in.uyvy for the single file.
  test::TempDir dir;
  const auto multi = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "1", "0", "0", "5"});
  EXPECT_EQ(multi.standard_error, lines({"Using multi-file mode.", "The output file was opened",
                                         "Processing frame 0", "Reading file in0000000.uyvy",
                                         "Could not open in0000000.uyvy"}));
  // "x" is not a number and counts as zero, which selects single-file mode. Here the input is
  // opened before the output, so no line about the output appears, while sequence mode opens the
  // output first.
  const auto single = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "1", "0", "0", "x"});
  EXPECT_EQ(single.standard_error,
            lines({"Using single-file mode. Seek to frame 0. Header offset 0.",
                   "Reading file in.uyvy", "Could not open in.uyvy"}));
}

// Options for a run in which closing the named file fails. Callers pass the file name with a
// leading slash, and the tests expect the closes of other files to succeed.
test::RunOptions failing_close_of(const std::string& suffix) {
  return test::with_fault_shim("TARNWICK_TEST_FAIL_CLOSE", suffix);
}

// A failed close of the output is reported after every other message, and
// the run fails even though every plane was written.
TEST(CloseFailure, FailedOutputCloseIsReportedInBothModes) {
  test::TempDir dir;
  const Bytes frame = test::random_bytes(static_cast<std::size_t>(kSdGeometry.frame_bytes), 5);
  test::write_file(dir / "in.uyvy", frame);
  test::write_file(dir / "in0000000.uyvy", frame);
  // The file holds one frame, so the failed read at frame 1 is the ordinary end of the input. The
  // close comes after it, which puts its message last.
  const auto single =
      run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0"}, failing_close_of("/out.y"));
  EXPECT_EQ(single.exit_status, 1);
  EXPECT_EQ(single.standard_error,
            lines({"Using single-file mode. Seek to frame 0. Header offset 0.",
                   "Reading file in.uyvy", "The output file was opened", "Processing frame 0",
                   "Processing frame 1", "fread failed on in.uyvy",
                   "The output file was not closed"}));
  const auto multi = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "0", "0", "1"},
                                         failing_close_of("/out.y"));
  EXPECT_EQ(multi.exit_status, 1);
  EXPECT_EQ(multi.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "Processing frame 1",
                   "Reading file in0000001.uyvy", "Could not open in0000001.uyvy",
                   "The output file was not closed"}));
  // Both runs write to out.y, so these are the bytes of the sequence run, which came second.
  EXPECT_EQ(test::read_file(dir / "out.y"), test::luma_of(frame));
}

// A failed close of a sequence file is reported, and its plane still written.
TEST(CloseFailure, FailedSequenceFileCloseIsReportedAndTheRunGoesOn) {
  test::TempDir dir;
  const Bytes frame = test::random_bytes(static_cast<std::size_t>(kSdGeometry.frame_bytes), 6);
  test::write_file(dir / "in0000000.uyvy", frame);
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "0", "0", "1"},
                                     failing_close_of("/in0000000.uyvy"));
  EXPECT_EQ(r.exit_status, 1);
  // The close is reported between the reading of frame 0 and the start of frame 1, so each
  // sequence file is closed before the next is begun, and a failure there does not end the run.
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "The input file was not closed",
                   "Processing frame 1", "Reading file in0000001.uyvy",
                   "Could not open in0000001.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), test::luma_of(frame));
}

// When the output cannot be created the input is closed and that close examined.
TEST(CloseFailure, FailedInputCloseAfterAnOutputThatWasNotOpened) {
  test::TempDir dir;
  // Eight bytes are far less than a frame, but nothing is read: the output fails first, because
  // its directory does not exist.
  test::write_file(dir / "in.uyvy", Bytes(8, 0));
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "missing/out.y"},
                                     failing_close_of("/in.uyvy"));
  EXPECT_EQ(r.exit_status, 1);
  // The input was opened before the output was tried, so it still has to be closed on this path,
  // and a failure there gets its own line after the first one.
  EXPECT_EQ(r.standard_error,
            lines({"Using single-file mode. Seek to frame 0. Header offset 0.",
                   "Reading file in.uyvy", "The output file was not opened",
                   "The input file was not closed"}));
}

TEST(Memory, BuffersThatCannotBeObtainedAreReported) {
#if TARNWICK_SANITIZED
  // Skipped in sanitized builds, so the limit below is applied only to an ordinary binary.
  GTEST_SKIP() << "the sanitizer runtime cannot start under a small memory limit";
#else
  test::TempDir dir;
  test::RunOptions options;
  options.data_size_limit = 1024 * 1024;  // less than one HD plane
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  // This is the entire output, without a mode line. The directory has no in.uyvy either, and no
  // complaint about that appears, so the buffers are obtained before any file is opened.
  EXPECT_EQ(r.standard_error, "Could not allocate the frame buffers\n");
  EXPECT_FALSE(fs::exists(dir / "out.y"));
#endif
}

}  // namespace
}  // namespace tarnwick
