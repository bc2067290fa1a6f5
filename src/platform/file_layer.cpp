// The files themselves, written once over the platform's primitives.
#include "file_layer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "file_layer_platform.hpp"

namespace tarnwick {

namespace {

// The standard descriptors that were closed at start and hold the null
// device since: their names must not lead to it.
bool g_filled_at_start[3] = {false, false, false};

bool names_filled_descriptor(const std::string& name) {
  if (!g_filled_at_start[0] && !g_filled_at_start[1] && !g_filled_at_start[2]) return false;
  const int fd = platform::standard_descriptor_named(name);
  return fd >= 0 && g_filled_at_start[fd];
}

// Whether `directory` is the one whose entries are the process's own
// descriptors (/proc/self/fd, which /dev/fd leads to), by identity, so that
// any spelling of it counts.
bool is_descriptor_directory(const std::string& directory) {
  FileStatus named;
  if (!platform::describe_name(directory, named) || !named.known) return false;
  for (const char* listing : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    FileStatus status;
    if (platform::describe_name(listing, status) && status.known &&
        status.identity == named.identity)
      return true;
  }
  return false;
}

// The standard descriptor a name reaches by the way it resolves: an entry
// 0, 1 or 2 of the descriptor directory, reached directly or through
// symbolic links (/dev/stdout holds /proc/self/fd/1). The links are
// followed by hand, since the system would go on to the file the
// descriptor holds and so lose the difference between naming the
// descriptor and naming its file.
int descriptor_reached_by(std::string name) {
  constexpr int kMostLinks = 40;  // as the system allows
  for (int link = 0; link <= kMostLinks; ++link) {
    const std::size_t slash = name.find_last_of(kDirectorySeparators);
    const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string entry = slash == std::string::npos ? name : name.substr(slash + 1);
    const int fd = entry == "0" ? 0 : entry == "1" ? 1 : entry == "2" ? 2 : -1;
    if (fd >= 0 && is_descriptor_directory(directory)) return fd;
    std::string target;
    if (!platform::read_link(name, target) || target.empty()) return -1;
    name = target.front() == '/' || slash == std::string::npos
               ? target
               : name.substr(0, slash + 1) + target;
  }
  return -1;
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

}  // namespace

namespace platform {

// The usual names count even where they lead nowhere (Windows, a system
// without /proc); any other spelling counts by where it leads. A question
// only: errno stays as the failed open that may ask it left it.
int standard_descriptor_named(const std::string& name) {
  static const char* const kNames[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd <= 2; ++fd) {
    const std::string number = std::to_string(fd);
    if (name == kNames[fd] || name == "/dev/fd/" + number || name == "/proc/self/fd/" + number)
      return fd;
  }
  const int error = errno;
  const int fd = descriptor_reached_by(name);
  errno = error;
  return fd;
}

}  // namespace platform

bool prepare_process() {
  for (int fd = 0; fd <= 2; ++fd)
    if (!platform::fill_standard_descriptor(fd, g_filled_at_start[fd])) return false;
  platform::ignore_write_signals();
  platform::install_interrupt_cut();
  return true;
}

bool names_no_file(int error) { return error == ENOENT || error == ENOTDIR; }

std::string error_text(int error) { return std::strerror(error); }

bool same_name_spelling(std::string_view a, std::string_view b) {
  if (!kFileNamesIgnoreCase) return a == b;
  if (a.size() != b.size()) return false;
  const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

bool identity_of_name(const std::string& name, FileIdentity& identity) {
  FileStatus status;
  if (!platform::describe_name(name, status) || !status.known) return false;
  identity = status.identity;
  return true;
}

int standard_descriptor_named(const std::string& name) {
  return platform::standard_descriptor_named(name);
}

bool symbolic_link_target(const std::string& name, std::string& target) {
  return platform::read_link(name, target);
}

bool is_regular_file_name(const std::string& name) {
  FileStatus status;
  return platform::describe_name(name, status) && status.regular;
}

// Only regular files: opening a FIFO, even without blocking, would let its
// writer start before the tool reads it at its turn.
bool hint_read_ahead(const std::string& name) {
  FileStatus status;
  if (!platform::describe_name(name, status)) return false;
  if (status.regular) platform::advise_will_need(name);
  return true;
}

bool is_terminal(int fd) { return platform::descriptor_is_terminal(fd); }

bool list_directory(const std::string& directory, std::vector<std::string>& names) {
  return platform::list_directory_entries(directory, names);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform::close_descriptor(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) platform::close_descriptor(fd_);
}

bool FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  return platform::close_descriptor(fd) == 0;
}

// A fresh start on descriptor `fd` (negative when the open failed, with
// errno telling why).
bool InputFile::take(int fd) {
  error_ = fd >= 0 ? 0 : errno;
  file_ = FileDescriptor(fd);
  ended_ = false;
  forget_peeked();
  status_.reset();
  base_ = 0;
  position_ = 0;
  return file_.is_open();
}

bool InputFile::open(const std::string& name) {
  return take(open_unless_closed_at_start(name, [&] { return platform::open_for_reading(name); }));
}

// The copy shares its position with the caller's descriptor: a file that
// seeks is read from there (a stream always is).
bool InputFile::open_standard_input() {
  if (!take(open_unless_closed_at_start("/dev/stdin",
                                        [] { return platform::copy_standard_descriptor(0); })))
    return false;
  if (!platform::read_position(file_.get(), base_)) base_ = 0;
  return true;
}

bool InputFile::skip_to(std::int64_t position, std::uint8_t* scratch, std::size_t scratch_bytes) {
  if (position < 0) return false;
  std::int64_t absolute = 0;
  bool cannot_seek = false;
  if (__builtin_add_overflow(static_cast<std::int64_t>(base_), position, &absolute)) {
    ended_ = true;  // past the end of any file
    forget_peeked();
    position_ = static_cast<std::uint64_t>(position);
    return true;
  }
  if (platform::seek_descriptor(file_.get(), absolute, cannot_seek)) {
    forget_peeked();  // positioned from the start: what was peeked lies behind
    position_ = static_cast<std::uint64_t>(position);
    return true;
  }
  if (!cannot_seek) {
    // Past the largest file the file system can hold (ext4 refuses such a
    // seek, tmpfs accepts it): there is nothing to read there either way.
    ended_ = true;
    forget_peeked();
    position_ = static_cast<std::uint64_t>(position);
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

namespace {
// The alignment of huge pages where the platform has them (2 MiB on x86-64
// and ARM64 Linux): a buffer so aligned is faulted in a few large pages
// instead of thousands of small ones.
constexpr std::size_t kPeekAlignment = std::size_t{2} << 20;
}  // namespace

void InputFile::PeekDelete::operator()(std::uint8_t* data) const {
  if (alignment > 0)
    ::operator delete[](data, std::align_val_t{alignment});
  else
    ::operator delete[](data);
}

std::span<const std::uint8_t> InputFile::peek_view(std::size_t size) {
  const std::size_t held = peeked_size_ - peeked_from_;
  if (held < size) {
    // Read straight into a buffer allocated once and not cleared: a probe
    // peeks megabytes.
    const bool large = size >= kPeekAlignment;
    std::unique_ptr<std::uint8_t[], PeekDelete> grown(
        static_cast<std::uint8_t*>(large ? ::operator new[](size, std::align_val_t{kPeekAlignment})
                                         : ::operator new[](size)),
        PeekDelete{large ? kPeekAlignment : 0});
    if (large) platform::advise_large_buffer(grown.get(), size);
    if (held > 0) std::memcpy(grown.get(), peeked_.get() + peeked_from_, held);
    std::size_t had = held;
    while (had < size) {
      const std::size_t got = read_from_file(grown.get() + had, size - had);
      if (got == 0) break;
      had += got;
    }
    peeked_ = std::move(grown);
    peeked_from_ = 0;
    peeked_size_ = had;
  }
  return {peeked_.get() + peeked_from_, std::min(size, peeked_size_ - peeked_from_)};
}

std::size_t InputFile::peek(std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> view = peek_view(size);
  std::copy(view.begin(), view.end(), data);
  return view.size();
}

std::size_t InputFile::read_some(std::uint8_t* data, std::size_t size) {
  if (peeked_from_ < peeked_size_ && size > 0) {
    const std::size_t n = std::min(size, peeked_size_ - peeked_from_);
    std::memcpy(data, peeked_.get() + peeked_from_, n);
    peeked_from_ += n;
    if (peeked_from_ == peeked_size_) forget_peeked();
    return n;
  }
  return read_from_file(data, size);
}

std::size_t InputFile::read_from_file(std::uint8_t* data, std::size_t size) {
  if (ended_) return 0;
  for (;;) {
    const long long got = platform::read_descriptor(file_.get(), data, size);
    if (got >= 0) {
      position_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && platform::wait_until_ready(file_.get(), true))
      continue;
    error_ = errno;
    return 0;
  }
}

std::uint64_t InputFile::skip_by_position(std::uint64_t bytes) {
  std::uint64_t position = 0;
  if (ended_ || peeked_from_ < peeked_size_ || !status().regular ||
      !platform::read_position(file_.get(), position) ||
      position >= status().size)
    return 0;
  const std::uint64_t passed = std::min(bytes, status().size - position);
  bool cannot_seek = false;
  if (!platform::seek_descriptor(file_.get(), static_cast<std::int64_t>(position + passed),
                                 cannot_seek))
    return 0;
  position_ += passed;
  return passed;
}

const FileStatus& InputFile::status() const {
  if (!status_) status_ = platform::describe_descriptor(file_.get());
  return *status_;
}

std::optional<std::uint64_t> InputFile::regular_size() const {
  if (!status().regular) return std::nullopt;
  return status().size > base_ ? status().size - base_ : 0;
}

bool InputFile::identity(FileIdentity& identity) const {
  if (!status().known) return false;
  identity = status().identity;
  return true;
}

bool InputFile::close() {
  if (file_.close()) return true;
  error_ = errno;
  return false;
}

OutputFile::~OutputFile() {
  platform::stop_watching_for_interrupts(file_.get());
  release_interrupts();
}

void OutputFile::hold_interrupts() {
  if (holding_interrupts_) return;
  const int error = errno;
  platform::hold_interrupts();
  holding_interrupts_ = true;
  errno = error;
}

void OutputFile::release_interrupts() {
  if (!holding_interrupts_) return;
  const int error = errno;
  holding_interrupts_ = false;
  platform::release_interrupts();
  errno = error;
}

bool OutputFile::open(const std::string& path, bool replace_existing, bool& existed) {
  const auto open_as = [&](platform::Creation creation) {
    return open_unless_closed_at_start(path,
                                       [&] { return platform::open_for_writing(path, creation); });
  };
  int fd = open_as(platform::Creation::none);
  existed = fd >= 0;
  bool through_link = false;
  if (fd < 0 && errno == ENOENT) {
    // A file this run creates is held from interrupts until it is watched
    // (discard_old_contents) or closed: an interrupt in between would find
    // it created and unwatched, and leave it empty.
    hold_interrupts();
    fd = open_as(platform::Creation::exclusive);
    if (fd < 0 && errno == EEXIST) {
      // Another run created it meanwhile, or the name is a symbolic link
      // that leads nowhere (yet).
      release_interrupts();
      fd = open_as(platform::Creation::none);
      existed = fd >= 0;
      if (fd < 0 && errno == ENOENT) {
        if (replace_existing) {
          hold_interrupts();
          fd = open_as(platform::Creation::through_links);
          through_link = true;
        } else {
          errno = EEXIST;
        }
      }
    }
  }
  error_ = fd >= 0 ? 0 : errno;
  file_ = FileDescriptor(fd);
  status_ = FileStatus{};
  removal_armed_ = false;
  if (!file_.is_open()) {
    release_interrupts();
    return false;
  }
  status_ = platform::describe_descriptor(fd);
  // Created through a link without O_EXCL: a file that appeared where it
  // leads between the opens holds data of its own.
  if (through_link && status_.size > 0) existed = true;
  whole_bytes_ = 0;
  kept_bytes_ = 0;  // emptied before it is written
  return true;
}

bool OutputFile::open_standard_output() {
  file_ = FileDescriptor(open_unless_closed_at_start(
      "/dev/stdout", [] { return platform::copy_standard_descriptor(1); }));
  error_ = file_.is_open() ? 0 : errno;
  status_ = FileStatus{};
  if (!file_.is_open()) return false;
  status_ = platform::describe_descriptor(file_.get());
  // Written where it stands: a file the shell appends to keeps its bytes,
  // and one opened for reading and writing (1<>) keeps those past what the
  // run writes over. No cut goes below the size it had.
  whole_bytes_ = 0;
  kept_bytes_ = status_.size;
  if (status_.regular && platform::write_position(file_.get(), whole_bytes_))
    platform::watch_for_interrupts(file_.get(), cut_length());
  return true;
}

// Held from interrupts from before the close until after the removal: one
// that came between them would end the process and leave the file.
void OutputFile::close_and_remove(const std::string& path) {
  hold_interrupts();
  FileIdentity created;
  FileIdentity named;
  const bool known = identity(created);
  platform::stop_watching_for_interrupts(file_.get());
  (void)file_.close();  // it is removed: nothing of it is kept
  if (known && identity_of_name(path, named) && named == created) (void)platform::remove_path(path);
  release_interrupts();
}

void OutputFile::remove_unless_whole(const std::string& path) {
  if (!status_.regular) return;
  platform::remove_on_interrupt(path);
  removal_armed_ = true;
}

bool OutputFile::identity(FileIdentity& identity) const {
  if (!status_.known) return false;
  identity = status_.identity;
  return true;
}

// The emptying and the watch happen with interrupts held, so that none
// finds the file emptied and unwatched; `until_first_plane` keeps them held
// until the first plane is appended whole (or the file closed). An
// interrupt already waiting for a file that existed is let through first,
// while its contents are whole.
bool OutputFile::discard_old_contents(bool until_first_plane) {
  if (!status_.regular) {
    release_interrupts();
    return true;
  }
  if (!holding_interrupts_) {
    hold_interrupts();
    if (platform::interrupt_waiting()) {
      release_interrupts();  // the signal ends the process here
      hold_interrupts();
    }
  }
  if (!platform::truncate_descriptor(file_.get(), 0)) {
    error_ = errno;
    release_interrupts();
    return false;
  }
  platform::watch_for_interrupts(file_.get(), 0);
  if (!until_first_plane) release_interrupts();
  return true;
}

bool OutputFile::append_plane(const std::uint8_t* head, std::size_t head_size,
                              const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  const std::size_t total = head_size + size;
  while (done < total) {
    long long wrote;
    if (done < head_size)
      wrote = platform::write_two(file_.get(), head + done, head_size - done, data, size);
    else
      wrote = platform::write_descriptor(file_.get(), data + (done - head_size), total - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        platform::wait_until_ready(file_.get(), false))
      continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? errno : ENOSPC;
      // Leave no partial plane behind: a reader counts planes by file size.
      if (status_.regular && !platform::cut_back(file_.get(), cut_length())) {
        // The file system refused the cut and the partial plane stays; the
        // failed write is reported all the same, which tells the reader.
      }
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  whole_bytes_ += total;
  // The new length first: an interrupt in between removes the file whole,
  // never cuts it back to nothing.
  if (status_.regular) platform::watch_for_interrupts(file_.get(), cut_length());
  if (removal_armed_) {
    platform::keep_on_interrupt();
    removal_armed_ = false;
  }
  release_interrupts();  // held until the first plane (discard_old_contents)
  return true;
}

// Writes `size` bytes, `write_some(done)` writing from byte `done` on: a
// write a signal interrupted is retried, a non-blocking descriptor waited
// for; false otherwise, `error` then telling why (ENOSPC for a write that
// wrote nothing).
namespace {
template <typename WriteSome>
bool write_whole(int fd, std::size_t size, int& error, WriteSome write_some) {
  std::size_t done = 0;
  while (done < size) {
    const long long wrote = write_some(done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && platform::wait_until_ready(fd, false))
      continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}
}  // namespace

bool LineFile::open(const std::string& path, bool replace_existing) {
  path_ = path;
  // Created here, or else opened as it is: a file that was there keeps its
  // bytes until start().
  file_ = FileDescriptor(platform::open_for_writing(path, platform::Creation::exclusive));
  created_ = file_.is_open();
  // A pipe or a device under the name is written as it is, -y or not; a
  // regular file (or a link that leads nowhere) only with -y.
  if (!file_.is_open() && errno == EEXIST && (replace_existing || !is_regular_file_name(path))) {
    std::string target;
    const bool dangling = !is_regular_file_name(path) && symbolic_link_target(path, target);
    if (!dangling || replace_existing)
      file_ = FileDescriptor(platform::open_for_writing(
          path, replace_existing ? platform::Creation::through_links : platform::Creation::none));
    if (dangling && !replace_existing) errno = EEXIST;
  }
  error_ = file_.is_open() ? 0 : errno;
  return file_.is_open();
}

bool LineFile::start() {
  if (created_ || !platform::describe_descriptor(file_.get()).regular) return true;
  if (platform::truncate_descriptor(file_.get(), 0)) return true;
  error_ = errno;
  return false;
}

void LineFile::abandon() {
  if (!file_.is_open()) return;
  (void)file_.close();  // nothing of it is kept
  if (created_) (void)platform::remove_path(path_);
}

bool LineFile::identity(FileIdentity& identity) const {
  const FileStatus status = platform::describe_descriptor(file_.get());
  if (!status.known) return false;
  identity = status.identity;
  return true;
}

bool LineFile::open_standard_output() {
  file_ = FileDescriptor(open_unless_closed_at_start(
      "/dev/stdout", [] { return platform::copy_standard_descriptor(1); }));
  error_ = file_.is_open() ? 0 : errno;
  return file_.is_open();
}

bool LineFile::write(std::string_view line) {
  return write_whole(file_.get(), line.size(), error_, [&](std::size_t done) {
    return platform::write_descriptor(file_.get(), line.data() + done, line.size() - done);
  });
}

bool LineFile::close() {
  if (!file_.is_open()) return true;
  const bool closed = file_.close();
  if (!closed) error_ = errno;
  return closed;
}

bool OutputFile::write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  return write_whole(file_.get(), size, error_, [&](std::size_t done) {
    return platform::write_descriptor_at(file_.get(), data + done, size - done, offset + done);
  });
}

bool OutputFile::close() {
  platform::stop_watching_for_interrupts(file_.get());
  const bool closed = file_.close();
  if (!closed) error_ = errno;
  release_interrupts();
  return closed;
}

}  // namespace tarnwick
