// The v210 luma kernels on an HD frame (1920 x 1080, 5,529,600 bytes), and
// the sample conversions and the scan for words above 1023 on an HD plane
// of 10-bit samples (4,147,200 bytes), each whole and as a band of 48 lines
// that stays in the L2 cache, beside memcpy of the same input bytes.
// Throughput is in bytes of input per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kernels_v210.hpp"
#include "sample_conversion.hpp"

namespace {

// Times the v210 luma kernels, the 10-bit sample conversions and the scan for large words, each
// next to a memcpy of as many input bytes. register_all asks the library for its variants and
// registers one benchmark for each at both sizes; this happens during static initialisation,
// before the main function from BENCHMARK_MAIN runs them. Inputs are generated inside each
// benchmark but outside its timed loop, from a fixed seed, so variants of one size see the same
// bytes.
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

std::vector<std::uint8_t> random_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 12345;
  // A linear congruential generator with unsigned wraparound. The top byte is used because the low
  // bits of such a generator repeat after short periods, the lowest eight after 256 steps.
  for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return bytes;
}

std::size_t frame_bytes(std::int32_t lines) {
  // The stride covers the packed line: 5,529,600 bytes over 1080 lines is 5120 per line, so the
  // band of 48 lines takes 245,760.
  return tarnwick::v210_line_stride(kWidth) * static_cast<std::size_t>(lines);
}

void bench_kernel(benchmark::State& state, std::int32_t lines, tarnwick::LumaKernel kernel) {
  const auto frame = random_bytes(frame_bytes(lines));
  // The kernels write 10-bit luma as two bytes per pixel, 3840 bytes per line at this width.
  std::vector<std::uint8_t> plane(2 * static_cast<std::size_t>(kWidth) *
                                  static_cast<std::size_t>(lines));
  for (auto _ : state) {
    kernel.run(frame.data(), plane.data(), kWidth, lines, tarnwick::v210_line_stride(kWidth));
    // These two calls make the compiler treat the plane as read and memory as changed, so the work
    // cannot be dropped as unused.
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(frame.size()));
}

// out_bytes_per_sample sizes the output and must match what the conversion writes; register_all
// takes it from the same table row as the target.
void bench_conversion(benchmark::State& state, std::int32_t lines, std::size_t out_bytes_per_sample,
                      tarnwick::SampleConversion conversion) {
  const std::size_t count = static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(lines);
  auto samples = random_bytes(2 * count);
  // Odd indexes are the high bytes of little-endian words, so the mask limits each word to 0x03FF.
  // The bytes 0xAB 0xFE become 0xAB 0x02, which is 683.
  for (std::size_t i = 1; i < samples.size(); i += 2) samples[i] &= 0x03;  // 10-bit values
  std::vector<std::uint8_t> out(out_bytes_per_sample * count);
  for (auto _ : state) {
    conversion.run(samples.data(), out.data(), count);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(samples.size()));
}

// The scan for words above 1023 over 10-bit values (none above: the whole
// plane is read, as for real 10-bit video).
void bench_scan(benchmark::State& state, std::int32_t lines, tarnwick::SampleScan scan) {
  const std::size_t count = static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(lines);
  auto samples = random_bytes(2 * count);
  for (std::size_t i = 1; i < samples.size(); i += 2) samples[i] &= 0x03;  // 10-bit values
  for (auto _ : state) {
    bool above = scan.run(samples.data(), count);
    // The scan's only result is this flag, so it is the value that has to be kept alive.
    benchmark::DoNotOptimize(above);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(samples.size()));
}

void bench_memcpy(benchmark::State& state, std::size_t bytes) {
  const auto source = random_bytes(bytes);
  std::vector<std::uint8_t> copy(bytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

int register_all() {
  std::array<tarnwick::LumaKernel, 8> kernels{};
  // The returned count limits the loops below, so that the unfilled slots of the array are not
  // registered.
  const std::size_t kernel_count = tarnwick::v210_luma_kernels(kernels.data(), kernels.size());
  // The label becomes the last part of each name, which lets a name filter pick the whole frame or
  // the band.
  for (const auto& [label, lines] : {std::pair{"HD", kHeight}, std::pair{"HD_band48", 48}}) {
    benchmark::RegisterBenchmark((std::string("memcpy_v210/") + label).c_str(), bench_memcpy,
                                 frame_bytes(lines));
    for (std::size_t n = 0; n < kernel_count; ++n)
      benchmark::RegisterBenchmark(
          (std::string("v210_luma/") + kernels[n].name + "/" + label).c_str(), bench_kernel, lines,
          kernels[n]);
  }

  // Name, target and output bytes per sample. The last value is 1 only for the 8-bit target; the
  // others write 16-bit words.
  const std::tuple<const char*, tarnwick::SampleTarget, std::size_t> targets[] = {
      {"to_8_bits", tarnwick::SampleTarget::eight_bits, 1},
      {"to_10_big_endian", tarnwick::SampleTarget::big_endian_10, 2},
      {"to_10_little_endian", tarnwick::SampleTarget::little_endian_10, 2},
      {"to_16_little_endian", tarnwick::SampleTarget::little_endian_16, 2}};
  for (const auto& [label, lines] : {std::pair{"HD", kHeight}, std::pair{"HD_band48", 48}}) {
    // The baseline copies two bytes per sample, the same input size that the conversions and scans
    // report, so the throughputs compare directly.
    benchmark::RegisterBenchmark((std::string("memcpy_samples/") + label).c_str(), bench_memcpy,
                                 2 * static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(lines));
    for (const auto& [name, target, out_bytes] : targets) {
      std::array<tarnwick::SampleConversion, 8> conversions{};
      const std::size_t count =
          tarnwick::sample_conversions(target, conversions.data(), conversions.size());
      for (std::size_t n = 0; n < count; ++n)
        benchmark::RegisterBenchmark(
            (std::string("samples/") + name + "/" + conversions[n].name + "/" + label).c_str(),
            bench_conversion, lines, out_bytes, conversions[n]);
    }
    std::array<tarnwick::SampleScan, 8> scans{};
    const std::size_t scan_count = tarnwick::sample_scans(scans.data(), scans.size());
    for (std::size_t n = 0; n < scan_count; ++n)
      benchmark::RegisterBenchmark(
          (std::string("samples/above_10_bits/") + scans[n].name + "/" + label).c_str(), bench_scan,
          lines, scans[n]);
  }
  return 0;
}

// The value is not needed; initialising it is what calls register_all before main starts.
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
