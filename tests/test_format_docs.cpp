// The manual page and the bash completion list the formats the tables
// hold, no more and no fewer: a format added to a table and forgotten in
// either is caught here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "output_writer.hpp"
#include "pixel_formats.hpp"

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
  const std::string completion = read_text(TARNWICK_SOURCE_DIR "/completions/twk.bash");
  const std::string manual = read_text(TARNWICK_SOURCE_DIR "/man/twk.1");
  ASSERT_FALSE(completion.empty());
  ASSERT_FALSE(manual.empty());

  const std::string pixel_words = joined_names(kPixelFormats, " ");
  const std::string output_words = joined_names(kOutputFormats, " ");
  EXPECT_NE(completion.find("-p | --pixel-format)\n            COMPREPLY=($(compgen -P \"$prefix\" -W '" +
                            pixel_words + "' -- \"$cur\"))"),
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

}  // namespace
}  // namespace tarnwick
