/*
 * Draws a moving scene from a seeded random generator, at 10 bits and full chroma resolution, then
 * packs each picture into the requested pixel format. The format is looked at after the pictures
 * are drawn, so the same size, frame count and seed give the same scene in each format. Shading,
 * boxes and noise draw from one generator in turn, so adding, dropping or reordering a draw
 * changes what follows it. The packers append to the end of a byte buffer and read the planes
 * through a lookup that clamps at the right and bottom edges.
 */
#include "synthetic_video.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>

namespace tarnwick::test {

namespace {

// A smooth random curve of `n` points in [-1, 1]: a random walk, smoothed.
std::vector<double> smooth_curve(std::size_t n, std::mt19937& random, int radius) {
  std::normal_distribution<double> step(0, 1);
  std::vector<double> walk(n);
  double at = 0;
  // Each point becomes the running sum of the steps so far, which makes neighbours close in value.
  for (double& v : walk) v = at += step(random);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> smoothed(n);
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0;
      int count = 0;
      for (int k = -radius; k <= radius; ++k) {
        // Signed, so that a window reaching left of the first point gives a negative index to skip
        // rather than a huge one.
        const auto j = static_cast<std::ptrdiff_t>(i) + k;
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(n)) continue;
        sum += walk[static_cast<std::size_t>(j)];
        ++count;
      }
      // Near the ends the window holds fewer points, so the divisor is the number actually summed:
      // with radius 6, point 0 averages at most 7 values, not 13.
      smoothed[i] = sum / count;
    }
    walk = smoothed;
  }
  const auto [low, high] = std::minmax_element(walk.begin(), walk.end());
  // The lower bound keeps a flat curve, such as one of a single point, from dividing by zero; it
  // then comes out as -1.
  const double span = std::max(*high - *low, 1e-9);
  for (double& v : walk) v = (v - *low) / span * 2 - 1;
  return walk;
}

// A smooth field over the plane: a sum of separable terms.
struct Field {
  // One curve per column and one per row for each term, so the field needs storage for width plus
  // height values, not their product.
  std::array<std::vector<double>, 3> across, down;
  Field(std::size_t width, std::size_t height, std::mt19937& random) {
    for (std::size_t i = 0; i < across.size(); ++i) {
      // The radii are 6, 16 and 26, mixing finer and broader shading.
      across[i] = smooth_curve(width, random, 6 + 10 * static_cast<int>(i));
      down[i] = smooth_curve(height, random, 6 + 10 * static_cast<int>(i));
    }
  }
  double at(std::size_t x, std::size_t y) const {
    double sum = 0;
    for (std::size_t i = 0; i < across.size(); ++i) sum += across[i][x] * down[i][y];
    // Each product lies in [-1, 1], so dividing by the number of terms keeps the result there too.
    return sum / static_cast<double>(across.size());
  }
};

// A rectangle in scene coordinates, left and top edges included, right and bottom excluded; shift
// is added to the luma in 8-bit steps.
struct Box {
  std::int32_t x, y, w, h, shift;
};

struct Picture {
  std::int32_t width, height;
  std::vector<std::uint16_t> y, u, v;  // 10-bit values, full resolution
};

std::vector<Picture> render(std::int32_t width, std::int32_t height, std::int32_t frames,
                            std::uint32_t seed) {
  std::mt19937 random(seed);
  // The pan reaches 2 * (frames - 1) columns and frames - 1 rows beyond the picture, so the fields
  // are made larger to keep lookups in range. The curves' length depends on this, so a different
  // frame count gives a different scene, not a longer run of the same one.
  const auto margin = static_cast<std::size_t>(3 * frames + 8);
  const auto w = static_cast<std::size_t>(width) + margin;
  const auto h = static_cast<std::size_t>(height) + margin;
  const Field luma(w, h, random), cb(w, h, random), cr(w, h, random);
  std::uniform_int_distribution<std::int32_t> along(0, width), down(0, height);
  std::uniform_int_distribution<std::int32_t> shift(-60, 60);
  std::vector<Box> boxes;
  for (int k = 0; k < 6; ++k)
    boxes.push_back({along(random), down(random), 8 + along(random) / 4, 8 + down(random) / 4,
                     shift(random)});
  std::uniform_int_distribution<int> noise(-2, 2), fine(0, 3);
  std::vector<Picture> pictures;
  for (std::int32_t t = 0; t < frames; ++t) {
    Picture p{width, height, {}, {}, {}};
    const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    p.y.resize(n);
    p.u.resize(n);
    p.v.resize(n);
    for (std::int32_t row = 0; row < height; ++row)
      for (std::int32_t col = 0; col < width; ++col) {
        // The scene pans right and down a little every frame.
        const auto x = static_cast<std::size_t>(col + 2 * t);
        // Rows move by one per frame and columns by two; the box test below uses the same offsets,
        // so boxes and shading move together.
        const auto yy = static_cast<std::size_t>(row + t);
        double value = 128 + 80 * luma.at(x, yy);
        for (const Box& b : boxes)
          if (col + 2 * t >= b.x && col + 2 * t < b.x + b.w && row + t >= b.y && row + t < b.y + b.h)
            value += b.shift;
        // Drawn afresh for each pixel of each frame, so the noise does not travel with the scene.
        value += noise(random);
        const auto i = static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(col);
        // Overlapping boxes add their shifts, so the sum can leave the 8-bit video range and is
        // clamped to it.
        const int y8 = std::clamp(static_cast<int>(std::lround(value)), 16, 235);
        // The two low bits get values of their own, so 10-bit luma is more than scaled 8-bit luma.
        // The largest result is 235 * 4 + 3 = 943.
        p.y[i] = static_cast<std::uint16_t>(y8 * 4 + fine(random));
        p.u[i] = static_cast<std::uint16_t>(
            std::clamp(static_cast<int>(std::lround(128 + 25 * cb.at(x, yy))), 16, 240) * 4);
        p.v[i] = static_cast<std::uint16_t>(
            std::clamp(static_cast<int>(std::lround(128 + 25 * cr.at(x, yy))), 16, 240) * 4);
      }
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// A 10-bit sample as the format stores it: 8 bits, a 10-bit word, or a
// 12-bit word (the 10 bits replicated into the low two).
void put(Bytes& out, std::uint16_t v10, int depth) {
  if (depth > 8) {
    // For example 943 becomes 3772 | 3 = 3775 at 12 bits.
    const auto word = static_cast<std::uint16_t>(depth == 12 ? (v10 << 2) | (v10 >> 8) : v10);
    out.push_back(static_cast<std::uint8_t>(word & 0xff));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
  } else {
    // Drops the two low bits: 943 gives 235.
    out.push_back(static_cast<std::uint8_t>(v10 >> 2));
  }
}

std::uint16_t sample(const std::vector<std::uint16_t>& plane, const Picture& p, std::int32_t x,
                     std::int32_t y) {
  // Packed 4:2:2 with an odd width asks for the pixel after the last one, and gets the last one
  // again. Negative coordinates are not handled; callers pass none.
  x = std::min(x, p.width - 1);
  y = std::min(y, p.height - 1);
  return plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
               static_cast<std::size_t>(x)];
}

// A chroma plane subsampled by 2^sx across and 2^sy down, sizes rounded up.
void put_chroma(Bytes& out, const Picture& p, const std::vector<std::uint16_t>& plane, int sx, int sy,
                int depth) {
  // A width of 5 halved gives 3 chroma columns, taken from pixels 0, 2 and 4. Samples are picked
  // from the top left of each block, not averaged.
  const std::int32_t cw = (p.width + (1 << sx) - 1) >> sx;
  const std::int32_t ch = (p.height + (1 << sy) - 1) >> sy;
  for (std::int32_t y = 0; y < ch; ++y)
    for (std::int32_t x = 0; x < cw; ++x) put(out, sample(plane, p, x << sx, y << sy), depth);
}

void put_v210(Bytes& out, const Picture& p) {
  const std::int32_t groups = (p.width + 5) / 6;
  // Lines are padded to 128 bytes per 48 pixels begun: a width of 50 needs 9 groups, 144 bytes,
  // and takes 256.
  const std::size_t line_bytes = static_cast<std::size_t>((p.width + 47) / 48) * 128;
  for (std::int32_t row = 0; row < p.height; ++row) {
    const std::size_t start = out.size();
    for (std::int32_t g = 0; g < groups; ++g) {
      std::array<std::uint32_t, 12> s{};  // Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5
      for (int k = 0; k < 6; ++k) {
        const std::int32_t x = g * 6 + k;
        // Slots past the line's end keep their zeros.
        if (x >= p.width) continue;
        s[static_cast<std::size_t>(2 * k + 1)] = sample(p.y, p, x, row);
        // Chroma is shared by two pixels and taken from the even one.
        if (k % 2 == 0) {
          s[static_cast<std::size_t>(2 * k)] = sample(p.u, p, x, row);
          s[static_cast<std::size_t>(2 * k + 2)] = sample(p.v, p, x, row);
        }
      }
      // Words: Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5.
      const std::array<std::array<std::uint32_t, 3>, 4> words{{{s[0], s[1], s[2]},
                                                               {s[3], s[4], s[5]},
                                                               {s[6], s[7], s[8]},
                                                               {s[9], s[10], s[11]}}};
      for (const auto& w : words) {
        const std::uint32_t word = w[0] | (w[1] << 10) | (w[2] << 20);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
      }
    }
    // Fills the rest of the line with zeros; the groups never exceed line_bytes, so nothing is cut
    // off.
    out.resize(start + line_bytes, 0);
  }
}

}  // namespace

SyntheticClip synthetic_clip(const std::string& format, std::int32_t width, std::int32_t height,
                             std::int32_t frames, std::uint32_t seed) {
  const std::vector<Picture> pictures = render(width, height, frames, seed);
  // p010le, p210le and y210le hold 10 bits in the high bits of their words.
  const bool high_bits = format == "p010le" || format == "p210le" || format == "y210le";
  const int depth = format.find("12le") != std::string::npos                                           ? 12
                    : format.find("10le") != std::string::npos || format == "v210" || high_bits ? 10
                                                                                                  : 8;
  auto put_high = [](Bytes& out, std::uint16_t v10) {
    // 943 becomes 0xEBC0, whose high byte is the 8-bit value 235.
    const auto word = static_cast<std::uint16_t>(v10 << 6);
    out.push_back(static_cast<std::uint8_t>(word & 0xff));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
  };
  SyntheticClip clip;
  for (const Picture& p : pictures) {
    // The expected luma keeps 10-bit values in the low bits, even for formats that store them
    // high, and has no line padding or repeated edge pixel.
    for (const std::uint16_t y : p.y) put(clip.luma, y, depth);
    Bytes& out = clip.bytes;
    if (format == "uyvy" || format == "yuyv") {
      for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t x = 0; x < width; x += 2) {
          const std::uint16_t u = sample(p.u, p, x, row), v = sample(p.v, p, x, row);
          const std::uint16_t y0 = sample(p.y, p, x, row), y1 = sample(p.y, p, x + 1, row);
          if (format == "uyvy") {
            for (const std::uint16_t s : {u, y0, v, y1}) put(out, s, 8);
          } else {
            for (const std::uint16_t s : {y0, u, y1, v}) put(out, s, 8);
          }
        }
    } else if (format == "y210le") {
      for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t x = 0; x < width; x += 2)
          for (const std::uint16_t s : {sample(p.y, p, x, row), sample(p.u, p, x, row), sample(p.y, p, x + 1, row),
                                        sample(p.v, p, x, row)})
            put_high(out, s);
    } else if (format == "p010le" || format == "p210le") {
      for (const std::uint16_t y : p.y) put_high(out, y);
      // p010le halves the chroma lines, rounded up; p210le keeps one for each luma line.
      const std::int32_t chroma_lines = format == "p010le" ? (height + 1) / 2 : height;
      const int down = format == "p010le" ? 2 : 1;
      for (std::int32_t y = 0; y < chroma_lines; ++y)
        for (std::int32_t x = 0; x < (width + 1) / 2; ++x) {
          put_high(out, sample(p.u, p, 2 * x, down * y));
          put_high(out, sample(p.v, p, 2 * x, down * y));
        }
    } else if (format == "v210") {
      put_v210(out, p);
    } else {
      for (const std::uint16_t y : p.y) put(out, y, depth);
      // Removes the four characters of 10le or 12le, so yuv420p10le and yuv420p12le share the
      // yuv420p branch.
      const std::string base = depth > 8 ? format.substr(0, format.size() - 4) : format;
      if (base == "yuv420p") {
        put_chroma(out, p, p.u, 1, 1, depth);
        put_chroma(out, p, p.v, 1, 1, depth);
      } else if (base == "nv12") {
        for (std::int32_t y = 0; y < (height + 1) / 2; ++y)
          for (std::int32_t x = 0; x < (width + 1) / 2; ++x) {
            put(out, sample(p.u, p, 2 * x, 2 * y), 8);
            put(out, sample(p.v, p, 2 * x, 2 * y), 8);
          }
      } else if (base == "yuv422p") {
        put_chroma(out, p, p.u, 1, 0, depth);
        put_chroma(out, p, p.v, 1, 0, depth);
      } else if (base == "yuv444p") {
        put_chroma(out, p, p.u, 0, 0, depth);
        put_chroma(out, p, p.v, 0, 0, depth);
      } else if (base != "gray") {
        throw std::invalid_argument("no such format: " + format);
      }
    }
  }
  return clip;
}

}  // namespace tarnwick::test
