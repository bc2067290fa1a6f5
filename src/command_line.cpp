/*
 * Turns the command line into settings, runs one conversion and returns the exit status. The
 * argument count must be accepted before parse_run_settings runs, since that reads the first three
 * arguments unchecked.
 */
#include "command_line.hpp"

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

// Reports no errors: reading stops at the first character that is not a digit, so "12ab" gives 12
// and "ab" gives 0, while "4294967297" wraps to 1.
std::int32_t convert_decimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  // Steps past one sign only; "+-5" gives 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Unsigned arithmetic wraps modulo 2^32 by definition, so no digit count
  // can overflow; the conversion to int32 is modular as well.
  std::uint32_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(*p - '0');
  // For "-1" the subtraction gives 4294967295, which converts to -1.
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

RunSettings parse_run_settings(int argc, const char* const* argv) {
  RunSettings settings;
  settings.input_filename_prefix = argv[1];
  settings.input_filename_ext = argv[2];
  settings.output_file = argv[3];
  // Arguments left out keep the defaults of RunSettings. Any nonzero number selects HD, and text
  // without digits counts as 0.
  if (argc > 4) settings.hd = convert_decimal(argv[4]) != 0;
  if (argc > 5) settings.start_frame = convert_decimal(argv[5]);
  if (argc > 6) settings.header_size = convert_decimal(argv[6]);
  if (argc > 7) settings.multi_file = convert_decimal(argv[7]) != 0;
  if (argc > 8) settings.counter_digits = convert_decimal(argv[8]);
  // A ninth argument is accepted and never looked at.
  return settings;
}

int run_tarnwick(int argc, const char* const* argv) {
  // Nothing can be reported safely without the standard descriptors.
  if (!prepare_process()) return 1;
  FrameBuffers buffers;
  // The plane takes the default HD size because the arguments are still unread; a failure here is
  // reported even if their count is wrong too.
  if (!allocate_frame_buffers(buffers)) {
    std::fputs("Could not allocate the frame buffers\n", stderr);
    return 1;
  }
  if (!argument_count_accepted(argc)) {
    std::fputs(kUsageText, stderr);
    return 1;
  }
  const RunSettings settings = parse_run_settings(argc, argv);
  const FrameGeometry geometry = frame_geometry_for(settings.hd);
  const RunOutcome outcome = settings.multi_file ? run_multi_file(settings, geometry, buffers)
                                                 : run_single_file(settings, geometry, buffers);
  // Any other outcome shares status 1 with the setup failures above.
  return outcome == RunOutcome::returned ? 0 : 1;
}

}  // namespace tarnwick
