// The I/O floor of a single-file run: reads every frame after the header in
// the tool's read pattern and writes one plane's worth of bytes per frame,
// extracting nothing. Usage: io_floor INPUT OUTPUT HD(1/0) HEADER_BYTES
// [PIXEL_FORMAT] (uyvy by default; v210, yuv420p, ... for their HD or SD
// frames and planes).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "file_layer.hpp"
#include "frame_conversion.hpp"

namespace {

bool read_frame(tarnwick::InputFile& in, std::uint8_t* piece, std::size_t frame_bytes) {
  std::size_t remaining = frame_bytes;
  while (remaining > 0) {
    const std::size_t got = in.read_some(piece, std::min(tarnwick::kReadPieceBytes, remaining));
    if (got == 0) return false;
    remaining -= got;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fputs("usage: io_floor INPUT OUTPUT HD(1/0) HEADER_BYTES [PIXEL_FORMAT]\n", stderr);
    return 2;
  }
  const bool hd = std::atoi(argv[3]) != 0;
  const auto format = tarnwick::pixel_format_named(argc == 6 ? argv[5] : "uyvy");
  if (!format) return 2;
  const tarnwick::FrameGeometry g =
      tarnwick::frame_geometry_of(*format, hd ? 1920 : 720, hd ? 1080 : 576);
  // The tool's own buffers, so that alignment and sizes match too.
  tarnwick::FrameBuffers buffers;
  if (!tarnwick::allocate_frame_buffers(buffers, static_cast<std::size_t>(g.luma_bytes))) return 2;
  // The tool's own read and write paths.
  tarnwick::InputFile in;
  tarnwick::OutputFile out;
  bool existed = false;
  if (!in.open(argv[1]) || !out.open(argv[2], existed) || !out.discard_old_contents() ||
      !in.skip_to(std::atol(argv[4]), buffers.read_piece.get(), tarnwick::kReadPieceBytes)) {
    std::perror("io_floor");
    return 2;
  }
  const auto plane_bytes = static_cast<std::size_t>(g.luma_bytes);
  std::fill_n(buffers.plane.get(), plane_bytes, std::uint8_t{0});
  while (read_frame(in, buffers.read_piece.get(), static_cast<std::size_t>(g.frame_bytes))) {
    if (!out.append_plane(buffers.plane.get(), plane_bytes)) {
      std::perror("io_floor");
      return 2;
    }
  }
  return out.close() ? 0 : 2;
}
