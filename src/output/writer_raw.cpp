// raw: the planes back to back, no header; two-byte samples little-endian,
// as ffmpeg's gray10le reads them.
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
    encoded.body = samples_in_order(plane, std::endian::little, scratch_);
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
