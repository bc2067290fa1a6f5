// Preloaded into the tool by the tests to make system calls fail on demand.
// TARNWICK_TEST_FAIL_CLOSE names a path suffix whose close() reports EIO, as
// a network file system does when a delayed write fails; the file is still
// closed. TARNWICK_TEST_FAIL_CUT_BACK makes every ftruncate() to a non-zero
// length fail with EPERM, as a file system that refuses to shrink files
// would; emptying a file (length 0) still works.
// TARNWICK_TEST_EARLY_STREAM_END makes the first read() from a pipe or FIFO
// report the end of the data once, as a terminal's end of input (Ctrl-D) or
// a FIFO whose writer closes while another is about to open it does: a later
// read gets past it. TARNWICK_TEST_FAIL_READ names a path suffix whose
// reads fail with EIO once a whole frame's worth (829440 bytes, one SD
// frame) has been read from it, as a failing disk does in mid-file.
// TARNWICK_TEST_SHRINK_AFTER_READ=SUFFIX:LENGTH cuts the file whose path
// ends with SUFFIX to LENGTH bytes after the first read from it, as another
// program shortening a file during the run would.
// TARNWICK_TEST_SIGNAL_IN_WRITE=SUFFIX:SIGNAL:N makes the Nth write to a
// path ending with SUFFIX write half of its bytes, then raise SIGNAL, as a
// signal arriving in the middle of a long write does.
// TARNWICK_TEST_PAUSE_CREATE=SUFFIX makes an open that may create a path
// ending with SUFFIX wait a second first, and the first write to it wait a
// second too, so that two runs started together both look for the file
// before either creates it, and both have opened it before either writes.
// TARNWICK_TEST_SIGNAL_AFTER_CREATE=SUFFIX:SIGNAL raises SIGNAL right after
// an open that may create a path ending with SUFFIX has opened it, as a
// signal arriving just after the file appeared does; and
// TARNWICK_TEST_SIGNAL_AFTER_EMPTYING=SUFFIX:SIGNAL right after a file whose
// path ends with SUFFIX was emptied (ftruncate to 0); and
// TARNWICK_TEST_SIGNAL_AFTER_CLOSE=SUFFIX:SIGNAL right after a file whose
// path ends with SUFFIX was closed. Each only once.
// Each hook is inert unless its variable is set.
#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// Whether descriptor `fd` leads to a path that ends with `suffix`.
bool names_path_ending(int fd, const char* suffix) {
  char link[64];
  char target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  const std::size_t suffix_length = std::strlen(suffix);
  if (length < 0 || static_cast<std::size_t>(length) < suffix_length) return false;
  target[length] = '\0';
  return std::strcmp(target + length - static_cast<ssize_t>(suffix_length), suffix) == 0;
}

bool ends_with(const char* path, const std::string& suffix) {
  const std::size_t length = std::strlen(path);
  return length >= suffix.size() &&
         suffix.compare(0, std::string::npos, path + length - suffix.size()) == 0;
}

// A variable of the form SUFFIX:NUMBER[:NUMBER], split; false when unset.
bool suffix_and_numbers(const char* variable, std::string& suffix, long& first, long& second) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return false;
  std::string text = value;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  suffix = text.substr(0, colon);
  char* end = nullptr;
  first = std::strtol(text.c_str() + colon + 1, &end, 10);
  second = *end == ':' ? std::strtol(end + 1, nullptr, 10) : 0;
  return true;
}

// The Nth write to the chosen path writes half, then raises the signal;
// returns -2 when this write is not the one.
ssize_t signal_in_write(int fd, const iovec* pieces, int count) {
  static long writes_seen = 0;
  std::string suffix;
  long signal_number = 0;
  long nth = 0;
  if (!suffix_and_numbers("TARNWICK_TEST_SIGNAL_IN_WRITE", suffix, signal_number, nth) ||
      !names_path_ending(fd, suffix.c_str()) || ++writes_seen != nth)
    return -2;
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static WriteFn real_write = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
  std::size_t total = 0;
  for (int k = 0; k < count; ++k) total += pieces[k].iov_len;
  std::size_t half = total / 2;
  ssize_t done = 0;
  for (int k = 0; k < count && half > 0; ++k) {
    const std::size_t part = pieces[k].iov_len < half ? pieces[k].iov_len : half;
    const ssize_t wrote = real_write(fd, pieces[k].iov_base, part);
    if (wrote <= 0) break;
    done += wrote;
    half -= static_cast<std::size_t>(wrote);
  }
  ::raise(static_cast<int>(signal_number));
  return done;
}

void pause_before_creating(const char* path, int flags) {
  const char* suffix = std::getenv("TARNWICK_TEST_PAUSE_CREATE");
  if (suffix != nullptr && (flags & O_CREAT) != 0 && ends_with(path, suffix)) ::sleep(1);
}

void pause_before_first_write(int fd) {
  static bool paused = false;
  const char* suffix = std::getenv("TARNWICK_TEST_PAUSE_CREATE");
  if (suffix == nullptr || paused || !names_path_ending(fd, suffix)) return;
  paused = true;
  ::sleep(1);
}
}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static WriteFn real_write = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
  pause_before_first_write(fd);
  const iovec piece{const_cast<void*>(data), size};
  const ssize_t signalled = signal_in_write(fd, &piece, 1);
  return signalled != -2 ? signalled : real_write(fd, data, size);
}

extern "C" ssize_t writev(int fd, const iovec* pieces, int count) {
  using WritevFn = ssize_t (*)(int, const iovec*, int);
  static WritevFn real_writev = reinterpret_cast<WritevFn>(::dlsym(RTLD_NEXT, "writev"));
  pause_before_first_write(fd);
  const ssize_t signalled = signal_in_write(fd, pieces, count);
  return signalled != -2 ? signalled : real_writev(fd, pieces, count);
}

namespace {
// Raises the signal of `variable` (SUFFIX:SIGNAL) once, when `matches` the
// suffix.
template <typename Matches>
void signal_once(const char* variable, bool& raised, Matches matches) {
  std::string suffix;
  long signal_number = 0;
  long unused = 0;
  if (raised || !suffix_and_numbers(variable, suffix, signal_number, unused) || !matches(suffix))
    return;
  raised = true;
  const int error = errno;
  ::raise(static_cast<int>(signal_number));
  errno = error;
}

template <typename OpenFn>
int open_with_pause(const char* symbol, const char* path, int flags, va_list arguments) {
  static_assert(sizeof(OpenFn) == sizeof(void*));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(arguments, mode_t);
  pause_before_creating(path, flags);
  const auto real = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, symbol));
  const int fd = real(path, flags, mode);
  static bool raised = false;
  if (fd >= 0 && (flags & O_CREAT) != 0)
    signal_once("TARNWICK_TEST_SIGNAL_AFTER_CREATE", raised,
                [&](const std::string& suffix) { return names_path_ending(fd, suffix.c_str()); });
  return fd;
}
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = open_with_pause<int (*)(const char*, int, ...)>("open", path, flags, arguments);
  va_end(arguments);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = open_with_pause<int (*)(const char*, int, ...)>("open64", path, flags, arguments);
  va_end(arguments);
  return fd;
}

extern "C" int close(int fd) {
  using CloseFn = int (*)(int);
  static CloseFn real_close = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));
  const char* suffix = std::getenv("TARNWICK_TEST_FAIL_CLOSE");
  const bool fail = suffix != nullptr && names_path_ending(fd, suffix);
  std::string signal_suffix;
  long signal_number = 0;
  long unused = 0;
  static bool signalled = false;
  const bool signal_after =
      !signalled &&
      suffix_and_numbers("TARNWICK_TEST_SIGNAL_AFTER_CLOSE", signal_suffix, signal_number, unused) &&
      names_path_ending(fd, signal_suffix.c_str());
  const int result = real_close(fd);
  if (signal_after) {
    signalled = true;
    const int error = errno;
    ::raise(static_cast<int>(signal_number));
    errno = error;
  }
  if (fail) {
    errno = EIO;
    return -1;
  }
  return result;
}

namespace {
template <typename Length>
int cut(const char* symbol, int fd, Length length) {
  using TruncateFn = int (*)(int, Length);
  auto real = reinterpret_cast<TruncateFn>(::dlsym(RTLD_NEXT, symbol));
  if (length != 0 && std::getenv("TARNWICK_TEST_FAIL_CUT_BACK") != nullptr) {
    errno = EPERM;
    return -1;
  }
  const int result = real(fd, length);
  static bool raised = false;
  if (result == 0 && length == 0)
    signal_once("TARNWICK_TEST_SIGNAL_AFTER_EMPTYING", raised,
                [&](const std::string& suffix) { return names_path_ending(fd, suffix.c_str()); });
  return result;
}
}  // namespace

extern "C" int ftruncate(int fd, off_t length) { return cut("ftruncate", fd, length); }
extern "C" int ftruncate64(int fd, off64_t length) { return cut("ftruncate64", fd, length); }

extern "C" ssize_t read(int fd, void* data, size_t size) {
  using ReadFn = ssize_t (*)(int, void*, size_t);
  static ReadFn real_read = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
  static bool stream_ended = false;  // the tool reads from one thread
  static std::size_t read_before_failing = 829440;
  if (const char* suffix = std::getenv("TARNWICK_TEST_FAIL_READ")) {
    if (names_path_ending(fd, suffix)) {
      if (read_before_failing == 0) {
        errno = EIO;
        return -1;
      }
      if (size > read_before_failing) size = read_before_failing;
      const ssize_t got = real_read(fd, data, size);
      if (got > 0) read_before_failing -= static_cast<std::size_t>(got);
      return got;
    }
  }
  static bool shrunk = false;
  std::string shrink_suffix;
  long shrink_to = 0;
  long unused = 0;
  if (!shrunk &&
      suffix_and_numbers("TARNWICK_TEST_SHRINK_AFTER_READ", shrink_suffix, shrink_to, unused) &&
      names_path_ending(fd, shrink_suffix.c_str())) {
    const ssize_t got = real_read(fd, data, size);
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length > 0) {
      target[length] = '\0';
      shrunk = ::truncate(target, static_cast<off_t>(shrink_to)) == 0;
    }
    return got;
  }
  if (!stream_ended && std::getenv("TARNWICK_TEST_EARLY_STREAM_END") != nullptr) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
      stream_ended = true;
      return 0;
    }
  }
  return real_read(fd, data, size);
}
