// twk's command line read without running anything: the frame sizes, the
// options with their values, and the exact problem each usage error reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "twk_options.hpp"

namespace tarnwick::twk {
namespace {

// The tail of parse_size's refusal for anything that is no size. The tests compare whole messages,
// so a change of wording in the parser has to be made here too.
const std::string kSizeUse =
    ": use WIDTHxHEIGHT (each 1-16384) or a name: hd, sd, hd720, 4k, uhd2160, ntsc, pal, ... "
    "(ffmpeg's names)";
// Replaces the general text for the two bare values '1' and '0'. Another lone digit, such as '2',
// still gets kSizeUse. The same hint must come through parse_arguments, as the --size=1 row of
// UsageErrors checks.
const std::string kSizeHint =
    ": sizes are named: use -s hd for 1920x1080 or -s sd for 720x576";
// For --header and --start, where 0 is a real value. The upper limit is INT64_MAX, and one more
// than that is refused, not wrapped.
const std::string kFromZero = ": use a whole number from 0 to 9223372036854775807";
// For --frames, where a count of 0 is refused.
const std::string kFromOne = ": use a whole number from 1 to 9223372036854775807";

// One text for parse_size and what must come of it. An empty problem marks a size that is
// accepted; only then do width and height count.
struct SizeCase {
  std::string text;
  std::int32_t width;  // 0: refused
  std::int32_t height;
  std::string problem;
};

class ParseSize : public ::testing::TestWithParam<SizeCase> {};

// parse_size returns its problem as a string, empty on success, and hands the size back through
// its two reference arguments.
TEST_P(ParseSize, GivesTheSizeOrTheExactProblem) {
  const SizeCase& c = GetParam();
  // No row expects -1, so a parse that reports success without writing both values fails the
  // checks below.
  std::int32_t width = -1;
  std::int32_t height = -1;
  EXPECT_EQ(parse_size(c.text, width, height), c.problem) << c.text;
  // What a refused text leaves in width and height is not pinned down, so the zeros in those rows
  // are never compared.
  if (c.problem.empty()) {
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(height, c.height) << c.text;
  }
}

// A row whose empty problem says that parse_size must accept the text.
SizeCase good(std::string text, std::int32_t width, std::int32_t height) {
  return {std::move(text), width, height, ""};
}
// A row refused with the general text. The input is quoted in the message exactly as typed, spaces
// and all: '2x0' gives "invalid value '2x0' for --size" followed by kSizeUse.
SizeCase refused(const std::string& text) {
  return {text, 0, 0, "invalid value '" + text + "' for --size" + kSizeUse};
}

// The limits are met from both sides: 16384 passes in either place, while 16386 as a width and
// 16385 as a height do not. Names and the 'x' are taken in any case, and leading zeros are
// allowed, so 02x01 is 2x1. Odd widths such as 3x2 pass here because parse_size knows no pixel
// format; parse_arguments refuses them later, as UsageErrors shows for uyvy and yuyv.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseSize,
    ::testing::Values(
        good("hd", 1920, 1080), good("HD", 1920, 1080), good("hD", 1920, 1080),
        good("sd", 720, 576), good("Sd", 720, 576),
        good("2x1", 2, 1), good("6x3", 6, 3), good("3x2", 3, 2), good("1x1", 1, 1),
        good("hd720", 1280, 720), good("HD1080", 1920, 1080), good("4k", 4096, 2160),
        good("uhd2160", 3840, 2160), good("2k", 2048, 1080), good("ntsc", 720, 480),
        good("pal", 720, 576), good("vga", 640, 480), good("uhd4320", 7680, 4320), good("1280x960", 1280, 960),
        good("16384x16384", 16384, 16384), good("2X1", 2, 1), good("02x01", 2, 1),
        SizeCase{"1", 0, 0, "invalid value '1' for --size" + kSizeHint},
        SizeCase{"0", 0, 0, "invalid value '0' for --size" + kSizeHint},
        refused("0x1"), refused("2x0"),
        refused("16386x1"), refused("2x16385"),
        refused("4294967298x1"),  // wraps to 2 in 32 bits
        refused("99999999999999999999x1"),
        refused("-2x1"), refused("+2x1"), refused("2x-1"), refused(" 2x1"), refused("2x1 "),
        refused("2x1x1"), refused("2*1"), refused("2x"), refused("x1"), refused("x"),
        refused(""), refused("1920"), refused("hdx"), refused("4x1.5"), refused("0x2x1"),
        refused("2")));

// Runs parse_arguments on `arguments` (the program name is added).
Parsed parse(std::vector<std::string> arguments) {
  // Must come before the pointers below are taken: inserting moves the strings, and a pointer
  // taken earlier could dangle.
  arguments.insert(arguments.begin(), "twk");
  // The pointers lead into this function's own copy of the arguments, which is gone once it
  // returns. Whatever Parsed keeps of the text must therefore be a copy.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // A program's argv ends in a null pointer that argc does not count, and a scan may rely on it.
  // For {"-h"} argc is 2 and argv holds three entries.
  argv.push_back(nullptr);
  // The count comes from arguments, not from argv, which is one longer for its closing null.
  return parse_arguments(static_cast<int>(arguments.size()), argv.data());
}

// Shows a command line in failure messages. The brackets keep empty arguments and stray spaces
// visible: {"--start", " 1"} becomes " [--start] [ 1]".
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " [" + argument + "]";
  return text;
}

// The arguments stand without the program name, which parse adds. The problem is the whole
// message, not a part of it.
struct UsageCase {
  std::vector<std::string> arguments;
  std::string problem;
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// Every case also runs after the one before it in the same process, so the
// scan must start afresh each time.
TEST_P(UsageErrors, ReportTheExactProblem) {
  const UsageCase& c = GetParam();
  const Parsed parsed = parse(c.arguments);
  // EXPECT, not ASSERT, so that a wrong action still lets the next line show which problem was
  // reported.
  EXPECT_EQ(parsed.action, Parsed::Action::usage_error) << joined(c.arguments);
  EXPECT_EQ(parsed.problem, c.problem) << joined(c.arguments);
}

// Some rows have more than one fault and so fix which is reported: an empty command line lacks
// input, output and size, yet the input is named. Long options are not completed from a prefix;
// --frame is refused with a suggestion, though only --frames fits. Numbers just past a type's
// range guard against wrapping: 18446744073709551617 is 2^64 + 1 and would become 1 in 64 bits. In
// a bundle only the unknown letter is named, so -yZ complains of '-Z'.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    ::testing::Values(
        UsageCase{{}, "no input given (see twk --help)"},
        UsageCase{{"-s", "hd", "-o", "out.y"}, "no input given (see twk --help)"},
        UsageCase{{"-s", "hd", "a.uyvy", "b.uyvy", "-o", "out.y"},
                  "more than one input given ('a.uyvy' and 'b.uyvy'): name a numbered "
                  "sequence with a counter, e.g. f%04d.uyvy"},
        UsageCase{{"-s", "hd", "-o", "out.y", "in", "--", "-x"},
                  "more than one input given ('in' and '-x'): name a numbered sequence "
                  "with a counter, e.g. f%04d.uyvy"},
        UsageCase{{"-s", "hd", "in"}, "no output given: use -o FILE, or -o - for standard output (or --stats FILE alone)"},
        UsageCase{{"-s", "hd", "in", "-o", ""}, "the output name is empty"},
        UsageCase{{"in", "-o", "out.y", "-s"}, "option '-s' needs a value"},
        UsageCase{{"in", "-s", "hd", "-o"}, "option '-o' needs a value"},
        UsageCase{{"in", "-o", "out.y", "--size"}, "option '--size' needs a value"},
        UsageCase{{"in", "-o", "out.y", "-s", "hd", "--frames"}, "option '--frames' needs a value"},
        UsageCase{{"in", "-o", "o", "--size=1"}, "invalid value '1' for --size" + kSizeHint},
        UsageCase{{"in", "-o", "o", "-s", "3x2"},
                  "the width 3 is odd: uyvy frames are pixel pairs; use an even width"},
        UsageCase{{"in", "-o", "o", "-s", "5x2", "-p", "yuyv422"},
                  "the width 5 is odd: yuyv frames are pixel pairs; use an even width"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--frame", "42"},
                  "unknown option '--frame': did you mean --frames?"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--ouptut=x"},
                  "unknown option '--ouptut': did you mean --output?"},
        UsageCase{{"-s", "hd", "in", "-o", "o", "-pix_fmt", "yuv420p"},
                  "unknown option '-pix_fmt': that is ffmpeg's; twk's is -p"},
        UsageCase{{"in", "-o", "o", "-video_size", "hd"},
                  "unknown option '-video_size': that is ffmpeg's; twk's is -s"},
        UsageCase{{"-s", "hd", "in", "-o", "o.y4m", "-r", "25"},
                  "unknown option '-r': that is ffmpeg's; twk's is --rate"},
        UsageCase{{"-s", "hd", "in", "-o", "o", "--pix_fmt=gray"},
                  "unknown option '--pix_fmt': that is ffmpeg's; twk's is -p"},
        UsageCase{{"-s", "hd", "in", "-o", "o", "---"}, "unknown option '---'"},
        UsageCase{{"-s", "hd", "in", "-o", "o", "---="}, "unknown option '---'"},
        UsageCase{{"-s", "hd", "in", "-o", "o", "-vframes", "1"},
                  "unknown option '-vframes': that is ffmpeg's; twk's is --frames"},
        UsageCase{{"-s", "hd", "in.uyvy", "x.y"},
                  "more than one input given ('in.uyvy' and 'x.y'): did you mean -o 'x.y'?"},
        UsageCase{{"-s", "hd", "-i", "a.uyvy", "b.uyvy", "-o", "x.y"},
                  "more than one input given ('a.uyvy' and 'b.uyvy'): name a numbered "
                  "sequence with a counter, e.g. f%04d.uyvy"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--header", "-1"},
                  "invalid value '-1' for --header" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--header="},
                  "invalid value '' for --header" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--header", "0x10"},
                  "invalid value '0x10' for --header" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--start", "9223372036854775808"},
                  "invalid value '9223372036854775808' for --start" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--start=18446744073709551617"},
                  "invalid value '18446744073709551617' for --start" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--start", " 1"},
                  "invalid value ' 1' for --start" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--start", "+1"},
                  "invalid value '+1' for --start" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--start", "1e3"},
                  "invalid value '1e3' for --start" + kFromZero},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--frames", "0"},
                  "invalid value '0' for --frames" + kFromOne},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--frames=-5"},
                  "invalid value '-5' for --frames" + kFromOne},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--quiet=1"}, "option --quiet takes no value"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--overwrite=yes"},
                  "option --overwrite takes no value"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--bogus"}, "unknown option '--bogus'"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--bogus=3"}, "unknown option '--bogus'"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "-Z"}, "unknown option '-Z'"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "-yZ"}, "unknown option '-Z'"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--h"},
                  "unknown option '--h': did you mean --header or --help?"},
        UsageCase{{"in", "-o", "o", "-s", "hd", "--over=1"},
                  "unknown option '--over': did you mean --overwrite?"},
        // Slips that would otherwise run: one dash before a long option
        // (-o verwrite), ffmpeg's options (-h ide_banner, -s s), a bundled
        // -h, a repeated option whose later value would silently win.
        UsageCase{{"-s", "hd720", "-o", "o.y", "-overwrite", "c.uyvy"},
                  "unknown option '-overwrite': long options take two dashes: use --overwrite"},
        UsageCase{{"c.uyvy", "-size=hd", "-o", "o.y"},
                  "unknown option '-size': long options take two dashes: use --size"},
        UsageCase{{"c.uyvy", "-s", "hd", "-outp", "o.y"},
                  "unknown option '-outp': did you mean --output?"},
        UsageCase{{"-hide_banner", "-s", "hd720", "c.uyvy", "-o", "o.y"},
                  "unknown option '-hide_banner': that is ffmpeg's; twk prints no banner: "
                  "leave it out"},
        UsageCase{{"-s", "hd", "-ss", "2", "c.uyvy", "-o", "o.y"},
                  "unknown option '-ss': that is ffmpeg's; twk's is --start (a frame number, "
                  "not a time)"},
        UsageCase{{"-s", "hd", "-fps", "25", "c.uyvy", "-o", "o.y4m"},
                  "unknown option '-fps': that is ffmpeg's; twk's is --rate"},
        UsageCase{{"-s", "hd", "-t", "2", "c.uyvy", "-o", "o.y"},
                  "unknown option '-t': that is ffmpeg's; twk's is --frames (a count of frames, "
                  "not a time)"},
        UsageCase{{"-s", "hd", "-c:v", "rawvideo", "c.uyvy", "-o", "o.y"},
                  "unknown option '-c:v': that is ffmpeg's; twk writes planes, not a codec: "
                  "choose the output with -f (raw, y4m, pgm, png, npy)"},
        UsageCase{{"-v", "error", "-s", "hd", "c.uyvy", "-o", "o.y"},
                  "'-v error' is ffmpeg's log level; twk's -v takes no value (a summary line), "
                  "-q silences it"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o", "o.y", "-hq"},
                  "unknown option '-hq': -h (--help) stands alone"},
        UsageCase{{"-s", "hd720", "-s", "ntsc", "c.uyvy", "-o", "o.y"},
                  "--size given twice, as 'hd720' and as 'ntsc': give it once"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o", "a.y", "-threads", "4"},
                  "unknown option '-threads' (twk --help lists twk's)"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o", "a.y", "-start_number", "0"},
                  "unknown option '-start_number' (twk --help lists twk's)"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o=a.y"},
                  "option '-o' takes its value without '=': use -o a.y or --output=a.y"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o", "a.y", "--color-range", "full"},
                  "--color-range applies to y4m output only (use -f y4m or a .y4m name)"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o", "a.y4m", "--color-range", "wide"},
                  "invalid value 'wide' for --color-range: use full or limited"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o", "a.y", "--black-ratio", "0.9"},
                  "--black-pixel, --black-ratio and --freeze-noise apply to --stats only"},
        UsageCase{{"-s", "hd", "c.uyvy", "--stats", "s.csv", "--freeze-noise", "-70"},
                  "invalid value '-70' for --freeze-noise: use a number from 0 to 1, or NdB (-60dB)"},
        UsageCase{{"-s", "hd", "c.uyvy", "--stats", "-", "-o", "-"},
                  "-o - and --stats - cannot both go to standard output"},
        UsageCase{{"--probe", "c.uyvy", "--stats", "s.csv"},
                  "--probe converts nothing: --stats does not apply"},
        UsageCase{{"-s", "hd", "c.uyvy", "-o", "a.y", "--output=b.y"},
                  "--output given twice, as 'a.y' and as 'b.y': give it once"}));

// A command line that must be accepted, with the settings it must give. A member of Settings is
// compared only if LandInTheirSettings has a line for it, so a new one needs its own check there.
struct RunCase {
  std::vector<std::string> arguments;
  Settings expected;
};

// Expected settings for a row. Whatever is not passed in keeps the default of Settings, so a row
// also checks that the parser leaves the other compared members alone. size_given is not set here,
// and LandInTheirSettings does not look at it.
Settings settings(std::string input, std::string output, std::int32_t width,
                  std::int32_t height) {
  Settings s;
  s.input = std::move(input);
  s.output = std::move(output);
  s.width = width;
  s.height = height;
  return s;
}

// Several spellings of one command line that must all end in the same settings: short options,
// long ones with '=', and a mix with the bundle -yqv. It gives a value to each member that
// LandInTheirSettings compares.
RunCase every_option(std::vector<std::string> arguments) {
  // The numbers 6, 3, 10, 4 and 2 all differ, so a value that lands in the wrong member shows up.
  // The width has to be even, or the run would be refused as uyvy.
  Settings s = settings("f%04d.uyvy", "out.y", 6, 3);
  s.header = 10;
  s.start = 4;
  s.frames = 2;
  // quiet and verbose may be given together; the parser keeps both and does not treat them as a
  // conflict.
  s.overwrite = s.quiet = s.verbose = true;
  return {std::move(arguments), s};
}

// Rows about the numeric options, on a fixed hd command line. An empty start or frames means that
// the option was not given, which is not the same as 0; header has no such state and is a plain
// number.
RunCase with_numbers(std::vector<std::string> arguments, std::int64_t header,
                     std::optional<std::int64_t> start, std::optional<std::int64_t> frames) {
  Settings s = settings("in", "o", 1920, 1080);
  s.header = header;
  s.start = start;
  s.frames = frames;
  return {std::move(arguments), s};
}

class RunArguments : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunArguments, LandInTheirSettings) {
  const RunCase& c = GetParam();
  const Parsed parsed = parse(c.arguments);
  // Stops here on a refusal, since the settings mean nothing then, and prints the parser's problem
  // as the reason.
  ASSERT_EQ(parsed.action, Parsed::Action::run) << joined(c.arguments) << ": " << parsed.problem;
  const Settings& s = parsed.settings;
  const Settings& e = c.expected;
  EXPECT_EQ(s.input, e.input) << joined(c.arguments);
  EXPECT_EQ(s.output, e.output) << joined(c.arguments);
  EXPECT_EQ(s.width, e.width) << joined(c.arguments);
  EXPECT_EQ(s.height, e.height) << joined(c.arguments);
  EXPECT_EQ(s.header, e.header) << joined(c.arguments);
  // Both sides are optionals, so a start of 0 does not equal a start that was never given. The row
  // with --start 0 depends on this.
  EXPECT_EQ(s.start, e.start) << joined(c.arguments);
  EXPECT_EQ(s.frames, e.frames) << joined(c.arguments);
  EXPECT_EQ(s.overwrite, e.overwrite) << joined(c.arguments);
  EXPECT_EQ(s.quiet, e.quiet) << joined(c.arguments);
  EXPECT_EQ(s.verbose, e.verbose) << joined(c.arguments);
}

// An option that needs a value takes the next word whatever it looks like: in "-o -y" the output
// is named -y and overwrite stays off. After "--" a word with a dash is the input. A repeated
// option is accepted when both values mean the same, even if spelled differently: hd and 1920X1080
// agree, while hd720 and ntsc are refused in UsageErrors. INT64_MAX is the largest number taken.
INSTANTIATE_TEST_SUITE_P(
    Table, RunArguments,
    ::testing::Values(
        // The defaults: no header, no start or limit, no flags.
        RunCase{{"-s", "hd", "in.uyvy", "-o", "out.y"}, settings("in.uyvy", "out.y", 1920, 1080)},
        // The input may stand anywhere, also first.
        RunCase{{"in.uyvy", "-o", "out.y", "-s", "sd"}, settings("in.uyvy", "out.y", 720, 576)},
        RunCase{{"-s", "sd", "-", "-o", "-"}, settings("-", "-", 720, 576)},
        RunCase{{"-s", "sd", "-o", "out.y", "--", "-in"}, settings("-in", "out.y", 720, 576)},
        RunCase{{"-s6x3", "-oout.y", "in"}, settings("in", "out.y", 6, 3)},
        RunCase{{"-s", "hd720", "-i", "in", "-o", "out.y"}, settings("in", "out.y", 1280, 720)},
        RunCase{{"--input=-", "-s", "4k", "-o", "-"}, settings("-", "-", 4096, 2160)},
        RunCase{{"-s", "6x3", "-o", "-y", "in"}, settings("in", "-y", 6, 3)},
        every_option({"-s", "6x3", "--header", "10", "--start", "4", "--frames", "2", "-y", "-q",
                      "-v", "f%04d.uyvy", "-o", "out.y"}),
        every_option({"--size=6x3", "--header=10", "--start=4", "--frames=2", "--overwrite",
                      "--quiet", "--verbose", "--output=out.y", "f%04d.uyvy"}),
        every_option({"--size", "6x3", "-yqv", "--output", "out.y", "--frames", "2", "--start",
                      "4", "--header", "10", "f%04d.uyvy"}),
        // Bundles with a value glued on, and an option repeated with its
        // own value, stay as they were.
        RunCase{{"-s1920x1080", "-qyo", "out.y", "in"}, [] {
                  // settings() has no parameters for flags, so a lambda called on the spot sets
                  // them. In -qyo the first two letters are flags and the o takes the next word,
                  // out.y, as its value.
                  Settings s = settings("in", "out.y", 1920, 1080);
                  s.overwrite = s.quiet = true;
                  return s;
                }()},
        RunCase{{"-s", "sd", "in", "-o", "o", "--size=sd"}, settings("in", "o", 720, 576)},
        RunCase{{"-s", "hd", "in", "-o", "o", "-s", "1920X1080"}, settings("in", "o", 1920, 1080)},
        with_numbers({"-s", "hd", "in", "-o", "o", "--start", "0", "--frames", "1"}, 0, 0, 1),
        with_numbers({"-s", "hd", "in", "-o", "o", "--header", "007"}, 7, std::nullopt,
                     std::nullopt),
        with_numbers({"-s", "hd", "in", "-o", "o", "--header", "9223372036854775807", "--start",
                      "9223372036854775807", "--frames", "9223372036854775807"},
                     INT64_MAX, INT64_MAX, INT64_MAX)));

// Each of these lines would be a usage error, or a run, if help and version were not decided ahead
// of the checks for missing or surplus arguments.
TEST(TwkHelpAndVersion, WinOverMissingArgumentsAndHelpComesFirst) {
  EXPECT_EQ(parse({"-h"}).action, Parsed::Action::help);
  EXPECT_EQ(parse({"--help"}).action, Parsed::Action::help);
  // A complete, valid command line still gives help, even with --help at the very end.
  EXPECT_EQ(parse({"-s", "hd", "in", "-o", "out.y", "--help"}).action, Parsed::Action::help);
  EXPECT_EQ(parse({"-V"}).action, Parsed::Action::version);
  // Two plain words would otherwise be refused as more than one input.
  EXPECT_EQ(parse({"--version", "a", "b"}).action, Parsed::Action::version);
  // Help wins by rank, not by position: -V stands first here and still loses.
  EXPECT_EQ(parse({"-V", "-h"}).action, Parsed::Action::help);
}

// A missing size is not the parser's to refuse: a y4m input brings its own
// (the run says "no frame size given" for any other).
TEST(TwkParseArguments, TheSizeMayComeFromTheInput) {
  // The same line with a size would be a plain run; only -s is left out.
  const Parsed parsed = parse({"in", "-o", "out.y"});
  ASSERT_EQ(parsed.action, Parsed::Action::run) << parsed.problem;
  // This flag is how the run can tell that the size has still to come from the input, so it must
  // stay false and not be set along with some default size.
  EXPECT_FALSE(parsed.settings.size_given);
}

// Rates as ffmpeg users write them, reduced to lowest terms.
TEST(TwkParseArguments, RatesInEverySpelling) {
  // Each rate is a numerator and a denominator. A decimal is taken as written, not rounded to a
  // broadcast rate: 29.97 is 2997/100, while ntsc is 30000/1001. Reducing matters for 23.976,
  // which is 23976/1000 and becomes 2997/125 when divided by 8, and for 25.0, which is 250/10 and
  // becomes 25/1.
  const std::pair<const char*, std::pair<std::int64_t, std::int64_t>> cases[] = {
      {"25", {25, 1}},          {"30000:1001", {30000, 1001}}, {"30000/1001", {30000, 1001}},
      {"29.97", {2997, 100}},   {"25.0", {25, 1}},             {"23.976", {2997, 125}},
      {"ntsc", {30000, 1001}},  {"PAL", {25, 1}},              {"film", {24, 1}},
      {"ntsc-film", {24000, 1001}}, {"59.94", {2997, 50}},     {"0.5", {1, 2}},
  };
  for (const auto& [text, rate] : cases) {
    const Parsed parsed = parse({"-s", "hd", "in", "-o", "o.y4m", "--rate", text});
    ASSERT_EQ(parsed.action, Parsed::Action::run) << text << ": " << parsed.problem;
    // The pairs are compared term by term, so an equal but unreduced rate such as 50/2 for 25
    // would fail.
    EXPECT_EQ(parsed.settings.rate, rate) << text;
  }
}

#if !defined(_WIN32)
// With POSIXLY_CORRECT set, a standard scan stops at the first positional
// argument; twk's options are still read after the input.
TEST(TwkParseArguments, OptionsAfterTheInputCountWhateverTheEnvironment) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  // The input stands first on purpose: a scan that stopped there would take -s, sd, -o and out.y
  // for further inputs.
  const Parsed parsed = parse({"in", "-s", "sd", "-o", "out.y"});
  ::unsetenv("POSIXLY_CORRECT");
  // The checks come only after the variable is unset. A failed ASSERT leaves the test at once, and
  // the variable would otherwise stay set for the tests that follow in this process.
  ASSERT_EQ(parsed.action, Parsed::Action::run) << parsed.problem;
  EXPECT_EQ(parsed.settings.input, "in");
  EXPECT_EQ(parsed.settings.output, "out.y");
  // 720 is the width of sd, so this shows that the -s after the input was read with its value.
  EXPECT_EQ(parsed.settings.width, 720);
}
#endif

}  // namespace
}  // namespace tarnwick::twk
