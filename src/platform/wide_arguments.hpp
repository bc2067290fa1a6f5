// The command line as UTF-8 for a wide-character entry point (wmain on
// Windows): names outside the ANSI code page reach the file layer intact,
// which hands them to the file system as UTF-16.
#pragma once

#if defined(_WIN32)
#include <string>
#include <vector>

#include <windows.h>

namespace tarnwick {

class WideArguments {
 public:
  WideArguments(int argc, wchar_t** argv) {
    for (int i = 0; i < argc; ++i) {
      const int length =
          ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
      std::string text(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
      if (length > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), length, nullptr, nullptr);
      texts_.push_back(std::move(text));
    }
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace tarnwick
#endif
