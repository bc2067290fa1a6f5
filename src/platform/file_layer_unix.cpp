// The file layer's primitives on POSIX systems (Linux, macOS).
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "file_layer_platform.hpp"

namespace tarnwick {

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

int retry_open(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A socket cannot be opened by name (ENXIO), not even through /dev/stdin:
// a name that stands for a standard descriptor then takes a copy of it.
int copy_when_a_socket(const std::string& name, int fd) {
  if (fd >= 0 || errno != ENXIO) return fd;
  const int standard = platform::standard_descriptor_named(name);
  return standard < 0 ? fd : platform::copy_standard_descriptor(standard);
}

FileIdentity identity_from(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// The regular output being written, for the interrupt handler: its
// descriptor and the length of its whole planes. Lock-free atomics are safe
// to read in a signal handler.
std::atomic<int> g_cut_descriptor{-1};
std::atomic<std::uint64_t> g_cut_length{0};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

// The output to remove rather than cut back, by its resolved path. The
// buffer is filled while the flag is down, so the handler, which runs on
// the same thread, reads it only whole; unlink and stat are
// async-signal-safe, allocation (realpath) is not, so the path is resolved
// before.
char g_remove_path[PATH_MAX];
std::atomic<bool> g_remove_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes the watched output when the armed path still leads to it; false
// when it does not, or the removal failed: the output is then cut back.
bool removed_watched(int fd) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(g_remove_path, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino &&
         ::unlink(g_remove_path) == 0;
}

// Cuts the output back to its whole planes (or removes a file that must not
// stay without its plane), then ends the process by the same signal with
// its default action, so that the caller sees what ended it. Runs at once,
// even while a read waits on a stream.
extern "C" void on_interrupt(int signal_number) {
  const int fd = g_cut_descriptor.load();
  if (fd >= 0 && !(g_remove_armed.load() && removed_watched(fd)) &&
      !platform::cut_back(fd, g_cut_length.load())) {
    // A file system that refuses the cut keeps the partial plane; the
    // process ends by the signal all the same.
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
}

}  // namespace

namespace platform {

int open_for_reading(const std::string& name) {
  return copy_when_a_socket(name, retry_open(name.c_str(), O_RDONLY | kOpenFlags));
}

// Through a link, the file it leads to may be a FIFO that appeared since
// the name was found dangling: opened without blocking (a FIFO without a
// reader then fails at once), since the interrupts are held meanwhile, and
// made blocking again after.
int open_for_writing(const std::string& name, Creation creation) {
  const int create = creation == Creation::none        ? 0
                     : creation == Creation::exclusive ? O_CREAT | O_EXCL
                                                       : O_CREAT | O_NONBLOCK;
  const int fd =
      copy_when_a_socket(name, retry_open(name.c_str(), O_WRONLY | kOpenFlags | create, 0666));
  if (fd >= 0 && creation == Creation::through_links) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

int copy_standard_descriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

int close_descriptor(int fd) { return ::close(fd); }

long long read_descriptor(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }

long long write_descriptor(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

long long write_descriptor_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

long long write_two(int fd, const void* head, std::size_t head_size, const void* data,
                    std::size_t size) {
  const iovec pieces[2] = {{const_cast<void*>(head), head_size}, {const_cast<void*>(data), size}};
  return ::writev(fd, pieces, 2);
}

bool seek_descriptor(int fd, std::int64_t position, bool& cannot_seek) {
  const bool sought = ::lseek(fd, static_cast<off_t>(position), SEEK_SET) != -1;
  cannot_seek = !sought && errno == ESPIPE;
  return sought;
}

bool truncate_descriptor(int fd, std::uint64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

FileStatus describe_descriptor(int fd) {
  FileStatus result;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return result;
  result.known = true;
  result.identity = identity_from(status);
  result.regular = S_ISREG(status.st_mode);
  if (result.regular) result.size = static_cast<std::uint64_t>(status.st_size);
  return result;
}

bool write_position(int fd, std::uint64_t& position) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_APPEND) != 0) {
    const FileStatus status = describe_descriptor(fd);
    position = status.size;
    return status.regular;
  }
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

bool read_position(int fd, std::uint64_t& position) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

bool read_link(const std::string& name, std::string& target) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(name.c_str(), text, sizeof text);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
  target.assign(text, static_cast<std::size_t>(length));
  return true;
}

// Through symbolic links: the file they lead to is the one to remove.
int remove_path(const std::string& name) {
  char* const real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return -1;
  const int result = ::unlink(real);
  std::free(real);
  return result;
}

// A descriptor shared with a caller that made it non-blocking reports
// EAGAIN instead of waiting; this waits for it.
bool wait_until_ready(int fd, bool for_reading) {
  pollfd ready{fd, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
  int result;
  do result = ::poll(&ready, 1, -1);
  while (result < 0 && errno == EINTR);
  return result > 0;
}

// open() returns the lowest free descriptor, so filling 0, 1, 2 in order
// puts each null descriptor exactly where the closed one was.
bool fill_standard_descriptor(int fd, bool& filled_now) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
  filled_now = true;
  const int opened = retry_open("/dev/null", O_RDWR);
  if (opened == fd) return true;
  if (opened >= 0) ::close(opened);
  return false;
}

void ignore_write_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// A signal the caller ignores (nohup, a background job) stays ignored.
void install_interrupt_cut() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  ::sigemptyset(&action.sa_mask);
  for (int signal_number : kInterruptSignals) ::sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kInterruptSignals) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
      ::sigaction(signal_number, &action, nullptr);
  }
}

void watch_for_interrupts(int fd, std::uint64_t whole_length) {
  g_cut_length.store(whole_length);
  g_cut_descriptor.store(fd);
}

// Before the descriptor is closed: its number may soon name another file.
void stop_watching_for_interrupts(int fd) {
  int watched = fd;
  if (g_cut_descriptor.compare_exchange_strong(watched, -1)) g_remove_armed.store(false);
}

// Resolved now, through symbolic links as remove_path does: the handler
// cannot. A path that cannot be resolved or kept leaves the cut-back.
void remove_on_interrupt(const std::string& path) {
  g_remove_armed.store(false);
  char* const real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return;
  const std::size_t length = std::strlen(real);
  if (length < sizeof g_remove_path) {
    std::memcpy(g_remove_path, real, length + 1);
    g_remove_armed.store(true);
  }
  std::free(real);
}

void keep_on_interrupt() { g_remove_armed.store(false); }

namespace {
sigset_t interrupt_set() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int signal_number : kInterruptSignals) ::sigaddset(&set, signal_number);
  return set;
}
}  // namespace

// The mask as it was before the hold: a signal the caller itself blocked
// stays blocked after the release.
sigset_t g_mask_before_hold;

void hold_interrupts() {
  const sigset_t set = interrupt_set();
  ::sigprocmask(SIG_BLOCK, &set, &g_mask_before_hold);
}

void release_interrupts() { ::sigprocmask(SIG_SETMASK, &g_mask_before_hold, nullptr); }

bool interrupt_waiting() {
  sigset_t waiting;
  if (::sigpending(&waiting) != 0) return false;
  for (int signal_number : kInterruptSignals)
    if (::sigismember(&waiting, signal_number) == 1) return true;
  return false;
}

// fstat, lseek and ftruncate only: all async-signal-safe. A position that
// cannot be read leaves the file as it is.
bool cut_back(int fd, std::uint64_t length) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size <= length) return true;
  const off_t written_to = ::lseek(fd, 0, SEEK_CUR);
  if (written_to < 0 || size > static_cast<std::uint64_t>(written_to)) return true;
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool describe_name(const std::string& name, FileStatus& result) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return false;
  result = FileStatus{};
  result.known = true;
  result.identity = identity_from(status);
  result.regular = S_ISREG(status.st_mode);
  if (result.regular) result.size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

void advise_will_need(const std::string& name) {
#if defined(POSIX_FADV_WILLNEED)
  const int fd = retry_open(name.c_str(), O_RDONLY | O_NONBLOCK | kOpenFlags);
  if (fd < 0) return;  // its turn reports what is wrong with it
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  (void)::close(fd);  // read-only and unread: nothing a close could lose
#else
  (void)name;
#endif
}

void advise_large_buffer(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // Only whole huge pages within the buffer can be so backed.
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

bool descriptor_is_terminal(int fd) { return ::isatty(fd) == 1; }

bool list_directory_entries(const std::string& directory, std::vector<std::string>& names) {
  DIR* const listing = ::opendir(directory.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return true;
}

}  // namespace platform

const char* const kDirectorySeparators = "/";
const bool kFileNamesIgnoreCase = false;

}  // namespace tarnwick
