#include "png_encoder.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace tarnwick {
namespace {

// PNG row filters used here (filter method 0): the filter-type byte of each row.
enum RowFilter : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2 };

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kIhdrBytes = 13;
// Signature, IHDR, sBIT and IDAT's length and type; then, after the zlib
// stream, IDAT's CRC and IEND.
constexpr std::size_t kHeadBytes = kSignature.size() + kChunkOverhead + kIhdrBytes + kChunkOverhead + 1 + 8;
constexpr std::size_t kTailBytes = 4 + kChunkOverhead;

// One row in every kSampleRowStep takes part in the choice of the filter.
constexpr std::size_t kSampleRowStep = 32;
// A plane whose filtered sample rows need less than this share of the bits
// of the unfiltered ones is mostly flat (see the use).
constexpr double kFlatPlaneEntropyShare = 0.2;
// The filter is tried on this many bands of this many rows each.
constexpr std::size_t kTrialBands = 4;
constexpr std::size_t kTrialBandRows = 4;
// libdeflate's fastest level.
constexpr int kFastestLevel = 1;

void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Writes the chunk whose type and data are already at `chunk + 4` onwards:
// its length before them and its CRC (over type and data) after them.
// Returns the first byte after the chunk.
std::uint8_t* close_chunk(std::uint8_t* chunk, std::size_t data_bytes) {
  put_u32(chunk, static_cast<std::uint32_t>(data_bytes));
  put_u32(chunk + 8 + data_bytes, libdeflate_crc32(0, chunk + 4, 4 + data_bytes));
  return chunk + kChunkOverhead + data_bytes;
}

// A row of 10- to 16-bit samples as PNG stores it: 16 bits, scaled by bit
// replication ((v << 6) | (v >> 4) for 10 bits), big-endian. A word above
// the largest value (a planar input's words are read as they come) is that
// value, white, as in every format that states the depth.
void widen_row(const std::uint8_t* samples, std::size_t width, std::int32_t bits, std::uint8_t* out) {
  const auto most = static_cast<std::uint16_t>((1u << bits) - 1);
  const auto up = static_cast<unsigned>(16 - bits);
  const auto down = static_cast<unsigned>(bits >= 8 ? 2 * bits - 16 : 0);
  for (std::size_t x = 0; x < width; ++x) {
    std::uint16_t v;
    std::memcpy(&v, samples + 2 * x, 2);
    v = std::min(v, most);
    auto wide = static_cast<std::uint16_t>(up == 0 ? v : (v << up) | (v >> down));
    if constexpr (std::endian::native == std::endian::little)
      wide = static_cast<std::uint16_t>((wide >> 8) | (wide << 8));
    std::memcpy(out + 2 * x, &wide, 2);
  }
}

// One filtered row: the filter-type byte, then the row's `bytes` bytes, each
// minus its prediction (left for sub, above for up; 0 outside the plane).
void filter_row(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                std::size_t bytes_per_sample, std::uint8_t* out) {
  out[0] = filter;
  std::uint8_t* data = out + 1;
  switch (filter) {
    case kFilterNone:
      std::memcpy(data, row, bytes);
      break;
    case kFilterSub: {
      const std::size_t left = std::min(bytes_per_sample, bytes);
      std::memcpy(data, row, left);
      for (std::size_t i = left; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(row[i] - row[i - bytes_per_sample]);
      break;
    }
    case kFilterUp:
      for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      break;
  }
}

// Bits needed to code the bytes counted in `histogram` with an ideal code
// for their own distribution: sum of -count * log2(count / total).
double entropy_bits(const std::array<std::uint32_t, 256>& histogram, std::size_t total) {
  double sum = 0;
  for (const std::uint32_t count : histogram)
    if (count != 0) sum += static_cast<double>(count) * std::log2(static_cast<double>(count));
  const auto n = static_cast<double>(total);
  return n * std::log2(n) - sum;
}

}  // namespace

// The plane's rows as PNG stores them: 8-bit rows are the plane's own;
// 10-bit rows are widened into one of two buffers, this row and the one
// above (zeros above the first).
class PngRows {
 public:
  PngRows(const Plane& plane, std::vector<std::uint8_t>& buffers)
      : plane_(plane),
        width_(static_cast<std::size_t>(plane.type.width)),
        height_(static_cast<std::size_t>(plane.type.height)),
        sample_bytes_(plane.type.sample_bytes()),
        row_bytes_(width_ * sample_bytes_),
        wide_(plane.type.sample_bits != 8) {
    buffers.resize(wide_ ? 2 * row_bytes_ : row_bytes_);
    row_buffer_ = buffers.data();
    above_buffer_ = wide_ ? row_buffer_ + row_bytes_ : row_buffer_;
  }

  std::size_t height() const { return height_; }
  std::size_t row_bytes() const { return row_bytes_; }
  std::size_t sample_bytes() const { return sample_bytes_; }
  bool wide() const { return wide_; }

  // Row `y` as PNG stores it.
  const std::uint8_t* row(std::size_t y) { return at(y, row_buffer_); }
  // The row above row `y`: zeros above the first.
  const std::uint8_t* above(std::size_t y) {
    if (y > 0) return at(y - 1, above_buffer_);
    std::fill(above_buffer_, above_buffer_ + row_bytes_, 0);
    return above_buffer_;
  }
  // Row `y` just read becomes the row above the next one.
  void step() {
    if (wide_) std::swap(row_buffer_, above_buffer_);
  }

 private:
  const std::uint8_t* at(std::size_t y, std::uint8_t* buffer) const {
    const std::uint8_t* samples = plane_.samples + y * row_bytes_;
    if (!wide_) return samples;
    widen_row(samples, width_, plane_.type.sample_bits, buffer);
    return buffer;
  }

  const Plane& plane_;
  std::size_t width_;
  std::size_t height_;
  std::size_t sample_bytes_;
  std::size_t row_bytes_;
  bool wide_;
  std::uint8_t* row_buffer_;
  std::uint8_t* above_buffer_;
};

namespace {

constexpr RowFilter kCandidates[] = {kFilterNone, kFilterSub, kFilterUp};

// Rows `first` to `first + count` filtered with `filter` into `out`, each
// after its filter-type byte.
void filter_rows(PngRows& rows, RowFilter filter, std::size_t first, std::size_t count,
                 std::uint8_t* out) {
  const std::uint8_t* above = rows.above(first);
  for (std::size_t y = first; y < first + count; ++y) {
    const std::uint8_t* row = rows.row(y);
    filter_row(filter, row, above, rows.row_bytes(), rows.sample_bytes(),
               out + (y - first) * (1 + rows.row_bytes()));
    above = row;
    rows.step();
  }
}

}  // namespace

PngEncoder::~PngEncoder() { libdeflate_free_compressor(compressor_); }

bool PngEncoder::ready_compressor(int level) {
  if (compressor_level_ == level) return true;
  libdeflate_free_compressor(compressor_);
  compressor_level_ = -1;
  compressor_ = libdeflate_alloc_compressor(level);
  if (compressor_ == nullptr) return false;
  compressor_level_ = level;
  return true;
}

// The filter: the one whose output has the least byte entropy over a sample
// of rows, used for every row. Sub and up shrink smooth pictures by a tenth
// or more; pictures of few flat levels (graphics, masks) compress best
// unfiltered, which a sum of absolute differences (libpng's per-row rule)
// misses. Measured in bench/png_encoder_bench.cpp.
std::uint8_t PngEncoder::choose_filter(PngRows& rows, int level) {
  if (level == 0) return kFilterNone;
  const std::size_t height = rows.height();
  const std::size_t row_bytes = rows.row_bytes();
  std::array<double, 3> bits{};
  std::array<std::uint32_t, 256> histogram{};
  std::vector<std::uint8_t>& trial = filtered_;  // the first row's room, rewritten later
  for (std::size_t y = height > 1 ? 1 : 0; y < height; y += kSampleRowStep) {
    const std::uint8_t* above = rows.above(y);
    const std::uint8_t* row = rows.row(y);
    for (const RowFilter candidate : kCandidates) {
      filter_row(candidate, row, above, row_bytes, rows.sample_bytes(), trial.data());
      histogram.fill(0);
      for (std::size_t i = 1; i <= row_bytes; ++i) ++histogram[trial[i]];
      bits[candidate] += entropy_bits(histogram, row_bytes);
    }
  }
  auto filter = static_cast<RowFilter>(std::min_element(bits.begin(), bits.end()) - bits.begin());
  // Byte entropy misses what the compressor finds in repeats: noise laid
  // over a pattern compresses far better unfiltered although "up" leaves
  // fewer distinct bytes (ffmpeg's noise filter on testsrc2: 8 times the
  // size). So a few bands of rows are compressed with each filter, and the
  // smallest wins; entropy only breaks no tie.
  const std::size_t band_rows = std::min<std::size_t>(kTrialBandRows, height);
  const std::size_t bands = std::min<std::size_t>(kTrialBands, height / band_rows);
  trial_.resize(band_rows * (1 + row_bytes));
  trial_out_.resize(libdeflate_zlib_compress_bound(compressor_, trial_.size()));
  std::array<std::size_t, 3> compressed{};
  for (std::size_t band = 0; band < bands; ++band) {
    const std::size_t first = (height - band_rows) * band / std::max<std::size_t>(bands - 1, 1);
    for (const RowFilter candidate : kCandidates) {
      filter_rows(rows, candidate, first, band_rows, trial_.data());
      compressed[candidate] += libdeflate_zlib_compress(compressor_, trial_.data(), trial_.size(),
                                                        trial_out_.data(), trial_out_.size());
    }
  }
  if (bands > 0) {
    const auto best = static_cast<RowFilter>(
        std::min_element(compressed.begin(), compressed.end()) - compressed.begin());
    if (compressed[best] < compressed[filter]) filter = best;
  }
  // At the fastest level a mostly flat 16-bit plane stays unfiltered: a
  // filter turns its flat areas into runs of zero bytes, through which
  // libdeflate's fastest matcher updates one hash-table entry per byte, each
  // update waiting for the one before; unfiltered, a flat 16-bit area
  // alternates two bytes and so two entries, and compresses about half as
  // fast again (ffmpeg's testsrc2 at 10 bits: 10-13 ms instead of 15 per HD
  // plane, for a file 10 % larger). 8-bit flat areas are runs of one byte
  // either way.
  if (level == kFastestLevel && rows.wide() &&
      bits[filter] < kFlatPlaneEntropyShare * bits[kFilterNone])
    filter = kFilterNone;
  return filter;
}

// The chunks around the zlib stream of the filtered rows: signature, IHDR,
// sBIT for 10- and 12-bit planes, IDAT, IEND.
bool PngEncoder::write_file(const PlaneType& type, std::vector<std::uint8_t>& out) {
  const bool wide = type.sample_bits != 8;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor_, filtered_.size());
  out.resize(kHeadBytes + bound + kTailBytes);
  std::uint8_t* at = out.data();
  std::memcpy(at, kSignature.data(), kSignature.size());
  at += kSignature.size();

  std::memcpy(at + 4, "IHDR", 4);
  put_u32(at + 8, static_cast<std::uint32_t>(type.width));
  put_u32(at + 12, static_cast<std::uint32_t>(type.height));
  at[16] = wide ? 16 : 8;  // bit depth
  at[17] = 0;              // colour type: greyscale
  at[18] = 0;              // compression method: zlib
  at[19] = 0;              // filter method: the five row filters
  at[20] = 0;              // no interlace
  at = close_chunk(at, kIhdrBytes);

  if (wide && type.sample_bits < 16) {
    std::memcpy(at + 4, "sBIT", 4);
    at[8] = static_cast<std::uint8_t>(type.sample_bits);
    at = close_chunk(at, 1);
  }

  std::memcpy(at + 4, "IDAT", 4);
  const std::size_t stream_bytes =
      libdeflate_zlib_compress(compressor_, filtered_.data(), filtered_.size(), at + 8, bound);
  if (stream_bytes == 0) return false;
  at = close_chunk(at, stream_bytes);

  std::memcpy(at + 4, "IEND", 4);
  at = close_chunk(at, 0);
  out.resize(static_cast<std::size_t>(at - out.data()));
  return true;
}

bool PngEncoder::encode(const Plane& plane, int level, std::vector<std::uint8_t>& out) {
  out.clear();
  const PlaneType& type = plane.type;
  if (type.width < 1 || type.width > kPngMaxSide || type.height < 1 || type.height > kPngMaxSide ||
      (type.sample_bits != 8 && type.sample_bits != 10 && type.sample_bits != 12 &&
       type.sample_bits != 16) ||
      plane.samples == nullptr)
    return false;
  level = std::clamp(level, kPngLevelMin, kPngLevelMax);
  try {
    if (!ready_compressor(level)) return false;
    PngRows rows(plane, wide_rows_);
    filtered_.resize(rows.height() * (1 + rows.row_bytes()));
    const auto filter = static_cast<RowFilter>(choose_filter(rows, level));
    filter_rows(rows, filter, 0, rows.height(), filtered_.data());
    if (write_file(type, out)) return true;
    out.clear();
    return false;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

bool encode_png(const Plane& plane, int level, std::vector<std::uint8_t>& out) {
  PngEncoder encoder;
  return encoder.encode(plane, level, out);
}

}  // namespace tarnwick
