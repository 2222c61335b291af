/*
 * Feeds fuzzer input to the parsers of JSON records, configuration, URLs and log filters. Input
 * that a parser refuses ends the run quietly. Many results are thrown away, because there the run
 * only looks for a crash; where a round trip or a length can be verified, check aborts the process
 * instead.
 */
#include "targets.hpp"

#include "completions/repo_keys_dto.hpp"
#include "config.hpp"
#include "json/json.hpp"
#include "log.hpp"
#include "repo/get/repo_score_dto.hpp"
#include "repo/list_versions_dto.hpp"
#include "repo/prefetch_dto.hpp"
#include "url/url.hpp"
#include "util/quote.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

namespace tarn_fuzz {

namespace {

// A broken invariant is a crash the fuzzer reports.
void check(bool ok) {
    if (!ok) std::abort();
}

template <class T>
void decode_and_write(std::string_view body) {
    // The round trip runs bytes to record to compact text to record to compact text. The two texts
    // are compared rather than the records, so T needs no equality operator.
    auto decoded = tarn_cli::json::decode<T>(body);
    if (!decoded) {
        (void)tarn_cli::util::untrusted_text(decoded.error());
        return;
    }
    auto pretty = tarn_cli::json::to_pretty_json(*decoded);
    auto compact = tarn_cli::json::to_compact_json(*decoded);
    // A record that cannot be written as compact JSON ends here, as there is no text to read back.
    if (!compact) return;
    // What we write, we read back the same.
    auto again = tarn_cli::json::decode<T>(*compact);
    check(again.has_value());
    auto compact_again = tarn_cli::json::to_compact_json(*again);
    check(compact_again.has_value() && *compact_again == *compact);
    (void)pretty;
}

}  // namespace

void json_records(std::string_view input) {
    if (input.empty()) return;
    const char which = input[0];
    const std::string_view body = input.substr(1);
    // The first byte picks the record type and the rest is its body: '1' is 49, and 49 % 6 is 1.
    // Without the cast, a byte of 0x80 or more could be negative where char is signed, and so
    // could the remainder.
    switch (static_cast<unsigned char>(which) % 6) {
        case 0: decode_and_write<tarn_cli::list_versions::DiscoveryListingDto>(body); break;
        case 1: decode_and_write<tarn_cli::json::Held<tarn_cli::get::repo_score::SecurityScoreDto>>(body); break;
        case 2: decode_and_write<tarn_cli::get::repo_score::SecurityScoreListDto>(body); break;
        case 3: decode_and_write<tarn_cli::prefetch::PrefetchOutcomeDto>(body); break;
        case 4: decode_and_write<tarn_cli::completions::RepositoriesList>(body); break;
        default: (void)tarn_cli::json::decode<nlohmann::json>(body); break;
    }
}

void config_file(std::string_view input) {
    // The program reads only valid UTF-8 as configuration.
    if (!tarn_cli::util::is_valid_utf8(input)) return;
    auto parsed = tarn_cli::config::parse_config(input, "config.toml");
    if (!parsed) (void)parsed.error().message();
}

void url_join(std::string_view input) {
    const std::size_t nl = input.find('\n');
    const std::string_view base_text = input.substr(0, nl);
    // Without a newline the base is the whole input and the reference is empty. The test for npos
    // is needed because npos + 1 wraps to 0, which would make the whole input the reference too.
    const std::string_view reference = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    (void)tarn_cli::url::redact_password(input);
    auto base = tarn_cli::url::parse(base_text);
    if (!base) return;
    // A normalised URL parses to itself.
    auto reparsed = tarn_cli::url::parse(base->href());
    check(reparsed.has_value() && reparsed->href() == base->href());
    // A password that is not empty is replaced by three characters: a 40-byte URL with a 6-byte
    // password redacts to 37 bytes. Without a password the length stays the same.
    check(base->redacted_href().size() ==
          base->href().size() - base->password().size() + (base->password().empty() ? 0 : 3));
    auto joined = tarn_cli::url::join(*base, reference);
    if (joined) (void)joined->origin();
}

void log_filter(std::string_view input) {
    using tarn_cli::log::Level;
    auto filter = tarn_cli::log::Filter::parse(input);
    (void)tarn_cli::log::effective_filter(input);
    if (!filter) return;
    for (std::string_view target : {"tarn_cli::client", "tarn_cli", "curl", "curl::http", "", "a::b::c"}) {
        for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
            (void)filter->allows(level, target);
        }
    }
}

}  // namespace tarn_fuzz
