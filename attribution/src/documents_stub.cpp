// Empty documents for the link that the inventory is computed from: it must link exactly like
// tarn-cli, but cannot contain the inventory it is about to produce.
#include "embedded.hpp"

namespace tarn_attribution::detail {

std::string_view markdown_document() { return {}; }
std::string_view json_document() { return {}; }

}  // namespace tarn_attribution::detail
