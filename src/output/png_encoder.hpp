// PNG encoding of one luma plane: greyscale, 8-bit samples for 8-bit planes;
// 10-bit planes as 16-bit samples scaled by bit replication, (v << 6) |
// (v >> 4), so that every viewer shows the full range, with an sBIT chunk of
// 10 so that a reader recovers v as the sample >> 6.
//
// The chunks (IHDR, sBIT, IDAT, IEND) are written here; the zlib stream in
// IDAT and the CRC-32s come from libdeflate. Every row uses the same filter
// (see png_encoder.cpp for the choice and the measurement behind it).
#pragma once

#include <cstdint>
#include <vector>

#include "plane.hpp"

struct libdeflate_compressor;

namespace tarnwick {

class PngRows;

// Compression levels are libdeflate's: 0 stores the rows uncompressed, 1 is
// the fastest compression, 12 the smallest files (and by far the slowest).
inline constexpr int kPngLevelMin = 0;
inline constexpr int kPngLevelMax = 12;
inline constexpr int kPngLevelDefault = 1;

// Widest and tallest plane taken; a whole 16-bit plane of this size, filtered
// and stored uncompressed, still fits one IDAT chunk (below 2^31 bytes).
inline constexpr std::int32_t kPngMaxSide = 16384;

// Encodes plane after plane, reusing its buffers and its compressor: after the
// first plane of a size and level, an encode allocates nothing beyond what
// `out` may need to grow. Not for use by two threads at once.
class PngEncoder {
 public:
  PngEncoder() = default;
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Replaces out's contents with one whole PNG file of the plane. The plane
  // is 1 to kPngMaxSide samples wide and high with 8 or 10 significant bits;
  // a level outside [kPngLevelMin, kPngLevelMax] is clamped into it. Returns
  // false, with out empty, when memory runs out or the compressor fails (or
  // the plane is not one described above).
  bool encode(const Plane& plane, int level, std::vector<std::uint8_t>& out);

 private:
  // The compressor of `level`, kept while the level stays.
  bool ready_compressor(int level);
  // The one row filter for every row of the plane (a RowFilter).
  std::uint8_t choose_filter(PngRows& rows, int level);
  // The PNG file around the filtered rows, in `out`.
  bool write_file(const PlaneType& type, std::vector<std::uint8_t>& out);

  libdeflate_compressor* compressor_ = nullptr;
  int compressor_level_ = -1;
  // The rows as PNG filters them: one filter-type byte, then the row's bytes.
  std::vector<std::uint8_t> filtered_;
  // Two 10-bit rows scaled to 16 bits and made big-endian: this row and the one above.
  std::vector<std::uint8_t> wide_rows_;
  // Sample bands filtered and compressed to choose the filter.
  std::vector<std::uint8_t> trial_;
  std::vector<std::uint8_t> trial_out_;
};

// One plane with a one-off encoder: for a single picture. To encode many
// planes, keep a PngEncoder.
bool encode_png(const Plane& plane, int level, std::vector<std::uint8_t>& out);

}  // namespace tarnwick
