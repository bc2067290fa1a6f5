/*
 * Turns twk's command line into a Parsed: an action, the settings of a run, or one message for a
 * usage error. The kFlags table drives it, since the help text, the option lookup and the
 * suggestions for mistyped options read the same entries. take_words walks the arguments and
 * passes each option to take_long_option or take_short_options, which find its entry and hand the
 * value to take_flag; the results gather in one Collected. Most of these steps return a problem as
 * text, where an empty string means success, and the first problem ends the reading. Once the
 * words are read, check_names and check_settings judge the options against each other, which
 * cannot be done earlier because options may come in any order.
 */
#include "twk_options.hpp"

#include "png_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <vector>

namespace tarnwick::twk {

namespace {

constexpr std::int64_t kMaxNumber = std::numeric_limits<std::int64_t>::max();

// "a, b or c" (separator ", ") or "a|b|c" (separator "|") from a table's names.
template <typename Table>
std::string names_of(const Table& table, const char* separator) {
  // Only a separator of exactly "|" gives the bar form; any other text gives the prose form,
  // whatever it holds. With three names the prose form puts ", " before the second and " or "
  // before the third; with two names it is just "a or b".
  std::string text;
  const std::size_t count = std::size(table);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += std::string(separator) == "|" ? "|" : i + 1 == count ? " or " : ", ";
    text += table[i].name;
  }
  return text;
}

std::string pixel_format_names(const char* separator) { return names_of(kPixelFormats, separator); }
std::string output_format_names(const char* separator) { return names_of(kOutputFormats, separator); }

// A null value name marks an option that takes no value, and both the parser and the help go by
// that. An empty value name goes with a choices function, whose names then stand in for it. Every
// help text must end in a newline, because build_help cuts it into lines there. The order of the
// entries is the order of the help and of the suggestions for a mistyped option.
constexpr FlagSpec kFlags[] = {
    {Flag::size, 's', "size", ValueKind::size, "SIZE", nullptr,
     "frame size: WIDTHxHEIGHT (1-16384 each) or a name: hd\n"
     "(1920x1080), sd (720x576), hd720, 4k, uhd2160, ntsc, pal\n"
     "and the rest of ffmpeg's, or auto (found from the data);\n"
     "required, unless the input is y4m (its header gives it)\n"},
    {Flag::input, 'i', "input", ValueKind::file, "INPUT", nullptr,
     "the input, as the INPUT argument names it\n"},
    {Flag::output, 'o', "output", ValueKind::file, "FILE", nullptr,
     "the output file, - for standard output; required\n"},
    {Flag::header, 0, "header", ValueKind::number, "BYTES", nullptr,
     "bytes before the frames, in every file of a sequence\n"
     "(default 0), or auto (found from the data)\n"},
    {Flag::start, 0, "start", ValueKind::number, "N", nullptr,
     "the first frame of a container, or the first number of\n"
     "a sequence (default: the first frame; the lowest number\n"
     "present)\n"},
    {Flag::frames, 0, "frames", ValueKind::number, "N", nullptr, "convert at most N frames\n"},
    {Flag::pixel_format, 'p', "pixel-format", ValueKind::choice, "FORMAT", pixel_format_names,
     "the input's layout (default uyvy; ffmpeg's names are\n"
     "taken too; auto: found from the data), one of:\n"},
    {Flag::depth, 0, "depth", ValueKind::choice, "8|10", nullptr,
     "bits per output sample, rounded from deeper input to the\n"
     "nearest (default: as the input has them)\n"},
    {Flag::format, 'f', "format", ValueKind::choice, "", output_format_names,
     "the output format (default: by the output's extension,\n"
     ".y4m, .pgm, .png or .npy; raw otherwise): raw Y planes,\n"
     "YUV4MPEG2 (gray, sized, playable), binary PGM pictures,\n"
     "one PNG picture a file, or one NumPy array of them all\n"},
    {Flag::rate, 0, "rate", ValueKind::number, "RATE", nullptr,
     "frames per second in a y4m header: N, N:D, N/D, 29.97,\n"
     "ntsc, pal, film or ntsc-film (default 25:1, or a y4m\n"
     "input's)\n"},
    {Flag::interlace, 0, "interlace", ValueKind::choice, "progressive|tff|bff", nullptr,
     "the interlacing a y4m header gives (default progressive,\n"
     "or a y4m input's)\n"},
    {Flag::sar, 0, "sar", ValueKind::number, "N:D", nullptr,
     "the sample aspect ratio a y4m header gives (default 1:1,\n"
     "or a y4m input's)\n"},
    {Flag::color_range, 0, "color-range", ValueKind::choice, "full|limited", nullptr,
     "the sample range a y4m header gives (XCOLORRANGE), and\n"
     "--stats judges black by (default: a y4m input's, full\n"
     "for the yuvj formats, else none: limited)\n"},
    {Flag::level, 0, "level", ValueKind::number, "0-12", nullptr,
     "PNG compression: 1 fastest (default), 12 smallest, 0 none\n"},
    {Flag::stats, 0, "stats", ValueKind::file, "FILE", nullptr,
     "per-frame statistics of the luma (min, max, mean, samples\n"
     "outside the legal range, black, frozen) to FILE: CSV, or\n"
     "JSON Lines for a .jsonl name; - for standard output;\n"
     "-o is optional with it\n"},
    {Flag::black_pixel, 0, "black-pixel", ValueKind::number, "0-1", nullptr,
     "with --stats: a sample is dark up to this share of the\n"
     "range above black (default 0.10, blackdetect's pix_th)\n"},
    {Flag::black_ratio, 0, "black-ratio", ValueKind::number, "0-1", nullptr,
     "with --stats: a frame is black when this share of its\n"
     "samples is dark (default 0.98, blackdetect's pic_th)\n"},
    {Flag::freeze_noise, 0, "freeze-noise", ValueKind::number, "0-1", nullptr,
     "with --stats: a frame is frozen when it differs from the\n"
     "one before by at most this share of the range on average\n"
     "(default 0.001, freezedetect's -60dB; NdB is taken too)\n"},
    {Flag::no_data_check, 0, "no-data-check", ValueKind::none, nullptr, nullptr,
     "convert raw input even when its bytes contradict the\n"
     "size or format given (checked before anything is\n"
     "created)\n"},
    {Flag::probe, 0, "probe", ValueKind::none, nullptr, nullptr,
     "convert nothing: report the size, format, frames and\n"
     "header of each INPUT (y4m from its header, raw from its\n"
     "bytes), one line each\n"},
    {Flag::json, 0, "json", ValueKind::none, nullptr, nullptr,
     "with --probe: one JSON object a line\n"},
    {Flag::overwrite, 'y', "overwrite", ValueKind::none, nullptr, nullptr, "replace an existing output file\n"},
    {Flag::quiet, 'q', "quiet", ValueKind::none, nullptr, nullptr, "no progress line and no warnings\n"},
    {Flag::verbose, 'v', "verbose", ValueKind::none, nullptr, nullptr, "a summary line at the end\n"},
    {Flag::help, 'h', "help", ValueKind::none, nullptr, nullptr, "this help\n"},
    {Flag::version, 'V', "version", ValueKind::none, nullptr, nullptr, "the version\n"},
};

// The option as the user wrote it, for messages.
std::string option_text(const FlagSpec& flag) { return std::string("--") + flag.long_name; }

// `words` as help lines of at most `width` characters, broken at spaces.
std::string wrapped(const std::string& words, std::size_t width) {
  // A word longer than the width gets a line of its own and sticks out, as it is never split. The
  // test adds 1 for the space that would join the word to the line, so a line may be exactly
  // `width` characters long.
  std::string lines;
  std::string line;
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.append(line).append("\n");
      line.clear();
    }
    line.append(line.empty() ? "" : " ").append(word);
    at = end + 1;
  }
  // The loop writes a line out only when the next word does not fit, so the last line is still
  // pending here. Without words nothing is pending and the result is empty, with no stray newline.
  return line.empty() ? lines : lines.append(line).append("\n");
}

std::string build_help() {
  std::string text =
      "usage: twk [OPTIONS] INPUT -o OUTPUT\n"
      "\n"
      "Writes the luma (Y) planes of video frames (packed UYVY or YUYV 4:2:2,\n"
      "planar YUV, 10-bit v210 and planar, a y4m stream) into one raw Y-only\n"
      "file, a YUV4MPEG2 or PGM file, PNG pictures, a NumPy array, or one\n"
      "file per frame.\n"
      "\n"
      "INPUT is a container file (a header, then frames back to back), a y4m\n"
      "stream (known by its signature), - for standard input, or a numbered\n"
      "sequence of one-frame files named with one\n"
      "printf-style counter: f%04d.uyvy reads f0000.uyvy, f0001.uyvy, ...;\n"
      "f%d.uyvy reads f9.uyvy, then f10.uyvy (%% is a percent sign).\n"
      "\n"
      "Options:\n";
  // Help texts start in column 23, after the option names, and lines wrapped here end by column
  // 79. That leaves 79 - 23 = 56 characters for the wrapped lists; the texts in kFlags are broken
  // by hand and are not wrapped again.
  constexpr std::size_t kHelpColumn = 23;
  constexpr std::size_t kHelpWidth = 79;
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
    // The 2 keeps a gap of at least two spaces before the help text. "  -s, --size SIZE" has 17
    // characters, so it is padded with 6 to reach column 23. "  -p, --pixel-format FORMAT" has 27,
    // too many, so its help starts on the next line, behind the indent.
    if (left.size() + 2 <= kHelpColumn)
      left.append(kHelpColumn - left.size(), ' ');
    else
      left.append("\n").append(indent);
    std::string help = flag.help;
    // The names are listed below the help only when the heading shows a word such as FORMAT in
    // their place. With an empty value name, as for --format, value_name has already put them in
    // the heading. An entry with choices must therefore have a value name that is not null, or
    // this would read through a null pointer.
    if (flag.choices != nullptr && *flag.value != '\0')
      help += wrapped(flag.choices(", "), kHelpWidth - kHelpColumn);
    for (std::size_t start = 0; start < help.size();) {
      // The + 1 includes the newline in the piece copied. On a text without a final newline, find
      // returns npos, the sum wraps to 0, and the loop would start over without end; hence the
      // rule that each help text ends in one. The option names go in front of the first line only,
      // and the other lines get the indent.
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
  // Empty text is refused here, as the loop would otherwise accept it as 0. Signs, spaces and
  // trailing characters fail the digit test below.
  if (*text == '\0') return false;
  std::int64_t result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // The builtins report overflow instead of wrapping, so 9223372036854775807 is taken and
    // 9223372036854775808 is refused. The caller's `value` is written only after all tests have
    // passed, so a refused text leaves it as it was.
    if (__builtin_mul_overflow(result, 10, &result) ||
        __builtin_add_overflow(result, *p - '0', &result))
      return false;
  }
  if (result < minimum) return false;
  value = result;
  return true;
}

bool parse_side(const std::string& text, std::int32_t& side) {
  std::int64_t value = 0;
  // Five characters are enough for the largest side, 16384. The length counts leading zeros too:
  // 01920 is taken as 1920, while 001920 is refused.
  if (text.size() > 5 || !parse_number(text.c_str(), 1, value) || value > kMaxFrameSide)
    return false;
  side = static_cast<std::int32_t>(value);
  return true;
}

// ffmpeg's names for frame rates.
struct RateName {
  const char* name;
  std::int64_t numerator, denominator;
};
constexpr RateName kRateNames[] = {
    {"ntsc", 30000, 1001}, {"pal", 25, 1},   {"qntsc", 30000, 1001}, {"qpal", 25, 1},
    {"sntsc", 30000, 1001}, {"spal", 25, 1}, {"film", 24, 1},        {"ntsc-film", 24000, 1001},
};

// N, N:D, N/D, a decimal (29.97 is 2997:100, in lowest terms) or a name.
bool parse_rate(const std::string& text, std::pair<std::int64_t, std::int64_t>& rate) {
  // Only this copy is put in lower case, so names match in any case, and the names in kRateNames
  // must themselves be lower case to be found.
  std::string name = text;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const RateName& known : kRateNames)
    if (name == known.name) {
      rate = {known.numerator, known.denominator};
      return true;
    }
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  const std::size_t split = text.find_first_of(":/");
  const std::size_t dot = text.find('.');
  // A colon or slash decides before a point does, so 29.97:1 is read as a ratio and fails at the
  // point in its first half. A ratio is kept as written: 50:2 stays 50:2, and only the decimal
  // form is brought to lowest terms.
  if (split != std::string::npos) {
    if (!parse_number(text.substr(0, split).c_str(), 1, numerator) ||
        !parse_number(text.c_str() + split + 1, 1, denominator))
      return false;
  } else if (dot != std::string::npos) {
    // At most nine decimals, so that the denominator fits.
    const std::string whole = text.substr(0, dot);
    const std::string fraction = text.substr(dot + 1);
    std::int64_t whole_value = 0;
    std::int64_t fraction_value = 0;
    // Both sides of the point must have digits, so ".5" and "25." are refused. The whole part may
    // be 0, which lets 0.5 through as one frame in two seconds.
    if (whole.empty() || fraction.empty() || fraction.size() > 9 ||
        !parse_number(whole.c_str(), 0, whole_value) ||
        !parse_number(fraction.c_str(), 0, fraction_value))
      return false;
    // The denominator becomes 10 to the number of decimals. For 23.976 it is 1000, the numerator
    // is 23 * 1000 + 976 = 23976, and dividing both by their common divisor 8 gives 2997:125.
    // Leading zeros in the fraction count, so 25.05 becomes 2505:100 and then 501:20.
    for (std::size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
    if (__builtin_mul_overflow(whole_value, denominator, &numerator) ||
        __builtin_add_overflow(numerator, fraction_value, &numerator) || numerator < 1)
      return false;
    const std::int64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
  } else if (!parse_number(text.c_str(), 1, numerator)) {
    return false;
  }
  // The limit is tested after the reduction, so a long decimal is not refused for its spelling.
  // 29.970000000 starts as 29970000000 over 1000000000, far above 2147483647, but reduces to
  // 2997:100 and is accepted.
  if (numerator > INT32_MAX || denominator > INT32_MAX) return false;
  rate = {numerator, denominator};
  return true;
}

// The names must be lower case, since parse_size lowers the user's text before it compares. A size
// found here is used as it stands, without the range test that WIDTHxHEIGHT goes through, so each
// side has to stay within 1 to 16384.
constexpr SizeName kSizeNames[] = {
    {"hd", 1920, 1080},     {"sd", 720, 576},        {"ntsc", 720, 480},      {"pal", 720, 576},
    {"qntsc", 352, 240},    {"qpal", 352, 288},      {"sntsc", 640, 480},     {"spal", 768, 576},
    {"film", 352, 240},     {"ntsc-film", 352, 240}, {"sqcif", 128, 96},      {"qcif", 176, 144},
    {"cif", 352, 288},      {"4cif", 704, 576},      {"16cif", 1408, 1152},   {"qqvga", 160, 120},
    {"qvga", 320, 240},     {"vga", 640, 480},       {"svga", 800, 600},      {"xga", 1024, 768},
    {"uxga", 1600, 1200},   {"qxga", 2048, 1536},    {"sxga", 1280, 1024},    {"qsxga", 2560, 2048},
    {"hsxga", 5120, 4096},  {"wvga", 852, 480},      {"wxga", 1366, 768},     {"wsxga", 1600, 1024},
    {"wuxga", 1920, 1200},  {"woxga", 2560, 1600},   {"wqsxga", 3200, 2048},  {"wquxga", 3840, 2400},
    {"whsxga", 6400, 4096}, {"whuxga", 7680, 4800},  {"cga", 320, 200},       {"ega", 640, 350},
    {"hd480", 852, 480},    {"hd720", 1280, 720},    {"hd1080", 1920, 1080},  {"2k", 2048, 1080},
    {"2kdci", 2048, 1080},  {"2kflat", 1998, 1080},  {"2kscope", 2048, 858},  {"4k", 4096, 2160},
    {"4kdci", 4096, 2160},  {"4kflat", 3996, 2160},  {"4kscope", 4096, 1716}, {"nhd", 640, 360},
    {"hqvga", 240, 160},    {"wqvga", 400, 240},     {"fwqvga", 432, 240},    {"hvga", 480, 320},
    {"qhd", 960, 540},      {"uhd2160", 3840, 2160}, {"uhd4320", 7680, 4320},
};

const FlagSpec* flag_named(const std::string& long_name) {
  for (const FlagSpec& flag : kFlags)
    if (long_name == flag.long_name) return &flag;
  return nullptr;
}

// An entry without a letter has short_name 0. The test against 0 keeps a zero character from
// matching the first such entry.
const FlagSpec* flag_lettered(char short_name) {
  for (const FlagSpec& flag : kFlags)
    if (short_name != 0 && short_name == flag.short_name) return &flag;
  return nullptr;
}

// Edits (insertions, deletions, substitutions) from `a` to `b`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the distance table is kept instead of the whole table. After round i, row[j] is the
  // number of edits from the first i characters of `a` to the first j of `b`; before the first
  // round it is j, as j insertions build that much of `b` from nothing.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal. The three candidates are a deletion, an insertion, and a substitution that costs
      // 0 when the characters match. Two swapped letters count as 2 edits, as in stast for stats.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// ffmpeg's options that people type by habit, and what to do in twk
// instead. Each would otherwise be read as a bundle of twk's letters with a
// value glued on (-ss as -s s), or end in a message about another option.
struct FfmpegHabit {
  const char* ffmpeg;
  const char* instead;
};
// The names are stored without dashes and must match the whole word up to any "=". The table is
// consulted before a word of one dash is read as letters, so a name made up only of twk's own
// letters, such as yq, would make that bundle unusable if it were added.
constexpr FfmpegHabit kFfmpegHabits[] = {
    {"video_size", "twk's is -s"},
    {"pix_fmt", "twk's is -p"},
    {"pixel_format", "twk's is -p"},
    {"vframes", "twk's is --frames"},
    {"frames:v", "twk's is --frames"},
    {"t", "twk's is --frames (a count of frames, not a time)"},
    {"to", "twk's is --frames (a count of frames, not a time)"},
    {"ss", "twk's is --start (a frame number, not a time)"},
    {"r", "twk's is --rate"},
    {"framerate", "twk's is --rate"},
    {"fps", "twk's is --rate"},
    {"sar", "twk's is --sar"},
    {"loglevel", "twk's are -q (no progress line, no warnings) and -v (a summary line)"},
    {"hide_banner", "twk prints no banner: leave it out"},
    {"nostats", "twk's is -q (no progress line)"},
    {"nostdin", "twk reads standard input only when the input is -: leave it out"},
    {"n", "twk never replaces an output unless -y is given: leave it out"},
    {"an", "twk reads no audio: leave it out"},
    {"c:v", "twk writes planes, not a codec: choose the output with -f (raw, y4m, pgm, png, npy)"},
    {"c", "twk writes planes, not a codec: choose the output with -f (raw, y4m, pgm, png, npy)"},
    {"codec", "twk writes planes, not a codec: choose the output with -f (raw, y4m, pgm, png, npy)"},
    {"codec:v", "twk writes planes, not a codec: choose the output with -f (raw, y4m, pgm, png, npy)"},
    {"vcodec", "twk writes planes, not a codec: choose the output with -f (raw, y4m, pgm, png, npy)"},
    {"vf", "twk has no filters: it writes the luma plane as it is (--depth 8 rounds 10-bit)"},
    {"filter:v", "twk has no filters: it writes the luma plane as it is (--depth 8 rounds 10-bit)"},
    {"filter_complex", "twk has no filters: it writes the luma plane as it is (--depth 8 rounds 10-bit)"},
};

// ffmpeg's log levels, which follow its -v: twk's -v takes none.
constexpr const char* kFfmpegLogLevels[] = {"quiet", "panic", "fatal", "error", "warning",
                                            "info",  "verbose", "debug", "trace"};

bool is_ffmpeg_log_level(const std::string& word) {
  for (const char* level : kFfmpegLogLevels)
    if (word == level) return true;
  std::int64_t number = 0;
  // A number counts as a level too, with one optional minus sign, so both 32 and -8 match. A file
  // called 32 or info is therefore not taken as the input when it directly follows a lone -v.
  return parse_number(word.c_str() + (word.starts_with('-') ? 1 : 0), 0, number);
}

// The problem with `word` (the option as written, before any "=") when it
// is one of ffmpeg's options; empty otherwise.
std::string ffmpeg_habit(const std::string& word) {
  // Any number of leading dashes is skipped, so -pix_fmt and --pix_fmt get the same advice.
  const std::size_t start = word.find_first_not_of('-');
  if (start == std::string::npos) return {};  // dashes only: no option of ffmpeg's
  const std::string name = word.substr(start);
  for (const FfmpegHabit& habit : kFfmpegHabits)
    if (name == habit.ffmpeg)
      return "unknown option " + quoted(word) + ": that is ffmpeg's; " + habit.instead;
  return {};
}

// The problem with a word of one dash whose letters spell one of twk's long
// options, or begin one (-overwrite, -output, -head), which would otherwise
// be read as letters with a value glued on (-o verwrite); empty otherwise.
std::string single_dash_long_option(const std::string& word) {
  // The name is the word without its dash and without any "=value": for -overwrite=1 the "=" is at
  // 10, so 9 characters are taken from position 1.
  const std::string name = word.substr(1, word.find('=') == std::string::npos ? std::string::npos
                                                                             : word.find('=') - 1);
  // One or two letters are left alone, because they are ordinary short options or bundles such as
  // -o and -yq. From three letters on, the start of a long option wins over a glued value.
  if (name.size() < 3) return {};
  std::vector<std::string> meant;
  for (const FlagSpec& flag : kFlags) {
    // An exact name is answered at once, even if beginnings have been collected before it.
    // Otherwise every option that the word begins is offered: -ver gives "did you mean --verbose
    // or --version?".
    if (name == flag.long_name) return "unknown option " + quoted(word.substr(0, name.size() + 1)) +
                                       ": long options take two dashes: use --" + name;
    if (std::string(flag.long_name).starts_with(name)) meant.emplace_back(flag.long_name);
  }
  if (meant.empty()) return {};
  std::string problem = "unknown option " + quoted(word.substr(0, name.size() + 1));
  for (std::size_t i = 0; i < meant.size(); ++i)
    problem += (i == 0 ? ": did you mean --" : i + 1 == meant.size() ? " or --" : ", --") + meant[i];
  return problem + "?";
}

// An unknown long option, with the options it may have been meant as: those
// it begins (long options are taken by their exact names only, so that
// --frame is never read as --frames), else those a slip or two away.
std::string unknown_long_option(const std::string& word) {
  const std::size_t equals = word.find('=');
  // The count is the length of the name: in --depth=8 the "=" is at 7, so 7 - 2 = 5 characters
  // follow the dashes. Without "=" the count is npos, which takes the rest of the word.
  const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
  // A word such as --=x has no name, so it is quoted whole; "--" alone would tell the user
  // nothing.
  std::string problem = "unknown option " + quoted(name.empty() ? word : "--" + name);
  std::vector<std::string> meant;
  if (!name.empty())
    for (const FlagSpec& flag : kFlags)
      if (std::string(flag.long_name).rfind(name, 0) == 0) meant.emplace_back(flag.long_name);
  // Spelling is compared only when the name begins no option. Names under three letters are left
  // out because two edits can turn them into something unrelated: --ab would be two edits from
  // --sar.
  if (meant.empty() && name.size() >= 3) {
    std::size_t nearest = 3;  // more than two slips away is no slip
    for (const FlagSpec& flag : kFlags) {
      const std::size_t distance = edit_distance(name, flag.long_name);
      // A strictly nearer option drops the ones collected so far, and an equally near one joins
      // them. For --sart, --start is one edit away and sets `nearest` to 1; --sar, also one edit
      // away, is added later, which gives "did you mean --start or --sar?".
      if (distance < nearest) meant.clear();
      if (distance <= nearest && distance < 3) {
        nearest = distance;
        meant.emplace_back(flag.long_name);
      }
    }
  }
  for (std::size_t i = 0; i < meant.size(); ++i)
    problem += (i == 0 ? ": did you mean --" : i + 1 == meant.size() ? " or --" : ", --") + meant[i];
  return meant.empty() ? problem : problem + "?";
}

}  // namespace

// Built while the program starts up, before main, from the constexpr kFlags. Code in another
// source file that runs during its own static initialisation cannot count on this text being there
// yet.
const std::string kHelpText = build_help();

std::span<const FlagSpec> flag_table() { return kFlags; }

std::span<const SizeName> size_names() { return kSizeNames; }

// take_flag asks this before it parses a value, so "auto" never reaches the number, size or format
// parsers. An option added here also needs a setting of its own in take_flag, since whatever is
// neither size nor pixel format is recorded there as the header.
bool takes_auto(Flag flag) {
  return flag == Flag::size || flag == Flag::pixel_format || flag == Flag::header;
}

std::string value_name(const FlagSpec& flag) {
  if (flag.value == nullptr) return {};
  return flag.choices != nullptr && *flag.value == '\0' ? flag.choices("|")
                                                          : std::string(flag.value);
}

std::vector<std::string> flag_choices(const FlagSpec& flag) {
  std::vector<std::string> words;
  const std::string text = flag.choices != nullptr ? flag.choices("|") : std::string(flag.value);
  // For "full|limited" the first round finds the bar at 4 and takes "full"; the second starts at
  // 5, finds none and takes the rest up to 12; `at` becomes 13 and the loop ends. An option with
  // neither choices nor a value name must not be passed in, because a string cannot be made from a
  // null pointer.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t bar = text.find('|', at);
    if (bar == std::string::npos) bar = text.size();
    words.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  return words;
}

std::string parse_size(const std::string& text, std::int32_t& width, std::int32_t& height) {
  // The named sizes are tried before the text is split at an "x", since several names, such as
  // xga, contain one. Lowering the text also lets 1920X1080 through.
  const std::string name = lower(text);
  for (const SizeName& known : kSizeNames)
    if (name == known.name) {
      width = known.width;
      height = known.height;
      return {};
    }
  // Tarnwick's own command line takes 1 or 0 in this place for HD or SD, so a user coming from it
  // is told the names to use instead.
  if (name == "1" || name == "0")
    return "invalid value " + quoted(text) +
           " for --size: sizes are named: use -s hd for 1920x1080 or -s sd for 720x576";
  const std::size_t x = name.find('x');
  // Both sides are read into locals first, so the caller's width and height change together or not
  // at all. Text after a second "x" stays in the height and fails there, as in 10x20x30.
  std::int32_t w = 0;
  std::int32_t h = 0;
  if (x == std::string::npos || !parse_side(name.substr(0, x), w) ||
      !parse_side(name.substr(x + 1), h))
    return "invalid value " + quoted(text) +
           " for --size: use WIDTHxHEIGHT (each 1-16384) or a name: hd, sd, hd720, 4k, uhd2160, "
           "ntsc, pal, ... (ffmpeg's names)";
  width = w;
  height = h;
  return {};
}

namespace {

// What the words of a command line have said so far.
struct Collected {
  Settings settings;
  std::vector<std::string> inputs;
  // Kept apart from the output name itself, so that an empty name given with -o is told apart from
  // no -o at all; check_names has a different message for each.
  bool output_given = false;
  bool help = false;
  bool version = false;
  // Each option's value as first given: the same option again with another
  // value is a slip (the later one must not silently win).
  std::vector<std::pair<Flag, std::string>> values;
};

std::string invalid_value(const FlagSpec& flag, const std::string& value, const std::string& use) {
  return "invalid value " + quoted(value) + " for " + option_text(flag) + ": " + use;
}

// A share from 0 to 1: digits with at most one point (0.98, .5, 1), or,
// where `decibels`, a level in dB as ffmpeg takes it (-60dB: 10^(-60/20)).
std::optional<double> parse_share(const std::string& value, bool decibels) {
  // With `decibels` set, "-60dB" loses its suffix, then its minus sign, and leaves 60, which gives
  // 10^(-60/20) = 0.001. A minus sign is accepted only with the suffix. A positive level such as
  // 6dB comes to about 2 and is refused by the range test at the end.
  std::string number = value;
  const bool in_db = decibels && number.size() > 2 && lower(number.substr(number.size() - 2)) == "db";
  if (in_db) number.resize(number.size() - 2);
  const bool negative = in_db && !number.empty() && number[0] == '-';
  if (negative) number.erase(0, 1);
  if (number.empty() || number.size() > 20 ||
      number.find_first_not_of("0123456789.") != std::string::npos ||
      number.find('.') != number.rfind('.') || number == ".")
    return std::nullopt;
  double share = std::strtod(number.c_str(), nullptr);
  if (in_db) share = std::pow(10.0, (negative ? -share : share) / 20);
  if (!(share >= 0 && share <= 1)) return std::nullopt;
  return share;
}

// A sample aspect ratio, N:D or N/D, both from 1 to 2^31 - 1.
bool parse_sar(const std::string& value, std::pair<std::int64_t, std::int64_t>& sar) {
  // Both numbers are kept as written, so 8:6 is not reduced to 4:3. A failure in the second number
  // leaves the first already stored; take_flag then returns a problem, so no run uses the
  // half-filled pair.
  const std::size_t split = value.find_first_of(":/");
  return split != std::string::npos && parse_number(value.substr(0, split).c_str(), 1, sar.first) &&
         parse_number(value.c_str() + split + 1, 1, sar.second) && sar.first <= INT32_MAX &&
         sar.second <= INT32_MAX;
}

// Takes one flag with its value (empty for a flag that takes none); the
// problem for a usage error when the value is refused, empty otherwise.
std::string take_flag(const FlagSpec& flag, const std::string& value, Collected& c) {
  Settings& s = c.settings;
  const auto invalid = [&](const std::string& use) { return invalid_value(flag, value, use); };
  std::int64_t number = 0;
  // The same option again must say the same (hd and 1920x1080 do): the
  // value is taken into a copy and compared as it lands.
  if (flag.value != nullptr && flag.flag != Flag::input) {
    // -i is exempt because each use adds one input, and check_names counts them later. Options
    // without a value may be repeated freely, as they only set a switch.
    for (const auto& [given, first] : c.values) {
      if (given != flag.flag) continue;
      // Both values go through take_flag again, each into a fresh Collected. Their lists of
      // earlier values are empty, so this recursion stops after one level and the real settings
      // are not touched.
      Collected once;
      Collected again;
      // The first value was accepted when it was given, or the reading would have stopped there,
      // so a failure here comes from the new one. Leaving the loop lets the code below refuse it
      // with its usual message instead of calling it a repetition.
      if (!take_flag(flag, first, once).empty() || !take_flag(flag, value, again).empty()) break;
      // The settings are compared rather than the words, so --rate 25 and --rate 25.0 agree, both
      // landing as 25:1. "auto" after a fixed size differs and is refused.
      if (!(once.settings == again.settings))
        return option_text(flag) + " given twice, as " + quoted(first) + " and as " +
               quoted(value) + ": give it once";
      return {};
    }
    // Recorded before the "auto" branch returns, so that "auto" followed by another value is
    // noticed as well.
    c.values.emplace_back(flag.flag, value);
  }
  // Only the matching auto switch is set. size_given stays false for an automatic size, which
  // keeps check_settings from judging a width that is not known yet.
  if (takes_auto(flag.flag) && lower(value) == "auto") {
    (flag.flag == Flag::size ? s.size_auto
     : flag.flag == Flag::pixel_format ? s.pixel_format_auto
                                       : s.header_auto) = true;
    return {};
  }
  switch (flag.flag) {
    case Flag::size: {
      std::string problem = parse_size(value, s.width, s.height);
      if (!problem.empty()) return problem;
      s.size_given = true;
      break;
    }
    case Flag::output:
      s.output = value;
      c.output_given = true;
      break;
    case Flag::header:
    case Flag::start:
      if (!parse_number(value.c_str(), 0, number))
        return invalid("use a whole number from 0 to " + std::to_string(kMaxNumber));
      if (flag.flag == Flag::header) {
        s.header = number;
        s.header_given = true;
      } else {
        s.start = number;
      }
      break;
    case Flag::frames:
      // The minimum is 1, so --frames 0 is a usage error, while --header and --start accept 0.
      if (!parse_number(value.c_str(), 1, number))
        return invalid("use a whole number from 1 to " + std::to_string(kMaxNumber));
      s.frames = number;
      break;
    case Flag::pixel_format: {
      const std::optional<PixelFormat> format = pixel_format_named(value);
      if (!format) return invalid("use " + flag.choices(", "));
      s.pixel_format = *format;
      s.pixel_format_given = true;
      // Taken from the name as typed, in any case: yuvj420p sets it, yuv420p clears it. The help
      // promises full range as the default for the yuvj names.
      s.full_range_format = lower(value).starts_with("yuvj");
      break;
    }
    case Flag::depth:
      if (value != "8" && value != "10") return invalid("use 8 or 10");
      s.depth = value == "8" ? 8 : 10;
      break;
    case Flag::format: {
      const std::optional<OutputFormat> format = output_format_named(value);
      if (!format) return invalid("use " + flag.choices(", "));
      s.format = *format;
      break;
    }
    case Flag::rate:
      // emplace makes the pair exist, as 0:0, before it is parsed, and parse_rate fills it only on
      // success. After a refused rate the optional is therefore not empty, but the returned
      // message ends the parsing before anything uses it.
      if (!parse_rate(value, s.rate.emplace()))
        return invalid("use N, N:D, N/D or a decimal like 29.97 (numbers from 1 to "
                       "2147483647), or ntsc, pal, film or ntsc-film");
      break;
    case Flag::interlace: {
      const std::string word = lower(value);
      if (word == "progressive" || word == "p") s.interlace = 'p';
      else if (word == "tff" || word == "t") s.interlace = 't';
      else if (word == "bff" || word == "b") s.interlace = 'b';
      else return invalid("use progressive, tff or bff");
      break;
    }
    case Flag::sar:
      if (!parse_sar(value, s.sar.emplace()))
        return invalid("use N:D, whole numbers from 1 to 2147483647");
      break;
    case Flag::color_range: {
      // ffmpeg's other names for the two: pc and jpeg, tv and mpeg.
      const std::string word = lower(value);
      if (word == "full" || word == "pc" || word == "jpeg") s.full_range = true;
      else if (word == "limited" || word == "tv" || word == "mpeg") s.full_range = false;
      else return invalid("use full or limited");
      break;
    }
    case Flag::stats:
      s.stats = value;
      break;
    case Flag::black_pixel:
    case Flag::black_ratio:
    case Flag::freeze_noise: {
      // Only --freeze-noise takes a level in dB; for the other two the suffix fails as characters
      // that are not digits.
      const std::optional<double> share = parse_share(value, flag.flag == Flag::freeze_noise);
      if (!share) return invalid("use a number from 0 to 1" +
                                 std::string(flag.flag == Flag::freeze_noise ? ", or NdB (-60dB)" : ""));
      (flag.flag == Flag::black_pixel ? s.black_pixel
       : flag.flag == Flag::black_ratio ? s.black_ratio
                                        : s.freeze_noise) = *share;
      break;
    }
    case Flag::level:
      if (!parse_number(value.c_str(), kPngLevelMin, number) || number > kPngLevelMax)
        return invalid("use a whole number from " + std::to_string(kPngLevelMin) + " to " +
                       std::to_string(kPngLevelMax));
      s.level = static_cast<int>(number);
      break;
    case Flag::input:
      // Names are only collected here, including empty ones. How many are allowed depends on
      // --probe, which may come later in the line, so check_names decides.
      c.inputs.push_back(value);
      break;
    case Flag::no_data_check:
      s.data_check = false;
      break;
    case Flag::probe:
      s.probe = true;
      break;
    case Flag::json:
      s.json = true;
      break;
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
      // Noted rather than acted on, so that the rest of the line is still read; a mistake in a
      // later word is reported instead of showing the help.
      c.help = true;
      break;
    case Flag::version:
      c.version = true;
      break;
  }
  return {};
}

// A long option (--name or --name=value) at argv[i]; its value may be the
// next argument, which moves `i` past it.
std::string take_long_option(int argc, char* const* argv, int& i, Collected& c) {
  const std::string word = argv[i];
  const std::size_t equals = word.find('=');
  const FlagSpec* flag = flag_named(word.substr(2, equals == std::string::npos ? equals : equals - 2));
  if (flag == nullptr) {
    // ffmpeg's names are tried before the spelling suggestions, so --vframes=5 is answered with
    // the option to use and not with a guess at a similar name.
    const std::string habit = ffmpeg_habit(word.substr(0, word.find('=')));
    return habit.empty() ? unknown_long_option(word) : habit;
  }
  std::string value;
  if (equals != std::string::npos) {
    // A switch refuses any "=", even with nothing after it. For an option that does take a value,
    // --name= passes on an empty one, which take_flag or check_names then judges.
    if (flag->value == nullptr) return "option --" + std::string(flag->long_name) + " takes no value";
    value = word.substr(equals + 1);
  } else if (flag->value != nullptr) {
    if (i + 1 >= argc) return "option " + quoted(word) + " needs a value";
    // The next argument is taken whatever it looks like, which is what allows --output - for
    // standard output. It also means that --output -q names a file "-q".
    value = argv[++i];
  }
  return take_flag(*flag, value, c);
}

// A word of one dash that reads as a word (-threads, -preset, -map), not as
// letters with a value glued on, is named whole when it fails: the user
// typed another program's option, not -t, -p or -m.
std::string bundle_problem(const std::string& word, std::string problem) {
  // Words under four characters keep their message, since a dash and two letters are more likely a
  // short option with a slip in its value.
  if (problem.empty() || word.size() < 4) return problem;
  // A single digit or other character outside the set shows that a value was meant, so -s12x keeps
  // the message about --size. In -preset each character fits the set, and the word is reported
  // whole rather than as -p with the value "reset".
  for (std::size_t k = 1; k < word.size(); ++k) {
    const char ch = word[k];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || ch == ':'))
      return problem;
  }
  return "unknown option " + quoted(word) + " (twk --help lists twk's)";
}

// Short options at argv[i], perhaps bundled (-yq); a value follows its
// letter in the same word (-shd) or is the next argument. ffmpeg's
// single-dash words (-pix_fmt, -video_size, -r) are not bundles of twk's
// letters.
std::string take_short_options(int argc, char* const* argv, int& i, Collected& c) {
  const std::string word = argv[i];
  // The checks on the whole word come before any letter is acted on, because a glued value can be
  // valid: -o would accept "verwrite" as a file name, and nothing later would notice.
  if (std::string problem = single_dash_long_option(word); !problem.empty()) return problem;
  if (std::string habit = ffmpeg_habit(word.substr(0, word.find('='))); !habit.empty()) return habit;
  if (word == "-v" && i + 1 < argc && is_ffmpeg_log_level(argv[i + 1]))
    return "'-v " + std::string(argv[i + 1]) +
           "' is ffmpeg's log level; twk's -v takes no value (a summary line), -q silences it";
  // Switches are applied one after another until a letter that takes a value uses up the rest of
  // the word. In -yshd, y is set, s takes "hd", and the function returns; in -yq both letters are
  // switches and the loop runs to the end.
  for (std::size_t k = 1; k < word.size(); ++k) {
    const FlagSpec* flag = flag_lettered(word[k]);
    const std::string letter = std::string("-") + word[k];
    if (flag == nullptr) return bundle_problem(word, "unknown option " + quoted(letter));
    // -h and -V stand alone: -hq is a slip, not a request for the help.
    if ((flag->flag == Flag::help || flag->flag == Flag::version) && word.size() > 2)
      return bundle_problem(word, "unknown option " + quoted(word) + ": " + letter + " (--" +
                                      flag->long_name + ") stands alone");
    if (flag->value == nullptr) {
      if (std::string problem = take_flag(*flag, {}, c); !problem.empty()) return problem;
      continue;
    }
    std::string value;
    // A glued value is never empty, so looking at its first character below is valid. A value from
    // the next argument may be empty or begin with "=", which is how a file whose name starts with
    // "=" can still be given.
    const bool glued = k + 1 < word.size();
    if (glued) value = word.substr(k + 1);
    else if (i + 1 < argc) value = argv[++i];
    else return "option " + quoted(letter) + " needs a value";
    // -o=out.y would write a file named "=out.y".
    if (glued && value[0] == '=')
      return "option " + quoted(letter) + " takes its value without '=': use " + letter + " " +
             (value.size() > 1 ? value.substr(1) : std::string("VALUE")) + " or --" +
             flag->long_name + (value.size() > 1 ? value : "=VALUE");
    std::string problem = take_flag(*flag, value, c);
    // Only a glued value is part of the word, so only then can the word as a whole be the mistake.
    // With a separate argument the message about that value stands.
    return glued ? bundle_problem(word, std::move(problem)) : problem;
  }
  return {};
}

// Every word in turn: "-" is standard input; after "--" every argument is
// an input name. Stops at the first problem.
std::string take_words(int argc, char* const* argv, Collected& c) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    std::string problem;
    // Words shorter than two characters are inputs, which covers "-" and the empty word;
    // check_names refuses the empty one later. The two option functions advance `i` themselves
    // when they use the next argument as a value.
    if (options_ended || word.size() < 2 || word[0] != '-') c.inputs.push_back(word);
    else if (word == "--") options_ended = true;
    else if (word[1] == '-') problem = take_long_option(argc, argv, i, c);
    else problem = take_short_options(argc, argv, i, c);
    if (!problem.empty()) return problem;
  }
  return {};
}

// The input and output names, once all words are read.
std::string check_names(Collected& c) {
  Settings& s = c.settings;
  const std::vector<std::string>& inputs = c.inputs;
  if (inputs.empty()) return "no input given (see twk --help)";
  if (s.json && !s.probe) return "--json applies to --probe only";
  // A probe accepts any number of inputs and needs no output, so it is settled here and returns
  // before the rules for one input and one output apply.
  if (s.probe) {
    if (c.output_given) return "--probe converts nothing: -o does not apply";
    if (s.stats) return "--probe converts nothing: --stats does not apply";
    for (const std::string& input : inputs)
      if (input.empty()) return "an input name is empty";
    s.probe_inputs = inputs;
    return {};
  }
  // A second name and no -o: the output's -o was left out.
  if (inputs.size() == 2 && !c.output_given)
    return "more than one input given (" + quoted(inputs[0]) + " and " + quoted(inputs[1]) +
           "): did you mean -o " + quoted(inputs[1]) + "?";
  // Reached with two names only when -o was given, so the second is an extra input and not a
  // forgotten output; the message therefore points to the counter form.
  if (inputs.size() > 1)
    return "more than one input given (" + quoted(inputs[0]) + " and " + quoted(inputs[1]) +
           "): name a numbered sequence with a counter, e.g. f%04d.uyvy";
  s.input = inputs[0];
  if (s.input.empty()) return "the input name is empty";
  if (s.stats && s.stats->empty()) return "the --stats name is empty";
  // --stats counts as an output of its own, so -o may be missing with it. For that reason the
  // checks on the output name below ask for output_given first.
  if (!c.output_given && !s.stats)
    return "no output given: use -o FILE, or -o - for standard output (or --stats FILE alone)";
  if (c.output_given && s.output.empty()) return "the output name is empty";
  if (c.output_given && s.stats && s.output == "-" && *s.stats == "-")
    return "-o - and --stats - cannot both go to standard output";
  // The extension matters only when it has to choose the format. With -f the format is already
  // decided and this check is skipped; standard output has no extension to judge.
  if (!s.format && c.output_given && s.output != "-") {
    if (const std::string_view foreign = foreign_extension(s.output); !foreign.empty())
      return quoted(s.output) + " names a " + std::string(foreign) +
             " file, which twk does not write: use " + output_format_names(", ") +
             " (by the extension, or with -f)";
  }
  return {};
}

// Options that apply to one output format only, and the frames the size
// and pixel format describe.
std::string check_settings(const Settings& s) {
  // --color-range counts as a y4m option only without --stats, which uses the range as well to
  // judge black. Each of these settings is tested by whether it was given, so naming the default
  // value explicitly is still refused for other outputs.
  for (const auto& [given, name] : {std::pair{s.rate.has_value(), "--rate"},
                                    std::pair{s.interlace.has_value(), "--interlace"},
                                    std::pair{s.sar.has_value(), "--sar"},
                                    std::pair{s.full_range.has_value() && !s.stats, "--color-range"}})
    if (given && output_format(s) != OutputFormat::y4m)
      return std::string(name) + " applies to y4m output only (use -f y4m or a .y4m name)";
  if (s.level && output_format(s) != OutputFormat::png)
    return "--level applies to png output only (use -f png or a .png name)";
  if (!s.stats && (s.black_pixel || s.black_ratio || s.freeze_noise))
    return "--black-pixel, --black-ratio and --freeze-noise apply to --stats only";
  // Without a size the input must be y4m, which carries its own: that is
  // known once it is open, and checked then; so is a size given with the
  // format from the data (an odd width is no fault of planar frames).
  if (s.size_given && !s.pixel_format_auto) return frame_problem(s);
  return {};
}

}  // namespace

Parsed parse_arguments(int argc, char* const* argv) {
  Collected collected;
  Parsed parsed;
  std::string problem = take_words(argc, argv, collected);
  // Help, then version, are answered before the checks on names, so twk --help works without an
  // input or output. A word that could not be read comes first of all and is reported even when
  // help was asked for.
  if (problem.empty() && collected.help) {
    parsed.action = Parsed::Action::help;
    return parsed;
  }
  if (problem.empty() && collected.version) {
    parsed.action = Parsed::Action::version;
    return parsed;
  }
  if (problem.empty()) problem = check_names(collected);
  if (problem.empty()) problem = check_settings(collected.settings);
  // The settings are moved out after the last check that reads them; `collected` must not be used
  // for them below. A usage error carries them too, along with its message.
  parsed.settings = std::move(collected.settings);
  if (!problem.empty()) {
    parsed.action = Parsed::Action::usage_error;
    parsed.problem = std::move(problem);
    return parsed;
  }
  parsed.action = Parsed::Action::run;
  return parsed;
}

std::string frame_problem(const Settings& s) {
  // With a width multiple of 2, a width of 721 leaves 1 and is refused; a multiple of 1 accepts
  // every width. The depth may be lowered but not raised: 8 from 10-bit samples passes, 10 from
  // 8-bit samples does not. The caller must have a width and a pixel format that are settled, as
  // neither is tested for being automatic.
  const PixelFormatInfo& pixel_format = pixel_format_info(s.pixel_format);
  // Said in the words of the format's width multiple: pairs and even
  // widths for the packed 4:2:2 formats, groups of N pixels for any other.
  if (const std::int32_t multiple = pixel_format.width_multiple; s.width % multiple != 0) {
    const std::string n = std::to_string(multiple);
    return "the width " + std::to_string(s.width) +
           (multiple == 2 ? " is odd: " : " is not a multiple of " + n + ": ") +
           std::string(pixel_format.name) + " frames are " +
           (multiple == 2 ? "pixel pairs; use an even width"
                          : "groups of " + n + " pixels; use a multiple of " + n);
  }
  if (s.depth && *s.depth > pixel_format.sample_bits)
    return "--depth " + std::to_string(*s.depth) + ": " + std::string(pixel_format.name) +
           " frames have " + std::to_string(pixel_format.sample_bits) + "-bit samples";
  return {};
}

OutputFormat output_format(const Settings& settings) {
  // An explicit -f wins over the name, so -f raw with a .png name gives raw output.
  if (settings.format) return *settings.format;
  return output_format_of_file_name(settings.output);
}

}  // namespace tarnwick::twk
