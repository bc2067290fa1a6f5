// Preloaded into the tool by the tests to make close() report a failure, as
// a network file system does when a delayed write fails. The file is still
// closed. TARNWICK_TEST_FAIL_CLOSE names the path suffix whose close fails.
#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

extern "C" int close(int fd) {
  using CloseFn = int (*)(int);
  static CloseFn real_close = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));
  bool fail = false;
  if (const char* suffix = std::getenv("TARNWICK_TEST_FAIL_CLOSE")) {
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    const std::size_t suffix_length = std::strlen(suffix);
    if (length >= 0 && static_cast<std::size_t>(length) >= suffix_length) {
      target[length] = '\0';
      fail = std::strcmp(target + length - static_cast<ssize_t>(suffix_length), suffix) == 0;
    }
  }
  const int result = real_close(fd);
  if (fail) {
    errno = EIO;
    return -1;
  }
  return result;
}
