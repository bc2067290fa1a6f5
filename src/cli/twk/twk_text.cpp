/*
 * Builds the text of twk's messages and prints it on standard error. say escapes nothing, so text
 * from outside must go through escaped or quoted first.
 */
#include "twk_text.hpp"

#include <cstdio>

#include "file_layer.hpp"

namespace tarnwick::twk {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string escaped(const std::string& text) {
  std::string result;
  for (const char c : text) {
    // A signed char above 0x7F would be negative and pass the test below 0x20, escaping UTF-8
    // text.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // Four characters and the null: 0x0A becomes \x0A.
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      result += code;
    } else {
      result += c;
    }
  }
  return result;
}

std::string quoted(const std::string& text) {
  std::string result(1, '\'');
  result += escaped(text);
  result += '\'';
  return result;
}

std::string with_reason(const std::string& text, int error) {
  return error != 0 ? text + ": " + error_text(error) : text;
}

void say(const std::string& line) { std::fprintf(stderr, "twk: %s\n", line.c_str()); }

}  // namespace tarnwick::twk
