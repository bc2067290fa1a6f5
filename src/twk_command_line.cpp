/*
 * Turns the words of a command line into one conversion run, and its outcome into messages and an
 * exit status. parse_arguments fills a Settings without opening a file; run then resolves counters
 * in names, allocates buffers, checks the output, builds a RunPlan and hands it to run_sequence or
 * run_container. During the run TwkMessages receives the events: it reports output trouble at once
 * but stores an input failure, which judge_sequence_end or judge_container_end weighs afterwards
 * against the number of planes written. Progress shares stderr with the messages.
 */
#include "twk_command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "file_layer.hpp"
#include "frame_conversion.hpp"
#include "input_modes.hpp"

#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "unknown"
#endif

namespace tarnwick::twk {

// Sizes, limits, defaults and exit codes are written out here as plain text, while parse_size,
// parse_arguments and stream_header hold their own copies, so a change on one side needs the other
// too. A percent sign stands as it is: the text is printed with fputs, not as a printf format.
const char* const kHelpText =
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
    "Options:\n"
    "  -s, --size SIZE      frame size: hd (1920x1080), sd (720x576) or WIDTHxHEIGHT\n"
    "                       (width even, 2-16384; height 1-16384); required\n"
    "  -o, --output FILE    the output file, - for standard output; required\n"
    "      --header BYTES   bytes before the frames, in every file of a sequence\n"
    "                       (default 0)\n"
    "      --start N        the first frame of a container, or the first number of\n"
    "                       a sequence (default: the first frame; the lowest number\n"
    "                       present)\n"
    "      --frames N       convert at most N frames\n"
    "  -p, --pixel-format uyvy|yuyv\n"
    "                       the order of the bytes of a pixel: UYVY (default) or\n"
    "                       YUYV (luma first, as Linux cameras deliver it)\n"
    "  -f, --format raw|y4m|pgm\n"
    "                       the output format (default: by the output's extension,\n"
    "                       .y4m or .pgm; raw otherwise): raw Y planes, YUV4MPEG2\n"
    "                       (gray, sized, playable) or binary PGM pictures\n"
    "      --rate N[:D]     frames per second in a y4m header (default 25:1)\n"
    "  -y, --overwrite      replace an existing output file\n"
    "  -q, --quiet          no progress line and no warnings\n"
    "  -v, --verbose        a summary line at the end\n"
    "  -h, --help           this help\n"
    "  -V, --version        the version\n"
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

namespace {

// 2^63 - 1, or 9223372036854775807: the largest value --header, --start and --frames take, and the
// one named in their error messages.
constexpr std::int64_t kMaxNumber = std::numeric_limits<std::int64_t>::max();

// A name in quotes, its control characters written as \xHH, so that a
// message stays on one line and sends nothing to the terminal.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    // As unsigned char, bytes from 0x80 up, as in UTF-8 names, stay above 0x20 and pass unchanged;
    // as a signed char they would be negative and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      result += escaped;
    } else {
      result += c;
    }
  }
  return result + "'";
}

// Decimal digits only, within [minimum, kMaxNumber].
bool parse_number(const char* text, std::int64_t minimum, std::int64_t& value) {
  // An empty text would otherwise skip the loop and count as 0, so that --start= would be
  // accepted.
  if (*text == '\0') return false;
  std::int64_t result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // The builtins report a result that does not fit instead of wrapping: 9223372036854775807 is
    // taken, 9223372036854775808 fails at the addition of its last digit.
    if (__builtin_mul_overflow(result, 10, &result) ||
        __builtin_add_overflow(result, *p - '0', &result))
      return false;
  }
  if (result < minimum) return false;
  value = result;
  return true;
}

// A side is 1 to kMaxFrameSide in at most five characters: 00720 is read as 720, while 000720 is
// refused for its length. The range is checked before the cast, so nothing is cut off in 32 bits.
bool parse_side(const std::string& text, std::int32_t& side) {
  std::int64_t value = 0;
  if (text.size() > 5 || !parse_number(text.c_str(), 1, value) || value > kMaxFrameSide)
    return false;
  side = static_cast<std::int32_t>(value);
  return true;
}

// ASCII letters alone are changed, whatever the locale, which is enough for the option values and
// extensions compared here; other bytes stay.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Sets `chosen` to the choice `value` names, in any case; false for none.
template <typename Choice>
bool pick(const std::string& value,
          std::initializer_list<std::pair<const char*, Choice>> choices, Choice& chosen) {
  for (const auto& [name, choice] : choices) {
    if (lower(value) == name) {
      chosen = choice;
      return true;
    }
  }
  return false;
}

// Codes for the options without a short form begin at 256, above any value of an unsigned char, so
// none can be mistaken for an option letter or for the 1 that marks a positional argument.
enum LongOnly { kHeader = 256, kStart, kFrames, kRate };

// The last column is what getopt_long returns, so a long option and its letter reach the same case
// in parse_arguments. The row of zeros ends the table for getopt_long, and loops over the table
// here must skip that row because its name is null.
const option kOptions[] = {
    {"size", required_argument, nullptr, 's'},
    {"output", required_argument, nullptr, 'o'},
    {"header", required_argument, nullptr, kHeader},
    {"start", required_argument, nullptr, kStart},
    {"frames", required_argument, nullptr, kFrames},
    {"pixel-format", required_argument, nullptr, 'p'},
    {"format", required_argument, nullptr, 'f'},
    {"rate", required_argument, nullptr, kRate},
    {"overwrite", no_argument, nullptr, 'y'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// "-": positional arguments come back in order, wherever they stand (and
// whatever POSIXLY_CORRECT says); ":": a missing value is told apart.
constexpr const char* kShortOptions = "-:s:o:p:f:yqvhV";

// The option as the user wrote it, for messages.
std::string option_text(int code) {
  for (const option& o : kOptions)
    if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
  return std::string("-") + static_cast<char>(code);
}

// What is wrong with an option getopt did not take: a long option that is
// unknown or an ambiguous abbreviation, a value given to a long option that
// takes none, or an unknown short option (perhaps in a bundle like -wq,
// where `last` is not the option's own word).
std::string unknown_option_problem(const std::string& last, int short_option) {
  if (last.rfind("--", 0) == 0 && last.size() > 2 && last[2] != '=') {
    const std::size_t equals = last.find('=');
    const std::string name = last.substr(2, equals == std::string::npos ? equals : equals - 2);
    std::vector<std::string> candidates;
    for (const option& o : kOptions) {
      if (o.name == nullptr) continue;
      // A full name ends the search at once, so that it is not called ambiguous if it also begins
      // a longer name.
      if (name == o.name) {
        if (o.has_arg == no_argument && equals != std::string::npos)
          return "option --" + name + " takes no value";
        candidates = {o.name};
        break;
      }
      if (std::string(o.name).rfind(name, 0) == 0) candidates.emplace_back(o.name);
    }
    // --s is the beginning of both size and start, so the message lists --size, --start.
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
  return "unknown option " + quoted(std::string("-") + static_cast<char>(short_option));
}

}  // namespace

// An empty result means success; otherwise the text is the whole message for the user, and the two
// sides are left as they were. 1920X1080 is lowered and split at the x into 1920 and 1080;
// 1921x1080 fails for its odd width, as two neighbouring pixels share their chroma in 4:2:2.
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
  if (name == "1" || name == "0")
    return "invalid value " + quoted(text) +
           " for --size: sizes are named: use -s hd for 1920x1080 or -s sd for 720x576";
  const std::size_t x = name.find('x');
  std::int32_t w = 0;
  std::int32_t h = 0;
  // With a second x, as in 10x20x30, the rest after the first is 20x30, which parse_side refuses
  // for its x.
  if (x == std::string::npos || !parse_side(name.substr(0, x), w) ||
      !parse_side(name.substr(x + 1), h) || w % 2 != 0)
    return "invalid value " + quoted(text) +
           " for --size: use hd, sd or WIDTHxHEIGHT (width even, 2-16384; height 1-16384)";
  width = w;
  height = h;
  return {};
}

// Scans all the words first and checks afterwards what is missing or does not fit together, since
// options may stand in any order. The scan stops at the first bad value; of an option given twice,
// the later value holds. -h and -V need neither input nor size, but a bad option before or after
// them is still a usage error.
Parsed parse_arguments(int argc, char* const* argv) {
  Parsed parsed;
  Settings& s = parsed.settings;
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
    const int code = ::getopt_long(argc, argv, kShortOptions, kOptions, &index);
    if (code == -1) {
      // After "--", every argument is positional.
      while (::optind < argc) inputs.emplace_back(argv[::optind++]);
      break;
    }
    if (code == 1) {  // a positional argument, in its place among the options
      inputs.emplace_back(::optarg);
      continue;
    }
    const std::string value = ::optarg != nullptr ? ::optarg : "";
    std::int64_t number = 0;
    switch (code) {
      case 's': {
        const std::string problem = parse_size(value, s.width, s.height);
        if (!problem.empty()) return usage_error(problem);
        size_given = true;
        break;
      }
      case 'o':
        s.output = value;
        output_given = true;
        break;
      case kHeader:
      case kStart:
        // Zero is a valid header length and a valid first number, while --frames below starts at
        // 1, since a run limited to no frames could convert nothing.
        if (!parse_number(value.c_str(), 0, number))
          return usage_error("invalid value " + quoted(value) + " for " + option_text(code) +
                             ": use a whole number from 0 to " + std::to_string(kMaxNumber));
        if (code == kHeader) s.header = number;
        else s.start = number;
        break;
      case kFrames:
        if (!parse_number(value.c_str(), 1, number))
          return usage_error("invalid value " + quoted(value) +
                             " for --frames: use a whole number from 1 to " +
                             std::to_string(kMaxNumber));
        s.frames = number;
        break;
      case 'p':
        if (!pick(value, {{"uyvy", PixelFormat::uyvy}, {"yuyv", PixelFormat::yuyv}},
                  s.pixel_format))
          return usage_error("invalid value " + quoted(value) +
                             " for --pixel-format: use uyvy or yuyv");
        break;
      case 'f': {
        OutputFormat format = OutputFormat::raw;
        if (!pick(value,
                  {{"raw", OutputFormat::raw}, {"y4m", OutputFormat::y4m}, {"pgm", OutputFormat::pgm}},
                  format))
          return usage_error("invalid value " + quoted(value) +
                             " for --format: use raw, y4m or pgm");
        s.format = format;
        break;
      }
      case kRate: {
        const std::size_t colon = value.find(':');
        std::int64_t numerator = 0;
        std::int64_t denominator = 1;
        // When there is no colon, substr up to npos takes the whole value and the denominator
        // stays 1. 30000:1001 gives the pair 30000 and 1001; 25: is refused because parse_number
        // takes no empty text.
        const std::string first = value.substr(0, colon);
        if (!parse_number(first.c_str(), 1, numerator) || numerator > INT32_MAX ||
            (colon != std::string::npos &&
             (!parse_number(value.c_str() + colon + 1, 1, denominator) ||
              denominator > INT32_MAX)))
          return usage_error("invalid value " + quoted(value) +
                             " for --rate: use N or N:D, whole numbers from 1 to 2147483647");
        s.rate = std::pair{numerator, denominator};
        break;
      }
      case 'y':
        s.overwrite = true;
        break;
      case 'q':
        s.quiet = true;
        break;
      case 'v':
        s.verbose = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case ':': {
        // mingw-w64's getopt_long also reports a value given to an option
        // that takes none (--quiet=1) this way; glibc reports it as unknown.
        const std::string given = argv[::optind - 1];
        if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos)
          return usage_error(unknown_option_problem(given, ::optopt));
        return usage_error("option " + quoted(given) + " needs a value");
      }
      default:
        return usage_error(unknown_option_problem(argv[::optind - 1], ::optopt));
    }
  }
  if (help) {
    parsed.action = Parsed::Action::help;
    return parsed;
  }
  if (version) {
    parsed.action = Parsed::Action::version;
    return parsed;
  }
  if (inputs.empty()) return usage_error("no input given (see twk --help)");
  // An unquoted wildcard that the shell expands arrives here as several inputs; the message names
  // the first two and shows the counter form that takes a sequence.
  if (inputs.size() > 1)
    return usage_error("more than one input given (" + quoted(inputs[0]) + " and " +
                       quoted(inputs[1]) +
                       "): name a numbered sequence with a counter, e.g. f%04d.uyvy");
  s.input = inputs[0];
  if (s.input.empty()) return usage_error("the input name is empty");
  if (!output_given) return usage_error("no output given: use -o FILE, or -o - for standard output");
  if (s.output.empty()) return usage_error("the output name is empty");
  if (!size_given) return usage_error("no frame size given: use -s hd, -s sd or -s WIDTHxHEIGHT");
  // Checked after the scan because the format may come from -f or from the extension of a later
  // -o.
  if (s.rate && output_format(s) != OutputFormat::y4m)
    return usage_error("--rate applies to y4m output only (use -f y4m or a .y4m name)");
  parsed.action = Parsed::Action::run;
  return parsed;
}

// An explicit -f wins over the extension. The name is lowered before the comparison, so OUT.Y4M is
// y4m, and it is taken as typed, so frame%04d.pgm is pgm. Standard output, named -, has no
// extension and is raw unless -f says otherwise.
OutputFormat output_format(const Settings& settings) {
  if (settings.format) return *settings.format;
  const std::string name = lower(settings.output);
  const auto ends_with = [&](const std::string& suffix) {
    // The name must be longer than the suffix, which also keeps the subtraction below from
    // wrapping; a file called just .pgm is raw.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends_with(".y4m")) return OutputFormat::y4m;
  if (ends_with(".pgm")) return OutputFormat::pgm;
  return OutputFormat::raw;
}

// For hd at the default rate the line reads YUV4MPEG2 W1920 H1080 F25:1 Ip A1:1 Cmono. Cmono
// declares luma alone, so a reader expects no chroma planes after it. Other formats have no stream
// header and get an empty string.
std::string stream_header(const Settings& settings) {
  if (output_format(settings) != OutputFormat::y4m) return {};
  const auto rate = settings.rate.value_or(std::pair<std::int64_t, std::int64_t>{25, 1});
  return "YUV4MPEG2 W" + std::to_string(settings.width) + " H" + std::to_string(settings.height) +
         " F" + std::to_string(rate.first) + ":" + std::to_string(rate.second) +
         " Ip A1:1 Cmono\n";
}

// Precedes a frame's luma. For hd the PGM text is P5, then 1920 1080, then 255 on three lines; 255
// is the greatest sample value, which makes a sample one byte.
std::string frame_header(const Settings& settings) {
  switch (output_format(settings)) {
    case OutputFormat::y4m:
      return "FRAME\n";
    case OutputFormat::pgm:
      return "P5\n" + std::to_string(settings.width) + " " + std::to_string(settings.height) +
             "\n255\n";
    case OutputFormat::raw:
      break;
  }
  return {};
}

namespace {

// ---------------------------------------------------------------------------
// Messages

void say(const std::string& line) { std::fprintf(stderr, "twk: %s\n", line.c_str()); }

std::string with_reason(const std::string& text, int error) {
  return error != 0 ? text + ": " + error_text(error) : text;
}

// The directory that holds a sequence's files.
std::string directory_of(const CounterPattern& pattern) {
  return pattern.directory().empty() ? "." : pattern.directory();
}

// Numbers of a sequence present in its directory, from a listing; `error`
// is set when the directory cannot be listed.
std::set<std::int64_t> numbers_present(const CounterPattern& pattern, int* error = nullptr) {
  // A set gives the numbers in ascending order and once each, which run uses to take the lowest as
  // the start and judge_sequence_end to find the next one after a gap.
  std::set<std::int64_t> numbers;
  std::vector<std::string> names;
  if (!list_directory(directory_of(pattern), names)) {
    // errno is read straight after the failed call, before another call can change it. Without a
    // pointer to report to, a directory that cannot be listed looks the same as one with no
    // numbers.
    if (error != nullptr) *error = errno;
    return numbers;
  }
  std::int64_t number = 0;
  for (const std::string& name : names)
    if (pattern.matches(name, number)) numbers.insert(number);
  return numbers;
}

// The progress line on a terminal: frames done (of the total when known),
// throughput and time left, redrawn a few times a second.
class Progress {
 public:
  Progress(bool shown_at_all, std::optional<std::int64_t> total, std::int64_t frame_bytes)
      : shown_(shown_at_all), total_(total), frame_bytes_(frame_bytes),
        started_(std::chrono::steady_clock::now()) {}

  void set_total(std::int64_t total) { total_ = total; }

  void frame_done(std::int64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first frame is drawn at once, as last_ holds no time yet; afterwards a redraw waits
    // until 200 ms have passed, so that a fast run does not spend its time on the terminal.
    if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
    draw(done, now);
  }
  // The final count, then the line is ended.
  void finish(std::int64_t done) {
    if (!shown_ || !drawn_) return;
    draw(done, std::chrono::steady_clock::now());
    std::fputc('\n', stderr);
  }
  // Before another message: the line is ended so the message stands alone.
  void interrupt_line() {
    if (!shown_ || !drawn_) return;
    std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  void draw(std::int64_t done, std::chrono::steady_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - started_).count();
    char line[160];
    int length = done == 0 || !total_
                     ? std::snprintf(line, sizeof line, "twk: %" PRId64 " frames", done)
                     : std::snprintf(line, sizeof line, "twk: %" PRId64 "/%" PRId64 " frames",
                                     done, *total_);
    // Without elapsed time the rate would divide by zero, and without a frame done it would be
    // zero, while the time left is divided by it.
    if (seconds > 0 && done > 0 && length > 0) {
      // 250 of 1000 hd frames after 5 s are 50 frames a second; at 4147200 bytes a frame that is
      // 207.4 MB/s, and the 750 left take 15 s, shown as 0:15 left. The speed counts the bytes of
      // input frames, not of the luma written.
      const double rate = static_cast<double>(done) / seconds;
      length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                              "  %.1f MB/s",
                              rate * static_cast<double>(frame_bytes_) / 1e6);
      if (total_ && *total_ > done) {
        const auto left = static_cast<long long>(static_cast<double>(*total_ - done) / rate);
        std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                      "  %lld:%02lld left", left / 60, left % 60);
      }
    }
    // The carriage return goes back to the line's start, and the escape sequence clears what a
    // longer earlier line left to the right.
    std::fprintf(stderr, "\r%s\033[K", line);
    std::fflush(stderr);
    drawn_ = true;
    last_ = now;
  }

  bool shown_;
  std::optional<std::int64_t> total_;
  std::int64_t frame_bytes_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_;
  bool drawn_ = false;
};

// Words what the run reports as twk's messages, and keeps what the end of
// the run needs to judge it.
class TwkMessages final : public RunEvents {
 public:
  // Keeps references to the settings, geometry and progress, so these must outlive this object;
  // run declares them first.
  TwkMessages(const Settings& settings, const FrameGeometry& geometry, bool sequence,
              Progress& progress)
      : settings_(settings), geometry_(geometry), sequence_(sequence), progress_(progress) {}

  void input_opened(const std::string& name, std::optional<std::uint64_t> size) override {
    // A stream gives no size, so it gets neither a total nor a warning about surplus bytes.
    if (!size) return;
    const auto frame = static_cast<std::uint64_t>(geometry_.frame_bytes);
    const auto header = static_cast<std::uint64_t>(settings_.header);
    if (sequence_) {
      last_size_ = size;
      // A header of up to 2^63 - 1 plus a frame fits in 64 unsigned bits, so the sum cannot wrap.
      // The first file that is too long is named at once; later ones are counted, and run gives
      // their number at the end instead of one warning per file.
      if (*size > header + frame) {
        if (surplus_files_++ == 0)
          warn(quoted(name) + " holds " + std::to_string(*size - header - frame) +
               " bytes more than the header and one frame (wrong --size or --header?)");
      }
      return;
    }
    container_size_ = size;
    // The total of a regular container, for the progress line.
    const auto start = static_cast<std::uint64_t>(settings_.start.value_or(0));
    // A file of 41473524 bytes with a 1024-byte header and hd frames of 4147200 bytes holds 10
    // whole frames and 500 bytes more; with --start 4 the total is 6. The comparisons before the
    // subtractions keep the unsigned values from wrapping when the file is shorter than the header
    // or ends before the start.
    const std::uint64_t frames = *size > header ? (*size - header) / frame : 0;
    auto total = static_cast<std::int64_t>(frames > start ? frames - start : 0);
    if (settings_.frames) total = std::min(total, *settings_.frames);
    progress_.set_total(total);
    // Silent when the file ends before the starting frame, as that is a failure for
    // judge_container_end to word.
    if (frames > start && (*size - header) % frame != 0)
      warn((name == "-" ? std::string("standard input") : quoted(name)) + ": the " + std::to_string((*size - header) % frame) +
           " bytes after the last whole frame are not converted (wrong --size or --header?)");
  }
  // Stored, not printed: an input that runs out arrives here too, and whether that is a normal end
  // depends on the planes written, known after the run.
  void input_failed(InputFailure failure, const std::string& name, int error) override {
    failure_ = failure;
    failed_name_ = name;
    error_ = error;
  }
  void input_close_failed(const std::string& name, int error) override {
    warn(with_reason("cannot close " + quoted(name), error));
  }
  void output_refused(const std::string& input_name) override {
    fail("refusing to overwrite the input " +
         (settings_.input == "-" ? std::string("(standard input)") : "file " + quoted(input_name)) +
         " with the output");
  }
  void output_failed(OutputFailure failure, const std::string& name, int error) override {
    switch (failure) {
      case OutputFailure::open:
        fail(with_reason("cannot create " + output_shown(name), error));
        return;
      case OutputFailure::exists:
        fail(output_shown(name) + " already exists: use -y to replace it");
        return;
      case OutputFailure::write:
        fail(with_reason("cannot write " + output_shown(name), error));
        return;
    }
  }
  void output_close_failed(const std::string& name, int error) override {
    fail(with_reason("cannot close " + output_shown(name), error));
  }
  void plane_written(std::int64_t) override { progress_.frame_done(++planes_); }

  // Messages about the input's end, once the run has ended.
  std::optional<InputFailure> failure_;
  std::string failed_name_;
  int error_ = 0;
  std::optional<std::uint64_t> container_size_;
  std::optional<std::uint64_t> last_size_;  // of the last sequence file opened
  std::int64_t surplus_files_ = 0;

  // Shown even with --quiet, which silences warnings and progress but not the reason for a failed
  // run.
  void fail(const std::string& text) {
    progress_.interrupt_line();
    say(text);
  }
  void warn(const std::string& text) {
    if (settings_.quiet) return;
    progress_.interrupt_line();
    say("warning: " + text);
  }

 private:
  std::string output_shown(const std::string& name) const {
    return settings_.output == "-" ? "standard output" : quoted(name);
  }

  const Settings& settings_;
  const FrameGeometry& geometry_;
  bool sequence_;
  Progress& progress_;
  std::int64_t planes_ = 0;
};

std::string describe_size(const Settings& s, const FrameGeometry& g) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + " frames of " +
         std::to_string(g.frame_bytes) + " bytes";
}

// Reports an input that failed with a system error, as containers and
// sequences alike do: an open that failed other than for a missing file, a
// seek, a read. False when the input only ran out (or named no file).
bool reported_system_error(const std::string& name, TwkMessages& messages) {
  const int error = messages.error_;
  switch (*messages.failure_) {
    case InputFailure::open:
      if (names_no_file(error)) return false;
      messages.fail(with_reason("cannot open " + name, error));
      return true;
    case InputFailure::seek:
      messages.fail(with_reason("cannot seek in " + name, error));
      return true;
    case InputFailure::read:
      // No error number means that the bytes ran out, which the two judges weigh by their own
      // rules.
      if (error == 0) return false;
      messages.fail(with_reason("cannot read " + name, error));
      return true;
  }
  return false;
}

// Judges how the input ended: true when it ended normally; otherwise the
// failure has been reported.
bool judge_container_end(const Settings& s, const FrameGeometry& g, const std::string& name,
                         const RunResult& result, TwkMessages& messages) {
  if (!messages.failure_) return true;
  // Handled before reported_system_error, which leaves a missing file to its caller: for a
  // sequence that may be the end, for a container it is a failure.
  if (*messages.failure_ == InputFailure::open) {
    messages.fail(with_reason("cannot open " + name, messages.error_));
    return false;
  }
  if (reported_system_error(name, messages)) return false;
  // Past the checks above, the input simply ran out. After at least one plane that is the normal
  // end, even with part of a frame left over; with none, --size, --header or --start asked for
  // more than the input holds, and the message shows the numbers to compare.
  if (result.planes_written > 0) return true;
  const std::int64_t start = s.start.value_or(0);
  messages.fail("no frame converted: " + name + " ends before frame " + std::to_string(start) +
                " is whole (" + describe_size(s, g) + " after a " + std::to_string(s.header) +
                "-byte header" +
                (messages.container_size_
                     ? "; the file holds " + std::to_string(*messages.container_size_) + " bytes"
                     : std::string()) +
                ")");
  return false;
}

bool judge_sequence_end(const Settings& s, const FrameGeometry& g, const CounterPattern& pattern,
                        std::int64_t start, bool any_present, const RunResult& result,
                        TwkMessages& messages) {
  // The largest number has no successor: the sequence ends there.
  if (result.end == RunEnd::counter_too_wide) return result.planes_written > 0;
  if (!messages.failure_) return true;
  const std::string name = quoted(messages.failed_name_);
  if (reported_system_error(name, messages)) return false;
  switch (*messages.failure_) {
    case InputFailure::open: {
      // The end of the sequence, unless later numbers exist: then a file is
      // missing in the middle, and the planes after it would be lost unseen.
      std::int64_t missing = start + result.planes_written;
      std::int64_t later = 0;
      std::optional<std::int64_t> first_later;
      // The directory is listed again, so files that appeared during the run count. Starting at 20
      // with 5 planes written, the missing number is 25; if 27 and 28 are present, later becomes 2
      // and first_later 27, the lowest, as the set is sorted.
      for (const std::int64_t number : numbers_present(pattern)) {
        if (number <= missing) continue;
        if (!first_later) first_later = number;
        ++later;
      }
      if (later > 0) {
        std::string next;
        (void)pattern.name(*first_later, next);
        messages.fail(name + " is missing, but " + std::to_string(later) +
                      " later file" + (later == 1 ? "" : "s") +
                      " of the sequence exist" + (later == 1 ? "s" : "") + " (the next: " +
                      quoted(next) + "); " +
                      std::to_string(result.planes_written) + " frame" +
                      (result.planes_written == 1 ? "" : "s") + " converted before it");
        return false;
      }
      // With no file present and no --start, the name that failed holds the default number 0,
      // which the user did not ask for, so the pattern is quoted instead.
      if (result.planes_written == 0) {
        messages.fail(any_present || s.start
                          ? with_reason("no frame converted: cannot open " + name, messages.error_)
                          : "no frame converted: no file matches " + quoted(s.input));
        return false;
      }
      return true;
    }
    case InputFailure::seek:
      return false;  // reported above
    case InputFailure::read:
      // Unlike a container, a sequence file that runs out fails the run even after earlier frames,
      // since a file of a sequence stands for one whole frame.
      if (messages.last_size_) {
        messages.fail(name + " is too short: " + std::to_string(*messages.last_size_) +
                      " bytes, where the header and one frame need " +
                      std::to_string(static_cast<std::uint64_t>(s.header) +
                                     static_cast<std::uint64_t>(g.frame_bytes)));
      } else {
        messages.fail(name + " ended before the header and one whole frame");
      }
      return false;
  }
  return false;
}

// What is wrong with a name's counter, or nothing.
std::string pattern_problem(CounterPattern::Parse parse, const std::string& name,
                            const char* how_many) {
  switch (parse) {
    case CounterPattern::Parse::invalid:
      return "invalid counter in " + quoted(name) +
             ": use %d or %0Nd (N from 1 to 255), and %% for a percent sign";
    case CounterPattern::Parse::several_counters:
      return "more than one counter in " + quoted(name) + ": " + how_many;
    case CounterPattern::Parse::counter:
    case CounterPattern::Parse::no_counter:
      break;
  }
  return {};
}

// The status of a run that has ended.
int run(const Settings& s) {
  const FrameGeometry geometry = frame_geometry_of(s.width, s.height);
  // A counter in the input name makes a sequence; in the output name, one
  // file per frame.
  CounterPattern pattern;
  const bool from_standard_input = s.input == "-";
  bool sequence = false;
  if (!from_standard_input) {
    const auto parse = pattern.parse(s.input);
    if (const std::string problem = pattern_problem(parse, s.input, "a sequence has one");
        !problem.empty()) {
      say(problem);
      return kUsageError;
    }
    // The numbers are found by listing one directory, so a counter in the directory part could not
    // be followed.
    if (parse == CounterPattern::Parse::counter && !pattern.counter_in_file_name()) {
      say("the counter in " + quoted(s.input) + " must be in the file name, not a directory");
      return kUsageError;
    }
    sequence = parse == CounterPattern::Parse::counter;
  }
  CounterPattern output_pattern;
  std::string output_name = s.output;
  bool per_frame = false;
  if (s.output != "-") {
    const auto parse = output_pattern.parse(s.output);
    if (const std::string problem =
            pattern_problem(parse, s.output, "one file per frame takes one");
        !problem.empty()) {
      say(problem);
      return kUsageError;
    }
    per_frame = parse == CounterPattern::Parse::counter;
    // The user writes %% for a percent sign even in a name without a counter, so the file to open
    // is the plain name, not the text as typed.
    if (!per_frame) output_name = output_pattern.plain_name();
  }

  FrameBuffers buffers;
  // Done before the output checks and before the run, so a size too large for memory fails with
  // nothing read or created. For hd the luma part is 2073600 bytes, to which the message adds
  // kReadPieceBytes.
  if (!allocate_frame_buffers(buffers, static_cast<std::size_t>(geometry.luma_bytes))) {
    const std::size_t wanted = static_cast<std::size_t>(geometry.luma_bytes) + kReadPieceBytes;
    say("cannot obtain " + std::to_string(wanted) + " bytes of memory for the frame buffers");
    return kFailure;
  }

  // The sequence starts at --start, or at the lowest number present.
  std::set<std::int64_t> present;
  // A frame index for a container, a file number for a sequence. If no file is present and --start
  // is absent it stays 0, the run fails to open that file, and judge_sequence_end reports that no
  // file matches.
  std::int64_t start = s.start.value_or(0);
  if (sequence) {
    int error = 0;
    present = numbers_present(pattern, &error);
    if (error != 0) {
      say(with_reason("cannot read the directory " + quoted(directory_of(pattern)), error));
      return kFailure;
    }
    if (!s.start && !present.empty()) start = *present.begin();
  }

  // Binary data on a terminal is of no use to anyone.
  const bool to_standard_output = s.output == "-";
  if (to_standard_output && is_terminal(1)) {
    say("standard output is a terminal: redirect it, or name a file with -o");
    return kFailure;
  }

  // Before any input is read (so that a stream is not consumed for
  // nothing): an output that is an input of the run is refused, even with
  // -y, and that includes every file of a sequence's pattern, also past a
  // gap, which the run would report but not read; an existing output
  // without -y fails.
  FileIdentity output_identity;
  // Per-frame names depend on the frame's number, so there is no single output file to compare
  // yet. An output that does not exist has no identity, and neither check below applies.
  if (!to_standard_output && !per_frame && identity_of_name(output_name, output_identity)) {
    FileIdentity identity;
    std::string input_name;
    std::string name;
    if (sequence) {
      for (const std::int64_t number : present) {
        if (number < start) continue;
        (void)pattern.name(number, name);
        if (identity_of_name(name, identity) && identity == output_identity) {
          input_name = name;
          break;
        }
      }
    } else if (!from_standard_input && identity_of_name(pattern.plain_name(), identity) &&
               identity == output_identity) {
      input_name = pattern.plain_name();
    }
    if (!input_name.empty()) {
      say("refusing to overwrite the input file " + quoted(input_name) + " with the output");
      return kFailure;
    }
    if (!s.overwrite && is_regular_file_name(output_name)) {
      say(quoted(output_name) + " already exists: use -y to replace it");
      return kFailure;
    }
  }

  RunPlan plan;
  plan.geometry = geometry;
  plan.frame_limit = s.frames;
  plan.pixel_format = s.pixel_format;
  plan.output.name = to_standard_output ? std::string("-") : output_name;
  // The plan keeps a pointer to output_pattern, as the sequence input below does to pattern, so
  // both must live until the run returns.
  plan.output.per_frame_naming = per_frame ? &output_pattern : nullptr;
  plan.output.stream_header = stream_header(s);
  plan.output.frame_header = frame_header(s);
  plan.output.standard_output = to_standard_output;
  plan.output.open_before_frames = false;
  plan.output.replace_existing = s.overwrite;

  const bool progress_shown = !s.quiet && is_terminal(2);
  const auto started = std::chrono::steady_clock::now();
  RunResult result;
  // Begins as false and is set to true by a judge alone, so an end that is not passed to one gives
  // kFailure.
  bool ended_normally = false;
  const std::string input_shown =
      from_standard_input ? std::string("standard input") : quoted(pattern.plain_name());
  if (sequence) {
    // The total, as far as the directory shows it: the run of numbers
    // present from the start on.
    std::optional<std::int64_t> total;
    if (progress_shown) {
      // With 5, 6, 7 and 9 present and a start of 5 the count is 3, because the run stops at the
      // gap; --frames 2 lowers the total to 2.
      std::int64_t count = 0;
      while (present.count(start + count) != 0) ++count;
      total = s.frames ? std::min(count, *s.frames) : count;
    }
    Progress progress(progress_shown, total, geometry.frame_bytes);
    TwkMessages messages(s, geometry, true, progress);
    SequenceInput input;
    input.naming = &pattern;
    input.start_number = start;
    input.header_size = s.header;
    result = run_sequence(input, plan, buffers, messages);
    progress.finish(result.planes_written);
    if (messages.surplus_files_ > 1)
      messages.warn(std::to_string(messages.surplus_files_ - 1) +
                    (messages.surplus_files_ == 2 ? " more file holds" : " more files hold") +
                    " more than the header and one frame");
    if (result.end == RunEnd::input_ended || result.end == RunEnd::limit_reached ||
        result.end == RunEnd::input_failed || result.end == RunEnd::counter_too_wide)
      ended_normally =
          judge_sequence_end(s, geometry, pattern, start, !present.empty(), result, messages);
  } else {
    Progress progress(progress_shown, std::nullopt, geometry.frame_bytes);
    TwkMessages messages(s, geometry, false, progress);
    ContainerInput input;
    input.name = from_standard_input ? std::string("-") : pattern.plain_name();
    input.standard_input = from_standard_input;
    input.start_frame = start;
    input.header_size = s.header;
    result = run_container(input, plan, buffers, messages);
    progress.finish(result.planes_written);
    if (result.end == RunEnd::input_ended || result.end == RunEnd::input_failed ||
        result.end == RunEnd::limit_reached)
      ended_normally = judge_container_end(s, geometry, input_shown, result, messages);
  }
  // Closing is where delayed write errors can surface, so a failed close overrides a good end: the
  // file may lack data.
  if (result.output_close_failed) ended_normally = false;
  if (ended_normally && s.verbose) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char rate[64] = "";
    if (seconds > 0)
      std::snprintf(rate, sizeof rate, ", %.1f MB/s",
                    static_cast<double>(result.planes_written) * geometry.frame_bytes / seconds /
                        1e6);
    char line[96];
    std::snprintf(line, sizeof line, " in %.2f s%s", seconds, rate);
    say(std::to_string(result.planes_written) + " frame" +
        (result.planes_written == 1 ? "" : "s") + " of " + std::to_string(s.width) + "x" +
        std::to_string(s.height) + " converted from " +
        (sequence ? quoted(s.input) : input_shown) + " to " +
        (to_standard_output ? std::string("standard output") : quoted(s.output)) + line);
  }
  return ended_normally ? kSuccess : kFailure;
}

// Help and version: a failed write is a failure, with its reason.
int print_on_standard_output(const char* text) {
  // Cleared first so that a failure which sets no errno is not given an older, unrelated reason.
  errno = 0;
  // Short text may stay in stdout's buffer, so a full disk can show up at the flush and not at
  // fputs.
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return kSuccess;
  say(with_reason("cannot write to standard output", errno));
  return kFailure;
}

}  // namespace

// Usage errors return kUsageError before run is entered, but run returns it too for a bad counter
// in a name, still ahead of any read or creation.
int run_twk(int argc, char** argv) {
  if (!prepare_process()) return kFailure;
  const Parsed parsed = parse_arguments(argc, argv);
  switch (parsed.action) {
    case Parsed::Action::help:
      return print_on_standard_output(kHelpText);
    case Parsed::Action::version:
      return print_on_standard_output("twk (Tarnwick) " TARNWICK_VERSION "\n");
    case Parsed::Action::usage_error:
      say(parsed.problem);
      return kUsageError;
    case Parsed::Action::run:
      break;
  }
  return run(parsed.settings);
}

}  // namespace tarnwick::twk
