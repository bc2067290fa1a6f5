/*
 * Fills hand-written templates with lists drawn from the option, format and size tables, giving a
 * roff manual page and a bash completion script. The manual is walked line by line: a marker line
 * is swapped for generated roff and any other line is copied. Tallies set up from the tables
 * before the walk are checked after it, so a table entry without a heading fails the rendering.
 * The completion goes the other way round: the generated text is made first, then put over its
 * markers. Both return false with a problem text at the first thing that does not fit.
 */
#include "twk_docs.hpp"

#include <map>
#include <span>

#include "output_writer.hpp"
#include "pixel_formats.hpp"
#include "twk_options.hpp"

namespace tarnwick::twk {

namespace {

// roff text: '-' is a hyphen unless escaped as a minus sign.
std::string roff(const std::string& text) {
  // Only the dash is changed, so pixel-format becomes pixel\-format; a backslash in a name would
  // reach roff as the start of an escape.
  std::string out;
  for (const char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// A value name in capitals (SIZE, N:D) stands for what the user gives, in
// italics; one of words or numbers (8|10, 0-12) is typed as it stands, in
// bold.
bool is_placeholder(const std::string& value) {
  // One lower-case letter or digit settles it: 8|10 fails at the 8, while N:D has neither and
  // passes. An empty value would pass too, but option_heading returns before it asks.
  for (const char c : value)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return false;
  return true;
}

// .BI \-s " SIZE\fR, " \-\-size " SIZE", .BR \-y ", " \-\-overwrite,
// .BI \-\-header " BYTES".
std::string option_heading(const FlagSpec& flag) {
  const std::string value = value_name(flag);
  const std::string long_name = "\\-\\-" + roff(flag.long_name);
  const std::string short_name =
      flag.short_name == 0 ? std::string() : "\\-" + std::string(1, flag.short_name);
  if (value.empty()) {
    if (short_name.empty()) return ".B " + long_name + "\n";
    return ".BR " + short_name + " \", \" " + long_name + "\n";
  }
  const bool italic = is_placeholder(value);
  // Both macros alternate two fonts over their arguments, so the quotes matter: they keep a value
  // and the spaces around it in one argument.
  const std::string macro = italic ? ".BI " : ".BR ";
  const std::string shown = " \" " + roff(value);
  if (short_name.empty()) return macro + long_name + shown + "\"\n";
  // In .BI the comma sits in the italic argument, so \fR turns it upright first; the second font
  // of .BR is roman already.
  return macro + short_name + shown + (italic ? "\\fR, \" " : ", \" ") + long_name + shown +
         "\"\n";
}

std::string size_names_text() {
  std::string text;
  const std::span<const SizeName> sizes = size_names();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const bool last = i + 1 == sizes.size();
    // The entry before the last ends in "and", the last in a full stop, the others in a comma. For
    // hd this gives a .B hd line, then 1920\(mu1080, where \(mu is roff's multiplication sign.
    text += ".B " + roff(sizes[i].name) + "\n" + std::to_string(sizes[i].width) + "\\(mu" +
            std::to_string(sizes[i].height) + (last ? "." : i + 2 == sizes.size() ? " and" : ",") +
            "\n";
  }
  return text;
}

// "uyvy422 and yuyv422 for uyvy and yuyv, i420 for yuv420p, ..." in roff.
std::string pixel_format_aliases_text() {
  std::string text;
  std::size_t rows = 0;
  // Only formats with aliases make a row, so these are counted first: the closing punctuation must
  // fall on the last such row, which need not be the last format of the table.
  for (const PixelFormatInfo& info : kPixelFormats) rows += info.aliases.empty() ? 0 : 1;
  std::size_t row = 0;
  for (const PixelFormatInfo& info : kPixelFormats) {
    if (info.aliases.empty()) continue;
    ++row;
    for (std::size_t i = 0; i < info.aliases.size(); ++i)
      text += ".B " + roff(std::string(info.aliases[i])) + "\n" +
              (i + 1 < info.aliases.size() ? "or\n" : "");
    text += "for " + roff(std::string(info.name)) +
            (row == rows ? "." : row + 1 == rows ? ", and" : ",") + "\n";
  }
  return text;
}

// Counts the headings of one kind of name; the name of a marker line
// "@KIND name@", or none.
class Headings {
 public:
  // Starting at zero is what lets problem() notice a name that no marker ever took.
  void expect(const std::string& name) { seen_.emplace(name, 0); }
  // False for a name that was not expected, which render_manual then reports as an unknown marker.
  bool take(const std::string& name) {
    const auto found = seen_.find(name);
    if (found == seen_.end()) return false;
    ++found->second;
    return true;
  }
  // The problem with the count of each name, for the kind `what`.
  std::string problem(const std::string& what) const {
    // The map is sorted, so when several counts are wrong the first name in sorted order is the
    // one reported.
    for (const auto& [name, count] : seen_) {
      if (count == 0) return "the manual has no heading for the " + what + " " + name;
      if (count > 1) return "the manual has " + std::to_string(count) + " headings for the " +
                            what + " " + name;
    }
    return {};
  }

 private:
  std::map<std::string, int> seen_;
};

// "@KIND argument@" on a line of its own: KIND and argument.
bool marker(const std::string& line, std::string& kind, std::string& argument) {
  // The length test rules out a lone @, whose first and last character are the same one. A space
  // or carriage return after the closing @ makes the line ordinary text.
  if (line.size() < 3 || line.front() != '@' || line.back() != '@') return false;
  const std::string inner = line.substr(1, line.size() - 2);
  const std::size_t space = inner.find(' ');
  // Without a space, find gives npos and substr takes all of it: @SIZE_NAMES@ has the kind
  // SIZE_NAMES and an empty argument.
  kind = inner.substr(0, space);
  argument = space == std::string::npos ? std::string() : inner.substr(space + 1);
  return true;
}

// Every line of `text`, each without its newline, to `each`; false when it
// returns false.
template <typename Each>
bool for_each_line(const std::string& text, Each each) {
  // A newline at the very end adds no empty line, but blank lines in between are passed on as
  // empty strings.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (!each(text.substr(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

std::string words(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& word : list) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

// The page may be partly filled when this returns false, so its text counts only after true.
bool render_manual(const std::string& page_template, std::string& page, std::string& problem) {
  Headings options;
  Headings pixel_formats;
  Headings output_formats;
  for (const FlagSpec& flag : flag_table()) options.expect(flag.long_name);
  for (const PixelFormatInfo& info : kPixelFormats) pixel_formats.expect(std::string(info.name));
  for (const OutputFormatInfo& info : kOutputFormats) output_formats.expect(std::string(info.name));
  page.clear();
  const bool rendered = for_each_line(page_template, [&](const std::string& line) {
    std::string kind;
    std::string name;
    if (!marker(line, kind, name)) {
      // The newline is put back here, so a last line that had none gains one.
      page += line + "\n";
      return true;
    }
    // take() counts as well as checks, and runs only when the kind matches. A known kind with an
    // unknown name therefore drops through to the last branch.
    if (kind == "OPTION" && options.take(name)) {
      for (const FlagSpec& flag : flag_table())
        if (name == flag.long_name) page += ".TP\n" + option_heading(flag);
    } else if (kind == "PIXEL_FORMAT" && pixel_formats.take(name)) {
      page += ".TP\n.B " + roff(name) + "\n";
    } else if (kind == "PIXEL_FORMAT_ALSO" && pixel_formats.take(name)) {
      // Uses the same tally as PIXEL_FORMAT, so a format headed by one of the two markers must not
      // be headed by the other as well.
      page += ".TQ\n.B " + roff(name) + "\n";
    } else if (kind == "OUTPUT_FORMAT" && output_formats.take(name)) {
      page += ".TP\n.B " + roff(name) + "\n";
    } else if (kind == "PIXEL_FORMAT_ALIASES" && name.empty()) {
      page += pixel_format_aliases_text();
    } else if (kind == "SIZE_NAMES" && name.empty()) {
      page += size_names_text();
    } else {
      problem = "unknown marker " + line + " in the manual";
      return false;
    }
    return true;
  });
  if (!rendered) return false;
  // The counts are final only now that the whole template has been read. On success the last call
  // leaves the problem empty.
  for (const auto& [headings, what] : {std::pair{&options, "option"},
                                       std::pair{&pixel_formats, "pixel format"},
                                       std::pair{&output_formats, "output format"}}) {
    problem = headings->problem(what);
    if (!problem.empty()) return false;
  }
  return true;
}

// An option with fixed choices gets a case arm of its own, since its words differ from the
// others'; the remaining options that take a value share one arm for each value kind.
bool render_completion(const std::string& script_template, std::string& script,
                       std::string& problem) {
  std::vector<std::string> long_options;
  std::vector<std::string> short_options;
  std::map<ValueKind, std::vector<std::string>> patterns;  // "-s | --size" by kind
  std::string choice_arms;
  for (const FlagSpec& flag : flag_table()) {
    long_options.push_back(std::string("--") + flag.long_name);
    std::string pattern;
    if (flag.short_name != 0) {
      short_options.push_back(std::string("-") + flag.short_name);
      pattern = std::string("-") + flag.short_name + " | ";
    }
    pattern += std::string("--") + flag.long_name;
    if (flag.value_kind == ValueKind::choice) {
      std::vector<std::string> choices = flag_choices(flag);
      // The parser handles auto ahead of the choices, so flag_choices does not list it and it is
      // added here.
      if (takes_auto(flag.flag)) choices.emplace_back("auto");
      choice_arms += "        " + pattern + ")\n"
                     "            COMPREPLY=($(compgen -P \"$prefix\" -W '" + words(choices) +
                     "' -- \"$cur\"))\n"
                     "            return\n"
                     "            ;;\n";
    } else if (flag.value_kind != ValueKind::none) {
      // Only the size, file and number kinds are joined into arms below, so a new value kind needs
      // an arm there too.
      patterns[flag.value_kind].push_back(pattern);
    }
  }
  // A kind that no option has would join to an empty pattern and break the script's case
  // statement, so each kind asked for below needs at least one option.
  const auto joined = [&](ValueKind kind) {
    std::string text;
    for (const std::string& pattern : patterns[kind]) text += (text.empty() ? "" : " | ") + pattern;
    return text;
  };
  std::vector<std::string> sizes;
  for (const SizeName& size : size_names()) sizes.push_back(size.name);
  sizes.emplace_back("auto");
  const std::string value_cases =
      "        " + joined(ValueKind::size) + ")\n"
      "            COMPREPLY=($(compgen -P \"$prefix\" -W '" + words(sizes) + "' -- \"$cur\"))\n"
      "            return\n"
      "            ;;\n" +
      choice_arms +
      "        " + joined(ValueKind::file) + ")\n"
      "            _twk_files \"$cur\" \"$prefix\"\n"
      "            return\n"
      "            ;;\n"
      "        " + joined(ValueKind::number) + ")\n"
      "            # A number or a ratio: nothing to offer.\n"
      "            return\n"
      "            ;;\n";
  const std::map<std::string, std::string> replacements = {
      {"@VALUE_CASES@", value_cases},
      {"@LONG_OPTIONS@", words(long_options)},
      {"@SHORT_OPTIONS@", words(short_options)},
  };
  script = script_template;
  for (const auto& [marker_text, text] : replacements) {
    const std::size_t at = script.find(marker_text);
    // The replacement below is made once, so a second copy of the marker would stay in the script.
    if (at == std::string::npos || script.find(marker_text, at + 1) != std::string::npos) {
      problem = "the completion template needs " + marker_text + " once";
      return false;
    }
    // A marker alone on its line stands for whole lines.
    const bool whole_lines = text.size() > 0 && text.back() == '\n';
    std::size_t start = at;
    std::size_t length = marker_text.size();
    if (whole_lines) {
      // Takes the line from its first character through its newline, indentation included, as the
      // generated arms bring their own. For a marker on the first line rfind gives npos, and
      // adding 1 wraps it to 0.
      start = script.rfind('\n', at) + 1;
      length = script.find('\n', at) + 1 - start;
    }
    script.replace(start, length, text);
  }
  // Any @NAME@ left is a marker this does not know.
  for (std::size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at + 1)) {
    std::size_t end = at + 1;
    while (end < script.size() && ((script[end] >= 'A' && script[end] <= 'Z') || script[end] == '_'))
      ++end;
    // Needs a capital or underscore between the two @ signs, so bash's own "$@" and [@] are left
    // alone.
    if (end > at + 1 && end < script.size() && script[end] == '@') {
      problem = "unknown marker " + script.substr(at, end + 1 - at) + " in the completion template";
      return false;
    }
  }
  return true;
}

}  // namespace tarnwick::twk
