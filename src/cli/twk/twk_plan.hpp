// twk's plan: the settings turned into what the engine runs (the input, the
// frames' geometry, the output and its writer), and the checks that need
// the file system before the run starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "frame_statistics.hpp"
#include "input_modes.hpp"
#include "output_writer.hpp"
#include "sequence_names.hpp"
#include "twk_options.hpp"
#include "y4m_input.hpp"

namespace tarnwick::twk {

struct TwkPlan {
  FrameGeometry geometry;
  // A counter in the input name makes a sequence; in the output name, one
  // file per frame.
  CounterPattern input_pattern;
  bool from_standard_input = false;
  bool sequence = false;
  CounterPattern output_pattern;
  std::string output_name;  // without a counter: the name with %% read as %
  bool per_frame = false;
  bool to_standard_output = false;
  // --stats alone: no output file, the planes go to the statistics only.
  bool discard = false;
  std::optional<std::string> stats_name;  // --stats
  bool stats_to_standard_output = false;
  std::unique_ptr<FrameStatistics> statistics;
  // The numbers of the sequence's files present, and the first to read.
  std::set<std::int64_t> present;
  std::int64_t start = 0;
  std::unique_ptr<OutputWriter> writer;
  // An npy array to a stream: the frames its header counts, which the run
  // must deliver, no more and no fewer.
  std::optional<std::int64_t> npy_announced;
  // A container opened to probe its start, and a y4m stream's header.
  std::unique_ptr<InputFile> input_file;
  std::optional<Y4mHeader> y4m_header;
  bool input_empty = false;  // the probe found nothing to read
  // Raw input without a size: what its bytes look like ("720x576 uyvy"),
  // for the usage error.
  std::string data_looks_like;
  Y4mFrameHeaders y4m_frames;
  RunPlan run;
  ContainerInput container;
  SequenceInput sequence_input;

  // The input as messages name it.
  std::string input_shown() const;
};

// A run refused before it started: its status and its message.
struct Refusal {
  int status = kFailure;
  std::string message;
};

// The run's plan in four steps; each returns the refusal of a run that
// cannot start. First the names alone (no file is touched): a name's
// counter that cannot be read is a usage error.
std::optional<Refusal> plan_run(const Settings& settings, TwkPlan& plan);

// The checks before any input is read (so that a stream is not consumed
// for nothing): names that lead to standard input or output stand for them,
// the sequence's directory is read (the start is its lowest number unless
// --start says), binary data is not sent to a terminal, an output that is an
// input of the run, or a file of the input's pattern at any number (existing
// or not, below the start too), is refused, even with -y, and so is an
// existing output without -y.
std::optional<Refusal> check_before_run(const Settings& settings, TwkPlan& plan);

// A container is opened and its start read: a y4m stream (known by its
// signature, whatever its name) gives the frames' size and layout, which
// the settings take. A .y4m name without the signature is a failure.
std::optional<Refusal> probe_input(Settings& settings, TwkPlan& plan);

// The frames' geometry, the output's writer and what the engine runs.
std::optional<Refusal> finish_plan(const Settings& settings, TwkPlan& plan);

// The directory that holds a sequence's files.
std::string directory_of(const CounterPattern& pattern);

// Numbers of a sequence present in its directory, from a listing; `error`
// is set when the directory cannot be listed.
std::set<std::int64_t> numbers_present(const CounterPattern& pattern, int* error = nullptr);

}  // namespace tarnwick::twk
