// An import worker for tests: records every request it takes, or refuses them all as a worker that is shutting
// down does.
#pragma once

#include <utility>
#include <vector>

#include "jobs/import_request.hpp"

namespace support {

class FakeImportWorker : public jobs::import::ImportRequestSink {
public:
    std::vector<jobs::import::ImportRequest> requests;
    bool shutting_down = false;

    util::Status enqueue(jobs::import::ImportRequest request) override {
        if (shutting_down) return util::fail("import worker is shutting down");
        requests.push_back(std::move(request));
        return {};
    }
};

}  // namespace support
