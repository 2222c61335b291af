// Live repository keys for completion: one short request, and silence on every failure.
#include "completions/completions.hpp"

#include "completions/repo_keys_dto.hpp"

#include "client.hpp"
#include "config.hpp"
#include "http/http.hpp"
#include "json/json.hpp"
#include "url/url.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tarn_cli::completions {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBudget = std::chrono::milliseconds(300);
// What a key press may cost beyond time: the answer's size, and what the shell is handed.
constexpr std::size_t kMaxAnswerBytes = client::kMaxListingAnswerBytes;
constexpr std::size_t kMaxKeys = 10000;
constexpr std::size_t kMaxKeyBytes = 256;

// Set when a shell's completion request starts: the user waits on a key press from then on,
// so configuration read and library loading come out of the same budget as the request.
std::optional<Clock::time_point> request_start;

bool valid_header_value(std::string_view v) {
    for (char c : v) {
        auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    return true;
}

// A key the line-based answer and the shell's command line can carry.
bool offerable(std::string_view key) {
    if (key.size() > kMaxKeyBytes) return false;
    for (std::size_t i = 0; i < key.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = util::utf8_sequence(key, i, cp);
        if (len == 0 || util::is_control(cp)) return false;
        i += len;
    }
    return true;
}

std::vector<std::string> fetch(std::string_view server_text, const std::optional<std::string>& token) {
    std::string text(server_text);
    while (!text.empty() && text.back() == '/') text.pop_back();
    auto target = url::parse(text + "/api/v1/repositories");
    if (!target) return {};

    http::ClientConfig cfg;
    cfg.connect_timeout = std::nullopt;
    cfg.max_body_bytes = kMaxAnswerBytes;
    auto with_roots = client::apply_extra_ca_bundle(std::move(cfg));
    if (!with_roots) return {};
    if (!http::global_init()) return {};
    // One budget for resolving, connecting and reading, and what start-up has left of it.
    auto start = request_start.value_or(Clock::now());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + kBudget - Clock::now());
    if (left.count() <= 0) return {};
    with_roots->request_timeout = std::min(left, std::chrono::milliseconds(kBudget));
    auto http_client = http::Client::create(std::move(*with_roots));
    if (!http_client) return {};

    http::Headers headers;
    if (token) {
        if (!valid_header_value(*token)) return {};
        headers.emplace_back("Authorization", "Bearer " + *token);
    }
    auto response = http_client->send("GET", *target, std::nullopt, headers);
    if (!response || !client::is_success(response->status) || !response->body_ok) return {};
    auto list = json::decode<RepositoriesList>(response->body);
    if (!list) return {};
    // Decoding a large answer takes time of its own.
    if (Clock::now() > start + kBudget) return {};
    std::vector<std::string> keys;
    const std::size_t n = std::min(list->repositories.size(), kMaxKeys);
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::move(list->repositories[i].key));
    return keys;
}

}  // namespace

void start_request_clock() { request_start = Clock::now(); }

std::vector<std::string> fetch_repository_keys(std::string_view server_text, const std::optional<std::string>& token) {
    try {
        return fetch(server_text, token);
    } catch (...) {
        return {};
    }
}

std::vector<Candidate> repository_key_candidates() {
    try {
        auto config = config::load_effective_config(std::nullopt, std::nullopt);
        if (!config) return {};
        std::vector<Candidate> out;
        for (auto& key : fetch_repository_keys(config->server.href(), config->token))
            if (offerable(key)) out.push_back({std::move(key), ""});
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace tarn_cli::completions
