// Texts compiled in at build time (see inventory.sh embed).
#pragma once

#include <string_view>

namespace tarn_attribution::detail {

std::string_view mit_license();
std::string_view apache_license();
std::string_view markdown_document();
std::string_view json_document();

}  // namespace tarn_attribution::detail
