// ONNX Runtime loaded at run time, and owners for the objects it hands out. A missing or unusable library is an
// error for the semantic search only: nothing else in the program links or loads it.
// The runtime is loaded once per process, on first use from any thread, and never unloaded; its environment is
// shared by every session. Owners release their object on the thread that drops them.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "semantic_search/model/ort_api.hpp"
#include "util/result.hpp"

namespace semantic_search::model::ort {

template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

class Runtime {
public:
    // The process's runtime, loaded from the first of `library_candidates()` that opens. The outcome of the first
    // call (a failure too) is kept for the life of the process.
    static util::Result<const Runtime*> instance();

    // Loads the library from the first path that opens, checks its version and creates an environment. The
    // runtime is never released (the library stays loaded), so each success costs one library handle.
    static util::Result<const Runtime*> load_from(std::span<const std::filesystem::path> candidates);

    // Beside the running executable, then the build's copy.
    static std::vector<std::filesystem::path> library_candidates();

    const Functions& api() const { return api_; }
    const std::string& version() const { return version_; }

    // Nothing for a null status; otherwise the runtime's message, with the status released.
    util::Status check(OrtStatus* status) const;

    util::Result<Owned<OrtSessionOptions>> session_options(int intra_op_threads) const;
    util::Result<Owned<OrtSession>> session(const std::filesystem::path& model, const OrtSessionOptions& options) const;
    util::Result<std::vector<std::string>> output_names(const OrtSession& session) const;
    util::Result<Owned<OrtMemoryInfo>> cpu_memory_info() const;
    // A tensor over the caller's buffer, which must outlive the value.
    util::Result<Owned<OrtValue>> tensor(const OrtMemoryInfo& memory, void* data, std::size_t data_bytes,
                                         std::span<const std::int64_t> shape, ElementType type) const;
    // Runs a session with one input, asking for one output.
    util::Result<Owned<OrtValue>> run(OrtSession& session, const char* input_name, const OrtValue& input,
                                      const char* output_name) const;
    // All values of a float tensor in memory order.
    util::Result<std::vector<float>> floats_of(OrtValue& value) const;

private:
    Runtime() = default;

    Functions api_;
    std::string version_;
    OrtEnv* env_ = nullptr;
};

// The intra-op thread count of both sessions: every processor but one, so indexing leaves a core for the window.
int intra_op_threads();

}  // namespace semantic_search::model::ort
