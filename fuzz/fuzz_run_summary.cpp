// libFuzzer target: the lenient reader of a retention run summary, and the reports built on it.
#include "admin/retention/dto.hpp"
#include "admin/retention/render.hpp"
#include "admin/retention/report_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto summary = tarn_cli::admin::retention::read_run_summary_text(text);
    // Refused text ends the run here, since the reports need a summary to work from.
    if (!summary) return 0;
    namespace r = tarn_cli::admin::retention;
    const r::FinishedSweep sweep{*summary, "j", "completed", std::nullopt, false};
    (void)r::render::render_preview("T", sweep, 5);
    (void)r::render::render_execution(sweep);
    // The proposal report takes two sweeps and a delta, but an input holds one summary. It
    // therefore stands on both sides, here and in the call below.
    const auto delta = r::render::diff(*summary, *summary);
    (void)r::render::render_proposal(&sweep, sweep, &delta, 5);
    (void)r::preview::preview_json("preview", sweep).dump();
    return 0;
}
