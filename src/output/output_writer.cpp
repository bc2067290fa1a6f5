/*
 * Resolves output formats by name or file extension and creates the matching writer, with all
 * three lookups driven by the rows of kOutputFormats. Text is compared through one case-blind
 * helper, and nothing here keeps state between calls.
 */
#include "output_writer.hpp"

namespace tarnwick {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and other bytes must match
// exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::optional<OutputFormat> output_format_named(std::string_view name) {
  for (const OutputFormatInfo& info : kOutputFormats)
    if (same_ignoring_case(name, info.name)) return info.format;
  return std::nullopt;
}

OutputFormat output_format_of_file_name(std::string_view file_name) {
  // The strict size test demands something before the extension: "a.PNG" gives png, while ".png"
  // alone falls through to raw.
  for (const OutputFormatInfo& info : kOutputFormats)
    for (const std::string_view extension : info.extensions)
      if (file_name.size() > extension.size() &&
          same_ignoring_case(file_name.substr(file_name.size() - extension.size()), extension))
        return info.format;
  return OutputFormat::raw;
}

std::string_view foreign_extension(std::string_view file_name) {
  // Pictures and video containers: a user naming one expects that format.
  static constexpr std::string_view kForeign[] = {
      ".jpg", ".jpeg", ".bmp",  ".gif", ".tif",  ".tiff", ".webp", ".exr", ".dpx",
      ".tga", ".ppm",  ".pnm",  ".pbm", ".pam",  ".heic", ".avif", ".jxl", ".mp4",
      ".m4v", ".mkv",  ".mov",  ".avi", ".webm", ".ts",   ".mts",  ".m2ts", ".mxf",
      ".mpg", ".mpeg", ".flv",  ".wmv", ".ogv",  ".264",  ".h264", ".265", ".hevc",
      ".ivf", ".nut"};
  // Cutting at the last separator of either kind keeps a dot in a directory from counting:
  // "shots.jpg/out" has no extension.
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // A view into the caller's characters, in their own spelling ("x.JPG" gives ".JPG"), so the
  // result must not outlive them.
  const std::string_view extension = base.substr(dot);
  for (const OutputFormatInfo& info : kOutputFormats)
    for (const std::string_view own : info.extensions)
      if (same_ignoring_case(extension, own)) return {};
  for (const std::string_view foreign : kForeign)
    if (same_ignoring_case(extension, foreign)) return extension;
  return {};
}

// Calls through the format's table row, so a new format needs no branch here.
std::unique_ptr<OutputWriter> make_writer(OutputFormat format, const WriterOptions& options) {
  return output_format_info(format).make(options);
}

}  // namespace tarnwick
