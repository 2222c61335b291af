// Error values with a chain of context messages, outermost first.
#pragma once

#include <fmt/format.h>
#include <tl/expected.hpp>

#include <string>
#include <utility>
#include <vector>

namespace tarn_cli {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error in an outer context message.
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const& {
        Error copy = *this;
        return std::move(copy).context(std::move(outer));
    }

    const std::string& message() const { return chain_.front(); }
    const std::vector<std::string>& chain() const { return chain_; }

    // "a: b: c", outermost first.
    std::string joined() const {
        std::string out;
        for (std::size_t i = 0; i < chain_.size(); ++i) {
            if (i != 0) out += ": ";
            out += chain_[i];
        }
        return out;
    }

private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = tl::expected<T, Error>;

using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error(std::move(message))); }

template <class... Args>
tl::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
    return fail(fmt::format(f, std::forward<Args>(args)...));
}

// Adds a context message to the error of a result, if any.
template <class T>
Result<T> with_context(Result<T> r, std::string outer) {
    if (!r) return tl::unexpected<Error>(std::move(r.error()).context(std::move(outer)));
    return r;
}

}  // namespace tarn_cli

#define TARN_CONCAT_INNER(a, b) a##b
#define TARN_CONCAT(a, b) TARN_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result or Status) from the enclosing function, which returns
// any Result or Status.
#define TRY(...)                                                                   \
    do {                                                                           \
        auto&& try_result_ = (__VA_ARGS__);                                        \
        if (!try_result_) return ::tl::unexpected(std::move(try_result_.error())); \
    } while (false)

// `TRY_ASSIGN(auto x, f())` declares (or assigns) `x` from the value of f(), or returns its
// error from the enclosing function.
#define TRY_ASSIGN(target, ...) TRY_ASSIGN_IMPL(TARN_CONCAT(try_assign_, __LINE__), target, __VA_ARGS__)
#define TRY_ASSIGN_IMPL(tmp, target, ...)                      \
    auto&& tmp = (__VA_ARGS__);                                \
    if (!tmp) return ::tl::unexpected(std::move(tmp.error())); \
    target = std::move(*tmp)
