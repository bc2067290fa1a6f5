/*
 * Builds the file names of a numbered sequence and reads numbers back out of them. A pattern is
 * first parsed into the text before and after its counter; naming joins those parts around a
 * number, and matching takes them off again, then rebuilds the name to confirm its spelling.
 */
#include "sequence_names.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "file_layer.hpp"

namespace tarnwick {

bool sequence_file_name(const std::string& prefix, std::int64_t counter, std::int32_t counter_digits,
                        const std::string& extension, std::string& name) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%" PRId64, counter);
  // A counter wider than its field is refused before the name is touched, which also keeps the
  // padding count from going negative: 7 in 4 digits gives 0007, 12345 gives false.
  if (counter_digits > kMaxCounterDigits || length > counter_digits) return false;
  name.assign(prefix);
  name.append(static_cast<std::size_t>(counter_digits - length), '0');
  name.append(digits, static_cast<std::size_t>(length));
  name.append(extension);
  return true;
}

CounterPattern::Parse CounterPattern::parse(const std::string& text) {
  before_.clear();
  after_.clear();
  width_ = 0;
  bool counter = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string& into = counter ? after_ : before_;
    if (text[i] != '%') {
      into += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      into += '%';
      ++i;
      continue;
    }
    // %d or %0Nd: N from 1 to the widest counter a name can carry.
    std::size_t j = i + 1;
    std::int32_t width = 0;
    if (j < text.size() && text[j] == '0') {
      ++j;
      const std::size_t digits_start = j;
      // Takes at most four digits, so the width cannot overflow; a fifth is left for the test for
      // d, which refuses it.
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - digits_start < 4)
        width = width * 10 + (text[j++] - '0');
      if (j == digits_start || width < 1 || width > kMaxCounterDigits) return Parse::invalid;
    }
    if (j >= text.size() || text[j] != 'd') return Parse::invalid;
    if (counter) return Parse::several_counters;
    counter = true;
    width_ = width;
    i = j;
  }
  // Reached only when the whole text parsed. From out/f%04d.v come the directory out/, its
  // separator kept, and the file prefix f.
  const std::size_t slash = before_.find_last_of(kDirectorySeparators);
  directory_ = slash == std::string::npos ? std::string() : before_.substr(0, slash + 1);
  file_prefix_ = slash == std::string::npos ? before_ : before_.substr(slash + 1);
  counter_in_file_name_ = after_.find_first_of(kDirectorySeparators) == std::string::npos;
  return counter ? Parse::counter : Parse::no_counter;
}

bool CounterPattern::name(std::int64_t number, std::string& name) const {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%" PRId64, number);
  name.assign(before_);
  // The width is a minimum: at %04d, 7 becomes 0007 and 12345 stays whole.
  if (length < width_) name.append(static_cast<std::size_t>(width_ - length), '0');
  name.append(digits, static_cast<std::size_t>(length));
  name.append(after_);
  return true;
}

bool CounterPattern::matches(const std::string& file_name, std::int64_t& number) const {
  // The text around the counter as the file system compares names: in any
  // case where names ignore it (see same_name_spelling).
  const std::string_view name_text(file_name);
  // Demanding a longer name leaves at least one character for the counter and keeps prefix and
  // suffix from overlapping.
  if (file_name.size() <= file_prefix_.size() + after_.size() ||
      !same_name_spelling(name_text.substr(0, file_prefix_.size()), file_prefix_) ||
      !same_name_spelling(name_text.substr(file_name.size() - after_.size()), after_))
    return false;
  const std::string digits =
      file_name.substr(file_prefix_.size(), file_name.size() - file_prefix_.size() - after_.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  // In a counter of zeros alone the search finds nothing; the minimum turns that into the length,
  // so the value stays 0.
  const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.size());
  std::int64_t value = 0;
  for (std::size_t i = significant; i < digits.size(); ++i)
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, digits[i] - '0', &value))
      return false;  // past any number a run reaches
  // Only the spelling the pattern writes: f%04d.v matches f0007.v, not f7.v.
  std::string spelled;
  (void)name(value, spelled);
  // The rebuilt name starts with the directory, which the given last component lacks, so it is cut
  // off first.
  if (!same_name_spelling(std::string_view(spelled).substr(directory_.size()), name_text))
    return false;
  number = value;
  return true;
}

}  // namespace tarnwick
