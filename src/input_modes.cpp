#include "input_modes.hpp"

#include <cinttypes>
#include <cstdio>

namespace tarnwick {

namespace {

enum class OutputOpening { opened, refused, failed };

void print_refusal(const std::string& input_name) {
  std::fprintf(stderr, "Refusing to overwrite the input file %s\n", input_name.c_str());
}

// Opens the output for the run. The file under the output's name is first
// compared, through the open descriptor, with the run's inputs: `find_input`
// returns the name of the input it is, or null. Only a file that is no input
// is then emptied, so the comparison and the emptying concern the same file
// whatever happens to the name meanwhile. A file the run created for the
// comparison is removed again when refused.
template <typename FindInput>
OutputOpening open_output(const std::string& output_name, OutputFile& output,
                          FindInput find_input) {
  const auto not_opened = [] {
    std::fputs("The output file was not opened\n", stderr);
    return OutputOpening::failed;
  };
  bool existed = false;
  if (!output.open(output_name, existed)) return not_opened();
  FileIdentity identity;
  if (output.identity(identity)) {
    if (const std::string* input_name = find_input(identity)) {
      print_refusal(*input_name);
      if (!existed) output.remove_created(output_name);
      return OutputOpening::refused;
    }
  }
  if (!output.discard_old_contents()) return not_opened();
  std::fputs("The output file was opened\n", stderr);
  return OutputOpening::opened;
}

// A failure, as opposed to the data running out, gets its reason on a line
// of its own, so that a script can tell a damaged run from a complete one.
void print_reason(const std::string& name, int error) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), error_text(error).c_str());
}

bool read_frame_or_report(InputFile& input, const std::string& input_name,
                          FrameBuffers& buffers, const FrameGeometry& geometry) {
  if (read_frame_luma(input, buffers, geometry)) return true;
  std::fprintf(stderr, "fread failed on %s\n", input_name.c_str());
  if (input.error() != 0) print_reason(input_name, input.error());
  return false;
}

void close_input_or_report(InputFile& input) {
  if (!input.close()) std::fputs("The input file was not closed\n", stderr);
}

// Every run that created the output ends here, after its last message.
RunOutcome finish_output(OutputFile& output) {
  if (!output.close()) std::fputs("The output file was not closed\n", stderr);
  return RunOutcome::stopped;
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
  explicit SequenceReadAhead(const RunSettings& settings)
      : settings_(settings), next_(settings.start_frame) {}

  // Hints every file up to number `last` not hinted yet. Stops at the first
  // number that names no file, and tries it again on the next call: a capture
  // may still be writing the sequence.
  void hint_through(std::int64_t last) {
    for (; next_ <= last; ++next_) {
      if (!sequence_file_name(settings_.input_filename_prefix, next_, settings_.counter_digits,
                              settings_.input_filename_ext, name_) ||
          !hint_read_ahead(name_))
        return;
    }
  }

 private:
  const RunSettings& settings_;
  std::int64_t next_;
  std::string name_;  // reused for every hint
};

void print_processing(std::int64_t frame) {
  std::fprintf(stderr, "Processing frame %" PRId64 "\n", frame);
}

}  // namespace

bool sequence_file_name(const std::string& prefix, std::int64_t counter, std::int32_t counter_digits,
                        const std::string& extension, std::string& name) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%" PRId64, counter);
  if (counter_digits > kMaxCounterDigits || length > counter_digits) return false;
  name.assign(prefix);
  name.append(static_cast<std::size_t>(counter_digits - length), '0');
  name.append(digits, static_cast<std::size_t>(length));
  name.append(extension);
  return true;
}

RunOutcome run_single_file(const RunSettings& settings, const FrameGeometry& geometry,
                           FrameBuffers& buffers) {
  std::fprintf(stderr, "Using single-file mode. Seek to frame %d. Header offset %d.\n",
               settings.start_frame, settings.header_size);
  const std::string input_name = settings.input_filename_prefix + settings.input_filename_ext;
  std::fprintf(stderr, "Reading file %s\n", input_name.c_str());

  InputFile input;
  if (!input.open(input_name)) {
    std::fprintf(stderr, "Could not open %s\n", input_name.c_str());
    return RunOutcome::stopped;
  }
  const std::int64_t position =
      std::int64_t{settings.start_frame} * geometry.frame_bytes + settings.header_size;
  if (!input.skip_to(position, buffers.read_piece.get(), kReadPieceBytes)) {
    std::fprintf(stderr, "fseek failed on %s\n", input_name.c_str());
    return RunOutcome::stopped;
  }

  FileIdentity input_identity;
  const bool known = input.identity(input_identity);
  OutputFile output;
  const auto is_the_input = [&](const FileIdentity& output_identity) {
    return known && output_identity == input_identity ? &input_name : nullptr;
  };
  switch (open_output(settings.output_file, output, is_the_input)) {
    case OutputOpening::refused:
      return RunOutcome::stopped;
    case OutputOpening::failed:
      close_input_or_report(input);
      return RunOutcome::stopped;
    case OutputOpening::opened:
      break;
  }

  // The loop ends at the first short read: the end of the input.
  for (std::int64_t frame = settings.start_frame;; ++frame) {
    print_processing(frame);
    if (!read_frame_or_report(input, input_name, buffers, geometry)) break;
    if (!emit_luma_plane(buffers, geometry, output, settings.output_file)) break;
  }
  return finish_output(output);
}

RunOutcome run_multi_file(const RunSettings& settings, const FrameGeometry& geometry,
                          FrameBuffers& buffers) {
  std::fputs("Using multi-file mode.\n", stderr);
  std::string name;  // reused for every frame
  auto name_for = [&](std::int64_t frame) {
    return sequence_file_name(settings.input_filename_prefix, frame, settings.counter_digits,
                              settings.input_filename_ext, name);
  };

  // The output may be any file the run will read: each is compared, up to
  // the first number that names no file. An output created at that number
  // is found too, since it names a file once created.
  const auto find_sequence_file = [&](const FileIdentity& output_identity) -> const std::string* {
    FileIdentity identity;
    for (std::int64_t frame = settings.start_frame;; ++frame) {
      if (!name_for(frame) || !identity_of_name(name, identity)) return nullptr;
      if (identity == output_identity) return &name;
    }
  };
  OutputFile output;
  if (open_output(settings.output_file, output, find_sequence_file) != OutputOpening::opened)
    return RunOutcome::stopped;
  FileIdentity output_identity;
  const bool output_known = output.identity(output_identity);

  // The loop ends at the first number that names no file (or no readable
  // frame), or silently at the first counter too wide for its width.
  SequenceReadAhead read_ahead(settings);
  for (std::int64_t frame = settings.start_frame;; ++frame) {
    print_processing(frame);
    if (!name_for(frame)) break;
    read_ahead.hint_through(frame + kSequenceReadAheadFiles);
    std::fprintf(stderr, "Reading file %s\n", name.c_str());
    InputFile input;
    if (!input.open(name)) {
      std::fprintf(stderr, "Could not open %s\n", name.c_str());
      if (!names_no_file(input.error())) print_reason(name, input.error());
      break;
    }
    // A file that appeared under a sequence name since the start may be the
    // output itself; it is never read as a frame.
    FileIdentity identity;
    if (output_known && input.identity(identity) && identity == output_identity) {
      print_refusal(name);
      break;
    }
    if (!input.skip_to(settings.header_size, buffers.read_piece.get(), kReadPieceBytes)) {
      std::fprintf(stderr, "fseek failed on %s\n", name.c_str());
      break;
    }
    if (!read_frame_or_report(input, name, buffers, geometry)) break;
    close_input_or_report(input);
    if (!emit_luma_plane(buffers, geometry, output, settings.output_file)) break;
  }
  return finish_output(output);
}

}  // namespace tarnwick
