// The edges of the process, where data is lost if anything is: standard
// descriptors closed at start, readers that leave, file systems that refuse
// to cut a file back, and outputs that name a file the run reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

class ProcessSafety : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::vector<Bytes> frames;

  ProcessSafety() {
    for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(test::random_bytes(kSdFrame, 500 + k));
  }
  // The container in.uyvy and the sequence in0000.uyvy .. in0003.uyvy.
  void write_inputs() {
    test::write_file(dir / "in.uyvy", test::concat({frames[0], frames[1], frames[2], frames[3]}));
    for (std::size_t k = 0; k < 4; ++k)
      test::write_file(dir / ("in000" + std::to_string(k) + ".uyvy"), frames[k]);
  }
  Bytes all_planes() const {
    Bytes all;
    for (const auto& frame : frames) {
      const Bytes plane = test::luma_of(frame);
      all.insert(all.end(), plane.begin(), plane.end());
    }
    return all;
  }
};

const std::vector<std::string> kSingle = {"in", ".uyvy", "out.y", "0"};
const std::vector<std::string> kMulti = {"in", ".uyvy", "out.y", "0", "0", "0", "1", "4"};

// A file the tool opens must never take the place of a closed standard
// descriptor: the output holds the planes and nothing else.
TEST_F(ProcessSafety, ClosedStandardDescriptorsNeverReceiveTheOutput) {
  write_inputs();
  struct Case {
    std::vector<std::string> arguments;
    std::vector<int> closed;
  };
  for (const Case& c : {Case{kMulti, {2}}, Case{kSingle, {1, 2}}, Case{kSingle, {0, 1, 2}}}) {
    test::RunOptions options;
    options.closed_descriptors = c.closed;
    const auto r = run_tarnwick_binary(dir.path(), c.arguments, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(test::read_file(dir / "out.y"), all_planes()) << c.arguments.size() << " arguments";
  }
}

// Log readers come and go (`2>&1 | head -1`); the conversion goes on.
TEST_F(ProcessSafety, StandardErrorWithoutAReaderDoesNotStopTheConversion) {
  write_inputs();
  for (const auto& arguments : {kSingle, kMulti}) {
    test::RunOptions options;
    options.standard_error_reader_gone = true;
    const auto r = run_tarnwick_binary(dir.path(), arguments, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(test::read_file(dir / "out.y"), all_planes());
  }
}

// The reader of an output FIFO takes a few bytes and leaves: the write fails
// and is reported, instead of the process being killed by SIGPIPE.
TEST_F(ProcessSafety, OutputPipeWhoseReaderLeavesIsAFailedWrite) {
  write_inputs();
  ASSERT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0600), 0);
  // Opened before the run, so the tool's open does not wait for a reader.
  const int reader = ::open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::thread leaving_reader([reader] {
    pollfd wait{reader, POLLIN, 0};
    if (::poll(&wait, 1, 30000) == 1) {
      char few[100];
      (void)!::read(reader, few, sizeof few);
    }
    ::close(reader);
  });
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.fifo", "0"});
  leaving_reader.join();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using single-file mode. Seek to frame 0. Header offset 0.",
                   "Reading file in.uyvy", "The output file was opened", "Processing frame 0",
                   "fwrite failed on out.fifo"}));
}

// When the file system refuses the cut back to whole planes, the failed
// write is still reported and the run still fails; what was written stays.
TEST_F(ProcessSafety, RefusedCutBackStillReportsTheFailedWrite) {
  write_inputs();
  auto options = test::with_fault_shim("TARNWICK_TEST_FAIL_CUT_BACK", "1");
  options.file_size_limit = kSdPlane + kSdPlane / 2;
  const auto r = run_tarnwick_binary(dir.path(), kSingle, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using single-file mode. Seek to frame 0. Header offset 0.",
                   "Reading file in.uyvy", "The output file was opened", "Processing frame 0",
                   "Processing frame 1", "fwrite failed on out.y"}));
  const Bytes output = test::read_file(dir / "out.y");
  ASSERT_EQ(output.size(), kSdPlane + kSdPlane / 2);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(kSdPlane)),
            test::luma_of(frames[0]));
}

// An output that is any file the sequence run would read, under its own name
// or through a hard link, is refused and left as it is; an existing file
// that is none of them is replaced.
TEST_F(ProcessSafety, RefusesAnOutputThatIsALaterSequenceFile) {
  write_inputs();
  fs::create_hard_link(dir / "in0002.uyvy", dir / "link.y");
  struct Case {
    std::string output;
    std::string input;
  };
  for (const Case& c : {Case{"in0003.uyvy", "in0003.uyvy"}, Case{"link.y", "in0002.uyvy"},
                        Case{"./in0001.uyvy", "in0001.uyvy"}}) {
    const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", c.output, "0", "1", "0", "1", "4"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.standard_error,
              lines({"Using multi-file mode.", "Refusing to overwrite the input file " + c.input}))
        << c.output;
  }
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_EQ(test::read_file(dir / ("in000" + std::to_string(k) + ".uyvy")), frames[k]);

  test::write_file(dir / "out.y", Bytes(3 * kSdPlane, 7));
  const auto r = run_tarnwick_binary(dir.path(), kMulti);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(test::read_file(dir / "out.y"), all_planes());
}

}  // namespace
}  // namespace tarnwick
