// y4m: a YUV4MPEG2 stream of mono planes, "YUV4MPEG2 W<w> H<h> F<n>:<d>
// I<i> A<n>:<d> Cmono" (Cmono10 for 10-bit samples, little-endian, as
// ffmpeg reads and writes them) and the X fields given (XCOLORRANGE=FULL), then "FRAME" and the plane for every frame.
// A reader of mono10 expects samples within 10 bits: a word above 1023 is
// written as 1023.
#include <bit>
#include <string>
#include <vector>

#include "output_writer.hpp"
#include "sample_order.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kFrameHeader = "FRAME\n";

class Y4mWriter final : public OutputWriter {
 public:
  explicit Y4mWriter(const WriterOptions& options) : options_(options) {}

  bool encode(const Plane& plane, bool first_in_file, EncodedPlane& encoded) override {
    if (first_in_file) {
      // Built once per run (and again only if the plane's type changed).
      if (!first_head_type_ || !(*first_head_type_ == plane.type)) {
        first_head_ = stream_header(plane.type);
        first_head_.append(kFrameHeader);
        first_head_type_ = plane.type;
      }
      encoded.head = bytes_of(first_head_);
    } else {
      encoded.head = bytes_of(kFrameHeader);
    }
    encoded.body = samples_within_depth(plane, std::endian::little, scratch_);
    return true;
  }

 private:
  std::string stream_header(const PlaneType& type) const {
    return "YUV4MPEG2 W" + std::to_string(type.width) + " H" + std::to_string(type.height) +
           " F" + std::to_string(options_.rate.first) + ":" +
           std::to_string(options_.rate.second) + " I" + options_.interlace + " A" +
           std::to_string(options_.aspect.first) + ":" + std::to_string(options_.aspect.second) +
           " Cmono" + (type.sample_bits > 8 ? std::to_string(type.sample_bits) : std::string()) +
           extensions() + "\n";
  }
  std::string extensions() const {
    std::string fields;
    for (const std::string& field : options_.y4m_extensions) fields.append(" ").append(field);
    return fields;
  }
  static std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  WriterOptions options_;
  std::string first_head_;  // the stream header and the first frame header
  std::optional<PlaneType> first_head_type_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

std::unique_ptr<OutputWriter> make_y4m_writer(const WriterOptions& options) {
  return std::make_unique<Y4mWriter>(options);
}

}  // namespace tarnwick
