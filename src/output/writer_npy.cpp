// npy: one NumPy array of shape (frames, height, width), |u1 for 8-bit
// samples and <u2 for deeper ones (each word as it was read, as raw output
// keeps it), that numpy.load opens in one call and maps with
// mmap_mode='r'. The header is padded to a fixed length, its frame count
// wide enough for any run, so that it can be written over in place: a file
// counts the planes it holds after every plane, and a run cut short still
// leaves a valid array of its whole planes. To a stream the header is
// written once, with the count the run is known to convert.
#include <string>
#include <vector>

#include "output_writer.hpp"
#include "sample_order.hpp"

namespace tarnwick {

namespace {

// The magic string, version 1.0 and the header's length (two bytes,
// little-endian) stand before the header itself.
constexpr std::string_view kMagic("\x93NUMPY\x01\x00", 8);
constexpr std::size_t kPreambleBytes = kMagic.size() + 2;
// The whole head is a multiple of this, as numpy aligns its own.
constexpr std::size_t kHeadAlignment = 64;
// Digits of the largest count: 2^63 - 1.
constexpr std::size_t kCountDigits = 19;

class NpyWriter final : public OutputWriter {
 public:
  explicit NpyWriter(const WriterOptions& options) : frames_(options.npy_frames) {}

  bool encode(const Plane& plane, bool first_in_file, EncodedPlane& encoded) override {
    type_ = plane.type;
    if (first_in_file) {
      head_ = head_for(frames_.value_or(1));
      encoded.head = bytes_of(head_);
    } else {
      encoded.head = {};
    }
    encoded.body = samples_as_read_little_endian(plane, scratch_);
    return true;
  }

  std::span<const std::uint8_t> head_counting(std::int64_t planes) override {
    if (frames_) return {};  // a stream's count, said once
    head_ = head_for(planes);
    return bytes_of(head_);
  }

 private:
  std::string dictionary(std::string_view count) const {
    return std::string("{'descr': '") + (type_.sample_bytes() == 1 ? "|u1" : "<u2") +
           "', 'fortran_order': False, 'shape': (" + std::string(count) + ", " +
           std::to_string(type_.height) + ", " + std::to_string(type_.width) + "), }";
  }

  std::string head_for(std::int64_t frames) const {
    // The length the widest count needs, rounded up; every count pads to it.
    const std::size_t widest = dictionary(std::string(kCountDigits, '9')).size() + 1;
    const std::size_t total =
        (kPreambleBytes + widest + kHeadAlignment - 1) / kHeadAlignment * kHeadAlignment;
    std::string header = dictionary(std::to_string(frames));
    header.append(total - kPreambleBytes - header.size() - 1, ' ').append("\n");
    const std::size_t length = header.size();
    std::string head(kMagic);
    head.push_back(static_cast<char>(length & 0xFF));
    head.push_back(static_cast<char>(length >> 8));
    return head + header;
  }

  static std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  std::optional<std::int64_t> frames_;
  PlaneType type_;
  std::string head_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

std::unique_ptr<OutputWriter> make_npy_writer(const WriterOptions& options) {
  return std::make_unique<NpyWriter>(options);
}

}  // namespace tarnwick
