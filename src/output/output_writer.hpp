// Output formats as writers: each format turns a whole plane into the bytes
// its file holds (a header, perhaps, then the samples in the format's byte
// order), choosing both from the plane's own type. The engine writes what a
// writer gives in one write, so that a file never holds a header without
// its plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "enum_table.hpp"
#include "plane.hpp"

namespace tarnwick {

// In the order help texts list the formats (the default first); the table
// below has its rows in the same order, indexed by these values.
enum class OutputFormat {
  raw,  // the planes back to back
  y4m,  // YUV4MPEG2, mono
  pgm,  // binary PGM pictures, one after another
  png,  // one greyscale PNG picture a file
  npy,  // one NumPy array (frames, height, width); the last: kLastOutputFormat
};
inline constexpr OutputFormat kLastOutputFormat = OutputFormat::npy;

// What the command line says of the output beyond its format.
struct WriterOptions {
  std::pair<std::int64_t, std::int64_t> rate{25, 1};  // frames per second, y4m
  char interlace = 'p';                                // y4m: p, t, b or ? (never m)
  std::pair<std::int64_t, std::int64_t> aspect{1, 1};  // y4m: of a sample
  std::vector<std::string> y4m_extensions;             // y4m: X fields, each whole
  int png_level = 1;                                   // png: 0 (stored) to 12 (smallest)
  // npy to a stream: the frames the run converts, said once in the header
  // (a file's header counts its planes as they come).
  std::optional<std::int64_t> npy_frames;
};

// One plane as its format stores it: `head` (perhaps empty), then `body`.
struct EncodedPlane {
  std::span<const std::uint8_t> head;
  std::span<const std::uint8_t> body;
};

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // Encodes `plane`, which opens its file when `first_in_file` (a format's
  // stream header goes with it). The bytes stay valid until the next call.
  // False when the memory for them cannot be had.
  virtual bool encode(const Plane& plane, bool first_in_file, EncodedPlane& encoded) = 0;
  // For a format whose head at the start of the file counts the planes
  // (npy): the head to write over it once the file holds `planes` planes;
  // empty for the others.
  virtual std::span<const std::uint8_t> head_counting(std::int64_t /*planes*/) { return {}; }
};

std::unique_ptr<OutputWriter> make_raw_writer(const WriterOptions& options);
std::unique_ptr<OutputWriter> make_y4m_writer(const WriterOptions& options);
std::unique_ptr<OutputWriter> make_pgm_writer(const WriterOptions& options);
std::unique_ptr<OutputWriter> make_png_writer(const WriterOptions& options);
std::unique_ptr<OutputWriter> make_npy_writer(const WriterOptions& options);

struct OutputFormatInfo {
  OutputFormat format;
  std::string_view name;                        // as -f takes it
  std::span<const std::string_view> extensions;  // names ending so get this format
  std::unique_ptr<OutputWriter> (*make)(const WriterOptions&);
  bool one_picture_a_file;  // a file of this format holds one plane only
};

namespace detail {
inline constexpr std::string_view kY4mExtensions[] = {".y4m"};
inline constexpr std::string_view kPgmExtensions[] = {".pgm"};
inline constexpr std::string_view kPngExtensions[] = {".png"};
inline constexpr std::string_view kNpyExtensions[] = {".npy"};
}  // namespace detail

// The table: one row per format, in the enum's order.
inline constexpr OutputFormatInfo kOutputFormats[] = {
    {.format = OutputFormat::raw, .name = "raw", .extensions = {}, .make = make_raw_writer,
     .one_picture_a_file = false},
    {.format = OutputFormat::y4m, .name = "y4m", .extensions = detail::kY4mExtensions,
     .make = make_y4m_writer, .one_picture_a_file = false},
    {.format = OutputFormat::pgm, .name = "pgm", .extensions = detail::kPgmExtensions,
     .make = make_pgm_writer, .one_picture_a_file = false},
    {.format = OutputFormat::png, .name = "png", .extensions = detail::kPngExtensions,
     .make = make_png_writer, .one_picture_a_file = true},
    {.format = OutputFormat::npy, .name = "npy", .extensions = detail::kNpyExtensions,
     .make = make_npy_writer, .one_picture_a_file = false},
};
static_assert(rows_follow_enum(kOutputFormats, kLastOutputFormat),
              "every output format has its row, in the order of the enum");

constexpr const OutputFormatInfo& output_format_info(OutputFormat format) { return row_for(kOutputFormats, format); }

// The format `name` names, in any case.
std::optional<OutputFormat> output_format_named(std::string_view name);

// The format a file name's extension gives (in any case); raw for any other.
OutputFormat output_format_of_file_name(std::string_view file_name);

// The extension of `file_name` (".jpg") when it names a picture or video
// format twk does not write, so that a raw file is never written under a
// name that promises something else; empty otherwise.
std::string_view foreign_extension(std::string_view file_name);

std::unique_ptr<OutputWriter> make_writer(OutputFormat format, const WriterOptions& options);

}  // namespace tarnwick
