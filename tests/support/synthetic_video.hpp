// Video-like clips for the tests of the layout probe, made independently of
// the code under test: a picture with smooth shading, objects with hard
// edges and a little noise, moving a few pixels from frame to frame, and
// chroma of its own, packed into each pixel format by this file's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::test {

using Bytes = std::vector<std::uint8_t>;

struct SyntheticClip {
  Bytes bytes;  // the frames back to back, in the format asked for
  Bytes luma;   // their Y planes as twk writes raw output (10-bit: words, little-endian)
};

// `format` is a twk name: uyvy, yuyv, yuv420p, nv12, yuv422p, yuv444p, gray,
// v210, yuv420p10le, yuv422p10le, yuv444p10le, gray10le, the 12-bit
// yuv420p12le, yuv422p12le, yuv444p12le, gray12le, and p010le, p210le,
// y210le (10 bits in the high bits of each word, the bits below clear).
SyntheticClip synthetic_clip(const std::string& format, std::int32_t width, std::int32_t height,
                             std::int32_t frames, std::uint32_t seed);

}  // namespace tarnwick::test
