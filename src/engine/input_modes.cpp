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

#include "run_output.hpp"

namespace tarnwick {

namespace {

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

// Opens the container (unless the caller has), reports it and moves to the
// start frame, unless its frames have headers of their own, which are read
// to find it (skip_frames_before_start).
bool open_container(const ContainerInput& input, InputFile& file, FrameBuffers& buffers,
                    const RunPlan& plan, RunResult& result, RunEvents& events) {
  events.input_opening(input.name);
  if (input.opened == nullptr) {
    const bool opened =
        input.standard_input ? file.open_standard_input() : file.open(input.name);
    if (!opened) {
      input_stopped(InputFailure::open, file, input.name, input.start_frame, result, events);
      result.end = RunEnd::input_failed;
      return false;
    }
  }
  report_opened(file, input.name, events);
  result.container_size = file.regular_size();
  if (input.frame_headers != nullptr) return true;
  const std::int64_t position = frame_position(input.start_frame, input.header_size, plan.geometry);
  if (!file.skip_to(position, buffers.read_piece.get(), kReadPieceBytes)) {
    input_stopped(InputFailure::seek, file, input.name, input.start_frame, result, events);
    result.end = RunEnd::input_failed;
    return false;
  }
  return true;
}

// Frame `frame`'s header, where the format has one: the end of the input
// there is its normal end (the bytes of a header cut short are left over,
// as those of a frame are).
bool read_frame_header(const ContainerInput& input, InputFile& file, std::int64_t frame,
                       std::uint64_t frame_start, RunResult& result, RunEvents& events) {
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
}

// The frames before the start, when their headers must be read to find
// them (their lengths may differ).
bool skip_frames_before_start(const ContainerInput& input, InputFile& file, FrameBuffers& buffers,
                              const RunPlan& plan, RunResult& result, RunEvents& events) {
  for (std::int64_t frame = 0; input.frame_headers != nullptr && frame < input.start_frame;
       ++frame) {
    if (!read_frame_header(input, file, frame, file.position(), result, events)) return false;
    if (!skip_frame(file, buffers, plan.geometry)) {
      input_stopped(InputFailure::read, file, input.name, frame, result, events);
      result.end = file.error() == 0 ? RunEnd::input_ended : RunEnd::input_failed;
      return false;
    }
  }
  return true;
}

// Which file of the sequence, from the start number up to the first number
// that names no file, the output is. An output created at that number is
// found too, since it names a file once created. With one file per frame
// the question comes for every file, so the sequence's identities are
// gathered once, at the first, and looked up after.
class SequenceFileFinder {
 public:
  SequenceFileFinder(const SequenceNaming& naming, std::int64_t start, bool gather)
      : scan_(naming, start), start_(start), gather_(gather) {}

  const std::string* operator()(const FileIdentity& output_identity) {
    FileIdentity identity;
    if (!gather_) {
      for (scan_.move_to(start_); scan_.named() && identity_of_name(scan_.name(), identity);
           scan_.advance())
        if (identity == output_identity) return &scan_.name();
      return nullptr;
    }
    if (gathered_.empty()) {
      for (scan_.move_to(start_); scan_.named() && identity_of_name(scan_.name(), identity);
           scan_.advance())
        gathered_.emplace_back(identity, scan_.number());
      std::sort(gathered_.begin(), gathered_.end());
      if (gathered_.empty()) gather_ = false;  // nothing to gather: the scan is as cheap
    }
    const auto found = std::lower_bound(gathered_.begin(), gathered_.end(),
                                        std::pair{output_identity, std::int64_t{INT64_MIN}});
    if (found == gathered_.end() || found->first != output_identity) return nullptr;
    scan_.move_to(found->second);
    return &scan_.name();
  }

 private:
  SequenceCursor scan_;
  std::int64_t start_;
  bool gather_;
  std::vector<std::pair<FileIdentity, std::int64_t>> gathered_;
};

// Reads the frame of the sequence file `name` (number `number`) into the
// buffers: opened, compared with the output, positioned after its header,
// read and closed. False, with the run's end set, when the run stops there.
bool read_sequence_file(const SequenceInput& input, const std::string& name, std::int64_t number,
                        const RunOutput& output, FrameBuffers& buffers, const RunPlan& plan,
                        RunResult& result, RunEvents& events) {
  events.input_opening(name);
  InputFile file;
  if (!file.open(name)) {
    input_stopped(InputFailure::open, file, name, number, result, events);
    result.end = names_no_file(file.error()) ? RunEnd::input_ended : RunEnd::input_failed;
    return false;
  }
  // A file that appeared under a sequence name since the start may be the
  // output itself; it is never read as a frame.
  if (output.is(file)) {
    events.output_refused(name);
    result.refused_input = name;
    result.end = RunEnd::output_refused;
    return false;
  }
  report_opened(file, name, events);
  if (!file.skip_to(input.header_size, buffers.read_piece.get(), kReadPieceBytes)) {
    input_stopped(InputFailure::seek, file, name, number, result, events);
    result.end = RunEnd::input_failed;
    return false;
  }
  // A sequence file too short for a frame is a failure, not the end.
  if (!read_frame(file, name, number, file.position(), buffers, plan, result, events)) {
    result.end = RunEnd::input_failed;
    return false;
  }
  if (!file.close()) events.input_close_failed(name, file.error());
  return true;
}

}  // namespace

RunResult run_container(const ContainerInput& input, const RunPlan& plan, FrameBuffers& buffers,
                        RunEvents& events) {
  RunResult result;
  InputFile own_file;
  InputFile& file = input.opened != nullptr ? *input.opened : own_file;
  if (!open_container(input, file, buffers, plan, result, events) ||
      !skip_frames_before_start(input, file, buffers, plan, result, events))
    return result;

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
    if (!read_frame_header(input, file, frame, frame_start, result, events)) break;
    if (!read_frame(file, input.name, frame, frame_start, buffers, plan, result, events)) {
      result.end = file.error() == 0 ? RunEnd::input_ended : RunEnd::input_failed;
      break;
    }
    if (!output.append(buffers, plan.geometry, frame, result)) break;
  }
  output.finish(result);
  return result;
}

RunResult run_sequence(const SequenceInput& input, const RunPlan& plan, FrameBuffers& buffers,
                       RunEvents& events) {
  RunResult result;
  const SequenceNaming& naming = *input.naming;
  // The output may be any file the run will read: each is compared.
  RunOutput output(plan.output, events,
                   SequenceFileFinder(naming, input.start_number,
                                      plan.output.per_frame_naming != nullptr));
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
    read_ahead.hint_through(cursor.number() > INT64_MAX - kSequenceReadAheadFiles
                                ? INT64_MAX
                                : cursor.number() + kSequenceReadAheadFiles);
    if (!read_sequence_file(input, cursor.name(), cursor.number(), output, buffers, plan, result,
                            events))
      break;
    if (!output.append(buffers, plan.geometry, cursor.number(), result)) break;
  }
  output.finish(result);
  return result;
}

}  // namespace tarnwick
