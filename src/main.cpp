#include "command_line.hpp"

int main(int argc, char** argv) { return tarnwick::run_tarnwick(argc, argv); }
