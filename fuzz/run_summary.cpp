// libFuzzer target: the lenient reader of a retention run summary, and the reports built on it.
#include "targets.hpp"

#include "admin/retention/dto.hpp"
#include "admin/retention/render.hpp"
#include "admin/retention/report_json.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace tarn_fuzz {

void run_summary(std::string_view text) {
    auto summary = tarn_cli::admin::retention::read_run_summary_text(text);
    if (!summary) return;
    namespace r = tarn_cli::admin::retention;
    const r::FinishedSweep sweep{*summary, "j", "completed", std::nullopt, false};
    (void)r::render::render_preview("T", sweep, 5);
    (void)r::render::render_execution(sweep);
    const auto delta = r::render::diff(*summary, *summary);
    (void)r::render::render_proposal(&sweep, sweep, &delta, 5);
    (void)r::preview::preview_json("preview", sweep).dump();
}

}  // namespace tarn_fuzz
