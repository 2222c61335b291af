#include "get/mod.hpp"

namespace tarn_cli::get {

cli::CommandDecl command() {
    cli::CommandDecl d;
    d.name = "get";
    d.about = "Get repository security scores";
    d.subcommand_required = true;
    return d;
}

}  // namespace tarn_cli::get
