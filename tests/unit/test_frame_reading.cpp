// The frame reader without files: a scripted byte source hands a frame over
// in pieces of chosen sizes, ends early or fails, and the plane must come
// out exact (or the frame be reported as not whole).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "frame_conversion.hpp"
#include "pixel_formats.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

// Delivers `data` in reads of the scripted sizes (the last size repeats),
// never more than asked; then the end, or `error` once the data is out.
class ScriptedSource final : public ByteSource {
 public:
  ScriptedSource(Bytes data, std::vector<std::size_t> sizes, int error = 0)
      : data_(std::move(data)), sizes_(std::move(sizes)), error_at_end_(error) {}

  std::size_t read_some(std::uint8_t* out, std::size_t size) override {
    ++reads_;
    if (at_ == data_.size()) {
      error_ = error_at_end_;
      return 0;
    }
    const std::size_t scripted = sizes_[std::min(next_, sizes_.size() - 1)];
    ++next_;
    const std::size_t n = std::min({scripted, size, data_.size() - at_});
    std::memcpy(out, data_.data() + at_, n);
    at_ += n;
    return n;
  }
  int error() const override { return error_; }
  std::size_t consumed() const { return at_; }

 private:
  Bytes data_;
  std::vector<std::size_t> sizes_;
  int error_at_end_;
  int error_ = 0;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
  std::size_t reads_ = 0;
};

Bytes plane_of(const FrameBuffers& buffers, const FrameGeometry& g) {
  return Bytes(buffers.plane.get(), buffers.plane.get() + g.luma_bytes);
}

struct PieceCase {
  const char* what;
  std::int32_t width;
  std::int32_t height;
  std::vector<std::size_t> sizes;
};

// Pieces that end inside a pixel, inside a line and exactly at line ends,
// one byte at a time, and two frames back to back from one source: the
// second frame starts where the first ended, nothing carried over.
TEST(FrameReading, PiecesOfAnySizeGiveTheExactPlane) {
  const PieceCase cases[] = {
      {"one_byte_reads", 6, 3, {1}},
      {"odd_reads", 14, 5, {3, 7, 1, 13}},
      {"line_and_a_half", 10, 4, {30}},
      {"whole_lines", 10, 4, {20}},
      {"frame_and_a_byte", 8, 2, {33}},
      {"hd_in_pipe_pieces", 1920, 1080, {65536, 4095, 1}},
      {"odd_size_odd_reads", 97, 7, {5, 301}},
      {"widest_line", kMaxFrameSide, 2, {100000, 7}},
  };
  for (const PieceCase& c : cases) {
    // Every format of the table; its reference kernel over the whole frame
    // at once is the oracle.
    for (const PixelFormatInfo& info : kPixelFormats) {
      if (c.width % info.width_multiple != 0) continue;
      const FrameGeometry g = frame_geometry_of(info.format, c.width, c.height);
      const auto frame_bytes = static_cast<std::size_t>(g.frame_bytes);
      const Bytes first = test::random_bytes(frame_bytes, 41);
      const Bytes second = test::random_bytes(frame_bytes, 42);
      ScriptedSource source(test::concat({first, second}), c.sizes);
      FrameBuffers buffers;
      ASSERT_TRUE(allocate_frame_buffers(buffers, static_cast<std::size_t>(g.luma_bytes)));
      LumaKernel reference{};
      ASSERT_EQ(info.kernels(&reference, 1), 1u);
      for (const Bytes* frame : {&first, &second}) {
        ASSERT_TRUE(read_frame_luma(source, buffers, g)) << c.what << " " << info.name;
        Bytes expected(static_cast<std::size_t>(g.luma_bytes));
        reference.run(frame->data(), expected.data(), g.width, g.luma_lines,
                      static_cast<std::size_t>(g.line_stride));
        ASSERT_EQ(plane_of(buffers, g), expected) << c.what << " " << info.name;
      }
      EXPECT_EQ(source.consumed(), 2 * frame_bytes) << c.what;
      EXPECT_FALSE(read_frame_luma(source, buffers, g)) << c.what;
      EXPECT_EQ(source.error(), 0) << c.what;
    }
  }
}

// A frame cut short at any point, also inside a carried line, is not whole;
// a failing source reports its error through the source.
TEST(FrameReading, AFrameCutShortOrAFailureIsNotWhole) {
  const FrameGeometry g = frame_geometry_of(PixelFormat::uyvy, 10, 4);
  const Bytes frame = test::random_bytes(static_cast<std::size_t>(g.frame_bytes), 5);
  FrameBuffers buffers;
  ASSERT_TRUE(allocate_frame_buffers(buffers, static_cast<std::size_t>(g.luma_bytes)));
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{19}, std::size_t{20},
                                std::size_t{21}, frame.size() - 1}) {
    for (const int error : {0, EIO}) {
      ScriptedSource source(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)),
                            {7}, error);
      EXPECT_FALSE(read_frame_luma(source, buffers, g)) << cut;
      EXPECT_EQ(source.error(), error) << cut;
    }
  }
}

// Geometry from the table: sizes, strides and the plane's type.
TEST(FrameReading, GeometryFollowsTheFormatTable) {
  struct Case {
    PixelFormat format;
    std::int32_t width, height;
    std::int64_t frame_bytes, line_stride, luma_bytes;
  };
  const Case cases[] = {
      {PixelFormat::uyvy, 1920, 1080, 4147200, 3840, 2073600},
      {PixelFormat::yuyv, 720, 576, 829440, 1440, 414720},
      {PixelFormat::uyvy, 2, 1, 4, 4, 2},
      {PixelFormat::yuyv, 16384, 16384, 536870912, 32768, 268435456},
  };
  for (const Case& c : cases) {
    const FrameGeometry g = frame_geometry_of(c.format, c.width, c.height);
    EXPECT_EQ(g.frame_bytes, c.frame_bytes);
    EXPECT_EQ(g.line_stride, c.line_stride);
    EXPECT_EQ(g.luma_bytes, c.luma_bytes);
    EXPECT_EQ(g.plane_type(), (PlaneType{c.width, c.height, 8}));
  }
}

}  // namespace
}  // namespace tarnwick
