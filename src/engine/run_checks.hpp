// The checks before a run that the file system answers by name: an output
// that is one of the run's inputs, or an existing file that may not be
// replaced. A front end asks them before anything is read or created, so
// that a stream is not consumed for nothing and a rule wider than the
// engine's can apply (every file of a sequence's pattern, also past a gap).
// The engine compares the output's open descriptor with each input again
// as it goes: that comparison is the race-free one, since a name may lead
// elsewhere by then; this one comes first and says why early.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "file_layer.hpp"
#include "sequence_names.hpp"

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

// Which names are files of a sequence's pattern, at any number, whether or
// not a file is there: a name past a gap or past the end would be read as a
// frame by the next run, or by this one if the sequence grows meanwhile, and
// a name below the start by the next run that starts lower (without --start,
// at the lowest number present). A name is the pattern's file of number n
// when it lies in the pattern's directory, however that is spelled (the
// directories are compared by identity), and its last component is spelled
// as the pattern writes n, at any width the pattern allows (compared as the
// file system compares names, see CounterPattern::matches). A symbolic link
// counts as the name it leads to, also when nothing is there yet.
class SequenceNameCheck {
 public:
  explicit SequenceNameCheck(const CounterPattern& pattern);

  // The number at which `name` is a file of the pattern; none otherwise.
  std::optional<std::int64_t> number_of(const std::string& name);

 private:
  bool in_pattern_directory(const std::string& directory);

  const CounterPattern& pattern_;
  bool directory_known_ = false;  // the pattern's directory exists
  FileIdentity directory_;
  // The last directory asked about, and the answer: the names of one file
  // per frame usually share theirs.
  std::string last_directory_;
  bool last_answer_ = false;
  bool asked_ = false;
};

}  // namespace tarnwick
