// Frame conversion: reading one whole frame of any pixel format and leaving
// its luma plane in the run's plane buffer, with the memory that takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "byte_source.hpp"
#include "pixel_formats.hpp"
#include "plane.hpp"

namespace tarnwick {

// Input is read in pieces of this size, and each piece's luma extracted while
// the piece is still in the CPU cache (measured: smaller pieces pay more
// system calls, 512 KiB ones were no faster). 270 KiB divides both frame
// sizes (15 pieces per HD frame, 3 per SD frame), so no frame ends in a short
// read of its own; it holds several lines of the widest frame of any format.
inline constexpr std::size_t kReadPieceBytes = 276480;
static_assert(kHdGeometry.frame_bytes % kReadPieceBytes == 0 &&
              kSdGeometry.frame_bytes % kReadPieceBytes == 0);
static_assert([] {
  for (const PixelFormatInfo& info : kPixelFormats)
    if (frame_geometry_of(info.format, kMaxFrameSide, 1).line_stride >
        static_cast<std::int64_t>(kReadPieceBytes))
      return false;
  return true;
}());

// Buffers start on a cache line, so that no vector load or store is split.
inline constexpr std::align_val_t kBufferAlignment{64};
struct AlignedDelete {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, kBufferAlignment); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

// The working memory of a run, obtained once and reused for every frame.
struct FrameBuffers {
  AlignedBuffer read_piece;  // kReadPieceBytes
  AlignedBuffer plane;       // one plane of the run's geometry
};

// Obtains a read piece and a plane of `plane_bytes` (by default an HD one).
// Returns false when the memory cannot be obtained.
bool allocate_frame_buffers(FrameBuffers& buffers,
                            std::size_t plane_bytes = static_cast<std::size_t>(kHdGeometry.luma_bytes));

// Reads one whole frame of `geometry` from `input` and leaves its luma plane
// in the plane buffer. Returns false when the input ends (or fails) before a
// whole frame arrived; the plane buffer then holds nothing worth writing.
// The input may deliver any number of bytes per read.
bool read_frame_luma(ByteSource& input, FrameBuffers& buffers, const FrameGeometry& geometry);

// Passes one whole frame of `geometry` without extracting it (by position
// where the input can seek); false when the input ends or fails first.
bool skip_frame(ByteSource& input, FrameBuffers& buffers, const FrameGeometry& geometry);

// The plane the last whole frame left in the buffers.
inline Plane plane_in(const FrameBuffers& buffers, const FrameGeometry& geometry) {
  return Plane{geometry.plane_type(), buffers.plane.get()};
}

}  // namespace tarnwick
