#include "admin/retention/mod.hpp"

namespace tarn_cli::admin::retention {

Outcome run(client::VtClient&, const RetentionArgs&, config::OutputFormat, Streams&) {
    return fail("no subcommand");  // the parser requires one
}

}  // namespace tarn_cli::admin::retention
