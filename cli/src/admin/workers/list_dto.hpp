// The wire records of `admin workers list`.
#pragma once

#include "json/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::admin::workers {

struct ScannerWorkerRowDto {
    std::string worker_id;
    std::vector<std::string> backends;
    json::Timestamp registered_at;
    json::Timestamp last_heartbeat;
    bool live = false;
    std::int64_t last_seen_secs_ago = 0;  // the server's figure

    static constexpr std::string_view json_name = "ScannerWorkerRowDto";
    static constexpr auto json_fields() {
        using S = ScannerWorkerRowDto;
        return std::make_tuple(json::field("worker_id", &S::worker_id), json::field("backends", &S::backends),
                               json::field("registered_at", &S::registered_at),
                               json::field("last_heartbeat", &S::last_heartbeat), json::field("live", &S::live),
                               json::field("last_seen_secs_ago", &S::last_seen_secs_ago));
    }
};

struct ScannerWorkerListResponseDto {
    std::vector<ScannerWorkerRowDto> workers;

    static constexpr std::string_view json_name = "ScannerWorkerListResponseDto";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("workers", &ScannerWorkerListResponseDto::workers));
    }
};

}  // namespace tarn_cli::admin::workers
