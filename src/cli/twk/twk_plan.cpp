#include "twk_plan.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "file_layer.hpp"
#include "run_checks.hpp"
#include "y4m_input.hpp"

namespace tarnwick::twk {

namespace {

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

Refusal usage_error(std::string message) { return Refusal{kUsageError, std::move(message)}; }

Refusal input_refusal(const CounterPattern& pattern, std::int64_t number, const char* what) {
  std::string name;
  (void)pattern.name(number, name);
  return Refusal{kFailure, "refusing to overwrite the input file " + quoted(name) + " with the " + what};
}

// The number, in the input's pattern, of the first file the run would write
// that is a file of that pattern (at any number, below the start too): the
// one output, or each file per frame of the numbers the run converts as the
// directory stands (from the start, as long as the numbers follow each
// other, up to --frames).
std::optional<std::int64_t> output_in_input_pattern(const Settings& s, const TwkPlan& plan) {
  SequenceNameCheck of_input(plan.input_pattern);
  if (plan.discard || plan.to_standard_output) return std::nullopt;
  if (!plan.per_frame) return of_input.number_of(plan.output_name);
  std::string name;
  std::int64_t expected = plan.start;
  std::int64_t count = 0;
  for (auto number = plan.present.lower_bound(plan.start);
       number != plan.present.end() && *number == expected && (!s.frames || count < *s.frames);
       ++number, ++count) {
    (void)plan.output_pattern.name(*number, name);
    if (const auto found = of_input.number_of(name)) return found;
    if (*number == std::numeric_limits<std::int64_t>::max()) break;
    expected = *number + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string TwkPlan::input_shown() const {
  return from_standard_input ? std::string("standard input") : quoted(input_pattern.plain_name());
}

std::string directory_of(const CounterPattern& pattern) {
  return pattern.directory().empty() ? "." : pattern.directory();
}

std::set<std::int64_t> numbers_present(const CounterPattern& pattern, int* error) {
  std::set<std::int64_t> numbers;
  std::vector<std::string> names;
  if (!list_directory(directory_of(pattern), names)) {
    if (error != nullptr) *error = errno;
    return numbers;
  }
  std::int64_t number = 0;
  for (const std::string& name : names)
    if (pattern.matches(name, number)) numbers.insert(number);
  return numbers;
}

std::optional<Refusal> plan_run(const Settings& s, TwkPlan& plan) {
  plan.from_standard_input = s.input == "-";
  if (!plan.from_standard_input) {
    const auto parse = plan.input_pattern.parse(s.input);
    if (std::string problem = pattern_problem(parse, s.input, "a sequence has one");
        !problem.empty())
      return usage_error(std::move(problem));
    if (parse == CounterPattern::Parse::counter && !plan.input_pattern.counter_in_file_name())
      return usage_error("the counter in " + quoted(s.input) +
                         " must be in the file name, not a directory");
    plan.sequence = parse == CounterPattern::Parse::counter;
  }
  plan.to_standard_output = s.output == "-";
  plan.output_name = s.output;
  plan.discard = s.output.empty() && s.stats;
  plan.stats_name = s.stats;
  plan.stats_to_standard_output = s.stats == "-";
  if (!plan.to_standard_output && !plan.discard) {
    const auto parse = plan.output_pattern.parse(s.output);
    if (std::string problem = pattern_problem(parse, s.output, "one file per frame takes one");
        !problem.empty())
      return usage_error(std::move(problem));
    plan.per_frame = parse == CounterPattern::Parse::counter;
    if (!plan.per_frame) plan.output_name = plan.output_pattern.plain_name();
  }

  return std::nullopt;
}

// Whether the output holds one picture a file and the run may give it more.
bool one_picture_refused(const Settings& s, const TwkPlan& plan) {
  return output_format_info(output_format(s)).one_picture_a_file && !plan.per_frame &&
         !plan.to_standard_output && s.frames != 1;
}

// The output name with a counter before its extension, as a suggestion.
std::string with_counter(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of(kDirectorySeparators);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return name + "_%04d";
  return name.substr(0, dot) + "_%04d" + name.substr(dot);
}

// `frames`: how many frames the run would convert, in words ("3 frames");
// none when that is not known before the input is read.
std::optional<Refusal> one_picture_refusal(const Settings& s, const TwkPlan& plan,
                                           const std::optional<std::string>& frames) {
  return usage_error(quoted(s.output) + " holds one picture, but " +
                     (frames ? "the run would convert " + *frames
                             : "the number of frames " + plan.input_shown() +
                                   " holds is not known before it is read") +
                     ": add --frames 1, or write one file per frame with a counter, e.g. -o " +
                     quoted(with_counter(s.output)));
}

namespace {

// A name that leads to a standard descriptor (/dev/stdin, //dev/stdout,
// /proc/self/fd/1, a link to one) stands for it, as - does: standard input
// is read from where it stands, standard output written where it stands,
// nothing emptied.
void take_standard_names(TwkPlan& plan) {
  if (!plan.sequence && !plan.from_standard_input &&
      standard_descriptor_named(plan.input_pattern.plain_name()) == 0)
    plan.from_standard_input = true;
  if (plan.stats_name && standard_descriptor_named(*plan.stats_name) == 1)
    plan.stats_to_standard_output = true;
  if (!plan.per_frame && !plan.to_standard_output && !plan.discard &&
      standard_descriptor_named(plan.output_name) == 1) {
    plan.to_standard_output = true;
    plan.run.output.standard_output = true;
    plan.run.output.name = std::string("-");
  }
}

// The sequence starts at --start, or at the lowest number present.
std::optional<Refusal> find_start(const Settings& s, TwkPlan& plan) {
  plan.start = s.start.value_or(0);
  if (!plan.sequence) return std::nullopt;
  int error = 0;
  plan.present = numbers_present(plan.input_pattern, &error);
  if (error != 0)
    return Refusal{kFailure, with_reason("cannot read the directory " +
                                             quoted(directory_of(plan.input_pattern)),
                                         error)};
  if (!s.start && !plan.present.empty()) plan.start = *plan.present.begin();
  return std::nullopt;
}

// Only an output that exists can be an input or be replaced: the names of a
// long sequence are built only then. Every file of the sequence counts,
// below the start too: -y would empty it in place.
std::optional<Refusal> check_existing_file(const std::string& output_name, const Settings& s,
                                          const TwkPlan& plan) {
  FileIdentity existing;
  if (!identity_of_name(output_name, existing)) return std::nullopt;
  std::vector<std::string> inputs;
  std::string name;
  if (plan.sequence) {
    for (const std::int64_t number : plan.present) {
      (void)plan.input_pattern.name(number, name);
      inputs.push_back(name);
    }
  } else if (!plan.from_standard_input) {
    inputs.push_back(plan.input_pattern.plain_name());
  }
  const OutputCheck check = check_output_before_run(output_name, inputs, s.overwrite);
  switch (check.verdict) {
    case OutputCheck::Verdict::is_an_input:
      return Refusal{kFailure, "refusing to overwrite the input file " +
                                   quoted(check.input_name) + " with the " +
                                   (output_name == plan.output_name ? "output" : "statistics")};
    case OutputCheck::Verdict::exists:
      return Refusal{kFailure, quoted(output_name) + " already exists: use -y to replace it"};
    case OutputCheck::Verdict::go:
      break;
  }
  return std::nullopt;
}

// A name with the symbolic links that lead nowhere yet followed: the name
// the file would be created under.
std::string created_under(std::string name) {
  std::string target;
  for (int hop = 0; hop < 16 && symbolic_link_target(name, target); ++hop) {
    const std::size_t slash = name.find_last_of(kDirectorySeparators);
    const bool absolute = !target.empty() && std::string(kDirectorySeparators).find(target[0]) != std::string::npos;
    name = absolute || slash == std::string::npos ? target : name.substr(0, slash + 1) + target;
  }
  return name;
}

// Whether two names lead to one file: the file's identity where both
// exist, else the same name in the same directory, however spelled, links
// that lead nowhere yet followed. The null device takes anything.
bool same_file(const std::string& a_name, const std::string& b_name) {
  FileIdentity first;
  FileIdentity second;
  FileIdentity null_device;
  const bool first_exists = identity_of_name(a_name, first);
  const bool second_exists = identity_of_name(b_name, second);
  if (first_exists && identity_of_name("/dev/null", null_device) && first == null_device)
    return false;
  if (first_exists || second_exists) return first_exists && second_exists && first == second;
  const std::string a = created_under(a_name);
  const std::string b = created_under(b_name);
  const auto split = [](const std::string& name) {
    const std::size_t slash = name.find_last_of(kDirectorySeparators);
    return slash == std::string::npos ? std::pair<std::string, std::string>(".", name)
                                      : std::pair(name.substr(0, slash + 1), name.substr(slash + 1));
  };
  const auto [directory_a, base_a] = split(a);
  const auto [directory_b, base_b] = split(b);
  return same_name_spelling(base_a, base_b) && identity_of_name(directory_a, first) &&
         identity_of_name(directory_b, second) && first == second;
}

// The statistics may not go where the planes go: into the output file
// under another name, into standard output that leads to it, or into a
// file of a per-frame output's names.
std::optional<Refusal> check_statistics_name(const Settings& s, const TwkPlan& plan) {
  if (!plan.stats_name) return std::nullopt;
  // Standard input is named by what it leads to: the statistics may not
  // overwrite it.
  if (plan.from_standard_input && !plan.stats_to_standard_output &&
      same_file(*plan.stats_name, "/dev/stdin"))
    return Refusal{kFailure, "refusing to overwrite the input (standard input) with the statistics"};
  // A link that leads nowhere is a name taken, as for the output.
  std::string target;
  FileIdentity existing;
  if (!s.overwrite && !plan.stats_to_standard_output &&
      !identity_of_name(*plan.stats_name, existing) && symbolic_link_target(*plan.stats_name, target))
    return Refusal{kFailure, quoted(*plan.stats_name) + " already exists: use -y to replace it"};
  if (plan.discard) return std::nullopt;
  const std::string own_name = "give the statistics a name of their own";
  if (plan.per_frame) {
    if (plan.stats_to_standard_output) return std::nullopt;
    SequenceNameCheck of_output(plan.output_pattern);
    if (of_output.number_of(*plan.stats_name))
      return usage_error("--stats " + quoted(*plan.stats_name) +
                         " is a name the per-frame output writes: " + own_name);
    return std::nullopt;
  }
  // Standard output is named by what it leads to.
  const std::string stats = plan.stats_to_standard_output ? "/dev/stdout" : *plan.stats_name;
  const std::string output = plan.to_standard_output ? "/dev/stdout" : plan.output_name;
  if (same_file(stats, output))
    return usage_error("--stats " + quoted(*plan.stats_name) + " leads to the output file " +
                       (plan.to_standard_output ? std::string("(standard output)") : quoted(plan.output_name)) +
                       ": " + own_name);
  return std::nullopt;
}

// The output and the statistics: neither an input, nor an existing file
// without -y, nor the same file as the other.
std::optional<Refusal> check_existing_output(const Settings& s, const TwkPlan& plan) {
  const bool output_file = !plan.to_standard_output && !plan.per_frame && !plan.discard;
  const bool stats_file = plan.stats_name && !plan.stats_to_standard_output;
  if (auto refusal = check_statistics_name(s, plan)) return refusal;
  if (output_file)
    if (auto refusal = check_existing_file(plan.output_name, s, plan)) return refusal;
  if (stats_file)
    if (auto refusal = check_existing_file(*plan.stats_name, s, plan)) return refusal;
  return std::nullopt;
}

// A PNG file holds one picture: a single one needs a run of one frame,
// which a stream (standard input, a FIFO, a device) cannot promise before
// it is read.
std::optional<Refusal> check_one_picture_from_a_stream(const Settings& s, const TwkPlan& plan) {
  if (!one_picture_refused(s, plan)) return std::nullopt;
  FileIdentity existing;
  const std::string& input = plan.input_pattern.plain_name();
  if (plan.from_standard_input ||
      (!plan.sequence && !is_regular_file_name(input) && identity_of_name(input, existing)))
    return one_picture_refusal(s, plan, std::nullopt);
  return std::nullopt;
}

}  // namespace

std::optional<Refusal> check_before_run(const Settings& s, TwkPlan& plan) {
  take_standard_names(plan);
  if (auto refusal = find_start(s, plan)) return refusal;
  // Binary data on a terminal is of no use to anyone.
  if (plan.to_standard_output && is_terminal(1))
    return Refusal{kFailure, "standard output is a terminal: redirect it, or name a file with -o"};
  if (auto refusal = check_existing_output(s, plan)) return refusal;
  if (auto refusal = check_one_picture_from_a_stream(s, plan)) return refusal;
  // Files of the input's pattern that do not exist yet, lie past a gap or
  // below the start.
  if (plan.sequence) {
    if (plan.stats_name && !plan.stats_to_standard_output)
      if (const auto number = SequenceNameCheck(plan.input_pattern).number_of(*plan.stats_name))
        return input_refusal(plan.input_pattern, *number, "statistics");
    if (const auto number = output_in_input_pattern(s, plan))
      return input_refusal(plan.input_pattern, *number, "output");
  }
  return std::nullopt;
}

namespace {
bool ends_with_y4m(const std::string& name) {
  return name.size() > 4 && (name.compare(name.size() - 4, 4, ".y4m") == 0 ||
                             name.compare(name.size() - 4, 4, ".Y4M") == 0);
}
}  // namespace

namespace {
// What is wrong with a y4m stream header, in words; the field as written,
// its control characters escaped as a name's are (a header is the input's
// bytes, and may hold anything).
std::string y4m_problem_text(const Y4mHeaderProblem& problem) {
  const std::string field = escaped(problem.field);
  switch (problem.kind) {
    case Y4mHeaderProblem::Kind::size:
      return "the size " + field + " is not from 1 to " + std::to_string(kMaxFrameSide);
    case Y4mHeaderProblem::Kind::colour_space:
      return "the colour space " + field + " is not read (" + y4m_colour_space_names() + " are)";
    case Y4mHeaderProblem::Kind::rate:
      return "the rate " + field + " is not N:D";
    case Y4mHeaderProblem::Kind::interlace:
      return "the interlacing " + field + " is not one of Ip, It, Ib, Im, I?";
    case Y4mHeaderProblem::Kind::aspect:
      return "the aspect " + field + " is not N:D";
    case Y4mHeaderProblem::Kind::no_size:
      return "it gives no frame size (W and H)";
    case Y4mHeaderProblem::Kind::none:
      break;
  }
  return {};
}
}  // namespace

std::optional<Refusal> probe_input(Settings& s, TwkPlan& plan) {
  if (plan.sequence) return std::nullopt;
  auto file = std::make_unique<InputFile>();
  const std::string name = plan.input_pattern.plain_name();
  const bool opened = plan.from_standard_input ? file->open_standard_input() : file->open(name);
  if (!opened) return std::nullopt;  // the run reports why, as for any input
  // The size as the file was when opened, before anything is read of it.
  (void)file->regular_size();
  std::uint8_t signature[kY4mSignature.size()];
  const std::size_t got = file->peek(signature, sizeof signature);
  const bool y4m = got == sizeof signature &&
                   std::equal(kY4mSignature.begin(), kY4mSignature.end(), signature);
  plan.input_empty = got == 0;
  if (!y4m) {
    if (!plan.from_standard_input && ends_with_y4m(name))
      return Refusal{kFailure, plan.input_shown() + " does not start with 'YUV4MPEG2 ': it is not a y4m stream"};
    plan.input_file = std::move(file);
    return std::nullopt;
  }
  (void)file->read_some(signature, sizeof signature);
  std::string line;
  if (!read_y4m_header_line(*file, line))
    return Refusal{kFailure, with_reason(plan.input_shown() + ": the y4m header ends before its newline (within " +
                                             std::to_string(kMaxY4mHeaderBytes) + " bytes)",
                                         file->error())};
  Y4mHeader& header = plan.y4m_header.emplace();
  if (const Y4mHeaderProblem problem = parse_y4m_header(line, header);
      problem.kind != Y4mHeaderProblem::Kind::none)
    return Refusal{kFailure, plan.input_shown() + ": the y4m header cannot be read: " +
                                 y4m_problem_text(problem)};
  const std::string given_as = " (the y4m header gives W" + std::to_string(header.width) + " H" +
                               std::to_string(header.height) + " C" + header.colour_space + ")";
  if (s.pixel_format_given)
    return usage_error("-p does not apply to a y4m input" + given_as);
  if (s.header_given) return usage_error("--header does not apply to a y4m input" + given_as);
  if (s.size_given && (s.width != header.width || s.height != header.height))
    return usage_error("--size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                       " disagrees with the y4m input" + given_as);
  s.width = header.width;
  s.height = header.height;
  s.size_given = true;
  s.pixel_format = header.format;
  plan.input_file = std::move(file);
  return std::nullopt;
}

namespace {

// The X fields with XCOLORRANGE first (readers that look at the first X
// field, and people, see it there), set to what --color-range says when it
// is given; XYSCSS is left out.
void order_colour_range(std::vector<std::string>& fields, std::optional<bool> full_range) {
  constexpr std::string_view kRange = "XCOLORRANGE=";
  std::vector<std::string> ordered;
  if (full_range) ordered.emplace_back(std::string(kRange) + (*full_range ? "FULL" : "LIMITED"));
  // The last, as ffmpeg reads a header that says it twice.
  if (!full_range)
    for (auto field = fields.rbegin(); field != fields.rend() && ordered.empty(); ++field)
      if (field->starts_with(kRange)) ordered.push_back(*field);
  // XYSCSS says how a colour stream's chroma is subsampled: a mono stream
  // has none, and ffmpeg would read the field as contradicting Cmono.
  for (const std::string& field : fields)
    if (!field.starts_with(kRange) && !field.starts_with("XYSCSS")) ordered.push_back(field);
  fields = std::move(ordered);
}

// The samples' range as the options say it: --color-range, or one of
// ffmpeg's yuvj formats (full unless --color-range says otherwise).
std::optional<bool> range_given(const Settings& s) {
  if (s.full_range) return s.full_range;
  if (s.full_range_format) return true;
  return std::nullopt;
}

// The samples' range as said: by the options, or by a y4m input's
// XCOLORRANGE (the last, as ffmpeg reads it); none where nothing says it.
std::optional<bool> full_range(const Settings& s, const TwkPlan& plan) {
  if (const std::optional<bool> given = range_given(s)) return given;
  if (plan.y4m_header)
    for (auto field = plan.y4m_header->extensions.rbegin(); field != plan.y4m_header->extensions.rend(); ++field) {
      if (*field == "XCOLORRANGE=FULL") return true;
      if (*field == "XCOLORRANGE=LIMITED") return false;
    }
  return std::nullopt;
}

// Whether an npy output is written where its head cannot be written over
// once the planes are in: standard output, a pipe, a device.
bool npy_to_stream(const TwkPlan& plan) {
  if (plan.to_standard_output) return true;
  FileIdentity existing;
  return !plan.per_frame && identity_of_name(plan.output_name, existing) &&
         !is_regular_file_name(plan.output_name);
}

std::optional<std::int64_t> frames_from_start(const Settings& s, const TwkPlan& plan,
                                              std::optional<std::string>& counted,
                                              std::int64_t y4m_most);

// The frames the run converts, where the input tells them exactly before
// the first is read: a file's size or FRAME lines, a sequence's files.
std::optional<std::int64_t> frames_of_run(const Settings& s, const TwkPlan& plan) {
  std::optional<std::string> counted;
  std::optional<std::int64_t> frames =
      frames_from_start(s, plan, counted, std::numeric_limits<std::int64_t>::max());
  if (frames && s.frames) frames = std::min(*frames, *s.frames);
  return frames;
}

// The y4m writer's header fields: a y4m input's rate, interlacing, aspect
// and X fields, unless the options say otherwise. Mixed interlacing (Im) says
// each frame's in its FRAME line; ffmpeg refuses such a stream, and one
// interlacing for all frames would be wrong for some of them: the user says
// which the output gives.
std::optional<Refusal> make_writer_of(const Settings& s, TwkPlan& plan) {
  WriterOptions writer_options;
  if (plan.y4m_header) {
    if (plan.y4m_header->rate) writer_options.rate = *plan.y4m_header->rate;
    if (plan.y4m_header->interlace) writer_options.interlace = *plan.y4m_header->interlace;
    if (plan.y4m_header->aspect) writer_options.aspect = *plan.y4m_header->aspect;
    writer_options.y4m_extensions = plan.y4m_header->extensions;
  }
  if (s.rate) writer_options.rate = *s.rate;
  if (s.interlace) writer_options.interlace = *s.interlace;
  if (s.sar) writer_options.aspect = *s.sar;
  order_colour_range(writer_options.y4m_extensions, range_given(s));
  if (s.level) writer_options.png_level = *s.level;
  if (writer_options.interlace == 'm' && output_format(s) == OutputFormat::y4m)
    return usage_error(plan.input_shown() +
                       " mixes progressive and interlaced frames (Im), which y4m readers such as "
                       "ffmpeg refuse: give the y4m output's interlacing with --interlace "
                       "progressive, tff or bff");
  if (output_format(s) == OutputFormat::npy && npy_to_stream(plan)) {
    writer_options.npy_frames = frames_of_run(s, plan);
    plan.npy_announced = writer_options.npy_frames;
    if (!writer_options.npy_frames)
      return usage_error("an npy array written to " +
                         std::string(plan.to_standard_output ? "standard output" : "a pipe or device") +
                         " needs its frame count before the first plane, and " + plan.input_shown() +
                         " does not tell it: write the array to a file");
  }
  plan.writer = make_writer(output_format(s), writer_options);
  return std::nullopt;
}

// The frames the input holds from the start on, where its size, its FRAME
// lines or its directory tell them; `counted` gets the refusal's words for
// them when they are not an exact count.
std::optional<std::int64_t> frames_from_start(const Settings& s, const TwkPlan& plan,
                                              std::optional<std::string>& counted,
                                              std::int64_t y4m_most) {
  if (plan.sequence) {
    std::int64_t count = 0;
    while (plan.present.count(plan.start + count) != 0) ++count;
    return count;
  }
  if (plan.input_file && plan.y4m_header) {
    // FRAME lines may carry parameters, so the size tells no count: the
    // lines are read up to `y4m_most` frames from the start (two tell
    // whether the run has one frame; the frames before the start are read
    // by the run too).
    const std::int64_t most = y4m_most == std::numeric_limits<std::int64_t>::max() ? y4m_most
                              : plan.start > std::numeric_limits<std::int64_t>::max() - y4m_most
                                  ? plan.start
                                  : plan.start + y4m_most;
    const auto whole = count_y4m_frames(*plan.input_file, plan.geometry.frame_bytes, most);
    if (!whole) return std::nullopt;
    const std::int64_t frames = *whole > plan.start ? *whole - plan.start : 0;
    if (frames > 1) counted = "more than one frame";
    return frames;
  }
  if (plan.input_file && plan.input_file->regular_size()) {
    const std::uint64_t size = *plan.input_file->regular_size();
    const auto header = static_cast<std::uint64_t>(s.header);
    const auto frame = static_cast<std::uint64_t>(plan.geometry.frame_bytes);
    const std::uint64_t whole = size > header ? (size - header) / frame : 0;
    const auto start = static_cast<std::uint64_t>(plan.start);
    return static_cast<std::int64_t>(whole > start ? whole - start : 0);
  }
  return std::nullopt;
}

// A file that holds one picture takes a run of exactly one frame (or none,
// a run that reports the input's end); the run is then limited to it.
std::optional<Refusal> limit_to_one_picture(const Settings& s, TwkPlan& plan) {
  if (!one_picture_refused(s, plan)) return std::nullopt;
  std::optional<std::string> counted;
  const std::optional<std::int64_t> frames = frames_from_start(s, plan, counted, 2);
  if (frames != 1 && frames != 0) {
    if (frames && !counted) counted = std::to_string(*frames) + " frames";
    return one_picture_refusal(s, plan, counted);
  }
  plan.run.frame_limit = 1;
  return std::nullopt;
}

// What the engine's runs take: the output, the container, the sequence.
void fill_run_inputs_and_output(const Settings& s, TwkPlan& plan) {
  OutputPlan& output = plan.run.output;
  output.name = plan.to_standard_output ? std::string("-") : plan.output_name;
  output.per_frame_naming = plan.per_frame ? &plan.output_pattern : nullptr;
  output.writer = plan.writer.get();
  output.standard_output = plan.to_standard_output;
  output.open_before_frames = false;
  output.replace_existing = s.overwrite;
  output.output_bits = s.depth;
  output.discard = plan.discard;
  if (s.stats) {
    StatisticsPlan stats;
    stats.name = plan.stats_to_standard_output ? std::string("-") : *s.stats;
    stats.standard_output = plan.stats_to_standard_output;
    const std::string lowered = lower(*s.stats);
    stats.json_lines = lowered.size() > 6 && lowered.ends_with(".jsonl");
    stats.replace_existing = s.overwrite;
    stats.black_pixel = s.black_pixel.value_or(stats.black_pixel);
    stats.black_ratio = s.black_ratio.value_or(stats.black_ratio);
    stats.freeze_noise = s.freeze_noise.value_or(stats.freeze_noise);
    stats.full_range = full_range(s, plan).value_or(false);
    plan.statistics = std::make_unique<FrameStatistics>(std::move(stats));
    output.observer = plan.statistics.get();
  }

  plan.container.name = plan.from_standard_input ? std::string("-") : plan.input_pattern.plain_name();
  plan.container.standard_input = plan.from_standard_input;
  plan.container.start_frame = plan.start;
  plan.container.header_size = s.header;
  plan.container.opened = plan.input_file.get();
  plan.container.frame_headers = plan.y4m_header ? &plan.y4m_frames : nullptr;
  plan.sequence_input.naming = &plan.input_pattern;
  plan.sequence_input.start_number = plan.start;
  plan.sequence_input.header_size = s.header;
}

}  // namespace

std::optional<Refusal> finish_plan(const Settings& s, TwkPlan& plan) {
  if (!s.size_given && plan.input_empty)
    return Refusal{kFailure, "no frame converted: " + plan.input_shown() +
                                 " is empty (and no frame size given)"};
  if (!s.size_given)
    return usage_error("no frame size given: use -s hd, -s sd or -s WIDTHxHEIGHT" +
                       (plan.data_looks_like.empty()
                            ? std::string()
                            : " (its bytes look like " + plan.data_looks_like + ": -s auto takes that)"));
  if (std::string problem = frame_problem(s); !problem.empty())
    return usage_error(std::move(problem));
  plan.geometry = frame_geometry_of(s.pixel_format, s.width, s.height);
  if (auto refusal = make_writer_of(s, plan)) return refusal;
  plan.run.geometry = plan.geometry;
  // A stream's npy array stops at the frames its header counts; a y4m
  // input's end is its own (a damaged FRAME line after them must fail).
  plan.run.frame_limit = plan.npy_announced && !plan.y4m_header ? plan.npy_announced : s.frames;
  if (auto refusal = limit_to_one_picture(s, plan)) return refusal;
  fill_run_inputs_and_output(s, plan);
  return std::nullopt;
}

}  // namespace tarnwick::twk
