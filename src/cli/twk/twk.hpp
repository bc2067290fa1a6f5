// twk: the checked command line over the same engine as Tarnwick. Named
// options, any frame size, an exit status that means what it says, and
// messages that give the file and the reason. The parts, one job each:
// twk_options (the arguments), twk_plan (the settings made a run, and the
// checks before it), twk_report (messages, progress, the judgement).
#pragma once

namespace tarnwick::twk {

// The whole program: returns the process exit status.
int run_twk(int argc, char** argv);

}  // namespace tarnwick::twk
