/*
 * Works out how raw video is laid out from its first bytes and the hints in its name, either for a
 * printed report or for a run about to start. Both paths share one routine that peeks at the
 * input, asks the layout probe for a verdict and looks further into a large file when needed. The
 * report path fills one record per input and prints it as text or JSON. Before a run, values left
 * to the data are written back into the settings, while given ones are compared with the data and
 * refused if contradicted. Peeked bytes stay in place for the run.
 */
#include "twk_probe.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "file_layer.hpp"
#include "y4m_input.hpp"

namespace tarnwick::twk {

namespace {

// What the check before a run reads of its input.
constexpr std::int64_t kCheckBytes = std::int64_t{512} << 10;


// What the probe reads of an input: its first 12 MiB, or all of a smaller
// file.
std::size_t probe_bytes(std::optional<std::uint64_t> total) {
  // The minimum is taken in 64 bits before the cast, so a huge file size cannot wrap where size_t
  // is narrower. An input of unknown size asks for the full amount.
  return total ? static_cast<std::size_t>(std::min<std::uint64_t>(*total, kProbeBytesMost))
               : kProbeBytesMost;
}

// Probes an input's first bytes. Where their lines are found but no frame
// height shows, and two frames of those lines (at least 9/16 as tall as
// they are wide; for planar lines, frames of full-size chroma, which read
// as the same lines) would not fit in what was read, a file that holds
// more is read further (up to kProbeBytesLargeFrames) and probed again: a
// frame larger than what was read is never seen whole, and one seen once
// shows no frame after it to line up with. `bytes` is left as what was
// probed.
ProbeVerdict probe_file_start(InputFile& file, std::optional<std::uint64_t> total,
                              const ProbeConstraints& fixed, const NameHints& hints,
                              std::span<const std::uint8_t>& bytes) {
  // The view belongs to the file, so callers may use `bytes` only while the file is open and not
  // read again.
  bytes = file.peek_view(probe_bytes(total));
  ProbeVerdict v = probe_layout(bytes, total, fixed, hints);
  // A stream has no total and stops here, so it is never read past the first amount. So does a
  // file that was already seen whole.
  if (v.undecided != Undecided::height_unclear || !total || *total <= bytes.size() || file.error() != 0)
    return v;
  // The product is taken in 64 bits. A width of 1920 gives 1080 lines; a width of 1 gives 0, which
  // is raised to 1 below so that the geometry has a line.
  const std::int32_t lines = static_cast<std::int32_t>(std::int64_t{v.layout.width} * 9 / 16);
  const FrameGeometry g = frame_geometry_of(v.layout.format, v.layout.width, std::max(lines, 1));
  const bool planar = pixel_format_info(v.layout.format).layout == LumaLayout::first_plane;
  // Three planes of luma size is the largest frame these planar lines can belong to, so the test
  // below does not take too small a frame for granted.
  const std::int64_t frame = planar ? g.luma_region_bytes() * 3 : g.frame_bytes;
  // For uyvy 1920 wide, two frames of 1080 lines take 8,294,400 bytes and fit in 12 MiB, so the
  // verdict stands. At 3840 wide they take 33,177,600, and more is read.
  if (frame * 2 + v.layout.header_bytes <= static_cast<std::int64_t>(bytes.size())) return v;
  // The larger view starts at the first byte again, so the second probe judges everything afresh
  // instead of adding to the first verdict.
  bytes = file.peek_view(static_cast<std::size_t>(std::min<std::uint64_t>(*total, kProbeBytesLargeFrames)));
  // A failed longer read falls back on the first verdict; the error stays in the file for a caller
  // that asks.
  if (file.error() != 0) return v;
  return probe_layout(bytes, total, fixed, hints);
}

// Empty text is not a number. This keeps names such as "x1080" or "1920x" from passing as sizes
// and std::stoi from being given nothing to convert.
bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The sizes a line count names in 1080p, 720p50, 576i, 2160p.
std::optional<NameHints::Size> size_of_lines(std::string_view lines) {
  // The text must match exactly, so "0720" names no size. A count that is not listed gives
  // nothing, and the caller goes on to try the word's other meanings.
  if (lines == "2160") return NameHints::Size{3840, 2160};
  if (lines == "1440") return NameHints::Size{2560, 1440};
  if (lines == "1080") return NameHints::Size{1920, 1080};
  if (lines == "720") return NameHints::Size{1280, 720};
  if (lines == "576") return NameHints::Size{720, 576};
  if (lines == "480") return NameHints::Size{720, 480};
  return std::nullopt;
}

// A height of 0 stands for one that is not known, and only the width and format are then worded:
// "720 pixels wide uyvy".
std::string layout_text(const RawLayout& l) {
  const std::string name(pixel_format_info(l.format).name);
  if (l.height == 0) return std::to_string(l.width) + " pixels wide " + name;
  return std::to_string(l.width) + "x" + std::to_string(l.height) + " " + name;
}

// Gives a clause to be put after other words, not a sentence. `bytes` is the amount that was
// probed and appears only when that was too little.
std::string reason_text(const ProbeVerdict& v, std::size_t bytes) {
  switch (v.undecided) {
    case Undecided::none:
      return {};
    case Undecided::too_little_data:
      return "too few bytes to tell (" + std::to_string(bytes) + ")";
    case Undecided::flat:
      return "its bytes are nearly all alike (a flat or black picture)";
    case Undecided::no_lines:
      return "its bytes repeat at no line stride (noise, or not video)";
    case Undecided::unvarying_lines:
      return "nothing changes along its lines (stripes), so no width shows";
    case Undecided::format_unclear: {
      // Only the first alternative is named here, to keep the clause short; the refusal of an auto
      // value lists them all.
      std::string text = "its lines fit " + layout_text(v.layout);
      if (!v.alternatives.empty()) text += " and " + layout_text(v.alternatives.front().layout);
      return text + " alike";
    }
    case Undecided::height_unclear:
      return "its lines fit " + layout_text(v.layout) + ", but no frame height shows";
  }
  return {};
}

// Builds options that can be typed as they stand, unless the height is unknown: then the word
// HEIGHT holds its place. 720x576 uyvy without a header gives just "-s 720x576".
std::string suggestion(const RawLayout& l) {
  std::string text = "-s " + std::to_string(l.width) + "x" +
                     (l.height > 0 ? std::to_string(l.height) : std::string("HEIGHT"));
  if (l.format != PixelFormat::uyvy) text += " -p " + std::string(pixel_format_info(l.format).name);
  if (l.header_bytes > 0) text += " --header " + std::to_string(l.header_bytes);
  return text;
}

// The bytes a run reads first from its input: the container as opened, or
// the first file of a sequence.
struct FirstBytes {
  // Owns the file for as long as the bytes are looked at. `input` may point to it, so the struct
  // must stay where it was filled: a move would leave the pointer aimed at the old object.
  InputFile own;  // a sequence's first file
  // Borrowed, either from the plan or from `own` above.
  InputFile* input = nullptr;
};

// False means there is nothing to look at. No message is given here, since the caller leaves the
// reporting to the run.
bool open_first(const TwkPlan& plan, FirstBytes& first) {
  if (!plan.sequence) {
    first.input = plan.input_file.get();
    return first.input != nullptr;
  }
  std::string name;
  // The start must be among the files present, which --start does not ensure. The name is formed
  // before the open that uses it.
  if (plan.present.count(plan.start) == 0 || !plan.input_pattern.name(plan.start, name) ||
      !first.own.open(name))
    return false;
  first.input = &first.own;
  return true;
}

// Only given values bind the probe. A field left unset stays open, so a default pixel format in
// the settings does not pass for the user's choice.
ProbeConstraints constraints_of(const Settings& s) {
  ProbeConstraints fixed;
  if (s.pixel_format_given) fixed.format = s.pixel_format;
  if (s.size_given) {
    fixed.width = s.width;
    fixed.height = s.height;
  }
  if (s.header_given) fixed.header_bytes = s.header;
  return fixed;
}

// At least one value must be auto, since words[0] is read unchecked. All three give "the frame
// size, the pixel format and the header"; two are joined by "and the" alone.
std::string auto_words(const Settings& s) {
  std::vector<std::string> words;
  if (s.size_auto) words.emplace_back("frame size");
  if (s.pixel_format_auto) words.emplace_back("pixel format");
  if (s.header_auto) words.emplace_back("header");
  std::string text = "the " + words[0];
  for (std::size_t i = 1; i < words.size(); ++i)
    text += (i + 1 == words.size() ? " and the " : ", the ") + words[i];
  return text;
}

std::optional<Refusal> decide_from_data(Settings& s, const TwkPlan& plan, InputFile& file,
                                        std::optional<std::uint64_t> total) {
  std::span<const std::uint8_t> bytes;
  const ProbeVerdict v =
      probe_file_start(file, total, constraints_of(s), hints_from_name(plan.input_pattern.plain_name()), bytes);
  // No bytes means nothing to judge, which is no refusal here; the settings stay as they were.
  if (bytes.empty()) return std::nullopt;
  // With the size given, the format alone may be what was asked; a header
  // asked for is not known until the frames are.
  const bool enough =
      v.decided() || (s.size_given && !s.header_auto && v.undecided == Undecided::height_unclear);
  if (!enough) {
    std::string message = plan.input_shown() + ": cannot tell " + auto_words(s) +
                          " from the data: " + reason_text(v, bytes.size());
    // Only these two outcomes have found lines that fit some layout, so only they have candidates
    // worth listing.
    if (v.undecided == Undecided::height_unclear || v.undecided == Undecided::format_unclear) {
      message += " (candidates: " + layout_text(v.layout);
      for (const ScoredLayout& a : v.alternatives) message += ", " + layout_text(a.layout);
      message += ")";
    }
    return Refusal{kFailure, message + "; give -s WIDTHxHEIGHT and -p FORMAT"};
  }
  // From here on the size counts as given, so later steps need not know that it came from the
  // data.
  if (s.size_auto) {
    s.width = v.layout.width;
    s.height = v.layout.height;
    s.size_given = true;
  }
  // A format that was neither given nor asked for is taken too: the width was found for this
  // format's lines and would be wrong with another. The header follows the same rule.
  if (!s.pixel_format_given) s.pixel_format = v.layout.format;
  if (!s.header_given) s.header = v.layout.header_bytes;
  return std::nullopt;
}

std::optional<Refusal> check_against_data(const Settings& s, const TwkPlan& plan,
                                          std::span<const std::uint8_t> bytes,
                                          std::optional<std::uint64_t> total) {
  RawLayout given;
  given.format = s.pixel_format;
  given.width = s.width;
  given.height = s.height;
  given.header_bytes = s.header;
  const DataCheck check = check_layout(bytes, total, given);
  // Only a clear contradiction refuses the run. Data that cannot be judged, such as a black
  // picture, passes with the values as given.
  if (!check.contradicted) return std::nullopt;
  return Refusal{kFailure, plan.input_shown() + " does not look like " + layout_text(given) +
                               ": its rows line up at " + layout_text(check.fits) + " (use " +
                               suggestion(check.fits) +
                               ", or --no-data-check to convert it as given)"};
}

// JSON text: quotes, backslashes and control characters escaped; bytes that
// are not UTF-8 become U+FFFD, so that every line is valid JSON.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // A plain char may be signed; without the cast, a byte from 0x80 up could be negative and be
    // taken for a control character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      const std::size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
      // The length test comes first and keeps the loop below inside the text. A name that ends in
      // the middle of a character fails here.
      bool valid = n > 0 && i + n <= text.size();
      for (std::size_t k = 1; valid && k < n; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      if (valid) {
        out.append(text, i, n);
        i += n;
      } else {
        // Only one byte is given up, so what follows is looked at on its own: 0xc3 followed by "A"
        // becomes U+FFFD and then "A".
        out += "\xef\xbf\xbd";
        ++i;
      }
    }
  }
  return out + "\"";
}

std::string number_or_null(std::optional<std::int64_t> n) {
  return n ? std::to_string(*n) : std::string("null");
}

std::string two_places(double v) {
  char text[32];
  // Rounding first makes halves go away from zero, whatever printf does with them: 0.125 becomes
  // 12.5, then 13, and prints as 0.13.
  std::snprintf(text, sizeof text, "%.2f", std::round(v * 100) / 100);
  return text;
}

// One input's report, for both forms.
struct ProbeReport {
  std::string input;
  bool decided = false;
  // A width of 0 means that no layout was found; it may be partly filled even when `decided` is
  // false.
  RawLayout layout;
  std::string from;  // "y4m", "data", "name and data"
  double confidence = 0;
  std::vector<ScoredLayout> alternatives;
  // Set only for an undecided or unreadable input.
  std::string reason;
  std::string y4m_fields;  // a y4m input's colour space
  bool name_contradicted = false;
  // The input has no regular size, so its frames may be uncounted.
  bool stream = false;
};

std::string json_line(const ProbeReport& r) {
  // Known is weaker than decided: when only the height is unclear, the width and format are still
  // reported, while frames and header are null.
  const bool known = r.layout.width > 0;
  std::string line = "{\"input\":" + json_string(r.input);
  line += ",\"decided\":";
  line += r.decided ? "true" : "false";
  line += ",\"width\":" + (known ? std::to_string(r.layout.width) : std::string("null"));
  line += ",\"height\":" + (r.layout.height > 0 ? std::to_string(r.layout.height) : std::string("null"));
  line += ",\"pixel_format\":";
  line += known ? json_string(std::string(pixel_format_info(r.layout.format).name)) : std::string("null");
  line += ",\"frames\":" + number_or_null(r.decided ? r.layout.frames : std::nullopt);
  line += ",\"header_bytes\":" + (r.decided ? std::to_string(r.layout.header_bytes) : std::string("null"));
  line += ",\"left_over_bytes\":";
  // Bytes can be left over only from a count of whole frames; without one the value is null, not
  // 0.
  line += r.decided && r.layout.frames ? std::to_string(r.layout.left_over_bytes) : std::string("null");
  line += ",\"from\":" + (r.from.empty() ? std::string("null") : json_string(r.from));
  line += ",\"confidence\":" + two_places(r.confidence);
  line += ",\"alternatives\":[";
  for (std::size_t i = 0; i < r.alternatives.size(); ++i) {
    const RawLayout& a = r.alternatives[i].layout;
    if (i > 0) line += ",";
    line += "{\"width\":" + std::to_string(a.width);
    line += ",\"height\":" + (a.height > 0 ? std::to_string(a.height) : std::string("null"));
    line += ",\"pixel_format\":" + json_string(std::string(pixel_format_info(a.format).name));
    line += ",\"score\":" + two_places(r.alternatives[i].score) + "}";
  }
  line += "],\"name_contradicted\":";
  line += r.name_contradicted ? "true" : "false";
  if (!r.decided) line += ",\"reason\":" + json_string(r.reason);
  line += "}\n";
  return line;
}

std::string human_line(const ProbeReport& r) {
  std::string line = (r.input == "-" ? std::string("standard input") : quoted(r.input)) + ": ";
  // An undecided layout is not shown as a result; what is known of it is part of the reason.
  if (!r.decided) return line + "undecided: " + r.reason + "\n";
  line += layout_text(r.layout);
  if (r.layout.frames)
    line += ", " + std::to_string(*r.layout.frames) + (*r.layout.frames == 1 ? " frame" : " frames");
  else if (r.stream)
    line += ", a stream (frames not counted)";
  if (r.layout.header_bytes > 0)
    line += ", after a " + std::to_string(r.layout.header_bytes) + "-byte header";
  if (r.layout.frames && r.layout.left_over_bytes > 0)
    line += ", " + std::to_string(r.layout.left_over_bytes) + " bytes left over";
  // A y4m header states its layout, so the line ends without a confidence. A colour space of
  // "420jpeg" shows as "C420jpeg", the way the header writes it.
  if (r.from == "y4m") return line + " (y4m header, C" + r.y4m_fields + ")\n";
  line += " (from the " + std::string(r.from == "data" ? "data" : "name and the data") +
          ", confidence " + two_places(r.confidence) + ")";
  if (r.name_contradicted) line += "; the name says otherwise";
  return line + "\n";
}

// Probes one input: a file, - for standard input, or a sequence (its
// lowest-numbered file). False with `error` set when it cannot be read.
bool probe_one(const std::string& input, ProbeReport& r, int& error) {
  r.input = input;
  InputFile file;
  std::string name = input;
  bool opened = false;
  if (input == "-") {
    opened = file.open_standard_input();
  } else {
    CounterPattern pattern;
    // Only a name with a counter is looked up as a sequence. Otherwise the plain name is opened,
    // in which %% stands for one %.
    if (pattern.parse(input) == CounterPattern::Parse::counter) {
      const std::set<std::int64_t> present = numbers_present(pattern, &error);
      if (present.empty() || !pattern.name(*present.begin(), name)) {
        // The directory was listed but holds no file of the pattern. ENOENT gives the message a
        // reason; an error from the listing itself is kept.
        if (error == 0) error = ENOENT;
        return false;
      }
    } else {
      name = pattern.plain_name();
    }
    opened = file.open(name);
  }
  if (!opened) {
    error = file.error();
    return false;
  }
  const std::optional<std::uint64_t> total = file.regular_size();
  r.stream = !total;
  const std::span<const std::uint8_t> start = file.peek_view(kY4mSignature.size());
  // The length is compared first: an input shorter than the signature gives a shorter view, which
  // std::equal would read past.
  if (start.size() == kY4mSignature.size() &&
      std::equal(kY4mSignature.begin(), kY4mSignature.end(), start.begin())) {
    // The signature was only peeked at so far. It is read now because the header line is parsed
    // from the byte after it.
    std::uint8_t signature[kY4mSignature.size()];
    (void)file.read_some(signature, sizeof signature);
    std::string line;
    Y4mHeader header;
    if (!read_y4m_header_line(file, line) ||
        parse_y4m_header(line, header).kind != Y4mHeaderProblem::Kind::none) {
      // The file could be read, so this is an undecided report and not a read error: true is
      // returned with the reason set.
      r.reason = "its y4m header cannot be read";
      return true;
    }
    r.decided = true;
    r.from = "y4m";
    r.confidence = 1;
    r.y4m_fields = header.colour_space;
    r.layout.format = header.format;
    r.layout.width = header.width;
    r.layout.height = header.height;
    // The file stands just behind the header line, where the first frame begins. The limit is the
    // largest number there is, so the count is not cut short.
    r.layout.frames = count_y4m_frames(
        file, frame_geometry_of(header.format, header.width, header.height).frame_bytes,
        std::numeric_limits<std::int64_t>::max());
    return true;
  }
  std::span<const std::uint8_t> bytes;
  // No constraints are passed: a report tells what the data shows, whatever size or format the
  // settings hold. For a sequence the hints come from its first file's name.
  const ProbeVerdict v = probe_file_start(file, total, ProbeConstraints{}, hints_from_name(name), bytes);
  // A verdict on bytes cut short by a read error is dropped, even if it was decided.
  if (file.error() != 0) {
    error = file.error();
    return false;
  }
  r.decided = v.decided();
  r.layout = v.layout;
  // A count made from the peeked part of a stream would say nothing of its full length.
  if (!total) r.layout.frames.reset();
  r.confidence = v.confidence;
  r.alternatives = v.alternatives;
  r.name_contradicted = v.name_contradicted;
  if (r.decided) r.from = v.name_helped ? "name and data" : "data";
  else r.reason = reason_text(v, bytes.size());
  return true;
}

// A file without a size given: what its bytes look like, for the usage
// error. Streams are not read for it.
void describe_data(TwkPlan& plan) {
  // Without an open file there is nothing to describe, and a sequence is not opened just for a
  // hint in an error message.
  if (plan.sequence || !plan.input_file) return;
  const std::optional<std::uint64_t> total = plan.input_file->regular_size();
  if (!total) return;
  std::span<const std::uint8_t> bytes;
  const ProbeVerdict v = probe_file_start(*plan.input_file, total, ProbeConstraints{},
                                          hints_from_name(plan.input_pattern.plain_name()), bytes);
  // An uncertain guess is kept out of the message; the text then stays empty.
  if (v.decided()) plan.data_looks_like = layout_text(v.layout);
}

}  // namespace

NameHints hints_from_name(std::string_view name) {
  NameHints hints;
  // Directories are left out, so a folder named "cif" does not give every file in it that size.
  const std::size_t slash = name.find_last_of(kDirectorySeparators);
  const std::string base = lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
  std::vector<std::string> tokens;
  std::string token;
  // The added dot ends the last word, which would otherwise never be stored.
  // "Clip_720x576_uyvy.raw" gives clip, 720x576, uyvy and raw.
  for (const char c : base + ".") {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      token += c;
    } else if (!token.empty()) {
      tokens.push_back(token);
      token.clear();
    }
  }
  auto add_size = [&](std::int32_t w, std::int32_t h) { hints.sizes.push_back({w, h}); };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // Each side may have at most five digits, so std::stoi cannot overflow. In "1920x1080" the x
    // is at 4 and 9 - 4 is 5, within the limit of 6 that counts the x itself.
    if (const std::size_t x = t.find('x'); x != std::string::npos && all_digits(t.substr(0, x)) &&
                                            all_digits(t.substr(x + 1)) && x <= 5 && t.size() - x <= 6) {
      add_size(std::stoi(t.substr(0, x)), std::stoi(t.substr(x + 1)));
      continue;
    }
    // Digits must come before the p or i, and only digits may follow: "720p50" looks up 720 and
    // ignores the rate. An unlisted count such as "900p" goes on to the tests below.
    if (const std::size_t pi = t.find_first_of("pi"); pi != std::string::npos && pi > 0 &&
                                                     all_digits(t.substr(0, pi)) &&
                                                     (pi + 1 == t.size() || all_digits(t.substr(pi + 1)))) {
      if (const auto size = size_of_lines(t.substr(0, pi))) {
        add_size(size->width, size->height);
        continue;
      }
    }
    // The tests from here on do not exclude each other, so one word may add both a size and a
    // format.
    if (t == "uhd" || t == "4k") add_size(3840, 2160);
    if (t == "fhd" || t == "fullhd") add_size(1920, 1080);
    for (const SizeName& known : size_names())
      if (t == known.name) add_size(known.width, known.height);
    if (const std::optional<PixelFormat> format = pixel_format_named(t)) hints.formats.push_back(*format);
    // "10-bit" is split at the hyphen, hence the look at the next word. A lone "10" says nothing,
    // as it may be any number.
    if (t == "10bit" || t == "10b" || (t == "10" && i + 1 < tokens.size() && tokens[i + 1] == "bit"))
      hints.ten_bit = true;
  }
  return hints;
}

std::optional<Refusal> fit_to_data(Settings& s, TwkPlan& plan) {
  // A y4m header has already settled the layout, and an empty input has nothing to compare.
  if (plan.y4m_header || plan.input_empty) return std::nullopt;
  // One auto value is enough to decide from the data, and the check is then skipped: given values
  // already bind the probe as constraints.
  const bool decide = s.size_auto || s.pixel_format_auto || s.header_auto;
  // A size with a frame problem is not checked, so the geometry below is computed only for one
  // that its format can take.
  const bool check = !decide && s.data_check && s.size_given && frame_problem(s).empty();
  if (!decide && !s.size_given) {
    describe_data(plan);
    return std::nullopt;
  }
  if (!decide && !check) return std::nullopt;
  // Lives until the function returns, since the bytes checked below are a view into its file.
  FirstBytes first;
  if (!open_first(plan, first)) {
    // The run reports why the input cannot be read, as for any size; with
    // auto it needs one to get there, and the smallest the format allows
    // is never used, since no frame is read.
    if (s.size_auto && !s.size_given) {
      s.width = pixel_format_info(s.pixel_format).width_multiple;
      s.height = 1;
      s.size_given = true;
    }
    return std::nullopt;
  }
  const std::optional<std::uint64_t> total = first.input->regular_size();
  if (decide) return decide_from_data(s, plan, *first.input, total);
  // Part of what the run reads first, enough lines to judge: 512 KiB of a
  // file; of a stream its first frame at most, never waited for beyond.
  const std::int64_t frame = frame_geometry_of(s.pixel_format, s.width, s.height).frame_bytes;
  // A 352x288 uyvy stream is peeked for one frame of 202,752 bytes; at 720x576 a frame is 829,440,
  // so 524,288 are enough.
  const std::int64_t wanted = total ? kCheckBytes : std::min(frame, kCheckBytes);
  // Frames behind a header larger than the probe reads are not checked.
  if (s.header > static_cast<std::int64_t>(kProbeBytesMost) - wanted) return std::nullopt;
  // The test above bounds the header, so this sum cannot overflow and stays within
  // kProbeBytesMost. The header is part of what is peeked, as the check skips it itself.
  std::size_t want = static_cast<std::size_t>(s.header + wanted);
  if (total) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *total));
  const std::span<const std::uint8_t> bytes = first.input->peek_view(want);
  if (bytes.empty()) return std::nullopt;
  return check_against_data(s, plan, bytes, total);
}

int run_probe(const Settings& s) {
  bool all_decided = true;
  for (const std::string& input : s.probe_inputs) {
    ProbeReport report;
    int error = 0;
    // An unreadable input does not stop the others; it only makes the final status a failure.
    if (!probe_one(input, report, error)) {
      all_decided = false;
      const std::string shown = input == "-" ? std::string("standard input") : quoted(input);
      say(with_reason("cannot read " + shown, error));
      report.decided = false;
      report.reason = with_reason("cannot be read", error);
      // JSON still gets a line for it, so each input has its object on standard output besides the
      // message on standard error.
      if (!s.json) continue;
    }
    all_decided = all_decided && report.decided;
    const std::string line = s.json ? json_line(report) : human_line(report);
    // Cleared first, so that a reason left from an earlier call is not blamed for a failed write.
    errno = 0;
    // Flushing each line shows a full disk or closed pipe at the input it concerns. Further
    // reports could not be delivered either, so the run ends there.
    if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      say(with_reason("cannot write to standard output", errno));
      return kFailure;
    }
  }
  return all_decided ? kSuccess : kFailure;
}

}  // namespace tarnwick::twk
