// A fixed-answer HTTP(S) server on 127.0.0.1 for the benchmarks; prints its port and serves
// until killed. With a certificate and key file it serves HTTPS.
//
//   GET /api/v1/repositories/{repo}/discovery/versions/left-pad   two versions
//   GET /api/v1/repositories/{repo}/discovery/versions/pkg-{N}    N generated versions
//   GET /api/v1/security-score?limit={N}                          a page of N generated scores
//
// The generated answers depend only on N, so outputs can be compared between builds.
#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Formats a UTC instant, so the host's time zone can't change the answers. A `millis` of 0 leaves
// the fraction out, and other values must stay below 1000 to fit three digits. 1740830400 with 0
// gives 2025-03-01T12:00:00Z, and with 37 it gives 2025-03-01T12:00:00.037Z.
std::string rfc3339(long long seconds, unsigned millis) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buf;
    if (millis != 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%03u", millis);
        out += frac;
    }
    return out + "Z";
}

// Each entry is computed from its index alone. Index 12345 becomes version 1.23.45, and the
// unbounded major part keeps versions distinct. Every thousandth entry gets a suffix, so index
// 1999 is 0.19.99-rc.1.
std::string listing(unsigned long n) {
    // "released" stands here twice, so it covers two of every seven versions. Reordering the list
    // also moves the entry that the `i % 7 == 1` test below relies on.
    static const char* const kinds[] = {"released", "quarantined",        "released",
                                        "rejected", "scan_indeterminate", "quarantined_awaiting_release",
                                        "unknown"};
    std::string out = R"({"package":"pkg-)" + std::to_string(n) + R"(","format":"npm","versions":[)";
    // 64 bytes per entry is only an estimate to save reallocations; the string still grows if
    // entries run longer.
    out.reserve(out.size() + n * 64);
    for (unsigned long i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        out += R"({"version":")";
        out += std::to_string(i / 10000) + "." + std::to_string(i / 100 % 100) + "." + std::to_string(i % 100);
        if (i % 1000 == 999) out += "-rc.1";
        out += R"(","status":{"kind":")";
        const char* kind = kinds[i % 7];
        out += kind;
        out += '"';
        // Index 1 of `kinds` is "quarantined", the one kind given a deadline. Multiples of three
        // get no fraction, so both timestamp forms occur: entry 1 ends at 12:00:37.001Z and entry
        // 15 at 12:09:15Z.
        if (i % 7 == 1) {
            out += R"(,"quarantine_until":")" +
                   rfc3339(1740830400LL + static_cast<long long>(i) * 37,
                           static_cast<unsigned>(i % 3 == 0 ? 0 : i % 1000)) +
                   '"';
        }
        out += "}}";
    }
    return out + "]}";
}

std::string scores(unsigned long n) {
    std::string out = R"({"scores":[)";
    out.reserve(out.size() + n * 180);
    for (unsigned long i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        char name[32];
        // Zero padding makes name order equal number order up to seven digits.
        std::snprintf(name, sizeof name, "repo-%07lu", i);
        out += R"({"repository":")";
        out += name;
        // The different moduli vary the counts from row to row. Row 12 has 5 quarantined, 0
        // rejected, 156 released, and a histogram of 0, 2, 1 and 12.
        out += R"(","quarantined":)" + std::to_string(i % 7) + R"(,"rejected":)" + std::to_string(i % 3) +
               R"(,"released":)" + std::to_string(i * 13 % 100000) + R"(,"severity_histogram":{"critical":)" +
               std::to_string(i % 2) + R"(,"high":)" + std::to_string(i % 5) + R"(,"medium":)" +
               std::to_string(i % 11) + R"(,"low":)" + std::to_string(i % 23) + R"(},"last_scan_at":)";
        // Every tenth row, starting with row 9, has no scan time, so clients meet the null case
        // too.
        if (i % 10 == 9) {
            out += "null";
        } else {
            out += '"' + rfc3339(1740830400LL + static_cast<long long>(i) * 61, 0) + '"';
        }
        out += '}';
    }
    return out + R"(],"next_cursor":"cursor-)" + std::to_string(n) + R"("})";
}

// Answers are built once per size and kept: the benchmark asks for the same few sizes.
class Cache {
public:
    // The lock is held while a body is built, so simultaneous requests for one size build it once.
    // The reference stays usable after the unlock because entries are never erased or replaced.
    const std::string& get(char kind, unsigned long n) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& slot = bodies_[{kind, n}];
        if (!slot) slot = std::make_unique<std::string>(kind == 'v' ? listing(n) : scores(n));
        return *slot;
    }

private:
    std::mutex mutex_;
    // The kind is part of the key because a listing and a score page of equal size are different
    // bodies. A null pointer marks a body not built yet.
    std::map<std::pair<char, unsigned long>, std::unique_ptr<std::string>> bodies_;
};

// Returns 0 when the prefix is missing or no digits follow it, which the caller treats as an
// unknown package. "pkg-12" gives 12, while "pkg-" and "pkg-0" both give 0.
unsigned long number_after(const std::string& text, const std::string& prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) return 0;
    return std::strtoul(text.c_str() + prefix.size(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<httplib::Server> server;
    // Exactly two arguments, certificate then key, select HTTPS; any other count selects plain
    // HTTP. Both servers share the handlers below.
    if (argc == 3) {
        server = std::make_unique<httplib::SSLServer>(argv[1], argv[2]);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        std::fprintf(stderr, "bench server: cannot start (certificate or key unusable)\n");
        return 1;
    }
    // The handlers capture this cache and `left_pad` by reference, so both must live until
    // listening ends.
    Cache cache;
    const std::string left_pad =
        R"({"package":"left-pad","format":"npm","versions":[)"
        R"({"version":"1.3.0","status":{"kind":"released"}},)"
        R"({"version":"1.4.0","status":{"kind":"quarantined","quarantine_until":"2025-03-01T12:00:00Z"}}]})";
    // Only the package segment is captured, as group 1. The repository segment may be anything and
    // doesn't affect the answer.
    server->Get(R"(/api/v1/repositories/[^/]+/discovery/versions/([^/]+))",
                [&](const httplib::Request& req, httplib::Response& res) {
                    const std::string package = req.matches[1];
                    if (package == "left-pad") {
                        res.set_content(left_pad, "application/json");
                    } else if (unsigned long n = number_after(package, "pkg-"); n != 0) {
                        res.set_content(cache.get('v', n), "application/json");
                    } else {
                        res.status = 404;
                        res.set_content(R"({"error":"no such package"})", "application/json");
                    }
                });
    server->Get("/api/v1/security-score", [&](const httplib::Request& req, httplib::Response& res) {
        // Without a limit the page has 20 rows; a limit of 0 gives an empty `scores` array.
        unsigned long n = req.has_param("limit") ? std::strtoul(req.get_param_value("limit").c_str(), nullptr, 10) : 20;
        res.set_content(cache.get('s', n), "application/json");
    });
    // Turns off Nagle's algorithm, so its delays on small packets don't enter the measured times.
    server->set_tcp_nodelay(true);
    int port = server->bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    // The port is known only after binding, and `listen_after_bind` blocks. Without this flush, a
    // caller reading through a pipe could wait forever for the number.
    std::fflush(stdout);
    server->listen_after_bind();
}
