// The names every process test uses, in one place: `using namespace
// test::prelude;` at the top of a test file's own namespace brings them in.
#pragma once

#include <cstddef>
#include <filesystem>

#include "frame_conversion.hpp"
#include "test_support.hpp"

namespace tarnwick::test::prelude {

namespace fs = std::filesystem;
using test::Bytes;
using test::lines;
using test::run_tarnwick_binary;
using test::run_twk_binary;

// The byte counts of Tarnwick's two frame sizes, as sizes.
inline const auto kSdFrame = static_cast<std::size_t>(kSdGeometry.frame_bytes);
inline const auto kSdPlane = static_cast<std::size_t>(kSdGeometry.luma_bytes);
inline const auto kHdFrame = static_cast<std::size_t>(kHdGeometry.frame_bytes);
inline const auto kHdPlane = static_cast<std::size_t>(kHdGeometry.luma_bytes);

}  // namespace tarnwick::test::prelude
