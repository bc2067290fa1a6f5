// Frame input modes: one container file read from a start frame to its end,
// or a numbered sequence of one-frame files read up to the first missing one.
// The runs print nothing: they report what happens to the caller's
// RunEvents, and each front end words its own messages.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "file_layer.hpp"
#include "frame_conversion.hpp"
#include "output_writer.hpp"
#include "plane_observer.hpp"
#include "sequence_names.hpp"

namespace tarnwick {

// What reading the header before a frame found.
enum class FrameHeaderRead { read, ended, malformed };

// Bytes a container format puts before every frame (y4m's FRAME lines).
class FrameHeaders {
 public:
  virtual ~FrameHeaders() = default;
  // Reads the header of the next frame: `ended` when the input ends before
  // its first byte (the normal end), `malformed` when it is not one.
  virtual FrameHeaderRead read(ByteSource& input) = 0;
};

// Where a run's frames come from.
struct ContainerInput {
  std::string name;
  bool standard_input = false;  // read the process's standard input
  std::int64_t start_frame = 0;
  std::int64_t header_size = 0;
  // The input already open (and perhaps read into, as far as a probe of its
  // start went); none: the run opens it.
  InputFile* opened = nullptr;
  // A header before every frame; the frames before the start are then
  // passed by reading their headers (their lengths may differ), and the
  // stream header is already read, whatever `header_size` says.
  FrameHeaders* frame_headers = nullptr;
};
struct SequenceInput {
  const SequenceNaming* naming = nullptr;
  std::int64_t start_number = 0;
  std::int64_t header_size = 0;  // in every file
};

// Where the planes go and when the output is opened.
struct OutputPlan {
  std::string name;
  // Opened before the first frame is read (so it exists after any run that
  // got that far), or only once the first plane is ready (so a run that
  // converts nothing creates nothing and leaves an existing file alone; a
  // file the run created is removed again when the run fails or is
  // interrupted before its first plane is whole).
  bool open_before_frames = true;
  // An existing regular file may be replaced; otherwise the run stops with
  // OutputFailure::exists. Pipes and devices are always written.
  bool replace_existing = true;
  // The output is the process's standard output, written where it stands.
  bool standard_output = false;
  // What turns each plane into the bytes of its file; none: raw planes.
  OutputWriter* writer = nullptr;
  // Deeper samples are rounded to 8 or 10 bits before they are written.
  std::optional<std::int32_t> output_bits;
  // One file per frame, named by this naming with the frame's own number
  // (the container's frame index, the sequence number); `name` is unused.
  // A regular file that does not receive its plane whole (a failure, an
  // interrupt) is removed.
  const SequenceNaming* per_frame_naming = nullptr;
  // Sees each plane as read, once it is written.
  PlaneObserver* observer = nullptr;
  // No output file: the planes go to the observer alone.
  bool discard = false;
};

struct RunPlan {
  FrameGeometry geometry = kHdGeometry;
  OutputPlan output;
  // At most this many frames; none: up to the end of the input.
  std::optional<std::int64_t> frame_limit;
};

// What failed of an input; `malformed`: a frame header that is none.
enum class InputFailure { open, seek, read, malformed };
enum class OutputFailure { open, exists, write };

// What a run reports while it goes. Every call has a default that ignores
// it; `error` is the system's error number (0 when there is none).
class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // A frame is about to be read; for a sequence, before its name is built.
  virtual void frame_started(std::int64_t /*frame*/) {}
  // An input file is about to be opened.
  virtual void input_opening(const std::string& /*name*/) {}
  // An input file was opened: its size when it is a regular file.
  virtual void input_opened(const std::string& /*name*/, std::optional<std::uint64_t> /*size*/) {}
  // An input failed. A read with `error` 0 means the data ran out before a
  // whole frame (the end of a container).
  virtual void input_failed(InputFailure, const std::string& /*name*/, int /*error*/) {}
  virtual void input_close_failed(const std::string& /*name*/, int /*error*/) {}
  // The output is an input of the run (`input_name`); it was left alone.
  virtual void output_refused(const std::string& /*input_name*/) {}
  virtual void output_opened(const std::string& /*name*/) {}
  virtual void output_failed(OutputFailure, const std::string& /*name*/, int /*error*/) {}
  virtual void output_close_failed(const std::string& /*name*/, int /*error*/) {}
  // A plane was appended whole.
  virtual void plane_written(std::int64_t /*frame*/) {}
};

// How a run ended.
enum class RunEnd {
  input_ended,     // the data ran out; the sequence reached a number naming no file
  limit_reached,   // the frame limit was reached
  counter_too_wide,  // a sequence number has no name
  input_failed,    // an input could not be opened, positioned or read
  output_refused,  // the output is an input of the run
  output_failed,   // the output could not be opened, replaced or written
};

// The input that ended the run: which file, what failed, the system's
// error (0 when the data simply ran out, or the name named no file), the
// file's size when it is a regular file, how far the run got into it
// (InputFile::position: for a stream, the bytes it delivered), and the
// frame it was at: a container's frame index (also of a frame passed on the
// way to the start), a sequence's number.
struct InputOutcome {
  InputFailure failure = InputFailure::read;
  std::string name;
  int error = 0;
  std::optional<std::uint64_t> size;
  std::uint64_t position = 0;
  std::int64_t frame = 0;
};

// An output file that failed: which one, what failed and why.
struct OutputOutcome {
  OutputFailure failure = OutputFailure::write;
  std::string name;
  int error = 0;
};

// What a run did and how it ended, with what a front end needs to tell it.
struct RunResult {
  RunEnd end = RunEnd::input_ended;
  std::int64_t planes_written = 0;
  // The input that ended the run (its end, or a failure), when one did.
  std::optional<InputOutcome> input;
  // The output that failed, when the run ended on it.
  std::optional<OutputOutcome> output;
  // The input file that the output turned out to be (output_refused).
  std::string refused_input;
  // A close of the output that failed after its planes were written.
  std::optional<OutputOutcome> output_close;
  // The size of a regular container, as it was when opened (for standard
  // input, from where it stood).
  std::optional<std::uint64_t> container_size;
  // The bytes of the frame that the input ended inside of, its frame
  // header's included, when the data ran out in mid-frame (0 when it ended
  // on a frame's boundary, or the run ended otherwise). Counted as they
  // arrived, so that a stream, or a file that shrank, tells it as a file
  // whose size was known does.
  std::uint64_t partial_frame_bytes = 0;
};

// Converts every whole frame of one container file from `start_frame` on.
RunResult run_container(const ContainerInput& input, const RunPlan& plan, FrameBuffers& buffers,
                        RunEvents& events);

// Converts the sequence files from `start_number` up to the first one that
// cannot be opened.
RunResult run_sequence(const SequenceInput& input, const RunPlan& plan, FrameBuffers& buffers,
                       RunEvents& events);

}  // namespace tarnwick
