// twk's manual page and shell completion, made from templates whose lists
// (options, pixel and output formats, size names, the words an option
// takes) come from the tables that the parser and the help use: the prose
// is written by hand, the lists cannot drift from what twk takes.
#pragma once

#include <string>

namespace tarnwick::twk {

// Replaces the marker lines and words of a manual page template:
//   @OPTION long-name@          the heading of the option's paragraph
//   @PIXEL_FORMAT name@         the heading of a pixel format's paragraph
//   @PIXEL_FORMAT_ALSO name@    a further heading of the same paragraph
//   @PIXEL_FORMAT_ALIASES@      the other names -p takes, as a sentence
//   @OUTPUT_FORMAT name@        the heading of an output format's paragraph
//   @SIZE_NAMES@                the size names -s takes, with their sizes
// Every option and every format must have exactly one heading. False, with
// `problem` set, when one has none or two, or a marker is unknown.
bool render_manual(const std::string& page_template, std::string& page, std::string& problem);

// Replaces the markers of the bash completion template:
//   @VALUE_CASES@      a case arm for every option that takes a value
//   @LONG_OPTIONS@     every long option
//   @SHORT_OPTIONS@    every short option
bool render_completion(const std::string& script_template, std::string& script,
                       std::string& problem);

}  // namespace tarnwick::twk
