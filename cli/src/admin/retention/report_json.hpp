// The retention JSON documents: every object's members in ascending key order, a missing
// figure an explicit null or status.
#pragma once

#include "admin/retention/render.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarn_cli::admin::retention {

namespace preview {
nlohmann::json freed_bytes_json(const FreedBytes& freed);
nlohmann::json proposal_digest_json(const std::optional<ProposalDigest>& digest);
nlohmann::json group_json(const PreviewGroup& group);
nlohmann::json sample_json(const PreviewSampleRow& row);
nlohmann::json preview_json(std::string_view label, const FinishedSweep& sweep);
}  // namespace preview

namespace apply {
nlohmann::json group_delta_json(const render::GroupDelta& group);
nlohmann::json delta_json(const render::PreviewDelta& delta);
nlohmann::json apply_json(const FinishedSweep* baseline, const FinishedSweep& fresh, const render::PreviewDelta* delta,
                          std::uint32_t questions_asked, bool skipped_with_yes, const FinishedSweep* execution);
}  // namespace apply

}  // namespace tarn_cli::admin::retention
