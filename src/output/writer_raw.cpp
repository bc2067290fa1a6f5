// raw: the planes back to back, no header; two-byte samples little-endian,
// as ffmpeg's gray10le reads them, each word as it was read: a raw file
// states no depth, so a word above 1023 from a planar 10-bit input is kept
// (every other format clamps it).
#include <bit>
#include <vector>

#include "output_writer.hpp"
#include "sample_order.hpp"

namespace tarnwick {

namespace {

class RawWriter final : public OutputWriter {
 public:
  bool encode(const Plane& plane, bool, EncodedPlane& encoded) override {
    encoded.head = {};
    encoded.body = samples_as_read_little_endian(plane, scratch_);
    return true;
  }

 private:
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

std::unique_ptr<OutputWriter> make_raw_writer(const WriterOptions&) {
  return std::make_unique<RawWriter>();
}

}  // namespace tarnwick
