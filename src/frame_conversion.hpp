// Frame conversion: the packed UYVY frame layout, the frame geometries, luma
// extraction, and the appending of Y planes to the output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "file_layer.hpp"

namespace tarnwick {

// Byte counts of one packed input frame and of its Y plane.
struct FrameGeometry {
  std::int32_t frame_bytes;
  std::int32_t luma_bytes;
};

inline constexpr FrameGeometry kHdGeometry{4147200, 2073600};  // 1920 x 1080
inline constexpr FrameGeometry kSdGeometry{829440, 414720};    // 720 x 576

FrameGeometry frame_geometry_for(bool hd);

// The largest width and height a frame may have: a frame of that size still
// counts its bytes in 32 bits.
inline constexpr std::int32_t kMaxFrameSide = 16384;

// The geometry of frames `width` x `height` (width even, both from 1 to
// kMaxFrameSide; the caller checks).
constexpr FrameGeometry frame_geometry_of(std::int32_t width, std::int32_t height) {
  return FrameGeometry{2 * width * height, width * height};
}

// How the two bytes of each pixel are ordered: UYVY (chroma, luma: the
// broadcast order, and the default) or YUYV (luma, chroma: what cameras and
// capture cards on Linux deliver as often).
enum class PixelFormat { uyvy, yuyv };

// Sets plane[i] = frame[2 * i + 1] for i in [0, luma_bytes): the luma byte of
// every UYVY pixel. This is the fastest kernel the running CPU supports.
void extract_luma(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes);

// The plain byte loop that defines the result every fast kernel must match.
void extract_luma_reference(const std::uint8_t* frame, std::uint8_t* plane,
                            std::size_t luma_bytes);

// The same for YUYV: plane[i] = frame[2 * i], and its reference loop.
void extract_luma_yuyv(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes);
void extract_luma_yuyv_reference(const std::uint8_t* frame, std::uint8_t* plane,
                                 std::size_t luma_bytes);

using ExtractFn = void (*)(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes);

// The fastest kernel for `format`.
ExtractFn luma_extractor_for(PixelFormat format);

// One kernel the build contains, for testing each against the reference.
struct LumaKernel {
  const char* name;
  void (*extract)(const std::uint8_t* frame, std::uint8_t* plane, std::size_t luma_bytes);
};
// The kernels of the `format` family this build contains that the running
// CPU can execute, the reference loop first.
std::size_t available_luma_kernels(LumaKernel* out, std::size_t capacity,
                                   PixelFormat format = PixelFormat::uyvy);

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

// Obtains a read piece and a plane of `plane_bytes` (by default an HD one).
// Returns false when the memory cannot be obtained.
bool allocate_frame_buffers(FrameBuffers& buffers,
                            std::size_t plane_bytes = static_cast<std::size_t>(kHdGeometry.luma_bytes));

// Reads one whole frame from `input` and leaves its Y plane in the plane
// buffer. Returns false when the input ends (or fails) before a whole frame
// arrived; the plane buffer then holds nothing worth writing. The input may
// deliver any number of bytes per read.
bool read_frame_luma(InputFile& input, FrameBuffers& buffers, const FrameGeometry& geometry,
                     PixelFormat format = PixelFormat::uyvy);

// Appends the plane in the buffers to `output`, after `frame_header` (the
// bytes an output format puts before each plane, perhaps none). False when
// it cannot be written whole; output.error() then tells why.
bool emit_luma_plane(const FrameBuffers& buffers, const FrameGeometry& geometry,
                     OutputFile& output, const std::string& frame_header = {});

}  // namespace tarnwick
