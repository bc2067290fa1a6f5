/*
 * Turns each luma plane into one line of text: limits derived from the plan and the sample depth
 * go into a tally pass, and the tally's sums become a mean and two verdicts. The tally functions
 * are picked once at construction, one for one-byte and one for two-byte samples. Calls go open,
 * start, observe for the planes in their order, then finish. That order matters, since previous_
 * and previous_type_ carry one plane into the next call for the frozen verdict.
 */
#include "frame_statistics.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "variants.hpp"

namespace tarnwick {

namespace {

constexpr const char* kCsvHeader = "frame,min,max,mean,below_legal,above_legal,black,frozen\n";

std::string decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

FrameStatistics::FrameStatistics(StatisticsPlan plan)
    : plan_(std::move(plan)),
      tally_8_(fastest_variant<PlaneTallyVariant>(plane_tally_8_variants)),
      tally_16_(fastest_variant<PlaneTallyVariant>(plane_tally_16_variants)) {}

TallyLimits FrameStatistics::limits_for(const StatisticsPlan& plan, std::int32_t sample_bits) {
  // As blackdetect has them: 16 + pix_th x (235 - 16) for limited range,
  // pix_th x 255 for full, times 2^(bits - 8), the fraction dropped.
  const double factor = std::ldexp(1.0, sample_bits - 8);
  // With the default black_pixel of 0.10, limited range at 8 bits gives 16 + 21.9 = 37.9, so
  // samples up to 37 are dark; at 10 bits the factor is 4, and 151.6 gives 151.
  const double dark = plan.full_range ? plan.black_pixel * 255 * factor
                                      : 16 * factor + plan.black_pixel * 219 * factor;
  TallyLimits limits;
  limits.low = static_cast<std::uint32_t>(16 * factor);
  limits.high = static_cast<std::uint32_t>(235 * factor);
  // A negative value is raised to 0 first, since converting a negative double to an unsigned
  // integer is undefined.
  limits.dark_most = static_cast<std::uint32_t>(std::floor(std::max(0.0, dark)));
  return limits;
}

std::string FrameStatistics::record(const StatisticsPlan& plan, std::int64_t frame,
                                    const PlaneType& type, const PlaneTally& t, bool has_previous) {
  const auto count = static_cast<double>(type.width) * static_cast<double>(type.height);
  // At the default ratio of 0.98 a 720x576 plane, 414720 samples, needs 406426 dark ones.
  const bool black = static_cast<double>(t.dark) / count >= plan.black_ratio;
  // freezedetect's mean absolute frame difference: over the samples, as a
  // share of 2^bits.
  const bool frozen = has_previous && static_cast<double>(t.difference) / count /
                                              std::ldexp(1.0, type.sample_bits) <=
                                          plan.freeze_noise;
  const std::string mean = decimal(static_cast<double>(t.sum) / count);
  const char* black_text = black ? "true" : "false";
  const char* frozen_text = frozen ? "true" : "false";
  if (plan.json_lines)
    return "{\"frame\": " + std::to_string(frame) + ", \"min\": " + std::to_string(t.min) +
           ", \"max\": " + std::to_string(t.max) + ", \"mean\": " + mean +
           ", \"below_legal\": " + std::to_string(t.below) + ", \"above_legal\": " +
           std::to_string(t.above) + ", \"black\": " + black_text + ", \"frozen\": " + frozen_text +
           "}\n";
  // The fields must keep the order of the column names in kCsvHeader.
  return std::to_string(frame) + "," + std::to_string(t.min) + "," + std::to_string(t.max) + "," +
         mean + "," + std::to_string(t.below) + "," + std::to_string(t.above) + "," + black_text +
         "," + frozen_text + "\n";
}

// Opened with the first plane, before the output: a run that converts
// nothing leaves no file.
bool FrameStatistics::open() {
  return plan_.standard_output ? file_.open_standard_output()
                               : file_.open(plan_.name, plan_.replace_existing);
}

bool FrameStatistics::start() {
  return file_.start() && (plan_.json_lines || file_.write(kCsvHeader));
}

bool FrameStatistics::observe(const Plane& plane, std::int64_t frame) {
  const std::size_t count =
      static_cast<std::size_t>(plane.type.width) * static_cast<std::size_t>(plane.type.height);
  // Decided before previous_ is resized and previous_type_ replaced below; a first plane, or one
  // of another type, has nothing to be compared with and is recorded as not frozen.
  const bool has_previous = previous_type_ == plane.type && !previous_.empty();
  const TallyLimits limits = limits_for(plan_, plane.type.sample_bits);
  // The pass that counts the plane leaves its copy for the next one.
  previous_.resize(plane.type.bytes());
  const PlaneTally tally =
      plane.type.sample_bytes() == 1
          ? tally_8_(plane.samples, previous_.data(), has_previous, count, limits)
          : tally_16_(plane.samples, previous_.data(), has_previous, count, limits);
  previous_type_ = plane.type;
  return file_.write(record(plan_, frame, plane.type, tally, has_previous));
}

bool FrameStatistics::finish() { return file_.close(); }

}  // namespace tarnwick
