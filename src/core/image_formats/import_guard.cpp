// Turns the exception in flight into the message a failed import shows.
#include "image_formats/import_guard.hpp"

#include <exception>
#include <new>

namespace jobs::import {

std::string current_exception_message() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace jobs::import
