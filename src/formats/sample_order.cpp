#include "sample_order.hpp"

#include "variants.hpp"

namespace tarnwick {

SampleConversionFn fastest_sample_conversion(SampleTarget target) {
  return fastest_variant<SampleConversion>([target](SampleConversion* out, std::size_t capacity) {
    return sample_conversions(target, out, capacity);
  });
}

namespace {

SampleConversionFn chosen(SampleTarget target) {
  // Chosen once per target, at the first call.
  static const SampleConversionFn kEight = fastest_sample_conversion(SampleTarget::eight_bits);
  static const SampleConversionFn kBig = fastest_sample_conversion(SampleTarget::big_endian_10);
  static const SampleConversionFn kLittleClamped =
      fastest_sample_conversion(SampleTarget::little_endian_10);
  static const SampleConversionFn kLittle =
      fastest_sample_conversion(SampleTarget::little_endian_16);
  switch (target) {
    case SampleTarget::eight_bits:
      return kEight;
    case SampleTarget::big_endian_10:
      return kBig;
    case SampleTarget::little_endian_10:
      return kLittleClamped;
    case SampleTarget::little_endian_16:
      return kLittle;
  }
  return kEight;
}

std::size_t samples_of(const PlaneType& type) {
  return static_cast<std::size_t>(type.width) * static_cast<std::size_t>(type.height);
}

}  // namespace

std::span<const std::uint8_t> samples_as_read_little_endian(const Plane& plane,
                                                            std::vector<std::uint8_t>& scratch) {
  const std::size_t bytes = plane.type.bytes();
  if (plane.type.sample_bytes() == 1 || std::endian::native == std::endian::little)
    return {plane.samples, bytes};
  scratch.resize(bytes);
  chosen(SampleTarget::little_endian_16)(plane.samples, scratch.data(), samples_of(plane.type));
  return {scratch.data(), bytes};
}

std::span<const std::uint8_t> samples_within_depth(const Plane& plane, std::endian order,
                                                   std::vector<std::uint8_t>& scratch) {
  const std::size_t bytes = plane.type.bytes();
  if (plane.type.sample_bytes() == 1) return {plane.samples, bytes};
  // Two-byte samples are 10-bit ones (see PlaneType). In the host's order
  // already, they are converted only when a word needs the clamp: a look
  // that only reads them costs far less than a conversion that writes them
  // too (y4m of 40 HD gray10le planes: no more CPU time than before the
  // clamp, where converting every plane took a fifth more).
  static const SampleScanFn kScan = fastest_variant<SampleScan>(sample_scans);
  if (order == std::endian::native && !kScan(plane.samples, samples_of(plane.type)))
    return {plane.samples, bytes};
  scratch.resize(bytes);
  chosen(order == std::endian::big ? SampleTarget::big_endian_10 : SampleTarget::little_endian_10)(
      plane.samples, scratch.data(), samples_of(plane.type));
  return {scratch.data(), bytes};
}

Plane plane_of_8_bits(const Plane& plane, std::vector<std::uint8_t>& scratch) {
  if (plane.type.sample_bits <= 8) return plane;
  scratch.resize(samples_of(plane.type));
  chosen(SampleTarget::eight_bits)(plane.samples, scratch.data(), samples_of(plane.type));
  return Plane{PlaneType{plane.type.width, plane.type.height, 8}, scratch.data()};
}

}  // namespace tarnwick
