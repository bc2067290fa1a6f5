/*
 * Checks the frame sizes and the extraction of the luma plane from packed 4:2:2 frames. Random
 * input compares each available kernel with a plain reference loop of the same byte order;
 * patterned and constant frames then check the dispatching calls against values worked out from
 * the byte offset alone, so a mistake shared by kernel and reference would still show.
 */
#include <gtest/gtest.h>

#include <array>

#include "frame_conversion.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

TEST(FrameGeometry, HdAndSdSizes) {
  // Two bytes per pixel, one of them luma: 1920 x 1080 gives 4147200 and 2073600, 720 x 576 gives
  // 829440 and 414720.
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
        format == PixelFormat::uyvy ? extract_luma_reference : extract_luma_yuyv_reference;
    std::array<LumaKernel, 8> kernels{};
    const std::size_t count = available_luma_kernels(kernels.data(), kernels.size(), format);
    ASSERT_GE(count, 2u);
    // Lengths count luma bytes written; the input holds twice as many. Zero must leave the output
    // untouched.
    const std::size_t lengths[] = {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                   127, 128, 129, 1000, 4097, 414720};
    constexpr std::size_t kSlack = 80;
    for (std::size_t n = 0; n < count; ++n) {
      const LumaKernel k = kernels[n];
      for (std::size_t length : lengths) {
        for (std::size_t in_offset = 0; in_offset < 4; ++in_offset) {
          for (std::size_t out_offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            // The frame ends exactly where the input does: length 17 at offset 3 takes 37 bytes,
            // with seed 122.
            const Bytes frame = test::random_bytes(
                2 * length + in_offset, static_cast<std::uint32_t>(length * 7 + in_offset));
            Bytes expected(length + out_offset + kSlack, 0xA5);
            // Copied before the reference runs; a later copy would already hold the answer and
            // hide skipped bytes.
            Bytes actual(expected);
            reference(frame.data() + in_offset, expected.data() + out_offset, length);
            k.extract(frame.data() + in_offset, actual.data() + out_offset, length);
            ASSERT_EQ(actual, expected) << k.name << (format == PixelFormat::yuyv ? " yuyv" : "")
                                        << " length " << length << " offsets " << in_offset << "/"
                                        << out_offset;
          }
        }
      }
    }
  }
}

// The two references read opposite bytes of each pair.
TEST(ExtractLuma, YuyvTakesTheEvenBytes) {
  const Bytes frame = test::patterned_frame(static_cast<std::size_t>(kSdGeometry.frame_bytes));
  Bytes plane(static_cast<std::size_t>(kSdGeometry.luma_bytes), 0);
  extract_luma_yuyv(frame.data(), plane.data(), plane.size());
  // The pattern wraps every 128 luma bytes: plane[127] is 254 and plane[128] is 0 again.
  for (std::size_t i = 0; i < plane.size(); ++i) ASSERT_EQ(plane[i], (2 * i) % 256) << i;
}

TEST(ExtractLuma, PatternedFramesGiveOddBytesInHdAndSd) {
  for (bool hd : {true, false}) {
    const FrameGeometry g = frame_geometry_for(hd);
    const Bytes frame = test::patterned_frame(static_cast<std::size_t>(g.frame_bytes));
    Bytes plane(static_cast<std::size_t>(g.luma_bytes), 0);
    extract_luma(frame.data(), plane.data(), plane.size());
    for (std::size_t i = 0; i < plane.size(); ++i)
      ASSERT_EQ(plane[i], (2 * i + 1) % 256) << "hd " << hd << " byte " << i;
  }
}

TEST(ExtractLuma, ChromaNeverReachesThePlane) {
  Bytes frame(static_cast<std::size_t>(kSdGeometry.frame_bytes));
  // Chroma is 128 and luma 16, so one byte taken from the wrong place shows.
  for (std::size_t n = 0; n < frame.size(); ++n) frame[n] = n % 2 == 0 ? 128 : 16;
  Bytes plane(static_cast<std::size_t>(kSdGeometry.luma_bytes), 0);
  extract_luma(frame.data(), plane.data(), plane.size());
  EXPECT_EQ(plane, Bytes(plane.size(), 16));
  // Only the even bytes change, byte 10 becoming 310 mod 256 = 54, so the second plane must equal
  // the first.
  for (std::size_t n = 0; n < frame.size(); n += 2) frame[n] = static_cast<std::uint8_t>(n * 31);
  Bytes again(plane.size(), 0);
  extract_luma(frame.data(), again.data(), again.size());
  EXPECT_EQ(again, plane);
}

}  // namespace
}  // namespace tarnwick
