// The file layer's platform primitives, private to it. Each platform has one
// source file that defines them (file_layer_unix.cpp, file_layer_win.cpp);
// file_layer.cpp builds the files on top of them, once for all platforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_layer.hpp"

namespace tarnwick::platform {

// Which standard descriptor a name stands for: /dev/stdin, /dev/fd/0 and
// /proc/self/fd/0 for 0, and so on, under any spelling that leads there
// (see standard_descriptor_named in file_layer.hpp); -1 for any other name.
int standard_descriptor_named(const std::string& name);

// Descriptors are plain ints on both platforms (the C runtime's on Windows).
// Every call that fails leaves its reason in errno.
int open_for_reading(const std::string& name);
// Whether an open for writing may create the file: not at all, only a file
// that no name holds yet (failing with EEXIST otherwise, a symbolic link
// included), or also through a symbolic link that leads nowhere yet.
enum class Creation { none, exclusive, through_links };
// Opens for writing without emptying.
int open_for_writing(const std::string& name, Creation creation);
// A copy of standard descriptor `fd` (0, 1, 2), in binary mode.
int copy_standard_descriptor(int fd);
int close_descriptor(int fd);
long long read_descriptor(int fd, void* data, std::size_t size);
long long write_descriptor(int fd, const void* data, std::size_t size);
// Writes at `offset` over what the file holds there, leaving the position
// where appends go as it was.
long long write_descriptor_at(int fd, const void* data, std::size_t size, std::uint64_t offset);
// Writes `head` and then `data` with one call where the platform allows it.
long long write_two(int fd, const void* head, std::size_t head_size, const void* data,
                    std::size_t size);
// Moves to `position`; `cannot_seek` tells that the file is a stream.
bool seek_descriptor(int fd, std::int64_t position, bool& cannot_seek);
bool truncate_descriptor(int fd, std::uint64_t length);
// The identity, kind and size of an open file, with one status call.
FileStatus describe_descriptor(int fd);
// The same for the file a name leads to, without opening it for reading or
// writing; false when the name leads to no file.
bool describe_name(const std::string& name, FileStatus& status);
// Asks the kernel to start reading the regular file `name` into the page
// cache; nothing where the platform has no such hint.
void advise_will_need(const std::string& name);
// Asks that a large buffer just allocated be backed by huge pages, where
// the platform offers that; nothing where it does not.
void advise_large_buffer(void* data, std::size_t size);
bool descriptor_is_terminal(int fd);
// Appends the entries of `directory` to `names`; false when it cannot be listed.
bool list_directory_entries(const std::string& directory, std::vector<std::string>& names);
// Where the next write to a regular file lands (its end when it appends).
bool write_position(int fd, std::uint64_t& position);
// Where the next read of a file that seeks starts; false for a stream.
bool read_position(int fd, std::uint64_t& position);
// The name a symbolic link holds, as written in it; false when `name` is
// not a symbolic link (or the platform has none to follow by hand).
bool read_link(const std::string& name, std::string& target);
int remove_path(const std::string& name);
// Waits until a descriptor that does not block is ready; false on failure
// and where descriptors always block.
bool wait_until_ready(int fd, bool for_reading);

// Opens standard descriptor `fd` on the null device when it is closed;
// `filled_now` tells that it was.
bool fill_standard_descriptor(int fd, bool& filled_now);
// Ignores the signals of failed writes.
void ignore_write_signals();
// SIGINT, SIGTERM, SIGHUP and SIGQUIT cut the watched output back, then end
// the process by the same signal.
void install_interrupt_cut();
// The watched output is cut back to `whole_length` (see cut_back).
void watch_for_interrupts(int fd, std::uint64_t whole_length);
void stop_watching_for_interrupts(int fd);
// While armed, an interrupt removes the watched output under `path`
// (when the name still leads to it) instead of cutting it back: a file that
// must not stay without its whole plane. Armed before the file is written,
// since the handler may only use what is ready.
void remove_on_interrupt(const std::string& path);
void keep_on_interrupt();
// Holds the interrupting signals back while an output passes through a
// state the handler cannot tell from a finished one (created, or emptied,
// and not yet watched); a signal that arrives meanwhile is delivered when
// they are released, and finds the output watched. The release restores
// the mask as it was: a signal the caller blocked stays blocked. Not nested.
void hold_interrupts();
void release_interrupts();
// Whether an interrupting signal waits for the release.
bool interrupt_waiting();
// Cuts the regular file `fd` back to `length` when it is longer, unless it
// reaches past where this process writes it: bytes there were never this
// run's (another writer appended them), and stay. Safe in a signal handler.
bool cut_back(int fd, std::uint64_t length);

}  // namespace tarnwick::platform
