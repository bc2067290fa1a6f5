#include "command_line.hpp"

#include <cinttypes>
#include <cstdio>

#include "file_layer.hpp"
#include "frame_conversion.hpp"
#include "input_modes.hpp"

namespace tarnwick {

const char* const kUsageText =
    "usage: Tarnwick input_filename_prefix input_filename_ext output_file HD/SD(1/0) "
    "[start_frame (Default 0)] [header size (in bytes) (Default 0)] "
    "[Single/Multi file (0/1)(Default single)] [no. digits in counter (Default 7)]\n"
    "\n"
    "e.g. Create a single Y-only file from the 345th frame of a single 1080line UYVY file "
    "sequence, with 1024 byte header. Tarnwick input .uyvy output.y 1 345 1024\n"
    "\n"
    "e.g. Create a single Y-only file from the 20123rd frame of a 1080line UYVY multi-file "
    "sequence, with 1024 byte headers, and seven digits in the counter. "
    "Tarnwick input .uyvy output.y 1 20123 1024 1 7\n";

std::int32_t convert_decimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Unsigned arithmetic wraps modulo 2^32 by definition, so no digit count
  // can overflow; the conversion to int32 is modular as well.
  std::uint32_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(*p - '0');
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

RunSettings parse_run_settings(int argc, const char* const* argv) {
  RunSettings settings;
  settings.input_filename_prefix = argv[1];
  settings.input_filename_ext = argv[2];
  settings.output_file = argv[3];
  if (argc > 4) settings.hd = convert_decimal(argv[4]) != 0;
  if (argc > 5) settings.start_frame = convert_decimal(argv[5]);
  if (argc > 6) settings.header_size = convert_decimal(argv[6]);
  if (argc > 7) settings.multi_file = convert_decimal(argv[7]) != 0;
  if (argc > 8) settings.counter_digits = convert_decimal(argv[8]);
  // A ninth argument is accepted and never looked at.
  return settings;
}

namespace {

// Words what a run reports as the messages scripts rely on, one line each.
class TarnwickMessages final : public RunEvents {
 public:
  explicit TarnwickMessages(bool multi_file) : multi_file_(multi_file) {}

  void frame_started(std::int64_t frame) override {
    std::fprintf(stderr, "Processing frame %" PRId64 "\n", frame);
  }
  void input_opening(const std::string& name) override { print("Reading file %s\n", name); }
  void input_failed(InputFailure failure, const std::string& name, int error) override {
    switch (failure) {
      case InputFailure::open:
        print("Could not open %s\n", name);
        // In a sequence this is also the normal end; a file that exists but
        // cannot be opened is told apart by its reason.
        if (multi_file_ && !names_no_file(error)) print_reason(name, error);
        return;
      case InputFailure::seek:
        print("fseek failed on %s\n", name);
        return;
      case InputFailure::read:
      case InputFailure::malformed:  // no frame headers in Tarnwick's inputs
        print("fread failed on %s\n", name);
        // A read that failed, as opposed to data that ran out.
        if (error != 0) print_reason(name, error);
        return;
    }
  }
  void input_close_failed(const std::string&, int) override {
    std::fputs("The input file was not closed\n", stderr);
  }
  void output_refused(const std::string& input_name) override {
    print("Refusing to overwrite the input file %s\n", input_name);
  }
  void output_opened(const std::string&) override {
    std::fputs("The output file was opened\n", stderr);
  }
  void output_failed(OutputFailure failure, const std::string& name, int) override {
    if (failure == OutputFailure::write)
      print("fwrite failed on %s\n", name);
    else
      std::fputs("The output file was not opened\n", stderr);
  }
  void output_close_failed(const std::string&, int) override {
    std::fputs("The output file was not closed\n", stderr);
  }

 private:
  static void print(const char* format, const std::string& name) {
    std::fprintf(stderr, format, name.c_str());
  }
  static void print_reason(const std::string& name, int error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error_text(error).c_str());
  }

  bool multi_file_;
};

}  // namespace

int run_tarnwick(int argc, const char* const* argv) {
  // Nothing can be reported safely without the standard descriptors.
  if (!prepare_process()) return 1;
  FrameBuffers buffers;
  if (!allocate_frame_buffers(buffers)) {
    std::fputs("Could not allocate the frame buffers\n", stderr);
    return 1;
  }
  if (!argument_count_accepted(argc)) {
    std::fputs(kUsageText, stderr);
    return 1;
  }
  const RunSettings settings = parse_run_settings(argc, argv);
  RunPlan plan;
  plan.geometry = frame_geometry_for(settings.hd);
  plan.output.name = settings.output_file;
  TarnwickMessages messages(settings.multi_file);
  if (settings.multi_file) {
    std::fputs("Using multi-file mode.\n", stderr);
    const FixedWidthNaming naming(settings.input_filename_prefix, settings.counter_digits,
                                  settings.input_filename_ext);
    SequenceInput input;
    input.naming = &naming;
    input.start_number = settings.start_frame;
    input.header_size = settings.header_size;
    (void)run_sequence(input, plan, buffers, messages);
  } else {
    std::fprintf(stderr, "Using single-file mode. Seek to frame %d. Header offset %d.\n",
                 settings.start_frame, settings.header_size);
    ContainerInput input;
    input.name = settings.input_filename_prefix + settings.input_filename_ext;
    input.start_frame = settings.start_frame;
    input.header_size = settings.header_size;
    (void)run_container(input, plan, buffers, messages);
  }
  // Every run ends through a stop: the end of its input or a failure.
  return 1;
}

}  // namespace tarnwick
