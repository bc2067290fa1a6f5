// png: one greyscale PNG picture per plane (8-bit samples, or 10-bit ones
// scaled to 16 bits with an sBIT chunk), compressed by the PNG encoder.
// A PNG file holds one picture: the front end makes sure a single output
// gets one plane, and one file per frame gets one each.
#include "output_writer.hpp"
#include "png_encoder.hpp"

namespace tarnwick {

namespace {

class PngWriter final : public OutputWriter {
 public:
  explicit PngWriter(const WriterOptions& options) : level_(options.png_level) {}

  bool encode(const Plane& plane, bool, EncodedPlane& encoded) override {
    if (!encoder_.encode(plane, level_, picture_)) return false;
    encoded.head = {};
    encoded.body = picture_;
    return true;
  }

 private:
  int level_;
  PngEncoder encoder_;  // keeps its buffers from picture to picture
  std::vector<std::uint8_t> picture_;
};

}  // namespace

std::unique_ptr<OutputWriter> make_png_writer(const WriterOptions& options) {
  return std::make_unique<PngWriter>(options);
}

}  // namespace tarnwick
