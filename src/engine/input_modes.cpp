#include "input_modes.hpp"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "sample_order.hpp"

namespace tarnwick {

namespace {

// The output of a run: opened once (before the frames or at the first
// plane, as the plan says), compared with the inputs, then written plane by
// plane; or, with one file per frame, a file opened, written and closed for
// every plane. Every outcome is reported to the events.
class RunOutput {
 public:
  // `find_input(identity)` returns the name of the run's input that the
  // file with `identity` is, or null.
  using FindInput = std::function<const std::string*(const FileIdentity&)>;

  RunOutput(const OutputPlan& plan, RunEvents& events, FindInput find_input)
      : plan_(plan), events_(events), find_input_(std::move(find_input)),
        own_writer_(plan.writer == nullptr ? make_raw_writer(WriterOptions{}) : nullptr),
        writer_(plan.writer != nullptr ? *plan.writer : *own_writer_) {}

  bool is_open() const { return open_; }

  // Opens the single output; with one file per frame there is nothing to
  // open before the planes.
  bool open(RunResult& result) {
    if (plan_.per_frame_naming != nullptr) {
      open_ = true;
      return true;
    }
    name_ = plan_.name;
    return open_file(result);
  }

  // Whether the file `input` is this output (or, with one file per frame,
  // one of the files written so far).
  bool is(const InputFile& input) const {
    FileIdentity identity;
    if (!open_ || !input.identity(identity)) return false;
    if (plan_.per_frame_naming != nullptr) return written_.count(identity) != 0;
    return known_ && identity == identity_;
  }

  bool append(const FrameBuffers& buffers, const FrameGeometry& geometry, std::int64_t frame,
              RunResult& result) {
    const bool per_frame = plan_.per_frame_naming != nullptr;
    if (per_frame) {
      if (!plan_.per_frame_naming->name(frame, name_))
        return fail(OutputFailure::open, ENAMETOOLONG, result);
      if (!open_file(result)) return false;
    }
    // The stream header goes with the first plane of every file, so that a
    // file never holds a header without a plane.
    EncodedPlane encoded;
    bool was_encoded = false;
    try {
      Plane plane = plane_in(buffers, geometry);
      if (plan_.eight_bit_samples) plane = plane_of_8_bits(plane, reduced_);
      was_encoded = writer_.encode(plane, first_plane_, encoded);
    } catch (const std::bad_alloc&) {
      // A converted plane needs memory of its own; without it the plane
      // cannot be written.
    }
    if (!was_encoded || !file_.append_plane(encoded.head.data(), encoded.head.size(),
                                            encoded.body.data(), encoded.body.size())) {
      const int error = was_encoded ? file_.error() : ENOMEM;
      if (remove_unless_whole_) {
        file_.close_and_remove(name_);  // no file without its plane
        file_open_ = false;
      }
      return fail(OutputFailure::write, error, result);
    }
    first_plane_ = false;
    remove_unless_whole_ = false;
    if (per_frame) {
      if (known_) written_.insert(identity_);
      file_open_ = false;
      if (!file_.close()) {
        result.output_close = OutputOutcome{OutputFailure::write, name_, file_.error()};
        events_.output_close_failed(name_, file_.error());
        result.end = RunEnd::output_failed;
        return false;
      }
    }
    ++result.planes_written;
    events_.plane_written(frame);
    return true;
  }

  // Every run that opened the output ends here, after its last report.
  void finish(RunResult& result) {
    open_ = false;
    if (!file_open_) return;
    file_open_ = false;
    if (!file_.close()) {
      result.output_close = OutputOutcome{OutputFailure::write, name_, file_.error()};
      events_.output_close_failed(name_, file_.error());
    }
  }

 private:
  // Opens the file `name_`. A file already under its name, or one created
  // now, is first compared through the open descriptor with the run's
  // inputs; only then is a regular file emptied, so that the comparison and
  // the emptying concern the same file whatever happens to the name
  // meanwhile. A file the run created for the comparison is removed again
  // when refused.
  bool open_file(RunResult& result) {
    bool existed = false;
    remove_unless_whole_ = false;
    const bool opened = plan_.standard_output
                            ? file_.open_standard_output()
                            : file_.open(name_, plan_.replace_existing, existed);
    if (!opened) {
      // EEXIST: the name is a symbolic link that leads nowhere, and may not
      // be replaced.
      if (file_.error() == EEXIST) return fail(OutputFailure::exists, 0, result);
      return fail(OutputFailure::open, file_.error(), result);
    }
    created_ = !existed && !plan_.standard_output;
    known_ = file_.identity(identity_);
    if (known_) {
      if (const std::string* input_name = find_input_(identity_)) {
        if (created_)
          file_.close_and_remove(name_);
        else
          (void)file_.close();  // opened to compare only: nothing changed
        events_.output_refused(*input_name);
        result.refused_input = *input_name;
        result.end = RunEnd::output_refused;
        return false;
      }
    }
    if (!plan_.standard_output) {
      if (existed && file_.is_regular() && !plan_.replace_existing) {
        (void)file_.close();  // opened to compare only: nothing changed
        return fail(OutputFailure::exists, 0, result);
      }
      // No file without its whole plane: a file per frame (its old contents
      // go now), or a single output this run created once its first plane
      // was ready, is removed if that plane does not arrive whole. Armed
      // before the emptying, so that no interrupt finds it empty and kept.
      remove_unless_whole_ = file_.is_regular() && (plan_.per_frame_naming != nullptr ||
                                                    (created_ && !plan_.open_before_frames));
      if (remove_unless_whole_) file_.remove_unless_whole(name_);
      if (!file_.discard_old_contents()) return fail(OutputFailure::open, file_.error(), result);
    }
    open_ = true;
    file_open_ = true;
    first_plane_ = true;
    events_.output_opened(name_);
    return true;
  }

  bool fail(OutputFailure failure, int error, RunResult& result) {
    events_.output_failed(failure, name_, error);
    result.output = OutputOutcome{failure, name_, error};
    result.end = RunEnd::output_failed;
    return false;
  }

  const OutputPlan& plan_;
  RunEvents& events_;
  FindInput find_input_;
  OutputFile file_;
  std::string name_;
  FileIdentity identity_;
  bool known_ = false;
  bool open_ = false;       // the run's output is ready for planes
  bool file_open_ = false;  // a file is open that finish() must close
  bool created_ = false;
  bool first_plane_ = true;
  bool remove_unless_whole_ = false;  // the open file holds no whole plane yet
  std::unique_ptr<OutputWriter> own_writer_;  // raw, when the plan names no writer
  std::vector<std::uint8_t> reduced_;         // the plane rounded to 8 bits
  OutputWriter& writer_;
  std::set<FileIdentity> written_;  // with one file per frame
};

bool limit_reached(const RunPlan& plan, const RunResult& result) {
  return plan.frame_limit && result.planes_written >= *plan.frame_limit;
}

void report_opened(const InputFile& input, const std::string& name, RunEvents& events) {
  events.input_opened(name, input.regular_size());
}

// An input that ended the run, reported and kept in the result.
void input_stopped(InputFailure failure, const InputFile& input, const std::string& name,
                   std::int64_t frame, RunResult& result, RunEvents& events) {
  events.input_failed(failure, name, input.error());
  result.input = InputOutcome{failure,
                              name,
                              input.error(),
                              failure == InputFailure::open ? std::nullopt : input.regular_size(),
                              input.position(),
                              frame};
}

// A read that ends short reports the error, if there was one; 0 means the
// data ran out, perhaps inside the frame: how much of it arrived since
// `frame_start` (where its header, if any, began) is kept.
bool read_frame(InputFile& input, const std::string& name, std::int64_t frame,
                std::uint64_t frame_start, FrameBuffers& buffers, const RunPlan& plan,
                RunResult& result, RunEvents& events) {
  if (read_frame_luma(input, buffers, plan.geometry)) return true;
  if (input.error() == 0) result.partial_frame_bytes = input.position() - frame_start;
  input_stopped(InputFailure::read, input, name, frame, result, events);
  return false;
}

// How many sequence files past the current one the kernel is asked to read.
// Measured from storage with 200 HD files: 1 ahead cut the run by a fifth,
// 2 by 35 %, 4 by 44 %; 6 and 8 were no better than 4.
constexpr std::int64_t kSequenceReadAheadFiles = 4;

// Keeps the kernel reading the sequence files ahead of the one being
// converted, so that the storage is busy while a frame is extracted and
// written: the kernel reads ahead within a file, never into the next one.
class SequenceReadAhead {
 public:
  SequenceReadAhead(const SequenceNaming& naming, std::int64_t start) : next_(naming, start) {}

  // Hints every file up to number `last` not hinted yet. Stops at the first
  // number that names no file, and tries it again on the next call: a capture
  // may still be writing the sequence.
  void hint_through(std::int64_t last) {
    for (; next_.named() && next_.number() <= last; next_.advance())
      if (!hint_read_ahead(next_.name())) return;
  }

 private:
  SequenceCursor next_;
};

// The position of frame `start_frame` after `header_size` bytes; a position
// past what 64 bits hold lies past the end of any file.
std::int64_t frame_position(std::int64_t start_frame, std::int64_t header_size,
                            const FrameGeometry& geometry) {
  std::int64_t position = 0;
  if (__builtin_mul_overflow(start_frame, geometry.frame_bytes, &position) ||
      __builtin_add_overflow(position, header_size, &position))
    return start_frame < 0 ? -1 : std::numeric_limits<std::int64_t>::max();
  return position;
}

}  // namespace

RunResult run_container(const ContainerInput& input, const RunPlan& plan, FrameBuffers& buffers,
                        RunEvents& events) {
  RunResult result;
  const auto stop = [&](RunEnd end) {
    result.end = end;
    return result;
  };
  events.input_opening(input.name);
  InputFile own_file;
  InputFile& file = input.opened != nullptr ? *input.opened : own_file;
  if (input.opened == nullptr) {
    const bool opened =
        input.standard_input ? file.open_standard_input() : file.open(input.name);
    if (!opened) {
      input_stopped(InputFailure::open, file, input.name, input.start_frame, result, events);
      return stop(RunEnd::input_failed);
    }
  }
  report_opened(file, input.name, events);
  result.container_size = file.regular_size();
  if (input.frame_headers == nullptr) {
    const std::int64_t position =
        frame_position(input.start_frame, input.header_size, plan.geometry);
    if (!file.skip_to(position, buffers.read_piece.get(), kReadPieceBytes)) {
      input_stopped(InputFailure::seek, file, input.name, input.start_frame, result, events);
      return stop(RunEnd::input_failed);
    }
  }
  // Frame `frame`'s header, where the format has one: the end of the input
  // there is its normal end (the bytes of a header cut short are left over,
  // as those of a frame are).
  const auto header_read = [&](std::int64_t frame, std::uint64_t frame_start) {
    if (input.frame_headers == nullptr) return true;
    switch (input.frame_headers->read(file)) {
      case FrameHeaderRead::read:
        return true;
      case FrameHeaderRead::ended:
        if (file.error() == 0) result.partial_frame_bytes = file.position() - frame_start;
        input_stopped(InputFailure::read, file, input.name, frame, result, events);
        result.end = file.error() == 0 ? RunEnd::input_ended : RunEnd::input_failed;
        return false;
      case FrameHeaderRead::malformed:
        input_stopped(file.error() == 0 ? InputFailure::malformed : InputFailure::read, file,
                      input.name, frame, result, events);
        result.end = RunEnd::input_failed;
        return false;
    }
    return false;
  };
  // Frames before the start, when their headers must be read to find them.
  for (std::int64_t frame = 0; input.frame_headers != nullptr && frame < input.start_frame;
       ++frame) {
    if (!header_read(frame, file.position())) return result;
    if (!skip_frame(file, buffers, plan.geometry)) {
      input_stopped(InputFailure::read, file, input.name, frame, result, events);
      return stop(file.error() == 0 ? RunEnd::input_ended : RunEnd::input_failed);
    }
  }

  FileIdentity input_identity;
  const bool known = file.identity(input_identity);
  const auto is_the_input = [&](const FileIdentity& output_identity) {
    return known && output_identity == input_identity ? &input.name : nullptr;
  };
  RunOutput output(plan.output, events, is_the_input);
  if (plan.output.open_before_frames && !output.open(result)) {
    if (result.end == RunEnd::output_failed && !file.close())
      events.input_close_failed(input.name, file.error());
    return result;
  }

  // The loop ends at the first short read: the end of the input.
  for (std::int64_t frame = input.start_frame;; ++frame) {
    if (limit_reached(plan, result)) {
      result.end = RunEnd::limit_reached;
      break;
    }
    events.frame_started(frame);
    const std::uint64_t frame_start = file.position();
    if (!header_read(frame, frame_start)) break;
    if (!read_frame(file, input.name, frame, frame_start, buffers, plan, result, events)) {
      result.end = file.error() == 0 ? RunEnd::input_ended : RunEnd::input_failed;
      break;
    }
    if (!output.is_open() && !output.open(result)) break;
    if (!output.append(buffers, plan.geometry, frame, result)) break;
  }
  output.finish(result);
  return result;
}

RunResult run_sequence(const SequenceInput& input, const RunPlan& plan, FrameBuffers& buffers,
                       RunEvents& events) {
  RunResult result;
  const SequenceNaming& naming = *input.naming;

  // The output may be any file the run will read: each is compared, up to
  // the first number that names no file. An output created at that number
  // is found too, since it names a file once created.
  // With one file per frame the comparison runs for every file, so the
  // sequence's identities are gathered once, at the first.
  SequenceCursor scan(naming, input.start_number);
  std::vector<std::pair<FileIdentity, std::int64_t>> gathered;
  bool gather = plan.output.per_frame_naming != nullptr;
  const auto find_sequence_file = [&](const FileIdentity& output_identity) -> const std::string* {
    FileIdentity identity;
    if (!gather) {
      for (scan.move_to(input.start_number);
           scan.named() && identity_of_name(scan.name(), identity); scan.advance())
        if (identity == output_identity) return &scan.name();
      return nullptr;
    }
    if (gathered.empty()) {
      for (scan.move_to(input.start_number);
           scan.named() && identity_of_name(scan.name(), identity); scan.advance())
        gathered.emplace_back(identity, scan.number());
      std::sort(gathered.begin(), gathered.end());
      if (gathered.empty()) gather = false;  // nothing to gather: the scan is as cheap
    }
    const auto found = std::lower_bound(gathered.begin(), gathered.end(),
                                        std::pair{output_identity, std::int64_t{INT64_MIN}});
    if (found == gathered.end() || found->first != output_identity) return nullptr;
    scan.move_to(found->second);
    return &scan.name();
  };
  RunOutput output(plan.output, events, find_sequence_file);
  if (plan.output.open_before_frames && !output.open(result)) return result;

  // The loop ends at the first number that names no file (or no readable
  // frame), or at the first number too wide for its counter.
  SequenceReadAhead read_ahead(naming, input.start_number);
  for (SequenceCursor cursor(naming, input.start_number);; cursor.advance()) {
    if (limit_reached(plan, result)) {
      result.end = RunEnd::limit_reached;
      break;
    }
    events.frame_started(cursor.number());
    if (!cursor.named()) {
      result.end = RunEnd::counter_too_wide;
      break;
    }
    const std::string& name = cursor.name();
    read_ahead.hint_through(cursor.number() > INT64_MAX - kSequenceReadAheadFiles
                                ? INT64_MAX
                                : cursor.number() + kSequenceReadAheadFiles);
    events.input_opening(name);
    InputFile file;
    if (!file.open(name)) {
      input_stopped(InputFailure::open, file, name, cursor.number(), result, events);
      result.end = names_no_file(file.error()) ? RunEnd::input_ended : RunEnd::input_failed;
      break;
    }
    // A file that appeared under a sequence name since the start may be the
    // output itself; it is never read as a frame.
    if (output.is(file)) {
      events.output_refused(name);
      result.refused_input = name;
      result.end = RunEnd::output_refused;
      break;
    }
    report_opened(file, name, events);
    if (!file.skip_to(input.header_size, buffers.read_piece.get(), kReadPieceBytes)) {
      input_stopped(InputFailure::seek, file, name, cursor.number(), result, events);
      result.end = RunEnd::input_failed;
      break;
    }
    // A sequence file too short for a frame is a failure, not the end.
    if (!read_frame(file, name, cursor.number(), file.position(), buffers, plan, result,
                    events)) {
      result.end = RunEnd::input_failed;
      break;
    }
    if (!file.close()) events.input_close_failed(name, file.error());
    if (!output.is_open() && !output.open(result)) break;
    if (!output.append(buffers, plan.geometry, cursor.number(), result)) break;
  }
  output.finish(result);
  return result;
}

}  // namespace tarnwick
