/*
 * Tells the user how a run is going and how it ended: a progress line on standard error, warnings
 * and failures as they occur, and a verdict at the end. Report's callbacks are handed inputs and
 * outputs as they open, fail or close, and judge then reads the RunResult to decide whether the
 * run succeeded. Messages go through fail and warn, which first end a progress line still on the
 * screen. Two counters link the early callbacks to the verdict, surplus_files_ and
 * left_over_warned_; they keep a warning from being repeated.
 */
#include "twk_report.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "file_layer.hpp"

namespace tarnwick::twk {

// The clock starts here, so the rate and the time left include whatever passes between
// construction and the first frame.
Progress::Progress(bool shown_at_all, std::optional<std::int64_t> total, std::int64_t frame_bytes)
    : shown_(shown_at_all), total_(total), frame_bytes_(frame_bytes),
      started_(std::chrono::steady_clock::now()) {}

void Progress::frame_done(std::int64_t done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // At most one redraw in 200 ms, or five a second. The first frame is drawn at once, and so is
  // the first after a message broke the line, because drawn_ is false then.
  if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
  draw(done, now);
}

void Progress::finish(std::int64_t done) {
  // A line not on the screen is not brought back for the end, so a run that drew nothing leaves no
  // trace.
  if (!shown_ || !drawn_) return;
  draw(done, std::chrono::steady_clock::now());
  std::fputc('\n', stderr);
  drawn_ = false;  // the line is ended: a message after it needs no other
}

void Progress::interrupt_line() {
  if (!shown_ || !drawn_) return;
  std::fputc('\n', stderr);
  drawn_ = false;
}

void Progress::draw(std::int64_t done, std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - started_).count();
  char line[160];
  // The total is left out until a frame is done, and for good when it is unknown, as for a stream.
  int length = done == 0 || !total_
                   ? std::snprintf(line, sizeof line, "twk: %" PRId64 " frames", done)
                   : std::snprintf(line, sizeof line, "twk: %" PRId64 "/%" PRId64 " frames",
                                   done, *total_);
  // Guards both divisions: no time passed would make the rate infinite, and a rate of 0 would do
  // the same to the time left.
  if (seconds > 0 && done > 0 && length > 0) {
    const double rate = static_cast<double>(done) / seconds;
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                            "  %.1f MB/s",
                            rate * static_cast<double>(frame_bytes_) / 1e6);
    if (total_ && *total_ > done) {
      // With 50 of 200 frames done in 10 seconds the rate is 5 a second, and the 150 to go take 30
      // seconds, shown as 0:30.
      const auto left = static_cast<long long>(static_cast<double>(*total_ - done) / rate);
      std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                    "  %lld:%02lld left", left / 60, left % 60);
    }
  }
  // The carriage return goes back to the start of the line, and the escape sequence clears what a
  // longer earlier text left behind its end.
  std::fprintf(stderr, "\r%s\033[K", line);
  std::fflush(stderr);
  drawn_ = true;
  last_ = now;
}

void Report::fail(const std::string& text) {
  progress_.interrupt_line();
  say(text);
}

void Report::warn(const std::string& text) {
  // Tested before the progress line is interrupted: a warning that is not shown must not break the
  // line either. fail has no such test, so failures appear even when quiet.
  if (settings_.quiet) return;
  progress_.interrupt_line();
  say("warning: " + text);
}

// The statistics are reported by the same callbacks as the picture output, so the name decides
// which of the two standard output flags applies.
std::string Report::output_shown(const std::string& name) const {
  if (plan_.statistics && name == plan_.statistics->name())
    return plan_.stats_to_standard_output ? "standard output" : quoted(name);
  return plan_.to_standard_output ? "standard output" : quoted(name);
}

void Report::warn_left_over(const std::string& name, std::uint64_t bytes) {
  // Noted even when quiet suppresses the text. judge_container_end compares its own count with
  // this and warns again only if they differ.
  left_over_warned_ = bytes;
  // A y4m stream gives its own size and has no header option: only a cut
  // leaves bytes over there.
  warn((name == "-" ? std::string("standard input") : quoted(name)) + ": the " +
       std::to_string(bytes) + " bytes after the last whole frame are not converted " +
       (plan_.y4m_header ? "(the stream is cut short)" : "(wrong --size or --header?)"));
}

void Report::input_opened(const std::string& name, std::optional<std::uint64_t> size) {
  if (!size) return;
  const auto frame = static_cast<std::uint64_t>(plan_.geometry.frame_bytes);
  const auto header = static_cast<std::uint64_t>(settings_.header);
  if (plan_.sequence) {
    // The first file that is too long is named here; later ones are just counted, and judge gives
    // their number. A file that is too short gets no word here, since its read will fail and be
    // judged then.
    if (*size > header + frame) {
      if (surplus_files_++ == 0)
        warn(quoted(name) + " holds " + std::to_string(*size - header - frame) +
             " bytes more than the header and one frame (wrong --size or --header?)");
    }
    return;
  }
  // A y4m stream's frames have headers of their own lengths: no count from
  // the size.
  if (plan_.y4m_header) return;
  // The total of a regular container, for the progress line.
  const auto start = static_cast<std::uint64_t>(settings_.start.value_or(0));
  // With 1000 bytes, a header of 100 and frames of 400 this gives 2 frames, and 100 bytes are left
  // over. The comparisons here and in the next line keep the unsigned subtractions from wrapping
  // round when the file is smaller than the header or ends before the start.
  const std::uint64_t frames = *size > header ? (*size - header) / frame : 0;
  auto total = static_cast<std::int64_t>(frames > start ? frames - start : 0);
  if (settings_.frames) total = std::min(total, *settings_.frames);
  progress_.set_total(total);
  // When no frame is left to convert the warning is withheld: judge_container_end then fails the
  // run and states the sizes itself.
  if (frames > start && (*size - header) % frame != 0)
    warn_left_over(name, (*size - header) % frame);
}

void Report::input_close_failed(const std::string& name, int error) {
  // A mere warning, unlike a failed close of the output, where data still being written may be
  // lost.
  warn(with_reason("cannot close " + quoted(name), error));
}

// The name may be that of the statistics file instead of an input, when both outputs lead to the
// same place; the message then says which file was at risk.
void Report::output_refused(const std::string& input_name) {
  if (plan_.statistics && input_name == plan_.statistics->name()) {
    fail("refusing to overwrite the statistics " + quoted(input_name) + " with the output");
    return;
  }
  const std::string input =
      plan_.from_standard_input ? std::string("(standard input)") : "file " + quoted(input_name);
  fail("refusing to overwrite the input " + input + " with the output");
}

void Report::output_failed(OutputFailure failure, const std::string& name, int error) {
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

void Report::output_close_failed(const std::string& name, int error) {
  fail(with_reason("cannot close " + output_shown(name), error));
}

// Called once the run is over. True needs both a normal end and an output that closed without
// error.
bool Report::judge(const RunResult& result) {
  bool ended_normally = false;
  // The first such file was named when it was opened, so it is taken off the count: three in all
  // give "2 more files hold".
  if (plan_.sequence && surplus_files_ > 1)
    warn(std::to_string(surplus_files_ - 1) +
         (surplus_files_ == 2 ? " more file holds" : " more files hold") +
         " more than the header and one frame");
  switch (result.end) {
    // These four ends depend on the input, and what they mean differs by its kind: a missing file
    // ends a sequence but is a failure for a container.
    case RunEnd::input_ended:
    case RunEnd::limit_reached:
    case RunEnd::input_failed:
    case RunEnd::counter_too_wide:
      ended_normally = plan_.sequence ? judge_sequence_end(result) : judge_container_end(result);
      break;
    case RunEnd::output_refused:
    case RunEnd::output_failed:
      break;  // reported as it happened
  }
  return ended_normally && !result.output_close;
}

// Handles the failures that mean the same for containers and sequences. True says that a message
// was given and the run has failed; false leaves the case to the caller.
bool Report::reported_system_error(const std::string& name, const InputOutcome& input) {
  switch (input.failure) {
    case InputFailure::open:
      // For a sequence a file that does not exist may simply be its end, so judge_sequence_end has
      // to look into it.
      if (names_no_file(input.error)) return false;
      fail(with_reason("cannot open " + name, input.error));
      return true;
    case InputFailure::seek:
      fail(with_reason("cannot seek in " + name, input.error));
      return true;
    case InputFailure::read:
      // A read that failed without a system error ran out of data, which the callers judge by what
      // was converted or needed.
      if (input.error == 0) return false;
      fail(with_reason("cannot read " + name, input.error));
      return true;
    case InputFailure::malformed:
      fail(name + ": frame " + std::to_string(input.frame) +
           " does not start with FRAME (not y4m from there on)");
      return true;
  }
  return false;
}

namespace {
std::string describe_size(const Settings& s, const FrameGeometry& g) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + " frames of " +
         std::to_string(g.frame_bytes) + " bytes";
}
}  // namespace

bool Report::judge_container_end(const RunResult& result) {
  if (!result.input) return true;
  const InputOutcome& input = *result.input;
  const std::string name = plan_.input_shown();
  // Reported before the shared function is asked, because that one passes over a file that does
  // not exist, and a container has no such excuse.
  if (input.failure == InputFailure::open) {
    fail(with_reason("cannot open " + name, input.error));
    return false;
  }
  if (reported_system_error(name, input)) return false;
  // Once a frame has been written, the end of the data is a normal end, and an incomplete last
  // frame earns a warning at most.
  if (result.planes_written > 0) {
    // A stream, or a file that shrank, ending inside a frame: its size gave
    // no warning at the start, or another count.
    if (result.partial_frame_bytes > 0 && left_over_warned_ != result.partial_frame_bytes)
      warn_left_over(plan_.container.name, result.partial_frame_bytes);
    return true;
  }
  fail("no frame converted: " + name + " ends before frame " + std::to_string(plan_.start) +
       " is whole (" + describe_size(settings_, plan_.geometry) +
       (plan_.y4m_header ? std::string(", each after its FRAME line")
                         : " after a " + std::to_string(settings_.header) + "-byte header") +
       (result.container_size
            ? "; the file holds " + std::to_string(*result.container_size) + " bytes"
            : std::string()) +
       ")");
  return false;
}

bool Report::judge_sequence_end(const RunResult& result) {
  // The largest number has no successor: the sequence ends there.
  if (result.end == RunEnd::counter_too_wide) return result.planes_written > 0;
  if (!result.input) return true;
  const InputOutcome& input = *result.input;
  const std::string name = quoted(input.name);
  if (reported_system_error(name, input)) return false;
  switch (input.failure) {
    case InputFailure::open: {
      // The end of the sequence, unless later numbers exist: then a file is
      // missing in the middle, and the planes after it would be lost unseen.
      const std::int64_t missing = plan_.start + result.planes_written;
      std::int64_t later = 0;
      std::optional<std::int64_t> first_later;
      // The directory is listed afresh, so files that appeared during the run count too. With
      // start 1 and 10 planes written, 11 is missing; if 12 and 13 exist, two files are later and
      // 12 is named as the next, since the set is in ascending order.
      for (const std::int64_t number : numbers_present(plan_.input_pattern)) {
        if (number <= missing) continue;
        if (!first_later) first_later = number;
        ++later;
      }
      if (later > 0) {
        std::string next;
        (void)plan_.input_pattern.name(*first_later, next);
        fail(name + " is missing, but " + std::to_string(later) + " later file" +
             (later == 1 ? "" : "s") + " of the sequence exist" + (later == 1 ? "s" : "") +
             " (the next: " + quoted(next) + "); " + std::to_string(result.planes_written) +
             " frame" + (result.planes_written == 1 ? "" : "s") + " converted before it");
        return false;
      }
      // The name of a single file helps only if a start is known, from the listing or from
      // --start. Otherwise the user's pattern is shown, as nothing matched it.
      if (result.planes_written == 0) {
        fail(!plan_.present.empty() || settings_.start
                 ? with_reason("no frame converted: cannot open " + name, input.error)
                 : "no frame converted: no file matches " + quoted(settings_.input));
        return false;
      }
      return true;
    }
    case InputFailure::seek:
    case InputFailure::malformed:
      return false;  // reported above
    case InputFailure::read: {
      // Read errors with a system error were reported above, so this file ended too soon. Each
      // file must hold a whole frame: unlike the cut end of a container, this fails the run even
      // after frames were converted.
      const std::uint64_t needed = static_cast<std::uint64_t>(settings_.header) +
                                   static_cast<std::uint64_t>(plan_.geometry.frame_bytes);
      // A file whose size is known is short by that size; a stream (or a
      // file that shrank after it was opened) by what it delivered.
      if (input.size && *input.size < needed) {
        fail(name + " is too short: " + std::to_string(*input.size) +
             " bytes, where the header and one frame need " + std::to_string(needed));
      } else {
        fail(name + " ended early, after " + std::to_string(input.position) +
             " bytes, where the header and one frame need " + std::to_string(needed));
      }
      return false;
    }
  }
  return false;
}

// 250 frames of 829440 bytes in 2 seconds end the line with " in 2.00 s, 103.7 MB/s", a megabyte
// being a million bytes. The rate counts frame bytes without headers, and is left out when no time
// was measured, which avoids a division by zero.
std::string summary_line(const Settings& s, const TwkPlan& plan, const RunResult& result,
                         double seconds) {
  char rate[64] = "";
  if (seconds > 0)
    std::snprintf(rate, sizeof rate, ", %.1f MB/s",
                  static_cast<double>(result.planes_written) *
                      static_cast<double>(plan.geometry.frame_bytes) / seconds / 1e6);
  char line[96];
  std::snprintf(line, sizeof line, " in %.2f s%s", seconds, rate);
  return std::to_string(result.planes_written) + " frame" +
         (result.planes_written == 1 ? "" : "s") + " of " + std::to_string(s.width) + "x" +
         std::to_string(s.height) + " converted from " +
         (plan.sequence ? quoted(s.input) : plan.input_shown()) + " to " +
         (plan.to_standard_output ? std::string("standard output") : quoted(s.output)) + line;
}

}  // namespace tarnwick::twk
