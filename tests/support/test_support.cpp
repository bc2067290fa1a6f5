#include "test_support.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(TARNWICK_BINARY) || !defined(TWK_BINARY)
#error "TARNWICK_BINARY and TWK_BINARY must name the built binaries"
#endif

namespace tarnwick::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave unreadable or read-only entries; make them removable.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lines(std::initializer_list<std::string> messages) {
  std::string text;
  for (const auto& message : messages) text += message + "\n";
  return text;
}

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes to a pipe or FIFO whose reader left must fail with EPIPE in the
// test process, not end it.
void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

// Writes `bytes` to `fd` in pieces of `piece` bytes; stops early when the
// reader goes away.
void write_in_pieces(int fd, const Bytes& bytes, std::size_t piece,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (done > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
    const std::size_t n = std::min(piece, bytes.size() - done);
    const ssize_t wrote = ::write(fd, bytes.data() + done, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

RunOptions with_fault_shim(const std::string& variable, const std::string& value) {
  RunOptions options;
  options.environment["LD_PRELOAD"] = TARNWICK_FAULT_SHIM;
  options.environment[variable] = value;
  // The sanitizer runtime wants to be the first library; the fault shim
  // needs to come first to interpose its calls. Both work in either order.
  options.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  return options;
}

struct FifoWriter::State {
  std::filesystem::path path;
  std::atomic<bool> stop{false};
  std::atomic<bool> opened{false};
  std::thread thread;
};

FifoWriter::FifoWriter(const fs::path& path, Bytes bytes, std::size_t piece)
    : state_(std::make_unique<State>()) {
  ignore_broken_pipes();
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  state_->path = path;
  state_->thread = std::thread([state = state_.get(), bytes = std::move(bytes), piece] {
    // Blocks until a reader opens the FIFO, whoever it is and however
    // briefly (a reader that already left makes the writes fail with EPIPE);
    // the destructor releases it when no reader ever comes.
    int fd;
    do fd = ::open(state->path.c_str(), O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR && !state->stop);
    state->opened = true;
    if (fd < 0) return;
    if (!state->stop) write_in_pieces(fd, bytes, piece);
    ::close(fd);
  });
}

FifoWriter::~FifoWriter() {
  state_->stop = true;
  // A writer still waiting in open is released by a reader of our own, kept
  // open until the thread has ended (the writer may not be in open yet). It
  // sees `stop` and closes without writing: with both flags sequentially
  // consistent, either this sees `opened` or the writer sees `stop`.
  int reader = -1;
  if (!state_->opened) reader = ::open(state_->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  state_->thread.join();
  if (reader >= 0) ::close(reader);
}

RunResult run_tarnwick_binary(const fs::path& work_dir, const std::vector<std::string>& arguments,
                              const RunOptions& options) {
  return run_binary(TARNWICK_BINARY, work_dir, arguments, options);
}

RunResult run_twk_binary(const fs::path& work_dir, const std::vector<std::string>& arguments,
                         const RunOptions& options) {
  return run_binary(TWK_BINARY, work_dir, arguments, options);
}

RunResult run_shell(const fs::path& work_dir, const std::string& script,
                    const RunOptions& options) {
  RunOptions with_binaries = options;
  with_binaries.environment["TWK"] = TWK_BINARY;
  with_binaries.environment["TARNWICK"] = TARNWICK_BINARY;
  return run_binary("/bin/sh", work_dir, {"-c", script}, with_binaries);
}

RunResult run_binary(const fs::path& binary, const fs::path& work_dir,
                     const std::vector<std::string>& arguments, const RunOptions& options) {
  // Standard output and error go to files outside the work directory, so the
  // run sees only the fixtures there.
  TempDir capture;
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();

  std::vector<std::string> argv_storage{binary.string()};
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  ignore_broken_pipes();
  int input_pipe[2] = {-1, -1};
  int error_pipe[2] = {-1, -1};
  const bool input_made =
      !options.standard_input ||
      (options.standard_input_socket
           ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_pipe) == 0
           : ::pipe2(input_pipe, O_CLOEXEC) == 0);
  if (!input_made ||
      (options.standard_error_reader_gone && ::pipe2(error_pipe, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe failed");
  if (options.standard_error_reader_gone) ::close(error_pipe[0]);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // As from a shell: default actions, whatever the test process set.
    // (A harness started in the background may have SIGINT ignored, and
    // an ignored signal stays ignored in the binary.)
    for (const int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      std::signal(signal_number, SIG_DFL);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = options.standard_error_reader_gone
                        ? error_pipe[1]
                        : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(work_dir.c_str()) != 0)
      ::_exit(127);
    if (options.standard_input && ::dup2(input_pipe[0], 0) < 0) ::_exit(127);
    if (options.standard_input_nonblocking && ::fcntl(0, F_SETFL, O_NONBLOCK) != 0) ::_exit(127);
    auto limit = [](auto resource, std::optional<std::uint64_t> value) {
      if (!value) return;
      const rlimit bound{*value, *value};
      if (::setrlimit(resource, &bound) != 0) ::_exit(127);
    };
    // No core file lands in the work directory (SIGQUIT's default action).
    limit(RLIMIT_CORE, std::uint64_t{0});
    limit(RLIMIT_FSIZE, options.file_size_limit);
    limit(RLIMIT_DATA, options.data_size_limit);
    limit(RLIMIT_NOFILE, options.descriptor_limit);
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    for (int fd : options.closed_descriptors) ::close(fd);
    if (options.blocked_pending_signal != 0) {
      sigset_t blocked;
      ::sigemptyset(&blocked);
      ::sigaddset(&blocked, options.blocked_pending_signal);
      if (::sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0 ||
          ::raise(options.blocked_pending_signal) != 0)
        ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::thread feeder;
  if (options.standard_input) {
    ::close(input_pipe[0]);
    feeder = std::thread([&] {
      write_in_pieces(input_pipe[1], *options.standard_input, options.input_piece,
                      options.input_pause);
      if (!options.standard_input_held_open) ::close(input_pipe[1]);
    });
  }
  if (options.standard_error_reader_gone) ::close(error_pipe[1]);
  // A run that outlives its time limit is killed and reported as a hang.
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + options.time_limit;
  bool signalled = options.signal_number == 0;
  int status = 0;
  bool timed_out = false;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (!signalled && std::chrono::steady_clock::now() >= started + options.signal_delay) {
      ::kill(child, options.signal_number);
      signalled = true;
    }
    if (!timed_out && std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      timed_out = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The feeder ends once the binary has gone: its reads or its exit.
  if (feeder.joinable()) feeder.join();
  if (options.standard_input_held_open) ::close(input_pipe[1]);
  RunResult result;
  result.timed_out = timed_out;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.standard_output = slurp(out_path);
  result.standard_error = slurp(err_path);
  return result;
}

FrameWorkDir::FrameWorkDir(std::size_t frame_bytes, std::size_t count, std::uint32_t seed) {
  for (std::uint32_t k = 0; k < count; ++k) frames.push_back(random_bytes(frame_bytes, seed + k));
}

bool FrameWorkDir::exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(dir / name));
}

Bytes FrameWorkDir::container(std::size_t first, std::size_t count) const {
  Bytes all;
  for (std::size_t k = first; k < first + count; ++k)
    all.insert(all.end(), frames[k].begin(), frames[k].end());
  return all;
}

Bytes FrameWorkDir::planes(std::size_t first, std::size_t count) const {
  return luma_of(container(first, count));
}

std::set<std::pair<std::string, std::uintmax_t>> FrameWorkDir::entries() const {
  std::set<std::pair<std::string, std::uintmax_t>> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    names.emplace(std::filesystem::relative(entry.path(), dir.path()).string(),
                  entry.is_regular_file() ? entry.file_size() : 0);
  return names;
}

}  // namespace tarnwick::test
