// The file layer's primitives on Windows (mingw-w64): the C runtime's
// descriptors in binary mode, UTF-16 names, and the Win32 calls where the
// runtime has no equivalent.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "file_layer_platform.hpp"

namespace tarnwick {

namespace {

// Names travel through the tool as UTF-8 (the wide entry point converts the
// command line) and reach the file system as UTF-16, so names outside the
// ANSI code page work.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, result.data(), length);
  return result;
}

std::string narrow(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
  if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  return result;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The C runtime's stat reports inode 0 for every file; the volume serial
// number and the file index are what tell files apart on Windows.
bool identity_of_handle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// The regular output being written, for the console handler: its
// descriptor (-1 for none), its handle and the length of its whole planes.
// Only the writing thread changes them, and it writes to that file, cuts it
// and changes them only while it holds g_output_lock; the handler reads
// them and cuts with the lock held. Writes to any other descriptor (a pipe,
// a console) take no lock.
SRWLOCK g_output_lock = SRWLOCK_INIT;
int g_cut_descriptor = -1;
HANDLE g_cut_handle = INVALID_HANDLE_VALUE;
std::uint64_t g_cut_length = 0;

// Holds g_output_lock for the writing thread's work on the watched output,
// when `held`. The writing thread alone changes g_cut_descriptor, so it
// reads it without the lock to tell whether a descriptor is watched.
class OutputLock {
 public:
  explicit OutputLock(bool held) : held_(held) {
    if (held_) ::AcquireSRWLockExclusive(&g_output_lock);
  }
  ~OutputLock() {
    if (held_) ::ReleaseSRWLockExclusive(&g_output_lock);
  }
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

 private:
  bool held_;
};

bool is_watched(int fd) { return fd >= 0 && fd == g_cut_descriptor; }

// Ctrl-C, Ctrl-Break, closing the console, logging off and shutting down:
// Windows runs this on a thread of its own, beside the writing thread. It
// takes the output lock and never gives it back: a write to the watched
// file under way finishes first (a write to a file on disk always
// completes), and none starts after, since the writing thread waits for the
// lock before each. Then it cuts the output back to its whole planes, which
// also drops a plane's header written without its plane, and ends the
// process at once with STATUS_CONTROL_C_EXIT, the status the default
// handler gives for Ctrl-C, so the caller sees an interrupted run. With no
// regular output watched, the lock is free or held only for a moment: a
// write stalled on a pipe or a console holds nothing here, and the process
// ends at once. TerminateProcess, not ExitProcess: the writing thread may
// hold the C runtime's locks (a write to a pipe, a message), which
// exit-time flushing would wait for forever; and only system calls are
// made here, none of the runtime's. A file system that refuses the cut
// keeps the partial plane; the process ends all the same.
BOOL WINAPI on_console_event(DWORD) {
  ::AcquireSRWLockExclusive(&g_output_lock);
  // As cut_back does, with the handle: never below the length, nor when the
  // file reaches past where this process writes it.
  LARGE_INTEGER size{};
  LARGE_INTEGER written_to{};
  const LARGE_INTEGER here{};
  if (g_cut_descriptor >= 0 && ::GetFileSizeEx(g_cut_handle, &size) &&
      ::SetFilePointerEx(g_cut_handle, here, &written_to, FILE_CURRENT) &&
      static_cast<std::uint64_t>(size.QuadPart) > g_cut_length &&
      size.QuadPart <= written_to.QuadPart) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(g_cut_length);
    (void)::SetFileInformationByHandle(g_cut_handle, FileEndOfFileInfo, &end, sizeof end);
  }
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

namespace platform {

// Windows has no /dev/stdin or /dev/stdout; these names stand for the
// standard descriptors there too, so that the same command lines work in a
// pipeline on both platforms. Binary mode always: text mode would stop at
// the first 0x1A byte and translate line ends. Not inherited by children.
int open_for_reading(const std::string& name) {
  const int standard = standard_descriptor_named(name);
  if (standard >= 0) return copy_standard_descriptor(standard);
  return ::_wopen(wide(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// _O_CREAT | _O_EXCL is CREATE_NEW: the open fails when any file holds the
// name, so that of two runs creating one output only one does.
int open_for_writing(const std::string& name, Creation creation) {
  const int standard = standard_descriptor_named(name);
  if (standard >= 0) return copy_standard_descriptor(standard);
  const int create = creation == Creation::none        ? 0
                     : creation == Creation::exclusive ? _O_CREAT | _O_EXCL
                                                       : _O_CREAT;
  const int flags = _O_WRONLY | _O_BINARY | _O_NOINHERIT | create;
  return ::_wopen(wide(name).c_str(), flags, _S_IREAD | _S_IWRITE);
}

int copy_standard_descriptor(int fd) {
  const int copy = ::_dup(fd);
  if (copy >= 0) ::_setmode(copy, _O_BINARY);
  return copy;
}

int close_descriptor(int fd) { return ::_close(fd); }

long long read_descriptor(int fd, void* data, std::size_t size) {
  return ::_read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

long long write_descriptor(int fd, const void* data, std::size_t size) {
  const OutputLock lock(is_watched(fd));
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

// No positional write for C runtime descriptors: there and back again.
long long write_descriptor_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const OutputLock lock(is_watched(fd));
  const long long end = ::_lseeki64(fd, 0, SEEK_CUR);
  if (end < 0 || ::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  const long long wrote = ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
  const int error = errno;
  if (::_lseeki64(fd, end, SEEK_SET) < 0) return -1;
  errno = error;
  return wrote;
}

// No gathering write for C runtime descriptors: the head goes first on its
// own; a short write of it counts as a short write of the whole.
long long write_two(int fd, const void* head, std::size_t head_size, const void* data,
                    std::size_t size) {
  const long long wrote = write_descriptor(fd, head, head_size);
  if (wrote < 0 || static_cast<std::size_t>(wrote) < head_size) return wrote;
  const long long more = write_descriptor(fd, data, size);
  return more < 0 ? wrote : wrote + more;
}

// Only files on disk seek; pipes and consoles are read forward.
bool seek_descriptor(int fd, std::int64_t position, bool& cannot_seek) {
  cannot_seek = ::GetFileType(handle_of(fd)) != FILE_TYPE_DISK;
  return !cannot_seek && ::_lseeki64(fd, position, SEEK_SET) != -1;
}

bool truncate_descriptor(int fd, std::uint64_t length) {
  const OutputLock lock(is_watched(fd));
  return ::_chsize_s(fd, static_cast<long long>(length)) == 0;
}

// Pipes and consoles have no identity; only files on disk are regular.
FileStatus describe_descriptor(int fd) {
  FileStatus status;
  status.known = identity_of_handle(handle_of(fd), status.identity);
  status.regular = ::GetFileType(handle_of(fd)) == FILE_TYPE_DISK;
  if (status.regular) {
    const long long length = ::_filelengthi64(fd);
    status.size = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }
  return status;
}

bool write_position(int fd, std::uint64_t& position) {
  const long long at = ::_lseeki64(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

// Only files on disk have a position to start from.
bool read_position(int fd, std::uint64_t& position) {
  if (::GetFileType(handle_of(fd)) != FILE_TYPE_DISK) return false;
  const long long at = ::_lseeki64(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

// Links are resolved by the system when a name is opened; none is followed
// by hand.
bool read_link(const std::string&, std::string&) { return false; }

int remove_path(const std::string& name) { return ::_wunlink(wide(name).c_str()); }

// Descriptors on Windows always block; nothing to wait for.
bool wait_until_ready(int, bool) { return false; }

bool fill_standard_descriptor(int fd, bool& filled_now) {
  if (::_get_osfhandle(fd) >= 0) return true;
  filled_now = true;
  const int null_device = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
  if (null_device < 0) return false;
  const bool filled = null_device == fd || ::_dup2(null_device, fd) == 0;
  if (null_device != fd) ::_close(null_device);
  return filled;
}

// Windows raises no signal for a failed write.
void ignore_write_signals() {}

// Ctrl-C stays ignored in a process that its parent started with it
// ignored (a new process group): Windows then calls no handler for it.
// Once the run has ended (after main returns), the writing thread takes the
// output lock for good: a console event that comes while the process exits
// waits at the lock until ExitProcess ends its thread, and the run ends as
// it finished, instead of terminating the process from beside an exit under
// way (under wine that race can leave the process hanging). A handler that
// already holds the lock ends the process with its status, as before.
void install_interrupt_cut() {
  (void)::SetConsoleCtrlHandler(on_console_event, TRUE);
  (void)std::atexit([] { ::AcquireSRWLockExclusive(&g_output_lock); });
}

void watch_for_interrupts(int fd, std::uint64_t whole_length) {
  const OutputLock lock(true);
  g_cut_length = whole_length;
  g_cut_handle = handle_of(fd);
  g_cut_descriptor = fd;
}

// Before the descriptor is closed: its handle may soon be another file's.
void stop_watching_for_interrupts(int fd) {
  if (!is_watched(fd)) return;
  const OutputLock lock(true);
  g_cut_descriptor = -1;
}

// A file per frame that Ctrl-C interrupts keeps its partial plane on
// Windows, cut back to nothing by the handler above; the path is not
// removed there.
void remove_on_interrupt(const std::string&) {}
void keep_on_interrupt() {}

// The console handler runs on a thread of its own and cuts only a watched
// output; a file created or emptied but not yet watched stays as it is,
// empty, which is what the cut would leave of it here too.
void hold_interrupts() {}
void release_interrupts() {}
bool interrupt_waiting() { return false; }

bool cut_back(int fd, std::uint64_t length) {
  const OutputLock lock(is_watched(fd));
  const long long size = ::_filelengthi64(fd);
  if (size < 0) return false;
  if (static_cast<std::uint64_t>(size) <= length) return true;
  const long long written_to = ::_lseeki64(fd, 0, SEEK_CUR);
  if (written_to < 0 || size > written_to) return true;
  return ::_chsize_s(fd, static_cast<long long>(length)) == 0;
}

// No access rights are needed to read a file's identity; directories open
// only with backup semantics. The names of the standard descriptors stand
// for them, never for a regular file.
bool describe_name(const std::string& name, FileStatus& status) {
  const HANDLE handle = ::CreateFileW(wide(name).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  status = FileStatus{};
  const bool described = ::GetFileInformationByHandle(handle, &info) != 0 &&
                         identity_of_handle(handle, status.identity);
  const bool on_disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  if (!described) return false;
  status.known = true;
  status.regular = on_disk && standard_descriptor_named(name) < 0 &&
                   (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  if (status.regular) status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

// Windows has no read-ahead hint for a file that is not open.
void advise_will_need(const std::string&) {}

// Large pages on Windows need a privilege a user rarely holds: nothing.
void advise_large_buffer(void*, std::size_t) {}

bool descriptor_is_terminal(int fd) { return ::_isatty(fd) != 0; }

bool list_directory_entries(const std::string& directory, std::vector<std::string>& names) {
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = ::FindFirstFileW(wide(directory + "\\*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return false;
  do names.push_back(narrow(entry.cFileName));
  while (::FindNextFileW(listing, &entry));
  ::FindClose(listing);
  return true;
}

}  // namespace platform

const char* const kDirectorySeparators = "/\\";
const bool kFileNamesIgnoreCase = true;

}  // namespace tarnwick
