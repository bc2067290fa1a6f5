// Sequence file names: how the numbers of a numbered sequence become file
// names (Tarnwick's fixed-width counter, twk's printf-style pattern), and a
// cursor that walks them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace tarnwick {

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
  // pattern's, spelled as the pattern writes its number (compared as the
  // file system compares names: in any case on Windows); `number` then is
  // its number.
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

}  // namespace tarnwick
