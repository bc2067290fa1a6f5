// The sequence mode, run as a process: exit status, exact standard error,
// empty standard output and the bytes of the output file.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

// Runs the tool in sequence mode inside a temporary directory and checks its messages, its status
// and the luma planes it leaves. A test writes numbered files with write_sequence_file, starts the
// process through run, then compares the output with what planes builds from the same frames. The
// frames vector joins the two: write_sequence_file fills it and planes only indexes it, so the
// files must be written first. The expected status is 1 even when every file converts, because a
// run goes on until a number has no file or something fails.
class MultiFileRun : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::vector<Bytes> frames;

  // Writes sequence file `name` holding a header of `header` bytes, frame k
  // of the fixture, and `surplus` more bytes.
  void write_sequence_file(const std::string& name, std::size_t header, std::size_t k,
                           std::size_t surplus = 0) {
    // Frames are made on demand up to index k, each seeded with 300 plus its own index, so a frame
    // holds the same bytes whatever the order of the calls. Asking for k = 2 on an empty vector
    // makes frames 0, 1 and 2 from seeds 300, 301 and 302.
    while (frames.size() <= k)
      frames.push_back(test::random_bytes(kSdFrame, static_cast<std::uint32_t>(300 + frames.size())));
    // The constant filler around the random frame makes a read from a wrong offset show up as a
    // plane that differs from the expected one.
    test::write_file(dir / name, test::concat({Bytes(header, 0xEE), frames[k], Bytes(surplus, 0x55)}));
  }
  // Joins the luma planes in the order of ks, which is the order the output must have. Each index
  // must already be below frames.size(), since operator[] neither creates nor checks an element.
  Bytes planes(const std::vector<std::size_t>& ks) {
    Bytes all;
    for (std::size_t k : ks) {
      const Bytes plane = test::luma_of(frames[k]);
      all.insert(all.end(), plane.begin(), plane.end());
    }
    return all;
  }
  // Fixes the prefix, the extension, SD (fourth argument 0) and sequence mode (seventh argument
  // 1). Tests that leave out the digits or need special run options call run_tarnwick_binary
  // directly and check the status themselves.
  test::RunResult run(const std::string& start, const std::string& header, const std::string& digits,
                      const std::string& output = "out.y") {
    auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", output, "0", start, header, "1", digits});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.standard_output, "");
    // A complete conversion ends with status 1 too, so only the messages and the output bytes tell
    // one ending from another.
    EXPECT_EQ(r.exit_status, 1);
    return r;
  }
};

// Headers are skipped, surplus bytes after a frame ignored, and the run ends
// at the first number that names no file.
TEST_F(MultiFileRun, ConvertsTheSequenceUpToTheFirstMissingNumber) {
  write_sequence_file("in0020123.uyvy", 1024, 0);
  // The surplus sits in the middle file, so carrying those 777 bytes over into the next read would
  // spoil the third plane.
  write_sequence_file("in0020124.uyvy", 1024, 1, 777);
  write_sequence_file("in0020125.uyvy", 1024, 2);
  const auto r = run("20123", "1024", "7");
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened",
                   "Processing frame 20123", "Reading file in0020123.uyvy",
                   "Processing frame 20124", "Reading file in0020124.uyvy",
                   "Processing frame 20125", "Reading file in0020125.uyvy",
                   "Processing frame 20126", "Reading file in0020126.uyvy",
                   "Could not open in0020126.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0, 1, 2}));
}

TEST_F(MultiFileRun, EighthArgumentAbsentMeansSevenDigits) {
  write_sequence_file("in0000003.uyvy", 0, 0);
  // run() cannot be used here because it passes a digits argument each time. With seven arguments,
  // start number 3 must become 0000003.
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "3", "0", "1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0}));
}

TEST_F(MultiFileRun, GapEndsTheRun) {
  write_sequence_file("in01.uyvy", 0, 0);
  write_sequence_file("in02.uyvy", 0, 1);
  // Number 3 is absent while 4 exists, so a run that skipped the gap would add frame 2 to the
  // output.
  write_sequence_file("in04.uyvy", 0, 2);
  const auto r = run("1", "0", "2");
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 1",
                   "Reading file in01.uyvy", "Processing frame 2", "Reading file in02.uyvy",
                   "Processing frame 3", "Reading file in03.uyvy", "Could not open in03.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0, 1}));
}

// The output is created (emptied) before the first sequence file is opened.
TEST_F(MultiFileRun, MissingFirstFileLeavesAnEmptyOutput) {
  // The five old bytes make the emptying visible: a size of 0 at the end means the run truncated
  // an existing file, not just that it wrote nothing.
  test::write_file(dir / "out.y", Bytes(5, 9));
  const auto r = run("0", "0", "7");
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "Could not open in0000000.uyvy"}));
  EXPECT_EQ(fs::file_size(dir / "out.y"), 0u);
}

TEST_F(MultiFileRun, ShortFileKeepsTheEarlierPlanes) {
  write_sequence_file("in0000000.uyvy", 16, 0);
  // One byte less than header plus frame: the whole frame is required, and no partial plane may
  // follow the first one.
  test::write_file(dir / "in0000001.uyvy", Bytes(16 + kSdFrame - 1, 1));
  const auto r = run("0", "16", "7");
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "Processing frame 1",
                   "Reading file in0000001.uyvy", "fread failed on in0000001.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0}));
}

TEST_F(MultiFileRun, UnreadableSecondFileStopsTheRun) {
  write_sequence_file("in0000000.uyvy", 0, 0);
  // On Linux a directory can be opened for reading, but reading from it fails. The failure
  // therefore comes at the read, and the system's reason follows on a line of its own, unlike the
  // short file above, which has no such reason.
  fs::create_directory(dir / "in0000001.uyvy");
  const auto r = run("0", "0", "7");
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "Processing frame 1",
                   "Reading file in0000001.uyvy", "fread failed on in0000001.uyvy",
                   "in0000001.uyvy: Is a directory"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0}));
}

TEST_F(MultiFileRun, NegativeHeaderFailsTheSeek) {
  write_sequence_file("in0000000.uyvy", 0, 0);
  // Seeking to offset -1 is an error, and by then the output has already been created, so it stays
  // behind empty.
  const auto r = run("0", "-1", "7");
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "fseek failed on in0000000.uyvy"}));
  EXPECT_EQ(fs::file_size(dir / "out.y"), 0u);
}

// A counter that its width cannot hold stops the run silently, before any
// sequence file is opened: too narrow, zero, negative, or wider than any name.
TEST_F(MultiFileRun, CounterThatDoesNotFitStopsSilently) {
  // This file carries the plain five-digit number, so a run that ignored the width 4 and used the
  // number as it is would find it and print a "Reading file" line.
  write_sequence_file("in20123.uyvy", 0, 0);
  for (const char* digits : {"4", "0", "-1", "-2147483648", "256", "2147483647"}) {
    const auto r = run("20123", "0", digits);
    EXPECT_EQ(r.standard_error, lines({"Using multi-file mode.", "The output file was opened",
                                       "Processing frame 20123"}))
        << digits;
    EXPECT_EQ(fs::file_size(dir / "out.y"), 0u);
  }
}

TEST_F(MultiFileRun, WideCountersNameLongFiles) {
  // 119 zeros and one digit fill the width of 120, giving a name of 2 + 120 + 5 = 127 characters,
  // within the 255 that common Linux file systems allow.
  const std::string name = "in" + std::string(119, '0') + "1.uyvy";
  write_sequence_file(name, 0, 0);
  const auto r = run("1", "0", "120");
  const std::string next = "in" + std::string(119, '0') + "2.uyvy";
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 1",
                   "Reading file " + name, "Processing frame 2", "Reading file " + next,
                   "Could not open " + next}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0}));
}

// The counter goes on past the 32-bit range as the next integer.
TEST_F(MultiFileRun, CounterPassesTheThirtyTwoBitRange) {
  write_sequence_file("in2147483647.uyvy", 0, 0);
  write_sequence_file("in2147483648.uyvy", 0, 1);
  // 2147483647 is the largest signed 32-bit value and already fills all ten digits. A counter that
  // wrapped would turn negative instead of reaching the second file.
  const auto r = run("2147483647", "0", "10");
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened",
                   "Processing frame 2147483647", "Reading file in2147483647.uyvy",
                   "Processing frame 2147483648", "Reading file in2147483648.uyvy",
                   "Processing frame 2147483649", "Reading file in2147483649.uyvy",
                   "Could not open in2147483649.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0, 1}));
}

TEST_F(MultiFileRun, NegativeCountersKeepTheirSignAfterTheZeros) {
  // The sign counts towards the width: -2 in seven places is five zeros and then "-2". Counting up
  // crosses zero, so the run reads -2, -1 and 0 and stops at 1.
  write_sequence_file("in00000-2.uyvy", 0, 0);
  write_sequence_file("in00000-1.uyvy", 0, 1);
  write_sequence_file("in0000000.uyvy", 0, 2);
  const auto r = run("-2", "0", "7");
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0, 1, 2}));
  EXPECT_NE(r.standard_error.find("Could not open in0000001.uyvy\n"), std::string::npos);
}

TEST_F(MultiFileRun, RefusesToOverwriteTheFirstSequenceFile) {
  write_sequence_file("in0000000.uyvy", 0, 0);
  const Bytes original = test::read_file(dir / "in0000000.uyvy");
  fs::create_symlink("in0000000.uyvy", dir / "soft.y");
  // Three spellings of one file: its name, a path with "./" and a symbolic link. Comparing the
  // names as text would catch just the first.
  for (const std::string output : {"in0000000.uyvy", "./in0000000.uyvy", "soft.y"}) {
    const auto r = run("0", "0", "7", output);
    // The message gives the input's name even when the output was spelled otherwise, and no
    // "opened" line comes before it: the check must precede the opening, which would empty the
    // file.
    EXPECT_EQ(r.standard_error, lines({"Using multi-file mode.",
                                       "Refusing to overwrite the input file in0000000.uyvy"}))
        << output;
    EXPECT_EQ(test::read_file(dir / "in0000000.uyvy"), original);
  }
}

// The files read ahead are opened only for the hint: a run over more files
// than the descriptor limit allows converts every one of them.
TEST_F(MultiFileRun, ReadAheadKeepsNoDescriptorOpen) {
  constexpr std::size_t kFiles = 24;
  std::vector<std::size_t> all;
  for (std::size_t k = 0; k < kFiles; ++k) {
    write_sequence_file("in" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".uyvy", 8, k);
    all.push_back(k);
  }
  test::RunOptions options;
  // 16 descriptors are fewer than the 24 files, so keeping one open for each file would exhaust
  // the limit before the end.
  options.descriptor_limit = 16;
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "0", "8", "1", "2"},
                                     options);
  EXPECT_EQ(r.exit_status, 1);
  const std::string tail = lines({"Processing frame 24", "Reading file in24.uyvy",
                                  "Could not open in24.uyvy"});
  // Guards the subtraction below: with a shorter text it would wrap around and substr would throw.
  ASSERT_GE(r.standard_error.size(), tail.size());
  EXPECT_EQ(r.standard_error.substr(r.standard_error.size() - tail.size()), tail);
  EXPECT_EQ(test::read_file(dir / "out.y"), planes(all));
}

TEST_F(MultiFileRun, OutputThatCannotBeCreatedIsAFailure) {
  write_sequence_file("in0000000.uyvy", 0, 0);
  // The directory "missing" does not exist, so creating the output fails and no frame is begun.
  const auto r = run("0", "0", "7", "missing/out.y");
  EXPECT_EQ(r.standard_error, lines({"Using multi-file mode.", "The output file was not opened"}));
}

TEST_F(MultiFileRun, ShortWriteStopsAndKeepsWholePlanes) {
  for (std::size_t k = 0; k < 3; ++k) write_sequence_file("in000000" + std::to_string(k) + ".uyvy", 0, k);
  // /dev/full is a Linux device that opens normally and refuses writes for lack of space, so the
  // run stops at the first plane.
  auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "/dev/full", "0", "0", "0", "1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "fwrite failed on /dev/full"}));
  test::RunOptions limited;
  // Room for one and a half planes: the first fits and the second breaks off halfway.
  limited.file_size_limit = kSdPlane + kSdPlane / 2;
  r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "0", "0", "1"}, limited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "Processing frame 1",
                   "Reading file in0000001.uyvy", "fwrite failed on out.y"}));
  // The half plane must be gone again, since the comparison covers the whole file and expects
  // exactly one plane.
  EXPECT_EQ(test::read_file(dir / "out.y"), planes({0}));
}

}  // namespace
}  // namespace tarnwick
