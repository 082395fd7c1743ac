// The check before the window: which environments name a display, when the X display is asked, and the one-line
// message that says what is missing and how to run the program without a screen.
#include "app/display_check.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DisplayCheck, OnlyANamedDisplayThatAnswersOpensTheWindow) {
    struct Case {
        app::DisplayEnvironment environment;
        bool x11_answers;
        bool asks_x11;
        std::string message_start;  // empty: no message, the window may open
    };
    const Case cases[] = {
        {{"", "", ""}, true, false, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set. "},
        {{":0", "", ""}, true, true, ""},
        {{":99", "", ""}, false, true, "cannot open the X display \":99\" that DISPLAY names. "},
        // SDL tries X first and then Wayland; whether the Wayland display answers is left to it.
        {{":99", "wayland-0", ""}, false, false, ""},
        {{"", "wayland-0", ""}, false, false, ""},
        // A driver chosen by name is taken as chosen, a screenless one included.
        {{"", "", "offscreen"}, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.x11_display + "|" + c.environment.wayland_display + "|" + c.environment.video_driver);
        bool asked = false;
        const auto message = app::missing_display(c.environment, [&] {
            asked = true;
            return c.x11_answers;
        });
        EXPECT_EQ(asked, c.asks_x11);
        if (c.message_start.empty()) {
            EXPECT_FALSE(message) << *message;
            continue;
        }
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->starts_with(c.message_start)) << *message;
        EXPECT_NE(message->find("xvfb-run -a moodquilt"), std::string::npos) << *message;
        EXPECT_EQ(message->find('\n'), std::string::npos) << "one line";
    }
}

}  // namespace
