// The sidebar's board list, read from the library again only when the library has changed since the last read.
// A connection of its own is kept open for it: SQLite's `PRAGMA data_version` on that connection moves with every
// commit made through any other connection, and every library operation of this process opens its own, so this
// process's writes count as much as another program's. What a read returns is what a fresh query would return.
// Owned by the application state; main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "data/board_item.hpp"
#include "storage/db.hpp"
#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::board_list {

class BoardListReader {
public:
    // Brings `boards` up to date: the live boards with their counts of live placements, ascending id, as
    // `Library::list_board_summaries` gives them. After a failure the list is empty and the kept connection
    // closed, and the next refresh starts afresh.
    util::Status refresh(const db::Library& library);
    // The list as the last refresh left it; read every frame without a copy.
    const std::vector<data::board_item::BoardSummary>& boards() const;
    // A refresh, then a copy of the list.
    util::Result<std::vector<data::board_item::BoardSummary>> read(const db::Library& library);

    // How many times the summary query has run: at the first read and after each change of the library.
    std::uint64_t queries_run() const { return queries_run_; }

private:
    void forget();

    // The database file the connection has open, as (device, inode): a file put in its place (a library restored
    // or moved in while the program runs) is read through a new connection, as every other operation reads it.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

    std::optional<db::Library> library_;  // the library the connection and the list belong to
    std::optional<sqlite::Connection> connection_;
    std::optional<FileIdentity> connected_file_;
    std::optional<std::vector<data::board_item::BoardSummary>> boards_;
    std::int64_t data_version_ = 0;  // of connection_, when boards_ was read
    std::uint64_t queries_run_ = 0;
};

}  // namespace storage::board_list
