// Our model-hub client: fetches one file of a hub repository into a per-user cache and returns its local path.
// Each download goes to an exclusive temporary name in the cache folder, is checked, and only then renamed into
// place, so an interrupted or truncated transfer never leaves a file that a later start would accept.
// Blocking; called from the index worker only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace semantic_search::model {

struct HubConfig {
    std::string endpoint = "https://huggingface.co";
    std::filesystem::path cache_folder;  // files land at {cache_folder}/{repo}/{revision}/{path}
    std::string revision = "main";
    long connect_timeout_seconds = 10;
    // A transfer slower than this many bytes per second for the whole window fails instead of hanging.
    long low_speed_bytes_per_second = 1024;
    long low_speed_window_seconds = 30;
};

// The endpoint from MOODQUILT_MODEL_HUB_ENDPOINT and the cache folder from MOODQUILT_MODEL_CACHE, else
// $XDG_CACHE_HOME/moodquilt/models, else ~/.cache/moodquilt/models. Fails when no folder can be named.
util::Result<HubConfig> hub_config_from_environment();

// Checks a downloaded file before it is accepted; the error says what is wrong with it.
using DownloadCheck = std::function<util::Status(const std::filesystem::path&)>;

// The cached file when present (regular, not empty); otherwise downloads
// {endpoint}/{repo}/resolve/{revision}/{path}, following http and https redirects only. A file of more than
// `max_bytes` (declared or counted while it streams) fails with "larger than {max_bytes} bytes" and leaves nothing.
util::Result<std::filesystem::path> fetch_hub_file(const HubConfig& config, std::string_view repo,
                                                   std::string_view path, std::uint64_t max_bytes,
                                                   const DownloadCheck& check);

}  // namespace semantic_search::model
