// The v210 luma kernels: every variant this CPU runs against the reference,
// byte for byte, and the reference against frames built from chosen samples
// by an encoder of the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kernels_v210.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

std::vector<LumaKernel> all_kernels() {
  std::array<LumaKernel, 16> kernels{};
  const std::size_t count = v210_luma_kernels(kernels.data(), kernels.size());
  return {kernels.begin(), kernels.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(V210Luma, LineStrideIsAMultipleOf48PixelsIn128Bytes) {
  EXPECT_EQ(v210_line_stride(1), 128u);
  EXPECT_EQ(v210_line_stride(48), 128u);
  EXPECT_EQ(v210_line_stride(49), 256u);
  EXPECT_EQ(v210_line_stride(720), 1920u);
  EXPECT_EQ(v210_line_stride(1280), 3456u);
  EXPECT_EQ(v210_line_stride(1920), 5120u);
  EXPECT_EQ(v210_line_stride(16384), 43776u);
  EXPECT_EQ(v210_line_bytes_read(1), 16u);
  EXPECT_EQ(v210_line_bytes_read(6), 16u);
  EXPECT_EQ(v210_line_bytes_read(7), 32u);
  EXPECT_EQ(v210_line_bytes_read(1920), 5120u);
}

TEST(V210Luma, TheReferenceComesFirstAndEveryNameOnce) {
  const auto kernels = all_kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_STREQ(kernels.front().name, "reference");
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_GE(kernels.size(), 2u) << "no vector variant";
#endif
  for (std::size_t a = 0; a < kernels.size(); ++a)
    for (std::size_t b = a + 1; b < kernels.size(); ++b)
      EXPECT_STRNE(kernels[a].name, kernels[b].name);
}

// Widths: every one up to 200 (each remainder of a 6-pixel group and of the
// 24- and 48-pixel vector blocks, several blocks long), and wide lines near
// multiples of 6 and 48.
std::vector<std::int32_t> widths_to_test() {
  std::vector<std::int32_t> widths;
  for (std::int32_t w = 1; w <= 200; ++w) widths.push_back(w);
  for (std::int32_t w :
       {239,  240,  241,  286,  287,  288,  289,  290,  719,  720,  721,  1278,  1280,
        1281, 1917, 1918, 1919, 1920, 1921, 1922, 1923, 3838, 3840, 3843, 16381, 16384})
    widths.push_back(w);
  return widths;
}

// dav1d's checkasm way: random input (the unused top bits of the words
// random too), each line starting at an unaligned address when the stride
// is odd, source and destination at unaligned offsets, the destination
// pre-filled with a pattern and followed by a guard that must stay as it
// was. The source ends right after the last group the kernels may read, so
// the sanitizer catches a read past it.
TEST(V210Luma, EveryKernelMatchesTheReferenceByteForByte) {
  const auto kernels = all_kernels();
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kFill = 0xA5;
  struct Offsets {
    std::size_t in, out;
  };
  constexpr Offsets kOffsets[] = {{0, 0}, {1, 3}, {3, 1}, {2, 2}};
  std::uint32_t seed = 1;
  for (const std::int32_t width : widths_to_test()) {
    const std::int32_t line_counts[] = {1, 2, width < 1000 ? 5 : 3};
    const std::size_t strides[] = {v210_line_stride(width), v210_line_bytes_read(width) + 5};
    for (const std::int32_t lines : line_counts) {
      for (const std::size_t stride : strides) {
        for (const Offsets offsets : kOffsets) {
          const std::size_t source_bytes =
              static_cast<std::size_t>(lines - 1) * stride + v210_line_bytes_read(width);
          const Bytes source = test::random_bytes(offsets.in + source_bytes, seed++);
          const std::size_t plane_bytes =
              2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(lines);
          Bytes expected(offsets.out + plane_bytes + kGuard, kFill);
          v210_luma_reference(source.data() + offsets.in, expected.data() + offsets.out, width,
                              lines, stride);
          ASSERT_EQ(Bytes(expected.end() - kGuard, expected.end()), Bytes(kGuard, kFill));
          for (const LumaKernel& kernel : kernels) {
            Bytes actual(expected.size(), kFill);
            kernel.run(source.data() + offsets.in, actual.data() + offsets.out, width, lines,
                       stride);
            ASSERT_EQ(actual, expected)
                << kernel.name << " width " << width << " lines " << lines << " stride " << stride
                << " offsets " << offsets.in << "/" << offsets.out;
          }
        }
      }
    }
  }
}

using test::encode_v210;

Bytes host_order(const std::vector<std::uint16_t>& samples) {
  Bytes bytes(2 * samples.size());
  if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Chosen samples, the extremes among them, in lines whose last group is
// partly used; every kernel must give them back.
TEST(V210Luma, KnownSamplesComeBackFromEveryKernel) {
  const auto kernels = all_kernels();
  const std::uint16_t chosen[] = {0, 1023, 1, 1022, 512, 0x2AA, 0x155, 64, 940, 4, 1019};
  for (const std::int32_t width : {1, 2, 5, 6, 7, 11, 13, 25, 47, 48, 50, 53, 97, 100}) {
    for (const std::int32_t lines : {1, 3}) {
      std::vector<std::uint16_t> luma(static_cast<std::size_t>(width * lines));
      for (std::size_t i = 0; i < luma.size(); ++i)
        luma[i] = chosen[(i * 7 + static_cast<std::size_t>(width)) % std::size(chosen)];
      const Bytes frame = encode_v210(luma, width, lines);
      const Bytes expected = host_order(luma);
      for (const LumaKernel& kernel : kernels) {
        Bytes plane(expected.size(), 0x5A);
        kernel.run(frame.data(), plane.data(), width, lines, v210_line_stride(width));
        ASSERT_EQ(plane, expected) << kernel.name << " width " << width << " lines " << lines;
      }
    }
  }
}

// A whole HD line: all 1024 values, in order, then again from the top.
TEST(V210Luma, EveryValueSurvivesAnHdLine) {
  std::vector<std::uint16_t> luma(1920);
  for (std::size_t x = 0; x < luma.size(); ++x)
    luma[x] = static_cast<std::uint16_t>(x < 1024 ? x : 2047 - x);
  const Bytes frame = encode_v210(luma, 1920, 1);
  for (const LumaKernel& kernel : all_kernels()) {
    Bytes plane(2 * luma.size(), 0);
    kernel.run(frame.data(), plane.data(), 1920, 1, v210_line_stride(1920));
    EXPECT_EQ(plane, host_order(luma)) << kernel.name;
  }
}

}  // namespace
}  // namespace tarnwick
