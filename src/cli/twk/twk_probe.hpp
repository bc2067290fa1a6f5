// twk and the layout probe: `--probe` reports each input's layout, `auto`
// values are decided from the data, and a size or format that the data
// contradicts is refused before anything is created.
#pragma once

#include <optional>
#include <string_view>

#include "layout_probe.hpp"
#include "twk_options.hpp"
#include "twk_plan.hpp"

namespace tarnwick::twk {

// Sizes and formats named in an input's name: WIDTHxHEIGHT, 1080p, 720p50,
// 576i, ffmpeg's size names (cif, qcif, 4cif, ...), hd, sd, uhd, the pixel
// formats and their aliases, 10bit.
NameHints hints_from_name(std::string_view name);

// For raw input: decides the values given as auto from the data, and checks
// given ones against it (unless --no-data-check). Reads only what the run
// reads first: a stream's bytes are kept for the run.
std::optional<Refusal> fit_to_data(Settings& settings, TwkPlan& plan);

// twk --probe: one line (or JSON object) per input on standard output;
// the exit status.
int run_probe(const Settings& settings);

}  // namespace tarnwick::twk
