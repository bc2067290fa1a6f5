// Per-frame statistics of the luma, for analysis without a second tool:
// for every plane its number, least, greatest and mean sample, the samples
// below and above the legal range (16-235 at 8 bits, scaled for deeper
// samples: 64-940 at 10), and whether the frame is black and whether it is
// frozen, judged as ffmpeg's blackdetect and freezedetect judge a frame.
// One record a line, CSV with a header line or JSON Lines, written as the
// planes are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_layer.hpp"
#include "plane_observer.hpp"
#include "plane_tally.hpp"

namespace tarnwick {

struct StatisticsPlan {
  std::string name;  // the file, or "-" for standard output
  bool standard_output = false;
  bool json_lines = false;
  bool replace_existing = false;
  // A sample is dark at most this far into the range (blackdetect's pix_th);
  // a frame is black when this share of its samples is dark (pic_th).
  double black_pixel = 0.10;
  double black_ratio = 0.98;
  // A frame is frozen when its mean absolute difference from the previous
  // frame, as a share of the sample range, is at most this (freezedetect's
  // noise, -60 dB).
  double freeze_noise = 0.001;
  // Full-range samples (yuvj, XCOLORRANGE=FULL): dark is judged from 0.
  bool full_range = false;
};

class FrameStatistics final : public PlaneObserver {
 public:
  explicit FrameStatistics(StatisticsPlan plan);
  bool open() override;
  bool start() override;
  void abandon() override { file_.abandon(); }
  bool identity(FileIdentity& identity) const override { return file_.identity(identity); }
  bool observe(const Plane& plane, std::int64_t frame) override;
  bool finish() override;
  const std::string& name() const override { return plan_.name; }
  int error() const override { return file_.error(); }

  // The record of one frame as a line, from its tally; for the tests too.
  static std::string record(const StatisticsPlan& plan, std::int64_t frame, const PlaneType& type,
                            const PlaneTally& tally, bool has_previous);
  static TallyLimits limits_for(const StatisticsPlan& plan, std::int32_t sample_bits);

 private:
  StatisticsPlan plan_;
  LineFile file_;
  std::vector<std::uint8_t> previous_;
  PlaneType previous_type_;
  PlaneTallyFn tally_8_;
  PlaneTallyFn tally_16_;
};

}  // namespace tarnwick
