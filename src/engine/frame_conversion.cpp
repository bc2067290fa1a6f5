#include "frame_conversion.hpp"

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {
AlignedBuffer allocate_aligned(std::size_t size) {
  return AlignedBuffer(new (kBufferAlignment, std::nothrow) std::uint8_t[size]);
}
// Passes `bytes` bytes by position where the input can seek, otherwise reads
// and drops them through `piece`. False when the input ends first: bytes
// that lie past the end of a file are not there.
bool pass_bytes(ByteSource& input, std::uint8_t* piece, std::uint64_t bytes) {
  if (bytes > 0) bytes -= input.skip_by_position(bytes);
  while (bytes > 0) {
    const std::size_t got = input.read_some(
        piece, static_cast<std::size_t>(std::min<std::uint64_t>(kReadPieceBytes, bytes)));
    if (got == 0) return false;
    bytes -= got;
  }
  return true;
}

}  // namespace

bool allocate_frame_buffers(FrameBuffers& buffers, std::size_t plane_bytes) {
  buffers.read_piece = allocate_aligned(kReadPieceBytes);
  buffers.plane = allocate_aligned(plane_bytes);
  return buffers.read_piece && buffers.plane;
}

bool read_frame_luma(ByteSource& input, FrameBuffers& buffers, const FrameGeometry& geometry) {
  const LumaKernelFn extract = luma_kernel_for(geometry.format);
  const auto stride = static_cast<std::size_t>(geometry.line_stride);
  const std::size_t line_samples =
      static_cast<std::size_t>(geometry.width) * geometry.plane_type().sample_bytes();
  // Each read asks for whole lines where it can, so that a file that
  // delivers what is asked leaves nothing to carry.
  const std::size_t piece_lines = kReadPieceBytes / stride;
  if (piece_lines == 0) return false;  // a line wider than any format's (see the header)
  std::uint8_t* const piece = buffers.read_piece.get();
  std::uint8_t* plane = buffers.plane.get();
  auto remaining = static_cast<std::uint64_t>(geometry.luma_region_bytes());
  // A read may end inside a line; the part of the line that arrived is
  // carried to the front of the piece and completed by the next read.
  std::size_t carried = 0;
  while (remaining > 0) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece_lines * stride - carried, remaining));
    const std::size_t got = input.read_some(piece + carried, wanted);
    if (got == 0) return false;
    const std::size_t held = carried + got;
    const std::size_t lines = held / stride;
    if (lines > 0) {
      extract(piece, plane, geometry.width, static_cast<std::int32_t>(lines), stride);
      plane += lines * line_samples;
    }
    carried = held - lines * stride;
    if (carried != 0 && lines > 0) std::memmove(piece, piece + lines * stride, carried);
    remaining -= got;
  }
  // What follows the luma in a frame (chroma planes) is passed over.
  return pass_bytes(input, piece,
                    static_cast<std::uint64_t>(geometry.frame_bytes - geometry.luma_region_bytes()));
}

bool skip_frame(ByteSource& input, FrameBuffers& buffers, const FrameGeometry& geometry) {
  return pass_bytes(input, buffers.read_piece.get(), static_cast<std::uint64_t>(geometry.frame_bytes));
}

}  // namespace tarnwick
