// Helpers shared by the process-level tests: temporary directories, files,
// FIFOs, and a way to run the built binary and capture what it did.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test_data.hpp"

namespace tarnwick::test {

// A fresh directory, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// A work directory with numbered random frames of one size: files in it,
// frames back to back as a container, their planes, and what it holds.
class FrameWorkDir {
 public:
  FrameWorkDir(std::size_t frame_bytes, std::size_t count, std::uint32_t seed);
  TempDir dir;
  std::vector<Bytes> frames;

  void write(const std::string& name, const Bytes& bytes) const { write_file(dir / name, bytes); }
  Bytes read(const std::string& name) const { return read_file(dir / name); }
  // True for a dangling symbolic link too.
  bool exists(const std::string& name) const;
  // Frames [first, first + count) back to back, and their planes.
  Bytes container(std::size_t first, std::size_t count) const;
  Bytes planes(std::size_t first, std::size_t count) const;
  // Every name under the directory, with the size of each file.
  std::set<std::pair<std::string, std::uintmax_t>> entries() const;
};

struct RunResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if any
  bool timed_out = false;
  std::string standard_output;
  std::string standard_error;
};

struct RunOptions {
  std::optional<std::uint64_t> file_size_limit;  // RLIMIT_FSIZE
  std::optional<std::uint64_t> data_size_limit;  // RLIMIT_DATA
  std::optional<std::uint64_t> descriptor_limit;  // RLIMIT_NOFILE
  std::map<std::string, std::string> environment;
  std::chrono::milliseconds time_limit{60000};
  // Standard input becomes a pipe fed with these bytes, `input_piece` bytes
  // per write, then closed.
  std::optional<Bytes> standard_input;
  std::size_t input_piece = 65536;
  std::chrono::milliseconds input_pause{0};  // between two pieces
  // Standard input is one end of a socket pair instead of a pipe.
  bool standard_input_socket = false;
  // Standard input is non-blocking, a mode the binary shares with its caller.
  bool standard_input_nonblocking = false;
  // Standard input stays open after its bytes, until the binary has ended.
  bool standard_input_held_open = false;
  // This signal is sent to the binary `signal_delay` after it started.
  int signal_number = 0;
  std::chrono::microseconds signal_delay{0};
  // This signal is blocked in the binary from its start, and pending: as a
  // caller that blocks it leaves it (the binary must not unblock it).
  int blocked_pending_signal = 0;
  // Standard descriptors (0, 1, 2) closed before the binary starts.
  std::vector<int> closed_descriptors;
  // Standard error is a pipe whose reader has already gone.
  bool standard_error_reader_gone = false;
};

// Runs the built Tarnwick binary with `arguments` (argv[0] excluded) in
// directory `work_dir`, as a shell would start it: SIGPIPE and SIGXFSZ have
// their default actions whatever the test process does with them.
RunResult run_tarnwick_binary(const std::filesystem::path& work_dir,
                              const std::vector<std::string>& arguments,
                              const RunOptions& options = {});

// The same for the built twk binary.
RunResult run_twk_binary(const std::filesystem::path& work_dir,
                         const std::vector<std::string>& arguments,
                         const RunOptions& options = {});

// The same for the program at `binary` (twk, the other command).
RunResult run_binary(const std::filesystem::path& binary, const std::filesystem::path& work_dir,
                     const std::vector<std::string>& arguments, const RunOptions& options = {});

// Runs `script` with /bin/sh in `work_dir`, as run_binary runs a binary,
// with $TWK and $TARNWICK naming the built binaries: for what users set up
// with a shell (standard input left part-read, appending redirections,
// runs started side by side).
RunResult run_shell(const std::filesystem::path& work_dir, const std::string& script,
                    const RunOptions& options = {});

// Options that preload the fault shim (fault_shim.cpp) into the binary, with
// `variable` set to `value` to choose the fault.
RunOptions with_fault_shim(const std::string& variable, const std::string& value);

// Makes a FIFO at `path` and writes `bytes` into it from a thread, in pieces
// of `piece` bytes, once a reader opens it; then closes it. The thread opens
// the FIFO blocking, so the first reader to open it, even for an instant,
// gets the writer: a stray open before the real reader's turn makes the
// writer meet a reader that left, give up, and the real reader gets nothing.
// The thread ends when the reader goes away, and when the writer is
// destroyed, so a test ends even if nothing ever opens the FIFO.
class FifoWriter {
 public:
  FifoWriter(const std::filesystem::path& path, Bytes bytes, std::size_t piece = 65536);
  ~FifoWriter();
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Builds the expected standard error from message lines (each gets "\n").
std::string lines(std::initializer_list<std::string> messages);

}  // namespace tarnwick::test
