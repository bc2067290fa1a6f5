// Every variant of the per-frame tally against the reference, on random
// planes of every length around the vector widths and the byte counters'
// flush (255 steps of 16), with limits at and beyond a byte's ends.
#include <gtest/gtest.h>

#include <array>

#include "plane_tally.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

// The reference tally runs first on each mix of plane, limits and compare flag, and the listed
// variants must return an equal tally and leave the same copy of the samples in the previous
// plane's buffer. A comparison with the reference can't show an error both share, so the last test
// pins the reference itself to sums worked out by hand. Seeds are fixed, so a failing length gets
// the same bytes on every run.
TEST(PlaneTally, EveryVariantCountsAsTheReference) {
  std::array<PlaneTallyVariant, 8> variants{};
  const std::size_t listed = plane_tally_8_variants(variants.data(), variants.size());
  // Limits are wider than a sample: with low 256 every byte counts as below, while a limit cut to
  // eight bits would become 0 and count none. With all three at 128, a sample of 128 is neither
  // below nor above, yet counts as dark.
  const TallyLimits limits[] = {{16, 235, 37}, {0, 255, 0}, {1, 254, 255}, {256, 300, 400},
                                {128, 128, 128}};
  std::uint32_t seed = 1;
  // 255 * 16 + 31 leaves one more step of 16 and a tail of 15 after a full run of 255 steps.
  for (const std::size_t count : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                  std::size_t{255 * 16}, std::size_t{255 * 16 + 31},
                                  std::size_t{1920 * 3 + 5}}) {
    const test::Bytes samples = test::random_bytes(count, seed++);
    const test::Bytes previous = test::random_bytes(count, seed++);
    for (const TallyLimits& limit : limits) {
      for (const bool compare : {true, false}) {
        test::Bytes kept = previous;
        const PlaneTally expected = tally_8_reference(samples.data(), kept.data(), compare, count, limit);
        // The copy is due whether or not `compare` is set.
        EXPECT_EQ(kept, samples);  // the copy for the next plane
        for (std::size_t v = 1; v < listed; ++v) {
          // Each run overwrites `kept` with the samples, so without this reset the next variant
          // would find no differences to sum.
          kept = previous;
          EXPECT_EQ(variants[v].run(samples.data(), kept.data(), compare, count, limit), expected)
              << variants[v].name << " " << count << " " << limit.low << "/" << limit.high << "/"
              << limit.dark_most;
          EXPECT_EQ(kept, samples) << variants[v].name << " " << count;
        }
      }
    }
  }
}

// The same for two-byte samples, words of any value.
TEST(PlaneTally, EveryWideVariantCountsAsTheReference) {
  std::array<PlaneTallyVariant, 8> variants{};
  const std::size_t listed = plane_tally_16_variants(variants.data(), variants.size());
  // 70000 lies above any 16-bit word; cut to 16 bits it would be 4464 and split the words.
  const TallyLimits limits[] = {{64, 940, 151}, {0, 65535, 0}, {4096, 60160, 65535}, {70000, 70000, 70000}};
  std::uint32_t seed = 100;
  for (const std::size_t count : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{33},
                                  std::size_t{4096 * 16 + 7}, std::size_t{3 * 4096 * 16}}) {
    // `count` is in samples, so the buffers hold twice as many bytes.
    const test::Bytes samples = test::random_bytes(2 * count, seed++);
    const test::Bytes previous = test::random_bytes(2 * count, seed++);
    for (const TallyLimits& limit : limits) {
      for (const bool compare : {true, false}) {
        test::Bytes kept = previous;
        const PlaneTally expected = tally_16_reference(samples.data(), kept.data(), compare, count, limit);
        for (std::size_t v = 1; v < listed; ++v) {
          kept = previous;
          EXPECT_EQ(variants[v].run(samples.data(), kept.data(), compare, count, limit), expected)
              << variants[v].name << " " << count << " " << limit.low;
          EXPECT_EQ(kept, samples) << variants[v].name << " " << count;
        }
      }
    }
  }
}

// A small plane counted by hand.
TEST(PlaneTally, AHandCountedPlane) {
  const std::uint8_t samples[] = {0, 15, 16, 37, 38, 235, 236, 255};
  std::uint8_t previous[] = {0, 16, 16, 40, 38, 230, 236, 0};
  const PlaneTally t = tally_8_reference(samples, previous, true, 8, TallyLimits{16, 235, 37});
  // In order: least, greatest, sum, below 16 (0, 15), above 235 (236, 255), at most 37 (0, 15, 16,
  // 37), and the summed absolute differences from `previous`.
  EXPECT_EQ(t, (PlaneTally{0, 255, 832, 2, 2, 4, 1 + 3 + 5 + 255}));
  const std::uint16_t words[] = {0, 63, 64, 940, 941, 1023};
  std::uint16_t kept[6] = {};
  const PlaneTally w = tally_16_reference(reinterpret_cast<const std::uint8_t*>(words),
                                          reinterpret_cast<std::uint8_t*>(kept), false, 6,
                                          TallyLimits{64, 940, 151});
  // The last field is 0 because `compare` is false; against the zeroed `kept` the differences
  // would add up to 3031.
  EXPECT_EQ(w, (PlaneTally{0, 1023, 3031, 2, 2, 3, 0}));
}

}  // namespace
}  // namespace tarnwick
