// Frame input modes: one container file read from a start frame to its end,
// or a numbered sequence of one-frame files read up to the first missing one.
// The runs print nothing: they report what happens to the caller's
// RunEvents, and each front end words its own messages.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "frame_conversion.hpp"

namespace tarnwick {

// ---------------------------------------------------------------------------
// Sequence file names

// How the numbers of a sequence become file names.
class SequenceNaming {
 public:
  virtual ~SequenceNaming() = default;
  // Sets `name` to the file name of `number`; false when the number has no
  // name (its text does not fit the counter). `name` keeps its capacity, so
  // naming one file per frame does not allocate per frame.
  virtual bool name(std::int64_t number, std::string& name) const = 0;
};

// The widest counter text a name can carry: a file-name component holds at
// most 255 bytes on the file systems in use.
inline constexpr std::int32_t kMaxCounterDigits = 255;

// Sets `name` to prefix + counter text + extension, where the counter text is
// the counter in signed decimal with '0's put before it to make it exactly
// `counter_digits` long (counter -5 in width 7 is "00000-5"), and returns
// true. Returns false, leaving `name` unspecified, when the decimal text is
// longer than `counter_digits` or the width is negative or above
// kMaxCounterDigits.
bool sequence_file_name(const std::string& prefix, std::int64_t counter, std::int32_t counter_digits,
                        const std::string& extension, std::string& name);

// Names with a counter of fixed width between a prefix and an extension.
class FixedWidthNaming final : public SequenceNaming {
 public:
  FixedWidthNaming(std::string prefix, std::int32_t counter_digits, std::string extension)
      : prefix_(std::move(prefix)), digits_(counter_digits), extension_(std::move(extension)) {}
  bool name(std::int64_t number, std::string& name) const override {
    return sequence_file_name(prefix_, number, digits_, extension_, name);
  }

 private:
  std::string prefix_;
  std::int32_t digits_;
  std::string extension_;
};

// A file name with one printf-style counter: %d (the number as printf
// writes it: f%d.v names f9.v, then f10.v) or %0Nd (at least N digits,
// zeros before). %% stands for a percent sign.
class CounterPattern final : public SequenceNaming {
 public:
  enum class Parse { no_counter, counter, invalid, several_counters };
  // Reads `text`; a name without a counter is a plain name (with %% read as %).
  Parse parse(const std::string& text);

  bool name(std::int64_t number, std::string& name) const override;

  // The directory that holds the numbered files ("" for the current one),
  // and whether a name in it, as a directory listing gives it, is one of the
  // pattern's; `number` then is its number.
  const std::string& directory() const { return directory_; }
  bool matches(const std::string& file_name, std::int64_t& number) const;
  // Whether the counter stands in the last component of the name.
  bool counter_in_file_name() const { return counter_in_file_name_; }
  // The name with %% read as % (for a pattern without a counter).
  const std::string& plain_name() const { return before_; }

 private:
  std::string before_;  // text before the counter
  std::string after_;   // text after it
  std::string directory_;
  std::string file_prefix_;  // the part of before_ after the directory
  std::int32_t width_ = 0;   // 0: as %d writes it
  bool counter_in_file_name_ = true;
};

// Walks the names of a sequence from a start number on: the run, the
// comparison with the output and the read-ahead all go through it.
class SequenceCursor {
 public:
  SequenceCursor(const SequenceNaming& naming, std::int64_t start) : naming_(naming) {
    move_to(start);
  }
  void move_to(std::int64_t number) {
    number_ = number;
    named_ = naming_.name(number_, name_);
  }
  // The number after the largest one has no name.
  void advance() {
    if (number_ == std::numeric_limits<std::int64_t>::max()) {
      named_ = false;
      return;
    }
    move_to(number_ + 1);
  }
  std::int64_t number() const { return number_; }
  // False when the current number has no name.
  bool named() const { return named_; }
  const std::string& name() const { return name_; }

 private:
  const SequenceNaming& naming_;
  std::int64_t number_ = 0;
  bool named_ = false;
  std::string name_;  // reused for every number
};

// ---------------------------------------------------------------------------
// Runs

// Where a run's frames come from.
struct ContainerInput {
  std::string name;
  bool standard_input = false;  // read the process's standard input
  std::int64_t start_frame = 0;
  std::int64_t header_size = 0;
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
  // converts nothing creates nothing and leaves an existing file alone).
  bool open_before_frames = true;
  // An existing regular file may be replaced; otherwise the run stops with
  // OutputFailure::exists. Pipes and devices are always written.
  bool replace_existing = true;
  // The output is the process's standard output, written where it stands.
  bool standard_output = false;
  // Bytes an output format puts before the first plane of a file (a stream
  // header), and before every plane (a frame header).
  std::string stream_header;
  std::string frame_header;
  // One file per frame, named by this naming with the frame's own number
  // (the container's frame index, the sequence number); `name` is unused.
  const SequenceNaming* per_frame_naming = nullptr;
};

struct RunPlan {
  FrameGeometry geometry = kHdGeometry;
  PixelFormat pixel_format = PixelFormat::uyvy;
  OutputPlan output;
  // At most this many frames; none: up to the end of the input.
  std::optional<std::int64_t> frame_limit;
};

enum class InputFailure { open, seek, read };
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

struct RunResult {
  RunEnd end = RunEnd::input_ended;
  std::int64_t planes_written = 0;
  bool output_close_failed = false;
};

// Converts every whole frame of one container file from `start_frame` on.
RunResult run_container(const ContainerInput& input, const RunPlan& plan, FrameBuffers& buffers,
                        RunEvents& events);

// Converts the sequence files from `start_number` up to the first one that
// cannot be opened.
RunResult run_sequence(const SequenceInput& input, const RunPlan& plan, FrameBuffers& buffers,
                       RunEvents& events);

}  // namespace tarnwick
