// Text forms of the import item records.
#include "import_items/import_items.hpp"

namespace jobs::import {

std::string_view as_str(ExistingLoadSourceKind kind) {
    return kind == ExistingLoadSourceKind::Cache ? "Cache" : "Original";
}

}  // namespace jobs::import
