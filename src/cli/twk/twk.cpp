#include "twk.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "file_layer.hpp"
#include "frame_conversion.hpp"
#include "input_modes.hpp"
#include "twk_options.hpp"
#include "twk_plan.hpp"
#include "twk_probe.hpp"
#include "twk_report.hpp"

#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "unknown"
#endif

namespace tarnwick::twk {

namespace {

// Help and version: a failed write is a failure, with its reason.
int print_on_standard_output(const char* text) {
  errno = 0;
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return kSuccess;
  say(with_reason("cannot write to standard output", errno));
  return kFailure;
}

// The status of a run that has ended (or was refused before it started).
int run(Settings s) {
  TwkPlan plan;
  std::optional<Refusal> refusal = plan_run(s, plan);
  if (!refusal) refusal = check_before_run(s, plan);
  if (!refusal) refusal = probe_input(s, plan);
  if (!refusal) refusal = fit_to_data(s, plan);
  if (!refusal) refusal = finish_plan(s, plan);
  if (refusal) {
    say(refusal->message);
    return refusal->status;
  }
  FrameBuffers buffers;
  if (!allocate_frame_buffers(buffers, static_cast<std::size_t>(plan.geometry.luma_bytes))) {
    const std::size_t wanted = static_cast<std::size_t>(plan.geometry.luma_bytes) + kReadPieceBytes;
    say("cannot obtain " + std::to_string(wanted) + " bytes of memory for the frame buffers");
    return kFailure;
  }

  const bool progress_shown = !s.quiet && is_terminal(2);
  // The total of a sequence, as far as the directory shows it: the run of
  // numbers present from the start on. A container's comes once it is open.
  std::optional<std::int64_t> total;
  if (plan.sequence && progress_shown) {
    std::int64_t count = 0;
    while (plan.present.count(plan.start + count) != 0) ++count;
    total = s.frames ? std::min(count, *s.frames) : count;
  }
  Progress progress(progress_shown, total, plan.geometry.frame_bytes);
  Report report(s, plan, progress);
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = plan.sequence
                               ? run_sequence(plan.sequence_input, plan.run, buffers, report)
                               : run_container(plan.container, plan.run, buffers, report);
  progress.finish(result.planes_written);
  bool ended_normally = report.judge(result);
  // A stream's npy header counted the frames before the first: an input
  // that changed meanwhile leaves the array short of them.
  if (ended_normally && plan.npy_announced && result.planes_written != *plan.npy_announced) {
    say("the npy array on " + std::string(plan.to_standard_output ? "standard output" : quoted(plan.output_name)) +
        " is not whole: its header counts " + std::to_string(*plan.npy_announced) +
        " frames, and the input gave " + std::to_string(result.planes_written) +
        " (it changed during the run)");
    ended_normally = false;
  }
  if (ended_normally && s.verbose) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    say(summary_line(s, plan, result, seconds));
  }
  return ended_normally ? kSuccess : kFailure;
}

}  // namespace

int run_twk(int argc, char** argv) {
  if (!prepare_process()) return kFailure;
  const Parsed parsed = parse_arguments(argc, argv);
  switch (parsed.action) {
    case Parsed::Action::help:
      return print_on_standard_output(kHelpText.c_str());
    case Parsed::Action::version:
      return print_on_standard_output("twk (Tarnwick) " TARNWICK_VERSION "\n");
    case Parsed::Action::usage_error:
      say(parsed.problem);
      return kUsageError;
    case Parsed::Action::run:
      break;
  }
  if (parsed.settings.probe) return run_probe(parsed.settings);
  return run(parsed.settings);
}

}  // namespace tarnwick::twk
