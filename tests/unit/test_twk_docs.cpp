// The manual page and the completion made from their templates: every
// option and format gets its heading from the tables, exactly once, and a
// template that forgets one, repeats one or names an unknown marker is
// refused with the reason.
#include <gtest/gtest.h>

#include <string>

#include "pixel_formats.hpp"
#include "output_writer.hpp"
#include "twk_docs.hpp"
#include "twk_options.hpp"

namespace tarnwick::twk {
namespace {

// A manual template with every heading once.
std::string whole_template() {
  std::string text = ".SH OPTIONS\n";
  // Names come from the tables themselves, so a new entry extends the template without an edit
  // here. The prose line after each option lets the tests check that a heading ends right where
  // its text begins.
  for (const FlagSpec& flag : flag_table()) text += "@OPTION " + std::string(flag.long_name) + "@\nprose\n";
  for (const PixelFormatInfo& info : kPixelFormats)
    text += "@PIXEL_FORMAT " + std::string(info.name) + "@\n";
  text += "@PIXEL_FORMAT_ALIASES@\n@SIZE_NAMES@\n";
  for (const OutputFormatInfo& info : kOutputFormats)
    text += "@OUTPUT_FORMAT " + std::string(info.name) + "@\n";
  return text;
}

TEST(TwkDocs, ManualHeadingsComeFromTheTables) {
  std::string page;
  std::string problem;
  ASSERT_TRUE(render_manual(whole_template(), page, problem)) << problem;
  // In .BI the arguments alternate bold and italic, so SIZE is italic and \fR returns to roman for
  // the comma before the long spelling.
  EXPECT_NE(page.find(".TP\n.BI \\-s \" SIZE\\fR, \" \\-\\-size \" SIZE\"\nprose\n"),
            std::string::npos);
  EXPECT_NE(page.find(".TP\n.BI \\-\\-header \" BYTES\"\nprose\n"), std::string::npos);
  // An option with a fixed set of words shows them in roman through .BR, joined by a bar, where a
  // placeholder such as BYTES goes through .BI.
  EXPECT_NE(page.find(".TP\n.BR \\-\\-depth \" 8|10\"\nprose\n"), std::string::npos);
  EXPECT_NE(page.find(".TP\n.BR \\-y \", \" \\-\\-overwrite\nprose\n"), std::string::npos);
  EXPECT_NE(page.find(".TP\n.BR \\-f \" raw|y4m|pgm|png|npy, \" \\-\\-format \" raw|y4m|pgm|png|npy\"\n"),
            std::string::npos);
  EXPECT_NE(page.find(".B uyvy422\nor\n.B 2vuy\nfor uyvy,\n"), std::string::npos);
  EXPECT_NE(page.find(".B hd720\n1280\\(mu720,\n"), std::string::npos);
  // The template holds @ only in its markers, so one left in the page means a marker was not
  // replaced.
  EXPECT_EQ(page.find('@'), std::string::npos);
}

TEST(TwkDocs, ManualTemplatesThatDriftAreRefused) {
  const std::string whole = whole_template();
  // The line must occur in the template: otherwise find gives npos and erase throws
  // std::out_of_range. Passing the newline too removes the whole line and leaves its neighbours
  // intact.
  const auto without = [&](const std::string& line) {
    std::string text = whole;
    text.erase(text.find(line), line.size());
    return text;
  };
  struct Case {
    std::string page_template;
    std::string problem;
  };
  // Each case departs from the whole template in one place, so the exact message can be compared.
  // Appending sar to a template that already has it gives the count of 2.
  const Case cases[] = {
      {without("@OPTION sar@\n"), "the manual has no heading for the option sar"},
      {without("@PIXEL_FORMAT v210@\n"), "the manual has no heading for the pixel format v210"},
      {without("@OUTPUT_FORMAT png@\n"), "the manual has no heading for the output format png"},
      {whole + "@OPTION sar@\n", "the manual has 2 headings for the option sar"},
      {whole + "@OPTION colour@\n", "unknown marker @OPTION colour@ in the manual"},
      {whole + "@SIZES@\n", "unknown marker @SIZES@ in the manual"},
  };
  for (const Case& c : cases) {
    std::string page;
    std::string problem;
    EXPECT_FALSE(render_manual(c.page_template, page, problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(TwkDocs, CompletionListsEveryOptionAndItsWords) {
  std::string script;
  std::string problem;
  ASSERT_TRUE(render_completion("case $prev in\n@VALUE_CASES@\nesac\nlong='@LONG_OPTIONS@'\n"
                                "short='@SHORT_OPTIONS@'\n",
                                script, problem))
      << problem;
  // The match stops after the first two names, so formats listed later can change without breaking
  // it.
  EXPECT_NE(script.find("        -p | --pixel-format)\n            COMPREPLY=($(compgen -P \"$prefix\" "
                        "-W 'uyvy yuyv"),
            std::string::npos);
  EXPECT_NE(script.find("        --interlace)\n            COMPREPLY=($(compgen -P \"$prefix\" -W "
                        "'progressive tff bff' -- \"$cur\"))\n"),
            std::string::npos);
  EXPECT_NE(script.find("        -i | --input | -o | --output | --stats)\n            _twk_files"),
            std::string::npos);
  EXPECT_NE(script.find("long='--size --input --output"), std::string::npos);
  // The closing quote pins the full list and its order, so adding a short option means editing
  // this string.
  EXPECT_NE(script.find("short='-s -i -o -p -f -y -q -v -h -V'"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);

  EXPECT_FALSE(render_completion("@VALUE_CASES@\n@LONG_OPTIONS@\n", script, problem));
  EXPECT_EQ(problem, "the completion template needs @SHORT_OPTIONS@ once");
  // The three required markers each appear once here, which leaves @WORDS@ as the only reason to
  // refuse.
  EXPECT_FALSE(render_completion("@VALUE_CASES@\n@LONG_OPTIONS@ @SHORT_OPTIONS@ @WORDS@\n", script,
                                 problem));
  EXPECT_EQ(problem, "unknown marker @WORDS@ in the completion template");
}

}  // namespace
}  // namespace tarnwick::twk
