// Fuzzes twk's command line and its counter patterns. The input is split at
// NUL bytes into up to 12 arguments for the parser; the first argument is
// also read as a counter pattern, and every pattern's names are checked to
// read back as the numbers that made them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sequence_names.hpp"
#include "pixel_formats.hpp"
#include "twk_options.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_pattern(const std::string& text) {
  tarnwick::CounterPattern pattern;
  if (pattern.parse(text) != tarnwick::CounterPattern::Parse::counter ||
      !pattern.counter_in_file_name())
    return;
  for (const std::int64_t number : {std::int64_t{0}, std::int64_t{7}, std::int64_t{123456789},
                                    std::int64_t{999999999999999999}}) {
    std::string name;
    check(pattern.name(number, name));
    const std::string file_name = name.substr(pattern.directory().size());
    std::int64_t read_back = -1;
    check(pattern.matches(file_name, read_back));
    check(read_back == number);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"twk"};
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() <= 12; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto parsed = tarnwick::twk::parse_arguments(static_cast<int>(arguments.size()), argv.data());
  using Action = tarnwick::twk::Parsed::Action;
  if (parsed.action == Action::usage_error) check(!parsed.problem.empty());
  if (parsed.action == Action::run) {
    const auto& s = parsed.settings;
    // Without -s the size comes from a y4m input, when the run opens it.
    if (s.size_given) {
      check(s.width >= 1 && s.width <= 16384 &&
            s.width % tarnwick::pixel_format_info(s.pixel_format).width_multiple == 0);
      check(s.height >= 1 && s.height <= 16384);
    }
    check(s.header >= 0 && (!s.start || *s.start >= 0) && (!s.frames || *s.frames >= 1));
    // --probe names its inputs and writes nothing; a conversion names an
    // input and an output, or statistics, or both.
    if (s.probe)
      check(!s.probe_inputs.empty() && s.output.empty() && !s.stats);
    else
      check(!s.input.empty() && (!s.output.empty() || (s.stats && !s.stats->empty())));
    check(!s.black_pixel || (*s.black_pixel >= 0 && *s.black_pixel <= 1));
    check(!s.black_ratio || (*s.black_ratio >= 0 && *s.black_ratio <= 1));
    check(!s.freeze_noise || (*s.freeze_noise >= 0 && *s.freeze_noise <= 1));
    check(!s.rate || (s.rate->first >= 1 && s.rate->first <= 2147483647 && s.rate->second >= 1 &&
                      s.rate->second <= 2147483647));
  }
  check_pattern(arguments.size() > 1 ? arguments[1] : std::string());
  return 0;
}
