#include "file_layer.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

int retry_open(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

FileIdentity identity_from(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool prepare_process() {
  // open() returns the lowest free descriptor, so filling 0, 1, 2 in order
  // puts each null descriptor exactly where the closed one was.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = retry_open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

bool identity_of_name(const std::string& name, FileIdentity& identity) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return false;
  identity = identity_from(status);
  return true;
}

bool hint_read_ahead(const std::string& name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return false;
#if defined(POSIX_FADV_WILLNEED)
  // Only regular files: opening a FIFO, even without blocking, would let its
  // writer start before the tool reads it at its turn.
  if (!S_ISREG(status.st_mode)) return true;
  const int fd = retry_open(name.c_str(), O_RDONLY | O_NONBLOCK | kOpenFlags);
  if (fd < 0) return true;  // its turn reports what is wrong with it
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  (void)::close(fd);  // read-only and unread: nothing a close could lose
#endif
  return true;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

bool InputFile::open(const std::string& name) {
  file_ = FileDescriptor(retry_open(name.c_str(), O_RDONLY | kOpenFlags));
  ended_ = false;
  return file_.is_open();
}

bool InputFile::skip_to(std::int64_t position, std::uint8_t* scratch, std::size_t scratch_bytes) {
  if (position < 0) return false;
  if (::lseek(file_.get(), static_cast<off_t>(position), SEEK_SET) != -1) return true;
  if (errno != ESPIPE) return false;
  auto remaining = static_cast<std::uint64_t>(position);
  while (remaining > 0) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, scratch_bytes));
    const std::size_t got = read_some(scratch, wanted);
    if (got == 0) {
      ended_ = true;
      break;
    }
    remaining -= got;
  }
  return true;
}

std::size_t InputFile::read_some(std::uint8_t* data, std::size_t size) {
  if (ended_) return 0;
  for (;;) {
    const ssize_t got = ::read(file_.get(), data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool InputFile::identity(FileIdentity& identity) const {
  struct stat status {};
  if (::fstat(file_.get(), &status) != 0) return false;
  identity = identity_from(status);
  return true;
}

bool OutputFile::open(const std::string& path, bool& existed) {
  int fd = retry_open(path.c_str(), O_WRONLY | kOpenFlags);
  existed = fd >= 0;
  if (fd < 0 && errno == ENOENT) fd = retry_open(path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0666);
  file_ = FileDescriptor(fd);
  if (!file_.is_open()) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  regular_ = S_ISREG(status.st_mode);
  // A file that appeared between the two opens holds data of its own.
  if (status.st_size > 0) existed = true;
  whole_bytes_ = 0;
  return true;
}

bool OutputFile::identity(FileIdentity& identity) const {
  struct stat status {};
  if (::fstat(file_.get(), &status) != 0) return false;
  identity = identity_from(status);
  return true;
}

bool OutputFile::empty() { return !regular_ || ::ftruncate(file_.get(), 0) == 0; }

bool OutputFile::append_plane(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(file_.get(), data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Leave no partial plane behind: a reader counts planes by file size.
      if (regular_ && ::ftruncate(file_.get(), static_cast<off_t>(whole_bytes_)) != 0) {
        // The file system refused the cut and the partial plane stays; the
        // failed write is reported all the same, which tells the reader.
      }
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  whole_bytes_ += size;
  return true;
}

}  // namespace tarnwick
