/*
 * Decides whether an output would land on a file that a run reads, comparing file identities so
 * that two spellings of one file count as one. A plain check takes a list of input names. For a
 * sequence, the constructor resolves the pattern's directory once; each lookup then tests the last
 * component, the directory and, failing those, the target of a symbolic link.
 */
#include "run_checks.hpp"

namespace tarnwick {

OutputCheck check_output_before_run(const std::string& output_name,
                                    std::span<const std::string> input_names,
                                    bool replace_existing) {
  OutputCheck check;
  FileIdentity output_identity;
  if (!identity_of_name(output_name, output_identity)) return check;
  FileIdentity identity;
  for (const std::string& name : input_names) {
    if (identity_of_name(name, identity) && identity == output_identity) {
      check.verdict = OutputCheck::Verdict::is_an_input;
      check.input_name = name;
      return check;
    }
  }
  // Tested after the inputs, so an output that is an input is reported as one even where replacing
  // is allowed.
  if (!replace_existing && is_regular_file_name(output_name))
    check.verdict = OutputCheck::Verdict::exists;
  return check;
}

SequenceNameCheck::SequenceNameCheck(const CounterPattern& pattern) : pattern_(pattern) {
  directory_known_ = identity_of_name(
      pattern.directory().empty() ? std::string(".") : pattern.directory(), directory_);
}

bool SequenceNameCheck::in_pattern_directory(const std::string& directory) {
  if (asked_ && directory == last_directory_) return last_answer_;
  FileIdentity identity;
  last_answer_ =
      directory_known_ && identity_of_name(directory, identity) && identity == directory_;
  last_directory_ = directory;
  asked_ = true;
  return last_answer_;
}

std::optional<std::int64_t> SequenceNameCheck::number_of(const std::string& name) {
  constexpr int kMostLinks = 40;  // as the system follows
  std::string current = name;
  // Tries the name itself and then up to 40 link targets, so a loop of links ends with no number.
  for (int link = 0; link <= kMostLinks; ++link) {
    const std::size_t slash = current.find_last_of(kDirectorySeparators);
    const std::string directory =
        slash == std::string::npos ? std::string(".") : current.substr(0, slash + 1);
    std::int64_t number = 0;
    if (pattern_.matches(slash == std::string::npos ? current : current.substr(slash + 1),
                         number) &&
        in_pattern_directory(directory))
      return number;
    std::string target;
    if (!symbolic_link_target(current, target) || target.empty()) return std::nullopt;
    // A relative target starts from the link's directory: out/a.v leading to ../f7.v becomes
    // out/../f7.v.
    current = target.front() == '/' || slash == std::string::npos
                  ? target
                  : current.substr(0, slash + 1) + target;
  }
  return std::nullopt;
}

}  // namespace tarnwick
