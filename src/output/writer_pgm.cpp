// pgm: one binary PGM picture per plane, "P5", "<w> <h>" and the largest
// sample value (255, or 1023 for 10-bit samples), each followed by a
// newline; two-byte samples big-endian, as the format requires, and none
// above the largest value it states (a word above 1023 is written as 1023).
// Several pictures in one file make a multi-image PGM stream.
#include <bit>
#include <string>
#include <vector>

#include "output_writer.hpp"
#include "sample_order.hpp"

namespace tarnwick {

namespace {

class PgmWriter final : public OutputWriter {
 public:
  bool encode(const Plane& plane, bool, EncodedPlane& encoded) override {
    if (!head_type_ || !(*head_type_ == plane.type)) {
      const std::int32_t bits = plane.type.sample_bits;
      head_ = "P5\n" + std::to_string(plane.type.width) + " " + std::to_string(plane.type.height) +
              "\n" + std::to_string((1 << bits) - 1) + "\n";
      head_type_ = plane.type;
    }
    encoded.head = {reinterpret_cast<const std::uint8_t*>(head_.data()), head_.size()};
    encoded.body = samples_within_depth(plane, std::endian::big, scratch_);
    return true;
  }

 private:
  std::string head_;
  std::optional<PlaneType> head_type_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

std::unique_ptr<OutputWriter> make_pgm_writer(const WriterOptions&) {
  return std::make_unique<PgmWriter>();
}

}  // namespace tarnwick
