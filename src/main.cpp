#include "command_line.hpp"
#include "file_layer.hpp"

#if defined(_WIN32)
// Wide arguments, so that names outside the ANSI code page survive.
int wmain(int argc, wchar_t** argv) {
  const tarnwick::Utf8Arguments arguments(argc, argv);
  return tarnwick::run_tarnwick(argc, arguments.argv());
}
#else
int main(int argc, char** argv) { return tarnwick::run_tarnwick(argc, argv); }
#endif
