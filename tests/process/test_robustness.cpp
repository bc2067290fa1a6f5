// Random command lines drawn from a pool of awkward values, run beside small
// fixture files: every run must end through one of the tool's own stops
// (status 1), with nothing on standard output and nothing on standard error
// but the tool's own messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "frame_conversion.hpp"
#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

const char* const kMessagePatterns[] = {
    R"(usage: Tarnwick input_filename_prefix input_filename_ext output_file HD/SD\(1/0\) .*)",
    R"()",
    R"(e\.g\. Create a single Y-only file from the .*)",
    R"(Using single-file mode\. Seek to frame -?[0-9]+\. Header offset -?[0-9]+\.)",
    R"(Using multi-file mode\.)",
    R"(Reading file .*)",
    R"(Could not open .*)",
    R"(fseek failed on .*)",
    R"(fread failed on .*)",
    R"(fwrite failed on .*)",
    R"(Refusing to overwrite the input file .*)",
    R"(The output file was opened)",
    R"(The output file was not opened)",
    R"(The input file was not closed)",
    R"(The output file was not closed)",
    R"(Processing frame -?[0-9]+)",
    R"(Could not allocate the frame buffers)",
};

bool is_own_message(const std::string& line) {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> compiled;
    // Names may hold carriage returns, which '.' does not match.
    for (const char* p : kMessagePatterns)
      compiled.emplace_back(std::regex_replace(p, std::regex(R"(\.\*)"), R"([\s\S]*)"));
    return compiled;
  }();
  for (const auto& pattern : patterns)
    if (std::regex_match(line, pattern)) return true;
  return false;
}

std::vector<std::string> awkward_values() {
  return {"clip", "seq", "hd", ".uyvy", "out.y", "dir", "", " ", "\t", " \v\f\r", "+", "-",
          "0", "1", "-1", "2", "7", "16", "-16", "4147200", "2147483647", "2147483648",
          "-2147483648", "4294967295", "4294967296", "4294967297", "99999999999999999999",
          "12abc", "abc", "0x10", "%s%n%x%d", "%", "%%s", "\xff\xfe\x80", "\xc3\x28",
          std::string(300, 'n'), "missing/dir/x", "dir/", "/dev/null", "/dev/full"};
}

// Character devices that never end (or whose reads would block) are not finite inputs.
bool names_endless_input(const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  const std::string single = args[0] + args[1];
  return single.rfind("/dev/", 0) == 0 && single != "/dev/null";
}

TEST(Robustness, RandomCommandLinesEndThroughTheToolsOwnStops) {
  test::TempDir dir;
  const auto sd = static_cast<std::size_t>(kSdGeometry.frame_bytes);
  const Bytes frame = test::random_bytes(sd, 1);
  test::write_file(dir / "clip.uyvy", test::concat({Bytes(16, 0), frame, frame, Bytes(sd / 3, 2)}));
  test::write_file(dir / "seq0000000.uyvy", test::concat({Bytes(16, 0), frame}));
  test::write_file(dir / "seq0000001.uyvy", test::concat({Bytes(16, 0), frame}));
  test::write_file(dir / "seq0000002.uyvy", Bytes(100, 3));
  test::write_file(dir / "hd.uyvy", test::random_bytes(static_cast<std::size_t>(kHdGeometry.frame_bytes), 2));
  fs::create_directory(dir / "dir");
  fs::create_directory(dir / "seq0000003.uyvy");

  const std::vector<std::string> pool = awkward_values();
  std::mt19937 generator(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> count(0, 10);
  constexpr int kRuns = 300;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> args;
    do {
      args.clear();
      const int n = count(generator);
      for (int i = 0; i < n; ++i) args.push_back(pool[pick(generator)]);
    } while (names_endless_input(args));

    test::RunOptions options;
    options.time_limit = std::chrono::seconds(30);
    const auto r = test::run_tarnwick_binary(dir.path(), args, options);
    std::ostringstream shown;
    for (const auto& a : args) shown << " [" << a << "]";
    ASSERT_FALSE(r.timed_out) << "run " << run << shown.str();
    ASSERT_EQ(r.signal, 0) << "run " << run << shown.str();
    ASSERT_EQ(r.exit_status, 1) << "run " << run << shown.str() << "\n" << r.standard_error;
    ASSERT_EQ(r.standard_output, "") << "run " << run << shown.str();
    ASSERT_FALSE(r.standard_error.empty()) << "run " << run << shown.str();
    // A silent stop prints at least the mode and the first frame lines; every
    // message ends its line.
    ASSERT_EQ(r.standard_error.back(), '\n') << "run " << run << shown.str();
    std::istringstream lines(r.standard_error);
    for (std::string line; std::getline(lines, line);)
      ASSERT_TRUE(is_own_message(line)) << "run " << run << shown.str() << ": [" << line << "]";
  }
}

}  // namespace
}  // namespace tarnwick
