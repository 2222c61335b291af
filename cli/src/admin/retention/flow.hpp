// The pieces of the preview and apply flows that the tests reach directly.
#pragma once

#include "admin/retention/render.hpp"
#include "admin/retention/sweep.hpp"
#include "command.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarn_cli::admin::retention {

// "tarn-cli admin task get {id}", the id one shell word.
std::string read_later_command(std::string_view task_job_id);

// The still-running block, or its JSON document (without the final line feed).
std::string render_still_running(std::string_view label, std::string_view task_job_id, std::string_view last_status,
                                 const Duration& wait_timeout, const std::optional<std::string>& note, bool json);

namespace apply {
std::string change_question(const render::PreviewDelta& delta);
std::string execute_question(const FinishedSweep& fresh);
// Puts the question on `io.err` and reads one line from `io.in`: yes exactly for "yes" in any
// letter case, white space around it ignored; end of input is no.
Result<bool> ask_yes(Streams& io, std::string_view question);
}  // namespace apply

}  // namespace tarn_cli::admin::retention
