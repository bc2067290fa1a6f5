// ffmpeg's v210 decoder as an independent reader: its luma plane of random
// v210 frames, as gray10le, must equal the reference kernel's samples in
// little-endian order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernels_v210.hpp"
#include "sample_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

// Random words, the unused top bits and the line padding random too. Two
// frames per file, so that the frame size is checked as well. Heights from 4:
// ffmpeg 5.1 decodes frames of fewer lines as zeros (it splits a frame into
// slices of at least four lines).
TEST(V210Ffmpeg, DecoderAgreesWithTheReferenceKernel) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  test::TempDir dir;
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  struct Size {
    std::int32_t width, height;
  };
  std::uint32_t seed = 210;
  for (const Size size : {Size{1, 4}, Size{7, 5}, Size{48, 4}, Size{50, 6}, Size{100, 4},
                          Size{1280, 4}, Size{1922, 5}}) {
    const std::size_t stride = v210_line_stride(size.width);
    const std::int32_t lines = 2 * size.height;
    const Bytes frames = test::random_bytes(stride * static_cast<std::size_t>(lines), seed++);
    test::write_file(dir / "in.v210", frames);
    const std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
    ASSERT_EQ(
        std::system((in_dir + "ffmpeg -nostdin -y -v error -f v210 -video_size " + dimensions +
                     " -i in.v210 -vf extractplanes=y -f rawvideo -pix_fmt gray10le out.y")
                        .c_str()),
        0)
        << dimensions;

    const std::size_t count =
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(lines);
    Bytes samples(2 * count);
    v210_luma_reference(frames.data(), samples.data(), size.width, lines, stride);
    Bytes little_endian(2 * count);
    samples_to_little_endian_16_reference(samples.data(), little_endian.data(), count);
    EXPECT_EQ(test::read_file(dir / "out.y"), little_endian) << dimensions;
  }
}

}  // namespace
}  // namespace tarnwick
