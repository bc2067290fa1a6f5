#include "sample_order.hpp"

#include <algorithm>
#include <cstring>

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

std::uint16_t word_at(const std::uint8_t* p) {
  std::uint16_t value;
  std::memcpy(&value, p, 2);
  return value;
}

void put_word(std::uint8_t* p, std::uint16_t value, std::endian order) {
  p[order == std::endian::big ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
  p[order == std::endian::big ? 1 : 0] = static_cast<std::uint8_t>(value & 0xFF);
}

// Samples deeper than 10 bits (12 and 16), which no vector variant serves
// yet: plain loops the compiler vectorises where it can. Each word within
// `most`, in `order`.
void words_within(const std::uint8_t* samples, std::uint8_t* out, std::size_t count,
                  std::uint16_t most, std::endian order) {
  for (std::size_t i = 0; i < count; ++i)
    put_word(out + 2 * i, std::min(word_at(samples + 2 * i), most), order);
}

// Each word of `from_bits` rounded to the nearest of `to_bits`: (v + half)
// >> shift, a word above the largest value giving the largest.
template <typename Out>
void words_rounded(const std::uint8_t* samples, Out* out, std::size_t count, std::int32_t from_bits,
                   std::int32_t to_bits) {
  const auto shift = static_cast<std::uint32_t>(from_bits - to_bits);
  const std::uint32_t half = 1u << (shift - 1);
  const std::uint32_t most = (1u << to_bits) - 1;
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<Out>(std::min((std::uint32_t{word_at(samples + 2 * i)} + half) >> shift, most));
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
  const std::int32_t bits = plane.type.sample_bits;
  if (bits != 10) {
    // 16-bit words need no clamp: as they are, in the host's order.
    if (bits == 16 && order == std::endian::native) return {plane.samples, bytes};
    scratch.resize(bytes);
    words_within(plane.samples, scratch.data(), samples_of(plane.type),
                 static_cast<std::uint16_t>((1u << bits) - 1), order);
    return {scratch.data(), bytes};
  }
  // 10-bit samples, the common deep ones. In the host's order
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

Plane plane_of_bits(const Plane& plane, std::int32_t bits, std::vector<std::uint8_t>& scratch) {
  const std::int32_t from = plane.type.sample_bits;
  if (from <= bits) return plane;
  const std::size_t count = samples_of(plane.type);
  const PlaneType type{plane.type.width, plane.type.height, bits};
  scratch.resize(type.bytes());
  if (bits == 8 && from == 10) {
    chosen(SampleTarget::eight_bits)(plane.samples, scratch.data(), count);
  } else if (bits == 8) {
    words_rounded(plane.samples, scratch.data(), count, from, bits);
  } else {
    std::vector<std::uint16_t> words(count);
    words_rounded(plane.samples, words.data(), count, from, bits);
    std::memcpy(scratch.data(), words.data(), 2 * count);
  }
  return Plane{type, scratch.data()};
}

}  // namespace tarnwick
