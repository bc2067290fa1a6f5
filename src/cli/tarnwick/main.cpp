// Tarnwick: the compatible command.
#include "command_line.hpp"
#include "wide_arguments.hpp"

#if defined(_WIN32)
// run_tarnwick reads entries up to argc - 1, so arguments.argv() must hold as many entries as argv
// does.
int wmain(int argc, wchar_t** argv) {
  tarnwick::WideArguments arguments(argc, argv);
  return tarnwick::run_tarnwick(argc, arguments.argv());
}
#else
int main(int argc, char** argv) { return tarnwick::run_tarnwick(argc, argv); }
#endif
