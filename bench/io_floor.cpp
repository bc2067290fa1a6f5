// The I/O floor of a single-file run: reads every frame after the header in
// the tool's read pattern and writes one plane's worth of bytes per frame,
// extracting nothing. Usage: io_floor INPUT OUTPUT HD(1/0) HEADER_BYTES
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include "frame_conversion.hpp"

namespace {

bool read_frame(int fd, std::uint8_t* piece, std::size_t frame_bytes) {
  std::size_t remaining = frame_bytes;
  while (remaining > 0) {
    const std::size_t wanted = std::min(tarnwick::kReadPieceBytes, remaining);
    const ssize_t got = ::read(fd, piece, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    remaining -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: io_floor INPUT OUTPUT HD(1/0) HEADER_BYTES\n", stderr);
    return 2;
  }
  const tarnwick::FrameGeometry g = tarnwick::frame_geometry_for(std::atoi(argv[3]) != 0);
  const tarnwick::FileDescriptor in(::open(argv[1], O_RDONLY | O_CLOEXEC));
  tarnwick::OutputFile out;  // the tool's own write path
  if (!in.is_open() || !out.open(argv[2]) || ::lseek(in.get(), std::atol(argv[4]), SEEK_SET) < 0) {
    std::perror("io_floor");
    return 2;
  }
  // The tool's own buffers, so that alignment and sizes match too.
  tarnwick::FrameBuffers buffers;
  if (!tarnwick::allocate_frame_buffers(buffers)) return 2;
  const auto plane_bytes = static_cast<std::size_t>(g.luma_bytes);
  std::fill_n(buffers.plane.get(), plane_bytes, std::uint8_t{0});
  while (read_frame(in.get(), buffers.read_piece.get(), static_cast<std::size_t>(g.frame_bytes))) {
    if (!out.append_plane(buffers.plane.get(), plane_bytes)) {
      std::perror("io_floor");
      return 2;
    }
  }
  return out.close() ? 0 : 2;
}
