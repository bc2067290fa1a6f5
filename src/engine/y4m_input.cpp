/*
 * Turns the text parts of a y4m stream into a frame size, pixel format and optional properties,
 * and finds where each frame's samples begin. The position of the input ties the steps together:
 * read_y4m_header_line takes the rest of the first line, parse_y4m_header splits it into fields,
 * and Y4mFrameHeaders::read then has to run once before each frame's samples. The header readers
 * consume nothing past a newline they accept, so the next step starts on the right byte.
 * count_y4m_frames runs the same frame reader ahead over a regular file and then goes back.
 */
#include "y4m_input.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnwick {

namespace {

// A whole number of at most nine digits.
bool parse_count(std::string_view text, std::int64_t& value) {
  // Nine digits give at most 999999999, so the sum below cannot overflow and a count also fits 32
  // bits. Signs and blanks fail the digit test.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Splits at the first colon: "30000:1001" gives 30000 and 1001. "25" fails for want of a colon,
// "1:2:3" because "2:3" is no count. On failure `ratio` may be half written, so callers pass a
// local.
bool parse_ratio(std::string_view text, std::pair<std::int64_t, std::int64_t>& ratio) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && parse_count(text.substr(0, colon), ratio.first) &&
         parse_count(text.substr(colon + 1), ratio.second);
}

// The colour spaces read, as ffmpeg writes them, and the layout of their frames.
struct ColourSpace {
  std::string_view name;
  PixelFormat format;
};
// Names are compared whole, so "420" does not catch "420p10" and the order matters only for the
// message text.
constexpr ColourSpace kColourSpaces[] = {
    {"420jpeg", PixelFormat::yuv420p},   {"420paldv", PixelFormat::yuv420p},
    {"420mpeg2", PixelFormat::yuv420p},  {"420", PixelFormat::yuv420p},
    {"422", PixelFormat::yuv422p},       {"444", PixelFormat::yuv444p},
    {"mono", PixelFormat::gray},         {"420p10", PixelFormat::yuv420p10},
    {"422p10", PixelFormat::yuv422p10},  {"444p10", PixelFormat::yuv444p10},
    {"mono10", PixelFormat::gray10},     {"411", PixelFormat::yuv411p},
    {"420p12", PixelFormat::yuv420p12},  {"422p12", PixelFormat::yuv422p12},
    {"444p12", PixelFormat::yuv444p12},  {"mono12", PixelFormat::gray12},
    {"420p16", PixelFormat::yuv420p16},  {"422p16", PixelFormat::yuv422p16},
    {"444p16", PixelFormat::yuv444p16},  {"mono16", PixelFormat::gray16},
};

// Reads one byte; false at the end of the input or on a failure.
bool read_byte(ByteSource& input, char& c) {
  std::uint8_t byte = 0;
  if (input.read_some(&byte, 1) != 1) return false;
  c = static_cast<char>(byte);
  return true;
}

}  // namespace

std::string y4m_colour_space_names() {
  std::string names;
  for (std::size_t i = 0; i < std::size(kColourSpaces); ++i)
    names.append(i == 0 ? "" : i + 1 == std::size(kColourSpaces) ? " and " : ", ")
        .append(kColourSpaces[i].name);
  return names;
}

// Fields may come in any order, and a repeated one replaces the earlier value, except X fields,
// which add up. `header` is filled along the way: after a problem it keeps what the fields before
// it set.
Y4mHeaderProblem parse_y4m_header(std::string_view fields, Y4mHeader& header) {
  using Kind = Y4mHeaderProblem::Kind;
  const auto problem = [](Kind kind, std::string_view field) {
    // Copied, because the field is a view into the caller's line and the problem may outlive it.
    return Y4mHeaderProblem{kind, std::string(field)};
  };
  bool width = false;
  bool height = false;
  std::size_t at = 0;
  while (at < fields.size()) {
    std::size_t end = fields.find(' ', at);
    if (end == std::string_view::npos) end = fields.size();
    const std::string_view field = fields.substr(at, end - at);
    // Past the last field this is size + 1, which ends the loop.
    at = end + 1;
    // Two spaces in a row give an empty field, which has no first letter to look at.
    if (field.empty()) continue;
    const std::string_view value = field.substr(1);
    std::int64_t number = 0;
    std::pair<std::int64_t, std::int64_t> ratio;
    switch (field[0]) {
      case 'W':
      case 'H':
        if (!parse_count(value, number) || number < 1 || number > kMaxFrameSide)
          return problem(Kind::size, field);
        (field[0] == 'W' ? header.width : header.height) = static_cast<std::int32_t>(number);
        (field[0] == 'W' ? width : height) = true;
        break;
      case 'C': {
        bool known = false;
        for (const ColourSpace& space : kColourSpaces)
          if (value == space.name) {
            header.colour_space = std::string(value);
            header.format = space.format;
            known = true;
          }
        if (!known) return problem(Kind::colour_space, field);
        break;
      }
      case 'F':
        if (!parse_ratio(value, ratio)) return problem(Kind::rate, field);
        header.rate = ratio;  // 0:0, unknown, carries over as it is
        break;
      case 'I':
        if (value.size() != 1 || std::strchr("ptbm?", value[0]) == nullptr)
          return problem(Kind::interlace, field);
        header.interlace = value[0];
        break;
      case 'A':
        if (!parse_ratio(value, ratio)) return problem(Kind::aspect, field);
        header.aspect = ratio;  // 0:0, unknown, carries over as it is
        break;
      case 'X':
        header.extensions.emplace_back(field);  // carried over to a y4m output
        break;
      default:
        break;  // fields a reader may ignore
    }
  }
  // Can only be judged after the last field; without a C field the default colour space stands.
  if (!width || !height) return problem(Kind::no_size, {});
  return {};
}

bool read_y4m_header_line(ByteSource& input, std::string& line) {
  line.clear();
  char c = 0;
  // The bound lets a line of exactly 4096 bytes through: its newline is read at size 4096, while
  // any other byte there makes 4097 and ends the loop.
  while (line.size() <= kMaxY4mHeaderBytes) {
    if (!read_byte(input, c)) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

// "FRAME\n" is read in one piece; parameters after "FRAME " byte by byte.
FrameHeaderRead Y4mFrameHeaders::read(ByteSource& input) {
  char head[6];
  std::size_t got = 0;
  // A pipe may deliver fewer bytes than asked for. Six is the length of the shortest frame header,
  // so this never takes a byte of the samples. At a frame boundary `got` is 0, the comparison
  // covers no bytes, and the result is `ended`.
  while (got < sizeof head) {
    const std::size_t n =
        input.read_some(reinterpret_cast<std::uint8_t*>(head) + got, sizeof head - got);
    // The end of the input inside "FRAME" is a cut stream, as one inside a
    // frame's samples is: the end, not something else than y4m.
    if (n == 0)
      return std::memcmp(head, "FRAME", std::min<std::size_t>(got, 5)) == 0
                 ? FrameHeaderRead::ended
                 : FrameHeaderRead::malformed;
    got += n;
  }
  if (std::memcmp(head, "FRAME", 5) != 0) return FrameHeaderRead::malformed;
  if (head[5] == '\n') return FrameHeaderRead::read;
  if (head[5] != ' ') return FrameHeaderRead::malformed;
  char c = 0;
  // The newline has to be among the first 4096 bytes after "FRAME ".
  for (std::size_t n = 0; n < kMaxY4mHeaderBytes; ++n) {
    if (!read_byte(input, c))
      return input.error() == 0 ? FrameHeaderRead::ended : FrameHeaderRead::malformed;
    if (c == '\n') return FrameHeaderRead::read;
  }
  return FrameHeaderRead::malformed;
}

std::optional<std::int64_t> count_y4m_frames(InputFile& input, std::int64_t frame_bytes,
                                             std::int64_t most) {
  if (!input.regular_size()) return std::nullopt;
  const std::uint64_t at = input.position();
  const auto samples = static_cast<std::uint64_t>(frame_bytes);
  Y4mFrameHeaders headers;
  std::int64_t count = 0;
  // `most` is tested first, so no header is read beyond it. A frame counts only once all its
  // samples were passed.
  while (count < most && headers.read(input) == FrameHeaderRead::read &&
         input.skip_by_position(samples) == samples)
    ++count;
  std::uint8_t scratch[1];  // a regular file seeks: nothing is read through it
  // The start must fit the signed position skip_to takes. Its true result is not enough, since it
  // also returns true when a seek is refused, so the position itself is compared.
  if (input.error() != 0 ||
      at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      !input.skip_to(static_cast<std::int64_t>(at), scratch, sizeof scratch) ||
      input.position() != at)
    return std::nullopt;
  return count;
}

}  // namespace tarnwick
