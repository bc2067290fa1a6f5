#include "file_layer.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

// Which standard descriptor a name stands for: /dev/stdin, /dev/fd/0 and
// /proc/self/fd/0 for 0, and so on; -1 for any other name.
int standard_descriptor_named(const std::string& name) {
  static const char* const kNames[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd <= 2; ++fd) {
    const std::string number = std::to_string(fd);
    if (name == kNames[fd] || name == "/dev/fd/" + number || name == "/proc/self/fd/" + number)
      return fd;
  }
  return -1;
}

// The standard descriptors that were closed at start and hold the null
// device since: their names must not lead to it.
bool g_filled_at_start[3] = {false, false, false};

bool names_filled_descriptor(const std::string& name) {
  const int fd = standard_descriptor_named(name);
  return fd >= 0 && g_filled_at_start[fd];
}

}  // namespace

// The platform's primitives. Everything above them is written once.
namespace {

#if defined(_WIN32)

// Names travel through the tool as UTF-8 (see Utf8Arguments) and reach the
// file system as UTF-16, so names outside the ANSI code page work.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, result.data(), length);
  return result;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Windows has no /dev/stdin or /dev/stdout; these names stand for the
// standard descriptors there too, so that the same command lines work in a
// pipeline on both platforms.
int duplicate_standard(int fd) {
  const int copy = ::_dup(fd);
  if (copy >= 0) ::_setmode(copy, _O_BINARY);
  return copy;
}

// Binary mode always: text mode would stop at the first 0x1A byte and
// translate line ends. Not inherited by child processes.
int open_for_reading(const std::string& name) {
  if (name == "/dev/stdin") return duplicate_standard(0);
  return ::_wopen(wide(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int open_for_writing(const std::string& name, bool create) {
  if (name == "/dev/stdout") return duplicate_standard(1);
  const int flags = _O_WRONLY | _O_BINARY | _O_NOINHERIT | (create ? _O_CREAT : 0);
  return ::_wopen(wide(name).c_str(), flags, _S_IREAD | _S_IWRITE);
}

int close_descriptor(int fd) { return ::_close(fd); }

int remove_path(const std::string& name) { return ::_wunlink(wide(name).c_str()); }

// Descriptors on Windows always block; nothing to wait for.
bool wait_until_ready(int, bool) { return false; }

// Console interrupts arrive on a thread of their own on Windows; the
// process then ends as the console decides.
void install_interrupt_cut() {}
void watch_for_interrupts(int, std::uint64_t) {}
void stop_watching_for_interrupts(int) {}

long long read_descriptor(int fd, void* data, std::size_t size) {
  return ::_read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

long long write_descriptor(int fd, const void* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

// Only files on disk seek; pipes and consoles are read forward.
bool seek_descriptor(int fd, std::int64_t position, bool& cannot_seek) {
  cannot_seek = ::GetFileType(handle_of(fd)) != FILE_TYPE_DISK;
  return !cannot_seek && ::_lseeki64(fd, position, SEEK_SET) != -1;
}

bool truncate_descriptor(int fd, std::uint64_t length) {
  return ::_chsize_s(fd, static_cast<long long>(length)) == 0;
}

bool is_regular(int fd, std::uint64_t& size) {
  if (::GetFileType(handle_of(fd)) != FILE_TYPE_DISK) return false;
  const long long length = ::_filelengthi64(fd);
  size = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  return true;
}

// The C runtime's stat reports inode 0 for every file; the volume serial
// number and the file index are what tell files apart on Windows.
bool identity_of_handle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

bool identity_of_descriptor(int fd, FileIdentity& identity) {
  return identity_of_handle(handle_of(fd), identity);
}

bool identity_of_path(const std::string& name, FileIdentity& identity) {
  // No access rights are needed to read a file's identity; directories open
  // only with backup semantics.
  const HANDLE handle = ::CreateFileW(wide(name).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of_handle(handle, identity);
  ::CloseHandle(handle);
  return known;
}

// Windows has no read-ahead hint for a file that is not open; the name is
// only checked, so that hints still stop at the first missing number.
bool hint_path(const std::string& name) {
  return ::GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool fill_standard_descriptor(int fd, bool& filled_now) {
  if (::_get_osfhandle(fd) >= 0) return true;
  filled_now = true;
  const int null_device = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
  if (null_device < 0) return false;
  const bool filled = null_device == fd || ::_dup2(null_device, fd) == 0;
  if (null_device != fd) ::_close(null_device);
  return filled;
}

#else  // POSIX

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

int retry_open(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A socket cannot be opened by name (ENXIO), not even through /dev/stdin:
// a name that stands for a standard descriptor then takes a copy of it.
int copy_of_standard(const std::string& name, int fd) {
  if (fd >= 0 || errno != ENXIO) return fd;
  const int standard = standard_descriptor_named(name);
  return standard < 0 ? fd : ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
}

int open_for_reading(const std::string& name) {
  return copy_of_standard(name, retry_open(name.c_str(), O_RDONLY | kOpenFlags));
}

int open_for_writing(const std::string& name, bool create) {
  return copy_of_standard(
      name, retry_open(name.c_str(), O_WRONLY | kOpenFlags | (create ? O_CREAT : 0), 0666));
}

int close_descriptor(int fd) { return ::close(fd); }

// A descriptor shared with a caller that made it non-blocking reports
// EAGAIN instead of waiting; this waits for it. False on a failure.
bool wait_until_ready(int fd, bool for_reading) {
  pollfd ready{fd, static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
  int result;
  do result = ::poll(&ready, 1, -1);
  while (result < 0 && errno == EINTR);
  return result > 0;
}

// The regular output being written, for the interrupt handler: its
// descriptor and the length of its whole planes. Lock-free atomics are safe
// to read in a signal handler.
std::atomic<int> g_cut_descriptor{-1};
std::atomic<std::uint64_t> g_cut_length{0};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Cuts the output back to its whole planes, then ends the process by the
// same signal with its default action, so that the caller sees what ended
// it. Runs at once, even while a read waits on a stream.
extern "C" void on_interrupt(int signal_number) {
  const int fd = g_cut_descriptor.load();
  if (fd >= 0) (void)::ftruncate(fd, static_cast<off_t>(g_cut_length.load()));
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

// From here on an interrupt cuts `fd` back to `whole_length` bytes.
void watch_for_interrupts(int fd, std::uint64_t whole_length) {
  g_cut_length.store(whole_length);
  g_cut_descriptor.store(fd);
}

// Before the descriptor is closed: its number may soon name another file.
void stop_watching_for_interrupts(int fd) {
  int watched = fd;
  g_cut_descriptor.compare_exchange_strong(watched, -1);
}

// Through symbolic links: the file they lead to is the one to remove.
int remove_path(const std::string& name) {
  char* const real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return -1;
  const int result = ::unlink(real);
  std::free(real);
  return result;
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

long long read_descriptor(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }

long long write_descriptor(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

bool seek_descriptor(int fd, std::int64_t position, bool& cannot_seek) {
  const bool sought = ::lseek(fd, static_cast<off_t>(position), SEEK_SET) != -1;
  cannot_seek = !sought && errno == ESPIPE;
  return sought;
}

bool truncate_descriptor(int fd, std::uint64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool is_regular(int fd, std::uint64_t& size) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

FileIdentity identity_from(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

bool identity_of_descriptor(int fd, FileIdentity& identity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  identity = identity_from(status);
  return true;
}

bool identity_of_path(const std::string& name, FileIdentity& identity) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return false;
  identity = identity_from(status);
  return true;
}

bool hint_path(const std::string& name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return false;
#if defined(POSIX_FADV_WILLNEED)
  // Only regular files: opening a FIFO, even without blocking, would let its
  // writer start before the tool reads it at its turn.
  if (!S_ISREG(status.st_mode)) return true;
  const int fd = retry_open(name.c_str(), O_RDONLY | O_NONBLOCK | kOpenFlags);
  if (fd < 0) return true;  // its turn reports what is wrong with it
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  (void)::close(fd);  // read-only and unread: nothing a close could lose
#endif
  return true;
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

#endif

}  // namespace

bool prepare_process() {
  for (int fd = 0; fd <= 2; ++fd)
    if (!fill_standard_descriptor(fd, g_filled_at_start[fd])) return false;
  install_interrupt_cut();
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGXFSZ)
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  return true;
}

std::string error_text(int error) { return std::strerror(error); }

bool names_no_file(int error) { return error == ENOENT || error == ENOTDIR; }

bool identity_of_name(const std::string& name, FileIdentity& identity) {
  return identity_of_path(name, identity);
}

bool hint_read_ahead(const std::string& name) { return hint_path(name); }

#if defined(_WIN32)
Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
  for (int i = 0; i < argc; ++i) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
    if (length > 1)
      ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), length, nullptr, nullptr);
    texts_.push_back(std::move(text));
  }
  for (const auto& text : texts_) pointers_.push_back(text.c_str());
  pointers_.push_back(nullptr);
}
#endif

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close_descriptor(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close_descriptor(fd_);
}

bool FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  return close_descriptor(fd) == 0;
}

// Opens through `open_descriptor` unless the name stands for a standard
// descriptor that was closed at start; sets errno on failure.
template <typename Open>
int open_unless_closed_at_start(const std::string& name, Open open_descriptor) {
  if (names_filled_descriptor(name)) {
    errno = EBADF;
    return -1;
  }
  return open_descriptor();
}

bool InputFile::open(const std::string& name) {
  file_ = FileDescriptor(open_unless_closed_at_start(name, [&] { return open_for_reading(name); }));
  ended_ = false;
  error_ = file_.is_open() ? 0 : errno;
  return file_.is_open();
}

bool InputFile::skip_to(std::int64_t position, std::uint8_t* scratch, std::size_t scratch_bytes) {
  if (position < 0) return false;
  bool cannot_seek = false;
  if (seek_descriptor(file_.get(), position, cannot_seek)) return true;
  if (!cannot_seek) {
    // Past the largest file the file system can hold (ext4 refuses such a
    // seek, tmpfs accepts it): there is nothing to read there either way.
    ended_ = true;
    return true;
  }
  auto remaining = static_cast<std::uint64_t>(position);
  while (remaining > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, scratch_bytes));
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
    const long long got = read_descriptor(file_.get(), data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(file_.get(), true)) continue;
    error_ = errno;
    return 0;
  }
}

bool InputFile::identity(FileIdentity& identity) const {
  return identity_of_descriptor(file_.get(), identity);
}

OutputFile::~OutputFile() { stop_watching_for_interrupts(file_.get()); }

bool OutputFile::open(const std::string& path, bool& existed) {
  int fd = open_unless_closed_at_start(path, [&] { return open_for_writing(path, false); });
  existed = fd >= 0;
  if (fd < 0 && errno == ENOENT) fd = open_for_writing(path, true);
  file_ = FileDescriptor(fd);
  if (!file_.is_open()) return false;
  std::uint64_t size = 0;
  regular_ = is_regular(fd, size);
  // A file that appeared between the two opens holds data of its own.
  if (size > 0) existed = true;
  whole_bytes_ = 0;
  return true;
}

bool OutputFile::identity(FileIdentity& identity) const {
  return identity_of_descriptor(file_.get(), identity);
}

void OutputFile::remove_created(const std::string& path) {
  FileIdentity created;
  FileIdentity named;
  const bool known = identity(created);
  (void)close();  // nothing was written to it
  if (known && identity_of_path(path, named) && named == created) (void)remove_path(path);
}

bool OutputFile::discard_old_contents() {
  if (!regular_) return true;
  if (!truncate_descriptor(file_.get(), 0)) return false;
  watch_for_interrupts(file_.get(), 0);
  return true;
}

bool OutputFile::close() {
  stop_watching_for_interrupts(file_.get());
  return file_.close();
}

bool OutputFile::append_plane(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const long long wrote = write_descriptor(file_.get(), data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_until_ready(file_.get(), false))
      continue;
    if (wrote <= 0) {
      // Leave no partial plane behind: a reader counts planes by file size.
      if (regular_ && !truncate_descriptor(file_.get(), whole_bytes_)) {
        // The file system refused the cut and the partial plane stays; the
        // failed write is reported all the same, which tells the reader.
      }
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  whole_bytes_ += size;
  if (regular_) watch_for_interrupts(file_.get(), whole_bytes_);
  return true;
}

}  // namespace tarnwick
