// Frame input modes: one container file read from a start frame to its end,
// or a numbered sequence of one-frame files read up to the first missing one.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.hpp"
#include "frame_conversion.hpp"

namespace tarnwick {

// The widest counter text a name can carry: a file-name component holds at
// most 255 bytes on the file systems in use.
inline constexpr std::int32_t kMaxCounterDigits = 255;

// Sets `name` to prefix + counter text + extension, where the counter text is
// the counter in signed decimal with '0's put before it to make it exactly
// `counter_digits` long (counter -5 in width 7 is "00000-5"), and returns
// true. Returns false, leaving `name` unspecified, when the decimal text is
// longer than `counter_digits` or the width is negative or above
// kMaxCounterDigits. `name` keeps its capacity, so a run that names one file
// per frame does not allocate per frame.
bool sequence_file_name(const std::string& prefix, std::int64_t counter, std::int32_t counter_digits,
                        const std::string& extension, std::string& name);

// Converts every whole frame of one container file from `start_frame` on.
RunOutcome run_single_file(const RunSettings& settings, const FrameGeometry& geometry,
                           FrameBuffers& buffers);

// Converts the sequence files from number `start_frame` up to the first one
// that cannot be opened.
RunOutcome run_multi_file(const RunSettings& settings, const FrameGeometry& geometry,
                          FrameBuffers& buffers);

}  // namespace tarnwick
