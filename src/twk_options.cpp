/*
 * Turns a twk command line into a Parsed value: run with its settings, help, version, or a usage
 * error with its message. One table, kFlags, drives the help text, getopt's option lists and the
 * wording of the messages, so these agree when a row changes. parse_arguments loops over
 * getopt_long, finds the row for each code it returns, checks and stores the value, and tests for
 * missing or conflicting arguments only once the whole line is read. The scan uses getopt's global
 * state, so two scans must not run at the same time.
 */
#include "twk_options.hpp"

#include <getopt.h>

#include <limits>
#include <vector>

namespace tarnwick::twk {

namespace {

// Used in messages only; parse_number keeps to the same limit through its overflow checks.
constexpr std::int64_t kMaxNumber = std::numeric_limits<std::int64_t>::max();

// "a, b or c" (separator ", ") or "a|b|c" (separator "|") from a table's names.
template <typename Table>
std::string names_of(const Table& table, const char* separator) {
  std::string text;
  const std::size_t count = std::size(table);
  for (std::size_t i = 0; i < count; ++i) {
    // The last name gets " or " in front unless the separator is "|", so two names give "a or b"
    // with no comma.
    if (i > 0) text += std::string(separator) == "|" ? "|" : i + 1 == count ? " or " : ", ";
    text += table[i].name;
  }
  return text;
}

// These two have the signature the choices column of kFlags needs: the help calls them with "|",
// the error messages with ", ".
std::string pixel_format_names(const char* separator) { return names_of(kPixelFormats, separator); }
std::string output_format_names(const char* separator) { return names_of(kOutputFormats, separator); }

// Columns: flag, short name (0 for none), long name, value name, choices, help. A null value name
// means the option takes no value; an empty one means it takes a value whose name is made by
// choices. Rows print in this order in the help. Short names must differ from each other and from
// ':' and '?', which getopt returns for its own purposes.
constexpr FlagSpec kFlags[] = {
    {Flag::size, 's', "size", "SIZE", nullptr,
     "frame size: hd (1920x1080), sd (720x576) or WIDTHxHEIGHT\n"
     "(width even, 2-16384; height 1-16384); required\n"},
    {Flag::output, 'o', "output", "FILE", nullptr,
     "the output file, - for standard output; required\n"},
    {Flag::header, 0, "header", "BYTES", nullptr,
     "bytes before the frames, in every file of a sequence\n"
     "(default 0)\n"},
    {Flag::start, 0, "start", "N", nullptr,
     "the first frame of a container, or the first number of\n"
     "a sequence (default: the first frame; the lowest number\n"
     "present)\n"},
    {Flag::frames, 0, "frames", "N", nullptr, "convert at most N frames\n"},
    {Flag::pixel_format, 'p', "pixel-format", "", pixel_format_names,
     "the order of the bytes of a pixel: UYVY (default) or\n"
     "YUYV (luma first, as Linux cameras deliver it)\n"},
    {Flag::format, 'f', "format", "", output_format_names,
     "the output format (default: by the output's extension,\n"
     ".y4m or .pgm; raw otherwise): raw Y planes, YUV4MPEG2\n"
     "(gray, sized, playable) or binary PGM pictures\n"},
    {Flag::rate, 0, "rate", "N[:D]", nullptr, "frames per second in a y4m header (default 25:1)\n"},
    {Flag::overwrite, 'y', "overwrite", nullptr, nullptr, "replace an existing output file\n"},
    {Flag::quiet, 'q', "quiet", nullptr, nullptr, "no progress line and no warnings\n"},
    {Flag::verbose, 'v', "verbose", nullptr, nullptr, "a summary line at the end\n"},
    {Flag::help, 'h', "help", nullptr, nullptr, "this help\n"},
    {Flag::version, 'V', "version", nullptr, nullptr, "the version\n"},
};

// getopt's code of a flag: its short name, or a number past every character.
int code_of(std::size_t index) {
  // A row without a short name gets 256 plus its index: header, at index 2, becomes 258. That
  // cannot collide with a character, nor with the 1 that getopt returns for a positional argument.
  return kFlags[index].short_name != 0 ? kFlags[index].short_name : 256 + static_cast<int>(index);
}

// The option as the user wrote it, for messages.
std::string option_text(const FlagSpec& flag) { return std::string("--") + flag.long_name; }

std::string value_name(const FlagSpec& flag) {
  return flag.choices != nullptr ? flag.choices("|") : std::string(flag.value);
}

std::string build_help() {
  std::string text =
      "usage: twk [OPTIONS] INPUT -o OUTPUT\n"
      "\n"
      "Writes the luma (Y) planes of packed UYVY (or YUYV) 4:2:2 frames into one\n"
      "raw Y-only file, a YUV4MPEG2 or PGM file, or one file per frame.\n"
      "\n"
      "INPUT is a container file (a header, then frames back to back), - for\n"
      "standard input, or a numbered sequence of one-frame files named with one\n"
      "printf-style counter: f%04d.uyvy reads f0000.uyvy, f0001.uyvy, ...;\n"
      "f%d.uyvy reads f9.uyvy, then f10.uyvy (%% is a percent sign).\n"
      "\n"
      "Options:\n";
  // Width of the left column, where the descriptions start.
  constexpr std::size_t kHelpColumn = 23;
  const std::string indent(kHelpColumn, ' ');
  for (const FlagSpec& flag : kFlags) {
    std::string left = "  ";
    if (flag.short_name != 0) {
      left.push_back('-');
      left.push_back(flag.short_name);
      left.append(", ");
    } else {
      left.append("    ");
    }
    left.append("--").append(flag.long_name);
    if (flag.value != nullptr) left.append(" ").append(value_name(flag));
    // At least two spaces must separate the option from its description. "  -s, --size SIZE" is 17
    // characters and is padded to 23; a left part longer than 21 gets a line of its own, and the
    // description starts on the next one, indented.
    if (left.size() + 2 <= kHelpColumn)
      left.append(kHelpColumn - left.size(), ' ');
    else
      left.append("\n").append(indent);
    const std::string_view help = flag.help;
    for (std::size_t start = 0; start < help.size();) {
      // Every help text in the table must end with a newline. Without one, find returns npos,
      // adding 1 wraps it to 0, and the loop would start over without end.
      const std::size_t end = help.find('\n', start) + 1;
      text.append(start == 0 ? left : indent).append(help.substr(start, end - start));
      start = end;
    }
  }
  text +=
      "\n"
      "Exit status: 0 when frames were converted and the input ended normally\n"
      "(its end, the end of the sequence, or --frames reached), 1 when the run\n"
      "failed, 2 for a usage error (nothing opened or created).\n"
      "\n"
      "A counter in the output name (frame%04d.pgm) writes one file per frame,\n"
      "numbered by the frame's own number.\n"
      "\n"
      "Examples:\n"
      "  twk -s hd --header 1024 capture.uyvy -o capture.y\n"
      "  twk -s sd 'seq/f%07d.uyvy' --start 20123 -o out.y\n"
      "  zstd -dc capture.uyvy.zst | twk -s hd --header 1024 - -o capture.y\n"
      "  twk -s hd clip.uyvy -o clip.y4m && ffplay clip.y4m\n"
      "  twk -s hd clip.uyvy --start 100 --frames 1 -o f100.pgm\n";
  return text;
}

// Decimal digits only, within [minimum, kMaxNumber].
bool parse_number(const char* text, std::int64_t minimum, std::int64_t& value) {
  // The loop below would accept an empty string as 0, so it is refused first; this also catches
  // the missing part in "25:" or "x576".
  if (*text == '\0') return false;
  std::int64_t result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Each step is checked, so a number past the 64-bit range is refused rather than wrapped.
    // Signs and spaces already failed the digit test; leading zeros are accepted.
    if (__builtin_mul_overflow(result, 10, &result) ||
        __builtin_add_overflow(result, *p - '0', &result))
      return false;
  }
  if (result < minimum) return false;
  // Written only on success, so a caller's default survives a refused text.
  value = result;
  return true;
}

bool parse_side(const std::string& text, std::int32_t& side) {
  std::int64_t value = 0;
  // At most five characters, leading zeros included: "00720" is 720, "000720" is refused. The
  // value then also fits the 32-bit side.
  if (text.size() > 5 || !parse_number(text.c_str(), 1, value) || value > kMaxFrameSide)
    return false;
  side = static_cast<std::int32_t>(value);
  return true;
}

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// getopt's view of the table, built once.
struct GetoptTable {
  // The entries point to the long names in kFlags, which live as long as the program.
  std::vector<option> options;
  std::string short_options;
};

const GetoptTable& getopt_table() {
  static const GetoptTable table = [] {
    GetoptTable t;
    // "-": positional arguments come back in order, wherever they stand (and
    // whatever POSIXLY_CORRECT says); ":": a missing value is told apart.
    t.short_options = "-:";
    for (std::size_t i = 0; i < std::size(kFlags); ++i) {
      const FlagSpec& flag = kFlags[i];
      t.options.push_back(option{flag.long_name, flag.value != nullptr ? required_argument : no_argument,
                                 nullptr, code_of(i)});
      // With the current table the string becomes "-:s:o:p:f:yqvhV"; a colon after a letter means
      // that option needs a value.
      if (flag.short_name != 0) {
        t.short_options += flag.short_name;
        if (flag.value != nullptr) t.short_options += ':';
      }
    }
    // getopt_long finds the end of the array by this all-zero entry.
    t.options.push_back(option{nullptr, 0, nullptr, 0});
    return t;
  }();
  return table;
}

// What is wrong with an option getopt did not take: a long option that is
// unknown or an ambiguous abbreviation, a value given to a long option that
// takes none, or an unknown short option (perhaps in a bundle like -wq,
// where `last` is not the option's own word).
std::string unknown_option_problem(const std::string& last, int short_option) {
  if (last.rfind("--", 0) == 0 && last.size() > 2 && last[2] != '=') {
    const std::size_t equals = last.find('=');
    // For "--quiet=1" the equals sign is at 7, so 5 characters from position 2 give "quiet".
    const std::string name = last.substr(2, equals == std::string::npos ? equals : equals - 2);
    std::vector<std::string> candidates;
    for (const FlagSpec& flag : kFlags) {
      if (name == flag.long_name) {
        if (flag.value == nullptr && equals != std::string::npos)
          return "option --" + name + " takes no value";
        // An exact name replaces prefix matches collected before it, so it is not reported as
        // ambiguous.
        candidates = {flag.long_name};
        break;
      }
      // Abbreviations match by prefix: "--ver" collects verbose and version, and the message lists
      // both.
      if (std::string(flag.long_name).rfind(name, 0) == 0) candidates.emplace_back(flag.long_name);
    }
    if (candidates.size() > 1) {
      std::string list;
      for (const std::string& candidate : candidates) list += (list.empty() ? "--" : ", --") + candidate;
      return "ambiguous option " + quoted("--" + name) + " (" + list + ")";
    }
    if (candidates.size() == 1 && equals != std::string::npos)
      return "option --" + candidates[0] + " takes no value";
    // getopt gives an unknown long option no short one.
    if (short_option == 0) return "unknown option " + quoted("--" + name);
  }
  if (short_option == 0) return "unknown option " + quoted(last.substr(0, last.find('=')));
  // In "--quiet -wq" getopt is still inside the bundle when it refuses w, so last is "--quiet";
  // the letter in short_option gives the right name, -w.
  return "unknown option " + quoted(std::string("-") + static_cast<char>(short_option));
}

}  // namespace

// Built during static initialization. The choices functions read kPixelFormats and kOutputFormats
// at that time, so those tables must already hold their values, as compile-time constants do.
const std::string kHelpText = build_help();

std::span<const FlagSpec> flag_table() { return kFlags; }

std::string parse_size(const std::string& text, std::int32_t& width, std::int32_t& height) {
  const std::string name = lower(text);
  if (name == "hd") {
    width = 1920;
    height = 1080;
    return {};
  }
  if (name == "sd") {
    width = 720;
    height = 576;
    return {};
  }
  // A bare 1 or 0 gets a message of its own that points to the named sizes.
  if (name == "1" || name == "0")
    return "invalid value " + quoted(text) +
           " for --size: sizes are named: use -s hd for 1920x1080 or -s sd for 720x576";
  const std::size_t x = name.find('x');
  std::int32_t w = 0;
  std::int32_t h = 0;
  // Splits at the first x: "1920x1080" gives 1920 and 1080, while a second x fails as a non-digit.
  // The width must be even because packed 4:2:2 stores pixels in pairs that share their chroma.
  if (x == std::string::npos || !parse_side(name.substr(0, x), w) ||
      !parse_side(name.substr(x + 1), h) || w % 2 != 0)
    return "invalid value " + quoted(text) +
           " for --size: use hd, sd or WIDTHxHEIGHT (width even, 2-16384; height 1-16384)";
  // Both sides are stored together, after every check, so a refused size leaves the caller's
  // values alone.
  width = w;
  height = h;
  return {};
}

Parsed parse_arguments(int argc, char* const* argv) {
  Parsed parsed;
  Settings& s = parsed.settings;
  // Returns a copy of parsed that still holds the settings read so far; callers must look at
  // action before using them.
  const auto usage_error = [&](std::string problem) {
    parsed.action = Parsed::Action::usage_error;
    parsed.problem = std::move(problem);
    return parsed;
  };
  std::vector<std::string> inputs;
  bool size_given = false;
  bool output_given = false;
  bool help = false;
  bool version = false;
  ::opterr = 0;  // the messages are our own
  ::optind = 0;  // a fresh scan, also when called again
  for (;;) {
    int index = -1;
    const GetoptTable& table = getopt_table();
    const int code =
        ::getopt_long(argc, argv, table.short_options.c_str(), table.options.data(), &index);
    // -1 comes at the end of the arguments or at "--", which getopt has then stepped past.
    if (code == -1) {
      // After "--", every argument is positional.
      while (::optind < argc) inputs.emplace_back(argv[::optind++]);
      break;
    }
    // A lone "-" also arrives here, as the name for standard input.
    if (code == 1) {  // a positional argument, in its place among the options
      inputs.emplace_back(::optarg);
      continue;
    }
    if (code == ':') {
      // mingw-w64's getopt_long also reports a value given to an option
      // that takes none (--quiet=1) this way; glibc reports it as unknown.
      const std::string given = argv[::optind - 1];
      if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos)
        return usage_error(unknown_option_problem(given, ::optopt));
      return usage_error("option " + quoted(given) + " needs a value");
    }
    const FlagSpec* found = nullptr;
    for (std::size_t i = 0; i < std::size(kFlags); ++i)
      if (code_of(i) == code) found = &kFlags[i];
    // getopt's '?' matches no row, so whatever it refused ends up here.
    if (found == nullptr) return usage_error(unknown_option_problem(argv[::optind - 1], ::optopt));
    const FlagSpec& flag = *found;
    const std::string value = ::optarg != nullptr ? ::optarg : "";
    const auto invalid = [&](const std::string& use) {
      return usage_error("invalid value " + quoted(value) + " for " + option_text(flag) + ": " +
                         use);
    };
    std::int64_t number = 0;
    // A repeated option replaces the earlier value: "-s hd -s sd" gives 720x576.
    switch (flag.flag) {
      case Flag::size: {
        const std::string problem = parse_size(value, s.width, s.height);
        if (!problem.empty()) return usage_error(problem);
        size_given = true;
        break;
      }
      case Flag::output:
        s.output = value;
        output_given = true;
        break;
      case Flag::header:
      case Flag::start:
        if (!parse_number(value.c_str(), 0, number))
          return invalid("use a whole number from 0 to " + std::to_string(kMaxNumber));
        if (flag.flag == Flag::header) s.header = number;
        else s.start = number;
        break;
      case Flag::frames:
        if (!parse_number(value.c_str(), 1, number))
          return invalid("use a whole number from 1 to " + std::to_string(kMaxNumber));
        s.frames = number;
        break;
      case Flag::pixel_format: {
        const std::optional<PixelFormat> format = pixel_format_named(value);
        // Calls choices without a null check, so the rows for pixel-format and format must have
        // one.
        if (!format) return invalid("use " + flag.choices(", "));
        s.pixel_format = *format;
        break;
      }
      case Flag::format: {
        const std::optional<OutputFormat> format = output_format_named(value);
        if (!format) return invalid("use " + flag.choices(", "));
        s.format = *format;
        break;
      }
      case Flag::rate: {
        // "30000:1001" splits at 5 into 30000 and 1001. Without a colon the whole value is the
        // numerator and the denominator stays 1.
        const std::size_t colon = value.find(':');
        std::int64_t numerator = 0;
        std::int64_t denominator = 1;
        const std::string first = value.substr(0, colon);
        if (!parse_number(first.c_str(), 1, numerator) || numerator > INT32_MAX ||
            (colon != std::string::npos &&
             (!parse_number(value.c_str() + colon + 1, 1, denominator) ||
              denominator > INT32_MAX)))
          return invalid("use N or N:D, whole numbers from 1 to 2147483647");
        s.rate = std::pair{numerator, denominator};
        break;
      }
      case Flag::overwrite:
        s.overwrite = true;
        break;
      case Flag::quiet:
        s.quiet = true;
        break;
      case Flag::verbose:
        s.verbose = true;
        break;
      case Flag::help:
        help = true;
        break;
      case Flag::version:
        version = true;
        break;
    }
  }
  // Tested after the scan: --help works without input, output or size, but a bad option anywhere
  // on the line is still a usage error. Help wins over version.
  if (help) {
    parsed.action = Parsed::Action::help;
    return parsed;
  }
  if (version) {
    parsed.action = Parsed::Action::version;
    return parsed;
  }
  if (inputs.empty()) return usage_error("no input given (see twk --help)");
  if (inputs.size() > 1)
    return usage_error("more than one input given (" + quoted(inputs[0]) + " and " +
                       quoted(inputs[1]) +
                       "): name a numbered sequence with a counter, e.g. f%04d.uyvy");
  s.input = inputs[0];
  if (s.input.empty()) return usage_error("the input name is empty");
  // A separate flag tells a missing -o from one given an empty name, which the next check reports.
  if (!output_given) return usage_error("no output given: use -o FILE, or -o - for standard output");
  if (s.output.empty()) return usage_error("the output name is empty");
  if (!size_given) return usage_error("no frame size given: use -s hd, -s sd or -s WIDTHxHEIGHT");
  // Must follow the output checks, since without -f the format comes from the output name. "-f raw
  // --rate 30" is refused here.
  if (s.rate && output_format(s) != OutputFormat::y4m)
    return usage_error("--rate applies to y4m output only (use -f y4m or a .y4m name)");
  parsed.action = Parsed::Action::run;
  return parsed;
}

OutputFormat output_format(const Settings& settings) {
  // An explicit -f wins over the name: "-f raw -o clip.y4m" writes raw planes.
  if (settings.format) return *settings.format;
  return output_format_of_file_name(settings.output);
}

}  // namespace tarnwick::twk
