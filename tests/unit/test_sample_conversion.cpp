// The conversions of 10-bit samples into output byte layouts: every variant
// this CPU runs against the reference, byte for byte, also on words above
// 1023 (which every target but the raw words clamps), and the references
// against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "sample_conversion.hpp"
#include "test_data.hpp"

namespace tarnwick {
namespace {

using test::Bytes;

struct Target {
  SampleTarget target;
  const char* name;
  std::size_t out_bytes_per_sample;
};
constexpr Target kTargets[] = {{SampleTarget::eight_bits, "8 bits", 1},
                               {SampleTarget::big_endian_10, "10 big-endian", 2},
                               {SampleTarget::little_endian_10, "10 little-endian", 2},
                               {SampleTarget::little_endian_16, "16 little-endian", 2}};

std::vector<SampleConversion> variants_of(SampleTarget target) {
  std::array<SampleConversion, 16> variants{};
  const std::size_t count = sample_conversions(target, variants.data(), variants.size());
  return {variants.begin(), variants.begin() + static_cast<std::ptrdiff_t>(count)};
}

Bytes host_order(const std::vector<std::uint16_t>& samples) {
  Bytes bytes(2 * samples.size());
  if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

TEST(SampleConversion, TheReferenceComesFirst) {
  for (const Target& t : kTargets) {
    const auto variants = variants_of(t.target);
    ASSERT_FALSE(variants.empty()) << t.name;
    EXPECT_STREQ(variants.front().name, "reference") << t.name;
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_GE(variants.size(), 2u) << t.name << ": no fast variant";
#endif
  }
}

// The kinds of samples the variants are held to: random words of all 16
// bits (values above 1023 must round and clamp by the formula too), random
// 10-bit values, and words drawn from the edges, where a clamp or a signed
// comparison would go wrong: around 1023, 0x7FFF/0x8000 and 0xFFFF.
enum class Samples { any_word, ten_bits, edges };

TEST(SampleConversion, EveryVariantMatchesTheReferenceByteForByte) {
  constexpr std::uint16_t kEdges[] = {0,      1,      2,      1021,   1022,   1023,   1024,
                                      1025,   1100,   2047,   4095,   0x7FFE, 0x7FFF, 0x8000,
                                      0x8001, 0xFC00, 0xFFFD, 0xFFFE, 0xFFFF};
  std::vector<std::size_t> counts;
  for (std::size_t n = 0; n <= 130; ++n) counts.push_back(n);
  for (std::size_t n : {255u, 256u, 257u, 1000u, 1920u, 4097u, 65537u}) counts.push_back(n);
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kFill = 0xA5;
  std::uint32_t seed = 1;
  for (const Target& t : kTargets) {
    const auto variants = variants_of(t.target);
    const auto reference = variants.front().run;
    for (const std::size_t count : counts) {
      for (const Samples kind : {Samples::any_word, Samples::ten_bits, Samples::edges}) {
        for (const std::size_t in_offset : {0u, 1u, 3u}) {
          for (const std::size_t out_offset : {0u, 1u, 2u}) {
            Bytes samples = test::random_bytes(in_offset + 2 * count, seed++);
            // In the host's byte order, whatever it is.
            if (kind != Samples::any_word)
              for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t v;
                std::memcpy(&v, samples.data() + in_offset + 2 * i, 2);
                v = kind == Samples::ten_bits ? static_cast<std::uint16_t>(v & 0x3FF)
                                              : kEdges[v % std::size(kEdges)];
                std::memcpy(samples.data() + in_offset + 2 * i, &v, 2);
              }
            const std::size_t out_bytes = t.out_bytes_per_sample * count;
            Bytes expected(out_offset + out_bytes + kGuard, kFill);
            reference(samples.data() + in_offset, expected.data() + out_offset, count);
            ASSERT_EQ(Bytes(expected.end() - kGuard, expected.end()), Bytes(kGuard, kFill));
            for (const SampleConversion& variant : variants) {
              Bytes actual(expected.size(), kFill);
              variant.run(samples.data() + in_offset, actual.data() + out_offset, count);
              ASSERT_EQ(actual, expected)
                  << t.name << " " << variant.name << " count " << count << " samples "
                  << static_cast<int>(kind)
                  << " offsets " << in_offset << "/" << out_offset;
            }
          }
        }
      }
    }
  }
}

// The scan for words above 1023: every variant agrees with the reference
// on words within 10 bits (false) and with one word above them at any
// position, counts around every vector width, unaligned; and on random and
// edge words.
TEST(SampleScan, EveryVariantAgreesWithTheReference) {
  std::array<SampleScan, 8> scans{};
  const std::size_t count_of_scans = sample_scans(scans.data(), scans.size());
  ASSERT_GE(count_of_scans, 1u);
  EXPECT_STREQ(scans[0].name, "reference");
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_GE(count_of_scans, 2u) << "no fast variant";
#endif
  const auto put = [](Bytes& bytes, std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
  std::uint32_t seed = 500;
  for (std::size_t count = 0; count <= 200; ++count) {
    for (const std::size_t offset : {0u, 1u}) {
      Bytes samples = test::random_bytes(offset + 2 * count, seed++);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, &samples[offset + 2 * i], 2);
        put(samples, offset + 2 * i, static_cast<std::uint16_t>(v & 0x3FF));
      }
      if (count > 0) put(samples, offset, 1023);  // the largest value is within
      for (std::size_t n = 0; n < count_of_scans; ++n)
        ASSERT_FALSE(scans[n].run(samples.data() + offset, count)) << scans[n].name << " " << count;
      for (std::size_t at = 0; at < count; ++at) {
        for (const std::uint16_t above : {std::uint16_t{1024}, std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
          Bytes one = samples;
          put(one, offset + 2 * at, above);
          for (std::size_t n = 0; n < count_of_scans; ++n)
            ASSERT_TRUE(scans[n].run(one.data() + offset, count))
                << scans[n].name << " count " << count << " at " << at << " word " << above;
        }
      }
    }
  }
  // Long runs of random words (almost surely above) and of 10-bit values.
  for (const std::size_t count : {1920u, 4097u, 65537u}) {
    const Bytes random = test::random_bytes(2 * count, seed++);
    Bytes within = random;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, &within[2 * i], 2);
      put(within, 2 * i, static_cast<std::uint16_t>(v & 0x3FF));
    }
    for (std::size_t n = 0; n < count_of_scans; ++n) {
      EXPECT_EQ(scans[n].run(random.data(), count), samples_above_10_bits_reference(random.data(), count))
          << scans[n].name;
      EXPECT_FALSE(scans[n].run(within.data(), count)) << scans[n].name;
    }
  }
}

// Each variant against values worked out by hand: the 8-bit rounding at its
// steps and its clamp (1022 would round to 256), the 10-bit clamp at 1023
// in both byte orders, the raw words kept whatever they hold.
TEST(SampleConversion, KnownValues) {
  const std::vector<std::uint16_t> values = {0,    1,      2,      5,      6,      512,
                                             1016, 1017,   1018,   1021,   1022,   1023,
                                             1024, 0x0102, 0x8000, 0xFFFD, 0xFFFE, 0xFFFF};
  const Bytes eight = {0,   0,   1,   1,   2,  128, 254, 254, 255,
                       255, 255, 255, 255, 65, 255, 255, 255, 255};
  Bytes big, little_clamped, little;
  for (const std::uint16_t v : values) {
    const std::uint16_t c = v > 1023 ? 1023 : v;
    big.insert(big.end(), {static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c & 0xFF)});
    little_clamped.insert(little_clamped.end(),
                          {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)});
    little.insert(little.end(),
                  {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
  }
  // Written out for the words above 1023, so that the loop above is checked too.
  ASSERT_EQ(Bytes(big.begin() + 22, big.begin() + 26), (Bytes{0x03, 0xFF, 0x03, 0xFF}));  // 1023, 1024
  ASSERT_EQ(Bytes(little.end() - 2, little.end()), (Bytes{0xFF, 0xFF}));
  ASSERT_EQ(Bytes(little_clamped.end() - 2, little_clamped.end()), (Bytes{0xFF, 0x03}));
  // Long enough to reach every vector loop: the values repeated.
  std::vector<std::uint16_t> input;
  std::vector<std::pair<SampleTarget, Bytes>> want = {{SampleTarget::eight_bits, {}},
                                                      {SampleTarget::big_endian_10, {}},
                                                      {SampleTarget::little_endian_10, {}},
                                                      {SampleTarget::little_endian_16, {}}};
  for (int repeat = 0; repeat < 9; ++repeat) {
    input.insert(input.end(), values.begin(), values.end());
    for (auto& [target, bytes] : want) {
      const Bytes& one = target == SampleTarget::eight_bits       ? eight
                         : target == SampleTarget::big_endian_10    ? big
                         : target == SampleTarget::little_endian_10 ? little_clamped
                                                                    : little;
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
  }
  const Bytes samples = host_order(input);
  for (const Target& t : kTargets) {
    const Bytes& expected =
        std::find_if(want.begin(), want.end(), [&](const auto& w) { return w.first == t.target; })->second;
    for (const SampleConversion& variant : variants_of(t.target)) {
      Bytes out(expected.size(), 0x5A);
      variant.run(samples.data(), out.data(), input.size());
      EXPECT_EQ(out, expected) << t.name << " " << variant.name;
    }
  }
}

}  // namespace
}  // namespace tarnwick
