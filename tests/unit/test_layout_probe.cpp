// The layout probe against video-like clips made by the tests' own code in
// every pixel format, against data without structure, and the check before
// a run against the classic mistakes and against correct inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout_probe.hpp"
#include "synthetic_video.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

struct Clip {
  const char* format;
  std::int32_t width, height, frames;
  std::int64_t header;
};

RawLayout truth_of(const Clip& c) {
  RawLayout l;
  l.format = *pixel_format_named(c.format);
  l.width = c.width;
  l.height = c.height;
  l.header_bytes = c.header;
  l.frames = c.frames;
  return l;
}

std::string shown(const RawLayout& l) {
  return std::string(pixel_format_info(l.format).name) + " " + std::to_string(l.width) + "x" +
         std::to_string(l.height) + " header " + std::to_string(l.header_bytes) + " frames " +
         (l.frames ? std::to_string(*l.frames) : std::string("?"));
}

Bytes with_header(const Bytes& frames, std::int64_t header, std::uint32_t seed) {
  Bytes bytes = test::random_bytes(static_cast<std::size_t>(header), seed);
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  return bytes;
}

// Clips the probe decides: any width (not a list of common sizes), packed,
// planar and 10-bit formats, a header (of an odd length too), one frame
// where one is all there is.
const Clip kDecided[] = {
    {"uyvy", 720, 576, 3, 0},        {"uyvy", 1366, 768, 2, 0},       {"yuyv", 426, 240, 4, 0},
    {"yuv420p", 352, 288, 4, 0},     {"nv12", 962, 540, 3, 0},        {"yuv422p", 640, 360, 3, 0},
    {"yuv420p10le", 426, 240, 3, 0}, {"yuv422p10le", 352, 288, 2, 0}, {"uyvy", 720, 576, 3, 4096},
    {"yuv420p", 640, 480, 1, 0},     {"yuv444p", 320, 240, 3, 0},     {"yuv444p10le", 176, 144, 4, 0},
    {"yuyv", 1920, 1080, 1, 0},      {"gray10le", 640, 360, 3, 0},    {"yuv420p10le", 720, 576, 4, 4096},
    {"yuv444p10le", 962, 540, 3, 512}, {"yuv420p10le", 426, 240, 4, 4645}, {"yuyv", 720, 576, 3, 10651},
    // One frame behind a header: nothing follows it to line up with.
    {"uyvy", 720, 576, 1, 4096},     {"yuv420p", 640, 480, 1, 512},   {"gray", 640, 360, 1, 1024},
    {"yuv422p10le", 352, 288, 1, 512},
    // A header longer than the lines read to tell the format.
    {"nv12", 352, 288, 5, 65536},    {"yuv444p", 426, 240, 3, 65536},
    // 10-bit samples behind such a header, whose random bytes among the
    // lines read hide the samples' clear high bits.
    {"yuv420p10le", 500, 300, 6, 65536}, {"yuv422p10le", 426, 240, 3, 65536}, {"gray10le", 352, 288, 4, 65536},
    // 12-bit samples, whose words above 1023 rule the 10-bit formats out;
    // behind a header too, whose bytes neither depth allows.
    {"yuv420p12le", 426, 240, 3, 0},  {"yuv422p12le", 352, 288, 2, 4096}, {"yuv444p12le", 320, 240, 3, 0},
    {"gray12le", 640, 360, 3, 1024},
    // 10 bits in the high bits of each word: the bits below clear on every
    // line show it.
    {"p010le", 426, 240, 3, 4096},    {"p210le", 352, 288, 2, 0},      {"y210le", 640, 360, 2, 0},
};
// Clips whose frames the data can also read otherwise (chroma of full size
// as more luma, two v210 frames of a picture moving down): decided right
// or undecided, never wrong.
const Clip kNeverWrong[] = {
    {"yuv444p", 320, 240, 3, 0}, {"yuv444p10le", 176, 144, 4, 0}, {"yuv444p", 500, 200, 1, 0},
    {"v210", 962, 540, 2, 0},    {"v210", 1280, 720, 2, 0},        {"gray", 400, 300, 4, 0},
    {"gray10le", 320, 180, 3, 0}, {"yuyv", 1920, 1080, 1, 0},
};

// Whether the probe decides `bytes` as the clip `c`: its planes and its
// number of frames.
::testing::AssertionResult decided_as(const Bytes& bytes, const Clip& c) {
  const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
  if (v.decided() && same_planes(v.layout, truth_of(c)) && v.layout.frames == truth_of(c).frames)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (v.decided() ? "probed as " + shown(v.layout) : std::string("undecided"));
}

ProbeVerdict probe_clip(const Clip& c, std::uint32_t seed) {
  const test::SyntheticClip clip = test::synthetic_clip(c.format, c.width, c.height, c.frames, seed);
  const Bytes bytes = with_header(clip.bytes, c.header, 3);
  return probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
}

TEST(LayoutProbe, DecidesVideoLikeClips) {
  for (const Clip& c : kDecided) {
    const ProbeVerdict v = probe_clip(c, 7);
    const RawLayout truth = truth_of(c);
    EXPECT_TRUE(v.decided()) << shown(truth) << ": undecided (" << static_cast<int>(v.undecided)
                             << "), " << shown(v.layout);
    if (!v.decided()) continue;
    EXPECT_TRUE(same_planes(v.layout, truth)) << shown(truth) << " probed as " << shown(v.layout);
    EXPECT_EQ(v.layout.frames, truth.frames) << shown(truth);
    EXPECT_GT(v.confidence, 0.5) << shown(truth);
  }
}

// Frames of full-size chroma too large to be read twice: what the probe
// reads holds one frame's planes, which must not be taken for gray frames.
TEST(LayoutProbe, PlanesOfOneFrameAreNoFramesOfLumaAlone) {
  const Clip c{"yuv444p10le", 1920, 1080, 3, 0};
  const test::SyntheticClip clip = test::synthetic_clip(c.format, c.width, c.height, c.frames, 11);
  const Bytes read(clip.bytes.begin(), clip.bytes.begin() + (std::ptrdiff_t{12} << 20));
  const ProbeVerdict v = probe_layout(read, clip.bytes.size(), ProbeConstraints{}, NameHints{});
  if (v.decided()) {
    EXPECT_TRUE(same_planes(v.layout, truth_of(c))) << "probed as " << shown(v.layout);
  }
}

TEST(LayoutProbe, NeverDecidesWrong) {
  for (const Clip& c : kNeverWrong) {
    const ProbeVerdict v = probe_clip(c, 8);
    const RawLayout truth = truth_of(c);
    if (v.decided()) {
      EXPECT_TRUE(same_planes(v.layout, truth)) << shown(truth) << " probed as " << shown(v.layout);
    }
  }
}

// 12-bit samples with grain: their low bytes wrap round over the range and
// differ a line apart as unrelated bytes do, so that the lines show in the
// words' high bytes alone.
TEST(LayoutProbe, DecidesTwelveBitSamplesByTheirHighBytes) {
  for (const Clip& c : {Clip{"gray12le", 640, 360, 3, 0}, Clip{"yuv420p12le", 426, 240, 4, 0}}) {
    Bytes bytes = test::synthetic_clip(c.format, c.width, c.height, c.frames, 31).bytes;
    const Bytes grain = test::random_bytes(bytes.size() / 2, 32);
    for (std::size_t i = 0; i < grain.size(); ++i) {
      const int word = bytes[2 * i] | bytes[2 * i + 1] << 8;
      const int grainy = std::clamp(word + grain[i] % 97 - 48, 0, 4095);
      bytes[2 * i] = static_cast<std::uint8_t>(grainy & 0xff);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(grainy >> 8);
    }
    EXPECT_TRUE(decided_as(bytes, c)) << c.format;
  }
}

// A texture slanting a pixel down each line (ripples of sand, wood grain)
// lines up better a pixel off the stride than at it, row after row; where
// each line ends and the next begins tells the true stride. The lines are
// read at it, whether or not the frames' height shows.
TEST(LayoutProbe, ASlantingTextureIsReadAtItsLinesNotAPixelOff) {
  constexpr double kSlant = 0.2, kUpright = 0.15;
  for (const Clip& c : {Clip{"gray", 640, 360, 3, 0}, Clip{"yuv422p", 720, 480, 2, 512},
                        Clip{"gray10le", 352, 288, 3, 0}}) {
    Bytes frames = test::synthetic_clip(c.format, c.width, c.height, c.frames, 41).bytes;
    const bool words = pixel_format_info(*pixel_format_named(c.format)).sample_bits > 8;
    const std::size_t sample = words ? 2 : 1;
    const auto width = static_cast<std::size_t>(c.width), height = static_cast<std::size_t>(c.height);
    const std::size_t frame = frames.size() / static_cast<std::size_t>(c.frames);
    const double top = words ? 1023 : 255;
    // Textures without a period, each a random walk smoothed: one along
    // the slant, one upright and a little fainter.
    auto texture = [](std::size_t length, std::uint32_t seed) {
      const Bytes steps = test::random_bytes(length, seed);
      std::vector<double> t(length, 0);
      for (std::size_t i = 0; i < length; ++i) t[i] = (steps[i] - 127.5) / 127.5;
      for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 1; i + 1 < length; ++i) t[i] = (t[i - 1] + 2 * t[i] + t[i + 1]) / 4;
      return t;
    };
    const std::vector<double> slant = texture(width + height + 16, 42), upright = texture(width + 8, 43);
    for (std::size_t f = 0; f < static_cast<std::size_t>(c.frames); ++f)
      for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t at = f * frame + (y * width + x) * sample;
          const int old = words ? frames[at] | frames[at + 1] << 8 : frames[at];
          // Over light that grows along each line, so that the end of one
          // line is far brighter than the start of the next.
          const double light = 0.1 + 0.3 * static_cast<double>(x) / static_cast<double>(width);
          // The ripples bend a little, as real ones do.
          const auto bend = static_cast<std::size_t>(std::lround(4 + 4 * std::sin(static_cast<double>(y) / 23)));
          const double value_here = light + kSlant * slant[x + y + bend + 2 * f] + kUpright * upright[x + f];
          const int value = std::clamp(old / 2 + static_cast<int>(value_here * top), 0, static_cast<int>(top));
          frames[at] = static_cast<std::uint8_t>(value & 0xff);
          if (words) frames[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    const Bytes bytes = with_header(frames, c.header, 3);
    const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
    EXPECT_EQ(v.layout.width, c.width) << c.format;
    if (v.decided()) {
      EXPECT_TRUE(same_planes(v.layout, truth_of(c))) << c.format << " probed as " << shown(v.layout);
    }
  }
}

// The chroma planes of a picture of odd width hold lines half a sample
// wider than half of its: each pair of them is a sample wider than a luma
// line, and wraps where such lines would. Where the frame holds a whole
// number of those (a frame one line taller than wide), they wrap at one
// place frame after frame, while the luma's wrap moves from frame to frame;
// but on a third of the lines only, and the stride stays the luma's.
TEST(LayoutProbe, ChromaOfAnOddWidthMakesNoWiderLines) {
  for (const Clip& c : {Clip{"yuv420p10le", 215, 216, 8, 0}, Clip{"yuv420p", 331, 332, 6, 0}}) {
    const Bytes bytes = test::synthetic_clip(c.format, c.width, c.height, c.frames, 51).bytes;
    const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
    EXPECT_EQ(v.layout.width, c.width) << c.format;
    if (v.decided()) {
      EXPECT_TRUE(same_planes(v.layout, truth_of(c))) << c.format << " probed as " << shown(v.layout);
    }
  }
}

// A 12-bit picture dark in its upper half (a night sky): the lines that
// choose among the formats lie there, where no word exceeds 1023, but the
// depth is the one that holds every word read, so that no output clamps
// the bright ones below.
TEST(LayoutProbe, TheDepthHoldsEveryWordRead) {
  const Clip c{"gray12le", 640, 480, 3, 0};
  Bytes bytes = test::synthetic_clip(c.format, c.width, c.height, c.frames, 33).bytes;
  const std::size_t line = 2 * 640, frame = line * 480;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    if (i % frame >= line * 240) continue;
    const int dark = (bytes[i] | bytes[i + 1] << 8) / 4;
    bytes[i] = static_cast<std::uint8_t>(dark & 0xff);
    bytes[i + 1] = static_cast<std::uint8_t>(dark >> 8);
  }
  const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
  ASSERT_TRUE(v.decided()) << static_cast<int>(v.undecided);
  EXPECT_EQ(v.layout.format, PixelFormat::gray12) << shown(v.layout);
  EXPECT_EQ(v.layout.height, c.height);
}

// A dark 8-bit picture whose every byte is below 16 is valid as 12-bit
// words; but their low bytes never reach 16, as no 10- or 12-bit samples'
// do, and words wider than 12 bits among its frames are no 12-bit ones:
// it is decided right or not at all.
TEST(LayoutProbe, DarkBytesAreNoDeepWords) {
  for (const Clip& c : {Clip{"yuv420p", 1366, 768, 3, 0}, Clip{"yuv422p", 636, 567, 6, 0}}) {
    Bytes bytes = test::synthetic_clip(c.format, c.width, c.height, c.frames, 35).bytes;
    const auto luma = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    const std::size_t frame = bytes.size() / static_cast<std::size_t>(c.frames);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i % frame < luma ? bytes[i] / 18 : 16 + bytes[i] % 2);
    const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
    if (v.decided()) {
      EXPECT_TRUE(same_planes(v.layout, truth_of(c))) << c.format << " probed as " << shown(v.layout);
    }
  }
}

// A header of a few random bytes padded with zeros: where it ends, the
// bytes do not tell, and no frame is decided that takes zeros for lines.
TEST(LayoutProbe, ZerosPaddingAHeaderAreNoLines) {
  const Clip c{"yuyv", 1366, 768, 1, 65536};
  Bytes bytes = test::random_bytes(16384, 4);
  bytes.resize(static_cast<std::size_t>(c.header), 0);
  const Bytes frame = test::synthetic_clip(c.format, c.width, c.height, c.frames, 15).bytes;
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
  if (v.decided()) {
    EXPECT_TRUE(same_planes(v.layout, truth_of(c)) && v.layout.header_bytes == c.header)
        << "probed as " << shown(v.layout);
  }
}

// A still picture with grain: frames line up better than its lines do,
// yet they are frames.
TEST(LayoutProbe, DecidesStillFramesWithGrain) {
  // Grain of +-2, and of +-4 on a picture smoothed along its lines, whose
  // lines are alike a pixel off too, so that no stride dips sharply.
  struct Still {
    Clip clip;
    int grain;
    bool smoothed;
  };
  for (const Still& still : {Still{{"uyvy", 176, 144, 6, 0}, 2, false}, Still{{"gray", 176, 144, 6, 0}, 4, true},
                             Still{{"yuv422p", 176, 144, 8, 4096}, 4, true}}) {
    const Clip& c = still.clip;
    Bytes first = test::synthetic_clip(c.format, c.width, c.height, 1, 13).bytes;
    if (still.smoothed)
      for (int pass = 0; pass < 4; ++pass)
        for (std::size_t i = 0; i + 2 < first.size(); ++i)
          first[i] = static_cast<std::uint8_t>((first[i] + 2 * first[i + 1] + first[i + 2] + 2) / 4);
    const Bytes grain = test::random_bytes(first.size() * static_cast<std::size_t>(c.frames), 14);
    Bytes frames;
    for (std::size_t i = 0; i < grain.size(); ++i)
      frames.push_back(static_cast<std::uint8_t>(
          std::clamp(first[i % first.size()] + grain[i] % (2 * still.grain + 1) - still.grain, 0, 255)));
    EXPECT_TRUE(decided_as(with_header(frames, c.header, 3), c)) << c.format;
  }
}

// Frames two apart more alike than consecutive ones, as a synthetic
// picture's may be: frames of a format twice as large, holding two of them,
// are more alike still, yet the smaller frames, whose chroma shows and
// which end in stark seams, are the pictures.
TEST(LayoutProbe, FramesTwoApartAlikeAreStillTwoFrames) {
  const Clip c{"nv12", 640, 360, 4, 512};
  Bytes pair = test::synthetic_clip(c.format, c.width, c.height, 2, 17).bytes;
  // The lower half of each picture dark, as a chart's may be: an edge
  // across the middle of the luma, where a frame twice as large would end
  // a chroma plane.
  const auto luma = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  const std::size_t frame = luma * 3 / 2;
  for (std::size_t f = 0; f < 2; ++f)
    std::fill_n(pair.begin() + static_cast<std::ptrdiff_t>(f * frame + luma / 2), luma / 2, std::uint8_t{16});
  Bytes frames = pair;
  frames.insert(frames.end(), pair.begin(), pair.end());
  const Bytes bytes = with_header(frames, c.header, 3);
  EXPECT_TRUE(decided_as(bytes, c));
}

// Vertical bars, as a test chart's, a little lighter below half the height:
// readings of half the height end there in seams far weaker than those
// where each frame's luma ends in its chroma, and are no frames.
TEST(LayoutProbe, AFaintEdgeAcrossThePictureEndsNoFrame) {
  const Clip c{"nv12", 640, 360, 2, 0};
  Bytes bytes = test::synthetic_clip(c.format, c.width, c.height, c.frames, 23).bytes;
  const auto width = static_cast<std::size_t>(c.width), height = static_cast<std::size_t>(c.height);
  const std::size_t frame = width * height * 3 / 2;
  for (std::size_t f = 0; f < static_cast<std::size_t>(c.frames); ++f) {
    std::uint8_t* luma = bytes.data() + f * frame;
    const Bytes bars(luma + width * (height / 4), luma + width * (height / 4 + 1));
    for (std::size_t line = 0; line < height; ++line)
      for (std::size_t x = 0; x < width; ++x)
        luma[line * width + x] = static_cast<std::uint8_t>(std::min(255, bars[x] + (line >= height / 2 ? 10 : 0)));
  }
  EXPECT_TRUE(decided_as(bytes, c));
}

// Two pictures one above the other, the lower darker, from exactly half the
// height: read as planes of full size of half the height, its lower half
// strays from grey as the light does, and nv12's pairs show plainly. It
// is decided right or not at all.
TEST(LayoutProbe, APictureDarkerBelowHalfIsNoPlanes) {
  const Clip c{"nv12", 640, 360, 2, 0};
  Bytes bytes = test::synthetic_clip(c.format, c.width, c.height, c.frames, 23).bytes;
  const auto luma = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  for (std::size_t f = 0; f < static_cast<std::size_t>(c.frames); ++f)
    for (std::size_t i = luma / 2; i < luma; ++i) {
      std::uint8_t& y = bytes[f * luma * 3 / 2 + i];
      y = static_cast<std::uint8_t>(y / 2);
    }
  const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
  if (v.decided()) {
    EXPECT_TRUE(same_planes(v.layout, truth_of(c)) && v.layout.frames == truth_of(c).frames)
        << "probed as " << shown(v.layout);
  }
}

// One frame whose lines change sharply a third of the way down, where two
// scenes meet: its top lines are picture, not a header before a shorter
// frame.
TEST(LayoutProbe, APictureCutAcrossIsNoHeader) {
  for (const Clip& c : {Clip{"yuyv", 720, 576, 1, 0}, Clip{"gray", 640, 360, 1, 0}}) {
    const std::int64_t stride = std::string_view(c.format) == "gray" ? c.width : 2 * c.width;
    Bytes bytes = test::synthetic_clip(c.format, c.width, c.height, 1, 5).bytes;
    const Bytes other = test::synthetic_clip(c.format, c.width, c.height, 1, 6).bytes;
    std::copy(other.begin(), other.begin() + c.height / 3 * stride, bytes.begin());
    const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
    if (v.decided()) {
      EXPECT_TRUE(same_planes(v.layout, truth_of(c))) << "probed as " << shown(v.layout);
    }
  }
}

// Grain slanting a pixel a line (wood, dunes) over a shaded picture with
// a few flat blocks, panning two pixels a frame: its lines line up best a
// pixel off the true width. Given the size, the format is still read, at
// each format's own stride for that width.
Bytes slanted_gray(std::int32_t width, std::int32_t height, std::int32_t frames) {
  const std::int32_t wide = width + 2 * frames + 8, tall = height + 8;
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
  };
  std::vector<double> grain(static_cast<std::size_t>(wide + tall + 2));
  for (double& g : grain) g = next();
  std::vector<double> picture(static_cast<std::size_t>(wide) * static_cast<std::size_t>(tall));
  for (std::int32_t y = 0; y < tall; ++y)
    for (std::int32_t x = 0; x < wide; ++x) {
      const auto along = static_cast<std::size_t>(x - y + tall);
      const double slant = (grain[along] + grain[along + 1] + grain[along + 2]) / 3;
      picture[static_cast<std::size_t>(y * wide + x)] =
          128 + 50 * std::sin(x / 37.0) + 40 * std::cos(y / 23.0) + 60 * slant + 3 * next();
    }
  for (int block = 0; block < 6; ++block) {
    const auto x0 = static_cast<std::int32_t>((next() + 0.5) * (wide - 60));
    const auto y0 = static_cast<std::int32_t>((next() + 0.5) * (tall - 60));
    const double shade = 128 + 180 * next();
    for (std::int32_t y = y0; y < y0 + 50; ++y)
      for (std::int32_t x = x0; x < x0 + 50; ++x) picture[static_cast<std::size_t>(y * wide + x)] = shade;
  }
  Bytes bytes;
  for (std::int32_t f = 0; f < frames; ++f)
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x)
        bytes.push_back(static_cast<std::uint8_t>(
            std::clamp(picture[static_cast<std::size_t>((y + 4) * wide + x + 4 + 2 * f)], 0.0, 255.0)));
  return bytes;
}

TEST(LayoutProbe, ASizeGivenIsReadAtItsOwnStride) {
  ProbeConstraints size;
  size.width = 352;
  size.height = 288;
  // Five gray frames: no other planar frame of that size fills them.
  const Bytes five = slanted_gray(352, 288, 5);
  const ProbeVerdict v = probe_layout(five, five.size(), size, NameHints{});
  ASSERT_TRUE(v.decided() || v.undecided == Undecided::height_unclear) << static_cast<int>(v.undecided);
  RawLayout read = v.layout;
  read.height = 288;
  EXPECT_TRUE(same_planes(read, truth_of({"gray", 352, 288, 5, 0}))) << shown(read);
  // Two gray frames are as large as one yuv422p frame: the format is not
  // told by the size, and no format is named for it.
  const Bytes two = slanted_gray(352, 288, 2);
  EXPECT_EQ(probe_layout(two, two.size(), size, NameHints{}).undecided, Undecided::format_unclear);
}

// Flat vertical colour bars, with a band of other bars below as test charts
// have, three identical frames: each byte of planar luma is as smooth read
// as pixel pairs, but its "chroma" bytes are luma, alike their neighbours.
Bytes colour_bars(const std::string& format, std::int32_t width, std::int32_t height) {
  struct Colour {
    std::uint8_t y, u, v;
  };
  const Colour bars[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                         {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  auto at = [&](std::int32_t x, std::int32_t y) {
    const std::int32_t bar = x * 8 / width;
    return bars[y < height * 3 / 4 ? bar : 7 - bar];
  };
  Bytes frame;
  if (format == "uyvy") {
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; x += 2)
        frame.insert(frame.end(), {at(x, y).u, at(x, y).y, at(x, y).v, at(x + 1, y).y});
  } else if (format == "v210") {
    // Six pixels in four words, Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5,
    // lines padded to 128 bytes; flat bars repeat every 16 bytes.
    for (std::int32_t y = 0; y < height; ++y) {
      const std::size_t line_start = frame.size();
      for (std::int32_t x = 0; x < width; x += 6) {
        std::uint32_t s[12];
        for (int k = 0; k < 6; ++k) {
          const Colour c = at(std::min(x + k, width - 1), y);
          s[2 * k + 1] = std::uint32_t{c.y} * 4;
          if (k % 2 == 0) {
            s[2 * k] = std::uint32_t{c.u} * 4;
            s[2 * k + 2] = std::uint32_t{c.v} * 4;
          }
        }
        for (int w = 0; w < 4; ++w) {
          const std::uint32_t word = s[3 * w] | (s[3 * w + 1] << 10) | (s[3 * w + 2] << 20);
          for (int b = 0; b < 4; ++b) frame.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
      }
      frame.resize(line_start + static_cast<std::size_t>((width + 47) / 48) * 128, 0);
    }
  } else {
    const int down = format == "yuv420p" ? 2 : 1;
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x) frame.push_back(at(x, y).y);
    for (const bool cb : {true, false})
      for (std::int32_t y = 0; y < height; y += down)
        for (std::int32_t x = 0; x < width; x += 2) frame.push_back(cb ? at(x, y).u : at(x, y).v);
  }
  Bytes bytes;
  for (int k = 0; k < 3; ++k) bytes.insert(bytes.end(), frame.begin(), frame.end());
  return bytes;
}

TEST(LayoutProbe, TellsPlanarFromPackedColourBars) {
  // v210's flat bars repeat every few words, which dips as deep as lines
  // where the bars are wide.
  for (const Clip& c : {Clip{"yuv420p", 720, 576, 3, 0}, Clip{"yuv422p", 720, 576, 3, 0},
                        Clip{"uyvy", 720, 576, 3, 0}, Clip{"v210", 960, 540, 3, 0}}) {
    const char* const format = c.format;
    const Bytes bytes = colour_bars(format, c.width, c.height);
    const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
    const RawLayout truth = truth_of(c);
    ASSERT_TRUE(v.decided()) << format << ": undecided (" << static_cast<int>(v.undecided) << ")";
    EXPECT_TRUE(same_planes(v.layout, truth)) << shown(truth) << " probed as " << shown(v.layout);
  }
}

// A name that agrees with the data decides what the data alone leaves
// open (the height of two frames behind a header, whether the bytes at the
// start are a header); a name the data contradicts decides nothing.
TEST(LayoutProbe, ANameDecidesOnlyWhatTheDataAllows) {
  struct Named {
    Clip clip;
    std::int32_t width, height;  // as the name has them
    bool agrees;
  };
  const Named cases[] = {
      {{"uyvy", 720, 576, 2, 65536}, 720, 576, true},
      {{"yuv420p", 640, 360, 2, 512}, 640, 360, true},
      {{"yuv422p10le", 352, 288, 3, 1024}, 352, 288, true},
      {{"uyvy", 720, 576, 2, 65536}, 352, 288, false},
      {{"yuv420p", 640, 360, 2, 512}, 360, 640, false},
  };
  for (const Named& n : cases) {
    NameHints hints;
    hints.sizes.push_back({n.width, n.height});
    hints.formats.push_back(*pixel_format_named(n.clip.format));
    const test::SyntheticClip clip =
        test::synthetic_clip(n.clip.format, n.clip.width, n.clip.height, n.clip.frames, 5);
    const Bytes bytes = with_header(clip.bytes, n.clip.header, 3);
    const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, hints);
    const RawLayout truth = truth_of(n.clip);
    const std::string named = std::to_string(n.width) + "x" + std::to_string(n.height);
    if (n.agrees) {
      EXPECT_TRUE(v.decided()) << shown(truth) << " named " << named << ": undecided ("
                               << static_cast<int>(v.undecided) << "), " << shown(v.layout);
    }
    if (!v.decided()) continue;
    EXPECT_TRUE(same_planes(v.layout, truth)) << shown(truth) << " named " << named << ": " << shown(v.layout);
    EXPECT_EQ(v.layout.frames, truth.frames) << shown(truth) << " named " << named;
    EXPECT_EQ(v.name_contradicted, !n.agrees) << shown(truth) << " named " << named;
  }
}

// Three gray frames that share edges, read as one 4:4:4 frame whose planes
// change where its luma does, as the planes of a saturated picture do: one
// picture, the later two frames the picture again under another curve (a
// fade, its negative); three pictures under one box of text, which changes
// alike in each. They are decided right or not at all.
TEST(LayoutProbe, GrayFramesThatShareEdgesAreNoPlanes) {
  const Clip c{"gray", 352, 288, 3, 0};
  const auto width = static_cast<std::size_t>(c.width);
  const Bytes picture = test::synthetic_clip("gray", c.width, c.height, 1, 41).bytes;
  struct Curves {
    const char* name;
    int (*second)(int v);
    int (*third)(int v);
  };
  const Curves cases[] = {
      {"fade", [](int v) { return v * 4 / 5; }, [](int v) { return v * 3 / 5; }},
      {"negative", [](int v) { return 255 - v; }, [](int v) { return v / 2 + 64; }},
  };
  std::vector<std::pair<std::string, Bytes>> clips;
  for (const Curves& curves : cases) {
    Bytes bytes = picture;
    for (const auto curve : {curves.second, curves.third})
      for (const std::uint8_t v : picture) bytes.push_back(static_cast<std::uint8_t>(curve(v)));
    clips.emplace_back(curves.name, bytes);
  }
  Bytes boxed;
  for (std::uint32_t seed : {50u, 67u, 84u}) {
    Bytes other = test::synthetic_clip("gray", c.width, c.height, 1, seed).bytes;
    for (std::size_t y = 30; y < 90; ++y)
      for (std::size_t x = 40; x < 160; ++x) other[y * width + x] = (x / 6 + y / 9) % 2 ? 235 : 16;
    boxed.insert(boxed.end(), other.begin(), other.end());
  }
  clips.emplace_back("box", boxed);
  for (const auto& [name, bytes] : clips) {
    const ProbeVerdict v = probe_layout(bytes, bytes.size(), ProbeConstraints{}, NameHints{});
    if (v.decided()) {
      EXPECT_TRUE(same_planes(v.layout, truth_of(c)) && v.layout.frames == truth_of(c).frames)
          << name << ": probed as " << shown(v.layout);
    }
  }
}

// Without structure nothing is decided, whatever the name says.
TEST(LayoutProbe, StructurelessDataIsUndecided) {
  NameHints hints;
  hints.sizes.push_back({64, 48});
  struct Case {
    const char* what;
    Bytes bytes;
    Undecided expected;
  };
  const Case cases[] = {
      {"noise", test::random_bytes(3 * 1920 * 1080, 1), Undecided::no_lines},
      {"black", Bytes(2 * 720 * 576 * 2, 16), Undecided::flat},
      {"too short", test::random_bytes(100, 2), Undecided::too_little_data},
      {"horizontal stripes", [] {
         Bytes all;
         for (int line = 0; line < 3 * 576; ++line) all.insert(all.end(), 720, static_cast<std::uint8_t>(128 + 100 * ((line / 8) % 2)));
         return all;
       }(), Undecided::unvarying_lines},
      {"noise repeated", [] {
         Bytes one = test::random_bytes(64 * 48 * 2, 3), all;
         for (int k = 0; k < 20; ++k) all.insert(all.end(), one.begin(), one.end());
         return all;
       }(), Undecided::no_lines},
  };
  for (const Case& c : cases) {
    const ProbeVerdict v = probe_layout(c.bytes, c.bytes.size(), ProbeConstraints{}, hints);
    EXPECT_EQ(v.undecided, c.expected) << c.what;
  }
}

// The mistakes users make, refused; the same data as it is, accepted.
TEST(LayoutCheck, RefusesTheClassicMistakesAndNothingCorrect) {
  struct Case {
    Clip data;
    const char* given_format;
    std::int32_t given_width, given_height;
  };
  const Case cases[] = {
      {{"uyvy", 1280, 720, 2, 0}, "uyvy", 720, 576},      // HD read as SD
      {{"uyvy", 720, 576, 3, 0}, "uyvy", 1280, 720},      // SD read as HD
      {{"uyvy", 1280, 720, 2, 0}, "uyvy", 720, 1280},     // width and height swapped
      {{"uyvy", 1280, 720, 2, 0}, "uyvy", 960, 540},      // another size
      {{"yuv420p", 1280, 720, 2, 0}, "uyvy", 1280, 720},  // I420 read as UYVY
      {{"yuyv", 720, 576, 2, 0}, "uyvy", 720, 576},       // YUYV read as UYVY
      {{"uyvy", 720, 576, 2, 0}, "yuyv", 720, 576},       // and back
      {{"v210", 1280, 720, 2, 0}, "uyvy", 1280, 720},     // v210 read as UYVY
      {{"uyvy", 720, 576, 2, 0}, "yuv422p", 1440, 576},   // packed read as planar
      {{"yuv420p10le", 640, 360, 2, 0}, "yuv420p", 640, 360},  // 10-bit read as 8-bit
      // 10-bit words swapped: their high bytes alike at any even stride
      {{"yuv420p10le", 960, 540, 2, 0}, "yuv420p10le", 540, 960},
      {{"gray10le", 960, 540, 3, 0}, "gray10le", 540, 960},
      {{"yuv422p10le", 960, 540, 1, 0}, "yuv422p10le", 720, 576},
      {{"yuv420p12le", 640, 360, 2, 0}, "yuv420p", 640, 360},  // 12-bit read as 8-bit
      {{"gray12le", 960, 540, 3, 0}, "gray12le", 540, 960},
  };
  for (const Case& c : cases) {
    const test::SyntheticClip clip =
        test::synthetic_clip(c.data.format, c.data.width, c.data.height, c.data.frames, 11);
    RawLayout given;
    given.format = *pixel_format_named(c.given_format);
    given.width = c.given_width;
    given.height = c.given_height;
    const DataCheck wrong = check_layout(clip.bytes, clip.bytes.size(), given);
    EXPECT_TRUE(wrong.contradicted) << shown(truth_of(c.data)) << " given as " << shown(given);
    if (wrong.contradicted) {
      EXPECT_EQ(wrong.fits.width, c.data.width) << shown(truth_of(c.data));
      // Where only the width was wrong, the format given is named.
      if (std::string_view(c.given_format) == c.data.format) {
        EXPECT_EQ(wrong.fits.format, given.format) << shown(truth_of(c.data));
      }
    }
    const DataCheck right = check_layout(clip.bytes, clip.bytes.size(), truth_of(c.data));
    EXPECT_FALSE(right.contradicted) << shown(truth_of(c.data)) << " refused as " << shown(right.fits);
  }
}

// Data without structure, as the test suites' fixtures are (random bytes,
// patterns), never contradicts a layout; nor do layouts that give the same
// planes (nv12 given for yuv420p data), nor depths of the same words.
TEST(LayoutCheck, NeverRefusesDataWithoutStructureOrTheSamePlanes) {
  const Bytes noise = test::random_bytes(4 << 20, 5);
  Bytes pattern;
  for (unsigned k = 0; k < 16; ++k) {
    const Bytes frame = test::patterned_frame(64 * 1024, k);
    pattern.insert(pattern.end(), frame.begin(), frame.end());
  }
  // Lines of one value each (stripes, a ramp down the picture) fit every
  // width: none contradicts another.
  Bytes stripes;
  for (int line = 0; line < 4 * 576; ++line)
    stripes.insert(stripes.end(), 1440, static_cast<std::uint8_t>(16 + (line * 7) % 200));
  for (const Bytes* bytes : std::initializer_list<const Bytes*>{&noise, &pattern, &stripes})
    for (const PixelFormatInfo& info : kPixelFormats)
      for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{720, 576}, std::pair{64, 48},
                                 std::pair{2, 2}, std::pair{8, 4}}) {
        if (w % info.width_multiple != 0) continue;
        RawLayout given;
        given.format = info.format;
        given.width = w;
        given.height = h;
        EXPECT_FALSE(check_layout(*bytes, bytes->size(), given).contradicted) << shown(given);
      }
  const test::SyntheticClip clip = test::synthetic_clip("yuv420p", 640, 360, 2, 13);
  RawLayout nv12;
  nv12.format = PixelFormat::nv12;
  nv12.width = 640;
  nv12.height = 360;
  EXPECT_FALSE(check_layout(clip.bytes, clip.bytes.size(), nv12).contradicted);
  // Nor still frames with grain, which repeat at the frame's size: no
  // stride of a whole frame is a line of another width.
  Bytes still;
  const Bytes picture = test::synthetic_clip("gray12le", 130, 99, 1, 14).bytes;
  const Bytes grain = test::random_bytes(picture.size() * 2, 15);
  for (std::size_t i = 0; i < 4 * picture.size(); i += 2) {
    const std::size_t at = i % picture.size();
    const int word = std::clamp((picture[at] | picture[at + 1] << 8) + grain[(i / 2) % grain.size()] % 17 - 8, 0, 4095);
    still.push_back(static_cast<std::uint8_t>(word & 0xff));
    still.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  EXPECT_FALSE(check_layout(still, still.size(), truth_of({"gray12le", 130, 99, 4, 0})).contradicted);
  // Nor grey uyvy, whose chroma bytes are 0x80 throughout: read as words,
  // its pairs have the six low bits clear, as p010's words have.
  Bytes grey = test::synthetic_clip("uyvy", 720, 576, 2, 16).bytes;
  for (std::size_t i = 0; i < grey.size(); i += 2) grey[i] = 0x80;
  EXPECT_FALSE(check_layout(grey, grey.size(), truth_of({"uyvy", 720, 576, 2, 0})).contradicted);
  // Nor a depth the words never fill: 10-bit words given as 12-bit ones.
  const test::SyntheticClip ten = test::synthetic_clip("yuv422p10le", 640, 360, 2, 13);
  EXPECT_FALSE(check_layout(ten.bytes, ten.bytes.size(), truth_of({"yuv422p12le", 640, 360, 2, 0})).contradicted);
  // Nor vertical bars under grain: they line up as well at every stride
  // that holds whole bars, and the deepest of those is chance.
  const Bytes bar_grain = test::random_bytes(4 * 640 * 480, 17);
  Bytes bars(bar_grain.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double bar = 128 + 60 * std::sin(static_cast<double>(i % 640) * 2 * 3.14159265358979 / 32);
    bars[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(bar) + bar_grain[i] % 25 - 12, 0, 255));
  }
  EXPECT_FALSE(check_layout(bars, bars.size(), truth_of({"gray", 640, 480, 4, 0})).contradicted);
}

}  // namespace
}  // namespace tarnwick
