// The wire records of the repository-key lookup.
#pragma once

#include "json/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarn_cli::completions {

// The repository listing, of which the lookup reads only the keys.
struct RepoSummary {
    std::string key;

    static constexpr std::string_view json_name = "RepoSummary";
    static constexpr auto json_fields() { return std::make_tuple(json::field("key", &RepoSummary::key)); }
};

struct RepositoriesList {
    std::vector<RepoSummary> repositories;

    static constexpr std::string_view json_name = "RepositoriesList";
    static constexpr auto json_fields() {
        return std::make_tuple(json::field("repositories", &RepositoriesList::repositories));
    }
};

}  // namespace tarn_cli::completions
