// extract_luma on one HD and one SD frame, each kernel of both families
// (UYVY, YUYV) beside memcpy of the whole frame; throughput is in bytes of
// input per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "frame_conversion.hpp"
#include "pixel_formats.hpp"

namespace {

using tarnwick::FrameGeometry;

std::vector<std::uint8_t> frame_of(const FrameGeometry& g) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(g.frame_bytes));
  std::uint32_t x = 12345;
  for (auto& b : frame) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return frame;
}

void bench_kernel(benchmark::State& state, FrameGeometry g, tarnwick::LumaKernel kernel) {
  const auto frame = frame_of(g);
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
  for (const auto& [label, g] : {std::pair{"HD", tarnwick::kHdGeometry},
                                 std::pair{"SD", tarnwick::kSdGeometry}}) {
    benchmark::RegisterBenchmark((std::string("memcpy_frame/") + label).c_str(), bench_memcpy, g);
    for (const auto& [family, format] : {std::pair{"uyvy", tarnwick::PixelFormat::uyvy},
                                         std::pair{"yuyv", tarnwick::PixelFormat::yuyv}}) {
      std::array<tarnwick::LumaKernel, 8> kernels{};
      const std::size_t count =
          tarnwick::pixel_format_info(format).kernels(kernels.data(), kernels.size());
      for (std::size_t n = 0; n < count; ++n)
        benchmark::RegisterBenchmark((std::string("extract_luma/") + family + "/" +
                                      kernels[n].name + "/" + label)
                                         .c_str(),
                                     bench_kernel, g, kernels[n]);
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
