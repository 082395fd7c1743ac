// Each step: mark the frame watch, run xdotool to its end, wait for two frames drawn after the mark.
#include "gui_support/window_input.hpp"

namespace gui_support {

// Drives a window with xdotool and holds the test until the program has drawn in response. Every
// action that sends input goes through send, which sets the mark before xdotool starts, so frames
// drawn while it is still running count too. Actions made of several steps stop at the first
// failure and return it.
WindowInput::WindowInput(const VirtualDisplay& display, std::string window, ProcessOptions options)
    : window_(std::move(window)), options_(std::move(options)), frames_(display.name(), window_) {}

::testing::AssertionResult WindowInput::send(std::vector<std::string> arguments, const std::string& what, int frames) {
    frames_.mark();
    arguments.insert(arguments.begin(), "xdotool");
    const auto done = run_to_end(arguments, options_, kLoadedMachineWait);
    if (!done) return ::testing::AssertionFailure() << "xdotool did not end: " << what;
    if (done->exit_status != 0) return ::testing::AssertionFailure() << "xdotool failed: " << what << done->errors;
    if (!frames_.wait_for_frames(frames, kLoadedMachineWait)) {
        return ::testing::AssertionFailure() << "the program drew no frame after " << what;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowInput::move(int x, int y) {
    // X reports no motion for a pointer that stays where it is, so waiting for new frames could
    // run out of time.
    if (pointer_ == std::pair{x, y}) return ::testing::AssertionSuccess();
    auto moved = send({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)},
                      "the pointer moved to " + std::to_string(x) + "," + std::to_string(y));
    // Recorded only on success, so a failed move is sent again next time.
    if (moved) pointer_ = {x, y};
    return moved;
}

::testing::AssertionResult WindowInput::press(int button) {
    return send({"mousedown", std::to_string(button)}, "button " + std::to_string(button) + " pressed");
}

::testing::AssertionResult WindowInput::release(int button) {
    return send({"mouseup", std::to_string(button)}, "button " + std::to_string(button) + " released");
}

::testing::AssertionResult WindowInput::click(int x, int y, int count) {
    if (auto moved = move(x, y); !moved) return moved;
    for (int i = 0; i < count; ++i) {
        // Press and release are sent apart, each with its own wait for frames, so the program can
        // draw between them.
        if (auto pressed = press(1); !pressed) return pressed;
        if (auto released = release(1); !released) return released;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowInput::double_click(int x, int y) {
    if (auto moved = move(x, y); !moved) return moved;
    // The four button changes reach the program one per frame, and the frame after the last sees their effect.
    return send({"click", "--repeat", "2", "--delay", "60", "1"}, "a double click", 5);
}

::testing::AssertionResult WindowInput::wheel(int button, int turns) {
    // X delivers a wheel turn as a button click, by convention 4 for up and 5 for down. Zero turns
    // send nothing and succeed.
    for (int i = 0; i < turns; ++i) {
        if (auto turned = send({"click", std::to_string(button)}, "a turn of the wheel"); !turned) return turned;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowInput::key(const std::string& keys) {
    // Without --window, xdotool types into whichever window has the focus.
    return send({"key", keys}, "the key " + keys);
}

::testing::AssertionResult WindowInput::key_down(const std::string& key) {
    // The key stays down after xdotool ends, so later input is affected until key_up is called.
    return send({"keydown", key}, "the key " + key + " held down");
}

::testing::AssertionResult WindowInput::key_up(const std::string& key) {
    return send({"keyup", key}, "the key " + key + " let go");
}

::testing::AssertionResult WindowInput::type(const std::string& text) {
    return send({"type", "--delay", "40", text}, "typing \"" + text + "\"");
}

}  // namespace gui_support
