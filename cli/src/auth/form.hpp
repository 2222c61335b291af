// application/x-www-form-urlencoded bodies and queries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn_cli::auth::form {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Space as "+", every byte but ASCII letters, digits and "*-._" as upper-case %XX.
std::string encode_component(std::string_view text);
// "a=1&b=2", in the given order.
std::string encode(const Pairs& pairs);
// "+" as space, %XX decoded (a malformed escape stays as it is).
Pairs decode(std::string_view query);

}  // namespace tarn_cli::auth::form
