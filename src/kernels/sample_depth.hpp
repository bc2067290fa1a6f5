// The depth of the samples the kernels move.
#pragma once

#include <cstdint>

namespace tarnwick {

// The largest value of a 10-bit sample. A two-byte word above it (a planar
// 10-bit input's words are taken as they come) leaves as this value in
// every format that states its depth; only raw output keeps the word.
inline constexpr std::uint16_t kMaxTenBitSample = 1023;

}  // namespace tarnwick
