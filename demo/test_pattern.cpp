// Makes HD UYVY test clips with a moving pattern, and turns Y planes into
// PGM pictures. Used by the demo and handy for trying the tool by hand.
//
//   test_pattern clip FRAMES HEADER_BYTES CONTAINER_FILE SEQUENCE_PREFIX SEQUENCE_EXT DIGITS
//     writes the clip once as a container file (one header, then all frames)
//     and once as a numbered sequence from 0 (a header in every file);
//   test_pattern pgm Y_FILE WIDTH HEIGHT PLANE_INDEX PGM_FILE
//     writes plane PLANE_INDEX of a Y-only file as a binary PGM picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Luma in the studio range 16..235: eight vertical bars of rising grey, a
// diagonal ramp underneath, and a white square that moves with the frame.
// Chroma varies across the picture so that a converter that picked the
// wrong bytes shows it.
std::vector<std::uint8_t> pattern_frame(int frame) {
  std::vector<std::uint8_t> uyvy(static_cast<std::size_t>(kWidth) * kHeight * 2);
  const int box_x = (frame * 97) % (kWidth - 200);
  const int box_y = (frame * 53) % (kHeight - 200);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int luma;
      if (x >= box_x && x < box_x + 200 && y >= box_y && y < box_y + 200)
        luma = 235;
      else if (y < kHeight / 2)
        luma = 16 + (x * 8 / kWidth) * 31;
      else
        luma = 16 + ((x + y + frame * 16) % 440) / 2;
      const std::size_t pixel = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
      const int chroma = x % 2 == 0 ? (x * 255 / kWidth) : (y * 255 / kHeight);
      uyvy[2 * pixel] = static_cast<std::uint8_t>(chroma);
      uyvy[2 * pixel + 1] = static_cast<std::uint8_t>(luma);
    }
  }
  return uyvy;
}

bool write_bytes(std::ofstream& out, const std::vector<std::uint8_t>& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string counter_text(int counter, int digits) {
  std::string text = std::to_string(counter);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

int make_clip(int frames, int header_bytes, const std::string& container, const std::string& prefix,
              const std::string& ext, int digits) {
  const std::vector<std::uint8_t> header(static_cast<std::size_t>(header_bytes), 0x48);
  std::ofstream single(container, std::ios::binary | std::ios::trunc);
  if (!write_bytes(single, header)) return 1;
  for (int k = 0; k < frames; ++k) {
    const auto frame = pattern_frame(k);
    std::ofstream numbered(prefix + counter_text(k, digits) + ext, std::ios::binary | std::ios::trunc);
    if (!write_bytes(single, frame) || !write_bytes(numbered, header) || !write_bytes(numbered, frame))
      return 1;
    numbered.close();
    if (!numbered) return 1;
  }
  single.close();
  return single ? 0 : 1;
}

int write_pgm(const std::string& y_file, int width, int height, long plane, const std::string& pgm) {
  const auto plane_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::ifstream in(y_file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(plane_bytes) * plane);
  std::vector<char> luma(plane_bytes);
  if (!in.read(luma.data(), static_cast<std::streamsize>(luma.size()))) return 1;
  std::ofstream out(pgm, std::ios::binary | std::ios::trunc);
  out << "P5\n" << width << ' ' << height << "\n255\n";
  out.write(luma.data(), static_cast<std::streamsize>(luma.size()));
  out.close();
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  int status = 2;
  if (command == "clip" && argc == 8)
    status = make_clip(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argv[6], std::atoi(argv[7]));
  else if (command == "pgm" && argc == 7)
    status = write_pgm(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), argv[6]);
  else
    std::cerr << "usage: test_pattern clip FRAMES HEADER_BYTES CONTAINER_FILE SEQUENCE_PREFIX SEQUENCE_EXT DIGITS\n"
                 "       test_pattern pgm Y_FILE WIDTH HEIGHT PLANE_INDEX PGM_FILE\n";
  if (status == 1) std::cerr << "test_pattern: a file could not be read or written\n";
  return status;
}
