#include "layout_probe.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <unordered_map>
#include <limits>
#include <map>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace tarnwick {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Thresholds, set by measurement over the probe corpus (bench/probe_corpus.py)
// and the test suites' inputs; see the README's "Size and format from the
// data".
//
// Lines repeat at a stride whose neighbouring lines differ by at most this
// share of what unrelated bytes differ by.
constexpr double kLinesFound = 0.62;
// A divisor of the best stride takes over when its lines are nearly as alike
// (a picture's lines two apart resemble each other too).
constexpr double kDivisorSlack = 1.3;
// Of two formats with different luma at one stride, the better fits clearly
// when the other's cost is this much higher.
constexpr double kFormatMargin = 1.12;
// Packed 4:2:2 chroma bytes differ from the luma beside them more than this
// many times what neighbouring luma samples differ by (8 and up in the
// corpus; a plane of samples read as pixel pairs, 1.2 and below).
constexpr double kChromaApart = 3.0;
// Packed formats' costs are weighed by this before the ranking, and the
// costs of formats of wider words divided by it.
constexpr double kPackedWeight = 1.4;
// A frame's last luma line differs from what follows it at least this many
// times more than lines within the picture do.
constexpr double kSeamSpike = 2.2;
// Where a frame's luma runs on into what follows it with no seam this
// sharp, frame after frame, no plane ends there.
constexpr double kNoSeam = 1.5;
// A seam that stands out of the lines before it, however mildly.
constexpr double kMildSeam = 1.25;
// Bytes that differ by less than this on average are a flat picture.
constexpr double kFlatBytes = 0.75;
// Luma whose unrelated samples differ by less than this share of the range
// is not luma.
constexpr double kLeastSpread = 0.02;
// At the true frame size consecutive frames are more alike than one line
// off either way, by at least this share.
constexpr double kFrameDip = 0.15;
// Or, of the samples that change from one line to the next, at least this
// share is repeated exactly one frame later, and at least twice the share
// a line off: still parts of a synthetic picture, whose flat areas line up
// as well a line off (testsrc2's frames in the corpus: 0.35 to 0.57, a line
// off 0.17 to 0.21; pictures with grain or noise repeat nearly nothing).
constexpr double kExactShare = 0.25;
// The samples looked at for it, a frame's first lines (every height
// weighed measures it three times: few enough to cost little).
constexpr std::int64_t kExactSamples = 1024;
// Frames that line up better at their size than a line off by at least
// this share, and ever worse out to four lines off either way, line up
// clearly: a picture that barely moves, smooth from line to line, lines up
// nearly as well a line off (testsrc2's frames: 0.13 to 0.15).
constexpr double kSteadyDip = 0.1;
// Frames that line up better at their size than a line off by more than
// this share may be the pictures, though they do not line up clearly.
constexpr double kSlightDip = 0.01;
// A smaller frame, held a whole number of times by a larger one, whose
// frames line up better than a line off by less than the larger's dip
// divided by this is a band of the picture, not a picture.
constexpr double kDipShare = 4.0;
// The same for bands wider than four times their height, which are never
// decided as pictures: by less than half the larger's dip.
constexpr double kBandDipShare = 2.0;
// Frames whose bytes differ by less than this share of what unrelated bytes
// do repeat: the input is not one tall picture.
constexpr double kRepeating = 0.35;
// Formats are told apart on the first this many lines.
constexpr std::int64_t kSampledLines = 240;
// Frame sizes whose consecutive frames differ by at most this many times
// the least difference are alike.
constexpr double kNearlyAlike = 1.5;
// Luma along a line differs from pixel to pixel by at most this share of
// what unrelated samples do.
constexpr double kSmoothLuma = 0.7;
// Bytes that repeat at a stride with at most this share of the difference
// of unrelated ones repeat exactly (frames of a still picture).
constexpr double kRepeatedExactly = 0.05;
// Frames alike up to grain: a share of this at most.
constexpr double kRepeatedNearly = 0.16;
// A line stride's dip is sharp when lower than this share of the strides
// a pixel or two off.
constexpr double kSharpDip = 0.7;
// Lines whose edges slant dip a byte off their stride, no more than this
// many times lower than at the stride itself.
constexpr double kSlantSlack = 1.25;
// The largest header the probe finds by itself.
constexpr std::int64_t kLargestHeader = std::int64_t{1} << 20;
// The bytes either side of a header's end that are compared, and how much
// more unlike the lines after them those before it must be.
constexpr std::int64_t kHeaderEdge = 256;
constexpr double kHeaderEdgeRatio = 2.0;
// Formats are fitted on this many lines.
constexpr std::int64_t kFitLines = 24;
// A seam this many times sharper than lines within the picture is stark.
constexpr double kStarkSeam = 4 * kSeamSpike;
// Seams more than this many times sharper than another size's weakest are
// where frames end, the others edges within a picture.
constexpr double kFarSharper = 4.0;
// Consecutive frames are compared on their first this many lines.
constexpr std::int64_t kComparedLines = 64;
// Chroma of full size strays from the middle value at most this share of
// what the luma does.
constexpr double kChromaLike = 0.7;
// Or whose planes spread about their mean at most this share of what the
// luma does: colours of a picture vary far less than its light, though
// they stray far from grey.
constexpr double kChromaNarrow = 0.5;
// Chroma lines at least this alike, against unrelated bytes, show chroma of
// half the width: luma read at half its stride is not nearly so alike.
constexpr double kChromaShown = 0.3;
// Chroma of full size straying from grey at most this much against the luma
// shows as chroma (the luma of a picture darker or flatter below than above
// strays half as much as above, read as chroma).
constexpr double kChromaPlainly = 0.45;
// Interleaved chroma: bytes two apart (one component) at most this much as
// different as neighbours (two components).
constexpr double kChromaPairs = 0.8;
// Chroma of full size differs half a line apart at least this much more
// than a line apart (unrelated pixels against neighbours: 1.34 and up in
// the corpus, where subsampled chroma read as full size measured 0.98 and
// below).
constexpr double kFullChromaLines = 1.15;
// Every plane of full-size chroma that is not flat differs half a line
// apart at least as much as a line apart: lines of half the width differ
// less (0.80 and below in the corpus; true planes 1.12 and up).
constexpr double kEveryPlaneFull = 1.0;
// Planar chroma of half the width differs a line apart at most this share
// of what it differs half a line further (0.52 and below in the corpus; a
// plane of full width read as such chroma, 0.88 and above).
constexpr double kChromaOwnLines = 0.7;
// Planar chroma of half the width differs two lines apart at least this
// share of what it differs a line apart (1.02 and up in the corpus, where
// chroma differs more the further apart; a gray picture's lines read as
// such chroma, 0.01).
constexpr double kChromaTwoLines = 0.7;
// Measured where chroma lines differ by at least this share of what
// unrelated samples do.
constexpr double kTwoLinesFloor = 0.05;
// Chroma is looked at for one value throughout where it holds this many
// samples at least.
constexpr std::int64_t kFlatChromaSamples = 4096;
// Consecutive frames that differ by more than this share of what unrelated
// bytes differ by are not frames of one scene.
constexpr double kUnalike = 0.6;
// Consecutive frames of luma alone whose samples spread about their mean
// this many times more or less than each other's are the planes of a
// planar frame (luma, then chroma), not pictures of one scene (consecutive
// frames of the corpus: at most 1.03; planes of the tests' pictures 1.8,
// of photographs up to 9). A cut or a fade may leave a height undecided.
constexpr double kPlaneSpreadJump = 1.5;
// Frames narrower than this are not decided by the data alone: a pattern
// whose lines repeat every few dozen pixels shows such frames too.
constexpr std::int32_t kNarrowestDecided = 48;
// Fewer lines than this tell nothing.
constexpr std::int64_t kFewestLines = 8;
// The check before a run refuses only when the bytes fit another layout with
// at least this confidence.
constexpr double kRefuseConfidence = 0.6;
// Lines at least this clear (1: bytes a line apart alike, 0: no more alike
// than unrelated ones) refuse a stride given at which there are none,
// whichever format they are in.
constexpr double kClearStride = 0.5;

// Lines narrower than this are not looked for (32 pixels of packed 4:2:2).
constexpr std::int64_t kSmallestStride = 64;
constexpr std::int64_t kLargestStride = std::int64_t{kMaxFrameSide} * 4;
constexpr std::size_t kScanRegion = std::size_t{8} << 20;

constexpr std::size_t kScanBlockBytes = 32;

// How much two runs of 16 bytes differ, byte by byte: the inner step of
// the stride scan and of sampled comparisons, with the instruction made for
// it where every CPU has it (SSE2 on x86-64); elsewhere a plain loop of
// unsigned bytes, which the compiler makes a vector loop. The same sum
// either way.
constexpr std::size_t kRunBytes = 16;
std::uint32_t run_differences(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i sums = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#else
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kRunBytes; ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return sum;
#endif
}

std::uint64_t block_differences(const std::uint8_t* a, const std::uint8_t* b) {
  static_assert(kScanBlockBytes == 2 * kRunBytes);
  return std::uint64_t{run_differences(a, b)} + run_differences(a + kRunBytes, b + kRunBytes);
}

// How much bytes `stride` apart differ, for every stride in a range: the
// same blocks, spread over the start of the data, compared with the bytes
// one stride later. The true line stride is the deepest dip. Every stride
// is first measured on a few blocks; the deepest, and any stride looked at
// closely, on all of them.
constexpr std::size_t kScanBlocks = 512;
// How the first look is taken: on how many blocks, and whether the strides
// are also ranked without each stride's worst block. The high bytes of
// 12-bit samples barely change from line to line: a block that falls in a
// header differs by chance at every stride by more than their lines do,
// and a few blocks of them tie at many strides.
struct FirstLook {
  std::size_t blocks;
  bool without_worst;
};
constexpr FirstLook kBytesFirstLook{6, false};
constexpr FirstLook kHighBytesFirstLook{12, true};
// Lines in the high bytes narrower than this many words are looked for
// again with kHighBytesFirstLook.
constexpr std::int64_t kNarrowHighLines = 64;
// The strides measured closely after the first pass: the deepest at it,
// and the deepest few of each octave narrower than the best of those.
constexpr std::size_t kRefinedStrides = 64;
constexpr std::size_t kStridesPerOctave = 4;
// How many bytes either side of the deepest stride seen at a first look
// the closer look weighs too.
constexpr std::int64_t kStrideNeighbourhood = 16;

// The blocks start within the first `room` bytes, the same for every
// stride; `blocks` of them, evenly spread.
double stride_cost(Bytes data, std::int64_t stride, std::size_t room, std::size_t blocks = kScanBlocks) {
  const std::size_t s = static_cast<std::size_t>(stride);
  std::uint64_t sum = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t at = room * b / blocks;
    sum += block_differences(data.data() + at, data.data() + at + s);
  }
  return static_cast<double>(sum) / static_cast<double>(blocks * kScanBlockBytes);
}

class StrideCurve {
 public:
  StrideCurve(Bytes data, std::int64_t first, std::int64_t last, FirstLook look = kBytesFirstLook)
      : data_(data), first_(first) {
    const std::size_t span_end = std::min(data.size(), kScanRegion);
    room_ = span_end - static_cast<std::size_t>(last) - kScanBlockBytes;
    // Block by block, every stride: each block's later bytes are read in
    // one sweep through the cache instead of one scattered load per stride.
    const auto strides = static_cast<std::size_t>(last - first + 1);
    std::vector<std::uint64_t> sums(strides, 0), worst(look.without_worst ? strides : 0, 0);
    for (std::size_t b = 0; b < look.blocks; ++b) {
      const std::uint8_t* const block = data.data() + room_ * b / look.blocks;
      for (std::size_t i = 0; i < strides; ++i) {
        const std::uint64_t d = block_differences(block, block + static_cast<std::size_t>(first) + i);
        sums[i] += d;
        if (look.without_worst) worst[i] = std::max(worst[i], d);
      }
    }
    coarse_.reserve(strides);
    if (look.without_worst) without_worst_.reserve(strides);
    for (std::size_t i = 0; i < strides; ++i) {
      coarse_.push_back(static_cast<float>(static_cast<double>(sums[i]) /
                                           static_cast<double>(look.blocks * kScanBlockBytes)));
      if (look.without_worst) without_worst_.push_back(static_cast<float>(sums[i] - worst[i]));
    }
    // The median of every eighth stride: as good a baseline, at less cost.
    std::vector<float> some;
    for (std::size_t i = 0; i < coarse_.size(); i += 8) some.push_back(coarse_[i]);
    std::nth_element(some.begin(), some.begin() + static_cast<std::ptrdiff_t>(some.size() / 2), some.end());
    baseline_ = some.empty() ? 0 : some[some.size() / 2];
  }

  Bytes data() const { return data_; }
  std::int64_t first() const { return first_; }
  std::int64_t last() const { return first_ + static_cast<std::int64_t>(coarse_.size()) - 1; }
  double baseline() const { return baseline_; }  // the median: what unrelated bytes differ by
  // Mean difference per byte at `stride`, measured closely.
  double at(std::int64_t stride) const {
    const auto [kept, fresh] = fine_.try_emplace(stride, 0.0);
    if (fresh) kept->second = stride_cost(data_, stride, room_);
    return kept->second;
  }
  double ratio(std::int64_t stride) const { return baseline_ > 0 ? at(stride) / baseline_ : 1.0; }
  // The deepest stride: of those deepest at a first look (by every block,
  // and where the look says so without each stride's worst too: in a flat
  // synthetic picture the block that differs most is where its detail is),
  // the deepest closely.
  std::int64_t deepest(bool narrower_too = true) const {
    std::vector<std::size_t> order(coarse_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t keep = std::min(kRefinedStrides, order.size());
    std::vector<std::size_t> candidates;
    for (const std::vector<float>* ranked : {&coarse_, &without_worst_}) {
      if (ranked->empty()) continue;
      std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                        [&](std::size_t x, std::size_t y) { return (*ranked)[x] < (*ranked)[y]; });
      for (std::size_t i = 0; i < keep; ++i)
        if (std::find(candidates.begin(), candidates.end(), order[i]) == candidates.end())
          candidates.push_back(order[i]);
    }
    // Lines a few apart line up at the true stride too, where a stride a
    // pixel off drifts a pixel further each line: the closer look weighs
    // the first four multiples.
    auto lines_cost = [&](std::int64_t s) {
      double sum = 0;
      for (std::int64_t k = 1; k <= 4; ++k) sum += k * s <= last() ? at(k * s) : at(s) * static_cast<double>(k);
      return sum;
    };
    std::int64_t best = first_ + static_cast<std::int64_t>(candidates[0]);
    double best_cost = lines_cost(best);
    auto weigh = [&](std::size_t candidate, bool deeper_itself) {
      const std::int64_t s = first_ + static_cast<std::int64_t>(candidate);
      const double cost = lines_cost(s);
      if (cost < best_cost && (!deeper_itself || at(s) < at(best))) {
        best = s;
        best_cost = cost;
      }
    };
    for (std::size_t i = 1; i < candidates.size(); ++i) weigh(candidates[i], false);
    // And the deepest few of each octave of strides narrower than that:
    // wide strides are many, and at a first look on a few bytes some dip by
    // chance below a narrow picture's lines. Wider ones are a picture's
    // lines several at a time, or stripes that repeat exactly. Each must dip
    // deeper itself too: a pattern that repeats every few pixels, read four
    // times over, may cost less without lining up better.
    const std::int64_t widest = narrower_too ? best : first_;
    const auto lowest = static_cast<std::int64_t>(std::bit_floor(static_cast<std::uint64_t>(first_)));
    for (std::int64_t low = lowest; low < widest; low *= 2) {
      const auto from = static_cast<std::size_t>(std::max(low, first_) - first_);
      const auto to = static_cast<std::size_t>(std::min(2 * low, widest) - first_);
      std::vector<std::size_t> octave(to - from);
      for (std::size_t i = 0; i < octave.size(); ++i) octave[i] = from + i;
      const std::size_t few = std::min(kStridesPerOctave, octave.size());
      std::partial_sort(octave.begin(), octave.begin() + static_cast<std::ptrdiff_t>(few), octave.end(),
                        [&](std::size_t x, std::size_t y) { return coarse_[x] < coarse_[y]; });
      for (std::size_t i = 0; i < few; ++i)
        if (std::find(candidates.begin(), candidates.end(), octave[i]) == candidates.end()) weigh(octave[i], true);
    }
    // A first look at a few bytes per stride can miss the true stride a few
    // bytes from the deepest it saw (a picture whose edges slant dips
    // nearly as deep there): the closer look weighs the strides around it.
    const std::int64_t around = best;
    for (std::int64_t s = std::max(first_, around - kStrideNeighbourhood);
         s <= std::min(last(), around + kStrideNeighbourhood); ++s) {
      const double cost = lines_cost(s);
      if (cost < best_cost) {
        best = s;
        best_cost = cost;
      }
    }
    return best;
  }

 private:
  Bytes data_;
  std::int64_t first_;
  std::size_t room_ = 0;
  std::vector<float> coarse_;
  std::vector<float> without_worst_;  // the first look's sums without each stride's worst block
  double baseline_ = 0;
  mutable std::map<std::int64_t, double> fine_;
};

// Where a picture's texture slants, its lines line up as well a pixel or
// two off their stride: row after row, the texture leans that way. What
// tells the true stride is where lines end. Compared at a stride `off`
// bytes from the true one, each line's last (or first) `off` bytes meet
// the start (or end) of another line, unrelated, on every line; at the
// true stride nothing meets what it is unlike. Folded by the true stride,
// the differences at the other show that wrap as a spike `off` bytes wide
// at one place, sharper than the bytes beside it; folded by any other
// stride, the wrap spreads over every place.
// Fewer lines than this show no wrap for sure; this many are looked at,
// spread over the region scanned; strides this many bytes either side of
// the deepest are weighed.
constexpr std::int64_t kWrapLines = 32;
constexpr std::size_t kWrapRows = 512;
constexpr std::int64_t kWrapReach = 4;
// The first lines, one after another, that hold one frame's luma, and how
// sharp a wrap they show must be to count against another (few lines show
// a texture's edges as spikes too).
constexpr std::size_t kWrapFirstLines = 128;
constexpr double kFirstWrapSpike = 3.6;
// A neighbour's dip at most this much above the deepest's may be the stride.
constexpr double kWrapDip = 1.3;
// The wrap at the neighbour is this sharp against the bytes beside it, and
// this many times sharper than any at the deepest stride.
constexpr double kWrapSpike = 1.8;
constexpr double kWrapRatio = 1.5;
// And shows on at least this share of the lines looked at, and on this
// many times the share that shows the deepest stride's.
constexpr double kWrapLinesShare = 0.4;
constexpr double kWrapLinesRatio = 2.0;

// The sharpest spike of the differences at stride `compared`, folded by
// `lines`, and the share of the lines looked at that show it: samples of
// `unit` bytes (1, or 2 for 16-bit little-endian words).
struct WrapSpike {
  double sharpest = 0;
  double lines_share = 0;
};
WrapSpike wrap_spike(Bytes data, std::int64_t compared, std::int64_t lines, std::size_t unit,
                     std::size_t first_lines = 0) {
  const auto fold = static_cast<std::size_t>(lines) / unit;
  const auto apart = static_cast<std::size_t>(compared) / unit;
  const auto width = static_cast<std::size_t>(std::abs(compared - lines)) / unit;
  constexpr std::size_t kGap = 4;
  constexpr std::size_t kBeside = 20;
  const std::size_t words = data.size() / unit;
  const std::size_t usable = std::min(kScanRegion / unit, words > apart ? words - apart : 0);
  const std::size_t rows = usable / fold;
  if (rows < static_cast<std::size_t>(kWrapLines) || width == 0 || fold < width + 2 * (kGap + kBeside))
    return {};
  auto sample = [&](std::size_t i) -> std::uint32_t {
    return unit == 1 ? data[i] : static_cast<std::uint32_t>(data[2 * i] | (data[2 * i + 1] << 8));
  };
  auto difference = [&](std::size_t i) {
    const std::uint32_t a = sample(i), b = sample(i + apart);
    return a > b ? a - b : b - a;
  };
  // Lines spread over the region scanned, each starting at a whole number
  // of strides, so that each place of the fold is the same place of a line.
  // Or the first lines, one after another.
  const std::size_t taken = std::min(rows, first_lines > 0 ? first_lines : kWrapRows);
  auto line_start = [&](std::size_t t) { return (first_lines > 0 ? t : rows * t / taken) * fold; };
  // At most kWrapRows differences of 16 bits each per place: 32-bit sums,
  // which the compiler makes a vector loop.
  static_assert(kWrapRows <= (std::size_t{1} << 16));
  std::vector<std::uint32_t> bins(fold, 0);
  for (std::size_t t = 0; t < taken; ++t) {
    const std::size_t start = line_start(t);
    if (unit == 1) {
      const std::uint8_t* a = data.data() + start;
      const std::uint8_t* b = a + apart;
      for (std::size_t i = 0; i < fold; ++i)
        bins[i] += static_cast<std::uint32_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    } else {
      const std::uint8_t* a = data.data() + 2 * start;
      const std::uint8_t* b = a + 2 * apart;
      for (std::size_t i = 0; i < fold; ++i) {
        const std::uint32_t x = a[2 * i] | std::uint32_t{a[2 * i + 1]} << 8;
        const std::uint32_t y = b[2 * i] | std::uint32_t{b[2 * i + 1]} << 8;
        bins[i] += x > y ? x - y : y - x;
      }
    }
  }
  std::vector<std::uint32_t> sorted = bins;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(fold / 2), sorted.end());
  const double floor = 0.05 * static_cast<double>(sorted[fold / 2]) + 1e-9;
  // Running sums round the fold: a line's end meets the next's start.
  std::vector<std::uint64_t> sums(fold * 3 + 1, 0);
  for (std::size_t i = 0; i < fold * 3; ++i) sums[i + 1] = sums[i] + bins[i % fold];
  auto mean = [&](std::size_t from, std::size_t count) {  // `from` counted from one fold before
    return static_cast<double>(sums[from + count] - sums[from]) / static_cast<double>(count);
  };
  // The window [at, at+width) against the bytes beside it, [at-24, at-4)
  // and [at+width+4, at+width+24).
  WrapSpike spike;
  std::size_t where = 0;
  for (std::size_t at = 0; at < fold; ++at) {
    const std::size_t base = at + fold;
    const double beside = (mean(base - kGap - kBeside, kBeside) + mean(base + width + kGap, kBeside)) / 2;
    const double sharp = mean(base, width) / std::max(beside, floor);
    if (sharp > spike.sharpest) {
      spike.sharpest = sharp;
      where = at;
    }
  }
  // The lines that show it, a few neighbours at a time: a picture's edges
  // meet on nearly every line, where the chroma planes of a picture of odd
  // width, whose pairs of lines are a sample wider, wrap on a third or a
  // half of them.
  constexpr std::size_t kLinesTogether = 8;
  std::size_t showing = 0, groups = 0;
  for (std::size_t first = 0; first + kLinesTogether <= taken; first += kLinesTogether) {
    double in_window = 0, beside = 0;
    for (std::size_t t = first; t < first + kLinesTogether; ++t) {
      const std::size_t start = line_start(t);
      for (std::size_t i = 0; i < width; ++i) in_window += difference(start + (where + i) % fold);
      for (std::size_t i = 0; i < kBeside; ++i)
        beside += difference(start + (where + fold - kGap - kBeside + i) % fold) +
                  difference(start + (where + width + kGap + i) % fold);
    }
    in_window /= static_cast<double>(kLinesTogether * width);
    beside /= static_cast<double>(kLinesTogether * 2 * kBeside);
    ++groups;
    if (in_window > 2 * std::max(beside, 0.5)) ++showing;
  }
  const std::size_t taken_groups = std::max<std::size_t>(groups, 1);
  spike.lines_share = static_cast<double>(showing) / static_cast<double>(taken_groups);
  return spike;
}

// Calls `weigh(s, unit)` for each stride `s` a few bytes either side of
// `stride`, in bytes and, where both are whole words, in 16-bit words;
// stops where it returns true, and says so.
template <typename Weigh>
bool any_stride_beside(const StrideCurve& curve, std::int64_t stride, Weigh weigh) {
  for (std::int64_t off = -kWrapReach; off <= kWrapReach; ++off) {
    const std::int64_t s = stride + off;
    if (off == 0 || s < curve.first() || s > curve.last()) continue;
    for (const std::size_t unit : {std::size_t{1}, std::size_t{2}})
      if ((unit == 1 || (stride % 2 == 0 && off % 2 == 0)) && weigh(s, unit)) return true;
  }
  return false;
}

// The deepest stride, or a neighbour nearly as deep whose lines show their
// wrap, sharply and on most lines, where the deepest's show none.
std::int64_t wrap_checked(const StrideCurve& curve, std::int64_t deepest) {
  std::int64_t chosen = deepest;
  double best_ratio = kWrapRatio;
  any_stride_beside(curve, deepest, [&](std::int64_t s, std::size_t unit) {
    if (curve.at(s) > kWrapDip * curve.at(deepest)) return false;
    const WrapSpike there = wrap_spike(curve.data(), deepest, s, unit);
    if (there.sharpest < kWrapSpike || there.lines_share < kWrapLinesShare) return false;
    const WrapSpike here = wrap_spike(curve.data(), s, deepest, unit);
    // Spread over many frames, lines show each frame's wrap at one place
    // only where the frames hold whole lines: the chroma planes of a
    // picture of odd width, each pair of whose lines is a sample wider,
    // can make frames that hold whole lines of that width and not of the
    // luma's (a frame a line taller than wide), so that the luma's wrap
    // spreads out and the chroma's stands. The first lines, one frame's
    // luma, show the luma's.
    const WrapSpike here_first = wrap_spike(curve.data(), s, deepest, unit, kWrapFirstLines);
    const WrapSpike there_first = wrap_spike(curve.data(), deepest, s, unit, kWrapFirstLines);
    if (here_first.sharpest >= kFirstWrapSpike &&
        here_first.sharpest >= kWrapRatio * there_first.sharpest)
      return false;
    if (there.sharpest >= best_ratio * here.sharpest &&
        there.lines_share >= kWrapLinesRatio * here.lines_share) {
      best_ratio = there.sharpest / std::max(here.sharpest, 1e-9);
      chosen = s;
    }
    return false;
  });
  // Lines that wrap at a stride beside the one chosen too are no proof of
  // either: a picture of odd width whose interleaved chroma lines are a
  // sample wider than its luma lines wraps at both.
  auto wraps_beside = [&](std::int64_t t, std::size_t unit) {
    const WrapSpike beside = wrap_spike(curve.data(), chosen, t, unit);
    if (beside.sharpest >= kWrapSpike && beside.lines_share >= kWrapLinesShare) return true;
    // Nor where the first lines wrap there more sharply.
    const WrapSpike beside_first = wrap_spike(curve.data(), chosen, t, unit, kWrapFirstLines);
    const WrapSpike chosen_first = wrap_spike(curve.data(), t, chosen, unit, kWrapFirstLines);
    return beside_first.sharpest >= kFirstWrapSpike && beside_first.sharpest >= kWrapRatio * chosen_first.sharpest;
  };
  return chosen != deepest && any_stride_beside(curve, chosen, wraps_beside) ? deepest : chosen;
}

// The line stride that d lines of the deepest dip `best` hold: a divisor of
// it nearly as deep, or where that dip is no exact repeat, the deepest of
// the strides a few bytes from one (d lines of a picture whose edges slant
// put the deepest dip a few bytes off d times the stride); 0 when there is
// none.
std::int64_t stride_of_lines(const StrideCurve& curve, std::int64_t best, std::int64_t d) {
  const std::int64_t off_by = curve.ratio(best) < kRepeatedExactly ? 0 : 2;
  if (off_by == 0 && best % d != 0) return 0;
  const std::int64_t nearest = (best + d / 2) / d;
  std::int64_t lowest = 0;
  for (std::int64_t s = std::max(nearest - off_by, curve.first()); s <= nearest + off_by; ++s)
    if (lowest == 0 || curve.at(s) < curve.at(lowest)) lowest = s;
  if (lowest > 0 && curve.at(lowest) <= curve.at(best) * kDivisorSlack + 0.02 * curve.baseline())
    return lowest;
  return 0;
}

// The strides at which lines may repeat, finest first: the deepest dip,
// preceded by the strides that divide it into lines nearly as deep, one
// step after another (nine lines are three times three). The finest is
// the line stride unless no format reads lines at it: flat areas of v210
// repeat every 16 bytes, so colour bars dip as deep at a few words as at
// their lines.
// `probing`: the lines are looked for as the probe looks for them, where
// they wrap too and at strides narrower than the first look's deepest;
// not so for the check before a run, which refuses only what the first
// look plainly shows. `wrapped`, where given, says whether they were taken
// where they wrap rather than at the deepest dip.
std::vector<std::int64_t> line_strides_of(const StrideCurve& curve, bool grain_divisors, bool probing,
                                          bool* wrapped = nullptr) {
  const std::int64_t deepest = curve.deepest(probing);
  const std::int64_t best = probing ? wrap_checked(curve, deepest) : deepest;
  if (wrapped) *wrapped = best != deepest;
  std::vector<std::int64_t> chain{best};
  std::int64_t lines = 1;
  for (bool found = true; found;) {
    found = false;
    for (std::int64_t d = 8; d >= 2 && !found; --d)
      if (best / (lines * d) >= curve.first())
        if (const std::int64_t s = stride_of_lines(curve, best, lines * d); s > 0) {
          lines *= d;
          chain.insert(chain.begin(), s);
          found = true;
        }
  }
  if (lines > 1) return chain;
  // Frames that repeat exactly (a still picture) make the deepest dip at
  // the frame's size; its lines still make a sharp one at a divisor: lower
  // than two pixels off either way (flat areas make every small stride a
  // dip, but none sharp). A picture whose edges slant dips as deep a byte
  // off: the dip is also taken at its bottom within a byte, against
  // strides further off.
  if (curve.ratio(best) < kRepeatedExactly)
    for (std::int64_t d = best / curve.first(); d > 8; --d) {
      if (best % d != 0) continue;
      const std::int64_t s = best / d;
      if (s - 4 < curve.first() || s + 4 > curve.last() || curve.ratio(s) > kLinesFound / 2) continue;
      const double beside = std::min({curve.at(s - 4), curve.at(s + 4), curve.at(s - 2), curve.at(s + 2)});
      if (curve.at(s) < kSharpDip * beside) return {s, best};
      const double bottom = std::min({curve.at(s - 1), curve.at(s), curve.at(s + 1)});
      const double further = std::min({curve.at(s - 4), curve.at(s + 4), curve.at(s - 3), curve.at(s + 3)});
      if (curve.at(s) <= kSlantSlack * bottom && bottom < kSharpDip * further) return {s, best};
    }
  // No divisor dips sharply (a smooth picture's lines are alike a pixel
  // off too), or the frames repeat only nearly (grain): the deepest
  // divisor that is lower than the strides up to four bytes either side is
  // read before the frame's size, whose lines would be too wide for any
  // format.
  if (grain_divisors && curve.ratio(best) < kRepeatedNearly) {
    std::int64_t deepest_divisor = 0;
    for (std::int64_t d = best / curve.first(); d > 8; --d) {
      if (best % d != 0) continue;
      const std::int64_t s = best / d;
      if (s - 4 < curve.first() || s + 4 > curve.last() || curve.ratio(s) > kLinesFound / 2) continue;
      if (deepest_divisor > 0 && curve.at(s) >= curve.at(deepest_divisor)) continue;
      bool lowest_around = true;
      for (std::int64_t k = 1; k <= 4 && lowest_around; ++k)
        lowest_around = curve.at(s) < curve.at(s - k) && curve.at(s) < curve.at(s + k);
      if (lowest_around) deepest_divisor = s;
    }
    if (deepest_divisor > 0) return {deepest_divisor, best};
  }
  return chain;
}

std::int64_t line_stride_of(const StrideCurve& curve, bool probing) {
  return line_strides_of(curve, true, probing).front();
}

std::int32_t sample_bytes_of(const PixelFormatInfo& info) { return info.sample_bits > 8 ? 2 : 1; }

// Planar formats whose luma planes are words read alike, the samples of
// one using more of their bits than the other's (gray10le and yuv420p12le).
bool same_luma_but_depth(PixelFormat a, PixelFormat b) {
  const PixelFormatInfo& x = pixel_format_info(a);
  const PixelFormatInfo& y = pixel_format_info(b);
  return x.layout == LumaLayout::first_plane && y.layout == LumaLayout::first_plane &&
         sample_bytes_of(x) == sample_bytes_of(y) && x.sample_shift == y.sample_shift && x.kernels == y.kernels &&
         x.sample_bits != y.sample_bits;
}

// Formats that differ only in how many of their words' bits the samples
// use (yuv420p10le and yuv420p12le): the same bytes, read alike.
bool depth_kin(PixelFormat a, PixelFormat b) {
  const PixelFormatInfo& x = pixel_format_info(a);
  const PixelFormatInfo& y = pixel_format_info(b);
  return same_luma_but_depth(a, b) && x.chroma_shift_x == y.chroma_shift_x && x.chroma_shift_y == y.chroma_shift_y &&
         x.chroma_planes == y.chroma_planes && x.chroma_interleaved == y.chroma_interleaved;
}

// The format of `format`'s depth kin with the fewest bits that hold every
// word of the frames read, from `from` to `to`: the lines that chose the
// depth are a few of the first frame's, and a 12-bit picture may stay below
// 1024 there (dark at the top, a fade from black). A word above the depth
// a format states is clamped by every output that states it.
// None where no format of its kin holds them: the bytes are no words of
// that kind (a dark 8-bit picture's bytes read as 12-bit words).
std::optional<PixelFormat> depth_holding(Bytes data, PixelFormat format, std::int64_t from, std::int64_t to) {
  const PixelFormatInfo& info = pixel_format_info(format);
  if (info.layout != LumaLayout::first_plane || info.sample_bits <= 8 || info.sample_bits >= 16 ||
      info.sample_shift > 0)
    return format;
  from = std::max<std::int64_t>(0, from);
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(data.size()));
  std::uint8_t highest = 0;
  for (std::int64_t i = from + 1; i < to; i += 2) highest = std::max(highest, data[static_cast<std::size_t>(i)]);
  int bits = 8;
  while (bits < 16 && (highest >> (bits - 8)) != 0) ++bits;
  if (bits <= info.sample_bits) return format;
  std::optional<PixelFormat> deeper;
  int deeper_bits = 99;
  for (const PixelFormatInfo& kin : kPixelFormats)
    if (kin.probed && depth_kin(kin.format, format) && kin.sample_bits >= bits && kin.sample_bits < deeper_bits) {
      deeper = kin.format;
      deeper_bits = kin.sample_bits;
    }
  return deeper;
}

// The widths of `format` whose lines are `stride` bytes apart.
std::vector<std::int32_t> widths_at_stride(const PixelFormatInfo& info, std::int64_t stride) {
  std::vector<std::int32_t> widths;
  std::int64_t widest = 0;
  if (info.layout == LumaLayout::first_plane) {
    widest = stride / sample_bytes_of(info);
  } else {
    const std::int64_t unit_group = std::int64_t{info.unit_bytes} * info.line_align_pixels /
                                    std::max(1, info.unit_pixels);
    const std::int64_t group = std::max<std::int64_t>(info.unit_bytes, unit_group);
    if (stride % group != 0) return widths;
    widest = stride / info.unit_bytes * info.unit_pixels;
  }
  const std::int64_t narrowest = std::max<std::int64_t>(1, widest - info.line_align_pixels + 1);
  for (std::int64_t w = widest; w >= narrowest; --w) {
    if (w > kMaxFrameSide || w % info.width_multiple != 0) continue;
    const auto width = static_cast<std::int32_t>(w);
    if (frame_geometry_of(info.format, width, 1).line_stride == stride) widths.push_back(width);
  }
  return widths;
}

// Luma lines of one format read from the data.
class LumaReader {
 public:
  // `copies_below`: words whose bits below their samples copy the samples'
  // top bits are valid too (see words_valid).
  LumaReader(Bytes data, PixelFormat format, std::int32_t width, std::int64_t stride, bool copies_below = false)
      : data_(data), format_(format), width_(width), stride_(stride), copies_below_(copies_below),
        wide_(pixel_format_info(format).sample_bits > 8),
        kernel_(luma_kernel_for(format)),
        line_(static_cast<std::size_t>(width) * (wide_ ? 2 : 1)) {}

  // The luma of the line at `offset`, as values, into `out` (width of them).
  bool read(std::int64_t offset, std::uint16_t* out) {
    const std::int64_t reach = static_cast<std::int64_t>(line_bytes_read());
    if (offset < 0 || offset + reach > static_cast<std::int64_t>(data_.size())) return false;
    kernel_(data_.data() + offset, line_.data(), width_, 1, static_cast<std::size_t>(stride_));
    const auto w = static_cast<std::size_t>(width_);
    if (wide_) {
      std::memcpy(out, line_.data(), 2 * w);  // host order, as the kernel writes it
    } else {
      for (std::size_t x = 0; x < w; ++x) out[x] = line_[x];
    }
    return true;
  }

  std::size_t line_bytes_read() const {
    const PixelFormatInfo& info = pixel_format_info(format_);
    if (info.line_align_pixels > 1) return v210_line_bytes_read(width_);
    return static_cast<std::size_t>(frame_geometry_of(format_, width_, 1).line_stride);
  }

  // Whether the line's words hold what the format allows: 10-bit samples
  // never above 1023, v210's words never with their top two bits set,
  // samples in high bits (p010, y210) never with a bit below them set.
  bool words_valid(std::int64_t offset) const {
    const PixelFormatInfo& info = pixel_format_info(format_);
    if (info.sample_bits <= 8) return true;
    const std::uint8_t* p = data_.data() + offset;
    const std::size_t n = line_bytes_read();
    // Samples in the high bits: the bits below them clear, as capture cards
    // and hardware decoders write them; or, where the layout is given,
    // copies of the sample's top bits, as ffmpeg scales samples to 16 bits
    // (an 8-bit sample v as v * 257, each byte twice; a 10-bit one with its
    // top 6 bits again below it). The probe does not look for the copies:
    // an 8-bit picture whose pixels come in equal pairs (colour bars) reads
    // as such words of half its width.
    if (info.sample_shift > 0) {
      const auto below = static_cast<std::uint8_t>((1u << info.sample_shift) - 1);
      for (std::size_t i = 0; i < n; i += 2) {
        const unsigned low = p[i] & below;
        if (low == 0) continue;
        if (!copies_below_ || (p[i] != p[i + 1] && low != static_cast<unsigned>(p[i + 1] >> (8 - info.sample_shift))))
          return false;
      }
      return true;
    }
    if (info.layout == LumaLayout::packed) {
      for (std::size_t i = 3; i < n; i += 4)
        if (p[i] > 0x3F) return false;
      return true;
    }
    const std::uint8_t top = static_cast<std::uint8_t>((1u << (info.sample_bits - 8)) - 1);
    for (std::size_t i = 1; i < n; i += 2)
      if (p[i] > top) return false;
    return true;
  }

 private:
  Bytes data_;
  PixelFormat format_;
  std::int32_t width_;
  std::int64_t stride_;
  bool copies_below_;
  bool wide_;
  LumaKernelFn kernel_;
  std::vector<std::uint8_t> line_;
};

// How well a format at a width explains lines `stride` apart: the luma of
// neighbouring pixels and lines against that of unrelated ones (lower is
// better: 1 is no better than chance). Invalid words rule a format out.
struct FormatFit {
  PixelFormat format = PixelFormat::uyvy;
  std::int32_t width = 0;
  double cost = 1;
  double spread = 0;  // how unrelated luma differs, as a share of the range
  bool valid = false;
  // Samples wider than a byte, every word valid on at least eight lines and
  // on all but a few of the lines read (a header's bytes among them).
  bool every_word_valid = false;
  // Lines read whose words the format does not allow (a header's bytes, or
  // samples deeper than its depth).
  std::int64_t invalid_lines = 0;
  // Packed 4:2:2 whose chroma bytes differ from the luma beside them hardly
  // more than neighbouring luma does (see fit_format).
  bool chroma_as_luma = false;
};

// `as_given`: the layout was given, and its words may hold copies of their
// samples' top bits below them (see LumaReader::words_valid).
FormatFit fit_format(Bytes data, const PixelFormatInfo& info, std::int32_t width,
                     std::int64_t stride, std::int64_t luma_end, bool as_given = false) {
  FormatFit fit;
  fit.format = info.format;
  fit.width = width;
  if (width < 8) return fit;
  LumaReader reader(data, info.format, width, stride, as_given);
  const std::int64_t reach = static_cast<std::int64_t>(reader.line_bytes_read());
  // Lines that lie in the luma; the first is skipped when there are many,
  // in case a header fills it.
  const std::int64_t lines = luma_end >= reach ? (luma_end - reach) / stride + 1 : 0;
  const std::int64_t first = lines > 16 ? 1 : 0;
  const std::int64_t count = std::min<std::int64_t>(kFitLines, lines - first);
  if (count < 2) return fit;
  const auto w = static_cast<std::size_t>(width);
  // Kept from call to call: every format is fitted in turn, and a fresh
  // buffer each time would cost more than the fitting.
  thread_local std::vector<std::uint16_t> samples;
  samples.resize(static_cast<std::size_t>(count) * w);
  std::vector<double> along_lines;
  // Packed 4:2:2 of bytes: how much each chroma byte differs from the luma
  // byte beside it, line by line.
  const bool byte_pairs = info.layout == LumaLayout::packed && info.sample_bits == 8 && info.unit_pixels == 2 &&
                          info.unit_bytes == 4;
  std::vector<double> pair_gaps, chroma_along;
  // Packed chroma bytes, uyvy's first of each pair, yuyv's second.
  const std::size_t chroma_first = info.format == PixelFormat::uyvy ? 0 : 1;
  std::int64_t chroma_below_legal = 0;
  // Samples in the high bits of their words: which of the values their
  // low bytes may hold (0x00, 0x40, 0x80, 0xC0) occur. One value other
  // than 0 there is no samples' low bits: grey uyvy's chroma, 0x80
  // throughout, read as words, has the bits below clear too (samples of
  // 8-bit pictures shifted up leave 0 throughout).
  unsigned low_values_seen = 0;
  std::uint8_t low_highest = 0;
  // Words the format does not allow rule it out, unless only a few lines
  // hold them (a header's bytes among the lines read).
  std::int64_t invalid = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t at = (first + i * (lines - first) / count) * stride;
    std::uint16_t* row = samples.data() + static_cast<std::size_t>(i) * w;
    if (!reader.read(at, row)) return fit;
    if (!reader.words_valid(at)) {
      if (++invalid * 4 > count) return fit;
      continue;
    }
    if (info.sample_bits > 8 && (info.layout == LumaLayout::first_plane || info.sample_shift > 0)) {
      const std::uint8_t* const words = data.data() + at;
      for (std::size_t b = 0; b < reader.line_bytes_read(); b += 2) {
        low_highest = std::max(low_highest, words[b]);
        low_values_seen |= 1u << (words[b] >> 6);
      }
    }
    std::uint64_t along = 0;
    for (std::size_t x = 0; x + 1 < w; ++x) along += static_cast<std::uint64_t>(std::abs(row[x] - row[x + 1]));
    along_lines.push_back(static_cast<double>(along) / static_cast<double>(w - 1));
    if (byte_pairs) {
      std::uint64_t gap = 0;
      const std::uint8_t* line = data.data() + at;
      for (std::size_t x = 0; x < w; ++x) gap += static_cast<std::uint64_t>(std::abs(line[2 * x] - line[2 * x + 1]));
      pair_gaps.push_back(static_cast<double>(gap) / static_cast<double>(w));
      // Each chroma component against its next, a pixel pair on.
      std::uint64_t chroma = 0;
      for (std::size_t x = 0; x + 4 < 2 * w; x += 2)
        chroma += static_cast<std::uint64_t>(std::abs(line[x] - line[x + 4]));
      chroma_along.push_back(static_cast<double>(chroma) / static_cast<double>(std::max<std::size_t>(1, w - 2)));
      std::uint8_t highest = 0;
      for (std::size_t x = chroma_first; x < 2 * w; x += 2) highest = std::max(highest, line[x]);
      if (highest < 16) ++chroma_below_legal;
    }
  }
  // Chroma bytes all below the least legal chroma (16), line after line,
  // are no chroma: the high bytes of 12-bit words, whose low bytes read as
  // luma wrap round smoothly, or the clear low bytes of p210's words.
  // (A header's bytes may fill a few lines.)
  if (byte_pairs && chroma_below_legal * 4 >= static_cast<std::int64_t>(pair_gaps.size()) * 3 && !pair_gaps.empty())
    return fit;
  if (info.sample_shift > 0 && std::popcount(low_values_seen) < 2 && low_values_seen != 1u) return fit;
  // Words whose low bytes never reach 16 are no samples of 10 or 12 bits,
  // whose low bytes are their finest and busiest part: they are the bytes
  // of a dark 8-bit picture, every one below 16, read as words.
  if (info.sample_bits > 8 && info.sample_shift == 0 && info.layout == LumaLayout::first_plane && low_highest < 16)
    return fit;
  // Unrelated samples: each line against another half the lines away,
  // shifted by half its width.
  std::uint64_t unrelated_sum = 0;
  const auto n = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t* a_row = samples.data() + i * w;
    const std::uint16_t* b_row = samples.data() + ((i + n / 2) % n) * w;
    for (std::size_t x = 0; x < w; ++x)
      unrelated_sum += static_cast<std::uint64_t>(std::abs(a_row[x] - b_row[(x + w / 2) % w]));
  }
  const double unrelated = static_cast<double>(unrelated_sum) / static_cast<double>(n * w);
  // The median line: lines of another kind (a frame's chroma) may be among
  // those read, and must not decide. The stride already makes the lines;
  // what tells formats apart at one stride is along the line: byte order,
  // sample size, packing.
  std::nth_element(along_lines.begin(),
                   along_lines.begin() + static_cast<std::ptrdiff_t>(along_lines.size() / 2),
                   along_lines.end());
  const double along = along_lines[along_lines.size() / 2];
  // Chroma bytes that differ from the luma beside them hardly more than
  // neighbouring luma samples differ, and vary along the line as luma
  // does, are more luma: a plane of 8-bit samples read as pixel pairs
  // (flat colour bars fit both alike). True chroma stays near grey
  // wherever the light goes, and where the picture is grey, close to the
  // luma, it barely varies.
  if (byte_pairs && !pair_gaps.empty()) {
    auto median = [](std::vector<double>& v) {
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    fit.chroma_as_luma = median(pair_gaps) <= kChromaApart * along + 1 && median(chroma_along) >= along / 2;
  }
  fit.valid = true;
  fit.every_word_valid = info.sample_bits > 8 && count - invalid >= 8;
  fit.invalid_lines = invalid;
  fit.spread = unrelated / static_cast<double>((1 << info.sample_bits) - 1);
  fit.cost = unrelated > 0 ? along / unrelated : 1.0;
  return fit;
}

// v210 lines are padded to 48 pixels; padding left empty shows the width
// within the last 48. Pixels whose luma is 0 on every line read, at the end
// of the widest width, are taken as padding.
std::int32_t width_without_padding(Bytes data, PixelFormat format, std::int32_t widest,
                                   std::int64_t stride, std::int64_t luma_end,
                                   const std::vector<std::int32_t>& widths) {
  if (widths.size() < 2) return widest;
  LumaReader reader(data, format, widest, stride);
  std::int32_t empty = widest;
  std::vector<std::uint16_t> line(static_cast<std::size_t>(widest));
  std::int64_t read = 0;
  for (std::int64_t at = 0; at + stride <= luma_end && read < 32; at += stride, ++read) {
    if (!reader.read(at, line.data())) break;
    std::int32_t trailing = 0;
    while (trailing < widest && line[static_cast<std::size_t>(widest - 1 - trailing)] == 0)
      ++trailing;
    empty = std::min(empty, trailing);
  }
  if (read == 0) return widest;
  const std::int32_t narrowest = widths.back();
  return std::max(narrowest, widest - empty);
}

// How the samples of a format are read to be compared: single bytes; two-byte
// little-endian words; or v210's 32-bit words of three 10-bit samples.
// Wide samples are compared by their values: byte by byte, their low bytes,
// which change (and wrap) with the least change of light, would weigh as
// much as the light itself.
struct Sampling {
  enum class Unit { byte, word, v210_word };
  Unit unit = Unit::byte;
  std::int64_t unit_bytes() const { return unit == Unit::byte ? 1 : unit == Unit::word ? 2 : 4; }
  std::int64_t unit_samples() const { return unit == Unit::v210_word ? 3 : 1; }
};

Sampling sampling_of(const PixelFormatInfo& info) {
  if (info.sample_bits <= 8) return {};
  if (info.format == PixelFormat::v210) return {Sampling::Unit::v210_word};
  return {Sampling::Unit::word};
}

// How much the samples of one unit differ from those of another.
std::uint32_t unit_differences(const std::uint8_t* a, const std::uint8_t* b, Sampling::Unit unit) {
  auto apart = [](std::uint32_t x, std::uint32_t y) { return x > y ? x - y : y - x; };
  switch (unit) {
    case Sampling::Unit::byte:
      return apart(*a, *b);
    case Sampling::Unit::word:
      return apart(a[0] | std::uint32_t{a[1]} << 8, b[0] | std::uint32_t{b[1]} << 8);
    case Sampling::Unit::v210_word: {
      const std::uint32_t x = a[0] | std::uint32_t{a[1]} << 8 | std::uint32_t{a[2]} << 16 | std::uint32_t{a[3]} << 24;
      const std::uint32_t y = b[0] | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
      return apart(x & 0x3ff, y & 0x3ff) + apart(x >> 10 & 0x3ff, y >> 10 & 0x3ff) +
             apart(x >> 20 & 0x3ff, y >> 20 & 0x3ff);
    }
  }
  return 0;
}

// How much a run of kRunBytes bytes differs from another, sample by sample.
std::uint32_t run_sample_differences(const std::uint8_t* a, const std::uint8_t* b, const Sampling& s) {
  if (s.unit == Sampling::Unit::byte) return run_differences(a, b);
  std::uint32_t sum = 0;
  const auto step = static_cast<std::size_t>(s.unit_bytes());
  for (std::size_t i = 0; i < kRunBytes; i += step) sum += unit_differences(a + i, b + i, s.unit);
  return sum;
}

// How much samples `distance` bytes apart differ on average over `span`
// bytes from `offset`, about `samples` of them (an odd step of units, so
// that interleaved components all count); negative when the data does not
// reach. Offsets and distances are whole units from the frames' start.
double sampled_difference(Bytes data, const Sampling& s, std::int64_t offset, std::int64_t distance,
                          std::int64_t span, std::int64_t samples) {
  if (offset < 0 || span <= 0 || offset + distance + span > static_cast<std::int64_t>(data.size()))
    return -1;
  const std::int64_t unit = s.unit_bytes();
  std::uint64_t sum = 0;
  std::int64_t count = 0;
  const auto run = static_cast<std::int64_t>(kRunBytes);
  const std::int64_t per_run = run / unit * s.unit_samples();
  if (span >= samples * 2 * unit) {
    // Spread runs of bytes: as many samples, compared a run at a time.
    const std::int64_t runs = std::max<std::int64_t>(1, samples / per_run);
    const std::int64_t step = ((span - run) / runs + unit) / unit * unit;
    for (std::int64_t j = 0; j + run <= span; j += step, count += per_run)
      sum += run_sample_differences(data.data() + offset + j, data.data() + offset + distance + j, s);
    return static_cast<double>(sum) / static_cast<double>(count);
  }
  const std::int64_t units = span / unit;
  if (units <= 0) return -1;
  const std::int64_t step = (std::max<std::int64_t>(1, units / samples) | 1) * unit;
  for (std::int64_t j = 0; j + unit <= span; j += step, count += s.unit_samples())
    sum += unit_differences(data.data() + offset + j, data.data() + offset + distance + j, s.unit);
  return static_cast<double>(sum) / static_cast<double>(count);
}

// How much the samples of one line differ from those of the next.
double line_difference(Bytes data, const Sampling& s, std::int64_t offset, std::int64_t stride) {
  return sampled_difference(data, s, offset, stride, stride, 384);
}

// Line differences at one stride, kept for offsets on whole lines from the
// start: the heights tried look at the same lines again and again.
class LineDifferences {
 public:
  LineDifferences(Bytes data, const Sampling& sampling, std::int64_t stride)
      : data_(data), sampling_(sampling), stride_(stride),
        kept_(static_cast<std::size_t>(static_cast<std::int64_t>(data.size()) / stride + 1), -2.0) {}

  double at(std::int64_t offset) const {
    if (offset < 0 || offset / stride_ >= static_cast<std::int64_t>(kept_.size()))
      return line_difference(data_, sampling_, offset, stride_);
    if (offset % stride_ != 0) {
      // Lines that begin within a line (after a header): kept while few.
      if (const auto found = off_grid_.find(offset); found != off_grid_.end()) return found->second;
      if (off_grid_.size() >= kOffGridKept) off_grid_.clear();
      return off_grid_[offset] = line_difference(data_, sampling_, offset, stride_);
    }
    double& kept = kept_[static_cast<std::size_t>(offset / stride_)];
    if (kept == -2.0) kept = line_difference(data_, sampling_, offset, stride_);
    return kept;
  }
  std::int64_t stride() const { return stride_; }
  const Sampling& sampling() const { return sampling_; }

  // What lines differ by in the data as a whole (the median over lines
  // spread through it): a seam stands out against at least half of this,
  // so that flat areas, where lines differ by nothing, make no seams.
  double typical() const {
    if (typical_ < 0) {
      std::vector<double> some;
      const std::int64_t lines = static_cast<std::int64_t>(data_.size()) / stride_ - 2;
      for (std::int64_t k = 0; k < 64 && lines > 0; ++k) {
        const double d = at((lines * k / 64) * stride_);
        if (d >= 0) some.push_back(d);
      }
      std::nth_element(some.begin(), some.begin() + static_cast<std::ptrdiff_t>(some.size() / 2), some.end());
      typical_ = some.empty() ? 0 : some[some.size() / 2];
    }
    return typical_;
  }

 private:
  static constexpr std::size_t kOffGridKept = std::size_t{1} << 18;
  Bytes data_;
  Sampling sampling_;
  std::int64_t stride_;
  mutable std::vector<double> kept_;
  mutable std::unordered_map<std::int64_t, double> off_grid_;
  mutable double typical_ = -1;
};

// How sharply the luma ends after `lines` lines from `offset`: the last
// line's difference to what follows against that of the lines before it.
// Negative when the data does not reach that far.
double seam_spike(const LineDifferences& lines_apart, std::int64_t offset, std::int64_t lines) {
  if (lines < kFewestLines) return -1;
  const std::int64_t stride = lines_apart.stride();
  const std::int64_t last = offset + (lines - 1) * stride;
  const double across = lines_apart.at(last);
  if (across < 0) return -1;
  std::array<double, 5> within{};
  for (std::size_t k = 0; k < within.size(); ++k)
    within[k] = lines_apart.at(last - static_cast<std::int64_t>(k + 2) * stride);
  std::nth_element(within.begin(), within.begin() + 2, within.end());
  return across / std::max({within[2], 0.5, lines_apart.typical() / 2});
}

// The evidence for frames of one height: how sharply each frame's luma ends
// (at the next frame, or at its chroma), over the frames the data holds.
struct HeightEvidence {
  std::int32_t height = 0;
  std::int64_t header = 0;
  std::int64_t left_over = 0;
  std::optional<std::int64_t> frames;
  int seams_checked = 0;
  int seams_sharp = 0;
  double weakest = 0;  // the least sharp seam
  double sharpest = 0;  // and the most
  // A stark seam at one line within every frame of luma alone; or within
  // one planar frame's luma, another planar frame's end.
  bool cut_within = false;
  // Frames of luma alone, their seams not stark, that end as sharply where
  // a planar frame's luma of the same bytes would: never decided, but
  // still a reading that holds another open.
  bool planar_end_seams = false;
  // How much consecutive frames differ at this size, and how much less
  // than one line off either way (negative: not measured).
  double frame_difference = -1;
  double dip = 0;
  bool dip_measured = false;
  // How much consecutive frames differ a line off, the nearer way: frames
  // of vertical bars are alike at every size, and line up no better or
  // worse than by chance (negative: not measured).
  double line_off_difference = -1;
  // The dip stands out of frames that differ a line off, and frames that
  // differ at their size: frames exactly alike (a picture whose halves are
  // one picture twice) are alike at every multiple of their size too.
  bool dip_clear() const {
    return dip_measured && line_off_difference >= kFlatBytes && frame_difference >= kFlatBytes / 8;
  }
  // Consecutive frames line up ever worse from this size out to four lines
  // off, either way, on the first lines (measured where the dip is below
  // kFrameDip only, and never for luma alone).
  bool worse_further = false;
  // Of the samples that change from one line to the next, the share
  // repeated exactly one frame later, and the most a line off either way
  // (negative: not measured).
  double exact_share = -1;
  double exact_share_off = -1;
  // Consecutive frames line up clearly better at this size than a line off.
  bool lines_up() const {
    return dip_measured && (dip >= kFrameDip || lines_up_exactly() || (dip >= kSteadyDip && worse_further));
  }
  bool lines_up_exactly() const {
    return exact_share >= kExactShare && exact_share >= 2 * exact_share_off;
  }
  // Lines up better than a line off, however slightly; beside frames of a
  // larger size that line up exactly, only clearly (a picture's bands that
  // repeat line up slightly too).
  bool lines_up_slightly(bool larger_exactly) const {
    return larger_exactly ? lines_up() : dip_measured && dip > kSlightDip;
  }
  // How alike the chroma's lines are, and for chroma of full size how far
  // it strays from the middle value against how far the luma does (see
  // weigh_chroma; negative: not measured).
  double chroma_lines = -1;
  // The same likeness measured on the luma: for chroma that is more luma,
  // as alike as the chroma.
  double luma_at_chroma_lines = -1;
  double chroma_spread = -1;
  // For chroma of full size: how far its planes' samples spread about their
  // mean against how far the luma's do, the wider plane (negative: not
  // measured).
  double planes_spread = -1;
  // For chroma of full size: how much its bytes half a line apart differ
  // against a line apart (below 1: lines of half the width, subsampled
  // chroma; negative: not measured).
  double chroma_half_lines = -1;
  // The same, the least over every chroma plane that is not flat.
  double planes_half_lines = -1;
  // For interleaved chroma: how much bytes two samples apart differ against
  // neighbours (below 1: pairs of components; negative: not measured).
  double chroma_pairs = -1;
  // For planar chroma of half the width: how much its lines differ against
  // bytes half a line further apart (well below 1: lines of that width;
  // near 1: a plane of another width read as chroma; negative: not measured
  // or flat).
  double chroma_own_lines = -1;
  // The chroma holds one value throughout, far from grey (see
  // chroma_flat_off_grey).
  bool chroma_flat_off_grey = false;
  // For planar chroma of half the width: how much its bytes two lines apart
  // differ against one line apart (below 1: lines of the full width, each
  // read as two of half of it; negative: not measured or flat).
  double chroma_two_lines = -1;
  // How much the luma's samples half a line apart differ against a line
  // apart (below 1: lines of half the width, two side by side; negative:
  // not measured, or flat).
  double luma_half_lines = -1;
  // A line of the first frame's luma whose two halves are exactly alike,
  // and not flat: two lines of half the width side by side, chroma read as
  // luma, where nothing changes down the picture to show it otherwise.
  bool luma_twin_halves = false;
  // For planar chroma of half the width: its bytes two samples apart
  // against neighbours, as chroma_pairs (below kChromaPairs: the
  // interleaved components of nv12's chroma read as a plane; negative: not
  // measured).
  double pairs_in_plane = -1;
  // For chroma of full size: the least sharp of the seams where a plane
  // ends within a frame (the luma at its first chroma plane, that at the
  // second), over the frames the data shows (negative: not measured).
  double plane_seams = -1;
  // For chroma of full size: how much the luma differs from the first
  // chroma plane, sampled as frame_difference is (low: the next picture's
  // luma, not chroma; negative: not measured).
  double planes_apart = -1;
  // For a single frame's chroma of full size (see weigh_plane_edges): how
  // its planes' edges lie where the luma's do, and where the luma's half a
  // plane lower or half a line across do (below -1: not measured).
  double plane_edges = -2;
  double plane_edges_off = -2;
  // How closely the plane most like the luma follows it, value for value
  // (the correlation's magnitude; near 1: the luma again under another
  // tone curve, as frames of a fade are; negative: not measured).
  double planes_as_luma = -1;
  // How closely the plane that strays from grey most where the luma
  // changes does so: the correlation of how far it strays with how much
  // the luma changes (near 1: the luma's edges drawn about grey, no
  // colours, which fill areas; below -1: not measured).
  double planes_at_edges = -2;
  // How far the mean of the plane whose mean strays furthest from grey
  // does, as a share of the middle value (negative: not measured).
  double planes_mean_off_grey = -1;
  // Where the luma changes most, the share of places where the plane that
  // does so most holds the luma's own value (near 0 for colours; an
  // overlay drawn over gray frames holds its values in each; 1: not
  // measured, or the luma flat there).
  double planes_hold_luma = 1;
  // For luma alone: the most that the spread of one frame's samples about
  // their mean exceeds the next frame's, either way (negative: not
  // measured).
  double spread_jump = -1;
  // For a header: how much its bytes differ from those a line later, the
  // least over the quarters of its length (negative: no header, not
  // measured, or lines after it whose bytes are all alike).
  double header_lines = -1;
  // Every seam the data shows is sharp (and it shows one).
  bool seams_all_sharp() const { return seams_checked > 0 && seams_sharp == seams_checked; }
};

// The sample at byte `at`: one byte, or two little-endian bytes.
int sample_at(Bytes data, std::int64_t at, bool wide) {
  const auto i = static_cast<std::size_t>(at);
  return wide ? data[i] | (data[i + 1] << 8) : int{data[i]};
}

// A format's middle (grey) sample value, and the step of one 8-bit level,
// in the words' own units: samples in the high bits step by more.
int middle_of(const PixelFormatInfo& info) { return 1 << (info.sample_bits - 1 + info.sample_shift); }
int eight_bit_step_of(const PixelFormatInfo& info) { return 1 << (info.sample_bits - 8 + info.sample_shift); }

// Calls `take` with about 8192 sample values spread over `bytes` bytes from
// `offset` (samples of one byte, or two little-endian bytes), and returns
// how many it took; 0 when the data does not reach.
template <typename Take>
std::int64_t for_spread_samples(Bytes data, std::int64_t offset, std::int64_t bytes, bool wide, Take take) {
  if (offset < 0 || bytes < 2 || offset + bytes > static_cast<std::int64_t>(data.size())) return 0;
  const std::int64_t size = wide ? 2 : 1;
  const std::int64_t count = bytes / size;
  const std::int64_t step = std::max<std::int64_t>(1, count / 8192);
  std::int64_t n = 0;
  for (std::int64_t i = 0; i < count; i += step, ++n) take(sample_at(data, offset + i * size, wide));
  return n;
}

// How far samples stray from the middle value on average, over `bytes`
// bytes from `offset`; negative when the data does not reach.
double middle_deviation(Bytes data, std::int64_t offset, std::int64_t bytes, const PixelFormatInfo& info) {
  const bool wide = sample_bytes_of(info) == 2;
  const int middle = middle_of(info);
  std::uint64_t sum = 0;
  const std::int64_t n = for_spread_samples(data, offset, bytes, wide, [&](int v) {
    sum += static_cast<std::uint64_t>(std::abs(v - middle));
  });
  return n > 0 ? static_cast<double>(sum) / static_cast<double>(n) : -1;
}

// How far samples spread about their mean (the standard deviation), over
// `bytes` bytes from `offset`; negative when the data does not reach.
double sample_spread(Bytes data, std::int64_t offset, std::int64_t bytes, bool wide) {
  double sum = 0, squares = 0;
  const std::int64_t n = for_spread_samples(data, offset, bytes, wide, [&](int v) {
    sum += v;
    squares += static_cast<double>(v) * v;
  });
  if (n == 0) return -1;
  const double mean = sum / static_cast<double>(n);
  return std::sqrt(std::max(0.0, squares / static_cast<double>(n) - mean * mean));
}

// How much the first frame's luma differs half a line apart against a
// line apart (HeightEvidence::luma_half_lines), for formats whose luma is
// a plane, over its first kHalvesLines lines (more than the flat bars
// above a letterboxed picture, which are alike at any distance). Half a
// line is taken at its best within two samples: lines of a slanting
// picture, or read a pixel off, line up best a little off.
constexpr std::int64_t kHalvesLines = 256;
void weigh_luma_halves(Bytes data, const PixelFormatInfo& info, std::int32_t width, HeightEvidence& e) {
  if (info.layout != LumaLayout::first_plane) return;
  const FrameGeometry g = frame_geometry_of(info.format, width, e.height);
  const std::int64_t sample = sample_bytes_of(info);
  const Sampling sampling = sampling_of(info);
  const std::int64_t span = std::min(g.luma_region_bytes() - g.line_stride, kHalvesLines * g.line_stride);
  const double line = sampled_difference(data, sampling, e.header, g.line_stride, span, 8192);
  const std::int64_t middle = g.line_stride / (2 * sample);
  double half = -1;
  for (std::int64_t k = std::max<std::int64_t>(1, middle - 2); k <= middle + 2; ++k) {
    const double d = sampled_difference(data, sampling, e.header, k * sample, span, 8192);
    if (d >= 0 && (half < 0 || d < half)) half = d;
  }
  if (half >= 0 && line >= kFlatBytes / 8) e.luma_half_lines = half / line;
}

// Whether a line of `stride` bytes at `at` has two halves of `sample`-byte
// samples exactly alike, and is not flat.
bool twin_halves(const std::uint8_t* at, std::int64_t stride, std::int64_t sample) {
  const auto n = static_cast<std::size_t>(stride / 2);
  return std::memcmp(at, at + n, n) == 0 && std::memcmp(at, at + sample, n - static_cast<std::size_t>(sample)) != 0;
}

// The lines from a header on, looked at one after another as far as asked:
// the first whose halves are twins (see twin_halves), if any so far. Lines
// of an odd number of samples have no halves.
class TwinHalvesScan {
 public:
  TwinHalvesScan(Bytes data, std::int64_t from, std::int64_t stride, std::int64_t sample)
      : data_(data), from_(from), stride_(stride), sample_(sample) {}
  // Whether one of the first `lines` lines has twin halves.
  bool within(std::int64_t lines) {
    if (stride_ % (2 * sample_) != 0) return false;
    const std::int64_t end =
        std::min(static_cast<std::int64_t>(data_.size()), from_ + static_cast<std::int64_t>(kScanRegion));
    for (; first_ < 0 && scanned_ < lines && from_ + (scanned_ + 1) * stride_ <= end; ++scanned_)
      if (twin_halves(data_.data() + from_ + scanned_ * stride_, stride_, sample_)) first_ = scanned_;
    return first_ >= 0 && first_ < lines;
  }

 private:
  Bytes data_;
  std::int64_t from_, stride_, sample_;
  std::int64_t scanned_ = 0;
  std::int64_t first_ = -1;
};

// Whether the `bytes` of chroma from `start` on hold one value throughout,
// far from grey: a flat part of a gray picture (a black bar, a white
// ground) read as chroma. Chroma of one value throughout is grey, a
// picture without colour; saturated chroma as flat under varying light
// comes from no camera, though a lookup table may set it so.
bool chroma_flat_off_grey(Bytes data, const PixelFormatInfo& info, std::int64_t start, std::int64_t bytes) {
  const bool wide = sample_bytes_of(info) == 2;
  bytes = std::min(bytes, static_cast<std::int64_t>(data.size()) - start);
  int lowest = std::numeric_limits<int>::max(), highest = -1;
  const std::int64_t samples = for_spread_samples(data, start, bytes, wide, [&](int v) {
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  });
  if (samples < kFlatChromaSamples) return false;
  const int middle = middle_of(info);
  return highest - lowest <= eight_bit_step_of(info) && std::abs((lowest + highest) / 2 - middle) > middle / 2;
}

// Chroma of half the width has lines of its own stride (half the luma's,
// or the luma's for interleaved chroma): in the first frame's chroma, bytes
// that far apart are alike; luma read as chroma of half its width is not. How alike, against unrelated
// bytes (negative: not measured, or no such chroma).
void weigh_chroma(Bytes data, const PixelFormatInfo& info, std::int32_t width, HeightEvidence& e,
                  double unrelated) {
  if (info.chroma_planes == 0 || unrelated <= 0) return;
  const FrameGeometry g = frame_geometry_of(info.format, width, e.height);
  const std::int64_t sample = sample_bytes_of(info);
  const Sampling sampling = sampling_of(info);
  e.chroma_flat_off_grey = chroma_flat_off_grey(data, info, e.header + g.luma_region_bytes(),
                                                g.frame_bytes - g.luma_region_bytes());
  // Colours stray from grey far less than light varies, in natural
  // pictures: chroma that strays as far may be more luma.
  const std::int64_t bytes = std::min(g.frame_bytes - g.luma_region_bytes(),
                                      std::min(g.luma_region_bytes(), kComparedLines * g.line_stride));
  // Chroma of the luma's width has the luma's lines too: only how far it
  // strays from grey tells it from more luma, measured at the chroma's
  // start, middle and end, the most luma-like of the three (a frame too
  // tall holds the next frame's luma there). Subsampled chroma is told by
  // its lines, however saturated the picture.
  if (info.chroma_shift_x == 0) {
    const double luma = middle_deviation(data, e.header, bytes, info);
    const std::int64_t chroma_bytes = g.frame_bytes - g.luma_region_bytes();
    for (std::int64_t k = 0; k < 3 && luma > 0; ++k) {
      const double chroma = middle_deviation(
          data, e.header + g.luma_region_bytes() + (chroma_bytes - bytes) * k / 2 / sample * sample, bytes,
          info);
      if (chroma >= 0) e.chroma_spread = std::max(e.chroma_spread, chroma / luma);
    }
    // How far each plane's samples spread about their mean against the
    // luma's, over the plane or as much of it as the data holds: the
    // widest of the two.
    const double luma_spread = sample_spread(data, e.header, g.luma_region_bytes(), sample == 2);
    for (std::int64_t plane = 1; plane <= info.chroma_planes && luma_spread > 0; ++plane) {
      const std::int64_t start = e.header + g.luma_region_bytes() * plane;
      const double spread = sample_spread(
          data, start, std::min(g.luma_region_bytes(), static_cast<std::int64_t>(data.size()) - start) / sample * sample,
          sample == 2);
      if (spread < 0) {
        e.planes_spread = -1;
        break;
      }
      e.planes_spread = std::max(e.planes_spread, spread / luma_spread);
    }
    // Chroma of full size has lines of the luma's width: pixels half a line
    // apart are unrelated, a line apart alike. Subsampled chroma of the
    // frame before (two frames read as one) has lines of half the width.
    // Each plane is measured where it starts, the least full-width counts.
    const std::int64_t half_line = ((std::int64_t{width} + 1) >> 1) * sample;
    for (std::int64_t plane = 0; plane < info.chroma_planes; ++plane) {
      const std::int64_t start = e.header + g.luma_region_bytes() * (plane + 1);
      const double half = sampled_difference(data, sampling, start, half_line, bytes, 8192);
      const double whole = sampled_difference(data, sampling, start, g.line_stride, bytes, 8192);
      if (half < 0 || whole < 0) continue;
      // Lines exactly alike (vertical bars) that differ half a line apart:
      // lines of the full width, however far.
      if (whole == 0) {
        if (plane == 0 && half >= kFlatBytes) e.chroma_half_lines = std::numeric_limits<double>::max();
        continue;
      }
      if (plane == 0) e.chroma_half_lines = half / whole;
      if (whole >= kFlatBytes)
        e.planes_half_lines = e.planes_half_lines < 0 ? half / whole : std::min(e.planes_half_lines, half / whole);
    }
    return;
  }
  // A line of interleaved chroma (nv12) holds both components.
  const std::int64_t chroma_line = ((std::int64_t{width} + 1) >> 1) * sample *
                                   (info.chroma_interleaved ? 2 : 1);
  const std::int64_t start = e.header + g.luma_region_bytes();
  const std::int64_t span = std::min(g.frame_bytes - g.luma_region_bytes() - chroma_line,
                                     kComparedLines * g.line_stride);
  const double apart = sampled_difference(data, sampling, start, chroma_line, span, 8192);
  if (apart >= 0) e.chroma_lines = apart / unrelated;
  if (!info.chroma_interleaved) {
    const double further =
        sampled_difference(data, sampling, start, chroma_line + chroma_line / 2 / sample * sample, span, 8192);
    if (apart >= 0 && further >= kFlatBytes) e.chroma_own_lines = apart / further;
    const double two = sampled_difference(data, sampling, start, 2 * chroma_line, span - chroma_line, 8192);
    // Measured only where lines differ clearly: chroma nearly flat differs
    // by little either way.
    if (two >= 0 && apart >= std::max(kFlatBytes, kTwoLinesFloor * unrelated)) e.chroma_two_lines = two / apart;
  }
  const double luma_apart = sampled_difference(data, sampling, e.header, chroma_line, span, 8192);
  if (luma_apart >= 0) e.luma_at_chroma_lines = luma_apart / unrelated;
  // Interleaved components differ from their neighbours more than from the
  // next sample of their own; along luma, neighbours are the most alike.
  // Measured on planar chroma too, whose bytes may be nv12's.
  const double neighbours = sampled_difference(data, sampling, start, sample, span, 8192);
  const double pairs = sampled_difference(data, sampling, start, 2 * sample, span, 8192);
  if (neighbours >= kFlatBytes && pairs >= 0)
    (info.chroma_interleaved ? e.chroma_pairs : e.pairs_in_plane) = pairs / neighbours;
}

// A format whose frame is its luma alone (gray): it holds no chroma of its
// own, and may hold another's as picture.
bool luma_alone(const PixelFormatInfo& info) {
  return info.layout == LumaLayout::first_plane && info.chroma_planes == 0;
}

// A format whose luma plane its chroma planes follow.
bool planar_with_chroma(const PixelFormatInfo& info) {
  return info.layout == LumaLayout::first_plane && info.chroma_planes > 0;
}

// A planar format the table probes whose luma reads as `info`'s does: a
// frame of its, of the same bytes, may be what `info`'s frame holds.
bool planar_twin_format(const PixelFormatInfo& planar, const PixelFormatInfo& info) {
  return planar.probed && planar_with_chroma(planar) && same_luma(planar.format, info.format);
}

// How much the luma of the frame at `offset` differs from the bytes one
// `frame` later, sampled over `luma_bytes`; negative when the data is short.
double frame_difference(Bytes data, const Sampling& s, std::int64_t offset, std::int64_t frame,
                        std::int64_t luma_bytes) {
  return sampled_difference(data, s, offset, frame, luma_bytes, 8192);
}

// Of about `samples` samples over `span` bytes from `offset` that differ
// from the sample a line (`stride`) below, the share that equals the sample
// `distance` bytes on; negative when the data does not reach or none
// differ.
double exact_share(Bytes data, const Sampling& s, std::int64_t offset, std::int64_t stride,
                   std::int64_t distance, std::int64_t span, std::int64_t samples) {
  if (offset < 0 || span <= 0 ||
      offset + std::max(stride, distance) + span > static_cast<std::int64_t>(data.size()))
    return -1;
  const std::int64_t unit = s.unit_bytes();
  const auto n = static_cast<std::size_t>(unit);
  const std::int64_t step = (std::max<std::int64_t>(1, span / unit / samples) | 1) * unit;
  std::int64_t changing = 0, repeated = 0;
  for (std::int64_t j = 0; j + unit <= span; j += step) {
    const std::uint8_t* at = data.data() + offset + j;
    if (std::memcmp(at, at + stride, n) == 0) continue;
    ++changing;
    if (std::memcmp(at, at + distance, n) == 0) ++repeated;
  }
  return changing > 0 ? static_cast<double>(repeated) / static_cast<double>(changing) : -1;
}

// Consecutive frames at `height` against one line more or fewer.
// `dip_only`: only the frame difference and whether the frames line up
// better than a line off at all.
void weigh_frames(Bytes data, const PixelFormatInfo& info, std::int32_t width, HeightEvidence& e,
                  std::int64_t stride, double unrelated, bool dip_only = false) {
  // The same first lines of every frame, whatever the height: frame sizes
  // of different formats and heights are compared on equal terms.
  const std::int64_t luma = stride * std::min<std::int64_t>(e.height, kComparedLines);
  const Sampling sampling = sampling_of(info);
  auto frame_at = [&](std::int32_t h) { return frame_geometry_of(info.format, width, h).frame_bytes; };
  const double here = frame_difference(data, sampling, e.header, frame_at(e.height), luma);
  const double fewer = frame_difference(data, sampling, e.header, frame_at(e.height - 1), luma);
  const double more = frame_difference(data, sampling, e.header, frame_at(e.height + 1), luma);
  if (here < 0 || fewer < 0 || more < 0) return;
  e.frame_difference = here;
  // How much better frames line up at this height than a line off, over
  // the first lines or over as much of the luma as the data holds,
  // whichever shows more: a picture smooth at its top lines up a line off
  // nearly as well there, and one moving lines up a line off elsewhere.
  auto dip_of = [](double at, double one_fewer, double one_more) {
    const double nearest = std::min(one_fewer, one_more);
    return nearest > 0 ? 1 - at / nearest : 0;
  };
  e.dip = dip_of(here, fewer, more);
  e.line_off_difference = std::min(fewer, more);
  const std::int64_t whole = std::min(frame_geometry_of(info.format, width, e.height).luma_region_bytes(),
                                      static_cast<std::int64_t>(data.size()) - e.header - frame_at(e.height + 1));
  auto whole_dip = [&] {
    return dip_of(frame_difference(data, sampling, e.header, frame_at(e.height), whole),
                  frame_difference(data, sampling, e.header, frame_at(e.height - 1), whole),
                  frame_difference(data, sampling, e.header, frame_at(e.height + 1), whole));
  };
  if (dip_only) {
    if (e.dip <= 0 && whole > luma) e.dip = std::max(e.dip, whole_dip());
    e.dip_measured = true;
    return;
  }
  // Where the dip is slight, how the frames line up further off: at the
  // true size of a picture smooth from line to line, ever worse out to
  // four lines either way; at a size that is no frame, the bands of a
  // picture, no better than at some size nearby.
  // Not for luma alone: the planes of a planar frame read as gray frames
  // of twice the width line up so too, field after field of an interlaced
  // picture.
  if (e.dip >= kSteadyDip && e.dip < kFrameDip && e.height > 4 && !luma_alone(info)) {
    double before_fewer = fewer, before_more = more;
    e.worse_further = true;
    for (const std::int32_t off : {2, 4}) {
      const double f = frame_difference(data, sampling, e.header, frame_at(e.height - off), luma);
      const double m = frame_difference(data, sampling, e.header, frame_at(e.height + off), luma);
      e.worse_further = e.worse_further && f > before_fewer && m > before_more;
      before_fewer = f;
      before_more = m;
    }
  }
  // Only frames alike enough to be pictures of one scene are looked at for
  // exact repeats: the others are refuted whatever they show.
  if (here <= kUnalike * unrelated) {
    e.exact_share = exact_share(data, sampling, e.header, stride, frame_at(e.height), luma, kExactSamples);
    e.exact_share_off =
        std::max(exact_share(data, sampling, e.header, stride, frame_at(e.height - 1), luma, kExactSamples),
                 exact_share(data, sampling, e.header, stride, frame_at(e.height + 1), luma, kExactSamples));
  }
  if (whole > luma) e.dip = std::max(e.dip, whole_dip());
  e.dip_measured = true;
  // Frames of luma alone that are a planar frame's planes: the luma spreads
  // over the light's range, chroma close about its mean.
  if (luma_alone(info)) {
    const std::int64_t frame = frame_at(e.height);
    const std::int64_t plane = frame_geometry_of(info.format, width, e.height).luma_region_bytes();
    double before = sample_spread(data, e.header, plane, sample_bytes_of(info) == 2);
    for (std::int64_t k = 1; k < 4 && before >= 0; ++k) {
      const double next = sample_spread(data, e.header + k * frame, plane, sample_bytes_of(info) == 2);
      if (next < 0) break;
      const double low = std::min(before, next), high = std::max(before, next);
      e.spread_jump = std::max(e.spread_jump, high / std::max(low, 0.5));
      before = next;
    }
  }
}

HeightEvidence weigh_height(const LineDifferences& lines_apart, const PixelFormatInfo& info,
                            std::int32_t width, std::int32_t height, std::int64_t header) {
  HeightEvidence e;
  e.height = height;
  e.header = header;
  const std::int64_t frame = frame_geometry_of(info.format, width, height).frame_bytes;
  e.weakest = std::numeric_limits<double>::max();
  for (int k = 0; k < 4; ++k) {
    const double spike = seam_spike(lines_apart, header + k * frame, height);
    if (spike < 0) break;
    ++e.seams_checked;
    if (spike >= kSeamSpike) ++e.seams_sharp;
    e.weakest = std::min(e.weakest, spike);
    e.sharpest = std::max(e.sharpest, spike);
  }
  if (e.seams_checked == 0) e.weakest = 0;
  return e;
}

// Whether frames of luma alone hold, at one line within every frame the
// data shows, a seam as stark as a frame's end: the luma of a planar frame
// ending in its chroma, read as more luma.
bool cut_within_frames(const LineDifferences& lines_apart, std::int64_t frame, std::int32_t height,
                       std::int64_t header) {
  for (std::int64_t line = kFewestLines; line + kFewestLines < height; ++line) {
    int frames = 0;
    bool every = true;
    for (std::int64_t k = 0; k < 4 && every; ++k) {
      const double spike = seam_spike(lines_apart, header + k * frame, line + 1);
      if (spike < 0) break;
      ++frames;
      every = spike >= kStarkSeam;
    }
    if (every && frames >= 1) return true;
  }
  return false;
}

// Whether the data's first bytes look unlike the lines after them, as a
// header would: the header's last bytes against the bytes one line later,
// relative to lines within the picture.
double header_likeness(const LineDifferences& lines_apart, Bytes data, std::int64_t header) {
  const std::int64_t stride = lines_apart.stride();
  if (header <= 0 || header + 8 * stride > static_cast<std::int64_t>(data.size())) return 0;
  const std::int64_t n = std::min<std::int64_t>(header, stride);
  const double across = sampled_difference(data, lines_apart.sampling(), header - n, stride, n, 384);
  std::array<double, 5> within{};
  for (std::size_t k = 0; k < within.size(); ++k)
    within[k] = lines_apart.at(header + static_cast<std::int64_t>(k + 1) * stride);
  std::nth_element(within.begin(), within.begin() + 2, within.end());
  return across / std::max({within[2], 0.5, lines_apart.typical() / 2});
}

// How much a header's bytes differ from those a line later, the least over
// each quarter of it: a header that runs on into a picture has a quarter,
// at least, of picture's lines, however far its own bytes stray. Negative
// where the lines after it hold bytes all alike: the zeros padding a header
// tell nothing of where it ends.
double header_lines_of(const LineDifferences& lines_apart, Bytes data, std::int64_t header) {
  const std::int64_t stride = lines_apart.stride();
  for (std::int64_t k = 1; k <= 3; ++k) {
    const std::int64_t at = header + k * stride;
    if (at + stride > static_cast<std::int64_t>(data.size())) break;
    const Bytes line = data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(stride));
    if (std::all_of(line.begin(), line.end(), [&](std::uint8_t b) { return b == line.front(); })) return -1;
  }
  const std::int64_t unit = lines_apart.sampling().unit_bytes();
  const std::int64_t quarter = header / 4 / unit * unit;
  if (quarter < unit) return -1;
  double least = -1;
  for (std::int64_t k = 0; k < 4; ++k) {
    const double d = sampled_difference(data, lines_apart.sampling(), k * quarter, stride, quarter, 512);
    if (d < 0) return -1;
    least = least < 0 ? d : std::min(least, d);
  }
  return least;
}

// Whether the lines begin right at `header`: the bytes just before it are
// unlike the bytes a line later, as a header's are, and those just after
// it alike, as a picture's are. A header guessed a few hundred bytes short
// of the true one (a width a pixel off makes the sizes come out) still has
// header bytes after it; one guessed long, picture before its end.
bool lines_begin_at(Bytes data, const Sampling& s, std::int64_t stride, std::int64_t header) {
  const std::int64_t span = std::min<std::int64_t>(kHeaderEdge, header);
  const double before = sampled_difference(data, s, header - span, stride, span, span);
  const double after = sampled_difference(data, s, header, stride, span, span);
  // Its very last bytes too: a header guessed a few bytes long ends in
  // picture.
  const std::int64_t last = std::min<std::int64_t>(8, header);
  const double end = sampled_difference(data, s, header - last, stride, last, last);
  return before >= 0 && after >= 0 && end >= 0 && before >= kHeaderEdgeRatio * after &&
         end >= kHeaderEdgeRatio * after;
}

// What unrelated samples of a format differ by: for bytes, the stride
// scan's baseline; for wider samples, the same measured on their values,
// the median over distances spread over the strides scanned.
double unrelated_of(Bytes data, const Sampling& s, const StrideCurve& curve) {
  if (s.unit == Sampling::Unit::byte) return curve.baseline();
  std::vector<double> some;
  const std::int64_t unit = s.unit_bytes();
  const std::int64_t size = static_cast<std::int64_t>(data.size());
  for (std::int64_t k = 0; k < 31; ++k) {
    const std::int64_t distance = (curve.first() + (curve.last() - curve.first()) * k / 30) / unit * unit;
    const std::int64_t span = std::min<std::int64_t>(size - distance, std::int64_t{1} << 20) / unit * unit;
    const double d = sampled_difference(data, s, 0, distance, span, 2048);
    if (d >= 0) some.push_back(d);
  }
  if (some.empty()) return curve.baseline();
  std::nth_element(some.begin(), some.begin() + static_cast<std::ptrdiff_t>(some.size() / 2), some.end());
  return some[some.size() / 2];
}

// Where the lines at `stride` begin, to a whole number of 16 bytes after
// the line in which they do: the first of four lines in a row that each
// differ from the next far less than unrelated bytes (`unrelated`) do,
// within the longest header looked for; 0 where that is the first line or
// none.
std::int64_t where_lines_begin(Bytes data, std::int64_t stride, double unrelated) {
  const std::int64_t size = static_cast<std::int64_t>(data.size());
  const std::int64_t limit = std::min(size, kLargestHeader + 5 * stride);
  std::int64_t run = 0;
  for (std::int64_t k = 0; (k + 2) * stride <= limit; ++k) {
    const double d = sampled_difference(data, Sampling{}, k * stride, stride, stride, 256);
    run = d >= 0 && d < kLinesFound * unrelated ? run + 1 : 0;
    if (run == 4) {
      const std::int64_t first = k - 3;
      return first == 0 ? 0 : ((first + 1) * stride + 15) / 16 * 16;
    }
  }
  return 0;
}

struct FormatCandidate {
  FormatFit fit;
  std::int64_t stride = 0;
};

// How the edges of the first frame's chroma planes of full size lie where
// the luma's do: the correlation of how much samples change to their right
// and below, at the same places in the luma and in each plane (the least
// of the planes), and the same with the luma's places half a plane lower
// or half a line further right (the most). Each is the median over nine
// parts of the plane: the planes of one picture change where the picture
// does, all over it; thirds of a gray picture, as far as a third apart,
// only where a pattern runs down or across it (which the shifted places
// show too), or in one part (a box of text over three pictures).
void weigh_plane_edges(Bytes data, const PixelFormatInfo& info, std::int32_t width, HeightEvidence& e) {
  const FrameGeometry g = frame_geometry_of(info.format, width, e.height);
  const std::int64_t plane = g.luma_region_bytes();
  if (e.height < 4 || width < 4 ||
      e.header + plane * (info.chroma_planes + 1) > static_cast<std::int64_t>(data.size()))
    return;
  const std::int64_t sample = sample_bytes_of(info);
  const auto value = [&](std::int64_t at) { return sample_at(data, at, sample == 2); };
  const auto change = [&](std::int64_t at) {
    return std::abs(value(at + sample) - value(at)) + std::abs(value(at + g.line_stride) - value(at));
  };
  constexpr std::int64_t kEdgeGrid = 96;
  constexpr std::int64_t kEdgeParts = 3;
  const std::int64_t rows = std::min<std::int64_t>(kEdgeGrid, e.height - 1);
  const std::int64_t columns = std::min<std::int64_t>(kEdgeGrid, width - 1);
  // The luma's place at a line and sample; the line and sample at row `r`
  // and column `c` of the grid sampled, and the place there.
  const auto luma_at = [&](std::int64_t line, std::int64_t x) { return e.header + line * g.line_stride + x * sample; };
  const auto grid_line = [&](std::int64_t r) { return r * (e.height - 1) / rows; };
  const auto grid_sample = [&](std::int64_t c) { return c * (width - 1) / columns; };
  const auto place = [&](std::int64_t r, std::int64_t c) { return luma_at(grid_line(r), grid_sample(c)); };
  const int middle = middle_of(info);
  const auto off_grey = [&](std::int64_t at) { return std::abs(value(at) - middle); };
  // Correlates `of` the luma, `down` lines lower and `across` samples
  // further right, with `of_plane` the plane at the same places; over the
  // whole plane, or (`parts` across and down) the median over its parts.
  const auto correlation = [&](std::int64_t down, std::int64_t across, std::int64_t chroma_plane,
                               const auto& of, const auto& of_plane, std::int64_t parts = 1) {
    struct Sums {
      double a = 0, b = 0, aa = 0, bb = 0, ab = 0, n = 0;
    };
    std::vector<Sums> sums(static_cast<std::size_t>(parts * parts));
    for (std::int64_t r = 0; r < rows; ++r)
      for (std::int64_t c = 0; c < columns; ++c) {
        const double a = of(luma_at((grid_line(r) + down) % (e.height - 1), (grid_sample(c) + across) % (width - 1)));
        const double b = of_plane(place(r, c) + chroma_plane * plane);
        Sums& t = sums[static_cast<std::size_t>(r * parts / rows * parts + c * parts / columns)];
        t.a += a, t.b += b, t.aa += a * a, t.bb += b * b, t.ab += a * b, t.n += 1;
      }
    std::vector<double> found;
    for (const Sums& t : sums) {
      const double va = t.aa - t.a * t.a / t.n, vb = t.bb - t.b * t.b / t.n;
      found.push_back(va > 0 && vb > 0 ? (t.ab - t.a * t.b / t.n) / std::sqrt(va * vb) : 0.0);
    }
    std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2), found.end());
    return found[found.size() / 2];
  };
  double least = 2, most = -2, copied = 0, at_edges = -1;
  for (std::int64_t k = 1; k <= info.chroma_planes; ++k) {
    least = std::min(least, correlation(0, 0, k, change, change, kEdgeParts));
    most = std::max({most, correlation(e.height / 2, 0, k, change, change, kEdgeParts),
                     correlation(0, width / 2, k, change, change, kEdgeParts)});
    copied = std::max(copied, std::abs(correlation(0, 0, k, value, value)));
    at_edges = std::max(at_edges, correlation(0, 0, k, change, off_grey));
  }
  // Where the luma changes most (its strongest twentieth of changes), the
  // share of places where a plane holds the luma's own value, within a
  // step of 8 bits: the most of the planes.
  std::vector<std::pair<int, std::int64_t>> changes;
  for (std::int64_t r = 0; r < rows; ++r)
    for (std::int64_t c = 0; c < columns; ++c) changes.emplace_back(change(place(r, c)), place(r, c));
  const auto strongest = changes.begin() + static_cast<std::ptrdiff_t>(changes.size() * 19 / 20);
  std::nth_element(changes.begin(), strongest, changes.end());
  const int step = eight_bit_step_of(info);
  double same = strongest->first > 0 ? 0 : 1;
  for (std::int64_t k = 1; k <= info.chroma_planes && strongest->first > 0; ++k) {
    std::int64_t held = 0;
    for (auto it = strongest; it != changes.end(); ++it)
      held += std::abs(value(it->second + k * plane) - value(it->second)) <= step;
    same = std::max(same, static_cast<double>(held) / static_cast<double>(changes.end() - strongest));
  }
  // How far each plane's mean strays from grey, as a share of the middle
  // value: the most of the planes.
  double strays = 0;
  for (std::int64_t k = 1; k <= info.chroma_planes; ++k) {
    double sum = 0;
    for (std::int64_t r = 0; r < rows; ++r)
      for (std::int64_t c = 0; c < columns; ++c) sum += value(place(r, c) + k * plane);
    strays = std::max(strays, std::abs(sum / static_cast<double>(rows * columns) - middle) / middle);
  }
  e.plane_edges = least;
  e.plane_edges_off = most;
  e.planes_as_luma = copied;
  e.planes_at_edges = at_edges;
  e.planes_mean_off_grey = strays;
  e.planes_hold_luma = same;
}

// Chroma of full size has the luma's stride: where each plane ends within
// a frame, the bytes change as sharply as where the frame ends.
void weigh_plane_seams(Bytes data, const LineDifferences& lines_apart, const PixelFormatInfo& info,
                       std::int32_t width, HeightEvidence& e) {
  if (info.chroma_planes == 0 || info.chroma_shift_x != 0 || info.chroma_shift_y != 0) return;
  // Only a single frame is weighed by its planes' edges (see edges_shared).
  if (e.frames && *e.frames == 1) weigh_plane_edges(data, info, width, e);
  const FrameGeometry g = frame_geometry_of(info.format, width, e.height);
  const double apart = sampled_difference(data, sampling_of(info), e.header, g.luma_region_bytes(),
                                          std::min(g.luma_region_bytes(), kComparedLines * g.line_stride), 8192);
  e.planes_apart = apart;
  for (std::int64_t k = 0; k < 4; ++k)
    for (std::int64_t plane = 0; plane < info.chroma_planes; ++plane) {
      const double spike =
          seam_spike(lines_apart, e.header + k * g.frame_bytes + plane * g.luma_region_bytes(), e.height);
      if (spike < 0) return;
      e.plane_seams = e.plane_seams < 0 ? spike : std::min(e.plane_seams, spike);
    }
}

// Frame heights of a format and width, each with the header or left-over
// bytes that make the size come out, weighed by the data.
std::vector<HeightEvidence> heights_for(Bytes data, std::optional<std::uint64_t> total,
                                        const PixelFormatInfo& info, std::int32_t width,
                                        const LineDifferences& lines_apart,
                                        const ProbeConstraints& fixed) {
  std::vector<HeightEvidence> found;
  const std::int32_t lowest = fixed.height ? *fixed.height : static_cast<std::int32_t>(kFewestLines);
  const std::int32_t highest = fixed.height ? *fixed.height : kMaxFrameSide;
  const std::int64_t size = total ? static_cast<std::int64_t>(*total)
                                  : static_cast<std::int64_t>(data.size());
  for (std::int32_t h = lowest; h <= highest; ++h) {
    const std::int64_t frame = frame_geometry_of(info.format, width, h).frame_bytes;
    // A frame larger than the bytes read is never seen whole: nothing tells
    // its height.
    if (frame > size || frame > static_cast<std::int64_t>(data.size())) break;
    std::vector<std::int64_t> headers{0};
    // Bytes the frames do not fill: a header when the data's start looks
    // like one, else bytes left over at the end.
    const std::int64_t rest = size % frame;
    if (total && rest > 0 && rest <= kLargestHeader && !fixed.header_bytes &&
        header_likeness(lines_apart, data, rest) >= kSeamSpike &&
        lines_begin_at(data, lines_apart.sampling(), lines_apart.stride(), rest))
      headers.push_back(rest);
    for (const std::int64_t header : headers) {
      HeightEvidence e = weigh_height(lines_apart, info, width, h, header);
      if (header > 0) e.header_lines = header_lines_of(lines_apart, data, header);
      if (total) {
        e.frames = (size - header) / frame;
        e.left_over = (size - header) % frame;
      }
      found.push_back(e);
    }
  }
  return found;
}

// One frame whose chroma planes of full size change where its luma does,
// in most parts of the picture, far more than where the luma half a plane
// lower or half a line across does: the planes of one picture, however
// saturated its colours.
constexpr double kSharedEdges = 0.3;
// Unless a plane follows the luma value for value, however loosely: frames
// of one picture that fades, or the picture again under another curve, or
// zoomed a little, share their edges too (saturated planes of the corpus
// that only their edges show: 0.57 at most).
constexpr double kLumaAgain = 0.75;
// Nor where the planes stray from grey only where the luma changes: its
// edges drawn about grey, as a gray picture's later frames may be, not
// colours, which fill areas (the corpus: 0.46 at most; a grey picture
// whose colours fringe its edges holds such chroma, which is weighed as
// chroma of little colour, not by its edges).
constexpr double kGreyBetweenEdges = 0.6;
// Nor where a plane's mean strays far from grey: the colours of a picture
// saturated throughout stray from grey each way about it (the corpus's
// such planes: 0.16 at most), other pictures' light anywhere.
constexpr double kColoursAboutGrey = 0.2;
// Nor where, at the luma's strongest edges, a plane holds the luma's own
// values in this share of places or more: a box, grid or caption drawn
// over gray frames of other pictures, alike in each (0.056 and up; the
// corpus's such planes 0.02 at most, but for testsrc2's in 8 bits, 0.037,
// which is left undecided).
constexpr double kLumaHeld = 0.03;
bool edges_shared(const HeightEvidence& e) {
  return e.frames && *e.frames == 1 && e.plane_edges >= kSharedEdges &&
         e.plane_edges >= 2 * e.plane_edges_off && e.planes_as_luma < kLumaAgain &&
         e.planes_at_edges < kGreyBetweenEdges && e.planes_mean_off_grey >= 0 &&
         e.planes_mean_off_grey <= kColoursAboutGrey && e.planes_hold_luma < kLumaHeld;
}

// Seams far sharper than any edge within a picture, frame after frame.
bool stark_seams(const HeightEvidence& e) {
  return e.seams_checked >= 2 && e.seams_all_sharp() && e.weakest >= kStarkSeam;
}

// One frame whose planes of full size share its luma's edges and end in
// stark seams, as the frame does: stark as frames' seams are, frame after
// frame.
bool stark_planes(const HeightEvidence& e) {
  return edges_shared(e) && e.seams_all_sharp() && e.weakest >= kStarkSeam && e.plane_seams >= kStarkSeam;
}

// Chroma read as full size whose lines are half as wide: the subsampled
// chroma of a frame read with the next as one.
bool half_width_chroma(const HeightEvidence& e) {
  return e.chroma_half_lines >= 0 && e.chroma_half_lines < kFullChromaLines;
}

// Chroma of full size whose planes each end at a sharp seam, frame after
// frame, and differ from the luma far more than consecutive frames' luma
// does: planes, however far a saturated picture's colours stray from grey.
// More luma read as chroma ends at no seam where the plane would end, or is
// the next pictures, as alike as frames are.
bool planes_shown(const HeightEvidence& e) {
  return e.plane_seams >= kSeamSpike && e.chroma_half_lines >= kFullChromaLines &&
         (e.planes_half_lines < 0 || e.planes_half_lines >= kEveryPlaneFull) && e.frames &&
         *e.frames >= 2 && e.frame_difference >= 0 && e.planes_apart >= 0 &&
         e.frame_difference * 2 < e.planes_apart;
}

// Whether the chroma the frames hold at this height is no chroma, by its
// lines and pairs alone: without lines of its width, the next picture or
// more of this one. `for_decision`: the reading is weighed as a decision;
// as a rival that holds a decision open, interleaved chroma too smooth to
// show its pairs still stands.
bool chroma_lines_refuted(const HeightEvidence& e, const PixelFormatInfo& info, bool for_decision) {
  if (e.chroma_lines > kLinesFound) return true;
  // Planar chroma into which the luma runs on without a seam, frame after
  // frame: more luma.
  if (planar_with_chroma(info) && e.seams_checked >= 2 &&
      e.sharpest < kNoSeam)
    return true;
  if (info.chroma_interleaved && e.chroma_pairs >= kChromaPairs) return true;
  if (info.chroma_interleaved && e.chroma_pairs < 0 && for_decision) return true;
  // Full-size chroma, every plane of which must have lines of the full
  // width: a plane of half-width lines is subsampled chroma.
  if (e.planes_half_lines >= 0 && e.planes_half_lines < kEveryPlaneFull) return true;
  return half_width_chroma(e) || e.chroma_own_lines > kChromaOwnLines;
}

// The same, and full-size chroma straying from grey as far as the light
// does, unless its planes show.
bool chroma_refuted(const HeightEvidence& e, const PixelFormatInfo& info, bool for_decision = true) {
  const bool narrow = e.planes_spread >= 0 && e.planes_spread < kChromaNarrow;
  return (e.chroma_spread > kChromaLike && !planes_shown(e) && !narrow && !edges_shared(e)) ||
         chroma_lines_refuted(e, info, for_decision);
}

// Luma clearly more alike half a line apart than a line apart: two lines
// of half the width side by side (a yuv444p frame read as yuv420p or as
// gray of twice the width, which differ half as much half a line apart, or
// less). Pictures' lines differ half a line apart several times more (the
// corpus: 2.5 times at the least), and about as much under heavy grain.
constexpr double kSideBySide = 0.75;
bool lines_side_by_side(const HeightEvidence& e) {
  return e.luma_twin_halves || (e.luma_half_lines >= 0 && e.luma_half_lines < kSideBySide);
}

// Whether the evidence rules frames of this height out, whatever else
// shows.
bool height_refuted(const HeightEvidence& e, const PixelFormatInfo& info, double unrelated) {
  if (chroma_refuted(e, info) || lines_side_by_side(e)) return true;
  if (e.spread_jump > kPlaneSpreadJump) return true;
  // Consecutive frames as unlike as unrelated bytes: not pictures of one
  // scene, but planes of one frame, or a width or height that is wrong;
  // unless each frame's planes show as planes, and the frames line up
  // better than a line off (a fast zoom into fine detail).
  if (planes_shown(e) && e.dip_measured && e.dip > kSlightDip) return false;
  return e.frame_difference > kUnalike * unrelated;
}

// Whether the chroma the frames hold at this height shows as chroma: lines
// of its own width, far more alike than the luma's bytes as far apart; for
// interleaved chroma, its pairs; for chroma of full size, colours straying
// less from grey than light does, with sharp seams.
bool chroma_shows(const HeightEvidence& e, const PixelFormatInfo& info) {
  if (info.chroma_planes == 0) return false;
  if (info.chroma_shift_x == 0)
    return e.chroma_spread >= 0 && e.chroma_spread <= kChromaPlainly && e.seams_all_sharp();
  if (info.chroma_interleaved) return e.chroma_pairs >= 0 && e.chroma_pairs < kChromaPairs;
  return e.chroma_lines >= 0 && e.chroma_lines < kChromaShown && e.chroma_lines * 2 < e.luma_at_chroma_lines;
}

// A header whose bytes, all along it, are as unlike those a line later as
// unrelated samples are: no picture's lines, as the top of a picture cut at
// one of its edges would be.
bool header_unlike_lines(const HeightEvidence& e, double unrelated) {
  return e.header > 0 && e.header_lines >= kUnalike * unrelated;
}

// Frames that fill the input exactly, or what a header the data shows
// plainly leaves of it.
bool fills_plainly(const HeightEvidence& e, double unrelated) {
  return e.frames && e.left_over == 0 && (e.header == 0 || header_unlike_lines(e, unrelated));
}

// Whether the evidence shows frames of this height: every seam the data
// shows is sharp and consecutive frames line up best at this size (or
// there is no second frame to compare); or, when the frames fill the input
// exactly, they line up clearly (a picture whose first and last lines are
// alike shows no seam).
bool height_shown(const HeightEvidence& e, const PixelFormatInfo& info, double unrelated) {
  if (height_refuted(e, info, unrelated)) return false;
  const bool seams = e.seams_all_sharp();
  const bool lined_up = e.lines_up();
  // Seams far sharper than any edge within a picture, frame after frame:
  // enough even where the picture moves up or down, so that frames line up
  // best a line or two off.
  // After a header whose bytes are alike as a picture's lines, the frames
  // must also line up no worse than a line off: a picture flat but for a
  // few edges makes stark seams of them at other sizes too.
  if (seams && e.seams_checked >= 2 && e.weakest >= kStarkSeam &&
      (e.header == 0 || header_unlike_lines(e, unrelated) || (e.dip_measured && e.dip > 0)))
    return true;
  // Frames that fill the input exactly, with planar chroma of half the
  // width that shows plainly where each frame's luma ends, at a sharp seam,
  // frame after frame: the luma's end, however the picture moves.
  if (seams && e.seams_checked >= 2 && e.frames && e.left_over == 0 && e.header == 0 &&
      info.layout == LumaLayout::first_plane && info.chroma_shift_x != 0 && chroma_shows(e, info))
    return true;
  const bool repeating = e.frames && e.frame_difference >= 0 &&
                         e.frame_difference < kRepeating * unrelated;
  // One planar frame after a header the data shows plainly, whose
  // subsampled chroma shows after a sharp seam where its luma ends: nothing
  // follows to line up with, and the header's length is what the frame
  // leaves of the input.
  const bool single_after_header =
      e.left_over == 0 && e.frames && *e.frames == 1 && header_unlike_lines(e, unrelated);
  if (single_after_header && seams && info.layout == LumaLayout::first_plane && info.chroma_shift_x != 0 &&
      chroma_shows(e, info))
    return true;
  // Frames that fill what a header the data shows plainly leaves, with more
  // than one seam or a stark one, are weighed below as frames that fill the
  // input. Bytes the frames leave over, or another header, need both kinds
  // of evidence: seams, and frames that line up (where there is one seam
  // between frames, a stark one, with the frames alike).
  const bool after_plain_header =
      header_unlike_lines(e, unrelated) && (e.seams_checked >= 2 || e.weakest >= kStarkSeam);
  if (e.left_over > 0 || (e.header > 0 && !after_plain_header))
    return seams && lined_up &&
           (e.seams_checked >= 2 || (e.left_over == 0 && repeating && e.weakest >= kStarkSeam));
  // Frames that fill the input exactly, alike one to the next, with a stark
  // seam where each ends.
  if (seams && repeating && e.weakest >= kStarkSeam) return true;
  // A frame size one line off either way lines up no better: rules out
  // edges that repeat down a picture.
  const bool not_worse = !e.dip_measured || e.dip > 0;
  if (seams && e.seams_checked >= 2 && not_worse) return true;
  if (seams && (!e.dip_measured || lined_up)) return true;
  // Two frames that fill the input, alike as consecutive pictures are,
  // with a sharp seam between them, that line up steadily better than a
  // line off (a smooth picture lines up nearly as well a line off).
  if (seams && e.seams_checked == 1 && e.frames && *e.frames == 2 && repeating && e.dip_measured &&
      e.dip >= kSteadyDip)
    return true;
  // Frames that line up far better than a line off, though without seams;
  // not where they repeat exactly with a seam that is not sharp, as a
  // picture whose bands repeat does at sizes that are no frame.
  if (e.frame_difference >= 0 && e.frame_difference < kRepeatedExactly * unrelated && !seams)
    return false;
  return e.frames && e.dip_measured && e.dip >= 0.5;
}

// The heights, if any, at which frames of a format and width hold `frame`
// bytes: frames grow with their height, by about a line's share of them
// each, so only a few heights near that share are tried.
std::vector<std::int32_t> heights_holding(PixelFormat format, std::int32_t width, std::int64_t frame) {
  std::vector<std::int32_t> heights;
  const double per_line = static_cast<double>(frame_geometry_of(format, width, 1024).frame_bytes) / 1024;
  const auto near = static_cast<std::int32_t>(static_cast<double>(frame) / per_line);
  for (std::int32_t h = std::max<std::int32_t>(kFewestLines, near - 3); h <= near + 3; ++h)
    if (frame_geometry_of(format, width, h).frame_bytes == frame) heights.push_back(h);
  return heights;
}

enum class PlanarWidths { own, beside_too, beside_only };

// Whether the first frame, `height` lines, holds within its luma a sharp
// seam where the luma of another planar frame of the same bytes (one of the
// table's formats of the same depth) would end, with bytes after it whose
// lines and pairs could be that format's chroma (a saturated picture's
// colours may stray from grey as far as its light): that frame's luma and
// chroma, read as more luma. `widths`: the other planar frames' widths
// weighed, this reading's own, or also (`beside_too`) or only
// (`beside_only`) those a pixel or two narrower or wider, whose luma ends
// at a whole line of this reading (a near-square twin: yuv422p 591x592
// holds as many bytes as gray 592x1183, its luma ending at line 591).
bool planar_end_within(Bytes data, const LineDifferences& lines_apart, const PixelFormatInfo& info,
                       std::int32_t width, std::int32_t height, std::int64_t header, double unrelated,
                       PlanarWidths widths = PlanarWidths::own) {
  const std::int64_t frame = frame_geometry_of(info.format, width, height).frame_bytes;
  const std::int64_t stride = lines_apart.stride();
  for (const PixelFormatInfo& planar : kPixelFormats) {
    if (!planar_twin_format(planar, info) || planar.format == info.format) continue;
    const std::int32_t reach = widths == PlanarWidths::own ? 0 : 2;
    for (std::int32_t off = -reach; off <= reach; ++off) {
      const std::int32_t w = width + off;
      // A twin's chroma must show its lines of half the width: a plane of
      // full size holds any picture's lines, and its luma ends a third
      // into the frame, where an edge across a picture may be.
      if (w <= 0 || w % planar.width_multiple != 0 || (off == 0 && widths == PlanarWidths::beside_only) ||
          (off != 0 && planar.chroma_shift_x == 0))
        continue;
      for (const std::int32_t h : heights_holding(planar.format, w, frame)) {
        const FrameGeometry g = frame_geometry_of(planar.format, w, h);
        if (g.luma_region_bytes() % stride != 0) continue;
        // Its luma ends within this reading's, not at its end.
        const std::int64_t luma_lines = g.luma_region_bytes() / stride;
        if (luma_lines < kFewestLines || luma_lines + kFewestLines >= height ||
            seam_spike(lines_apart, header, luma_lines) < kSeamSpike)
          continue;
        HeightEvidence e;
        e.height = h;
        e.header = header;
        weigh_chroma(data, planar, w, e, unrelated);
        if (!chroma_lines_refuted(e, planar, false)) return true;
      }
    }
  }
  return false;
}

// How sharply frames of luma alone end, at the least over the frames the
// data shows, at the line where the luma of a planar frame of the same
// bytes would end (one of the table's formats of the same depth, its
// chroma subsampled or not): against the least sharp of their own seams.
// Each planar frame's luma and chroma read as one frame of luma ends at
// its chroma as sharply as at the next frame's luma; 0 where none ends
// within.
double planar_ends_within_frames(const LineDifferences& lines_apart, const PixelFormatInfo& info,
                                 std::int32_t width, const HeightEvidence& e) {
  const std::int64_t frame = frame_geometry_of(info.format, width, e.height).frame_bytes;
  const std::int64_t stride = lines_apart.stride();
  if (e.seams_checked < 1 || e.weakest <= 0) return 0;
  double sharpest = 0;
  for (const PixelFormatInfo& planar : kPixelFormats) {
    if (!planar_twin_format(planar, info) || width % planar.width_multiple != 0) continue;
    for (const std::int32_t h : heights_holding(planar.format, width, frame)) {
      const FrameGeometry g = frame_geometry_of(planar.format, width, h);
      if (g.luma_region_bytes() % stride != 0) continue;
      const std::int64_t luma_lines = g.luma_region_bytes() / stride;
      if (luma_lines < kFewestLines || luma_lines + kFewestLines >= e.height) continue;
      double least = -1;
      for (std::int64_t k = 0; k < 4; ++k) {
        const double spike = seam_spike(lines_apart, e.header + k * frame, luma_lines);
        if (spike < 0) break;
        least = least < 0 ? spike : std::min(least, spike);
      }
      if (least > 0) sharpest = std::max(sharpest, least / e.weakest);
    }
  }
  return sharpest;
}

// Frames of `small` (`small_frame` bytes) that end in stark seams, frame
// after frame, not far weaker than those of `large`, which holds a whole
// number of them after the same header: the pictures, however alike those
// two apart are (a synthetic picture's may be more alike than consecutive
// ones).
bool stark_frames_within(const HeightEvidence& small, std::int64_t small_frame, const HeightEvidence& large,
                         std::int64_t large_frame) {
  return small.header == large.header && large_frame > small_frame && large_frame % small_frame == 0 &&
         stark_seams(small) && !(large.seams_checked > 0 && large.weakest > kFarSharper * small.weakest);
}

// The height the evidence supports, if any: of the heights shown, the
// fewest lines (a frame of twice the height holds two pictures; luma and
// chroma read as luma, the chroma as a picture); of one height, the frames
// most alike, then no header.
std::optional<HeightEvidence> best_height(std::vector<HeightEvidence>& heights, Bytes data,
                                          const PixelFormatInfo& info, std::int32_t width,
                                          const LineDifferences& lines_apart, double unrelated,
                                          const NameHints& hints, bool& name_helped) {
  const std::int64_t stride = lines_apart.stride();
  std::vector<const HeightEvidence*> shown;
  // Every size weighed whose consecutive frames line up better than a line
  // off (frames of a few lines are alike because neighbouring lines are,
  // and line up better still a line nearer).
  std::vector<const HeightEvidence*> lining_up;
  // Heights weighed for that alone, with their frames' difference.
  std::vector<std::pair<HeightEvidence*, double>> maybe_lining_up;
  // Frames of luma alone must not hold a frame's end within them, nor
  // planar frames another planar frame's.
  const bool only_luma = luma_alone(info);
  const bool planar = planar_with_chroma(info);
  // The luma's lines, weighed once for each header: their halves (frames
  // of more lines than are weighed all start alike), and those whose
  // halves are twins, scanned as far as the frames' luma reaches.
  struct LumaAfterHeader {
    std::int64_t header;
    TwinHalvesScan twins;
    std::optional<double> half_lines;
  };
  std::vector<LumaAfterHeader> luma_after;
  auto luma_halves_of = [&](HeightEvidence& e) {
    if (info.layout != LumaLayout::first_plane) return;
    auto kept = std::find_if(luma_after.begin(), luma_after.end(),
                             [&](const LumaAfterHeader& l) { return l.header == e.header; });
    if (kept == luma_after.end()) {
      luma_after.push_back({e.header, TwinHalvesScan(data, e.header, stride, sample_bytes_of(info)), std::nullopt});
      kept = luma_after.end() - 1;
    }
    e.luma_twin_halves =
        kept->twins.within(frame_geometry_of(info.format, width, e.height).luma_region_bytes() / stride);
    if (e.height <= kHalvesLines + 1) return weigh_luma_halves(data, info, width, e);
    if (kept->half_lines) {
      e.luma_half_lines = *kept->half_lines;
      return;
    }
    weigh_luma_halves(data, info, width, e);
    kept->half_lines = e.luma_half_lines;
  };

  for (HeightEvidence& e : heights) {
    const bool seams = e.seams_all_sharp();
    if (!seams && !(e.frames && e.left_over == 0)) continue;
    // Frames with bytes left over and at most one seam in the data are never
    // shown, and too large to be a header's frames: all they can tell is
    // whether they line up far better than the size chosen, which is
    // weighed (below) only where their frames are that much more alike.
    const std::int64_t frame = frame_geometry_of(info.format, width, e.height).frame_bytes;
    if (e.left_over > 0 && e.seams_checked <= 1 && frame > kLargestHeader) {
      const double here = frame_difference(data, sampling_of(info), e.header, frame,
                                           stride * std::min<std::int64_t>(e.height, kComparedLines));
      if (here >= 0) maybe_lining_up.emplace_back(&e, here);
      continue;
    }
    weigh_frames(data, info, width, e, stride, unrelated);
    weigh_chroma(data, info, width, e, unrelated);
    luma_halves_of(e);
    weigh_plane_seams(data, lines_apart, info, width, e);
    // Frames of luma alone hold no seam as stark as a frame's end at one
    // line within every frame. Where their own seams are not stark, one as
    // sharp as theirs where a planar frame's luma of the same bytes would
    // end, in every frame, is that frame's luma ending at its chroma, under
    // grain that blurs both ends alike: such frames are never decided, but
    // still hold another reading open. A picture's own edge there (colour
    // bars end two thirds down) stands beside stark seams between frames.
    if (only_luma && (seams || height_shown(e, info, unrelated))) {
      e.cut_within = cut_within_frames(lines_apart, frame, e.height, e.header);
      e.planar_end_seams =
          e.weakest < kStarkSeam && planar_ends_within_frames(lines_apart, info, width, e) >= 1;
    }
    // One planar frame and nothing to compare it with: its luma must not
    // hold another planar frame's end.
    if (planar && e.frames && *e.frames == 1 && height_shown(e, info, unrelated))
      e.cut_within = planar_end_within(data, lines_apart, info, width, e.height, e.header, unrelated);
    // Planar frames, more than one, whose seams are not stark, must not
    // hold the luma end of a planar frame of the same bytes a pixel or two
    // narrower or wider (a near-square twin) at a whole line of their luma.
    if (planar && e.frames && *e.frames >= 2 && seams && e.weakest < kStarkSeam && height_shown(e, info, unrelated))
      e.cut_within = planar_end_within(data, lines_apart, info, width, e.height, e.header, unrelated,
                                       PlanarWidths::beside_only);
    if (height_shown(e, info, unrelated) && !e.cut_within && !e.planar_end_seams) shown.push_back(&e);
    if (e.frame_difference >= 0 && e.dip_measured && e.dip > 0) lining_up.push_back(&e);
  }
  auto stark_within = [&](const HeightEvidence& small, const HeightEvidence& large) {
    return stark_frames_within(small, frame_geometry_of(info.format, width, small.height).frame_bytes, large,
                               frame_geometry_of(info.format, width, large.height).frame_bytes);
  };
  std::optional<HeightEvidence> best;
  // Where consecutive frames can be compared, the size at which they are
  // most alike (edges that repeat down a picture make seams at other
  // heights too); then the fewest lines whose frames are nearly as alike
  // (frames two apart are alike too). Else the fewest lines.
  auto sharper = [](const HeightEvidence& a, const HeightEvidence& b) {
    return a.seams_checked > 0 && b.seams_checked > 0 && a.weakest > b.weakest * 1.5;
  };
  auto plainly_fills = [&](const HeightEvidence& e) { return fills_plainly(e, unrelated); };
  const HeightEvidence* alike = nullptr;
  for (const HeightEvidence* e : shown)
    if (e->frame_difference >= 0 && (!alike || e->frame_difference < alike->frame_difference)) alike = e;
  std::vector<const HeightEvidence*> candidates;
  for (const HeightEvidence* e : shown) {
    if (alike && e->frame_difference >= 0 && e->frame_difference > alike->frame_difference * kNearlyAlike &&
        !stark_within(*e, *alike))
      continue;
    if (alike && e->frame_difference < 0) continue;
    candidates.push_back(e);
    // Of one height, frames after a header or with bytes left over: the
    // reading whose seams are clearly sharper, or that fills the input
    // (where neither does, below).
    if (!best || e->height < best->height ||
        (e->height == best->height && (sharper(*e, *best) || (plainly_fills(*e) && !plainly_fills(*best)))))
      best = *e;
  }
  // Bytes that begin like a header, read as picture or as a header with
  // seams alike: which they are, the data does not tell, unless the header
  // shows plainly.
  if (best)
    for (const HeightEvidence* e : candidates)
      if (e->height == best->height && e->header != best->header && !sharper(*e, *best) &&
          !sharper(*best, *e) && plainly_fills(*e) == plainly_fills(*best)) {
        best.reset();
        break;
      }
  // Frames far more alike at another size, though without seams there:
  // the seams found are a picture's edges. Not where the frames chosen
  // line up clearly better than a line off and those line up barely, or
  // far less than they do: the still parts of a synthetic picture make
  // frames of many sizes alike, and frames after a header are compared at
  // other lines.
  auto far_more_alike = [&](const HeightEvidence* e) {
    return e->frame_difference * 3 < best->frame_difference &&
           !(best->dip >= kFrameDip && (e->dip <= kSlightDip || e->dip * kDipShare < best->dip)) &&
           !stark_within(*best, *e);
  };
  if (best && best->frame_difference >= 0 &&
      (std::any_of(lining_up.begin(), lining_up.end(), far_more_alike) ||
       std::any_of(maybe_lining_up.begin(), maybe_lining_up.end(), [&](const auto& m) {
         if (m.second * 3 >= best->frame_difference) return false;
         weigh_frames(data, info, width, *m.first, stride, unrelated, true);
         return m.first->frame_difference >= 0 && m.first->dip_measured && m.first->dip > 0 &&
                far_more_alike(m.first);
       })))
    best.reset();
  // Frames with bytes left over, which line up no better than a line off,
  // against frames that fill the input and repeat samples exactly one frame
  // on, far more than a line off, and are more alike: the seams found are
  // a synthetic picture's stark edges, a few dozen lines apart.
  if (best && best->left_over > 0 && !best->lines_up() && best->frame_difference >= 0 &&
      std::any_of(heights.begin(), heights.end(), [&](const HeightEvidence& e) {
        return e.frames && *e.frames > 1 && e.left_over == 0 && e.header == 0 && e.lines_up_exactly() &&
               e.frame_difference >= 0 && e.frame_difference < best->frame_difference;
      }))
    best.reset();
  if (best) return best;
  // A size the name gives, whose frames fill the input after a header the
  // data shows (or none), with every seam sharp or frames that repeat, and
  // nothing in the data against it: the name decides where the data alone
  // cannot tell the height.
  for (const NameHints::Size& size : hints.sizes)
    for (const HeightEvidence& e : heights)
      if (size.width == width && size.height == e.height && e.frames && e.left_over == 0 &&
          !e.cut_within && !e.planar_end_seams && !height_refuted(e, info, unrelated) &&
          (e.seams_all_sharp() || *e.frames == 1 ||
           (e.frame_difference >= 0 && e.frame_difference < kRepeating * unrelated))) {
        name_helped = true;
        return e;
      }
  // Frames that fill the input exactly and repeat (consecutive ones alike),
  // though without seams that show: the name may say which.
  std::vector<const HeightEvidence*> repeating;
  for (const HeightEvidence& e : heights)
    if (e.frames && *e.frames > 1 && e.left_over == 0 && e.header == 0 && e.frame_difference >= 0 &&
        e.frame_difference < kRepeating * unrelated)
      repeating.push_back(&e);
  for (const HeightEvidence* e : repeating)
    for (const NameHints::Size& size : hints.sizes)
      if (size.width == width && size.height == e->height) {
        name_helped = true;
        return *e;
      }
  // Of those, the fewest lines, where frames line up clearly better there
  // than a line off, nothing refutes them, every other size that repeats
  // holds a whole number of them, and (for luma alone) no frame ends in a
  // sharp seam where a planar frame of the same bytes would end its luma.
  std::vector<const HeightEvidence*> lined_up;
  for (const HeightEvidence* e : repeating)
    if (e->lines_up()) lined_up.push_back(e);
  if (!lined_up.empty()) {
    const HeightEvidence* fewest = *std::min_element(
        lined_up.begin(), lined_up.end(),
        [](const HeightEvidence* a, const HeightEvidence* b) { return a->height < b->height; });
    const std::int64_t frame = frame_geometry_of(info.format, width, fewest->height).frame_bytes;
    const bool multiples = std::all_of(lined_up.begin(), lined_up.end(), [&](const HeightEvidence* e) {
      return frame_geometry_of(info.format, width, e->height).frame_bytes % frame == 0;
    });
    // A smaller frame that it holds a whole number of, which lines up
    // better than a line off however slightly, may be the picture; not one
    // wider than four times its height, which is never decided as one (the
    // bands of a picture, a few of its lines, line up slightly too), where
    // frames of this size line up out of frames that differ a line off
    // (vertical bars are alike at every size).
    const bool holds_smaller = std::any_of(repeating.begin(), repeating.end(), [&](const HeightEvidence* e) {
      const std::int64_t smaller = frame_geometry_of(info.format, width, e->height).frame_bytes;
      return smaller < frame && frame % smaller == 0 &&
             !(fewest->dip_clear() && std::int64_t{width} > 4 * std::int64_t{e->height}) &&
             e->lines_up_slightly(fewest->lines_up_exactly()) &&
             e->dip * kDipShare >= fewest->dip;
    });
    // Frames that end in a stark seam at some frames and in none at others
    // are parts of larger frames, which end at the stark ones (a picture
    // of two halves alike, and its chroma, read as three frames).
    const bool seams_mixed = fewest->sharpest >= kStarkSeam && fewest->weakest < kSeamSpike;
    if (multiples && !holds_smaller && !seams_mixed && !fewest->planar_end_seams &&
        !height_refuted(*fewest, info, unrelated) &&
        !(info.layout == LumaLayout::first_plane &&
          planar_end_within(data, lines_apart, info, width, fewest->height, fewest->header, unrelated,
                            only_luma ? PlanarWidths::beside_too : PlanarWidths::beside_only)))
      return *fewest;
  }
  // Any other size whose frames repeat and line up there better than a
  // line off leaves the height open. Tiny frames of a picture's
  // neighbouring lines repeat too, but line up as well a line off.
  if (std::any_of(repeating.begin(), repeating.end(),
                  [](const HeightEvidence* e) { return e->dip_measured && e->dip > kSlightDip; }))
    return std::nullopt;
  // Frames of more than a few dozen lines, three seams or more, each
  // standing out of the lines before it however mildly: frames of bars
  // that move along their lines, under grain, meet at the bars' edges only.
  // A picture's bands of a few dozen lines meet so anywhere.
  auto mild_seams_between = [](const HeightEvidence& e) {
    return e.seams_checked >= 3 && e.weakest >= kMildSeam && e.height >= kComparedLines;
  };
  // Frames each alike to the next all through, not at their first lines
  // only.
  auto alike_throughout = [&](const HeightEvidence& e) {
    const std::int64_t frame = frame_geometry_of(info.format, width, e.height).frame_bytes;
    const std::int64_t span =
        std::min(frame * (*e.frames - 1), static_cast<std::int64_t>(data.size()) - e.header - frame);
    const double d = sampled_difference(data, sampling_of(info), e.header, frame, span, 8192);
    return d >= 0 && d < kRepeatedExactly * unrelated;
  };
  // One frame and nothing after it to show a seam: the frame is the whole
  // input (or what a header the data shows plainly leaves), for a format
  // whose frame is its luma alone or packed; unless frames of fewer lines
  // fill the input too, with or without a header, with every seam sharp,
  // or repeating and lining up better than a line off or meeting at mild
  // seams, or (a few of them)
  // repeating exactly all through, as still frames of a picture alike all
  // down do (several frames read as one tall picture, a header's bytes as
  // its first lines).
  if (info.chroma_planes == 0 || info.layout == LumaLayout::packed) {
    for (const HeightEvidence& e : heights)
      if (e.frames && *e.frames > 1 && e.left_over == 0 &&
          (e.seams_all_sharp() ||
           (e.frame_difference >= 0 && e.frame_difference < kRepeating * unrelated && e.dip_measured &&
            (e.dip > kSlightDip || mild_seams_between(e))) ||
           (*e.frames <= 4 && e.frame_difference >= 0 && e.frame_difference < kRepeatedExactly * unrelated &&
            alike_throughout(e))))
        return std::nullopt;
    for (const HeightEvidence& e : heights)
      if (fills_plainly(e, unrelated) && *e.frames == 1) return e;
  }
  return std::nullopt;
}

RawLayout layout_of(PixelFormat format, std::int32_t width, std::int32_t height) {
  RawLayout layout;
  layout.format = format;
  layout.width = width;
  layout.height = height;
  return layout;
}

// The layout that frames of one height, as the evidence has them, give.
RawLayout reading_of(PixelFormat format, std::int32_t width, const HeightEvidence& e) {
  RawLayout layout = layout_of(format, width, e.height);
  layout.header_bytes = e.header;
  layout.frames = e.frames;
  layout.left_over_bytes = e.left_over;
  return layout;
}

// The other readings of the bytes that a decision must be weighed against,
// gathered over every format of the family.
struct Readings {
  // A reading with the weakest of the seams its frames end in.
  struct Seamed {
    RawLayout layout;
    double weakest;
  };
  // Seams all sharp, or (lined_up_only) frames that fill the input and line
  // up, unless refuted.
  std::vector<Seamed> plausible;
  std::vector<Seamed> lined_up_only;
  // Frames whose chroma shows as chroma.
  std::vector<RawLayout> with_chroma;
  // Of those, chroma that shows plainly: planar chroma of half the width by
  // its lines, interleaved chroma by its pairs.
  std::vector<RawLayout> with_plain_chroma;
  // Frames whose chroma of full size shows as planes (see planes_shown):
  // the same bytes read as luma alone would hold them as picture.
  std::vector<RawLayout> with_planes;
  // Frames, more than one, that fill the input and line up as consecutive
  // pictures do.
  struct Repeating {
    std::int64_t frame_bytes, header;
    bool lined_up;  // better than at a line more or fewer
    bool lined_up_in_larger_exact;  // the same, beside frames that line up exactly
    bool seams_sharp;  // every seam the data shows
    double dip;  // how much better than a line off
    bool band;  // wider than four times its height: never decided itself
  };
  std::vector<Repeating> repeating;
};

template <typename WidthAfter>
void gather_readings(const std::vector<HeightEvidence>& heights, const PixelFormatInfo& info,
                     std::int32_t width_at_start, const WidthAfter& width_after, double unrelated,
                     Readings& readings) {
  for (const HeightEvidence& e : heights) {
    const std::int32_t width = width_after(width_at_start, e.header);
    // Every height whose seams are all sharp, or whose frames fill the
    // input and line up, unless refuted (chroma without its lines, luma
    // with a frame's end within it, frames unlike each other): a reading
    // of the same bytes that the decision must not leave standing (frames
    // that only line up, against a decision without sharp seams).
    const bool sharp = e.seams_all_sharp();
    const bool lined_up = e.frames && e.left_over == 0 && e.lines_up() &&
                          e.frame_difference <= kUnalike * unrelated;
    if ((sharp || lined_up) && !chroma_refuted(e, info, false) && !lines_side_by_side(e) && !e.cut_within)
      (sharp ? readings.plausible : readings.lined_up_only).push_back({reading_of(info.format, width, e), e.weakest});
    // Frames whose chroma shows as chroma: the same bytes read with more
    // lines of luma would hold that chroma as picture.
    if (e.frames && e.left_over == 0 && chroma_shows(e, info)) {
      readings.with_chroma.push_back(reading_of(info.format, width, e));
      if ((e.chroma_own_lines >= 0 && e.chroma_own_lines < kChromaOwnLines / 2) ||
          (e.chroma_pairs >= 0 && e.chroma_pairs < kChromaPairs / 2))
        readings.with_plain_chroma.push_back(reading_of(info.format, width, e));
    }
    if (e.frames && e.left_over == 0 && sharp && (planes_shown(e) || edges_shared(e)))
      readings.with_planes.push_back(reading_of(info.format, width, e));
    // Frames that fill the input, more than one, and line up as consecutive
    // pictures do: a taller frame that holds a whole number of them would
    // hold several pictures.
    if (e.frames && *e.frames > 1 && e.left_over == 0 && e.frame_difference >= 0 &&
        e.frame_difference < kRepeating * unrelated && !chroma_refuted(e, info, false))
      readings.repeating.push_back({frame_geometry_of(info.format, width, e.height).frame_bytes, e.header,
                                    e.lines_up_slightly(false), e.lines_up_slightly(true), e.seams_all_sharp(),
                                    e.dip, std::int64_t{width} > 4 * std::int64_t{e.height}});
  }
}

ProbeConstraints header_only(std::int64_t header) {
  ProbeConstraints fixed;
  fixed.header_bytes = header;
  return fixed;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A format's cost as the ranking weighs it: packed formats weighed
// down (planar bytes read as packed pixels still look like luma, every
// other pixel, but packed bytes read as planar never do, so where the two
// fit alike the data is planar, of any depth); formats of wider words
// weighed up, since words whose unused bits are clear line after line are
// evidence of their own.
double ranked_fit_cost(const FormatFit& fit) {
  const PixelFormatInfo& info = pixel_format_info(fit.format);
  const double packed = info.layout == LumaLayout::packed ? kPackedWeight : 1.0;
  if (info.sample_bits > 8) return fit.cost / kPackedWeight * packed;
  return fit.cost * packed;
}

// How alike lines `stride` apart are, against what unrelated bytes differ
// by (strides spread over the range the probe scans); none when the data
// holds too few lines of that stride.
std::optional<double> lines_ratio_at(Bytes data, std::int64_t stride) {
  const std::int64_t region = std::min<std::int64_t>(static_cast<std::int64_t>(data.size()),
                                                     static_cast<std::int64_t>(kScanRegion));
  if (stride < kSmallestStride || stride * kFewestLines > region) return std::nullopt;
  const std::int64_t widest = std::max(stride, std::min(kLargestStride, region / 4));
  const auto room = static_cast<std::size_t>(region - widest) - kScanBlockBytes;
  // Unrelated strides of the same alignment to four bytes: words of 10-bit
  // samples, whose high bytes are alike, or packed pixels, whose chroma
  // bytes are, make strides that keep them aligned less unlike.
  std::vector<double> others;
  for (std::int64_t k = 0; k < 63; ++k) {
    const std::int64_t other = kSmallestStride + (widest - kSmallestStride) * k / 63 + k % 3 * 4;
    others.push_back(stride_cost(data, other - other % 4 + stride % 4, room));
  }
  std::nth_element(others.begin(), others.begin() + 31, others.end());
  return others[31] > 0 ? stride_cost(data, stride, room) / others[31] : 1.0;
}

// A width narrower than a thumbnail that no name gives: the data alone
// decides no frames of it (a pattern repeating every few dozen pixels).
bool decided_by_name_only(std::int32_t width, const NameHints& hints) {
  return width < kNarrowestDecided && std::none_of(hints.sizes.begin(), hints.sizes.end(),
                                                   [&](const NameHints::Size& n) { return n.width == width; });
}

bool hint_matches(const NameHints& hints, const RawLayout& l) {
  for (const auto& s : hints.sizes)
    if (s.width == l.width && (s.height == l.height || l.height == 0)) return true;
  for (PixelFormat f : hints.formats)
    if (f == l.format) return true;
  return false;
}

bool hint_contradicted(const NameHints& hints, const RawLayout& l) {
  bool contradicted = false;
  if (!hints.sizes.empty()) {
    bool any = false;
    for (const auto& s : hints.sizes)
      any = any || (s.width == l.width && (l.height == 0 || s.height == l.height));
    contradicted = contradicted || !any;
  }
  if (!hints.formats.empty()) {
    bool any = false;
    for (PixelFormat f : hints.formats) {
      RawLayout named = l;  // the same frames, read in the format named
      named.format = f;
      any = any || same_planes(named, l);
    }
    contradicted = contradicted || !any;
  }
  if (hints.ten_bit && pixel_format_info(l.format).sample_bits <= 8) contradicted = true;
  return contradicted;
}

}  // namespace

bool same_luma(PixelFormat a, PixelFormat b) {
  if (a == b) return true;
  const PixelFormatInfo& x = pixel_format_info(a);
  const PixelFormatInfo& y = pixel_format_info(b);
  return x.layout == LumaLayout::first_plane && y.layout == LumaLayout::first_plane &&
         x.sample_bits == y.sample_bits && x.sample_shift == y.sample_shift;
}

bool same_planes(const RawLayout& a, const RawLayout& b) {
  if (a.width != b.width || a.height != b.height || a.header_bytes != b.header_bytes) return false;
  if (a.format == b.format) return true;
  // Formats reading the same luma whose frames have the same size give the
  // same planes (yuv420p and nv12).
  return same_luma(a.format, b.format) && a.height > 0 &&
         frame_geometry_of(a.format, a.width, a.height).frame_bytes ==
             frame_geometry_of(b.format, b.width, b.height).frame_bytes;
}

namespace {

// A height decided for one format of the family, with its evidence and how
// strongly its seams show.
struct Decision {
  RawLayout layout;
  HeightEvidence evidence;
  double score;
  double unrelated;  // what unrelated samples of its format differ by
};

bool luma_alone(const RawLayout& l) { return luma_alone(pixel_format_info(l.format)); }

std::int64_t frame_bytes_of(const RawLayout& l) {
  return frame_geometry_of(l.format, l.width, l.height).frame_bytes;
}


// Whether the frames of `large` hold a whole number of those of `small`
// (one, or more) after the same header, and end in stark seams far sharper
// than small's, with chroma that shows: small's frames end at edges within
// large's pictures, as bands of them or their planes.
bool holds_far_sharper(const Decision& large, const Decision& small) {
  const std::int64_t fl = frame_bytes_of(large.layout), fs = frame_bytes_of(small.layout);
  return large.layout.header_bytes == small.layout.header_bytes && fl >= fs && fl % fs == 0 &&
         stark_seams(large.evidence) && small.evidence.seams_checked > 0 &&
         large.evidence.weakest > kFarSharper * small.evidence.weakest &&
         chroma_shows(large.evidence, pixel_format_info(large.layout.format));
}

// The decision among the distinct ones found, best first, if the evidence
// holds it against every other reading of the bytes (else the name's, if
// it names one); none leaves the height undecided, with the readings that
// remain as the verdict's alternatives.
std::optional<std::size_t> choose_reading(const std::vector<Decision>& distinct, const Readings& readings,
                                          const NameHints& hints, const StrideCurve& curve,
                                          ProbeVerdict& verdict) {
  auto listed = [](const std::vector<RawLayout>& list, const RawLayout& l) {
    return std::any_of(list.begin(), list.end(), [&](const RawLayout& c) {
      return c.format == l.format && c.width == l.width && c.height == l.height &&
             c.header_bytes == l.header_bytes;
    });
  };
  auto shows_chroma = [&](const RawLayout& l) { return listed(readings.with_chroma, l); };
  // Chroma or planes that show rule out more lines of luma holding them;
  // planes, only where that reading's own chroma does not show plainly
  // (bands of a picture's light may read as planes of full size).
  auto chroma_against = [&](const RawLayout& l, const RawLayout& taller) {
    return shows_chroma(l) || (listed(readings.with_planes, l) && !listed(readings.with_plain_chroma, taller));
  };
  // Another reading with frames of the same size and seams as sharp (gray
  // frames holding a planar frame's chroma as luma, or the reverse) leaves
  // the height undecided unless the name says which, or the chroma shows.
  // Chroma that shows rules out a reading with more lines of luma.
  // A header that holds whole frames of another reading whose seams are all
  // sharp from an earlier start is frames itself (two frames read as one
  // after the first, taken for a header).
  for (const auto& [other, weakest] : readings.plausible)
    if (other.header_bytes < distinct[0].layout.header_bytes &&
        (distinct[0].layout.header_bytes - other.header_bytes) % frame_bytes_of(other) == 0) {
      verdict.alternatives.insert(verdict.alternatives.begin(), {other, 0});
      verdict.alternatives.insert(verdict.alternatives.begin(), {distinct[0].layout, 0});
      return std::nullopt;
    }
  const bool seams_shown = distinct[0].evidence.seams_all_sharp();
  std::vector<Readings::Seamed> rivals = readings.plausible;
  if (!seams_shown) rivals.insert(rivals.end(), readings.lined_up_only.begin(), readings.lined_up_only.end());
  // Luma alone whose frames hold chroma that shows: the frame of a planar
  // format read as one picture, or the reverse.
  if (luma_alone(distinct[0].layout))
    for (const RawLayout& l : readings.with_chroma) rivals.push_back({l, -1});
  // A reading whose seams are far weaker than the decision's stark ones
  // ends its luma at an edge within the picture, not at its chroma.
  auto far_weaker = [&](double weakest) {
    return weakest >= 0 && stark_seams(distinct[0].evidence) &&
           distinct[0].evidence.weakest > kFarSharper * weakest;
  };
  for (const auto& [other, weakest] : rivals)
    if (!same_planes(other, distinct[0].layout) && other.header_bytes == distinct[0].layout.header_bytes &&
        frame_bytes_of(other) == frame_bytes_of(distinct[0].layout) && !far_weaker(weakest) &&
        !(other.height > distinct[0].layout.height && chroma_against(distinct[0].layout, other)) &&
        !(hint_matches(hints, distinct[0].layout) && !hint_matches(hints, other))) {
      verdict.alternatives.insert(verdict.alternatives.begin(), {other, 0});
      verdict.alternatives.insert(verdict.alternatives.begin(), {distinct[0].layout, 0});
      return std::nullopt;
    }
  // Readings that the evidence shows alike: the one chosen must be clearly
  // ahead of every other, by holding it whole (a frame that is a multiple
  // of another of its format holds several pictures) or by consecutive
  // frames far more alike; else the name decides, or nothing does.
  auto clearly_ahead = [&](const Decision& a, const Decision& b) {
    const std::int64_t fa = frame_bytes_of(a.layout), fb = frame_bytes_of(b.layout);
    const double da = a.evidence.frame_difference, db = b.evidence.frame_difference;
    // Only where a's frames are not as unlike as unrelated bytes: else they
    // may be the planes of one frame; and not where b's frames end in stark
    // seams frame after frame, and a's do not all end in sharp ones, or
    // b's are far sharper than a's weakest: lines of a picture that repeat
    // every few lines, or an edge across it, in frames of b's size.
    // Nor where a's are luma alone and b's planar chroma shows plainly: a's
    // frames may be b's planes.
    const bool b_stark = stark_seams(b.evidence);
    if (same_luma(a.layout.format, b.layout.format) && a.layout.header_bytes == b.layout.header_bytes &&
        !(luma_alone(a.layout) && listed(readings.with_plain_chroma, b.layout)) &&
        fb > fa && fb % fa == 0 && da >= 0 && da < kUnalike * a.unrelated &&
        !(b_stark && (!a.evidence.seams_all_sharp() || b.evidence.weakest > kFarSharper * a.evidence.weakest)))
      return true;
    // Frames of b that are bands or planes of a's pictures.
    if (holds_far_sharper(a, b)) return true;
    // Chroma that shows, which more lines of luma would hold as picture.
    if (b.layout.height > a.layout.height && fa == fb && a.layout.header_bytes == b.layout.header_bytes &&
        chroma_against(a.layout, b.layout))
      return true;
    return da >= 0 && db >= 0 && da * 2 < db;
  };
  std::size_t chosen = 0;
  bool ahead = true;
  for (std::size_t i = 1; i < distinct.size(); ++i) ahead = ahead && clearly_ahead(distinct[0], distinct[i]);
  // A frame that holds several smaller ones, which fill the input and line
  // up as consecutive pictures do, better than a line off however slightly
  // (small frames of a picture's neighbouring lines line up as well a line
  // off), and, where its seams are all stark, not far less than it does
  // (bands of a smooth picture). Packed frames that line up clearly, out
  // of frames that differ a line off, are not held back by smaller frames
  // that line up far less than they do: their bytes read as no planar
  // frame's, whose planes, or pictures of luma alone, may line up so (a
  // yuv444p frame of grainy planes read as a gray frame three times as
  // tall). Bands of a few lines still do: the fields of an interlaced
  // picture, or a chroma plane's, line up as such bands.
  const bool packed_lined_up = pixel_format_info(distinct[0].layout.format).layout == LumaLayout::packed &&
                               distinct[0].evidence.lines_up() && distinct[0].evidence.dip_clear();
  for (const Readings::Repeating& r : readings.repeating) {
    const std::int64_t mine = frame_bytes_of(distinct[0].layout);
    if (packed_lined_up && r.dip * kDipShare < distinct[0].evidence.dip) continue;
    // Nor frames that line up clearly, by bands of a few of their lines
    // that line up less than half as clearly: a smooth picture's
    // neighbouring bands are alike, a little better than a line off.
    if (r.band && distinct[0].evidence.dip_clear() && distinct[0].evidence.lines_up() &&
        r.dip * kBandDipShare < distinct[0].evidence.dip)
      continue;
    if (r.header == distinct[0].layout.header_bytes && r.frame_bytes < mine && mine % r.frame_bytes == 0 &&
        (distinct[0].evidence.lines_up_exactly() ? r.lined_up_in_larger_exact : r.lined_up) &&
        !(distinct[0].evidence.seams_all_sharp() && distinct[0].evidence.weakest >= kStarkSeam &&
          r.dip * kDipShare < distinct[0].evidence.dip) &&
        !((stark_seams(distinct[0].evidence) || stark_planes(distinct[0].evidence)) && !r.seams_sharp))
      ahead = false;
  }
  if (!ahead) {
    std::optional<std::size_t> named;
    for (std::size_t i = 0; i < distinct.size(); ++i)
      if (hint_matches(hints, distinct[i].layout) && !hint_contradicted(hints, distinct[i].layout)) {
        if (named) {
          named.reset();
          break;
        }
        named = i;
      }
    if (!named) {
      for (std::size_t i = std::min<std::size_t>(distinct.size(), 3); i-- > 0;)
        verdict.alternatives.insert(verdict.alternatives.begin(), {distinct[i].layout, 0});
      return std::nullopt;
    }
    chosen = *named;
    verdict.name_helped = true;
  }
  // Frames that line up better than their lines do are lines themselves,
  // of a picture read at a fraction of its stride, where a few of those
  // lines line up better than one does; unless they repeat samples
  // exactly, as the still parts of a synthetic picture do. (Still frames
  // line up better than their lines, but lines two or more apart differ
  // more than neighbours.) The lines are taken at their best within a few
  // bytes of the stride: a picture's slanting edges may line up better a
  // pixel off.
  const RawLayout& decided = distinct[chosen].layout;
  const std::int64_t decided_frame = frame_bytes_of(decided);
  const std::int64_t decided_stride = frame_geometry_of(decided.format, decided.width, 1).line_stride;
  if (decided_frame <= curve.last() && decided_stride >= curve.first() &&
      !distinct[chosen].evidence.lines_up_exactly()) {
    double lines = curve.at(decided_stride);
    const std::int64_t last = std::min(decided_stride + 4, curve.last());
    for (std::int64_t s = std::max(decided_stride - 4, curve.first()); s <= last; ++s)
      lines = std::min(lines, curve.at(s));
    bool fraction = false;
    for (std::int64_t k = 2; k <= 9 && k * decided_stride <= curve.last(); ++k)
      fraction = fraction || curve.at(k * decided_stride) < lines;
    if (fraction && curve.at(decided_frame) < lines) return std::nullopt;
  }
  // Chroma far more alike two lines apart than one apart is a picture's
  // lines, each read as two chroma lines of half its width: the frames are
  // not taken, though nothing else is either (such chroma is no reason to
  // take another reading of the bytes, which it may be the rival of: chroma
  // that alternates from line to line differs so too). Unless the plane
  // shows interleaved pairs: nv12's chroma read as planes has lines of half
  // its own, alike two apart too.
  const HeightEvidence& e = distinct[chosen].evidence;
  if (e.chroma_two_lines >= 0 && e.chroma_two_lines < kChromaTwoLines &&
      !(e.pairs_in_plane >= 0 && e.pairs_in_plane < kChromaPairs))
    return std::nullopt;
  // Chroma of one value throughout, far from grey, is no reason to take the
  // frames either, nor another reading: a flat part of a gray picture read
  // as chroma, or a picture whose colours a lookup table set so.
  if (e.chroma_flat_off_grey) return std::nullopt;
  return chosen;
}

// `lines_only`: the check before a run, which needs only the lines; with
// `in_high_bytes`, the lines are looked for in the high bytes of 16-bit words
// alone, as where the bytes show none.
ProbeVerdict probe(Bytes data, std::optional<std::uint64_t> total, const ProbeConstraints& fixed,
                   const NameHints& hints, bool lines_only, bool in_high_bytes = false) {
  ProbeVerdict verdict;
  // A header given is skipped: the frames start after it, with none more.
  if (fixed.header_bytes && *fixed.header_bytes > 0) {
    const auto skip = static_cast<std::size_t>(
        std::min<std::int64_t>(*fixed.header_bytes, static_cast<std::int64_t>(data.size())));
    ProbeConstraints rest = fixed;
    rest.header_bytes = 0;
    std::optional<std::uint64_t> left;
    if (total) left = *total > skip ? *total - skip : 0;
    ProbeVerdict v = probe(data.subspan(skip), left, rest, hints, lines_only, in_high_bytes);
    v.layout.header_bytes = *fixed.header_bytes;
    for (ScoredLayout& a : v.alternatives) a.layout.header_bytes = *fixed.header_bytes;
    return v;
  }
  const std::int64_t size = static_cast<std::int64_t>(data.size());
  if (size < kFewestLines * kSmallestStride) return verdict;  // too_little_data

  // The line stride: from the width and format when both are given, else
  // the deepest dip of the bytes' differences.
  const std::int64_t widest_scan =
      std::min<std::int64_t>(kLargestStride, std::min<std::int64_t>(size, kScanRegion) / 4);
  if (widest_scan < kSmallestStride) return verdict;
  const StrideCurve curve(data, kSmallestStride, widest_scan);
  if (curve.baseline() < kFlatBytes) {
    verdict.undecided = Undecided::flat;
    return verdict;
  }
  // The strides to read lines at, finest first; a coarser one is read only
  // where no format reads smooth, varying luma at the finer one.
  std::vector<std::int64_t> chain;
  // The high bytes of 16-bit words and their strides, where lines show in
  // those alone; a stride's likeness, from whichever curve found the lines.
  std::vector<std::uint8_t> high_bytes;
  std::optional<StrideCurve> high_curve;
  bool lines_in_high_bytes = false;
  // Lines taken where they wrap, a few bytes from the deepest dip: their
  // width is shown, and the widths beside it are not tried.
  bool lines_wrap = false;
  auto ratio_at = [&](std::int64_t stride) {
    if (lines_in_high_bytes) return stride / 2 <= high_curve->last() ? high_curve->ratio(stride / 2) : 1.0;
    return stride <= curve.last() ? curve.ratio(stride) : 1.0;
  };
  // A width given without a format: the lines are read at every format's
  // stride for it, all at once.
  std::vector<std::int64_t> strides_of_width;
  if (fixed.width && !fixed.format) {
    for (const PixelFormatInfo& info : kPixelFormats)
      if (info.probed)
        if (const std::int64_t s = frame_geometry_of(info.format, *fixed.width, 1).line_stride;
            std::find(strides_of_width.begin(), strides_of_width.end(), s) == strides_of_width.end())
          strides_of_width.push_back(s);
    // Of those, the strides at which lines repeat, where any do: 10-bit
    // planar words read as v210 words at v210's stride are valid ones.
    std::vector<std::int64_t> lining_up = strides_of_width;
    std::erase_if(lining_up, [&](std::int64_t s) { return s > curve.last() || curve.ratio(s) > kLinesFound; });
    if (!lining_up.empty()) strides_of_width = std::move(lining_up);
  }
  if (fixed.width && fixed.format) {
    chain.push_back(frame_geometry_of(*fixed.format, *fixed.width, 1).line_stride);
  } else if (fixed.width) {
    chain.push_back(strides_of_width.front());
  } else {
    // The check before a run weighs the stride of the deepest dip alone:
    // it refuses only what lines plainly show.
    chain = line_strides_of(curve, !lines_only, !lines_only, &lines_wrap);
    // No lines in the bytes: the high bytes of 16-bit words alone may hold
    // them. The low bytes of 12-bit samples wrap round sixteen times over
    // their range, and differ a line apart as unrelated bytes do. Not for
    // the check before a run, which weighs the stride given by its bytes.
    if ((curve.ratio(chain.front()) > kLinesFound || in_high_bytes) && !lines_only) {
      const std::size_t words = std::min(data.size(), kScanRegion) / 2;
      high_bytes.resize(words);
      for (std::size_t i = 0; i < words; ++i) high_bytes[i] = data[2 * i + 1];
      const std::int64_t widest_words = std::min<std::int64_t>(kLargestStride, static_cast<std::int64_t>(words)) / 4;
      if (widest_words >= kSmallestStride / 2) {
        high_curve.emplace(Bytes(high_bytes), kSmallestStride / 2, widest_words);
        std::vector<std::int64_t> in_words = line_strides_of(*high_curve, !lines_only, true);
        // Lines of a few dozen words only: the first look may have missed
        // the picture's lines for a header's bytes (see kHighBytesFirstLook),
        // and is taken again on more blocks, also without each stride's
        // worst. Not where no lines show at all: frames that show none in
        // their bytes may still be any of many sizes.
        if (in_words.front() < kNarrowHighLines && high_curve->ratio(in_words.front()) <= kLinesFound) {
          high_curve.emplace(Bytes(high_bytes), kSmallestStride / 2, widest_words, kHighBytesFirstLook);
          in_words = line_strides_of(*high_curve, !lines_only, true);
        }
        if (high_curve->baseline() >= kFlatBytes && high_curve->ratio(in_words.front()) <= kLinesFound) {
          chain.clear();
          lines_wrap = false;
          for (const std::int64_t w : in_words) chain.push_back(2 * w);
          lines_in_high_bytes = true;
        }
      }
      if (in_high_bytes && !lines_in_high_bytes) return verdict;
    }
    if (ratio_at(chain.front()) > kLinesFound) {
      verdict.undecided = Undecided::no_lines;
      return verdict;
    }
    std::erase_if(chain, [&](std::int64_t s) { return ratio_at(s) > kLinesFound; });
    // The check before a run weighs the finest only, and no divisor of
    // frames alike up to grain: lines found at a coarser stride hold
    // several of a picture's, and a divisor of a picture's alike lines
    // can be a fraction of them, either of which would refuse its own
    // layout.
    if (lines_only) chain.resize(1);
  }
  std::vector<std::int64_t> strides;
  double line_ratio = 1;
  std::vector<FormatCandidate> fits;
  // Ranked by cost, as ranked_fit_cost weighs it.
  auto ranked_cost = [](const FormatCandidate& c) { return ranked_fit_cost(c.fit); };
  bool usable = false;
  struct Reading {
    std::vector<std::int64_t> strides;
    double line_ratio = 1;
    std::vector<FormatCandidate> fits;
  } finest;
  for (std::size_t attempt = 0; attempt < chain.size(); ++attempt) {
    strides = strides_of_width.empty() ? std::vector<std::int64_t>{chain[attempt]} : strides_of_width;
    line_ratio = strides.front() <= curve.last() ? ratio_at(strides.front())
                                                 : curve.ratio(line_stride_of(curve, !lines_only));
    // Every format and width with lines at that stride, as the table has
    // them, read from `from` bytes on.
    auto fit_formats = [&](std::int64_t from) {
      std::vector<FormatCandidate> found;
      const Bytes lines = data.subspan(static_cast<std::size_t>(from));
      for (const std::int64_t stride : strides) {
        for (const PixelFormatInfo& info : kPixelFormats) {
          if (fixed.format ? info.format != *fixed.format : !info.probed) continue;
          std::vector<std::int32_t> widths = widths_at_stride(info, stride);
          if (fixed.width)
            std::erase_if(widths, [&](std::int32_t w) { return w != *fixed.width; });
          if (widths.empty()) continue;
          // Lines from the start, where the first frame's luma is: as many as
          // a small frame has, fewer than half of a large one's.
          const std::int64_t luma_end = std::min((size - from) * 6 / 10, stride * kSampledLines);
          const std::int32_t width =
              fixed.width ? widths.front()
                          : width_without_padding(lines, info.format, widths.front(), stride, luma_end, widths);
          FormatFit fit = fit_format(lines, info, width, stride, luma_end);
          // Luma that barely varies is no luma: the high bytes of 10-bit
          // words, or chroma, read as 8-bit samples; nor is luma read as pixel
          // pairs' chroma. The data check still weighs such pairs as given.
          if (fit.valid && fit.spread >= kLeastSpread && !fit.chroma_as_luma) found.push_back({fit, stride});
        }
      }
      return found;
    };
    fits = fit_formats(0);
    // Nothing smooth as luma where the data begins: a header longer than the
    // lines read, whose bytes are unlike any picture's. The formats are read
    // again where the lines begin. So they are where no format of wider
    // samples has valid words on every line read: a header's bytes among
    // them would hide 10-bit samples; those found where the lines begin
    // stand.
    auto wide_valid = [](const std::vector<FormatCandidate>& found) {
      return std::any_of(found.begin(), found.end(), [](const FormatCandidate& c) { return c.fit.every_word_valid; });
    };
    const bool smooth_at_start =
        std::any_of(fits.begin(), fits.end(), [](const FormatCandidate& c) { return c.fit.cost <= kSmoothLuma; });
    if (!smooth_at_start || !wide_valid(fits))
      if (const std::int64_t begin = where_lines_begin(data, strides.front(), curve.baseline()); begin > 0) {
        std::vector<FormatCandidate> again = fit_formats(begin);
        if (!smooth_at_start || wide_valid(again)) fits = std::move(again);
      }
    // Of formats that differ only in depth, the fewest bits that hold the
    // words: the deeper reading stands only where lines hold words above the
    // shallower's largest (lines invalid for both are a header's bytes).
    {
      std::vector<FormatCandidate> kept;
      for (const FormatCandidate& c : fits) {
        const int bits = pixel_format_info(c.fit.format).sample_bits;
        const bool outdone = std::any_of(fits.begin(), fits.end(), [&](const FormatCandidate& o) {
          if (o.stride != c.stride || o.fit.width != c.fit.width || !depth_kin(o.fit.format, c.fit.format))
            return false;
          return bits > pixel_format_info(o.fit.format).sample_bits ? o.fit.invalid_lines <= c.fit.invalid_lines
                                                                    : c.fit.invalid_lines > o.fit.invalid_lines;
        });
        if (!outdone) kept.push_back(c);
      }
      fits = std::move(kept);
    }
    // Read at several strides (a width given), the formats that read no
    // smooth, varying luma at theirs are no rivals of one that does.
    if (strides.size() > 1 && std::any_of(fits.begin(), fits.end(), [](const FormatCandidate& c) {
          return c.fit.cost > 0 && c.fit.cost <= kSmoothLuma;
        }))
      std::erase_if(fits, [](const FormatCandidate& c) { return c.fit.cost <= 0 || c.fit.cost > kSmoothLuma; });
    if (fits.empty()) {
      if (attempt == 0) finest = {strides, line_ratio, fits};
      continue;
    }
    std::sort(fits.begin(), fits.end(), [&](const FormatCandidate& a, const FormatCandidate& b) {
      return ranked_cost(a) < ranked_cost(b);
    });
    // Words valid as wider samples on every line read (10-bit samples' high
    // bytes of 0 to 3, over thousands of words) are that format's: an 8-bit
    // format's bytes almost never are. Where an 8-bit format fits no more
    // than alike, the wider one goes first, and the depth tells them apart.
    auto wide_and_valid = [](const FormatCandidate& c) { return c.fit.every_word_valid; };
    if (pixel_format_info(fits.front().fit.format).sample_bits <= 8)
      if (const auto deep = std::find_if(fits.begin(), fits.end(), wide_and_valid);
          deep != fits.end() && ranked_cost(*deep) < ranked_cost(fits.front()) * kFormatMargin + 0.01)
        std::rotate(fits.begin(), deep, deep + 1);
    const FormatFit& best = fits.front().fit;
    if (best.spread >= 0.01 && best.cost > 0 && best.cost <= kSmoothLuma) {
      usable = true;
      break;
    }
    if (attempt == 0) finest = {strides, line_ratio, fits};
  }
  // None usable: the finest stride's reading says why.
  if (!usable && !finest.strides.empty())
    std::tie(strides, line_ratio, fits) = std::tie(finest.strides, finest.line_ratio, finest.fits);
  if (fits.empty()) {
    verdict.undecided = Undecided::no_lines;
    return verdict;
  }
  const FormatFit& top = fits.front().fit;
  if (top.spread < 0.01) {
    verdict.undecided = Undecided::flat;
    return verdict;
  }
  // Lines along which nothing changes at all (horizontal stripes, a ramp
  // down the picture) repeat at every stride within them: no width shows.
  if (top.cost <= 0) {
    verdict.undecided = Undecided::unvarying_lines;
    return verdict;
  }
  // Lines that repeat, but with nothing along them that is smooth as luma:
  // noise repeated, or not video.
  if (top.cost > kSmoothLuma) {
    verdict.undecided = Undecided::no_lines;
    return verdict;
  }
  // Formats that read the same luma lines as the best (the planar formats of
  // one depth) are told apart by their frames; any other must fit clearly
  // worse.
  auto same_lines = [&](const FormatCandidate& c) {
    return c.stride == fits.front().stride && c.fit.width == top.width &&
           same_luma(c.fit.format, top.format);
  };
  double rival_cost = 1.0;
  std::optional<FormatCandidate> rival;
  for (const FormatCandidate& c : fits)
    if (!same_lines(c)) {
      rival_cost = ranked_cost(c);
      rival = c;
      break;
    }
  const double top_cost = ranked_cost(fits.front());
  // Where two formats fit alike, a name that names the best one's family
  // and not the other's breaks the tie.
  auto format_named = [&](PixelFormat format) {
    return std::any_of(hints.formats.begin(), hints.formats.end(),
                       [&](PixelFormat f) { return same_luma(f, format); });
  };
  const bool fits_clearly = rival_cost >= top_cost * kFormatMargin + 0.01;
  const bool name_decides = !fits_clearly && rival && format_named(top.format) && !format_named(rival->fit.format);
  const bool depth_decides = !fits_clearly && rival && top.every_word_valid &&
                             pixel_format_info(rival->fit.format).sample_bits <= 8;
  const bool format_clear = fits_clearly || name_decides || depth_decides;
  if (name_decides) verdict.name_helped = true;
  const double line_strength = clamp01((kLinesFound - line_ratio) / kLinesFound);
  const double format_strength =
      rival ? clamp01((rival_cost - top_cost) / std::max(rival_cost, 1e-9)) : 1.0;
  auto confidence_of = [&](double height_strength) {
    return clamp01(0.15 + 0.85 * std::cbrt(line_strength * std::max(format_strength, 0.05) *
                                           std::max(height_strength, 0.05)));
  };
  verdict.lines_confidence = confidence_of(1);
  verdict.stride_confidence = line_strength;
  verdict.layout = layout_of(top.format, top.width, 0);
  if (rival) {
    RawLayout other = layout_of(rival->fit.format, rival->fit.width, 0);
    verdict.alternatives.push_back({other, clamp01(1 - rival->fit.cost)});
  }
  if (!format_clear) {
    verdict.undecided = Undecided::format_unclear;
    return verdict;
  }
  verdict.undecided = Undecided::height_unclear;
  verdict.confidence = confidence_of(0);
  if (lines_only) return verdict;

  // Heights for each format of the best family, at the width the lines
  // gave or `pixels_off` pixels from it: the frames chosen, if the evidence
  // holds them against every other reading, with the verdict as it then
  // stands.
  struct FamilyChoice {
    std::vector<Decision> distinct;
    std::optional<std::size_t> chosen;
    ProbeVerdict verdict;
    // Some format of the family showed a height the data alone may decide:
    // seams shown only by frames with bytes left over may be the true
    // frames' ends, read a pixel or two off, and a single frame nearly
    // square may be the frames of a width a pixel off read as one.
    bool any_shown = false;
  };
  // What unrelated samples differ by, measured once for each way of
  // reading samples: the nearby widths weigh the family again.
  std::array<double, 3> unrelated_by_unit{-1, -1, -1};
  auto unrelated_for = [&](const Sampling& sampling) {
    double& kept = unrelated_by_unit[static_cast<std::size_t>(sampling.unit)];
    if (kept < 0) kept = unrelated_of(data, sampling, curve);
    return kept;
  };
  auto weigh_family = [&](std::int32_t pixels_off) {
    FamilyChoice family;
    family.verdict = verdict;
    std::vector<Decision> decisions;
    Readings readings;
    for (const FormatCandidate& found : fits) {
      if (!same_lines(found)) continue;
      const PixelFormatInfo& info = pixel_format_info(found.fit.format);
      FormatCandidate c = found;
      if (pixels_off != 0) {
        // Padded lines hide the width within the padding; elsewhere the
        // width must still read as lines.
        const std::int32_t width = found.fit.width + pixels_off;
        if (info.line_align_pixels > 1 || width <= 0 || width % info.width_multiple != 0) continue;
        c.fit.width = width;
        c.stride = frame_geometry_of(info.format, width, 1).line_stride;
        if (c.stride < curve.first() || c.stride > curve.last() || curve.ratio(c.stride) > kLinesFound) continue;
      }
      // Frames narrower than a thumbnail are decided by a name only (see
      // below): where none gives this width, no height is looked for.
      if (!fixed.width && !fixed.height && decided_by_name_only(c.fit.width, hints)) continue;
      const Sampling sampling = sampling_of(info);
      const LineDifferences lines_apart(data, sampling, c.stride);
      const double unrelated = unrelated_for(sampling);
      auto heights = heights_for(data, total, info, c.fit.width, lines_apart, fixed);
      // Padding shows only in lines read where they begin: after a header,
      // the width within it is found again there.
      const std::vector<std::int32_t> widths = widths_at_stride(info, c.stride);
      auto width_after = [&](std::int32_t width, std::int64_t header) {
        if (header <= 0 || fixed.width || widths.size() < 2) return width;
        const Bytes frames = data.subspan(static_cast<std::size_t>(header));
        const std::int64_t luma_end =
            std::min(static_cast<std::int64_t>(frames.size()) * 6 / 10, c.stride * kSampledLines);
        return width_without_padding(frames, info.format, widths.front(), c.stride, luma_end, widths);
      };
      bool by_name = false;
      const auto best = best_height(heights, data, info, c.fit.width, lines_apart, unrelated, hints, by_name);
      family.verdict.name_helped = family.verdict.name_helped || by_name;
      gather_readings(heights, info, c.fit.width, width_after, unrelated, readings);
      if (!best) continue;
      // A width off the lines' own is taken only where frames, more than
      // one, line up better than a line off, and end in sharp seams or line
      // up clearly (after a header, in stark seams); or fill the input
      // exactly and end in stark seams (a picture moving up or down lines
      // up best a line off); or where one planar frame fills it exactly,
      // its chroma plain after a sharp seam. A size the input's length
      // happens to divide, or one a byte off the true frame's, shows
      // nothing more.
      const bool fills = best->frames && best->header == 0 && best->left_over == 0;
      if (pixels_off != 0 &&
          !(best->frames && *best->frames >= 2 && best->dip_measured && best->dip > 0 &&
            (best->header > 0 ? stark_seams(*best) : best->seams_all_sharp() || best->lines_up())) &&
          !(fills && *best->frames >= 2 && stark_seams(*best)) &&
          !(fills && *best->frames == 1 && best->seams_all_sharp() && chroma_shows(*best, info)))
        continue;
      // Nor where the frame's luma is whole lines of the lines' own width:
      // a picture alike all down its lines repeats at every such size.
      if (pixels_off != 0 &&
          frame_geometry_of(info.format, c.fit.width, best->height).luma_region_bytes() % found.stride == 0)
        continue;
      const RawLayout layout = reading_of(c.fit.format, width_after(c.fit.width, best->header), *best);
      const double seam_strength =
          best->seams_checked > 0 ? clamp01((best->weakest - 1) / (kSeamSpike * 2)) : 0.3;
      decisions.push_back({layout, *best, seam_strength, unrelated});
    }
    // Of the family, the frame whose luma ends first at a sharp seam: a frame
    // with more lines holds the chroma or the next picture as luma.
    std::sort(decisions.begin(), decisions.end(), [](const Decision& a, const Decision& b) {
      if (a.layout.height != b.layout.height) return a.layout.height < b.layout.height;
      // Of one height, the frames far more alike one to the next (the luma of
      // a frame, not its chroma, follows the luma); else the smallest frame:
      // a larger one holds the next picture as chroma, while a smaller one
      // that were wrong would show no seams in the frames after the first.
      const double da = a.evidence.frame_difference, db = b.evidence.frame_difference;
      if (da >= 0 && db >= 0 && (da * 2 < db || db * 2 < da)) return da < db;
      const std::int64_t fa = frame_geometry_of(a.layout.format, a.layout.width, a.layout.height).frame_bytes;
      const std::int64_t fb = frame_geometry_of(b.layout.format, b.layout.width, b.layout.height).frame_bytes;
      if (fa != fb) return fa < fb;
      if (a.evidence.seams_checked != b.evidence.seams_checked)
        return a.evidence.seams_checked > b.evidence.seams_checked;
      return static_cast<int>(a.layout.format) < static_cast<int>(b.layout.format);
    });
    // Layouts that give the same planes are one decision. Frames taller than
    // twice their width (several frames read as one), or wider than four
    // times their height (bands of a picture whose lines repeat every few
    // lines), or narrower than a thumbnail (a pattern that repeats every
    // few pixels), or bytes left over after the last frame with no name to
    // say so (a width a pixel off, a header missed), or a single frame
    // nearly square or taller (video's frames are wider, CIF's and PAL's by
    // 6:5 and more, while two or more frames of a wide picture read as one
    // are about that tall), are not decided by the data alone; nor frames
    // larger than what was read.
    std::vector<Decision> distinct;
    for (const Decision& d : decisions) {
      const bool named = std::any_of(hints.sizes.begin(), hints.sizes.end(), [&](const NameHints::Size& n) {
        return n.width == d.layout.width && n.height == d.layout.height;
      });
      const bool single_tall = d.layout.frames && *d.layout.frames == 1 &&
                               std::int64_t{d.layout.height} * 6 > std::int64_t{d.layout.width} * 5;
      if (!named && (d.layout.height > 2 * d.layout.width || d.layout.width > 4 * d.layout.height ||
                     d.layout.width < kNarrowestDecided || d.layout.left_over_bytes > 0 || single_tall))
        continue;
      // A frame larger than the bytes read was never seen whole.
      if (frame_geometry_of(d.layout.format, d.layout.width, d.layout.height).frame_bytes + d.layout.header_bytes >
          static_cast<std::int64_t>(data.size()))
        continue;
      if (std::none_of(distinct.begin(), distinct.end(),
                       [&](const Decision& o) { return same_planes(o.layout, d.layout); }))
        distinct.push_back(d);
    }
    // Of one height, frames of another format that the first's hold a whole
    // number of, with stark seams as stark_frames_within weighs them and
    // chroma that shows, are the pictures, though the larger frames be
    // more alike one to the next. (Planes read as frames of luma alone show
    // no chroma.)
    if (!distinct.empty()) {
      const Decision& first = distinct.front();
      const auto smaller = std::find_if(distinct.begin() + 1, distinct.end(), [&](const Decision& d) {
        return d.layout.height == first.layout.height &&
               stark_frames_within(d.evidence, frame_bytes_of(d.layout), first.evidence,
                                   frame_bytes_of(first.layout)) &&
               chroma_shows(d.evidence, pixel_format_info(d.layout.format));
      });
      if (smaller != distinct.end()) std::rotate(distinct.begin(), smaller, smaller + 1);
    }
    // Frames whose chroma shows and that end in stark seams far sharper than
    // those of the first, which they hold a whole number of: the first are
    // bands of their pictures or planes (where a picture's edges cross it
    // at a fraction of its height).
    if (!distinct.empty()) {
      const Decision& first = distinct.front();
      const auto holding = std::find_if(distinct.begin() + 1, distinct.end(), [&](const Decision& d) {
        return holds_far_sharper(d, first);
      });
      if (holding != distinct.end()) std::rotate(distinct.begin(), holding, holding + 1);
    }
    family.any_shown = !distinct.empty();
    if (distinct.empty()) return family;
    family.chosen = choose_reading(distinct, readings, hints, curve, family.verdict);
    family.distinct = std::move(distinct);
    return family;
  };
  FamilyChoice family = weigh_family(0);
  // Lines of a picture whose edges slant line up nearly as well a pixel or
  // two off the true width, where frames neither line up nor end in seams:
  // a width that close whose frames alone show is taken, if only one does.
  if (!family.any_shown && !fixed.width && !lines_wrap) {
    std::optional<FamilyChoice> nearby;
    bool several = false;
    for (const std::int32_t pixels_off : {-2, -1, 1, 2}) {
      FamilyChoice other = weigh_family(pixels_off);
      if (!other.chosen) continue;
      several = several || nearby.has_value();
      if (!nearby) nearby = std::move(other);
    }
    if (nearby && !several) family = std::move(*nearby);
  }
  verdict = family.verdict;
  // Still undecided: the widths a pixel or two off are probed whole, each
  // as if given, every format read at its stride for it; one that alone
  // decides is taken. A picture with slanting texture lines up best a pixel
  // off, while its frames fill the input, line up and end in seams only at
  // their true width. Not where the header is fixed: the frames after a
  // header that frames of another width found (read again from there) have
  // it as their start, whatever they are.
  if (!family.chosen && !fixed.width && !fixed.header_bytes && !lines_wrap &&
      pixel_format_info(verdict.layout.format).line_align_pixels <= 1) {
    std::optional<ProbeVerdict> nearby;
    bool several = false;
    for (const std::int32_t pixels_off : {-2, -1, 1, 2}) {
      ProbeConstraints near = fixed;
      near.width = verdict.layout.width + pixels_off;
      if (*near.width <= 0) continue;
      // Nor narrower than a thumbnail, which the name alone decides.
      if (decided_by_name_only(*near.width, hints)) continue;
      ProbeVerdict other = probe(data, total, near, hints, false);
      // Frames a pixel off fill the input after a header of any length:
      // only one the data shows plainly, or none, counts; and after one,
      // neither a single frame (nothing but its own seams shows it) nor
      // several frames of luma alone (the planes of a 4:2:2 or 4:4:4 frame
      // are as large as such frames of nearly its width).
      // Lines that show at that width in the bytes themselves, too.
      if (!other.decided() || other.stride_confidence <= 0) continue;
      if (other.layout.header_bytes > 0 &&
          (!other.header_plain || other.layout.frames == 1 ||
           (luma_alone(pixel_format_info(other.layout.format)) && other.layout.frames > 1)))
        continue;
      // Nor frames whose luma is whole lines of the width the lines gave:
      // frames of that width fill the input as well (334x335 and 335x334).
      if (frame_geometry_of(other.layout.format, other.layout.width, other.layout.height).luma_region_bytes() %
              strides.front() ==
          0)
        continue;
      several = several || nearby.has_value();
      if (!nearby) nearby = std::move(other);
    }
    if (nearby && !several) return *nearby;
  }
  // A size given with the height still unclear: of the formats read at
  // their strides for that width, the one whose frames of that size fill
  // the input exactly is named (gray frames are no yuv420p frames of the
  // same size, v210 frames with bytes left over no yuv422p10le frames that
  // fill it). Where several fill it with other planes (two gray frames are
  // one yuv422p frame), the format is unclear; where none does, the lines'
  // own stands. Of its depth kin, the fewest bits that hold every word.
  if (!family.chosen && fixed.width && fixed.height && total) {
    const std::int64_t header = fixed.header_bytes.value_or(verdict.layout.header_bytes);
    const std::int64_t bytes = static_cast<std::int64_t>(*total) - header;
    std::vector<RawLayout> filling;
    const Bytes frames = data.subspan(static_cast<std::size_t>(std::min<std::int64_t>(header, size)));
    for (const PixelFormatInfo& info : kPixelFormats) {
      if (!info.probed || *fixed.width % info.width_multiple != 0) continue;
      RawLayout l = layout_of(info.format, *fixed.width, *fixed.height);
      // Its lines must read as luma, smooth along them, or hold words valid
      // as its samples on every line read (10-bit words of stripes or of the
      // game of life are no less 10-bit words).
      const std::int64_t line = frame_geometry_of(info.format, *fixed.width, 1).line_stride;
      const std::int64_t luma_end = std::min(static_cast<std::int64_t>(frames.size()) * 6 / 10, line * kSampledLines);
      const FormatFit fit = fit_format(frames, info, *fixed.width, line, luma_end);
      const bool smooth = fit.cost > 0 && fit.cost <= kSmoothLuma && fit.spread >= kLeastSpread && !fit.chroma_as_luma;
      if (!fit.valid || !(smooth || (fit.every_word_valid && fit.invalid_lines == 0))) continue;
      l.header_bytes = header;
      const std::int64_t frame = frame_bytes_of(l);
      if (frame <= 0 || bytes < frame || bytes % frame != 0) continue;
      l.frames = bytes / frame;
      // Depth kin are one reading: their depth is the words' (below).
      if (std::none_of(filling.begin(), filling.end(), [&](const RawLayout& o) {
            return same_planes(o, l) || (depth_kin(o.format, l.format) && o.frames == l.frames);
          }))
        filling.push_back(l);
    }
    if (!filling.empty()) verdict.layout.format = filling.front().format;
    const std::optional<PixelFormat> holding =
        depth_holding(data, verdict.layout.format, header, static_cast<std::int64_t>(data.size()));
    if (holding) verdict.layout.format = *holding;
    if (!holding || filling.size() > 1) {
      verdict.undecided = Undecided::format_unclear;
      if (!filling.empty()) verdict.layout = filling.front();
      std::vector<ScoredLayout> others;
      for (std::size_t i = 1; i < filling.size(); ++i) others.push_back({filling[i], 0});
      verdict.alternatives.insert(verdict.alternatives.begin(), others.begin(), others.end());
    }
  }
  if (!family.chosen) return verdict;
  const std::vector<Decision>& distinct = family.distinct;
  const std::size_t chosen = *family.chosen;
  // The stride and the format were read from the start of the data: after
  // a header of a length that is no whole number of 16 bytes, samples and
  // packed pixels begin elsewhere (a word or a pixel pair a byte or two
  // off reads as another format). They are read again where the frames
  // begin, and only what that reading decides stands.
  if (const std::int64_t header = distinct[chosen].layout.header_bytes; header % 16 != 0) {
    ProbeConstraints after = fixed;
    after.header_bytes = header;
    ProbeVerdict again = probe(data, total, after, hints, false, in_high_bytes);
    if (!again.decided()) again.alternatives.push_back({distinct[chosen].layout, 0});
    return again;
  }
  verdict.undecided = Undecided::none;
  verdict.layout = distinct[chosen].layout;
  {
    const RawLayout& l = verdict.layout;
    const std::int64_t end = l.frames ? l.header_bytes + *l.frames * frame_bytes_of(l)
                                      : static_cast<std::int64_t>(data.size());
    const std::optional<PixelFormat> holding = depth_holding(data, l.format, l.header_bytes, end);
    if (!holding) {
      verdict.undecided = Undecided::format_unclear;
      return verdict;
    }
    verdict.layout.format = *holding;
  }
  verdict.header_plain = verdict.layout.header_bytes > 0 &&
                         header_unlike_lines(distinct[chosen].evidence, distinct[chosen].unrelated);
  verdict.confidence = confidence_of(distinct[chosen].score);
  verdict.name_contradicted = !hints.empty() && hint_contradicted(hints, verdict.layout);
  std::vector<ScoredLayout> others;
  for (std::size_t i = 0; i < distinct.size() && others.size() < 3; ++i)
    if (i != chosen) others.push_back({distinct[i].layout, clamp01(distinct[i].score * verdict.confidence)});
  others.insert(others.end(), verdict.alternatives.begin(), verdict.alternatives.end());
  verdict.alternatives = others;
  return verdict;
}

}  // namespace

ProbeVerdict probe_layout(Bytes data, std::optional<std::uint64_t> total,
                          const ProbeConstraints& fixed, const NameHints& hints) {
  ProbeVerdict verdict = probe(data, total, fixed, hints, false);
  // Lines found but no height: the lines found may be a fraction of a
  // 12-bit picture's (its grain wraps the low bytes round, so that they
  // differ as much a line apart as anywhere), whose high bytes alone hold
  // its lines. Frames of 16-bit words decided there stand, where their
  // lines are a whole number of those the bytes showed; no other format,
  // whose lines the bytes themselves would show.
  if (verdict.undecided == Undecided::height_unclear && !fixed.width) {
    const ProbeVerdict high = probe(data, total, fixed, hints, false, true);
    const std::int64_t found = frame_geometry_of(verdict.layout.format, verdict.layout.width, 1).line_stride;
    const PixelFormatInfo& high_info = pixel_format_info(high.layout.format);
    if (high.decided() && sample_bytes_of(high_info) == 2 && high_info.layout == LumaLayout::first_plane) {
      const std::int64_t lines = frame_geometry_of(high.layout.format, high.layout.width, 1).line_stride;
      if (lines > found && lines % found == 0) return high;
    }
  }
  return verdict;
}

namespace {

// Whether the layout given fits its data well enough that no other can
// contradict it: its lines line up (and no fraction of them lines up as
// well: it does not hold several lines in one), and no format reading
// other luma at its stride fits clearly better. The common case, decided
// without scanning every stride.
bool given_fits_well(Bytes frames, const RawLayout& given) {
  const std::int64_t stride = frame_geometry_of(given.format, given.width, 1).line_stride;
  const std::optional<double> ratio = lines_ratio_at(frames, stride);
  if (!ratio || *ratio > kLinesFound) return false;
  for (std::int64_t d = 2; d <= 4; ++d) {
    if (stride % d != 0) continue;
    const std::optional<double> part = lines_ratio_at(frames, stride / d);
    if (part && *part < *ratio) return false;
  }
  const std::int64_t luma_end =
      std::min(static_cast<std::int64_t>(frames.size()) * 6 / 10, stride * kSampledLines);
  const PixelFormatInfo& mine = pixel_format_info(given.format);
  const FormatFit fit = fit_format(frames, mine, given.width, stride, luma_end, true);
  if (!fit.valid || fit.cost > kSmoothLuma) return false;
  for (const PixelFormatInfo& info : kPixelFormats) {
    if (!info.probed || same_luma(info.format, given.format) || depth_kin(info.format, given.format)) continue;
    for (const std::int32_t width : widths_at_stride(info, stride)) {
      const FormatFit other = fit_format(frames, info, width, stride, luma_end);
      if (other.valid && other.spread >= kLeastSpread && !other.chroma_as_luma &&
          ranked_fit_cost(other) * kFormatMargin < ranked_fit_cost(fit))
        return false;
      break;  // the widest width of a padded format stands for the others
    }
  }
  return true;
}

}  // namespace

DataCheck check_layout(Bytes data, std::optional<std::uint64_t> total, const RawLayout& given) {
  DataCheck check;
  if (!pixel_format_info(given.format).probed) return check;  // taken as given
  const Bytes frames = data.subspan(static_cast<std::size_t>(
      std::min<std::int64_t>(given.header_bytes, static_cast<std::int64_t>(data.size()))));
  if (given_fits_well(frames, given)) return check;
  const ProbeVerdict verdict = probe(data, total, header_only(given.header_bytes), NameHints{}, true);
  const std::int64_t given_stride = frame_geometry_of(given.format, given.width, 1).line_stride;
  const std::optional<double> given_ratio = lines_ratio_at(frames, given_stride);
  if (!given_ratio) return check;  // too few lines of the given width to judge
  // Lines found clearly at a stride whose format may be unsure: enough
  // where the stride given shows no lines at all.
  const bool stride_clear = verdict.stride_confidence >= kClearStride && *given_ratio > kLinesFound;
  const bool lines_known = verdict.undecided == Undecided::none ||
                           verdict.undecided == Undecided::height_unclear ||
                           (verdict.undecided == Undecided::format_unclear && stride_clear);
  if (!lines_known || (verdict.lines_confidence < kRefuseConfidence && !stride_clear)) return check;
  RawLayout found = verdict.layout;
  // The depth is not checked: words that never use a deeper format's top
  // bits read the same as a shallower format's, in the lines read (a dark
  // 12-bit picture's read as 10-bit luma, of any planar kin).
  if (same_luma_but_depth(found.format, given.format)) found.format = given.format;
  const std::int64_t found_stride = frame_geometry_of(found.format, found.width, 1).line_stride;
  // "Lines" a whole number of the given frames long: still frames, which
  // repeat at their size.
  if (given.height > 0 && found_stride % frame_bytes_of(given) == 0) return check;
  // The format given, where it reads the lines found as smooth luma nearly
  // as well: the width alone was wrong.
  const PixelFormatInfo& given_info = pixel_format_info(given.format);
  if (const std::vector<std::int32_t> widths = widths_at_stride(given_info, found_stride);
      !widths.empty() && !same_luma(found.format, given.format)) {
    const std::int64_t luma_end =
        std::min(static_cast<std::int64_t>(frames.size()) * 6 / 10, found_stride * kSampledLines);
    const FormatFit fit = fit_format(frames, given_info, widths.front(), found_stride, luma_end, true);
    const FormatFit theirs =
        fit_format(frames, pixel_format_info(found.format), found.width, found_stride, luma_end);
    if (fit.valid && fit.cost <= kSmoothLuma && fit.spread >= kLeastSpread &&
        ranked_fit_cost(fit) <= ranked_fit_cost(theirs) * kFormatMargin)
      found = layout_of(given.format, widths.front(), 0);
    else if (verdict.undecided == Undecided::format_unclear)
      return check;  // neither the format given nor a clear one reads these lines
  } else if (same_luma(found.format, given.format)) {
    found.format = given.format;  // the same luma lines: named as given
  } else if (verdict.undecided == Undecided::format_unclear) {
    return check;
  }
  // The width and the luma agree: the height is not checked, since a
  // picture's edges can look like a frame's seams.
  if (found.width == given.width && same_luma(found.format, given.format)) return check;
  // The layout given must itself fit worse: its lines must not line up, or
  // hold several of the lines found, or its format read them clearly
  // worse at the same stride.
  // Lines that line up at the stride given as well as at the one found,
  // however grainy along them: a picture whose columns repeat (vertical
  // bars under noise) lines up as well at many strides, the deepest of
  // which is chance. Not where the stride given holds several lines found
  // (two lines of grain apart line up nearly as well as one).
  if (const std::optional<double> found_ratio = lines_ratio_at(frames, found_stride);
      given_stride % found_stride != 0 && found_stride % given_stride != 0 && *given_ratio <= kLinesFound &&
      found_ratio && *given_ratio <= *found_ratio * kFormatMargin)
    return check;
  const std::int64_t luma_end =
      std::min(static_cast<std::int64_t>(frames.size()) * 6 / 10, given_stride * kSampledLines);
  const FormatFit mine = fit_format(frames, given_info, given.width, given_stride, luma_end, true);
  // Lines that line up, read as luma that is smooth along them.
  if (*given_ratio <= kLinesFound && mine.valid && mine.cost <= kSmoothLuma) {
    // Lines found at a multiple of the stride given (lines two apart of an
    // interlaced picture) do not overrule the lines given.
    if (found_stride % given_stride == 0 && found_stride != given_stride) return check;
    if (found_stride == given_stride) {
      // Samples in the high bits of words, every word valid, against 8-bit
      // samples at twice the width: ffmpeg writes 8-bit pictures in p010le
      // with each byte twice, which reads as 8-bit samples in pairs,
      // smoother than any picture's words.
      if (given_info.sample_shift > 0 && mine.every_word_valid && mine.invalid_lines == 0 &&
          pixel_format_info(found.format).sample_bits <= 8)
        return check;
      const FormatFit theirs = fit_format(frames, pixel_format_info(found.format), found.width,
                                          found_stride, luma_end);
      if (ranked_fit_cost(mine) < ranked_fit_cost(theirs) * kFormatMargin) return check;
    } else if (given_stride % found_stride != 0) {
      return check;  // lines at both strides: not clear enough to refuse
    }
  }
  check.contradicted = true;
  check.fits = found;
  return check;
}

}  // namespace tarnwick
