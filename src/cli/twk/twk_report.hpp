// twk's report of a run: the progress line on a terminal, the warnings and
// failures as they happen, and the judgement of how the run ended, read
// from its result.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "input_modes.hpp"
#include "twk_options.hpp"
#include "twk_plan.hpp"

namespace tarnwick::twk {

// The progress line on a terminal: frames done (of the total when known),
// throughput and time left, redrawn a few times a second.
class Progress {
 public:
  Progress(bool shown_at_all, std::optional<std::int64_t> total, std::int64_t frame_bytes);
  void set_total(std::int64_t total) { total_ = total; }
  void frame_done(std::int64_t done);
  // The final count, then the line is ended.
  void finish(std::int64_t done);
  // Before another message: the line is ended so the message stands alone.
  void interrupt_line();

 private:
  void draw(std::int64_t done, std::chrono::steady_clock::time_point now);

  bool shown_;
  std::optional<std::int64_t> total_;
  std::int64_t frame_bytes_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_;
  bool drawn_ = false;
};

// Words what the run reports as it goes: warnings about the input's size,
// progress, and the failures of the output as they happen.
class Report final : public RunEvents {
 public:
  Report(const Settings& settings, const TwkPlan& plan, Progress& progress)
      : settings_(settings), plan_(plan), progress_(progress) {}

  void input_opened(const std::string& name, std::optional<std::uint64_t> size) override;
  void input_close_failed(const std::string& name, int error) override;
  void output_refused(const std::string& input_name) override;
  void output_failed(OutputFailure failure, const std::string& name, int error) override;
  void output_close_failed(const std::string& name, int error) override;
  void plane_written(std::int64_t) override { progress_.frame_done(++planes_); }

  // Once the run has ended: the warnings kept for the end, then the
  // judgement of how the input ended. True when the run ended normally;
  // otherwise the failure has been reported.
  bool judge(const RunResult& result);

  void fail(const std::string& text);
  void warn(const std::string& text);

 private:
  bool judge_container_end(const RunResult& result);
  void warn_left_over(const std::string& name, std::uint64_t bytes);
  bool judge_sequence_end(const RunResult& result);
  // Reports an input that failed with a system error; false when the input
  // only ran out (or named no file).
  bool reported_system_error(const std::string& name, const InputOutcome& input);
  std::string output_shown(const std::string& name) const;

  const Settings& settings_;
  const TwkPlan& plan_;
  Progress& progress_;
  std::int64_t planes_ = 0;
  std::int64_t surplus_files_ = 0;  // sequence files longer than a frame
  // The bytes after the last whole frame that a warning named already.
  std::optional<std::uint64_t> left_over_warned_;
};

// The summary line of -v.
std::string summary_line(const Settings& settings, const TwkPlan& plan, const RunResult& result,
                         double seconds);

}  // namespace tarnwick::twk
