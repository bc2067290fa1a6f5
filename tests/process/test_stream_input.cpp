// Inputs that cannot seek (a FIFO, standard input as a pipe) give the same
// status, messages and output bytes as a regular file holding the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "file_layer.hpp"
#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct StreamCase {
  const char* what;
  Bytes content;
  std::string start;
  std::string header;
  std::size_t piece;  // bytes per write of the stream's writer
};

class StreamInput : public ::testing::TestWithParam<StreamCase> {
 protected:
  test::TempDir dir;

  // The run on a regular file holding the same bytes, and its output.
  std::pair<test::RunResult, std::optional<Bytes>> oracle(const StreamCase& c) {
    test::write_file(dir / "file.uyvy", c.content);
    auto r = run_tarnwick_binary(dir.path(), {"file", ".uyvy", "file.y", "0", c.start, c.header});
    std::optional<Bytes> output;
    if (fs::exists(dir / "file.y")) output = test::read_file(dir / "file.y");
    return {r, output};
  }

  void expect_same(const std::pair<test::RunResult, std::optional<Bytes>>& expected,
                   const test::RunResult& r, const std::string& name, const std::string& output) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.standard_output, "");
    EXPECT_EQ(r.exit_status, expected.first.exit_status);
    EXPECT_EQ(r.standard_error, replace_all(expected.first.standard_error, "file.uyvy", name));
    EXPECT_EQ(fs::exists(dir / output), expected.second.has_value());
    if (expected.second && fs::exists(dir / output)) {
      EXPECT_EQ(test::read_file(dir / output), *expected.second);
    }
  }
};

TEST_P(StreamInput, FifoBehavesAsARegularFileOfTheSameBytes) {
  const StreamCase& c = GetParam();
  const auto expected = oracle(c);
  test::FifoWriter writer(dir / "fifo.uyvy", c.content, c.piece);
  const auto r = run_tarnwick_binary(dir.path(), {"fifo", ".uyvy", "fifo.y", "0", c.start, c.header});
  expect_same(expected, r, "fifo.uyvy", "fifo.y");
}

TEST_P(StreamInput, StandardInputPipeBehavesAsARegularFileOfTheSameBytes) {
  const StreamCase& c = GetParam();
  const auto expected = oracle(c);
  test::RunOptions options;
  options.standard_input = c.content;
  options.input_piece = c.piece;
  const auto r = run_tarnwick_binary(dir.path(), {"/dev/stdin", "", "stdin.y", "0", c.start, c.header},
                                     options);
  expect_same(expected, r, "/dev/stdin", "stdin.y");
}

std::vector<Bytes> sd_frames(std::uint32_t seed, std::size_t count) {
  std::vector<Bytes> frames;
  for (std::size_t k = 0; k < count; ++k)
    frames.push_back(test::random_bytes(kSdFrame, seed + static_cast<std::uint32_t>(k)));
  return frames;
}

const std::vector<Bytes> kFrames = sd_frames(900, 4);

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInput,
    ::testing::Values(
        // Header and two start frames are skipped by reading.
        StreamCase{"skip_header_and_frames",
                   test::concat({Bytes(1000, 0xAB), kFrames[0], kFrames[1], kFrames[2], kFrames[3]}),
                   "2", "1000", 65536},
        // Odd-sized writes end between the two bytes of a pixel; half a frame trails.
        StreamCase{"odd_pieces_and_partial_frame",
                   test::concat({Bytes(7, 1), kFrames[0], kFrames[1], Bytes(kSdFrame / 2, 2)}),
                   "0", "7", 4097},
        StreamCase{"one_byte_pieces", test::concat({Bytes(3, 1), kFrames[2]}), "0", "3", 1},
        StreamCase{"start_past_the_end", test::concat({kFrames[0], kFrames[1]}), "5", "0", 65536},
        StreamCase{"negative_position", kFrames[0], "-1", "0", 65536},
        StreamCase{"empty_stream", Bytes{}, "0", "0", 65536}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

// A pipe hands the frame over in pieces of odd sizes, so reads end between
// the two bytes of a pixel; the plane must still be exact.
TEST(ReadFrameLuma, ReassemblesPixelsSplitAcrossReads) {
  const FrameGeometry g = kSdGeometry;
  const Bytes frame = test::random_bytes(static_cast<std::size_t>(g.frame_bytes), 11);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0, piece = 1;
    while (done < frame.size()) {
      const std::size_t n = std::min(piece, frame.size() - done);
      if (::write(fds[1], frame.data() + done, n) != static_cast<ssize_t>(n)) break;
      done += n;
      piece = piece * 3 + 2;  // 1, 5, 17, 53, ... all odd
      if (piece > 70001) piece = 1;
    }
    ::close(fds[1]);
  });
  FrameBuffers buffers;
  ASSERT_TRUE(allocate_frame_buffers(buffers));
  InputFile input;
  ASSERT_TRUE(input.open("/dev/fd/" + std::to_string(fds[0])));
  const bool whole = read_frame_luma(input, buffers, g);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(whole);
  const Bytes plane(buffers.plane.get(), buffers.plane.get() + g.luma_bytes);
  EXPECT_EQ(plane, test::luma_of(frame));
}

TEST(ReadFrameLuma, ReportsAFrameCutShort) {
  const Bytes partial = test::random_bytes(static_cast<std::size_t>(kSdGeometry.frame_bytes) - 1, 3);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    (void)!::write(fds[1], partial.data(), partial.size());
    ::close(fds[1]);
  });
  FrameBuffers buffers;
  ASSERT_TRUE(allocate_frame_buffers(buffers));
  InputFile input;
  ASSERT_TRUE(input.open("/dev/fd/" + std::to_string(fds[0])));
  EXPECT_FALSE(read_frame_luma(input, buffers, kSdGeometry));
  writer.join();
  ::close(fds[0]);
}

// A numbered sequence whose files are FIFOs: each header is skipped by
// reading, and the planes are those of the frames.
TEST(StreamSequence, SequenceFilesThatAreFifos) {
  test::TempDir dir;
  const Bytes header(100, 0xEE);
  std::vector<std::unique_ptr<test::FifoWriter>> writers;
  for (std::size_t k = 0; k < 3; ++k)
    writers.push_back(std::make_unique<test::FifoWriter>(
        dir / ("in0" + std::to_string(k) + ".uyvy"), test::concat({header, kFrames[k]}), 4097));
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "0", "100", "1", "2"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in00.uyvy", "Processing frame 1", "Reading file in01.uyvy",
                   "Processing frame 2", "Reading file in02.uyvy", "Processing frame 3",
                   "Reading file in03.uyvy", "Could not open in03.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"),
            test::concat({test::luma_of(kFrames[0]), test::luma_of(kFrames[1]),
                          test::luma_of(kFrames[2])}));
}

// A stream can report its end and then go on: a terminal's end of input
// (Ctrl-D), a FIFO whose writer closes while another is about to open it.
// An end met while skipping to the start position is final, as the end of a
// regular file positioned past it is: nothing more is read, though the stream
// would deliver more. The shim makes the first read from the FIFO report that
// end; the writer has the whole input ready behind it.
struct EarlyEndCase {
  const char* what;
  const char* fifo;
  std::vector<std::string> arguments;
  std::string standard_error;
};

class EarlyStreamEnd : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyStreamEnd, AnEndMetWhileSkippingIsFinal) {
  const EarlyEndCase& c = GetParam();
  test::TempDir dir;
  test::FifoWriter writer(dir / c.fifo, test::concat({Bytes(1000, 0xAB), kFrames[0], kFrames[1]}));
  const auto r = run_tarnwick_binary(dir.path(), c.arguments,
                                     test::with_fault_shim("TARNWICK_TEST_EARLY_STREAM_END", "1"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_output, "");
  EXPECT_EQ(r.standard_error, c.standard_error);
  ASSERT_TRUE(fs::exists(dir / "out.y"));
  EXPECT_EQ(test::read_file(dir / "out.y").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyStreamEnd,
    ::testing::Values(
        EarlyEndCase{"container", "fifo.uyvy", {"fifo", ".uyvy", "out.y", "0", "1", "1000"},
                     lines({"Using single-file mode. Seek to frame 1. Header offset 1000.",
                            "Reading file fifo.uyvy", "The output file was opened",
                            "Processing frame 1", "fread failed on fifo.uyvy"})},
        EarlyEndCase{"sequence", "in00.uyvy", {"in", ".uyvy", "out.y", "0", "0", "1000", "1", "2"},
                     lines({"Using multi-file mode.", "The output file was opened",
                            "Processing frame 0", "Reading file in00.uyvy",
                            "fread failed on in00.uyvy"})}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

}  // namespace
}  // namespace tarnwick
