#include "input_modes.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// An input file opened for reading.
class InputFile {
 public:
  bool open(const std::string& name) {
    file_ = FileDescriptor(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    return file_.is_open();
  }
  // Positions the file `position` bytes from its start; a negative position fails.
  bool seek(std::int64_t position) {
    return position >= 0 && ::lseek(file_.get(), static_cast<off_t>(position), SEEK_SET) != -1;
  }
  bool identity(struct stat& status) const { return ::fstat(file_.get(), &status) == 0; }
  bool close() { return file_.close(); }
  int fd() const { return file_.get(); }

 private:
  FileDescriptor file_;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class OutputOpening { opened, refused, failed };

// Creates the output unless it is the input file itself (under any name:
// another path, a symbolic or a hard link), and reports which happened.
OutputOpening open_output(const std::string& output_name, const struct stat* input_status,
                          const std::string& input_name, OutputFile& output) {
  struct stat output_status {};
  if (input_status != nullptr && ::stat(output_name.c_str(), &output_status) == 0 &&
      same_file(*input_status, output_status)) {
    std::fprintf(stderr, "Refusing to overwrite the input file %s\n", input_name.c_str());
    return OutputOpening::refused;
  }
  if (!output.open(output_name)) {
    std::fputs("The output file was not opened\n", stderr);
    return OutputOpening::failed;
  }
  std::fputs("The output file was opened\n", stderr);
  return OutputOpening::opened;
}

bool read_frame_or_report(const InputFile& input, const std::string& input_name,
                          FrameBuffers& buffers, const FrameGeometry& geometry) {
  if (read_frame_luma(input.fd(), buffers, geometry)) return true;
  std::fprintf(stderr, "fread failed on %s\n", input_name.c_str());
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
  if (!input.seek(position)) {
    std::fprintf(stderr, "fseek failed on %s\n", input_name.c_str());
    return RunOutcome::stopped;
  }

  struct stat input_status {};
  const bool known = input.identity(input_status);
  OutputFile output;
  switch (open_output(settings.output_file, known ? &input_status : nullptr, input_name, output)) {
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

  struct stat first_status {};
  const bool first_exists = name_for(settings.start_frame) && ::stat(name.c_str(), &first_status) == 0;
  OutputFile output;
  if (open_output(settings.output_file, first_exists ? &first_status : nullptr, name, output) !=
      OutputOpening::opened)
    return RunOutcome::stopped;

  // The loop ends at the first number that names no file (or no readable
  // frame), or silently at the first counter too wide for its width.
  for (std::int64_t frame = settings.start_frame;; ++frame) {
    print_processing(frame);
    if (!name_for(frame)) break;
    std::fprintf(stderr, "Reading file %s\n", name.c_str());
    InputFile input;
    if (!input.open(name)) {
      std::fprintf(stderr, "Could not open %s\n", name.c_str());
      break;
    }
    if (!input.seek(settings.header_size)) {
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
