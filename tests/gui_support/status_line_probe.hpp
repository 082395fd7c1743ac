// The status line as a window test sees it: the width of its backing in a capture of the window, compared with the
// width a given text takes in the theme's fonts. Texts of different lengths tell apart this way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui_support/screenshot_file.hpp"

namespace gui_support {

// The status line's backing, one pixel row inside its bottom padding: the runs of its fill along that row are the
// reopen chip's and then the status line's. Returns the status line's run length, or 0 without one.
std::uint32_t status_line_width(const Picture& picture);

// The width the status line takes for `status` in the theme's fonts: the fitted text and its padding.
float expected_status_line_width(const std::string& status);

// Captures until the status line takes the width of `status` (within 3 pixels), or the loaded machine's wait ends.
::testing::AssertionResult status_line_shows(const std::function<std::optional<Picture>()>& capture,
                                             const std::string& status);

}  // namespace gui_support
