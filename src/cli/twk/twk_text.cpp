#include "twk_text.hpp"

#include <cstdio>

#include "file_layer.hpp"

namespace tarnwick::twk {

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      result += escaped;
    } else {
      result += c;
    }
  }
  return result + "'";
}

std::string with_reason(const std::string& text, int error) {
  return error != 0 ? text + ": " + error_text(error) : text;
}

void say(const std::string& line) { std::fprintf(stderr, "twk: %s\n", line.c_str()); }

}  // namespace tarnwick::twk
