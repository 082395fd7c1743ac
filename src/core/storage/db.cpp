// Opening the library: the folders, the connection settings and the order of the start-up steps.
#include "storage/db.hpp"
#include "storage/db_files.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>

#include "storage/db_commit_sync.hpp"
#include "storage/db_schema.hpp"
#include "util/format.hpp"

namespace storage::db {

namespace {

using sqlite::Connection;
using sqlite::Row;

constexpr std::string_view kTableExistsQuery = R"sql(SELECT COUNT(*)
             FROM sqlite_master
             WHERE type = 'table'
               AND name = ?1)sql";

constexpr std::string_view kInsertDefaultBoard = R"sql(INSERT INTO boards (
                    id,
                    name,
                    archived,
                    camera_pan_x,
                    camera_pan_y,
                    camera_zoom,
                    canvas_background
                 ) VALUES (1, 'My Board', 0, 0.0, 0.0, 1.0, 'none'))sql";

// Statements with more parameters than this are refused at prepare. Debian's build allows 250000.
constexpr int kMaxVariables = 32766;

util::Status create_folder(const std::filesystem::path& folder, std::string_view message) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return util::fail(util::format(message, error));
    return {};
}

}  // namespace

namespace {

// How long an operation waits for another connection's lock before it fails with "database is locked".
constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Databases whose wal-index this process keeps in memory. SQLite keeps it in "library.db-shm", which it creates
// and grows on a connection's first read; on a full disk that fails, and with it every read. In exclusive locking
// mode SQLite keeps the index in the connection's own memory instead, and connections then take turns on the
// file, so the library still opens and reads. Kept for the process's life: the file lock already keeps other
// programs out.
// The turns are taken here, not left to SQLite's busy wait: two connections that open at once can each take the
// shared lock and then wait for the other's to go, until the busy timeout fails one of them.
class HeapIndexDatabases {
public:
    bool contains(const std::filesystem::path& db_path) {
        std::lock_guard lock(mutex_);
        return turns_.contains(db_path);
    }
    void add(const std::filesystem::path& db_path) {
        std::lock_guard lock(mutex_);
        turns_.try_emplace(db_path);
    }
    // The database's turn, or an empty one when this thread waited past the busy timeout for it (a connection
    // held across a wait on another thread); SQLite's own busy wait decides then, as it would without turns.
    Connection::Turn take_turn(const std::filesystem::path& db_path) {
        std::recursive_timed_mutex* turn = nullptr;
        {
            std::lock_guard lock(mutex_);
            turn = &turns_[db_path];
        }
        Connection::Turn taken(*turn, std::defer_lock);
        if (!taken.try_lock_for(kBusyTimeout)) return {};
        return taken;
    }

private:
    std::mutex mutex_;  // guards turns_; held only to look up or insert
    std::map<std::filesystem::path, std::recursive_timed_mutex> turns_;  // nodes stay put while others are added
};

HeapIndexDatabases& heap_index_databases() {
    static HeapIndexDatabases databases;
    return databases;
}

using LockClock = std::chrono::steady_clock;

// How often a waiting connection tries the lock again, in milliseconds; slept through SQLite's own sleep, as its
// timed wait would.
constexpr int kLockRetryMs = 1;
// How long one try of the favoured thread keeps the others back at most. Its transaction's end takes the claim
// back at once; this only bounds a wait that ends without one (a read that waited).
constexpr auto kFavouredClaim = std::chrono::milliseconds(200);

thread_local bool favoured_thread = false;
// Until when the favoured thread is known to be waiting for a lock, in LockClock ticks since its epoch.
std::atomic<LockClock::rep> favoured_waiting_until{0};

bool favoured_thread_waits(LockClock::time_point now) {
    return favoured_waiting_until.load(std::memory_order_relaxed) > now.time_since_epoch().count();
}

void end_favoured_claim() { favoured_waiting_until.store(0, std::memory_order_relaxed); }

// The favoured thread's transaction got its lock and ends: the others may try again.
int on_favoured_commit(void*) {
    end_favoured_claim();
    return 0;  // the commit goes ahead
}
void on_favoured_rollback(void*) { end_favoured_claim(); }

// Waits for another connection's lock in steps of one millisecond until the busy timeout. SQLite's own timed
// wait sleeps ever longer (up to 100 ms a try), so a connection that waits behind a stream of short writes, the
// window's behind a batch import's commits, kept missing the moments the lock was free and stalled for a second.
// While the favoured thread waits, the others wait on without trying, so the lock goes to it once free.
int wait_for_lock(void*, int attempts) {
    thread_local LockClock::time_point waiting_since;
    auto now = LockClock::now();
    if (attempts == 0) waiting_since = now;
    if (now - waiting_since >= kBusyTimeout) {
        if (favoured_thread) end_favoured_claim();
        return 0;
    }
    if (favoured_thread) {
        favoured_waiting_until.store((now + kFavouredClaim).time_since_epoch().count(), std::memory_order_relaxed);
        sqlite3_sleep(kLockRetryMs);
        return 1;
    }
    do {
        sqlite3_sleep(kLockRetryMs);
        now = LockClock::now();
    } while (favoured_thread_waits(now) && now - waiting_since < kBusyTimeout);
    return 1;
}

bool wal_index_unavailable(int extended_code) {
    return extended_code == SQLITE_IOERR_SHMOPEN || extended_code == SQLITE_IOERR_SHMSIZE ||
           extended_code == SQLITE_IOERR_SHMMAP || (extended_code & 0xff) == SQLITE_FULL;
}

util::Result<Connection> open_connection(const std::filesystem::path& db_path, bool heap_index) {
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    Connection::Turn turn = heap_index ? heap_index_databases().take_turn(db_path) : Connection::Turn{};
    auto opened = Connection::open(db_path, kFlags);
    if (!opened) return util::fail(util::format("failed to open library database: {}", opened.error()));
    opened->hold_turn(std::move(turn));
    sqlite3* db = opened->handle();
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, wait_for_lock, nullptr);
    if (favoured_thread) {
        sqlite3_commit_hook(db, on_favoured_commit, nullptr);
        sqlite3_rollback_hook(db, on_favoured_rollback, nullptr);
    }
    // Debian's SQLite starts every connection with foreign keys off; the schema relies on them.
    if (auto on = opened->exec("PRAGMA foreign_keys = ON"); !on) {
        return util::fail(util::format("failed to open library database: {}", on.error()));
    }
    if (heap_index) {
        if (auto exclusive = opened->exec("PRAGMA locking_mode = EXCLUSIVE"); !exclusive) {
            return util::fail(util::format("failed to open library database: {}", exclusive.error()));
        }
    } else {
        hand_commits_to_background_sync(db);
    }
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxVariables);
    return opened;
}

}  // namespace

void favour_calling_thread_for_locks(bool favoured) { favoured_thread = favoured; }

util::Result<Connection> Library::connection() const {
    const bool heap_index = connections_take_turns();
    auto opened = open_connection(db_path, heap_index);
    if (!opened || heap_index) return opened;
    // The first read makes the wal-index; finding out here lets every operation read on a full disk.
    if (auto read = opened->exec("PRAGMA schema_version"); !read && wal_index_unavailable(sqlite3_extended_errcode(opened->handle()))) {
        heap_index_databases().add(db_path);
        return open_connection(db_path, true);
    }
    return opened;
}

bool Library::connections_take_turns() const { return heap_index_databases().contains(db_path); }

util::Result<Library> Library::initialize(std::filesystem::path root) {
    Library library{root / "originals", root / "thumbs", root / "library.db"};
    if (auto made = create_folder(library.originals_dir, "failed to create originals dir: {}"); !made) {
        return util::fail(std::move(made.error()));
    }
    if (auto made = create_folder(library.thumbs_dir, "failed to create thumbs dir: {}"); !made) {
        return util::fail(std::move(made.error()));
    }
    // Copies of imports that a kill or a failure interrupted before their rows committed.
    if (auto cleared = remove_pending_originals(library.originals_dir); !cleared) {
        return util::fail(std::move(cleared.error()));
    }
    auto connection = library.connection();
    if (!connection) return util::fail(std::move(connection.error()));

    // Whether boards existed before this start decides if an older session's camera moves into board 1.
    auto boards_tables = connection->query_one(kTableExistsQuery, [](const Row& row) { return row.i64(0); }, "boards");
    if (!boards_tables) return util::fail(util::format("failed to inspect {} table: {}", "boards", boards_tables.error()));
    const bool had_boards_table = *boards_tables > 0;

    if (auto created = connection->exec(kSchemaBatch); !created) {
        return util::fail(util::format("failed to initialize database schema: {}", created.error()));
    }
    if (auto done = ensure_columns(*connection, archived_column_steps()); !done) return util::fail(std::move(done.error()));

    auto live_boards =
        connection->query_one("SELECT COUNT(*) FROM boards WHERE archived = 0", [](const Row& row) { return row.i64(0); });
    if (!live_boards) return util::fail(util::format("failed to count boards: {}", live_boards.error()));
    if (*live_boards == 0) {
        if (auto inserted = connection->execute(kInsertDefaultBoard); !inserted) {
            return util::fail(util::format("failed to create default board: {}", inserted.error()));
        }
    }

    if (auto done = ensure_columns(*connection, column_steps()); !done) return util::fail(std::move(done.error()));
    if (auto done = ensure_board_items_board_index(*connection); !done) return util::fail(std::move(done.error()));
    if (auto done = ensure_canvas_stack_items_populated(*connection); !done) return util::fail(std::move(done.error()));
    if (!had_boards_table) {
        if (auto done = migrate_default_board_viewport(*connection); !done) return util::fail(std::move(done.error()));
    }
    return library;
}

}  // namespace storage::db
