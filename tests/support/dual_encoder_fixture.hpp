// The semantic-search tests' model: the tiny dual encoder that tools/make_dual_encoder_fixture.py writes, and
// the loopback model hub that serves it. Child processes are started without a shell and ended by the owner.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace support {

// Writes tokenizer.json, onnx/text_model_int8.onnx and onnx/vision_model_int8.onnx into `folder`; false when the
// generator failed (python3-onnx missing, for one).
bool make_dual_encoder_fixture(const std::filesystem::path& folder);

// A small HTTP server on 127.0.0.1 serving `root` as the hub repository `repo` at revision "main", with switches
// for the failure cases (see tests/support/fixture_hub_server.py). Stopped when dropped.
class FixtureHub {
public:
    FixtureHub(const std::filesystem::path& root, const std::string& repo, const std::filesystem::path& work_folder,
               const std::vector<std::string>& switches = {});
    ~FixtureHub();
    FixtureHub(const FixtureHub&) = delete;
    FixtureHub& operator=(const FixtureHub&) = delete;

    bool started() const { return !endpoint_.empty(); }
    const std::string& endpoint() const { return endpoint_; }
    // The request paths in the order the server saw them.
    std::vector<std::string> requests() const;
    void stop();

private:
    pid_t pid_ = -1;
    std::string endpoint_;
    std::filesystem::path log_;
};

}  // namespace support
