// Every pixel format's luma kernels on one HD and one SD frame of that
// format, beside memcpy of the whole frame; throughput is in bytes of input
// per second. As checkasm does, each variant is first checked byte for byte
// against its format's reference on the frame it is timed on; one that
// differs is reported as an error instead of a time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pixel_formats.hpp"

namespace {

using tarnwick::FrameGeometry;

std::vector<std::uint8_t> frame_of(const FrameGeometry& g) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(g.frame_bytes));
  std::uint32_t x = 12345;
  for (auto& b : frame) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return frame;
}

std::vector<std::uint8_t> plane_by(const tarnwick::LumaKernel& kernel, const FrameGeometry& g,
                                   const std::vector<std::uint8_t>& frame) {
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(g.luma_bytes));
  kernel.run(frame.data(), plane.data(), g.width, g.luma_lines,
             static_cast<std::size_t>(g.line_stride));
  return plane;
}

void bench_kernel(benchmark::State& state, FrameGeometry g, tarnwick::LumaKernel reference,
                  tarnwick::LumaKernel kernel) {
  const auto frame = frame_of(g);
  if (plane_by(kernel, g, frame) != plane_by(reference, g, frame)) {
    state.SkipWithError("differs from the reference");
    return;
  }
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(g.luma_bytes));
  for (auto _ : state) {
    kernel.run(frame.data(), plane.data(), g.width, g.luma_lines,
               static_cast<std::size_t>(g.line_stride));
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g.frame_bytes);
}

void bench_memcpy(benchmark::State& state, FrameGeometry g) {
  const auto frame = frame_of(g);
  std::vector<std::uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g.frame_bytes);
}

int register_all() {
  struct Size {
    const char* label;
    std::int32_t width;
    std::int32_t height;
  };
  for (const Size size : {Size{"HD", 1920, 1080}, Size{"SD", 720, 576}}) {
    for (const tarnwick::PixelFormatInfo& info : tarnwick::kPixelFormats) {
      const FrameGeometry g = tarnwick::frame_geometry_of(info.format, size.width, size.height);
      const std::string suffix = std::string(info.name) + "/" + size.label;
      benchmark::RegisterBenchmark(("memcpy_frame/" + suffix).c_str(), bench_memcpy, g);
      std::array<tarnwick::LumaKernel, 8> kernels{};
      const std::size_t count = info.kernels(kernels.data(), kernels.size());
      for (std::size_t n = 0; n < count; ++n)
        benchmark::RegisterBenchmark(
            ("extract_luma/" + std::string(info.name) + "/" + kernels[n].name + "/" + size.label)
                .c_str(),
            bench_kernel, g, kernels[0], kernels[n]);
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
