// y4m input: a YUV4MPEG2 stream, recognised by its signature whatever its
// name. Its header gives the frames' size, layout (the colour space), rate,
// interlacing and aspect; a FRAME line, perhaps with parameters, stands
// before every frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input_modes.hpp"
#include "pixel_formats.hpp"

namespace tarnwick {

inline constexpr std::string_view kY4mSignature = "YUV4MPEG2 ";

// The longest stream or frame header read: far more than any writer puts there.
inline constexpr std::size_t kMaxY4mHeaderBytes = 4096;

struct Y4mHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string colour_space = "420jpeg";  // the C field; this when absent
  PixelFormat format = PixelFormat::yuv420p;
  std::optional<std::pair<std::int64_t, std::int64_t>> rate;    // F, as given (0:0: unknown)
  std::optional<char> interlace;                                // I: p, t, b, m or ?
  std::optional<std::pair<std::int64_t, std::int64_t>> aspect;  // A (0:0: unknown)
  std::vector<std::string> extensions;  // the X fields as written (XCOLORRANGE=FULL)
};

// What is wrong with a stream header: which kind of field, and the field
// as written (the front end words it).
struct Y4mHeaderProblem {
  enum class Kind { none, size, colour_space, rate, interlace, aspect, no_size } kind = Kind::none;
  std::string field;
};

// The colour spaces read, "420jpeg, 420paldv, ... and mono16", for messages.
std::string y4m_colour_space_names();

// Reads the fields of a stream header (the line after the signature,
// without its newline).
Y4mHeaderProblem parse_y4m_header(std::string_view fields, Y4mHeader& header);

// Reads the header line after the signature from `input`, up to its
// newline. False when the input ends or fails first, or the line is longer
// than kMaxY4mHeaderBytes.
bool read_y4m_header_line(ByteSource& input, std::string& line);

// The FRAME line before every frame.
class Y4mFrameHeaders final : public FrameHeaders {
 public:
  FrameHeaderRead read(ByteSource& input) override;
};

// The whole frames of `frame_bytes` each, after their FRAME lines, that a
// y4m stream in a regular file holds from where `input` stands, counted up
// to `most`: each frame's FRAME line is read (its parameters make its
// length), its samples passed by position. The count stops at a FRAME line
// that is none, or at a frame cut short. The input is then returned to
// where it stood; none when it is not a regular file, or cannot be.
std::optional<std::int64_t> count_y4m_frames(InputFile& input, std::int64_t frame_bytes,
                                             std::int64_t most);

}  // namespace tarnwick
