#include "sample_order.hpp"

#include <array>

namespace tarnwick {

SampleConversionFn fastest_sample_conversion(SampleTarget target) {
  std::array<SampleConversion, 8> variants{};
  const std::size_t count = sample_conversions(target, variants.data(), variants.size());
  return variants[count - 1].run;
}

namespace {

SampleConversionFn chosen(SampleTarget target) {
  // Chosen once per target, at the first call.
  static const SampleConversionFn kEight = fastest_sample_conversion(SampleTarget::eight_bits);
  static const SampleConversionFn kBig = fastest_sample_conversion(SampleTarget::big_endian_16);
  static const SampleConversionFn kLittle =
      fastest_sample_conversion(SampleTarget::little_endian_16);
  switch (target) {
    case SampleTarget::eight_bits:
      return kEight;
    case SampleTarget::big_endian_16:
      return kBig;
    case SampleTarget::little_endian_16:
      return kLittle;
  }
  return kEight;
}

std::size_t samples_of(const PlaneType& type) {
  return static_cast<std::size_t>(type.width) * static_cast<std::size_t>(type.height);
}

}  // namespace

std::span<const std::uint8_t> samples_in_order(const Plane& plane, std::endian order,
                                               std::vector<std::uint8_t>& scratch) {
  const std::size_t bytes = plane.type.bytes();
  if (plane.type.sample_bytes() == 1 || order == std::endian::native)
    return {plane.samples, bytes};
  scratch.resize(bytes);
  chosen(order == std::endian::big ? SampleTarget::big_endian_16 : SampleTarget::little_endian_16)(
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
