// The manual page and the bash completion, as the build makes them from
// their templates, list every flag and format the tables hold; the README,
// written by hand, names each of them too.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "output_writer.hpp"
#include "pixel_formats.hpp"
#include "twk_options.hpp"

namespace tarnwick {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

template <typename Table>
std::string joined_names(const Table& table, const std::string& separator) {
  std::string text;
  for (const auto& row : table) text += (text.empty() ? "" : separator) + std::string(row.name);
  return text;
}

TEST(FormatDocs, CompletionAndManualListEveryFormatOfTheTables) {
  const std::string completion = read_text(TWK_DOCS_DIR "/twk.bash");
  const std::string manual = read_text(TWK_DOCS_DIR "/twk.1");
  ASSERT_FALSE(completion.empty());
  ASSERT_FALSE(manual.empty());

  const std::string pixel_words = joined_names(kPixelFormats, " ");
  const std::string output_words = joined_names(kOutputFormats, " ");
  // -p takes auto too: the probe decides.
  EXPECT_NE(completion.find("-p | --pixel-format)\n            COMPREPLY=($(compgen -P \"$prefix\" -W '" +
                            pixel_words + " auto' -- \"$cur\"))"),
            std::string::npos)
      << pixel_words;
  EXPECT_NE(completion.find("-f | --format)\n            COMPREPLY=($(compgen -P \"$prefix\" -W '" +
                            output_words + "' -- \"$cur\"))"),
            std::string::npos)
      << output_words;

  const std::string output_list = joined_names(kOutputFormats, "|");
  EXPECT_NE(manual.find(".BR \\-f \" " + output_list + ", \" \\-\\-format \" " + output_list + "\"\n"),
            std::string::npos)
      << output_list;
  // Every name -p takes, aliases too, is in the manual.
  for (const PixelFormatInfo& info : kPixelFormats) {
    EXPECT_NE(manual.find(".B " + std::string(info.name) + "\n"), std::string::npos) << info.name;
    for (const std::string_view alias : info.aliases)
      EXPECT_TRUE(manual.find(".B " + std::string(alias) + "\n") != std::string::npos ||
                  manual.find(".BR " + std::string(alias) + " ") != std::string::npos)
          << alias;
  }
}

// Every flag of twk's table, defined once there, reaches the completion's
// list of options, the manual and the README; and every pixel format the
// README's list of input formats.
TEST(FormatDocs, EveryFlagAndFormatReachesTheDocuments) {
  const std::string completion = read_text(TWK_DOCS_DIR "/twk.bash");
  const std::string manual = read_text(TWK_DOCS_DIR "/twk.1");
  const std::string readme = read_text(TARNWICK_SOURCE_DIR "/README.md");
  const std::size_t options_at = completion.find("local options='");
  ASSERT_NE(options_at, std::string::npos);
  // The words of the completion's option lists.
  std::set<std::string> options;
  {
    std::string words = completion.substr(options_at, completion.find("COMPREPLY", options_at) - options_at);
    for (char& c : words)
      if (c == '\'' || c == '\n') c = ' ';
    std::istringstream in(words);
    for (std::string word; in >> word;) options.insert(word);
  }
  for (const twk::FlagSpec& flag : twk::flag_table()) {
    const std::string name = flag.long_name;
    EXPECT_TRUE(options.count("--" + name)) << "completion lacks --" << name;
    std::string in_manual = "\\-\\-";
    for (const char c : name) in_manual += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(in_manual), std::string::npos) << "manual lacks --" << name;
    EXPECT_NE(readme.find("`--" + name), std::string::npos) << "README lacks --" << name;
    if (flag.short_name != 0) {
      EXPECT_TRUE(options.count(std::string("-") + flag.short_name))
          << "completion lacks -" << flag.short_name;
    }
  }
  for (const PixelFormatInfo& info : kPixelFormats)
    EXPECT_NE(readme.find("`" + std::string(info.name) + "`"), std::string::npos)
        << "README lacks " << info.name;
}

}  // namespace
}  // namespace tarnwick
