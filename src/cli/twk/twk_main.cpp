// twk: the checked command line over Tarnwick's engine.
#include "twk.hpp"
#include "wide_arguments.hpp"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  tarnwick::WideArguments arguments(argc, argv);
  return tarnwick::twk::run_twk(argc, arguments.argv());
}
#else
int main(int argc, char** argv) { return tarnwick::twk::run_twk(argc, argv); }
#endif
