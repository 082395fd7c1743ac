// Commits that do not wait for the disk: a commit reaches the write-ahead log at once, and a thread of
// its own makes it durable (and checkpoints the log) moments later.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

struct sqlite3;

namespace storage::db {

// While it lives, the library connections this process opens commit without syncing the write-ahead log, and
// this object's thread syncs it right after each commit. A commit's sync waits for every file the machine is
// writing and holds the database's write lock meanwhile: during a large import each import's commit held it for
// a quarter of a second, and the window's commit of a moved picture stalled a frame behind it, or behind its own
// sync. Now no connection waits for the disk while it holds the lock, and the window never does. What a commit
// wrote is in the system's cache at once: a crash of this process loses nothing, and only a power cut in the
// moments before the sync can take the last changes back, never half of one (the log's checksums end it at the
// last whole commit). One lives at a time; it must outlive the threads that write through it, and it syncs what
// is pending before it goes. A connection that commits after it has gone syncs at commit itself.
class BackgroundCommitSync {
public:
    BackgroundCommitSync();
    ~BackgroundCommitSync();
    BackgroundCommitSync(const BackgroundCommitSync&) = delete;
    BackgroundCommitSync& operator=(const BackgroundCommitSync&) = delete;

    // Called by a connection's commit: `wal_pages` is the length of the database's log after it.
    void committed(const std::filesystem::path& db_path, int wal_pages);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::filesystem::path, int> pending_;  // database → longest log seen since its last sync
    bool stopping_ = false;
    std::thread thread_;
};

// Sets up a connection just opened: while a `BackgroundCommitSync` lives, its commits no longer sync and are
// handed to that object; otherwise, or when the connection refuses the setting, it syncs at commit as before.
void hand_commits_to_background_sync(sqlite3* db);

}  // namespace storage::db
