// What every part of twk's front end shares: the exit statuses and the way
// a message names a file and gives a reason.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::twk {

// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsageError = 2;

// Text from outside (a name, bytes of an input) with its control
// characters written as \xHH, so that a message stays on one line and sends
// nothing to the terminal.
std::string escaped(const std::string& text);

// Words from the command line or a file name in lower case (ASCII letters
// only), for comparing them in any case.
std::string lower(std::string_view text);

// A name in quotes, escaped as above.
std::string quoted(const std::string& text);

// `text`, then the system's reason for `error` (none for 0).
std::string with_reason(const std::string& text, int error);

// One message line on standard error, after "twk: ".
void say(const std::string& line);

}  // namespace tarnwick::twk
