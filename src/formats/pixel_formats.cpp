#include "pixel_formats.hpp"

#include <array>
#include <atomic>

#include "variants.hpp"

namespace tarnwick {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

LumaKernelFn fastest_kernel(const PixelFormatInfo& info) {
  return fastest_variant<LumaKernel>(info.kernels);
}

}  // namespace

std::optional<PixelFormat> pixel_format_named(std::string_view name) {
  for (const PixelFormatInfo& info : kPixelFormats) {
    if (same_ignoring_case(name, info.name)) return info.format;
    for (const std::string_view alias : info.aliases)
      if (same_ignoring_case(name, alias)) return info.format;
  }
  return std::nullopt;
}

LumaKernelFn luma_kernel_for(PixelFormat format) {
  // Chosen at the first call for each format, not during static
  // initialisation, so that no order of initialisation can see it unset.
  static std::array<std::atomic<LumaKernelFn>, std::size(kPixelFormats)> chosen{};
  std::atomic<LumaKernelFn>& slot = chosen[static_cast<std::size_t>(format)];  // as the table
  LumaKernelFn kernel = slot.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = fastest_kernel(pixel_format_info(format));
    slot.store(kernel, std::memory_order_relaxed);
  }
  return kernel;
}

FrameGeometry frame_geometry_for(bool hd) { return hd ? kHdGeometry : kSdGeometry; }

}  // namespace tarnwick
