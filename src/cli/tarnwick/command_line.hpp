// Command line and run control: the arguments, the usage text, the choice of
// geometry and input mode, and the exit status.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// The parsed command line. Text fields are passed to the file system unchanged.
struct RunSettings {
  std::string input_filename_prefix;
  std::string input_filename_ext;
  std::string output_file;
  bool hd = true;
  std::int32_t start_frame = 0;
  std::int32_t header_size = 0;
  bool multi_file = false;
  std::int32_t counter_digits = 7;
};

inline constexpr int kMinArguments = 3;
inline constexpr int kMaxArguments = 9;

// Whether a command line of `argc` entries (the program name included) is
// run; any other count prints the usage.
constexpr bool argument_count_accepted(int argc) {
  return argc - 1 >= kMinArguments && argc - 1 <= kMaxArguments;
}

extern const char* const kUsageText;

// Decimal text to integer, never failing: leading white space skipped, one
// optional sign, digits up to the first non-digit; the magnitude wraps modulo
// 2^32 before the sign is applied. Text without digits is 0.
std::int32_t convert_decimal(const char* text);

// Fills RunSettings from argv[1..argc-1]; argc is already known to be valid.
RunSettings parse_run_settings(int argc, const char* const* argv);

// The whole program: returns the process exit status.
int run_tarnwick(int argc, const char* const* argv);

}  // namespace tarnwick
