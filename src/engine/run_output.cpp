#include "run_output.hpp"

#include <cerrno>
#include <new>

#include "sample_order.hpp"

namespace tarnwick {

RunOutput::RunOutput(const OutputPlan& plan, RunEvents& events, FindInput find_input)
    : plan_(plan), events_(events), find_input_(std::move(find_input)),
      own_writer_(plan.writer == nullptr ? make_raw_writer(WriterOptions{}) : nullptr),
      writer_(plan.writer != nullptr ? *plan.writer : *own_writer_) {}

bool RunOutput::open(RunResult& result) {
  if (plan_.per_frame_naming != nullptr || plan_.discard) {
    open_ = true;
    return true;
  }
  name_ = plan_.name;
  return open_file(result);
}

bool RunOutput::is(const InputFile& input) const {
  FileIdentity identity;
  if (!open_ || !input.identity(identity)) return false;
  if (plan_.per_frame_naming != nullptr) return written_.count(identity) != 0;
  return known_ && identity == identity_;
}

// The plane is encoded before its file is opened: a file created or emptied
// for it then waits for it only as long as the write takes, and is held
// from interrupts until it is in.
bool RunOutput::append(const FrameBuffers& buffers, const FrameGeometry& geometry,
                       std::int64_t frame, RunResult& result) {
  if (plan_.observer != nullptr && !observer_open_) {
    observer_open_ = true;
    if (!plan_.observer->open()) return observer_failed(OutputFailure::open, result);
  }
  if (plan_.discard) {
    open_ = true;
    if (!start_observer(result) || !observe(buffers, geometry, frame, result)) return false;
    ++result.planes_written;
    events_.plane_written(frame);
    return true;
  }
  const bool per_frame = plan_.per_frame_naming != nullptr;
  const bool opens_now = per_frame || !file_open_;
  if (per_frame) {
    open_ = true;
    if (!plan_.per_frame_naming->name(frame, name_))
      return fail(OutputFailure::open, ENAMETOOLONG, result);
  } else if (opens_now) {
    name_ = plan_.name;
  }
  EncodedPlane encoded;
  if (!encode(buffers, geometry, opens_now || first_plane_, encoded))
    return fail(OutputFailure::write, ENOMEM, result);
  if (opens_now && !open_file(result)) {
    // The statistics stay as they were when no plane can be written.
    if (plan_.observer != nullptr && !observer_started_) plan_.observer->abandon();
    return false;
  }
  if (!start_observer(result)) return false;
  if (!file_.append_plane(encoded.head.data(), encoded.head.size(), encoded.body.data(),
                          encoded.body.size())) {
    const int error = file_.error();
    if (remove_unless_whole_) {
      file_.close_and_remove(name_);  // no file without its plane
      file_open_ = false;
    }
    return fail(OutputFailure::write, error, result);
  }
  first_plane_ = false;
  remove_unless_whole_ = false;
  if (per_frame && !close_frame_file(result)) return false;
  ++result.planes_written;
  // A head that counts the planes is written over once the plane is in:
  // a failure or an interrupt in between leaves it one plane behind, still
  // a whole array of the planes it names.
  if (!per_frame && !plan_.standard_output && result.planes_written > 1) {
    const std::span<const std::uint8_t> head = writer_.head_counting(result.planes_written);
    if (!head.empty() && !file_.write_at(0, head.data(), head.size()))
      return fail(OutputFailure::write, file_.error(), result);
  }
  if (!observe(buffers, geometry, frame, result)) return false;
  events_.plane_written(frame);
  return true;
}

// The stream header goes with the first plane of every file, so that a
// file never holds a header without a plane. False without the memory a
// converted plane needs.
bool RunOutput::encode(const FrameBuffers& buffers, const FrameGeometry& geometry,
                       bool first_in_file, EncodedPlane& encoded) {
  try {
    Plane plane = plane_in(buffers, geometry);
    if (plan_.output_bits) plane = plane_of_bits(plane, *plan_.output_bits, reduced_);
    return writer_.encode(plane, first_in_file, encoded);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A file of one frame is closed once its plane is in, and its close checked.
bool RunOutput::close_frame_file(RunResult& result) {
  if (known_) written_.insert(identity_);
  file_open_ = false;
  if (file_.close()) return true;
  result.output_close = OutputOutcome{OutputFailure::write, name_, file_.error()};
  events_.output_close_failed(name_, file_.error());
  result.end = RunEnd::output_failed;
  return false;
}

// The observer's file is emptied once the output is open for the first
// plane.
bool RunOutput::start_observer(RunResult& result) {
  if (plan_.observer == nullptr || observer_started_) return true;
  observer_started_ = true;
  return plan_.observer->start() || observer_failed(OutputFailure::write, result);
}

// The observer sees the plane once it is written: its record never names
// a plane the output does not hold.
bool RunOutput::observe(const FrameBuffers& buffers, const FrameGeometry& geometry,
                        std::int64_t frame, RunResult& result) {
  return plan_.observer == nullptr || plan_.observer->observe(plane_in(buffers, geometry), frame) ||
         observer_failed(OutputFailure::write, result);
}

bool RunOutput::observer_failed(OutputFailure failure, RunResult& result) {
  events_.output_failed(failure, plan_.observer->name(), plan_.observer->error());
  result.output = OutputOutcome{failure, plan_.observer->name(), plan_.observer->error()};
  result.end = RunEnd::output_failed;
  return false;
}

void RunOutput::finish(RunResult& result) {
  if (plan_.observer != nullptr && !plan_.observer->finish() && !result.output_close) {
    result.output_close =
        OutputOutcome{OutputFailure::write, plan_.observer->name(), plan_.observer->error()};
    events_.output_close_failed(plan_.observer->name(), plan_.observer->error());
  }
  open_ = false;
  if (!file_open_) return;
  file_open_ = false;
  if (!file_.close()) {
    result.output_close = OutputOutcome{OutputFailure::write, name_, file_.error()};
    events_.output_close_failed(name_, file_.error());
  }
}

// Opens the file `name_`. A file already under its name, or one created
// now, is first compared through the open descriptor with the run's inputs;
// only then is a regular file emptied, so that the comparison and the
// emptying concern the same file whatever happens to the name meanwhile. A
// file the run created for the comparison is removed again when refused.
bool RunOutput::open_file(RunResult& result) {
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
    // No output file may be the statistics' file (a per-frame name linked
    // to it): refused as an input is. A device takes both.
    FileIdentity observed;
    const std::string* input_name = find_input_(identity_);
    if (input_name == nullptr && file_.is_regular() && plan_.observer != nullptr &&
        plan_.observer->identity(observed) && observed == identity_)
      input_name = &plan_.observer->name();
    if (input_name != nullptr) {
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
    // A file that stays when its plane does not arrive (one -y replaces,
    // opened for a plane that is ready) is held from interrupts until that
    // plane is in: an interrupt would otherwise leave it empty.
    const bool held_until_plane =
        file_.is_regular() && !remove_unless_whole_ && !plan_.open_before_frames;
    if (!file_.discard_old_contents(held_until_plane))
      return fail(OutputFailure::open, file_.error(), result);
  }
  open_ = true;
  file_open_ = true;
  first_plane_ = true;
  events_.output_opened(name_);
  return true;
}

bool RunOutput::fail(OutputFailure failure, int error, RunResult& result) {
  events_.output_failed(failure, name_, error);
  result.output = OutputOutcome{failure, name_, error};
  result.end = RunEnd::output_failed;
  return false;
}

}  // namespace tarnwick
