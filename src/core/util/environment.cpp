// Copies out of getenv's storage, which a later setenv may replace.
#include "util/environment.hpp"

#include <cstdlib>

namespace util {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> non_empty_environment_variable(const char* name) {
    auto value = environment_variable(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace util
