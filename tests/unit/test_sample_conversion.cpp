// The conversions of 10-bit samples into output byte layouts: every variant
// this CPU runs against the reference, byte for byte, and the references
// against values worked out by hand.
#include <gtest/gtest.h>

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
                               {SampleTarget::big_endian_16, "16 big-endian", 2},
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

// Random samples of all 16 bits (values above 1023 must round and clamp by
// the formula too) and of 10 bits; counts around every vector width and
// long ones; unaligned input and output; the output pre-filled, with a guard
// after it that must stay as it was.
TEST(SampleConversion, EveryVariantMatchesTheReferenceByteForByte) {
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
      for (const bool ten_bits : {false, true}) {
        for (const std::size_t in_offset : {0u, 1u, 3u}) {
          for (const std::size_t out_offset : {0u, 1u, 2u}) {
            Bytes samples = test::random_bytes(in_offset + 2 * count, seed++);
            if (ten_bits)  // clear the top 6 bits of each sample, whatever the host's byte order
              for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t v;
                std::memcpy(&v, samples.data() + in_offset + 2 * i, 2);
                v &= 0x3FF;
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
                  << t.name << " " << variant.name << " count " << count << " ten bits " << ten_bits
                  << " offsets " << in_offset << "/" << out_offset;
            }
          }
        }
      }
    }
  }
}

// Each variant against values worked out by hand: the 8-bit rounding at its
// steps and its clamp (1022 would round to 256), the byte orders.
TEST(SampleConversion, KnownValues) {
  const std::vector<std::uint16_t> values = {0,    1,      2,      5,      6,      512,
                                             1016, 1017,   1018,   1021,   1022,   1023,
                                             1024, 0x0102, 0x8000, 0xFFFD, 0xFFFE, 0xFFFF};
  const Bytes eight = {0,   0,   1,   1,   2,  128, 254, 254, 255,
                       255, 255, 255, 255, 65, 255, 255, 255, 255};
  Bytes big, little;
  for (const std::uint16_t v : values) {
    big.insert(big.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)});
    little.insert(little.end(),
                  {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
  }
  // Long enough to reach every vector loop: the values repeated.
  std::vector<std::uint16_t> input;
  Bytes want_eight, want_big, want_little;
  for (int repeat = 0; repeat < 9; ++repeat) {
    input.insert(input.end(), values.begin(), values.end());
    want_eight.insert(want_eight.end(), eight.begin(), eight.end());
    want_big.insert(want_big.end(), big.begin(), big.end());
    want_little.insert(want_little.end(), little.begin(), little.end());
  }
  const Bytes samples = host_order(input);
  for (const Target& t : kTargets) {
    const Bytes& want = t.target == SampleTarget::eight_bits      ? want_eight
                        : t.target == SampleTarget::big_endian_16 ? want_big
                                                                  : want_little;
    for (const SampleConversion& variant : variants_of(t.target)) {
      Bytes out(want.size(), 0x5A);
      variant.run(samples.data(), out.data(), input.size());
      EXPECT_EQ(out, want) << t.name << " " << variant.name;
    }
  }
}

}  // namespace
}  // namespace tarnwick
