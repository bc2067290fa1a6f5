// The checks before a run that the file system answers by name: an output
// that is one of the run's inputs, or an existing file that may not be
// replaced. A front end asks them before anything is read or created, so
// that a stream is not consumed for nothing and a rule wider than the
// engine's can apply (every file of a sequence's pattern, also past a gap).
// The engine compares the output's open descriptor with each input again
// as it goes: that comparison is the race-free one, since a name may lead
// elsewhere by then; this one comes first and says why early.
#pragma once

#include <span>
#include <string>

namespace tarnwick {

struct OutputCheck {
  enum class Verdict {
    go,           // nothing against writing the output
    is_an_input,  // the output is `input_name`, an input of the run
    exists,       // a regular file is there and may not be replaced
  } verdict = Verdict::go;
  std::string input_name;
};

// Checks `output_name` against `input_names` (every input file of the run
// that exists) and, unless `replace_existing`, against an existing regular
// file. A name that leads to no file passes.
OutputCheck check_output_before_run(const std::string& output_name,
                                    std::span<const std::string> input_names,
                                    bool replace_existing);

}  // namespace tarnwick
