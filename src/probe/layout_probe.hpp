// The layout of raw frames found from their bytes: line stride, pixel
// format, width, height, a header before the first frame and bytes left
// over after the last. Raw video carries no header that says any of this;
// the probe reads it from the structure every picture has: the luma of
// neighbouring pixels and lines is alike, chroma lies in narrow bands near
// the middle, a picture's last line is unlike the next frame's first, and
// 10-bit samples leave the top bits of their words empty.
//
// Every pixel format is probed from its row of the pixel-format table: the
// line stride and frame size come from frame_geometry_of, the luma from the
// format's kernel. A format added to the table is probed with it.
//
// Certainty comes only from evidence: noise, a flat picture or too few
// lines leave the layout undecided, never guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pixel_formats.hpp"

namespace tarnwick {

// Raw frames as a run reads them.
struct RawLayout {
  PixelFormat format = PixelFormat::uyvy;
  std::int32_t width = 0;
  std::int32_t height = 0;  // 0: not known
  std::int64_t header_bytes = 0;
  std::optional<std::int64_t> frames;  // none: a stream, or the height unknown
  std::int64_t left_over_bytes = 0;

  friend bool operator==(const RawLayout&, const RawLayout&) = default;
};

// Whether two formats read the same luma lines at one width: the same
// format, or planar formats whose luma plane comes first with samples of
// one size (they differ only in the chroma after it).
bool same_luma(PixelFormat a, PixelFormat b);

// Whether two layouts give the same luma planes from the same bytes (nv12
// and yuv420p of one size do).
bool same_planes(const RawLayout& a, const RawLayout& b);

// What the command line fixed: the probe decides only the rest.
struct ProbeConstraints {
  std::optional<PixelFormat> format;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  std::optional<std::int64_t> header_bytes;
};

// Sizes and formats an input's name suggests: `_1920x1080_`, `1080p`,
// `cif`, `uyvy`, `10bit`. They make candidates and break ties; the data
// decides.
struct NameHints {
  struct Size {
    std::int32_t width, height;
  };
  std::vector<Size> sizes;
  std::vector<PixelFormat> formats;
  bool ten_bit = false;
  bool empty() const { return sizes.empty() && formats.empty() && !ten_bit; }
};
NameHints hints_from_name(std::string_view name);

// Why a layout stays undecided.
enum class Undecided {
  none,             // decided
  too_little_data,  // fewer lines than can tell anything
  flat,             // every byte alike (a black or flat picture)
  no_lines,         // no stride at which lines repeat: noise, or not video
  unvarying_lines,  // every line one value along it (stripes): no width shows
  format_unclear,   // lines found, but two formats fit them alike
  height_unclear,   // the width and format found, the frame's height not
};

struct ScoredLayout {
  RawLayout layout;
  double score = 0;  // how well it fits the bytes: 0 not at all, 1 perfectly
};

struct ProbeVerdict {
  Undecided undecided = Undecided::too_little_data;
  RawLayout layout;  // the decision; with height_unclear, all but the height
  double confidence = 0;
  double lines_confidence = 0;  // of the width and format alone
  double stride_confidence = 0;  // of the line stride alone: 0 no lines, 1 lines alike
  std::vector<ScoredLayout> alternatives;  // the next best, best first
  bool name_helped = false;       // a hint from the name decided between candidates
  bool name_contradicted = false;  // the name suggests what the data contradicts
  // The header decided is plainly no picture: its bytes, all along it, are
  // unlike the lines after it (false without a header).
  bool header_plain = false;
  bool decided() const { return undecided == Undecided::none; }
};

// Probes the first bytes of an input (`start`), whose whole size is `total`
// when known (a regular file); `fixed` holds what the command line gave.
ProbeVerdict probe_layout(std::span<const std::uint8_t> start, std::optional<std::uint64_t> total,
                          const ProbeConstraints& fixed, const NameHints& hints);

// The check before a run of raw input: whether the bytes contradict the
// layout the command line gave, and what they fit instead. Only a clear
// contradiction counts: data without structure never contradicts, and
// layouts that give the same planes never do.
struct DataCheck {
  bool contradicted = false;
  RawLayout fits;  // contradicted: what the data looks like (height 0: unknown)
};
DataCheck check_layout(std::span<const std::uint8_t> start, std::optional<std::uint64_t> total,
                       const RawLayout& given);

// The most bytes from the start of an input that the probe is given: three
// HD frames of 4:2:2, enough for the seams and the frames lining up, and
// read in a few milliseconds.
inline constexpr std::size_t kProbeBytesMost = std::size_t{12} << 20;
// The most the probe reads of a file whose lines make frames that may not
// fit twice in kProbeBytesMost: two UHD frames of 4:4:4 10-bit.
inline constexpr std::size_t kProbeBytesLargeFrames = std::size_t{112} << 20;

}  // namespace tarnwick
