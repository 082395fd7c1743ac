// The process's environment variables, read in one place so that "unset" and "set but empty" are told apart the
// same way everywhere. Not for writing them: nothing here calls setenv.
#pragma once

#include <optional>
#include <string>

namespace util {

// The variable's value; none when it is not set. An empty value is a value (an empty library root is valid).
std::optional<std::string> environment_variable(const char* name);

// The variable's value when it holds something; none when it is unset or empty, for settings where an empty
// value means "not configured".
std::optional<std::string> non_empty_environment_variable(const char* name);

}  // namespace util
