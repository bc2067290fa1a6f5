/*
 * Checks how command-line text turns into run settings, at two levels. A table of strings first
 * fixes what convert_decimal returns for each. The later tests then pass whole argument lists
 * through parse(), which builds an argc/argv pair for parse_run_settings, and compare the
 * resulting fields. Numeric and flag arguments are expected to follow the same conversion rules as
 * the table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "command_line.hpp"

namespace tarnwick {
namespace {

struct DecimalCase {
  const char* text;
  std::int32_t value;
};

class ConvertDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ConvertDecimal, FollowsTheDocumentedRules) {
  // The quotes around the text make an empty or white-space case visible in a failure message.
  EXPECT_EQ(convert_decimal(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertDecimal,
    ::testing::Values(
        DecimalCase{"345", 345}, DecimalCase{"0", 0}, DecimalCase{"", 0},
        DecimalCase{" \t\n\v\f\r42", 42},      // every white-space character is skipped
        DecimalCase{"+7", 7}, DecimalCase{"-1", -1}, DecimalCase{"-0", 0},
        DecimalCase{"12abc", 12},              // trailing text ignored
        DecimalCase{"abc", 0}, DecimalCase{"x", 0}, DecimalCase{"+", 0},
        DecimalCase{"--5", 0}, DecimalCase{"+-5", 0}, DecimalCase{" - 5", 0},
        DecimalCase{"0x1F", 0},                // no hexadecimal
        DecimalCase{"3.9", 3}, DecimalCase{"1e3", 1},
        DecimalCase{"007", 7},                 // no octal either
        DecimalCase{"2147483647", 2147483647},
        DecimalCase{"2147483648", -2147483647 - 1},  // wraps into the sign bit
        DecimalCase{"-2147483648", -2147483647 - 1},
        DecimalCase{"4294967295", -1}, DecimalCase{"4294967296", 0},
        DecimalCase{"4294967297", 1},          // wrap past 2^32
        DecimalCase{"-4294967297", -1},        // the sign applies after the wrap
        DecimalCase{"99999999999999999999", 1661992959}));  // 10^20 - 1 mod 2^32

// Takes the list by value so the program name can go in front: three arguments give an argc of 4.
RunSettings parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "Tarnwick");
  return parse_run_settings(static_cast<int>(arguments.size()), arguments.data());
}

TEST(ParseRunSettings, ThreeArgumentsTakeEveryDefault) {
  const RunSettings s = parse({"input", ".uyvy", "output.y"});
  EXPECT_EQ(s.input_filename_prefix, "input");
  EXPECT_EQ(s.input_filename_ext, ".uyvy");
  EXPECT_EQ(s.output_file, "output.y");
  EXPECT_TRUE(s.hd);
  EXPECT_EQ(s.start_frame, 0);
  EXPECT_EQ(s.header_size, 0);
  EXPECT_FALSE(s.multi_file);
  EXPECT_EQ(s.counter_digits, 7);
}

// Each optional value differs from its default, so a field left unset fails; the ninth argument
// must change nothing.
TEST(ParseRunSettings, EveryPositionLandsInItsField) {
  const RunSettings s = parse({"p", "e", "o", "0", "20123", "1024", "1", "9", "ignored"});
  EXPECT_FALSE(s.hd);
  EXPECT_EQ(s.start_frame, 20123);
  EXPECT_EQ(s.header_size, 1024);
  EXPECT_TRUE(s.multi_file);
  EXPECT_EQ(s.counter_digits, 9);
}

TEST(ParseRunSettings, FlagsAreTrueForAnyNonZeroValue) {
  EXPECT_FALSE(parse({"p", "e", "o", "abc"}).hd);
  EXPECT_TRUE(parse({"p", "e", "o", "7"}).hd);
  EXPECT_TRUE(parse({"p", "e", "o", "-1"}).hd);
  // The fillers 1, 0, 0 are needed to reach the seventh position.
  EXPECT_TRUE(parse({"p", "e", "o", "1", "0", "0", "5"}).multi_file);
  EXPECT_FALSE(parse({"p", "e", "o", "1", "0", "0", "x"}).multi_file);
  EXPECT_TRUE(parse({"p", "e", "o", "4294967296"}).hd == false);  // wraps to 0
}

// Percent sequences must not act as formats, and an empty argument still holds its position.
TEST(ParseRunSettings, TextArgumentsAreKeptByteForByte) {
  const RunSettings s = parse({" a%s\xff", "", "%n"});
  EXPECT_EQ(s.input_filename_prefix, " a%s\xff");
  EXPECT_EQ(s.input_filename_ext, "");
  EXPECT_EQ(s.output_file, "%n");
}

}  // namespace
}  // namespace tarnwick
