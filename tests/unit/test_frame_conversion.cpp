#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame_conversion.hpp"
#include "kernels_packed422.hpp"
#include "pixel_formats.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

// The fastest kernel of a format over `length` pixels on one line.
void extract(PixelFormat format, const std::uint8_t* frame, std::uint8_t* plane,
             std::size_t length) {
  luma_kernel_for(format)(frame, plane, static_cast<std::int32_t>(length), 1, 2 * length);
}

TEST(FrameGeometry, HdAndSdSizes) {
  EXPECT_EQ(frame_geometry_for(true).frame_bytes, 4147200);
  EXPECT_EQ(frame_geometry_for(true).luma_bytes, 2073600);
  EXPECT_EQ(frame_geometry_for(false).frame_bytes, 829440);
  EXPECT_EQ(frame_geometry_for(false).luma_bytes, 414720);
}

// Every kernel this CPU runs, on odd lengths, lengths around every vector
// width, unaligned input and output, and an output pre-filled so that a
// kernel that skips bytes is caught; the bytes just past the plane must stay
// untouched.
// Both families: UYVY and YUYV, each against its own reference loop.
TEST(ExtractLuma, EveryKernelMatchesTheReferenceByteForByte) {
  for (const PixelFormat format : {PixelFormat::uyvy, PixelFormat::yuyv}) {
    const auto reference =
        format == PixelFormat::uyvy ? uyvy_luma_reference : yuyv_luma_reference;
    std::array<LumaKernel, 8> kernels{};
    const std::size_t count = pixel_format_info(format).kernels(kernels.data(), kernels.size());
    ASSERT_GE(count, 2u);
    const std::size_t lengths[] = {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                   127, 128, 129, 1000, 4097, 414720};
    constexpr std::size_t kSlack = 80;
    for (std::size_t n = 0; n < count; ++n) {
      const LumaKernel k = kernels[n];
      for (std::size_t length : lengths) {
        for (std::size_t in_offset = 0; in_offset < 4; ++in_offset) {
          for (std::size_t out_offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            const Bytes frame = test::random_bytes(
                2 * length + in_offset, static_cast<std::uint32_t>(length * 7 + in_offset));
            Bytes expected(length + out_offset + kSlack, 0xA5);
            Bytes actual(expected);
            const auto width = static_cast<std::int32_t>(length);
            reference(frame.data() + in_offset, expected.data() + out_offset, width, 1, 2 * length);
            k.run(frame.data() + in_offset, actual.data() + out_offset, width, 1, 2 * length);
            ASSERT_EQ(actual, expected) << k.name << (format == PixelFormat::yuyv ? " yuyv" : "")
                                        << " length " << length << " offsets " << in_offset << "/"
                                        << out_offset;
          }
        }
      }
    }
  }
}

// Lines that stand apart (a stride past the pixels, as a padded format has)
// come out back to back, without a byte of the padding; every kernel agrees.
TEST(ExtractLuma, KernelsTakeWholeLinesAndSkipTheirPadding) {
  for (const PixelFormat format : {PixelFormat::uyvy, PixelFormat::yuyv}) {
    std::array<LumaKernel, 8> kernels{};
    const std::size_t count = pixel_format_info(format).kernels(kernels.data(), kernels.size());
    const std::size_t luma_at = format == PixelFormat::uyvy ? 1 : 0;
    for (const std::int32_t width : {1, 2, 17, 64, 100}) {
      for (const std::size_t padding : {std::size_t{0}, std::size_t{6}, std::size_t{130}}) {
        constexpr std::int32_t kLines = 3;
        const std::size_t stride = 2 * static_cast<std::size_t>(width) + padding;
        Bytes frame(stride * kLines, 0xEE);
        Bytes expected;
        for (std::int32_t line = 0; line < kLines; ++line)
          for (std::int32_t x = 0; x < width; ++x) {
            const auto value = static_cast<std::uint8_t>(line * 50 + x % 50);
            frame[static_cast<std::size_t>(line) * stride + 2 * static_cast<std::size_t>(x) + luma_at] =
                value;
            expected.push_back(value);
          }
        expected.resize(expected.size() + 16, 0xA5);
        for (std::size_t n = 0; n < count; ++n) {
          Bytes actual(expected.size(), 0xA5);
          kernels[n].run(frame.data(), actual.data(), width, kLines, stride);
          ASSERT_EQ(actual, expected) << kernels[n].name << " width " << width << " padding "
                                      << padding;
        }
      }
    }
  }
}

// Every format of the table: each kernel it lists agrees byte for byte with
// the first, its reference, on random lines at the format's own stride and
// at strides with padding, from unaligned sources into pre-filled,
// unaligned destinations whose next bytes must stay untouched.
TEST(LumaKernels, EveryFormatsKernelsMatchItsReference) {
  for (const PixelFormatInfo& info : kPixelFormats) {
    std::array<LumaKernel, 8> kernels{};
    const std::size_t count = info.kernels(kernels.data(), kernels.size());
    ASSERT_GE(count, 1u) << info.name;
    const std::size_t sample_bytes = info.sample_bits > 8 ? 2 : 1;
    for (const std::int32_t width : {1, 2, 6, 7, 31, 48, 49, 100, 1920, 1922}) {
      if (width % info.width_multiple != 0) continue;
      const auto stride = static_cast<std::size_t>(frame_geometry_of(info.format, width, 1).line_stride);
      for (const std::size_t padding : {std::size_t{0}, std::size_t{32}}) {
        constexpr std::int32_t kLines = 3;
        const std::size_t plane_bytes = static_cast<std::size_t>(width) * kLines * sample_bytes;
        const Bytes source = test::random_bytes((stride + padding) * kLines + 1,
                                                static_cast<std::uint32_t>(width) + 3);
        Bytes expected(plane_bytes + 1 + 32, 0x5A);
        kernels[0].run(source.data() + 1, expected.data() + 1, width, kLines, stride + padding);
        for (std::size_t n = 1; n < count; ++n) {
          Bytes actual(expected.size(), 0x5A);
          kernels[n].run(source.data() + 1, actual.data() + 1, width, kLines, stride + padding);
          ASSERT_EQ(actual, expected) << info.name << " " << kernels[n].name << " width " << width
                                      << " padding " << padding;
        }
      }
    }
  }
}

// A planar 10-bit input's words are taken as they come, above 1023 too:
// every kernel of the planar formats of two-byte samples hands each
// little-endian word on unchanged, in the host's order (raw output keeps it;
// the formats that state a depth clamp it when they write it); those with
// 10 bits in the high bits (p010le, p210le) hand on word >> 6.
TEST(LumaKernels, TenBitPlanarWordsPassUnchanged) {
  const std::uint16_t words[] = {0, 1023, 1024, 1100, 4095, 0x7FFF, 0x8000, 65535};
  constexpr std::int32_t kWidth = 64;  // past any vector width
  for (const PixelFormatInfo& info : kPixelFormats) {
    const bool high_bits = info.kernels == high_bits_plane_kernels;
    if (info.kernels != plane16_copy_kernels && !high_bits) continue;
    Bytes line;
    std::vector<std::uint16_t> expected;
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::uint16_t w = words[static_cast<std::size_t>(x * 5) % std::size(words)];
      line.insert(line.end(), {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)});
      expected.push_back(high_bits ? static_cast<std::uint16_t>(w >> 6) : w);
    }
    std::array<LumaKernel, 8> kernels{};
    const std::size_t count = info.kernels(kernels.data(), kernels.size());
    for (std::size_t n = 0; n < count; ++n) {
      std::vector<std::uint16_t> plane(kWidth, 0x5A5A);
      kernels[n].run(line.data(), reinterpret_cast<std::uint8_t*>(plane.data()), kWidth, 1,
                     line.size());
      EXPECT_EQ(plane, expected) << info.name << " " << kernels[n].name;
    }
  }
}

// The two references read opposite bytes of each pair.
TEST(ExtractLuma, YuyvTakesTheEvenBytes) {
  const Bytes frame = test::patterned_frame(static_cast<std::size_t>(kSdGeometry.frame_bytes));
  Bytes plane(static_cast<std::size_t>(kSdGeometry.luma_bytes), 0);
  extract(PixelFormat::yuyv, frame.data(), plane.data(), plane.size());
  for (std::size_t i = 0; i < plane.size(); ++i) ASSERT_EQ(plane[i], (2 * i) % 256) << i;
}

TEST(ExtractLuma, PatternedFramesGiveOddBytesInHdAndSd) {
  for (bool hd : {true, false}) {
    const FrameGeometry g = frame_geometry_for(hd);
    const Bytes frame = test::patterned_frame(static_cast<std::size_t>(g.frame_bytes));
    Bytes plane(static_cast<std::size_t>(g.luma_bytes), 0);
    extract(PixelFormat::uyvy, frame.data(), plane.data(), plane.size());
    for (std::size_t i = 0; i < plane.size(); ++i)
      ASSERT_EQ(plane[i], (2 * i + 1) % 256) << "hd " << hd << " byte " << i;
  }
}

TEST(ExtractLuma, ChromaNeverReachesThePlane) {
  Bytes frame(static_cast<std::size_t>(kSdGeometry.frame_bytes));
  for (std::size_t n = 0; n < frame.size(); ++n) frame[n] = n % 2 == 0 ? 128 : 16;
  Bytes plane(static_cast<std::size_t>(kSdGeometry.luma_bytes), 0);
  extract(PixelFormat::uyvy, frame.data(), plane.data(), plane.size());
  EXPECT_EQ(plane, Bytes(plane.size(), 16));
  for (std::size_t n = 0; n < frame.size(); n += 2) frame[n] = static_cast<std::uint8_t>(n * 31);
  Bytes again(plane.size(), 0);
  extract(PixelFormat::uyvy, frame.data(), again.data(), again.size());
  EXPECT_EQ(again, plane);
}

}  // namespace
}  // namespace tarnwick
