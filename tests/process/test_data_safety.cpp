// Runs that would otherwise lose or misreport data: an output that is a
// sequence file, standard descriptors closed at start and named, failures
// that look like the normal end, sockets on standard input, positions no
// file system can seek to, and interrupting signals; for twk also standard
// input left part-read, outputs named as files of the input's pattern,
// inputs that end inside a frame, files left without their plane, two runs
// creating one output, and the standard descriptors under other names.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

const std::string kSingleStart = "Using single-file mode. Seek to frame 0. Header offset 0.";

class DataSafety : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::vector<Bytes> frames;

  DataSafety() {
    for (std::uint32_t k = 0; k < 3; ++k) frames.push_back(test::random_bytes(kSdFrame, 700 + k));
  }
  // The container clip.uyvy and the sequence in0000000.uyvy .. in0000002.uyvy.
  void write_inputs() {
    test::write_file(dir / "clip.uyvy", test::concat({frames[0], frames[1], frames[2]}));
    for (std::size_t k = 0; k < frames.size(); ++k)
      test::write_file(dir / ("in000000" + std::to_string(k) + ".uyvy"), frames[k]);
  }
  Bytes planes(std::size_t count) const {
    Bytes all;
    for (std::size_t k = 0; k < count; ++k) {
      const Bytes plane = test::luma_of(frames[k]);
      all.insert(all.end(), plane.begin(), plane.end());
    }
    return all;
  }
};

// An output named as the number at which the sequence ends would be read
// back as its next frame. It is refused under any spelling, and the file
// the run created for the comparison is gone again.
TEST_F(DataSafety, OutputAtTheNumberWhereTheSequenceEndsIsRefused) {
  write_inputs();
  fs::create_symlink("in0000003.uyvy", dir / "link.y");
  for (const std::string output : {"in0000003.uyvy", "./in0000003.uyvy", "link.y"}) {
    const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", output, "0", "0", "0", "1"});
    EXPECT_EQ(r.exit_status, 1) << output;
    EXPECT_EQ(r.standard_error,
              lines({"Using multi-file mode.", "Refusing to overwrite the input file in0000003.uyvy"}))
        << output;
    EXPECT_FALSE(fs::exists(dir / "in0000003.uyvy")) << output;
  }
  // Past the first gap nothing is read: the run still stops at the gap.
  fs::remove(dir / "in0000001.uyvy");
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "in0000003.uyvy", "0", "0", "0", "1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "Processing frame 1",
                   "Reading file in0000001.uyvy", "Could not open in0000001.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "in0000003.uyvy"), planes(1));
}

// A sequence file that turns out to be the output while the run goes on is
// refused, never read as a frame; the planes written before it stay.
TEST_F(DataSafety, SequenceFileThatBecomesTheOutputIsRefused) {
  ASSERT_EQ(::mkfifo((dir / "in0000000.uyvy").c_str(), 0600), 0);
  std::thread writer([&] {
    // Blocks until the run opens the first file; by the time it has read
    // the frame, the next number is a link to the output.
    const int fd = ::open((dir / "in0000000.uyvy").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    fs::create_hard_link(dir / "out.y", dir / "in0000001.uyvy");
    (void)!::write(fd, frames[0].data(), frames[0].size());
    ::close(fd);
  });
  const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "0", "0", "1"});
  writer.join();
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                   "Reading file in0000000.uyvy", "Processing frame 1",
                   "Reading file in0000001.uyvy",
                   "Refusing to overwrite the input file in0000001.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes(1));
}

// A standard descriptor closed at start holds the null device; its names
// must not lead there, or every plane would be thrown away unnoticed.
TEST_F(DataSafety, NamesOfClosedStandardDescriptorsOpenNothing) {
  write_inputs();
  struct Case {
    int closed;
    std::vector<std::string> arguments;
    std::string expected_error;
  };
  const auto not_opened = lines({kSingleStart, "Reading file clip.uyvy", "The output file was not opened"});
  const auto no_input = [](const std::string& name) {
    return lines({kSingleStart, "Reading file " + name, "Could not open " + name});
  };
  const Case cases[] = {
      {1, {"clip", ".uyvy", "/dev/stdout", "0"}, not_opened},
      {1, {"clip", ".uyvy", "/dev/fd/1", "0"}, not_opened},
      {1, {"clip", ".uyvy", "/proc/self/fd/1", "0"}, not_opened},
      {0, {"/dev/stdin", "", "out.y", "0"}, no_input("/dev/stdin")},
      {0, {"/dev/fd/", "0", "out.y", "0"}, no_input("/dev/fd/0")},
  };
  for (const Case& c : cases) {
    test::RunOptions options;
    options.closed_descriptors = {c.closed};
    const auto r = run_tarnwick_binary(dir.path(), c.arguments, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1) << c.arguments[0] << c.arguments[2];
    EXPECT_EQ(r.standard_error, c.expected_error);
    EXPECT_FALSE(fs::exists(dir / "out.y"));
  }
  // Closed standard error: the run still fails, and creates nothing.
  test::RunOptions options;
  options.closed_descriptors = {2};
  const auto r = run_tarnwick_binary(dir.path(), {"clip", ".uyvy", "/dev/stderr", "0"}, options);
  EXPECT_EQ(r.exit_status, 1);
}

// Other spellings of those names, and links to them, are the same names.
TEST_F(DataSafety, OtherSpellingsOfClosedStandardDescriptorsOpenNothing) {
  write_inputs();
  fs::create_symlink("/dev/stdout", dir / "out.link");
  const auto not_opened = lines({kSingleStart, "Reading file clip.uyvy", "The output file was not opened"});
  for (const std::string output :
       {"//dev/stdout", "/dev/./stdout", "/proc/self/../self/fd/1", "out.link"}) {
    test::RunOptions options;
    options.closed_descriptors = {1};
    const auto r = run_tarnwick_binary(dir.path(), {"clip", ".uyvy", output, "0"}, options);
    EXPECT_EQ(r.exit_status, 1) << output;
    EXPECT_EQ(r.standard_error, not_opened) << output;
  }
  test::RunOptions options;
  options.closed_descriptors = {0};
  const auto r = run_tarnwick_binary(dir.path(), {"//dev/", "stdin", "out.y", "0"}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({kSingleStart, "Reading file //dev/stdin", "Could not open //dev/stdin"}));
  EXPECT_FALSE(fs::exists(dir / "out.y"));
}

// A sequence file that exists but cannot be opened is a failure, not the
// end of the sequence: its reason follows on one more line. (A read that
// fails is shown by the input that is a directory.)
TEST_F(DataSafety, FailuresThatLookLikeTheEndCarryTheirReason) {
  write_inputs();
  // Sequence files that exist but cannot be opened: a symbolic link loop
  // and a socket.
  struct Case {
    std::string reason;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"Too many levels of symbolic links",
       [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
      {"No such device or address",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
         ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(s);
       }},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "in0000001.uyvy");
    c.make(dir / "in0000001.uyvy");
    const auto r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0", "0", "0", "1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.standard_error,
              lines({"Using multi-file mode.", "The output file was opened", "Processing frame 0",
                     "Reading file in0000000.uyvy", "Processing frame 1",
                     "Reading file in0000001.uyvy", "Could not open in0000001.uyvy",
                     "in0000001.uyvy: " + c.reason}));
    EXPECT_EQ(test::read_file(dir / "out.y"), planes(1));
  }
}

// A read that fails in mid-file (EIO) is told apart from the end of the
// data by its reason; the plane read before it stays.
TEST_F(DataSafety, ReadThatFailsInMidFileCarriesItsReason) {
  write_inputs();
  const auto r = run_tarnwick_binary(dir.path(), {"clip", ".uyvy", "out.y", "0"},
                                     test::with_fault_shim("TARNWICK_TEST_FAIL_READ", "/clip.uyvy"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({kSingleStart, "Reading file clip.uyvy", "The output file was opened",
                   "Processing frame 0", "Processing frame 1", "fread failed on clip.uyvy",
                   "clip.uyvy: Input/output error"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), planes(1));
}

// Standard input as a socket, blocking or shared in non-blocking mode with
// a writer slower than the run: the same planes as from the file.
TEST_F(DataSafety, StandardInputSocketIsReadAsAStream) {
  const Bytes header(100, 0x5A);
  const Bytes content = test::concat({header, frames[0], frames[1], frames[2]});
  for (const bool nonblocking : {false, true}) {
    test::RunOptions options;
    options.standard_input = content;
    options.standard_input_socket = true;
    options.standard_input_nonblocking = nonblocking;
    options.input_piece = 100001;
    options.input_pause = std::chrono::milliseconds(5);
    const auto r = run_tarnwick_binary(dir.path(), {"/dev/stdin", "", "out.y", "0", "1", "100"},
                                       options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.standard_error,
              lines({"Using single-file mode. Seek to frame 1. Header offset 100.",
                     "Reading file /dev/stdin", "The output file was opened",
                     "Processing frame 1", "Processing frame 2", "Processing frame 3",
                     "fread failed on /dev/stdin"}))
        << nonblocking;
    const Bytes expected = test::concat({test::luma_of(frames[1]), test::luma_of(frames[2])});
    EXPECT_EQ(test::read_file(dir / "out.y"), expected) << nonblocking;
  }
}

// A position beyond the largest file the file system holds (ext4 refuses
// the seek, tmpfs accepts it) is past the end on every file system.
TEST_F(DataSafety, PositionNoFileSystemCanSeekToIsPastTheEnd) {
  write_inputs();
  const auto r = run_tarnwick_binary(dir.path(), {"clip", ".uyvy", "out.y", "1", "2147483647"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            lines({"Using single-file mode. Seek to frame 2147483647. Header offset 0.",
                   "Reading file clip.uyvy", "The output file was opened",
                   "Processing frame 2147483647", "fread failed on clip.uyvy"}));
  EXPECT_EQ(test::read_file(dir / "out.y"), Bytes{});
}

// Interrupted at random moments, a run leaves only whole planes and ends by
// the signal that interrupted it, as the shell expects.
TEST_F(DataSafety, InterruptedRunsLeaveWholePlanesAndEndByTheSignal) {
  const Bytes frame = test::random_bytes(kHdFrame, 9);
  {
    Bytes many;
    for (int k = 0; k < 60; ++k) many.insert(many.end(), frame.begin(), frame.end());
    test::write_file(dir / "big.uyvy", many);
  }
  std::mt19937 random(1234);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    int ended_by_signal = 0;
    for (int run = 0; run < 12; ++run) {
      test::RunOptions options;
      options.signal_number = signal_number;
      options.signal_delay = std::chrono::microseconds(random() % 40000);
      const auto r = run_tarnwick_binary(dir.path(), {"big", ".uyvy", "out.y", "1"}, options);
      if (r.signal == signal_number) {
        ++ended_by_signal;
      } else {
        EXPECT_EQ(r.exit_status, 1) << "neither the signal nor the end of the input";
      }
      if (fs::exists(dir / "out.y")) {
        EXPECT_EQ(fs::file_size(dir / "out.y") % kHdPlane, 0u) << strsignal(signal_number);
      }
    }
    EXPECT_GT(ended_by_signal, 0) << strsignal(signal_number);
  }
  // Blocked on a stream that sends nothing, the run still ends at once.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    test::RunOptions options;
    options.standard_input = test::concat({frame, Bytes(kHdFrame / 2, 1)});
    options.standard_input_held_open = true;
    options.signal_number = signal_number;
    options.signal_delay = std::chrono::milliseconds(1000);
    options.time_limit = std::chrono::seconds(20);
    const auto r = run_tarnwick_binary(dir.path(), {"/dev/stdin", "", "out.y", "1"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, signal_number);
    // The plane is in by then, unless a slow machine had not read the
    // frame yet: then the output holds no plane.
    const Bytes after = test::read_file(dir / "out.y");
    EXPECT_TRUE(after == test::luma_of(frame) || after.empty()) << after.size() << " bytes";
  }
}

// ---------------------------------------------------------------------------
// twk

// 4x2 frames: 16 bytes a frame, 8 a plane.
constexpr std::size_t kSmallFrame = 16;
const std::string kLeftOverTail =
    " bytes after the last whole frame are not converted (wrong --size or --header?)";

class TwkDataSafety : public ::testing::Test, protected test::FrameWorkDir {
 protected:
  TwkDataSafety() : test::FrameWorkDir(kSmallFrame, 8, 300) {}
};

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A regular file on standard input that the caller has partly read is read
// from where the caller left it, as a pipe would deliver it, under every
// name of standard input; sizes in messages are what remains from there.
TEST_F(TwkDataSafety, StandardInputIsReadFromWhereItStands) {
  // 5 bytes the caller reads itself, 3 frames, 7 bytes left over.
  write("h5.uyvy", test::concat({Bytes(5, 0xEE), container(0, 3), Bytes(7, 0xDD)}));
  const auto after_dd = [&](const std::string& arguments) {
    return test::run_shell(dir.path(), "{ dd bs=5 count=1 of=/dev/null status=none; "
                                       "\"$TWK\" -s 4x2 " + arguments + "; } < h5.uyvy");
  };
  for (const std::string input :
       {"-", "/dev/stdin", "//dev/stdin", "/dev/./stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    auto r = after_dd(input + " -o -");
    EXPECT_EQ(r.exit_status, 0) << input;
    EXPECT_EQ(r.standard_error, "twk: warning: standard input: the 7" + kLeftOverTail + "\n")
        << input;
    EXPECT_EQ(as_bytes(r.standard_output), planes(0, 3)) << input;

    r = after_dd(input + " --start 3 -o -");
    EXPECT_EQ(r.exit_status, 1) << input;
    EXPECT_EQ(r.standard_error,
              "twk: no frame converted: standard input ends before frame 3 is whole (4x2 frames "
              "of 16 bytes after a 0-byte header; the file holds 55 bytes)\n")
        << input;
  }
}

// Every name a run would write that is a file of the input's pattern, at
// any number, is refused before anything is read or created, existing or
// not, past a gap or past the end, below the lowest number or --start (a
// later run from there would read it), at any width the counter allows,
// under any spelling of its directory or through a link, with or without
// -y; the message names that file of the pattern. Names outside the pattern
// (another directory, another spelling of the number) are written.
TEST_F(TwkDataSafety, OutputsAmongTheInputsPatternAreRefusedBeforeAnything) {
  for (const int n : {0, 1, 2, 3, 4, 10, 11, 12})
    write(std::to_string(n) + ".uyvy", frames[static_cast<std::size_t>(n % 8)]);
  for (const int n : {1, 2, 3})
    write("f" + std::to_string(n) + ".v", frames[static_cast<std::size_t>(n)]);
  // g1%d.v holds the numbers 10 and 11; p%02d.v 5 and 6.
  for (const std::string name : {"g110.v", "g111.v", "p05.v", "p06.v"})
    write(name, frames[name.size() % 8]);
  fs::create_directory(dir / "sub");
  fs::create_symlink("f20.v", dir / "late.y");
  fs::create_symlink("f0.v", dir / "low.y");
  fs::create_hard_link(dir / "f1.v", dir / "hard.y");
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  };
  const Case cases[] = {
      // One file per frame landing on the files past the gap, and past the end.
      {{"%d.uyvy", "-o", "1%d.uyvy", "-y"}, "10.uyvy"},
      {{"%d.uyvy", "--start", "3", "-o", "1%d.uyvy"}, "13.uyvy"},
      {{"f%d.v", "-o", "f1%d.v"}, "f11.v"},
      // One output at a number past the end, or at the end.
      {{"f%d.v", "-o", "f5.v"}, "f5.v"},
      {{"f%d.v", "-o", "f4.v", "-y"}, "f4.v"},
      {{"f%d.v", "-o", "./f9.v"}, "f9.v"},
      {{"f%d.v", "-o", "sub/../f7.v", "-y"}, "f7.v"},
      {{"f%d.v", "--start", "2", "-o", "f6.v"}, "f6.v"},
      // A link to a number that names no file yet.
      {{"f%d.v", "-o", "late.y"}, "f20.v"},
      {{"f%d.v", "-o", "late.y", "-y"}, "f20.v"},
      // Below the lowest number present, or below --start: a file there or not.
      {{"f%d.v", "--frames", "1", "-o", "f0.v"}, "f0.v"},
      {{"f%d.v", "-o", "sub/../f0.v", "-y"}, "f0.v"},
      {{"f%d.v", "-o", "low.y"}, "f0.v"},
      {{"f%d.v", "--start", "2", "-o", "f1.v"}, "f1.v"},
      {{"f%d.v", "--start", "3", "-o", "f1.v", "-y"}, "f1.v"},
      {{"f%d.v", "--start", "3", "-o", "hard.y", "-y"}, "f1.v"},
      {{"p%02d.v", "-o", "p00.v"}, "p00.v"},
      {{"p%02d.v", "-o", "p100.v"}, "p100.v"},
      // One file per frame: frame 10 would write g10.v, number 0 of g1%d.v.
      {{"g1%d.v", "-o", "g%d.v"}, "g10.v"},
      {{"g1%d.v", "--start", "11", "-o", "g%d.v", "-y"}, "g11.v"},
  };
  const auto before = entries();
  for (const Case& c : cases) {
    auto arguments = c.arguments;
    arguments.insert(arguments.begin(), {"-s", "4x2"});
    const auto r = test::run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 1) << c.named;
    EXPECT_EQ(r.standard_error,
              "twk: refusing to overwrite the input file '" + c.named + "' with the output\n")
        << c.named;
    EXPECT_EQ(entries(), before) << c.named;
  }
  for (const int n : {1, 2, 3})
    EXPECT_EQ(read("f" + std::to_string(n) + ".v"), frames[static_cast<std::size_t>(n)]);

  // Not files of the pattern: written.
  const Case written[] = {
      {{"f%d.v", "-o", "sub/f5.v"}, "sub/f5.v"},
      {{"f%d.v", "-o", "f05.v"}, "f05.v"},
      {{"f%d.v", "-o", "sub/f%d.v"}, "sub/f3.v"},
      {{"p%02d.v", "-o", "p1.v"}, "p1.v"},
      {{"g1%d.v", "-o", "h%d.v"}, "h11.v"},
  };
  for (const Case& c : written) {
    auto arguments = c.arguments;
    arguments.insert(arguments.begin(), {"-s", "4x2"});
    const auto r = test::run_twk_binary(dir.path(), arguments);
    EXPECT_EQ(r.exit_status, 0) << c.named;
    EXPECT_EQ(r.standard_error, "") << c.named;
    EXPECT_TRUE(exists(c.named)) << c.named;
  }
}

// An input that ends inside a frame gets the warning a regular file with
// bytes left over gets, with the count, whatever it is: a pipe, a socket, a
// FIFO, or a file that shrinks during the run; the status is the file's.
TEST_F(TwkDataSafety, InputsEndingInsideAFrameAreWarnedAbout) {
  const Bytes seventy = test::concat({container(0, 4), Bytes(6, 0xAB)});
  // The oracle: the same bytes in a regular file.
  write("c70.uyvy", seventy);
  auto r = test::run_twk_binary(dir.path(), {"-s", "4x2", "c70.uyvy", "-o", "file.y"});
  ASSERT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.standard_error, "twk: warning: 'c70.uyvy': the 6" + kLeftOverTail + "\n");
  const std::string warning = "twk: warning: standard input: the 6" + kLeftOverTail + "\n";

  for (const bool socket : {false, true}) {
    test::RunOptions options;
    options.standard_input = seventy;
    options.standard_input_socket = socket;
    options.input_piece = 7;
    r = test::run_twk_binary(dir.path(), {"-s", "4x2", "-", "-o", "p.y", "-y"}, options);
    EXPECT_EQ(r.exit_status, 0) << socket;
    EXPECT_EQ(r.standard_error, warning) << socket;
    EXPECT_EQ(read("p.y"), planes(0, 4)) << socket;
    // -q hides it; a stream that ends on a frame's boundary has none.
    r = test::run_twk_binary(dir.path(), {"-s", "4x2", "-q", "-", "-o", "p.y", "-y"}, options);
    EXPECT_EQ(r.standard_error, "") << socket;
    options.standard_input = container(0, 4);
    r = test::run_twk_binary(dir.path(), {"-s", "4x2", "-", "-o", "p.y", "-y"}, options);
    EXPECT_EQ(r.standard_error, "") << socket;
  }
  // The reproducer, through a shell pipeline.
  r = test::run_shell(dir.path(), "head -c 70 c70.uyvy | \"$TWK\" -s 4x2 - -o pipe.y");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_error, warning);
  EXPECT_EQ(read("pipe.y"), planes(0, 4));
  {
    test::FifoWriter writer(dir / "in.fifo", seventy, 5);
    r = test::run_twk_binary(dir.path(), {"-s", "4x2", "in.fifo", "-o", "fifo.y"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.standard_error, "twk: warning: 'in.fifo': the 6" + kLeftOverTail + "\n");
    EXPECT_EQ(read("fifo.y"), planes(0, 4));
  }
  // Six whole frames when opened, cut to 70 bytes after the first read.
  write("c.uyvy", container(0, 6));
  r = test::run_twk_binary(dir.path(), {"-s", "4x2", "c.uyvy", "-o", "shrunk.y"},
                           test::with_fault_shim("TARNWICK_TEST_SHRINK_AFTER_READ", "/c.uyvy:70"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_error, "twk: warning: 'c.uyvy': the 6" + kLeftOverTail + "\n");
  EXPECT_EQ(read("shrunk.y"), planes(0, 4));
  // A file whose left-over bytes were named at the start is named once.
  write("c.uyvy", test::concat({container(0, 6), Bytes(3, 1)}));
  r = test::run_twk_binary(dir.path(), {"-s", "4x2", "c.uyvy", "-o", "shrunk2.y"},
                           test::with_fault_shim("TARNWICK_TEST_SHRINK_AFTER_READ", "/c.uyvy:70"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.standard_error, "twk: warning: 'c.uyvy': the 3" + kLeftOverTail + "\n" +
                                  "twk: warning: 'c.uyvy': the 6" + kLeftOverTail + "\n");
}

// A sequence file that is a stream and ends early is described by what it
// delivered, not by the size of another file; a regular file by its size.
TEST_F(TwkDataSafety, SequenceStreamsThatEndEarlySayWhatTheyDelivered) {
  struct Case {
    std::size_t header;
    std::size_t delivered;
    std::string error;
  };
  const Case cases[] = {
      {0, 10, "twk: 'f2.v' ended early, after 10 bytes, where the header and one frame need 16\n"},
      {4, 2, "twk: 'f2.v' ended early, after 2 bytes, where the header and one frame need 20\n"},
      {4, 0, "twk: 'f2.v' ended early, after 0 bytes, where the header and one frame need 20\n"},
  };
  for (const Case& c : cases) {
    for (const int n : {0, 1})
      write("f" + std::to_string(n) + ".v",
            test::concat({Bytes(c.header, 0xEE), frames[static_cast<std::size_t>(n)]}));
    fs::remove(dir / "f2.v");
    test::FifoWriter writer(dir / "f2.v", Bytes(c.delivered, 0x42), 3);
    const auto r = test::run_twk_binary(
        dir.path(),
        {"-s", "4x2", "--header", std::to_string(c.header), "f%d.v", "-o", "out.y", "-y"});
    EXPECT_EQ(r.exit_status, 1) << c.delivered;
    EXPECT_EQ(r.standard_error, c.error) << c.delivered;
    EXPECT_EQ(read("out.y"), planes(0, 2)) << c.delivered;
  }
  fs::remove(dir / "f2.v");
  write("f2.v", Bytes(10, 0x42));
  const auto r = test::run_twk_binary(dir.path(),
                                      {"-s", "4x2", "--header", "4", "f%d.v", "-o", "out.y", "-y"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error,
            "twk: 'f2.v' is too short: 10 bytes, where the header and one frame need 20\n");
}

// No file is left without its whole plane: a file per frame that a signal
// or a failed write interrupts is removed (also one that -y was replacing),
// and so is a single output the run created, until its first plane is
// whole; after that the output is cut back to its whole planes. SIGQUIT is
// handled as SIGINT is. (The shim writes half of a chosen write, then
// raises the signal; the frames are 64x32, so that the messages fit under
// the file-size limits.)
TEST(TwkWholeFiles, NoFileIsLeftWithoutItsWholePlane) {
  test::TempDir dir;
  constexpr std::size_t plane = 64 * 32;
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(test::random_bytes(2 * plane, 80 + k));
  test::write_file(dir / "in.uyvy", test::concat({frames[0], frames[1], frames[2], frames[3]}));
  const Bytes y4m_header = as_bytes("YUV4MPEG2 W64 H32 F25:1 Ip A1:1 Cmono\n");
  const auto y4m_file = [&](std::size_t k) {
    return test::concat({y4m_header, as_bytes("FRAME\n"), test::luma_of(frames[k])});
  };
  const auto signal_in_write = [](const std::string& suffix, int signal_number, int nth) {
    return test::with_fault_shim("TARNWICK_TEST_SIGNAL_IN_WRITE",
                                 suffix + ":" + std::to_string(signal_number) + ":" +
                                     std::to_string(nth));
  };

  // Signals: one file per frame, interrupted in the third file, new or
  // being replaced.
  for (const bool replacing : {false, true}) {
    for (const char* name : {"f0.y4m", "f1.y4m", "f2.y4m", "f3.y4m"}) fs::remove(dir / name);
    if (replacing) test::write_file(dir / "f2.y4m", Bytes(100, 7));
    const auto r = test::run_twk_binary(dir.path(),
                                        {"-s", "64x32", "in.uyvy", "-o", "f%d.y4m", "-y"},
                                        signal_in_write("/f2.y4m", SIGTERM, 1));
    EXPECT_EQ(r.signal, SIGTERM) << replacing;
    EXPECT_EQ(test::read_file(dir / "f0.y4m"), y4m_file(0)) << replacing;
    EXPECT_EQ(test::read_file(dir / "f1.y4m"), y4m_file(1)) << replacing;
    EXPECT_FALSE(fs::exists(dir / "f2.y4m")) << replacing;
    EXPECT_FALSE(fs::exists(dir / "f3.y4m")) << replacing;
  }
  // A single output: in its first plane it is removed; in its second it
  // keeps the first (SIGQUIT as SIGINT).
  for (const int signal_number : {SIGINT, SIGQUIT}) {
    fs::remove(dir / "one.y4m");
    auto r = test::run_twk_binary(dir.path(), {"-s", "64x32", "in.uyvy", "-o", "one.y4m"},
                                  signal_in_write("/one.y4m", signal_number, 1));
    EXPECT_EQ(r.signal, signal_number);
    EXPECT_FALSE(fs::exists(dir / "one.y4m")) << strsignal(signal_number);
    r = test::run_twk_binary(dir.path(), {"-s", "64x32", "in.uyvy", "-o", "one.y4m"},
                             signal_in_write("/one.y4m", signal_number, 2));
    EXPECT_EQ(r.signal, signal_number);
    EXPECT_EQ(test::read_file(dir / "one.y4m"), y4m_file(0)) << strsignal(signal_number);
  }

  // Failed writes (the file-size limit): a file per frame being replaced,
  // and a single output created, are removed; one the run did not create
  // is emptied as -y asked, not removed.
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    bool existed;
    std::string error;
  };
  const Case cases[] = {
      {{"-o", "g%d.y", "-y"}, "g0.y", true, "twk: cannot write 'g0.y': File too large\n"},
      {{"-o", "g%d.y"}, "g0.y", false, "twk: cannot write 'g0.y': File too large\n"},
      {{"-o", "new.y"}, "new.y", false, "twk: cannot write 'new.y': File too large\n"},
  };
  for (const Case& c : cases) {
    fs::remove(dir / c.output);
    if (c.existed) test::write_file(dir / c.output, Bytes(100, 7));
    test::RunOptions options;
    options.file_size_limit = plane / 2;
    auto arguments = c.arguments;
    arguments.insert(arguments.begin(), {"-s", "64x32", "in.uyvy"});
    const auto r = test::run_twk_binary(dir.path(), arguments, options);
    EXPECT_EQ(r.exit_status, 1) << c.output;
    EXPECT_EQ(r.standard_error, c.error) << c.output;
    EXPECT_FALSE(fs::exists(dir / c.output)) << c.output << " " << c.existed;
  }
  test::write_file(dir / "old.y", Bytes(100, 7));
  test::RunOptions options;
  options.file_size_limit = plane / 2;
  const auto r = test::run_twk_binary(dir.path(), {"-s", "64x32", "in.uyvy", "-o", "old.y", "-y"},
                                      options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(test::read_file(dir / "old.y"), Bytes{});
}

// Two runs started together for one new output: only one creates it, the
// other finds it existing and fails as for any existing output, and the
// output holds the planes of one run only. (The shim makes each wait a
// second before it creates the file, so that both have looked for it
// first, and a second before it writes, so that both have opened it.)
TEST_F(TwkDataSafety, TwoRunsCreatingOneOutputCannotBothWriteIt) {
  write("a.uyvy", container(0, 3));
  write("b.uyvy", container(3, 3));
  const auto r = test::run_shell(
      dir.path(),
      "{ \"$TWK\" -s 4x2 a.uyvy -o out.y 2>a.err; echo $? >a.status; } & "
      "{ \"$TWK\" -s 4x2 b.uyvy -o out.y 2>b.err; echo $? >b.status; } & wait",
      test::with_fault_shim("TARNWICK_TEST_PAUSE_CREATE", "out.y"));
  ASSERT_EQ(r.exit_status, 0) << r.standard_error;
  const std::string a = as_string(read("a.status"));
  const std::string statuses = a + as_string(read("b.status"));
  ASSERT_TRUE(statuses == "0\n1\n" || statuses == "1\n0\n") << statuses;
  const bool a_won = a == "0\n";
  EXPECT_EQ(as_string(read(a_won ? "a.err" : "b.err")), "");
  EXPECT_EQ(as_string(read(a_won ? "b.err" : "a.err")),
            "twk: 'out.y' already exists: use -y to replace it\n");
  EXPECT_EQ(read("out.y"), a_won ? planes(0, 3) : planes(3, 3));
}

// Standard output under any name that leads to it is written where it
// stands, with no -y and nothing emptied, as -o - is; closed at start, it is
// not the null device under any of them.
TEST_F(TwkDataSafety, StandardOutputIsKnownByWhereItsNameLeads) {
  write("in.uyvy", container(0, 2));
  fs::create_symlink("/dev/stdout", dir / "out.link");
  for (const std::string output : {"-", "/dev/stdout", "//dev/stdout", "/dev/./stdout",
                                   "/dev/fd/1", "/proc/self/fd/1", "out.link"}) {
    write("app.y", as_bytes("kept\n"));
    auto r = test::run_shell(dir.path(), "\"$TWK\" -s 4x2 in.uyvy -o " + output + " >> app.y");
    EXPECT_EQ(r.exit_status, 0) << output;
    EXPECT_EQ(r.standard_error, "") << output;
    EXPECT_EQ(read("app.y"), test::concat({as_bytes("kept\n"), planes(0, 2)})) << output;

    r = test::run_shell(dir.path(), "\"$TWK\" -s 4x2 in.uyvy -o " + output + " >&-");
    EXPECT_EQ(r.exit_status, 1) << output;
    EXPECT_EQ(r.standard_error, "twk: cannot create standard output: Bad file descriptor\n")
        << output;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "out.link"));
}

// A signal that arrives just after an output file appeared, or just after
// -y emptied it, waits until the file is watched: a file twk removes unless
// whole (one per frame, a single output it created) is then removed, never
// left empty; a single output -y replaces, which stays, is held until its
// first plane is in (it is opened when that plane is ready), so it holds
// that plane; Tarnwick's output, created before the frames are read (the
// signal must not wait on the input), is watched at once and stays empty.
// A signal between the close and the removal of a file whose write failed
// waits for the removal. A signal the caller blocked stays blocked.
TEST(TwkWholeFiles, SignalsWhileAnOutputIsCreatedLeaveNoEmptyFile) {
  test::TempDir dir;
  constexpr std::size_t frame = 2 * 16 * 8;
  constexpr std::size_t plane = 16 * 8;
  const Bytes frames = test::random_bytes(4 * frame, 91);
  test::write_file(dir / "in.uyvy", frames);
  const Bytes plane_0 = test::luma_of(Bytes(frames.begin(), frames.begin() + frame));
  const auto clear = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "in.uyvy") fs::remove(entry.path());
  };
  enum class Left { first_plane, empty, nothing };
  struct Case {
    bool twk;
    std::vector<std::string> arguments;
    const char* hook;
    std::string file;  // the file the signal comes at
    bool existed;      // it held old bytes before the run
    Left left;
    std::optional<std::uint64_t> file_size_limit;
  };
  const Case cases[] = {
      {true, {"-o", "f%d.y"}, "TARNWICK_TEST_SIGNAL_AFTER_CREATE", "f2.y", false, Left::nothing, {}},
      {true, {"-o", "f%d.pgm"}, "TARNWICK_TEST_SIGNAL_AFTER_CREATE", "f1.pgm", false, Left::nothing, {}},
      {true, {"-o", "f%d.png"}, "TARNWICK_TEST_SIGNAL_AFTER_CREATE", "f0.png", false, Left::nothing, {}},
      {true, {"-o", "f%d.y", "-y"}, "TARNWICK_TEST_SIGNAL_AFTER_EMPTYING", "f2.y", true, Left::nothing, {}},
      {true, {"-o", "one.y"}, "TARNWICK_TEST_SIGNAL_AFTER_CREATE", "one.y", false, Left::nothing, {}},
      {true, {"-o", "old.y", "-y"}, "TARNWICK_TEST_SIGNAL_AFTER_EMPTYING", "old.y", true,
       Left::first_plane, {}},
      {true, {"-o", "cr.y"}, "TARNWICK_TEST_SIGNAL_AFTER_CLOSE", "cr.y", false, Left::nothing,
       plane / 2},
      {true, {"-o", "f%d.pgm"}, "TARNWICK_TEST_SIGNAL_AFTER_CLOSE", "f0.pgm", false, Left::nothing,
       plane / 2},
      {false, {}, "TARNWICK_TEST_SIGNAL_AFTER_CREATE", "out.y", false, Left::empty, {}},
  };
  for (const Case& c : cases) {
    clear();
    if (c.existed) test::write_file(dir / c.file, Bytes(100, 7));
    auto arguments = c.arguments;
    arguments.insert(arguments.begin(), {"-s", "16x8", "in.uyvy"});
    auto options = test::with_fault_shim(c.hook, "/" + c.file + ":" + std::to_string(SIGTERM));
    options.file_size_limit = c.file_size_limit;
    const auto r = c.twk ? test::run_twk_binary(dir.path(), arguments, options)
                         : run_tarnwick_binary(dir.path(), {"in", ".uyvy", "out.y", "0"}, options);
    EXPECT_EQ(r.signal, SIGTERM) << c.file << " " << r.standard_error;
    switch (c.left) {
      case Left::first_plane:
        EXPECT_EQ(test::read_file(dir / c.file), plane_0) << c.file;
        break;
      case Left::empty:
        EXPECT_EQ(test::read_file(dir / c.file), Bytes{}) << c.file;
        break;
      case Left::nothing:
        EXPECT_FALSE(fs::exists(dir / c.file)) << c.file;
        break;
    }
  }

  // SIGINT blocked and pending when the run starts stays so: both programs
  // run to their end as without it.
  clear();
  test::RunOptions blocked;
  blocked.blocked_pending_signal = SIGINT;
  auto r = test::run_twk_binary(dir.path(), {"-s", "16x8", "in.uyvy", "-o", "b%d.y"}, blocked);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(test::read_file(dir / "b3.y"),
            test::luma_of(Bytes(frames.begin() + 3 * frame, frames.end())));
  r = run_tarnwick_binary(dir.path(), {"in", ".uyvy", "t.y", "0"}, blocked);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(test::read_file(dir / "t.y"), Bytes{});  // no whole SD frame in the input
  EXPECT_NE(r.standard_error.find("fread failed on in.uyvy\n"), std::string::npos);
}

// Killed at random moments, in the first milliseconds or later: every file
// of a run with one file per frame (raw, PGM, PNG; new, or replacing old
// files with -y) is whole, absent, or still the old one; a single output is
// absent or holds whole planes. Never an empty or partial file. (A few
// hundred runs, as the windows are short; fewer in the sanitizer build, whose
// every run is slow, and where the release build runs them all.)
TEST(TwkWholeFiles, RandomInterruptsLeaveOnlyWholeFiles) {
  const int runs = TARNWICK_SANITIZED ? 20 : 60;
  test::TempDir dir;
  constexpr std::size_t frame = 2 * 16 * 8;
  constexpr std::size_t plane = 16 * 8;
  constexpr std::size_t count = 12;
  const Bytes frames = test::random_bytes(count * frame, 92);
  test::write_file(dir / "in.uyvy", frames);
  const Bytes old = as_bytes("old contents\n");
  std::mt19937 random(4321);
  const auto clear = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "in.uyvy" && entry.path().filename() != "ref")
        fs::remove(entry.path());
  };

  for (const std::string extension : {"y", "pgm", "png"}) {
    // The whole files, from a run left alone; and how long such a run takes.
    fs::create_directory(dir / "ref");
    const auto began = std::chrono::steady_clock::now();
    const auto whole = test::run_twk_binary(
        dir.path(), {"-s", "16x8", "in.uyvy", "-o", "ref/f%d." + extension});
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - began);
    ASSERT_EQ(whole.exit_status, 0) << whole.standard_error;
    for (const bool replacing : {false, true}) {
      int interrupted = 0;
      for (int run = 0; run < runs; ++run) {
        clear();
        if (replacing)
          for (std::size_t k = 0; k < count; ++k)
            test::write_file(dir / ("f" + std::to_string(k) + "." + extension), old);
        test::RunOptions options;
        options.signal_number = SIGTERM;
        options.signal_delay = std::chrono::microseconds(
            random() % static_cast<std::uint64_t>(took.count() + 1));
        std::vector<std::string> arguments = {"-s", "16x8", "in.uyvy", "-o", "f%d." + extension};
        if (replacing) arguments.push_back("-y");
        const auto r = test::run_twk_binary(dir.path(), arguments, options);
        if (r.signal == SIGTERM) {
          ++interrupted;
        } else {
          EXPECT_EQ(r.exit_status, 0) << r.standard_error;
        }
        for (std::size_t k = 0; k < count; ++k) {
          const std::string name = "f" + std::to_string(k) + "." + extension;
          if (!fs::exists(dir / name)) continue;
          const Bytes bytes = test::read_file(dir / name);
          EXPECT_TRUE(bytes == test::read_file(dir / "ref" / name) || (replacing && bytes == old))
              << name << " holds " << bytes.size() << " bytes, replacing " << replacing;
        }
      }
      EXPECT_GT(interrupted, 0) << extension;
    }
    fs::remove_all(dir / "ref");
  }

  // A single output, killed in its first milliseconds.
  const Bytes planes = [&] {
    Bytes all;
    for (std::size_t k = 0; k < count; ++k) {
      const Bytes one = test::luma_of(Bytes(frames.begin() + static_cast<std::ptrdiff_t>(k * frame),
                                            frames.begin() + static_cast<std::ptrdiff_t>((k + 1) * frame)));
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }();
  for (int run = 0; run < 2 * runs; ++run) {
    clear();
    test::RunOptions options;
    options.signal_number = SIGTERM;
    options.signal_delay = std::chrono::microseconds(random() % 4000);
    const auto r = test::run_twk_binary(dir.path(), {"-s", "16x8", "in.uyvy", "-o", "one.y"}, options);
    if (r.signal != SIGTERM) {
      EXPECT_EQ(r.exit_status, 0) << r.standard_error;
    }
    if (!fs::exists(dir / "one.y")) continue;
    const Bytes bytes = test::read_file(dir / "one.y");
    EXPECT_TRUE(!bytes.empty() && bytes.size() % plane == 0 &&
                std::equal(bytes.begin(), bytes.end(), planes.begin()))
        << "one.y holds " << bytes.size() << " bytes";
  }
}

// Standard output opened for reading and writing (1<>) on a file is written
// from its start; a run that fails or is interrupted there never cuts it
// below the size it had, nor anything past where the run wrote.
TEST_F(TwkDataSafety, StandardOutputOpenForReadingAndWritingKeepsItsLength) {
  constexpr std::size_t kept_size = 4096;
  const Bytes kept = test::random_bytes(kept_size, 93);
  Bytes many;
  for (int k = 0; k < 40; ++k) many.insert(many.end(), frames[static_cast<std::size_t>(k % 8)].begin(), frames[static_cast<std::size_t>(k % 8)].end());
  write("forty.uyvy", many);
  const Bytes forty_planes = [&] {
    Bytes all;
    for (int k = 0; k < 40; ++k) {
      const Bytes one = planes(static_cast<std::size_t>(k % 8), 1);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }();

  // The file-size limit stops the run at 128 bytes of a 4096-byte file:
  // 16 planes written over its start, the rest as it was.
  write("keep.bin", kept);
  test::RunOptions limited;
  limited.file_size_limit = 128;
  auto r = test::run_shell(dir.path(), "\"$TWK\" -s 4x2 forty.uyvy -o - 1<> keep.bin", limited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.standard_error, "twk: cannot write standard output: File too large\n");
  Bytes expected = kept;
  std::copy_n(forty_planes.begin(), 128, expected.begin());
  EXPECT_EQ(read("keep.bin"), expected);

  // Past its old end, a partial plane is still cut: a 4-byte file under a
  // limit of 12 bytes keeps the first 8-byte plane only.
  write("short.bin", as_bytes("abcd"));
  limited.file_size_limit = 12;
  r = test::run_shell(dir.path(), "\"$TWK\" -s 4x2 forty.uyvy -o - 1<> short.bin", limited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read("short.bin"), planes(0, 1));

  // Interrupted while it waits on a pipe: nothing is cut. (Its three planes
  // are written over the start by then, unless a slow machine had not
  // started it yet: then the file is as it was.)
  write("keep.bin", kept);
  test::RunOptions held;
  held.standard_input = test::concat({container(0, 3), Bytes(kSmallFrame / 2, 1)});
  held.standard_input_held_open = true;
  held.signal_number = SIGTERM;
  held.signal_delay = std::chrono::milliseconds(1000);
  r = test::run_shell(dir.path(), "exec \"$TWK\" -s 4x2 - -o - 1<> keep.bin", held);
  EXPECT_EQ(r.signal, SIGTERM);
  expected = kept;
  std::copy_n(planes(0, 3).begin(), 3 * 8, expected.begin());
  const Bytes after = read("keep.bin");
  EXPECT_TRUE(after == expected || after == kept) << after.size() << " bytes";
}

}  // namespace
}  // namespace tarnwick
