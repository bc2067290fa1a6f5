// Fuzzes the command-line conversion. The input is split at NUL bytes into
// up to 10 arguments; the settings are checked against an independent model
// of the decimal conversion, computed in 64-bit arithmetic and reduced
// modulo 2^32.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.hpp"

namespace {

// Skips leading whitespace, takes one optional sign, then reads digits up to the first other
// character. Text with no digits there gives 0, so "-x" and "" are both 0.
std::int32_t model_decimal(const std::string& text) {
  std::size_t p = 0;
  while (p < text.size() && std::string(" \t\n\v\f\r").find(text[p]) != std::string::npos) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  std::uint64_t magnitude = 0;  // kept below 2^32 after every digit
  // With magnitude below 2^32, times ten plus nine stays far inside 64 bits, so reducing after
  // each digit loses nothing.
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p)
    magnitude = (magnitude * 10 + static_cast<std::uint64_t>(text[p] - '0')) % (1ull << 32);
  const std::int64_t signed_value = negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude);
  // The cast adds 2^64 to a negative value, a multiple of 2^32, so the remainder stays right: -1
  // becomes 4294967295, which the next step maps back to -1.
  const auto reduced = static_cast<std::uint64_t>(signed_value) % (1ull << 32);
  return reduced >= (1ull << 31) ? static_cast<std::int32_t>(static_cast<std::int64_t>(reduced) - (1ll << 32))
                                 : static_cast<std::int32_t>(reduced);
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"Tarnwick"};
  std::string current;
  // The program name takes one slot, so the loop stops at ten real arguments, one above the
  // accepted maximum of nine.
  for (std::size_t i = 0; i < size && arguments.size() <= 10; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // Bytes after the last NUL form an argument even when empty: "a", NUL gives "a" and "".
  if (size > 0 && arguments.size() <= 10) arguments.push_back(current);

  std::vector<const char*> argv;
  // These pointers borrow from arguments, which must not change from here on.
  for (const auto& a : arguments) argv.push_back(a.c_str());
  const int argc = static_cast<int>(argv.size());
  const int count = argc - 1;
  check(tarnwick::argument_count_accepted(argc) == (count >= 3 && count <= 9));
  if (!tarnwick::argument_count_accepted(argc)) return 0;

  const tarnwick::RunSettings s = tarnwick::parse_run_settings(argc, argv.data());
  check(s.input_filename_prefix == arguments[1]);
  check(s.input_filename_ext == arguments[2]);
  check(s.output_file == arguments[3]);
  // The default applies only to a missing argument; an empty one converts to 0.
  auto number = [&](int position, std::int32_t absent) {
    return count >= position ? model_decimal(arguments[static_cast<std::size_t>(position)]) : absent;
  };
  check(s.hd == (number(4, 1) != 0));
  check(s.start_frame == number(5, 0));
  check(s.header_size == number(6, 0));
  check(s.multi_file == (number(7, 0) != 0));
  check(s.counter_digits == number(8, 7));
  for (int position = 4; position <= count; ++position)
    check(tarnwick::convert_decimal(arguments[static_cast<std::size_t>(position)].c_str()) ==
          number(position, 0));
  return 0;
}
