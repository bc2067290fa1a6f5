// The file layer: descriptors, input and output files, and the process set-up
// they rely on. Every system call of the tool, and every difference between
// platforms, lives behind this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.hpp"

namespace tarnwick {

// Makes the process safe to open files in: any of the standard descriptors
// 0, 1, 2 that is closed is opened on the null device, so that no file the
// tool opens takes its place (messages would otherwise land in the output);
// and the signals that a failed write raises (file-size limit, a pipe whose
// reader left) are ignored, so that such a write comes back as a failure the
// run reports. A descriptor filled here stays closed by name as well:
// /dev/stdin, /dev/fd/0 and the like then open nothing. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT cut a regular output back to its whole planes before
// the process ends by the same signal. Returns false when a standard
// descriptor cannot be filled.
bool prepare_process();

// The characters that separate directories in a path: '/', and '\\' too on
// Windows.
extern const char* const kDirectorySeparators;

// Whether the platform's file systems take names that differ only in the
// case of their letters for one name: false on POSIX systems, true on
// Windows (where F5.UYVY opens f5.uyvy).
extern const bool kFileNamesIgnoreCase;

// Whether `a` and `b` spell the same name (or the same part of a name):
// byte for byte, or, where names ignore case, with the ASCII letters A-Z
// taken as a-z. Windows folds other letters too, by its own table; the
// names compared here (the fixed text of a sequence's pattern, typically a
// stem and an extension) are ASCII in practice.
bool same_name_spelling(std::string_view a, std::string_view b);

// The system's text for an error number, as a failure's reason.
std::string error_text(int error);

// Whether an open that failed with `error` means that the name leads to no
// file at all, as the number after the last file of a sequence does.
bool names_no_file(int error);

// What makes two names the same file: a hard link, a symbolic link or another
// spelling of a path all lead to the same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What one status call tells of an open file: its identity (`known` is
// false when it has none, as a pipe on Windows), and whether it is a regular
// file (on Windows: a file on disk), with its size.
struct FileStatus {
  bool known = false;
  FileIdentity identity;
  bool regular = false;
  std::uint64_t size = 0;
};

// The identity of the file that `name` leads to; false when it names none.
bool identity_of_name(const std::string& name, FileIdentity& identity);

// The standard descriptor (0, 1 or 2) that `name` stands for: its usual
// names (/dev/stdin, /dev/fd/1, /proc/self/fd/2), and any other spelling or
// symbolic link that leads through the process's descriptor directory
// (//dev/stdout, /dev/./stdout, a link to /dev/stdout), whatever file that
// descriptor holds. -1 for any other name, also one that names the same file
// as a standard descriptor does.
int standard_descriptor_named(const std::string& name);

// The name a symbolic link holds, as written in it; false when `name` is
// not a symbolic link.
bool symbolic_link_target(const std::string& name, std::string& target);

// Whether `name` leads to a regular file (not a pipe, a device or a
// directory).
bool is_regular_file_name(const std::string& name);

// Whether descriptor `fd` is a terminal.
bool is_terminal(int fd);

// Appends the names in `directory` (the entries "." and ".." included) to
// `names`; false when it cannot be listed.
bool list_directory(const std::string& directory, std::vector<std::string>& names);

// Asks the kernel to start reading the regular file `name` into the page
// cache, so that it is there when the tool opens it at its turn. No
// descriptor is kept. Returns false when `name` names no file; true
// otherwise, also when there is nothing to hint (not a regular file, or a
// platform without such hints).
bool hint_read_ahead(const std::string& name);

// An open file descriptor, closed when it goes out of scope unless closed
// (and that close examined) before.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes the descriptor; false when the close reports a failure.
  bool close();

 private:
  int fd_ = -1;
};

// An input file (or stream) opened for reading.
class InputFile final : public ByteSource {
 public:
  // False when the file cannot be opened; error() then tells why.
  bool open(const std::string& name);
  // A copy of the standard input (false when it was closed at start), read
  // from where it stands: a file the caller has partly read is taken from
  // there, as a pipe would be.
  bool open_standard_input();

  // Moves to `position` bytes from the start (for standard input, from
  // where it stood when opened); a negative position fails.
  // A file that cannot seek (a pipe, a FIFO, a socket) is read forward and
  // the bytes discarded, through `scratch`; if it ends (or fails) first, it
  // stays at its end, as a regular file positioned past its end would. A
  // position the file system cannot seek to lies past any end it can hold.
  bool skip_to(std::int64_t position, std::uint8_t* scratch, std::size_t scratch_bytes);

  // Reads at most `size` bytes; returns how many arrived, 0 at the end of
  // the input or on a failure (then error() is set). An input that does not
  // block (a descriptor shared with a caller that set O_NONBLOCK) is waited
  // for rather than taken as ended.
  std::size_t read_some(std::uint8_t* data, std::size_t size) override;

  // The error of the failed open or read; 0 when the data simply ran out.
  int error() const override { return error_; }

  // A regular file moves up to its end; a stream passes nothing.
  std::uint64_t skip_by_position(std::uint64_t bytes) override;

  // Reads up to `size` bytes from the start of what is left into `data`
  // without using them up: the next reads return them again. Returns how
  // many arrived (fewer at the end of the input). For probing a stream's
  // first bytes, which cannot be read twice otherwise.
  std::size_t peek(std::uint8_t* data, std::size_t size);
  // The same without a copy: a view of up to `size` bytes, valid until the
  // next call on this file.
  std::span<const std::uint8_t> peek_view(std::size_t size);

  // The size of a regular file from where the run begins to read it (for
  // standard input, what remains from where it stood); none for anything
  // else.
  std::optional<std::uint64_t> regular_size() const;

  // How far the run got into the input, in bytes from where it began, by
  // seeking or by reading: for a stream, the bytes it delivered.
  std::uint64_t position() const { return position_ - (peeked_size_ - peeked_from_); }

  bool identity(FileIdentity& identity) const;
  // False when the close reports a failure; error() then tells why.
  bool close();

 private:
  bool take(int fd);
  // The file's status, asked once per open file and kept.
  const FileStatus& status() const;
  std::size_t read_from_file(std::uint8_t* data, std::size_t size);

  FileDescriptor file_;
  void forget_peeked() {
    peeked_.reset();
    peeked_size_ = 0;
    peeked_from_ = 0;
  }
  // Read ahead by peek(), returned first; a large one aligned so that it
  // can be backed by huge pages (a probe peeks megabytes).
  struct PeekDelete {
    PeekDelete() noexcept : alignment(0) {}
    explicit PeekDelete(std::size_t aligned_to) noexcept : alignment(aligned_to) {}
    void operator()(std::uint8_t* data) const;
    std::size_t alignment;  // 0: allocated without extra alignment
  };
  std::unique_ptr<std::uint8_t[], PeekDelete> peeked_;
  std::size_t peeked_size_ = 0;
  std::size_t peeked_from_ = 0;  // how much of it reads have taken
  bool ended_ = false;  // a skip met the end: nothing more is read
  int error_ = 0;
  std::uint64_t base_ = 0;      // where standard input stood when opened
  std::uint64_t position_ = 0;  // from base_
  mutable std::optional<FileStatus> status_;
};

// The Y-only output file: planes are appended whole.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Opens `path` for writing without emptying it, creating it when no file
  // holds the name: exclusively, so that of two runs creating one output
  // only one creates it and the other finds it existing. `existed` tells
  // whether a file was there before, so that the caller can compare it with
  // the inputs before anything is emptied. A symbolic link that leads
  // nowhere is followed to create its file only when `replace_existing`;
  // otherwise the open fails with EEXIST, as the name is taken. A file
  // created here is held from interrupts until discard_old_contents starts
  // the watch, or the file is closed: no interrupt finds it unwatched.
  bool open(const std::string& path, bool replace_existing, bool& existed);
  bool open(const std::string& path, bool& existed) { return open(path, true, existed); }

  // A copy of the standard output, written from where it stands (false when
  // it was closed at start). A regular file is never cut below the size it
  // has now, nor where it reaches past what the run wrote.
  bool open_standard_output();

  // Closes the file and removes it under `path`: a file this run created
  // for a run refused before it wrote anything, or a file that must not
  // stay without its plane. A name that meanwhile leads to another file is
  // left alone.
  void close_and_remove(const std::string& path);

  // Until a plane has been appended whole, an interrupting signal removes
  // the file under `path` instead of cutting it back to nothing (regular
  // files only). Asked before discard_old_contents, which starts the watch.
  void remove_unless_whole(const std::string& path);

  // False when the output has no identity to compare (on Windows: a pipe or
  // a console), so that it cannot be an input file.
  bool identity(FileIdentity& identity) const;

  // Empties a regular file; other files (devices, pipes) are left as they
  // are. From here on an interrupting signal cuts the file back to the
  // planes appended whole (or removes it, see remove_unless_whole). With
  // `until_first_plane`, interrupts stay held until the first plane is
  // appended whole, or the file is closed (after a failed append too), so
  // that none finds the file emptied and without its plane: for a file
  // opened when its first plane is ready, never one waiting on its input.
  // False when the file cannot be emptied.
  bool discard_old_contents(bool until_first_plane = false);

  // Appends `head_size` bytes of `head` (a frame header, perhaps none) and
  // `size` bytes of `data` as one plane. On failure a regular file is cut
  // back to the planes appended whole before (never below what it held
  // before the run, and only when the file system allows it) and false is
  // returned.
  bool append_plane(const std::uint8_t* head, std::size_t head_size, const std::uint8_t* data,
                    std::size_t size);
  bool append_plane(const std::uint8_t* data, std::size_t size) {
    return append_plane(nullptr, 0, data, size);
  }

  // Writes `size` bytes at `offset` over what a regular file holds there (a
  // head that counts the planes after it), within the planes appended
  // whole; appends go on where they were. False on a failure.
  bool write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size);

  // Whether the output is a regular file (not a pipe or a device).
  bool is_regular() const { return status_.regular; }

  // The error of the last failed open, emptying, write or close.
  int error() const { return error_; }

  // Closes the file; false when the close reports a failure.
  bool close();

 private:
  // What a failed write or an interrupt cuts the file back to: its whole
  // planes, never less than it held before the run wrote to it.
  std::uint64_t cut_length() const { return std::max(whole_bytes_, kept_bytes_); }
  // Interrupts held while the file is created or emptied but not watched;
  // both keep errno.
  void hold_interrupts();
  void release_interrupts();

  FileDescriptor file_;
  FileStatus status_;  // asked once, when opened
  int error_ = 0;
  std::uint64_t whole_bytes_ = 0;  // where the planes appended whole end
  std::uint64_t kept_bytes_ = 0;   // the size it had before the run wrote to it
  bool removal_armed_ = false;     // see remove_unless_whole
  bool holding_interrupts_ = false;
};

// A file of text lines beside a run's output (its per-frame statistics).
// Each line goes out in one write, so that an interrupt leaves whole lines;
// the interrupt cut keeps to the planes' output alone.
class LineFile {
 public:
  // Creates `path`, or with `replace_existing` opens a regular file under
  // it, not emptied yet (pipes and devices are written as they are).
  bool open(const std::string& path, bool replace_existing);
  // Empties a regular file it did not create, once the run is sure to
  // write it.
  bool start();
  // Closes a file the run does not write after all: one it created is
  // removed, one that was there is left as it was.
  void abandon();
  // The identity of the open file, where it has one.
  bool identity(FileIdentity& identity) const;
  // A copy of the standard output, written where it stands.
  bool open_standard_output();
  bool write(std::string_view line);
  // False when the close reports a failure.
  bool close();
  bool is_open() const { return file_.is_open(); }
  int error() const { return error_; }

 private:
  FileDescriptor file_;
  std::string path_;
  bool created_ = false;
  int error_ = 0;
};

}  // namespace tarnwick
