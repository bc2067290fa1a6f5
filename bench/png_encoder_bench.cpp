// PNG encoding of greyscale planes with each candidate library, at several
// compression levels and row filters: milliseconds per plane (one thread,
// encoding only, median CPU time of repeated runs) and file size. Every file made is
// decoded again by libspng and compared with the plane before it is counted.
//
// Usage: png_encoder_bench [--quick | --twk-level N] PLANE WIDTH HEIGHT BITS [...]
//   PLANE is a raw file: 8-bit samples, or 10-bit samples in 16-bit
//   little-endian words (ffmpeg's gray10le). Prints one tab-separated line
//   per plane, candidate, level and filter. --quick: fewer levels and
//   filters; --twk-level N: the project's encoder at level N only.
//
// Candidates:
//   twk        the project's encoder (src/output/png_encoder.cpp) at its levels
//   libdeflate our chunks and row filters, the zlib stream from libdeflate
//   zlib       our chunks and row filters, the zlib stream from zlib (deflate)
//   libspng    libspng's encoder (which uses zlib)
//   libpng     libpng's encoder (which uses zlib)
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "plane.hpp"
#include "png_encoder.hpp"

namespace {

using tarnwick::Plane;

// Encodes raw greyscale planes as PNG with up to five encoders and prints the CPU time and file
// size of each. main loads a plane, builds a candidate for one level and filter, and passes a
// callable around its encode to measure, which times it only once decodes_to_plane has accepted
// its output. The libdeflate and zlib candidates share the row filters and chunk writers here, so
// they differ in the compressor and its CRC. The first five Filter values are also the type bytes
// that PNG stores, and all six index the name and option tables, so their order is fixed.
enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4, kAdaptive = 5 };
// Indexed by Filter, so an entry added or moved there must be added or moved here too.
const char* const kFilterNames[] = {"none", "sub", "up", "avg", "paeth", "adaptive"};

// ---- Rows as PNG stores them: 8-bit as is, 10-bit scaled to 16 bits by bit
// replication, big-endian.
void png_row(const Plane& plane, std::size_t y, std::uint8_t* dst) {
  const std::size_t width = static_cast<std::size_t>(plane.type.width);
  if (plane.type.sample_bits == 8) {
    std::memcpy(dst, plane.samples + y * width, width);
    return;
  }
  const std::uint8_t* src = plane.samples + y * width * 2;
  for (std::size_t x = 0; x < width; ++x) {
    // The word is read in the host's byte order, so the little-endian input needs a little-endian
    // host; memcpy avoids assuming that the samples are aligned.
    std::uint16_t v;
    std::memcpy(&v, src + 2 * x, 2);
    // The top bits of the sample fill the six low bits, so that full scale stays full scale: 1023
    // becomes 65472 | 63 = 65535, and 512 becomes 32768 | 32 = 32800, stored as the bytes 0x80
    // 0x20.
    const auto wide = static_cast<std::uint16_t>((v << 6) | (v >> 4));
    dst[2 * x] = static_cast<std::uint8_t>(wide >> 8);
    dst[2 * x + 1] = static_cast<std::uint8_t>(wide);
  }
}

// Bytes in one row without the filter type byte. Plane and PNG rows have the same length, because
// widening 10 bits to 16 stays within the sample's two bytes; png_row writes exactly this many.
std::size_t row_bytes(const Plane& plane) {
  return static_cast<std::size_t>(plane.type.width) * plane.type.sample_bytes();
}

// ---- Row filters (PNG filter method 0), on bytes, bpp bytes per pixel.
std::uint8_t paeth(int a, int b, int c) {
  // These are the distances from the estimate a + b - c to a (left), b (above) and c (above left),
  // simplified. With a = 10, b = 20, c = 12 the estimate is 18 and the distances are 8, 2 and 6,
  // so b is chosen. Ties go to a, then b; a decoder repeats the same choice, so the order must not
  // change.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Writes the type byte and then n filtered bytes, so out needs n + 1. Differences wrap modulo 256,
// which a decoder undoes by adding modulo 256. prev must hold n bytes even for the first row,
// where the callers pass zeros, and cur and prev are unfiltered rows.
void filter_row(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                std::size_t bpp, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* o = out + 1;
  switch (type) {
    case kNone:
      std::memcpy(o, cur, n);
      break;
    case kSub:
      for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
      break;
    case kUp:
      for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      break;
    case kAverage:
      for (std::size_t i = 0; i < n; ++i) {
        // The bytes to the left of the first pixel count as zero. The sum is taken in int because
        // it can pass 255: 200 and 100 average to 150, whereas an 8-bit sum would wrap to 44 and
        // give 22.
        const int a = i >= bpp ? cur[i - bpp] : 0;
        o[i] = static_cast<std::uint8_t>(cur[i] - ((a + prev[i]) >> 1));
      }
      break;
    case kPaeth:
      // In the first pixel the left and upper-left bytes are zero, so the Paeth predictor always
      // comes out as the byte above. Handling it apart also keeps i - bpp from running below zero
      // in the next loop.
      for (std::size_t i = 0; i < bpp && i < n; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      for (std::size_t i = bpp; i < n; ++i)
        o[i] = static_cast<std::uint8_t>(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
      break;
    // kAdaptive is no filter of its own and would get only a type byte here; filter_row_choice
    // turns it into one of the five real types first.
    default:
      break;
  }
}

// libpng's heuristic: the filter whose output has the smallest sum of
// absolute values, the bytes read as signed.
std::uint64_t signed_sum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t sum = 0;
  // A byte of 255 reads as -1 and adds 1, while 128 reads as -128 and adds 128, so small
  // differences in either direction count as cheap.
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(p[i])));
  return sum;
}

// Filters one row into out (1 + n bytes); adaptive tries all five.
void filter_row_choice(int choice, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                       std::size_t bpp, std::uint8_t* out, std::vector<std::uint8_t>& trial) {
  if (choice != kAdaptive) {
    filter_row(choice, cur, prev, n, bpp, out);
    return;
  }
  // trial is scratch space owned by the caller, so that its memory is reused from row to row. It
  // must not be the buffer that out points into, since out holds the best row so far.
  trial.resize(1 + n);
  std::uint64_t best = UINT64_MAX;
  for (int type = kNone; type <= kPaeth; ++type) {
    filter_row(type, cur, prev, n, bpp, trial.data());
    // The sum skips the type byte, which would otherwise bias the choice towards the lower types.
    const std::uint64_t sum = signed_sum(trial.data() + 1, n);
    // The first type always beats the starting maximum, so out is always filled. The strict
    // comparison keeps the lower type on a tie: an all-zero row below another all-zero row scores
    // 0 five times and stays kNone.
    if (sum < best) {
      best = sum;
      std::memcpy(out, trial.data(), 1 + n);
    }
  }
}

// ---- Chunks written by us.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  // Most significant byte first, as PNG stores its integers. This overwrites four bytes that must
  // already exist; it does not grow the vector.
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

// Signature, IHDR and (10-bit) sBIT; returns the offset where IDAT's data starts.
std::size_t write_head(const Plane& plane, std::vector<std::uint8_t>& out,
                       std::uint32_t (*crc)(const std::uint8_t*, std::size_t)) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // out must already be large enough, as nothing here resizes it. The head takes 41 bytes for
  // 8-bit planes (8 signature, 25 IHDR, 8 IDAT length and type) and 54 with the 13-byte sBIT
  // chunk, which fits the 64 bytes that the callers reserve beside the compressed data.
  std::memcpy(out.data(), signature, 8);
  std::size_t at = 8;
  auto chunk = [&](const char* type, const std::uint8_t* data, std::uint32_t len) {
    put32(out, at, len);
    std::memcpy(out.data() + at + 4, type, 4);
    if (len) std::memcpy(out.data() + at + 8, data, len);
    // The CRC covers the type and the data but not the length, so it starts at the type and has to
    // be computed after both are in place. A chunk takes 12 bytes besides its data: length, type
    // and CRC.
    put32(out, at + 8 + len, crc(out.data() + at + 4, 4 + len));
    at += 12 + len;
  };
  std::uint8_t ihdr[13] = {};
  const auto w = static_cast<std::uint32_t>(plane.type.width), h = static_cast<std::uint32_t>(plane.type.height);
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  // 10-bit samples are declared as 16-bit, because PNG has no depth of 10; the sBIT chunk below
  // records how many bits are significant. The last four IHDR bytes stay zero: greyscale, deflate,
  // filter method 0 and no interlacing.
  ihdr[8] = plane.type.sample_bits == 8 ? 8 : 16;
  chunk("IHDR", ihdr, 13);
  if (plane.type.sample_bits != 8) {
    const std::uint8_t sbit = static_cast<std::uint8_t>(plane.type.sample_bits);
    chunk("sBIT", &sbit, 1);
  }
  // Leaves eight bytes for IDAT's length and type, which write_tail fills in once the compressed
  // length is known.
  return at + 8;
}

// Closes IDAT (its data already at idat_data, idat_len bytes) and adds IEND.
void write_tail(std::vector<std::uint8_t>& out, std::size_t idat_data, std::size_t idat_len,
                std::uint32_t (*crc)(const std::uint8_t*, std::size_t)) {
  // Cuts off what remains of the compression bound, or grows the vector if the data nearly filled
  // it, leaving room for IDAT's CRC (4 bytes) and the whole IEND chunk (12). The compressed data
  // stays where it is in the vector.
  out.resize(idat_data + idat_len + 4 + 12);
  put32(out, idat_data - 8, static_cast<std::uint32_t>(idat_len));
  std::memcpy(out.data() + idat_data - 4, "IDAT", 4);
  // The type has to be written before this line, since the CRC runs over it as well as the data.
  put32(out, idat_data + idat_len, crc(out.data() + idat_data - 4, idat_len + 4));
  const std::size_t end = idat_data + idat_len + 4;
  put32(out, end, 0);
  std::memcpy(out.data() + end + 4, "IEND", 4);
  put32(out, end + 8, crc(out.data() + end + 4, 4));
}

std::uint32_t zlib_crc(const std::uint8_t* p, std::size_t n) {
  // crc32_z takes its length as a size_t, so the IDAT data needs no splitting or narrowing here.
  return static_cast<std::uint32_t>(crc32_z(0, p, n));
}
std::uint32_t deflate_crc(const std::uint8_t* p, std::size_t n) { return libdeflate_crc32(0, p, n); }

// ---- Candidate: libdeflate, whole filtered image in one buffer.
struct LibdeflateCandidate {
  libdeflate_compressor* compressor;
  int filter;
  // Kept as members so that repeated encodes reuse their memory instead of allocating it in each
  // timed run.
  std::vector<std::uint8_t> filtered, row, prev, trial;
  LibdeflateCandidate(int level, int f) : compressor(libdeflate_alloc_compressor(level)), filter(f) {}
  ~LibdeflateCandidate() { libdeflate_free_compressor(compressor); }
  bool encode(const Plane& plane, std::vector<std::uint8_t>& out) {
    const std::size_t n = row_bytes(plane), h = static_cast<std::size_t>(plane.type.height);
    const std::size_t bpp = plane.type.sample_bytes();
    filtered.resize(h * (n + 1));
    row.resize(n);
    // Needed for every image: a previous encode leaves its last row here, and the first row must
    // be filtered against zeros.
    prev.assign(n, 0);
    for (std::size_t y = 0; y < h; ++y) {
      png_row(plane, y, row.data());
      filter_row_choice(filter, row.data(), prev.data(), n, bpp, filtered.data() + y * (n + 1), trial);
      // The unfiltered row becomes the row above for the next pass, and the old one is overwritten
      // by png_row.
      std::swap(row, prev);
    }
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, filtered.size());
    out.resize(64 + bound);
    const std::size_t at = write_head(plane, out, deflate_crc);
    const std::size_t len =
        libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data() + at, bound);
    // libdeflate returns 0 when the stream does not fit the space given.
    if (len == 0) return false;
    write_tail(out, at, len, deflate_crc);
    return true;
  }
};

// ---- Candidate: zlib's deflate, streamed row by row.
struct ZlibCandidate {
  z_stream stream{};
  int filter;
  std::vector<std::uint8_t> filtered, row, prev, trial;
  ZlibCandidate(int level, int f) : filter(f) {
    // 15 window bits give a 32 KB window and the zlib wrapper that IDAT requires; 8 is zlib's
    // default memory level. The state is allocated once here, outside the timed runs.
    deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  }
  ~ZlibCandidate() { deflateEnd(&stream); }
  bool encode(const Plane& plane, std::vector<std::uint8_t>& out) {
    const std::size_t n = row_bytes(plane), h = static_cast<std::size_t>(plane.type.height);
    const std::size_t bpp = plane.type.sample_bytes();
    row.resize(n);
    prev.assign(n, 0);
    filtered.resize(n + 1);
    // Starts a new zlib stream in the same allocated state and sets total_out back to zero, which
    // write_tail below relies on for the length.
    deflateReset(&stream);
    const std::size_t bound = deflateBound(&stream, static_cast<uLong>(h * (n + 1)));
    out.resize(64 + bound);
    const std::size_t at = write_head(plane, out, zlib_crc);
    stream.next_out = out.data() + at;
    // There is room for the whole stream from the start, so deflate takes in each row completely
    // and the filtered buffer can be reused for the next one.
    stream.avail_out = static_cast<uInt>(bound);
    for (std::size_t y = 0; y < h; ++y) {
      png_row(plane, y, row.data());
      filter_row_choice(filter, row.data(), prev.data(), n, bpp, filtered.data(), trial);
      std::swap(row, prev);
      stream.next_in = filtered.data();
      stream.avail_in = static_cast<uInt>(n + 1);
      // Only the last row asks for Z_FINISH, which ends the stream and writes its checksum; the
      // earlier rows let deflate gather input across row boundaries.
      if (deflate(&stream, y + 1 == h ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) return false;
    }
    write_tail(out, at, stream.total_out, zlib_crc);
    return true;
  }
};

// ---- Candidate: libspng (a context per image, as its API asks).
struct SpngCandidate {
  int level, filter;
  std::vector<std::uint8_t> image;
  bool encode(const Plane& plane, std::vector<std::uint8_t>& out) {
    const std::size_t n = row_bytes(plane), h = static_cast<std::size_t>(plane.type.height);
    const std::uint8_t* pixels = plane.samples;
    // SPNG_FMT_RAW expects the samples big-endian, as PNG stores them. 8-bit planes can therefore
    // be passed as they are, while 10-bit ones are first widened into image.
    if (plane.type.sample_bits != 8) {
      image.resize(n * h);
      for (std::size_t y = 0; y < h; ++y) png_row(plane, y, image.data() + y * n);
      pixels = image.data();
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    // Indexed by Filter. The last entry allows all filters and leaves the choice for each row to
    // libspng, so adaptive here does not go through filter_row_choice.
    static const int choices[] = {SPNG_FILTER_CHOICE_NONE, SPNG_FILTER_CHOICE_SUB, SPNG_FILTER_CHOICE_UP,
                                  SPNG_FILTER_CHOICE_AVG, SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL};
    spng_set_option(ctx, SPNG_FILTER_CHOICE, choices[filter]);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(plane.type.width);
    ihdr.height = static_cast<std::uint32_t>(plane.type.height);
    ihdr.bit_depth = plane.type.sample_bits == 8 ? 8 : 16;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spng_set_ihdr(ctx, &ihdr);
    if (plane.type.sample_bits != 8) {
      spng_sbit sbit{};
      sbit.grayscale_bits = static_cast<std::uint8_t>(plane.type.sample_bits);
      spng_set_sbit(ctx, &sbit);
    }
    int error = spng_encode_image(ctx, pixels, n * h, SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
    std::size_t len = 0;
    void* png = error ? nullptr : spng_get_png_buffer(ctx, &len, &error);
    // The PNG buffer belongs to the caller once it has been fetched, so it outlives the context
    // and is released with free after the copy.
    spng_ctx_free(ctx);
    if (!png) return false;
    out.assign(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + len);
    std::free(png);
    return true;
  }
};

// ---- Candidate: libpng (a write struct per image, as its API asks).
struct LibpngCandidate {
  int level, filter;
  std::vector<std::uint8_t> row;
  static void append(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
  }
  bool encode(const Plane& plane, std::vector<std::uint8_t>& out) {
    // append only adds to the vector, and measure passes the same one for every run, so the last
    // image has to be removed first.
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, where the structs are released. A jump
    // skips destructors, so objects that own memory should not be made as locals below; row is a
    // member.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_compression_level(png, level);
    static const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                  PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters[filter]);
    png_set_IHDR(png, info, static_cast<png_uint_32>(plane.type.width), static_cast<png_uint_32>(plane.type.height),
                 plane.type.sample_bits == 8 ? 8 : 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (plane.type.sample_bits != 8) {
      png_color_8 sbit{};
      sbit.gray = static_cast<png_byte>(plane.type.sample_bits);
      png_set_sBIT(png, info, &sbit);
    }
    // Writes the chunks that precede the image data, so IHDR and sBIT have to be set before it.
    png_write_info(png, info);
    const std::size_t n = row_bytes(plane);
    row.resize(n);
    for (std::size_t y = 0; y < static_cast<std::size_t>(plane.type.height); ++y) {
      png_row(plane, y, row.data());
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
  }
};

// ---- The project's encoder.
struct TwkCandidate {
  // Lives as long as the candidate, so one encoder serves the check and all timed runs of a level.
  tarnwick::PngEncoder encoder;
  int level;
  bool encode(const Plane& plane, std::vector<std::uint8_t>& out) { return encoder.encode(plane, level, out); }
};

// ---- Checking and timing.
bool decodes_to_plane(const std::vector<std::uint8_t>& png, const Plane& plane) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  // libspng returns 0 for success. If the header cannot be read, size stays 0 and the checks that
  // follow are skipped.
  bool good = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RAW, &size) == 0;
  std::vector<std::uint8_t> decoded(size), expected(size);
  good = good && spng_decode_image(ctx, decoded.data(), size, SPNG_FMT_RAW, 0) == 0;
  spng_ctx_free(ctx);
  // The size must be compared before the loop, because expected was sized from the decoded image
  // and png_row fills it by the plane's dimensions.
  if (!good || size != row_bytes(plane) * static_cast<std::size_t>(plane.type.height)) return false;
  for (std::size_t y = 0; y < static_cast<std::size_t>(plane.type.height); ++y)
    png_row(plane, y, expected.data() + y * row_bytes(plane));
  return decoded == expected;
}

// CPU time of this thread: the machine is shared, so wall time would count
// other processes' turns on the core too.
double thread_ms() {
  timespec t{};
  // Only differences between two readings mean anything, and work that an encoder did on another
  // thread would not be counted.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Result {
  double median_ms;
  std::size_t bytes;
};

Result measure(const std::function<bool(std::vector<std::uint8_t>&)>& encode, const Plane& plane,
               double seconds) {
  std::vector<std::uint8_t> out;
  // This first encode is not timed; it checks the output and lets the buffers grow to size. A
  // failure ends the whole program, so no figure is printed for a wrong file.
  if (!encode(out) || !decodes_to_plane(out, plane)) {
    std::fputs("an encoded plane did not decode to the plane\n", stderr);
    std::exit(1);
  }
  std::vector<double> runs;
  const auto start = std::chrono::steady_clock::now();
  // Makes at least 3 and at most 100 runs, and between those stops once the wall time is used up.
  // With 0.1 seconds and 60 ms per encode the time is over after two runs, but a third is still
  // made.
  while (runs.size() < 3 ||
         (runs.size() < 100 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds)) {
    const double t0 = thread_ms();
    encode(out);
    runs.push_back(thread_ms() - t0);
  }
  std::sort(runs.begin(), runs.end());
  // The middle of the sorted times, or the upper of the two middle ones for an even count: index 1
  // of 3, index 2 of 4.
  return {runs[runs.size() / 2], out.size()};
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const bool twk_only = argc > 2 && std::strcmp(argv[1], "--twk-level") == 0;
  const int twk_level = twk_only ? std::atoi(argv[2]) : 0;
  first += quick ? 1 : twk_only ? 2 : 0;
  // What follows the options must be whole groups of four. For --twk-level 6 and one plane argc is
  // 7 and first is 3, which leaves 4.
  if (argc - first < 4 || (argc - first) % 4 != 0) {
    std::fputs("usage: png_encoder_bench [--quick | --twk-level N] PLANE WIDTH HEIGHT BITS [...]\n", stderr);
    return 2;
  }
  const double seconds = quick ? 0.1 : 0.4;
  std::printf("plane\tbits\tcandidate\tlevel\tfilter\tms\tbytes\n");
  for (int a = first; a + 3 < argc; a += 4) {
    std::ifstream file(argv[a], std::ios::binary);
    const std::vector<std::uint8_t> samples{std::istreambuf_iterator<char>(file), {}};
    Plane plane;
    plane.type.width = std::atoi(argv[a + 1]);
    plane.type.height = std::atoi(argv[a + 2]);
    plane.type.sample_bits = std::atoi(argv[a + 3]);
    // The plane only points into samples, which must stay alive and unchanged until all candidates
    // have run.
    plane.samples = samples.data();
    // This also catches a file that could not be opened, since it reads as zero bytes.
    if (samples.size() != plane.type.bytes()) {
      std::fprintf(stderr, "%s: %zu bytes, expected %zu\n", argv[a], samples.size(), plane.type.bytes());
      return 2;
    }
    std::string name = argv[a];
    // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, so the whole name is
    // kept.
    name = name.substr(name.find_last_of('/') + 1);
    auto report = [&](const char* candidate, int level, const char* filter, Result r) {
      std::printf("%s\t%d\t%s\t%d\t%s\t%.2f\t%zu\n", name.c_str(), plane.type.sample_bits, candidate, level,
                  filter, r.median_ms, r.bytes);
      // Shows each line as soon as it is measured, even when the output goes to a pipe or a file.
      std::fflush(stdout);
    };
    const std::vector<int> twk_levels = twk_only ? std::vector<int>{twk_level}
                                        : quick  ? std::vector<int>{1, 6}
                                                 : std::vector<int>{0, 1, 2, 4, 6, 9, 12};
    for (int level : twk_levels) {
      TwkCandidate c{{}, level};
      report("twk", level, "-", measure([&](auto& out) { return c.encode(plane, out); }, plane, seconds));
    }
    if (twk_only) continue;
    const std::vector<int> filters =
        quick ? std::vector<int>{kUp, kPaeth} : std::vector<int>{kNone, kSub, kUp, kPaeth, kAdaptive};
    // libdeflate's levels are on a scale of their own, so its rows compare with zlib's by time and
    // size rather than by equal level numbers.
    for (int level : quick ? std::vector<int>{1, 6} : std::vector<int>{1, 2, 4, 6, 9}) {
      for (int filter : filters) {
        LibdeflateCandidate c(level, filter);
        report("libdeflate", level, kFilterNames[filter],
               measure([&](auto& out) { return c.encode(plane, out); }, plane, seconds));
      }
    }
    // These three share one list because their levels all go to zlib, whose highest is 9.
    for (int level : quick ? std::vector<int>{1, 6} : std::vector<int>{1, 3, 6, 9}) {
      for (int filter : filters) {
        ZlibCandidate z(level, filter);
        report("zlib", level, kFilterNames[filter], measure([&](auto& out) { return z.encode(plane, out); }, plane, seconds));
        SpngCandidate s{level, filter, {}};
        report("libspng", level, kFilterNames[filter],
               measure([&](auto& out) { return s.encode(plane, out); }, plane, seconds));
        LibpngCandidate p{level, filter, {}};
        report("libpng", level, kFilterNames[filter],
               measure([&](auto& out) { return p.encode(plane, out); }, plane, seconds));
      }
    }
  }
  return 0;
}
