#include <gtest/gtest.h>

#include <optional>

#include "input_modes.hpp"

namespace tarnwick {
namespace {

struct NameCase {
  std::string prefix;
  std::int64_t counter;
  std::int32_t digits;
  std::optional<std::string> name;  // empty: the counter does not fit
};

class SequenceFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SequenceFileName, PadsTheCounterToItsWidth) {
  const NameCase& c = GetParam();
  std::string name = "stale contents";
  const bool fits = sequence_file_name(c.prefix, c.counter, c.digits, ".uyvy", name);
  EXPECT_EQ(fits, c.name.has_value()) << c.counter << " in width " << c.digits;
  if (fits && c.name) {
    EXPECT_EQ(name, *c.name);
  }
}

const std::string kLongPrefix(120, 'p');

INSTANTIATE_TEST_SUITE_P(
    Table, SequenceFileName,
    ::testing::Values(
        NameCase{"input", 20123, 7, "input0020123.uyvy"},
        NameCase{"input", 7, 7, "input0000007.uyvy"},
        NameCase{"input", 0, 1, "input0.uyvy"},
        NameCase{"input", 20123, 5, "input20123.uyvy"},  // exact fit: no zeros
        NameCase{"input", 20123, 4, std::nullopt},       // too narrow
        NameCase{"input", 0, 0, std::nullopt},           // width 0 holds nothing
        NameCase{"input", 5, -3, std::nullopt},          // negative width acts as 0
        NameCase{"input", -5, 7, "input00000-5.uyvy"},   // zeros go before the sign
        NameCase{"input", -5, 2, "input-5.uyvy"},
        NameCase{"input", -5, 1, std::nullopt},
        NameCase{"", 1, 3, "001.uyvy"},
        NameCase{kLongPrefix, 42, 7, kLongPrefix + "0000042.uyvy"},  // never truncated
        NameCase{"i", 1, 100, "i" + std::string(99, '0') + "1.uyvy"},
        NameCase{"i", 1, 255, "i" + std::string(254, '0') + "1.uyvy"},
        NameCase{"i", 1, 256, std::nullopt},             // wider than any file name
        NameCase{"i", 1, 2147483647, std::nullopt},
        NameCase{"i", 2147483648LL, 10, "i2147483648.uyvy"}));  // past the 32-bit range

}  // namespace
}  // namespace tarnwick
