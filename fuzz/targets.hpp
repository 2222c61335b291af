// The fuzzed entry points, shared by the libFuzzer executables and the ordinary tests that
// replay the committed corpus and every input that once crashed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarn_fuzz {

using Target = void (*)(std::string_view input);

// The strict JSON reader with the real response records; a decoded record is written back.
void json_records(std::string_view input);
// The configuration file's parser and its error report.
void config_file(std::string_view input);
// URL parsing, and joining: the input's first line is the base, the rest the reference.
void url_join(std::string_view input);
// The log filter's directives, and a few events tried against them.
void log_filter(std::string_view input);
// The human-readable duration parser of the login and retention options.
void duration(std::string_view input);
// The --since parser of `curation decisions`: what it accepts reads back as itself.
void since(std::string_view input);
// The lenient retention run-summary reader, and every report built on what it read.
void run_summary(std::string_view input);

struct NamedTarget {
    std::string_view name;  // the corpus directory: fuzz/corpus/<name>, fuzz/regressions/<name>
    Target run;
};

inline constexpr NamedTarget kTargets[] = {
    {"json_records", &json_records}, {"config_file", &config_file}, {"url_join", &url_join},
    {"log_filter", &log_filter},     {"duration", &duration},       {"since", &since},
    {"run_summary", &run_summary},
};

}  // namespace tarn_fuzz
