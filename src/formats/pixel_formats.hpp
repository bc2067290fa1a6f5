// Pixel formats as data: one row per input format says what the command
// line calls it, how many bytes a frame of W x H takes, where its luma
// samples lie, how deep they are and which kernels extract them. The frame
// geometry, the -p parser, its help and error message, the manual's list and
// the shell completion are derived from the table; a format added to the
// enum without its row, or out of order, stops the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "enum_table.hpp"
#include "kernels_high_bits.hpp"
#include "kernels_packed422.hpp"
#include "kernels_planar.hpp"
#include "kernels_v210.hpp"
#include "luma_kernel.hpp"
#include "plane.hpp"

namespace tarnwick {

// In the order help texts list the formats (the default first); the table
// below has its rows in the same order, indexed by these values.
enum class PixelFormat {
  uyvy,     // packed 4:2:2, chroma first: Cb Y Cr Y (the broadcast order)
  yuyv,     // packed 4:2:2, luma first: Y Cb Y Cr (as Linux cameras deliver it)
  yuv420p,  // planar 4:2:0: the Y plane, then Cb and Cr at half width and height
  nv12,     // planar 4:2:0: the Y plane, then Cb and Cr interleaved
  yuv422p,  // planar 4:2:2: the Y plane, then Cb and Cr at half width
  yuv444p,  // planar 4:4:4: the Y plane, then Cb and Cr at full size
  gray,     // the Y plane alone
  v210,     // packed 4:2:2, 10 bits: six pixels in 16 bytes, lines padded to 48 pixels
  yuv420p10,  // the planar formats with 10-bit samples in two little-endian bytes
  yuv422p10,
  yuv444p10,
  gray10,
  yuv411p,  // planar 4:1:1: chroma at a quarter of the width
  p010,     // nv12's layout in 16-bit words, 10 bits in their high bits
  p210,     // the same at 4:2:2: chroma lines as many as luma lines
  y210,     // packed 4:2:2 of 16-bit words, Y0 Cb Y1 Cr, 10 bits in the high bits
  yuv420p12,  // planar, 12 bits in two little-endian bytes
  yuv422p12,
  yuv444p12,
  gray12,
  yuv420p16,  // planar, 16 bits in two little-endian bytes
  yuv422p16,
  yuv444p16,
  gray16,  // the last: kLastPixelFormat
};
inline constexpr PixelFormat kLastPixelFormat = PixelFormat::gray16;

// Where the luma samples of a frame lie.
enum class LumaLayout {
  packed,       // interleaved with chroma in units of a few pixels
  first_plane,  // a plane of its own at the start of the frame
};

struct PixelFormatInfo {
  PixelFormat format;
  std::string_view name;                     // as -p takes it
  std::span<const std::string_view> aliases;  // other names -p takes
  LumaLayout layout;
  // A packed unit: `unit_bytes` bytes hold `unit_pixels` pixels.
  std::int32_t unit_pixels;
  std::int32_t unit_bytes;
  // Lines are padded to a multiple of this many pixels (1: no padding).
  std::int32_t line_align_pixels;
  // The width must be a multiple of this (a 4:2:2 pair of pixels: 2).
  std::int32_t width_multiple;
  std::int32_t sample_bits;  // 8, or more for two-byte samples
  // With a luma plane first: the chroma that follows is two planes (or one
  // interleaved plane) each subsampled by 2^shift across and down, sizes
  // rounded up.
  std::int32_t chroma_shift_x;
  std::int32_t chroma_shift_y;
  std::int32_t chroma_planes;  // 2, or 0 for luma alone
  bool chroma_interleaved;     // Cb and Cr alternate in one plane (nv12)
  // The kernels this build has that the running CPU can execute, the
  // reference first and the one to use last; returns how many were listed.
  std::size_t (*kernels)(LumaKernel* out, std::size_t capacity);
  // Whether the layout probe looks for this format in data of unknown
  // layout, and the data check weighs a run given it. The formats it does
  // not yet tell apart from their kin are taken as given.
  bool probed;
  // Samples held in the high bits of their words, this many bits up, the
  // bits below them clear (p010's 10 bits: 6).
  std::int32_t sample_shift = 0;
};

namespace detail {
// Other names of the same luma: byte orders that differ only in where the
// chroma lies (yvyu, nv21, yv12) and ffmpeg's full-range yuvj formats.
inline constexpr std::string_view kUyvyAliases[] = {"uyvy422", "2vuy"};
inline constexpr std::string_view kYuyvAliases[] = {"yuyv422", "yuy2", "yvyu", "yvyu422"};
inline constexpr std::string_view kYuv420pAliases[] = {"i420", "yv12", "yuvj420p"};
inline constexpr std::string_view kNv12Aliases[] = {"nv21"};
inline constexpr std::string_view kYuv422pAliases[] = {"yuvj422p"};
inline constexpr std::string_view kYuv444pAliases[] = {"yuvj444p"};
inline constexpr std::string_view kYuv420p10Aliases[] = {"yuv420p10"};
inline constexpr std::string_view kYuv422p10Aliases[] = {"yuv422p10"};
inline constexpr std::string_view kYuv444p10Aliases[] = {"yuv444p10"};
inline constexpr std::string_view kGray10Aliases[] = {"gray10"};
inline constexpr std::string_view kP010Aliases[] = {"p010"};
inline constexpr std::string_view kP210Aliases[] = {"p210"};
inline constexpr std::string_view kY210Aliases[] = {"y210"};
inline constexpr std::string_view kYuv420p12Aliases[] = {"yuv420p12"};
inline constexpr std::string_view kYuv422p12Aliases[] = {"yuv422p12"};
inline constexpr std::string_view kYuv444p12Aliases[] = {"yuv444p12"};
inline constexpr std::string_view kGray12Aliases[] = {"gray12"};
inline constexpr std::string_view kYuv420p16Aliases[] = {"yuv420p16"};
inline constexpr std::string_view kYuv422p16Aliases[] = {"yuv422p16"};
inline constexpr std::string_view kYuv444p16Aliases[] = {"yuv444p16"};
inline constexpr std::string_view kGray16Aliases[] = {"gray16"};
}  // namespace detail

// The table: one row per format, in the enum's order.
inline constexpr PixelFormatInfo kPixelFormats[] = {
    {.format = PixelFormat::uyvy, .name = "uyvy", .aliases = detail::kUyvyAliases,
     .layout = LumaLayout::packed, .unit_pixels = 2, .unit_bytes = 4, .line_align_pixels = 1,
     .width_multiple = 2, .sample_bits = 8, .chroma_shift_x = 0, .chroma_shift_y = 0,
     .chroma_planes = 0, .chroma_interleaved = false, .kernels = uyvy_luma_kernels, .probed = true},
    {.format = PixelFormat::yuyv, .name = "yuyv", .aliases = detail::kYuyvAliases,
     .layout = LumaLayout::packed, .unit_pixels = 2, .unit_bytes = 4, .line_align_pixels = 1,
     .width_multiple = 2, .sample_bits = 8, .chroma_shift_x = 0, .chroma_shift_y = 0,
     .chroma_planes = 0, .chroma_interleaved = false, .kernels = yuyv_luma_kernels, .probed = true},
    {.format = PixelFormat::yuv420p, .name = "yuv420p", .aliases = detail::kYuv420pAliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 1,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 8, .chroma_shift_x = 1,
     .chroma_shift_y = 1, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane_copy_kernels, .probed = true},
    {.format = PixelFormat::nv12, .name = "nv12", .aliases = detail::kNv12Aliases, .layout = LumaLayout::first_plane,
     .unit_pixels = 1, .unit_bytes = 1, .line_align_pixels = 1, .width_multiple = 1,
     .sample_bits = 8, .chroma_shift_x = 1, .chroma_shift_y = 1, .chroma_planes = 2, .chroma_interleaved = true,
     .kernels = plane_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv422p, .name = "yuv422p", .aliases = detail::kYuv422pAliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 1,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 8, .chroma_shift_x = 1,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv444p, .name = "yuv444p", .aliases = detail::kYuv444pAliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 1,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 8, .chroma_shift_x = 0,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane_copy_kernels, .probed = true},
    {.format = PixelFormat::gray, .name = "gray", .aliases = {}, .layout = LumaLayout::first_plane,
     .unit_pixels = 1, .unit_bytes = 1, .line_align_pixels = 1, .width_multiple = 1,
     .sample_bits = 8, .chroma_shift_x = 0, .chroma_shift_y = 0, .chroma_planes = 0, .chroma_interleaved = false,
     .kernels = plane_copy_kernels, .probed = true},
    {.format = PixelFormat::v210, .name = "v210", .aliases = {}, .layout = LumaLayout::packed,
     .unit_pixels = 6, .unit_bytes = 16, .line_align_pixels = 48, .width_multiple = 1,
     .sample_bits = 10, .chroma_shift_x = 0, .chroma_shift_y = 0, .chroma_planes = 0, .chroma_interleaved = false,
     .kernels = v210_luma_kernels, .probed = true},
    {.format = PixelFormat::yuv420p10, .name = "yuv420p10le", .aliases = detail::kYuv420p10Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 10, .chroma_shift_x = 1,
     .chroma_shift_y = 1, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv422p10, .name = "yuv422p10le", .aliases = detail::kYuv422p10Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 10, .chroma_shift_x = 1,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv444p10, .name = "yuv444p10le", .aliases = detail::kYuv444p10Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 10, .chroma_shift_x = 0,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::gray10, .name = "gray10le", .aliases = detail::kGray10Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 10, .chroma_shift_x = 0,
     .chroma_shift_y = 0, .chroma_planes = 0, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv411p, .name = "yuv411p", .aliases = {},
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 1,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 8, .chroma_shift_x = 2,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane_copy_kernels, .probed = false},
    {.format = PixelFormat::p010, .name = "p010le", .aliases = detail::kP010Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 10, .chroma_shift_x = 1,
     .chroma_shift_y = 1, .chroma_planes = 2, .chroma_interleaved = true, .kernels = high_bits_plane_kernels, .probed = true,
     .sample_shift = 6},
    {.format = PixelFormat::p210, .name = "p210le", .aliases = detail::kP210Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 10, .chroma_shift_x = 1,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = true, .kernels = high_bits_plane_kernels, .probed = true,
     .sample_shift = 6},
    {.format = PixelFormat::y210, .name = "y210le", .aliases = detail::kY210Aliases, .layout = LumaLayout::packed,
     .unit_pixels = 2, .unit_bytes = 8, .line_align_pixels = 1, .width_multiple = 2,
     .sample_bits = 10, .chroma_shift_x = 0, .chroma_shift_y = 0, .chroma_planes = 0, .chroma_interleaved = false,
     .kernels = y210_luma_kernels, .probed = true, .sample_shift = 6},
    {.format = PixelFormat::yuv420p12, .name = "yuv420p12le", .aliases = detail::kYuv420p12Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 12, .chroma_shift_x = 1,
     .chroma_shift_y = 1, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv422p12, .name = "yuv422p12le", .aliases = detail::kYuv422p12Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 12, .chroma_shift_x = 1,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv444p12, .name = "yuv444p12le", .aliases = detail::kYuv444p12Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 12, .chroma_shift_x = 0,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::gray12, .name = "gray12le", .aliases = detail::kGray12Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 12, .chroma_shift_x = 0,
     .chroma_shift_y = 0, .chroma_planes = 0, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = true},
    {.format = PixelFormat::yuv420p16, .name = "yuv420p16le", .aliases = detail::kYuv420p16Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 16, .chroma_shift_x = 1,
     .chroma_shift_y = 1, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = false},
    {.format = PixelFormat::yuv422p16, .name = "yuv422p16le", .aliases = detail::kYuv422p16Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 16, .chroma_shift_x = 1,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = false},
    {.format = PixelFormat::yuv444p16, .name = "yuv444p16le", .aliases = detail::kYuv444p16Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 16, .chroma_shift_x = 0,
     .chroma_shift_y = 0, .chroma_planes = 2, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = false},
    {.format = PixelFormat::gray16, .name = "gray16le", .aliases = detail::kGray16Aliases,
     .layout = LumaLayout::first_plane, .unit_pixels = 1, .unit_bytes = 2,
     .line_align_pixels = 1, .width_multiple = 1, .sample_bits = 16, .chroma_shift_x = 0,
     .chroma_shift_y = 0, .chroma_planes = 0, .chroma_interleaved = false, .kernels = plane16_copy_kernels, .probed = false},
};

static_assert(rows_follow_enum(kPixelFormats, kLastPixelFormat),
              "every pixel format has its row, in the order of the enum");

constexpr const PixelFormatInfo& pixel_format_info(PixelFormat format) { return row_for(kPixelFormats, format); }

// The format that `name` (or one of its aliases) names, in any case.
std::optional<PixelFormat> pixel_format_named(std::string_view name);

// The fastest kernel of `format` the running CPU supports.
LumaKernelFn luma_kernel_for(PixelFormat format);

// The largest width and height a frame may have: a frame of that size still
// counts its bytes in 32 bits.
inline constexpr std::int32_t kMaxFrameSide = 16384;

// Byte counts of one input frame and of its Y plane, and the shape of the
// luma in the frame: `luma_lines` lines of `line_stride` bytes from the
// start of the frame, followed by `frame_bytes` minus those bytes of other
// data (chroma planes) that are skipped.
struct FrameGeometry {
  std::int64_t frame_bytes = 0;
  std::int64_t luma_bytes = 0;  // of the plane as the engine hands it on
  std::int32_t width = 0;
  std::int32_t luma_lines = 0;
  std::int64_t line_stride = 0;
  PixelFormat format = PixelFormat::uyvy;
  std::int32_t sample_bits = 8;

  constexpr std::int64_t luma_region_bytes() const { return line_stride * luma_lines; }
  constexpr PlaneType plane_type() const { return PlaneType{width, luma_lines, sample_bits}; }
};

// The geometry of `format` frames `width` x `height` (both from 1 to
// kMaxFrameSide, the width a multiple of the format's; the caller checks).
constexpr FrameGeometry frame_geometry_of(PixelFormat format, std::int32_t width,
                                          std::int32_t height) {
  const PixelFormatInfo& info = pixel_format_info(format);
  FrameGeometry g;
  g.format = format;
  g.width = width;
  g.luma_lines = height;
  g.sample_bits = info.sample_bits;
  const std::int64_t pixels = std::int64_t{width} * height;
  g.luma_bytes = pixels * (info.sample_bits > 8 ? 2 : 1);
  switch (info.layout) {
    case LumaLayout::packed: {
      const std::int64_t padded =
          (std::int64_t{width} + info.line_align_pixels - 1) / info.line_align_pixels *
          info.line_align_pixels;
      const std::int64_t units = (padded + info.unit_pixels - 1) / info.unit_pixels;
      g.line_stride = units * info.unit_bytes;
      g.frame_bytes = g.line_stride * height;
      break;
    }
    case LumaLayout::first_plane: {
      g.line_stride = std::int64_t{width} * (info.sample_bits > 8 ? 2 : 1);
      const std::int64_t chroma_width = (std::int64_t{width} + (1 << info.chroma_shift_x) - 1)
                                        >> info.chroma_shift_x;
      const std::int64_t chroma_height = (std::int64_t{height} + (1 << info.chroma_shift_y) - 1)
                                         >> info.chroma_shift_y;
      g.frame_bytes = g.line_stride * height + info.chroma_planes * chroma_width *
                                                   chroma_height * (info.sample_bits > 8 ? 2 : 1);
      break;
    }
  }
  return g;
}

// The two sizes Tarnwick knows, both UYVY.
inline constexpr FrameGeometry kHdGeometry = frame_geometry_of(PixelFormat::uyvy, 1920, 1080);
inline constexpr FrameGeometry kSdGeometry = frame_geometry_of(PixelFormat::uyvy, 720, 576);
static_assert(kHdGeometry.frame_bytes == 4147200 && kHdGeometry.luma_bytes == 2073600);
static_assert(kSdGeometry.frame_bytes == 829440 && kSdGeometry.luma_bytes == 414720);
FrameGeometry frame_geometry_for(bool hd);

}  // namespace tarnwick
