/*
 * Compares file identities, not spellings, so that two names leading to one file count as the
 * same, and tells an output that is an input before one that merely exists.
 */
#include "run_checks.hpp"

#include "file_layer.hpp"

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
  // Reached when no input matched; replace_existing lifts this refusal, not the one above.
  if (!replace_existing && is_regular_file_name(output_name))
    check.verdict = OutputCheck::Verdict::exists;
  return check;
}

}  // namespace tarnwick
