// The output side of a run: the output file (or one file per frame)
// opened when the plan says, compared with the run's inputs, written plane
// by plane through the plan's writer, and every outcome reported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_layer.hpp"
#include "frame_conversion.hpp"
#include "input_modes.hpp"
#include "output_writer.hpp"

namespace tarnwick {

// The output of a run: opened once (before the frames or at the first
// plane, as the plan says), compared with the inputs, then written plane by
// plane; or, with one file per frame, a file opened, written and closed for
// every plane. Every outcome is reported to the events.
class RunOutput {
 public:
  // `find_input(identity)` returns the name of the run's input that the
  // file with `identity` is, or null.
  using FindInput = std::function<const std::string*(const FileIdentity&)>;

  RunOutput(const OutputPlan& plan, RunEvents& events, FindInput find_input);

  // Opens the single output; with one file per frame there is nothing to
  // open before the planes.
  bool open(RunResult& result);

  // Whether the file `input` is this output (or, with one file per frame,
  // one of the files written so far).
  bool is(const InputFile& input) const;

  // Appends the plane of frame `frame` from the buffers (with one file per
  // frame, as a file of its own; a single output not opened yet is opened
  // for it); false when the run must stop.
  bool append(const FrameBuffers& buffers, const FrameGeometry& geometry, std::int64_t frame,
              RunResult& result);

  // Every run that opened the output ends here, after its last report.
  void finish(RunResult& result);

 private:
  bool open_file(RunResult& result);
  bool encode(const FrameBuffers& buffers, const FrameGeometry& geometry, bool first_in_file,
              EncodedPlane& encoded);
  bool close_frame_file(RunResult& result);
  bool fail(OutputFailure failure, int error, RunResult& result);
  bool start_observer(RunResult& result);
  bool observer_failed(OutputFailure failure, RunResult& result);
  bool observe(const FrameBuffers& buffers, const FrameGeometry& geometry, std::int64_t frame,
               RunResult& result);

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
  bool observer_open_ = false;
  bool observer_started_ = false;
  std::unique_ptr<OutputWriter> own_writer_;  // raw, when the plan names no writer
  std::vector<std::uint8_t> reduced_;         // the plane rounded to fewer bits
  OutputWriter& writer_;
  std::set<FileIdentity> written_;  // with one file per frame
};

}  // namespace tarnwick
