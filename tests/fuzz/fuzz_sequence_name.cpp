// Fuzzes sequence file naming: 8 bytes of counter, 4 bytes of width, then
// prefix and extension split at the first NUL. A name must be prefix +
// counter text + extension with the counter text exactly `counter_digits`
// long: '0's, then the decimal counter. It must be refused exactly when the
// decimal text does not fit or the width is outside 0..255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input_modes.hpp"

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  std::int64_t counter = 0;
  std::int32_t digits = 0;
  std::memcpy(&counter, data, 8);
  std::memcpy(&digits, data + 8, 4);
  // Small widths are the interesting ones; fold most inputs into -8..300.
  if (data[8] & 1) digits = static_cast<std::int32_t>(static_cast<std::uint32_t>(digits) % 309u) - 8;
  const std::string rest(reinterpret_cast<const char*>(data + 12), size - 12);
  const std::size_t split = rest.find('\0');
  const std::string prefix = rest.substr(0, split);
  const std::string extension = split == std::string::npos ? "" : rest.substr(split + 1);

  const std::string decimal = std::to_string(counter);
  const bool fits = digits >= 0 && digits <= 255 && decimal.size() <= static_cast<std::size_t>(digits);
  std::string built = "stale contents";
  const bool named = tarnwick::sequence_file_name(prefix, counter, digits, extension, built);
  check(named == fits);
  if (!named) return 0;
  const std::string* name = &built;
  const auto width = static_cast<std::size_t>(digits);
  check(name->size() == prefix.size() + width + extension.size());
  check(name->compare(0, prefix.size(), prefix) == 0);
  check(name->compare(prefix.size() + width, std::string::npos, extension) == 0);
  const std::string counter_text = name->substr(prefix.size(), width);
  const std::size_t zeros = width - decimal.size();
  check(counter_text.find_first_not_of('0') >= zeros);
  check(counter_text.compare(zeros, std::string::npos, decimal) == 0);
  return 0;
}
