// Small valid files of every decoded format, made by the tests' own encoders: the seeds of the decoders'
// robustness test and of the mutation fuzzer. Each name is also the file name that gives the extension hint.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/image_fixtures.hpp"

namespace support {

using Maker = std::function<fixtures::Bytes(const fixtures::TempFolder&)>;

const std::vector<std::pair<std::string, Maker>>& fixture_makers();

}  // namespace support
