// Commits made durable off the committing thread: the log synced after each, checkpointed once it is long.
#include "storage/db_commit_sync.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "storage/sqlite.hpp"
#include "util/format.hpp"
#include "util/spawn.hpp"

namespace storage::db {

namespace {

// The log length at which SQLite's own automatic checkpoint would run; a connection with its own commit hook
// has none, so the sync thread checkpoints at the same length instead.
constexpr int kCheckpointPages = 1000;

// The living instance. Its mutex is held while a commit hands over its sync, so the instance cannot go meanwhile.
std::mutex active_mutex;
BackgroundCommitSync* active = nullptr;

void report(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

// Syncs the log's file through a descriptor of its own: a sync covers every write to the file, whichever
// descriptor made it. A log that is gone was checkpointed into the database and removed by the last connection
// to close, which syncs both first.
void sync_log(const std::filesystem::path& db_path) {
    const std::filesystem::path log = db_path.string() + "-wal";
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) report(util::format("failed to sync library database: {}", util::errno_text(errno)));
        return;
    }
    if (::fdatasync(fd) != 0) report(util::format("failed to sync library database: {}", util::errno_text(errno)));
    ::close(fd);
}

// A passive checkpoint, as SQLite's automatic one, so that the log does not grow without end: it copies into the
// database what no reader still needs. The log is synced after it in any case, since a checkpoint that a reader
// holds back copies nothing and syncs nothing.
void checkpoint(const std::filesystem::path& db_path) {
    auto connection = sqlite::Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!connection) {
        report(util::format("failed to checkpoint library database: {}", connection.error()));
        return;
    }
    // A connection learns that the database keeps a log at its first read; until then it has none to checkpoint.
    int result = sqlite3_exec(connection->handle(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) {
        result = sqlite3_wal_checkpoint_v2(connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    // Busy: another connection is checkpointing already.
    if (result != SQLITE_OK && result != SQLITE_BUSY) {
        report(util::format("failed to checkpoint library database: {}", sqlite3_errmsg(connection->handle())));
    }
}

int on_commit(void*, sqlite3* db, const char* schema, int wal_pages) {
    const char* file = sqlite3_db_filename(db, schema);
    if (file == nullptr || *file == '\0') return SQLITE_OK;
    {
        std::lock_guard lock(active_mutex);
        if (active != nullptr) {
            active->committed(file, wal_pages);
            return SQLITE_OK;
        }
    }
    if (wal_pages >= kCheckpointPages) checkpoint(file);
    sync_log(file);
    return SQLITE_OK;
}

}  // namespace

BackgroundCommitSync::BackgroundCommitSync() {
    thread_ = util::spawn_or_abort([this] { run(); });
    std::lock_guard lock(active_mutex);
    active = this;
}

BackgroundCommitSync::~BackgroundCommitSync() {
    {
        std::lock_guard lock(active_mutex);
        if (active == this) active = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundCommitSync::committed(const std::filesystem::path& db_path, int wal_pages) {
    {
        std::lock_guard lock(mutex_);
        int& longest = pending_[db_path];
        longest = std::max(longest, wal_pages);
    }
    wake_.notify_one();
}

void BackgroundCommitSync::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // Commits made while a sync runs wait for the next one: one sync covers them all.
        auto due = std::exchange(pending_, {});
        if (due.empty()) return;  // stopping, and nothing left to sync
        lock.unlock();
        for (const auto& [db_path, wal_pages] : due) {
            if (wal_pages >= kCheckpointPages) checkpoint(db_path);
            sync_log(db_path);
        }
        lock.lock();
    }
}

void hand_commits_to_background_sync(sqlite3* db) {
    {
        std::lock_guard lock(active_mutex);
        if (active == nullptr) return;
    }
    if (sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    sqlite3_wal_hook(db, on_commit, nullptr);
}

}  // namespace storage::db
