// twk's options: each flag defined once, as data, from which the parser,
// the help text and the problems a usage error reports are derived. Pure:
// reads the arguments, touches nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "output_writer.hpp"
#include "pixel_formats.hpp"
#include "twk_text.hpp"

namespace tarnwick::twk {

struct Settings {
  std::string input;   // a file, "-" for standard input, or a counter pattern
  std::string output;  // a file, or "-" for standard output
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t header = 0;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> frames;
  PixelFormat pixel_format = PixelFormat::uyvy;
  std::optional<OutputFormat> format;  // none: chosen by the output's extension
  std::optional<std::pair<std::int64_t, std::int64_t>> rate;  // frames per second, N:D
  std::optional<std::int32_t> depth;  // bits per output sample: 8, or as the input has them
  std::optional<char> interlace;  // y4m output: p, t or b
  std::optional<std::pair<std::int64_t, std::int64_t>> sar;  // y4m output: N:D
  std::optional<bool> full_range;  // y4m output: XCOLORRANGE=FULL (true) or LIMITED
  bool full_range_format = false;  // -p named one of ffmpeg's full-range yuvj formats
  std::optional<int> level;  // png output: compression level
  // --stats: per-frame statistics to this file ("-": standard output), and
  // the thresholds of black and frozen frames (none: ffmpeg's defaults).
  std::optional<std::string> stats;
  std::optional<double> black_pixel;
  std::optional<double> black_ratio;
  std::optional<double> freeze_noise;
  // Which settings the command line gave (a y4m input brings its own).
  bool size_given = false;
  bool pixel_format_given = false;
  bool header_given = false;
  // auto: the probe decides from the data.
  bool size_auto = false;
  bool pixel_format_auto = false;
  bool header_auto = false;
  bool data_check = true;  // refuse a size or format the data contradicts
  // --probe: report each input's layout, convert nothing.
  bool probe = false;
  bool json = false;
  std::vector<std::string> probe_inputs;
  bool overwrite = false;
  bool quiet = false;
  bool verbose = false;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// What the command line asks for.
struct Parsed {
  enum class Action { run, help, version, usage_error } action = Action::usage_error;
  Settings settings;
  std::string problem;  // for a usage error: what is wrong, without "twk: "
};

Parsed parse_arguments(int argc, char* const* argv);

// Reads a frame size: hd, sd (any case) or WIDTHxHEIGHT. Returns the problem
// for a usage error, empty when the size is good.
std::string parse_size(const std::string& text, std::int32_t& width, std::int32_t& height);

// What is wrong with the frames the settings describe (a width the pixel
// format cannot have, a depth it has not), or nothing.
std::string frame_problem(const Settings& settings);

// The format the output gets: -f, else the output's extension (.y4m, .pgm).
OutputFormat output_format(const Settings& settings);

// The help, built from the option table.
extern const std::string kHelpText;

// Every flag twk takes, as data.
enum class Flag {
  size, input, output, header, start, frames, pixel_format, depth, format, rate, interlace, sar,
  color_range, level, stats, black_pixel, black_ratio, freeze_noise,
  no_data_check, probe, json, overwrite, quiet, verbose, help, version,
};
// What a flag's value is, for the shell completion: nothing to offer for a
// number, file names, the size names, or the flag's own choices.
enum class ValueKind { none, number, file, size, choice };
struct FlagSpec {
  Flag flag;
  char short_name;        // 0: a long option only
  const char* long_name;
  ValueKind value_kind;
  const char* value;      // the value's name in the help; nullptr: takes none
  // The words the value may be, derived from a table; nullptr: `value` says.
  std::string (*choices)(const char* separator);
  const char* help;       // lines of the help, each ending in a newline
};
std::span<const FlagSpec> flag_table();

// Whether a flag's value may be auto: found from the data by the probe.
bool takes_auto(Flag flag);

// The value's name in the help and the manual: the choices themselves
// ("raw|y4m|pgm|png|npy"), unless the flag names its value (then its help lists
// the choices); empty for a flag that takes none.
std::string value_name(const FlagSpec& flag);

// The words a choice flag takes: its table's names (the -p, -f formats), or
// the words of its value ("8|10").
std::vector<std::string> flag_choices(const FlagSpec& flag);

// ffmpeg's names for frame sizes, and twk's own hd and sd, as -s takes them.
struct SizeName {
  const char* name;
  std::int32_t width, height;
};
std::span<const SizeName> size_names();

}  // namespace tarnwick::twk
