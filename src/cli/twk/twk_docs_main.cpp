// Makes twk's manual page or bash completion from its template, at build
// time: twk_docs manual|completion TEMPLATE OUTPUT.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "twk_docs.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: twk_docs manual|completion TEMPLATE OUTPUT\n");
    // Status 2 means a wrong argument count; 1 means a failed read, rendering or write.
    return 2;
  }
  const std::string kind = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "twk_docs: cannot read %s\n", argv[2]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  std::string problem;
  // Any word other than manual selects the completion.
  const bool rendered = kind == "manual" ? tarnwick::twk::render_manual(text, out, problem)
                                         : tarnwick::twk::render_completion(text, out, problem);
  if (!rendered) {
    std::fprintf(stderr, "twk_docs: %s: %s\n", argv[2], problem.c_str());
    return 1;
  }
  // Opened only after the rendering succeeded, so a template with a problem leaves an earlier
  // output as it was.
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out;
  // Closing flushes the buffer, so the test below also sees a write that fails this late.
  file.close();
  if (!file) {
    std::fprintf(stderr, "twk_docs: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
