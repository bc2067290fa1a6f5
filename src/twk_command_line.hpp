// twk: the checked command line over the same engine as Tarnwick. Named
// options, any frame size, an exit status that means what it says, and
// messages that give the file and the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "frame_conversion.hpp"

namespace tarnwick::twk {

// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsageError = 2;

enum class OutputFormat { raw, y4m, pgm };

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
  bool overwrite = false;
  bool quiet = false;
  bool verbose = false;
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

// The format the output gets: -f, else the output's extension (.y4m, .pgm).
OutputFormat output_format(const Settings& settings);

// The header before the first plane of a file, and before every plane.
std::string stream_header(const Settings& settings);
std::string frame_header(const Settings& settings);

extern const char* const kHelpText;

// The whole program: returns the process exit status.
int run_twk(int argc, char** argv);

}  // namespace tarnwick::twk
