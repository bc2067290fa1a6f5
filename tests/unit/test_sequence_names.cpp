#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "file_layer.hpp"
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

// Which names a directory listing may give are files of a pattern, and
// their numbers: only as the pattern spells the number (at least N digits
// for %0Nd, printf's own spelling for %d), and, where the file system takes
// names in any case (Windows), the text around the number in any case too,
// since F5.UYVY is the file f5.uyvy there.
TEST(CounterPatternMatches, NamesAsThePatternSpellsThem) {
  struct Case {
    const char* pattern;
    const char* name;
    std::optional<std::int64_t> number;  // empty: not a file of the pattern
    bool by_case = false;  // a file of the pattern only where names ignore case
  };
  const Case cases[] = {
      {"f%d.uyvy", "f5.uyvy", 5},
      {"f%d.uyvy", "f0.uyvy", 0},
      {"f%d.uyvy", "f05.uyvy", std::nullopt},
      {"f%d.uyvy", "f.uyvy", std::nullopt},
      {"f%d.uyvy", "f-5.uyvy", std::nullopt},
      {"f%d.uyvy", "f5.uyvyx", std::nullopt},
      {"f%d.uyvy", "F5.UYVY", 5, true},
      {"f%d.uyvy", "f5.UyVy", 5, true},
      {"f%d.uyvy", "F05.UYVY", std::nullopt, true},
      {"dir/Clip_%04d.v", "clip_0007.V", 7, true},
      {"dir/Clip_%04d.v", "Clip_0007.v", 7},
      {"dir/Clip_%04d.v", "Clip_12345.v", 12345},
      {"dir/Clip_%04d.v", "Clip_007.v", std::nullopt},
      {"dir/Clip_%04d.v", "Clip_00007.v", std::nullopt},
      {"%d", "9223372036854775807", INT64_MAX},
      {"%d", "9223372036854775808", std::nullopt},  // past any number a run reaches
  };
  for (const Case& c : cases) {
    CounterPattern pattern;
    ASSERT_EQ(pattern.parse(c.pattern), CounterPattern::Parse::counter) << c.pattern;
    // A number and whether it is wanted, kept apart: GCC's mingw build
    // warns falsely of an optional read uninitialized at -O3.
    const bool wanted = c.number.has_value() && !(c.by_case && !kFileNamesIgnoreCase);
    const std::int64_t want = c.number.value_or(-1);
    std::int64_t number = -1;
    const bool matched = pattern.matches(c.name, number);
    EXPECT_EQ(matched, wanted) << c.pattern << " " << c.name;
    if (matched && wanted) {
      EXPECT_EQ(number, want) << c.pattern << " " << c.name;
    }
  }
}

TEST(SameNameSpelling, BytesOrAsciiCaseAsThePlatformTakesNames) {
  EXPECT_TRUE(same_name_spelling("f5.uyvy", "f5.uyvy"));
  EXPECT_TRUE(same_name_spelling("", ""));
  EXPECT_FALSE(same_name_spelling("f5.uyvy", "f5.uyv"));
  EXPECT_FALSE(same_name_spelling("f5.uyvy", "f6.uyvy"));
  EXPECT_EQ(same_name_spelling("F5.UYVY", "f5.uyvy"), kFileNamesIgnoreCase);
  EXPECT_EQ(same_name_spelling("AZ", "az"), kFileNamesIgnoreCase);
  // Only the letters fold: '@' and '[' lie beside 'A' and 'Z', '`' and '{'
  // beside 'a' and 'z'.
  EXPECT_FALSE(same_name_spelling("@[", "`{"));
  EXPECT_FALSE(same_name_spelling("\xC9", "\xE9"));  // beyond ASCII: bytes as they are
}

}  // namespace
}  // namespace tarnwick
