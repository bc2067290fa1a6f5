// Frame conversion: the packed UYVY frame layout, the HD and SD geometries,
// luma extraction, and the Y-only output file that receives the planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace tarnwick {

// Byte counts of one packed input frame and of its Y plane.
struct FrameGeometry {
  std::int32_t frame_bytes;
  std::int32_t luma_bytes;
};

inline constexpr FrameGeometry kHdGeometry{4147200, 2073600};  // 1920 x 1080
inline constexpr FrameGeometry kSdGeometry{829440, 414720};    // 720 x 576

FrameGeometry frame_geometry_for(bool hd);

// Sets plane[i] = frame[2 * i + 1] for i in [0, luma_bytes): the luma byte of
// every UYVY pixel. This is the fastest kernel the running CPU supports.
void extract_luma(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes);

// The plain byte loop that defines the result every fast kernel must match.
void extract_luma_reference(const std::uint8_t* frame, std::uint8_t* plane,
                            std::size_t luma_bytes);

// One kernel the build contains, for testing each against the reference.
struct LumaKernel {
  const char* name;
  void (*extract)(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes);
};
// The kernels this build contains that the running CPU can execute.
std::size_t available_luma_kernels(LumaKernel* out, std::size_t capacity);

// Input is read in pieces of this size, and each piece's luma extracted while
// the piece is still in the CPU cache (measured: smaller pieces pay more
// system calls, 512 KiB ones were no faster). 270 KiB divides both frame
// sizes (15 pieces per HD frame, 3 per SD frame), so no frame ends in a short
// read of its own.
inline constexpr std::size_t kReadPieceBytes = 276480;
static_assert(kHdGeometry.frame_bytes % kReadPieceBytes == 0 &&
              kSdGeometry.frame_bytes % kReadPieceBytes == 0);

// Buffers start on a cache line, so that no vector load or store is split.
inline constexpr std::align_val_t kBufferAlignment{64};
struct AlignedDelete {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, kBufferAlignment); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

// The working memory of a run, obtained once and reused for every frame.
struct FrameBuffers {
  AlignedBuffer read_piece;  // kReadPieceBytes
  AlignedBuffer plane;       // one HD plane; SD uses its start
};

// Returns false when the memory cannot be obtained.
bool allocate_frame_buffers(FrameBuffers& buffers);

// Reads one whole frame from `input_fd` and leaves its Y plane in the plane
// buffer. Returns false when the input ends (or fails) before a whole frame
// arrived; the plane buffer then holds nothing worth writing.
bool read_frame_luma(int input_fd, FrameBuffers& buffers, const FrameGeometry& geometry);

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

// The Y-only output file: created (or emptied) on open, planes appended whole.
class OutputFile {
 public:
  // Creates or empties `path`. Returns false when that fails.
  bool open(const std::string& path);

  // Appends `size` bytes as one plane. On failure a regular file is cut back
  // to the planes appended whole before, and false is returned.
  bool append_plane(const std::uint8_t* data, std::size_t size);

  // Closes the file; false when the close reports a failure.
  bool close() { return file_.close(); }

 private:
  FileDescriptor file_;
  bool regular_ = false;
  std::uint64_t whole_bytes_ = 0;  // bytes of the planes appended whole
};

// Appends the plane in the buffers to `output`. On failure prints
// "fwrite failed on <output_name>" and returns false.
bool emit_luma_plane(const FrameBuffers& buffers, const FrameGeometry& geometry,
                     OutputFile& output, const std::string& output_name);

}  // namespace tarnwick
