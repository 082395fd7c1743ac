// Measures the status line in window captures against the text the test expects.
#include "gui_support/status_line_probe.hpp"

#include <cmath>
#include <vector>

#include "gui_support/headless.hpp"
#include "gui_support/processes.hpp"
#include "theme.hpp"
#include "ui_kit.hpp"

namespace gui_support {

// Tells whether the status line shows a given text by comparing widths. One pixel row of a capture
// is split into runs of the fill colour, and the second run is taken as the status line; the
// expected width is the fitted text's plus 16. status_line_shows works that out once, then
// captures repeatedly until the two agree, counting a failed capture as width 0.
std::uint32_t status_line_width(const Picture& picture) {
    const Rgb fill{0x22, 0x21, 0x1F};
    const std::uint32_t y = picture.height - 16 - 4;
    std::vector<std::uint32_t> runs;
    std::uint32_t run = 0;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
        if (near(picture.at(x, y), fill, 2)) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    // A run that reaches the right edge has no other pixel after it to end it.
    if (run > 0) runs.push_back(run);
    // Runs of 20 and 180 give 180; a single run gives 0.
    return runs.size() >= 2 ? runs[1] : 0;
}

float expected_status_line_width(const std::string& status) {
    HeadlessContext imgui(true);
    const std::string shown = ui_kit::fit_one_line(status, 4096, theme::TextStyle::small);
    return ui_kit::text_size(theme::TextStyle::small, shown).x + 16;
}

::testing::AssertionResult status_line_shows(const std::function<std::optional<Picture>()>& capture,
                                             const std::string& status) {
    const float expected = expected_status_line_width(status);
    std::uint32_t width = 0;
    const bool shown = eventually([&] {
        const auto picture = capture();
        width = picture ? status_line_width(*picture) : 0;
        return std::fabs(static_cast<float>(width) - expected) <= 3.0f;
    });
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the status line is " << width << " wide; \"" << status << "\" takes "
                                         << expected;
}

}  // namespace gui_support
