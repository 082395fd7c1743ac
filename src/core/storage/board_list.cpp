// The board list read on a kept connection and re-read only when its data version moved.
#include "storage/board_list.hpp"

#include <sys/stat.h>

#include <utility>

#include "util/format.hpp"

namespace storage::board_list {

using data::board_item::BoardSummary;

// Keeps one connection together with the list read through it, and queries again only when one of
// several checks fails. A refresh compares the library, then the file's identity, then the data
// version, and a mismatch in the first two drops connection and list together. Libraries whose
// connections take turns skip this and are queried at each refresh.
util::Status BoardListReader::refresh(const db::Library& library) {
    if (library_ != library) {
        forget();
        library_ = library;
    }
    if (library.connections_take_turns()) {
        // A connection held open would hold every other one's turn on the file: read as any operation does.
        forget();
        ++queries_run_;
        auto boards = library.list_board_summaries();
        if (!boards) return util::fail(std::move(boards.error()));
        boards_ = std::move(*boards);
        return {};
    }
    const auto file = identity_of(library.db_path);
    if (connection_ && (!file || file != connected_file_)) forget();
    if (!connection_) {
        auto opened = library.connection();
        if (!opened) return util::fail(std::move(opened.error()));
        connection_ = std::move(*opened);
        // Opening may have created the file, so an identity that was missing before is looked up
        // again.
        connected_file_ = file ? file : identity_of(library.db_path);
    }
    auto version = connection_->query_one("PRAGMA data_version", [](const sqlite::Row& row) { return row.i64(0); });
    if (!version) {
        forget();
        return util::fail(util::format("failed to read board summaries query: {}", version.error()));
    }
    if (boards_ && *version == data_version_) return {};
    ++queries_run_;
    auto boards = db::Library::list_board_summaries(*connection_);
    if (!boards) {
        forget();
        return util::fail(std::move(boards.error()));
    }
    boards_ = std::move(*boards);
    // This version was read before the list, so a commit landing between the two makes the next
    // refresh query again instead of going unnoticed.
    data_version_ = *version;
    return {};
}

// The next refresh may replace or destroy the list, so the reference must not be kept across one.
const std::vector<BoardSummary>& BoardListReader::boards() const {
    static const std::vector<BoardSummary> none;
    return boards_ ? *boards_ : none;
}

util::Result<std::vector<BoardSummary>> BoardListReader::read(const db::Library& library) {
    if (auto refreshed = refresh(library); !refreshed) return util::fail(std::move(refreshed.error()));
    return boards();
}

// `data_version_` may stay stale: without `boards_` it is not compared.
void BoardListReader::forget() {
    boards_.reset();
    connection_.reset();
    connected_file_.reset();
}

std::optional<BoardListReader::FileIdentity> BoardListReader::identity_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace storage::board_list
