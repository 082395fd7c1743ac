// The handle on one library folder and the way every library operation opens its connection.
// The handle holds paths only: each operation opens, uses and closes its own connection, so copies of the
// handle may be used from any thread without a lock (SQLite's WAL and busy timeout do the serialising).
#pragma once

#include <filesystem>

#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

struct Library {
    std::filesystem::path originals_dir;
    std::filesystem::path thumbs_dir;
    std::filesystem::path db_path;

    bool operator==(const Library&) const = default;

    // Creates the folders and the database when missing and brings the schema up to date.
    static util::Result<Library> initialize(std::filesystem::path root);

    // A new connection on db_path with foreign keys on; closed when the returned object goes away.
    util::Result<sqlite::Connection> connection() const;
};

}  // namespace storage::db
