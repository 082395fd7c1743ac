// A window that answers the adapter's queries from plain fields and records every command, so the translation
// between points, window coordinates and viewport information is tested without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "portlatch/src/window.hpp"

namespace gui_support {

// Stands in for a real window with two separate halves: queries read public fields that a test may
// set, and commands append a text line to calls. Most commands leave the fields alone, so a test
// changes the field itself to play the window system's answer. The exceptions are set_minimized,
// which updates its field at once, and set_size, which does so while applies_size is true. Since
// the lines are kept in call order, a test can check the sequence as well as the content.
class FakeWindow final : public portlatch::Window {
public:
    portlatch::IntSize window_size{960, 640};
    // Independent of window_size, and set_size leaves it unchanged. Equal sizes mean one pixel per
    // window unit; a drawable of 1920x1280 on the default window would mean two.
    portlatch::IntSize drawable{960, 640};
    std::optional<portlatch::IntPoint> window_position = portlatch::IntPoint{0, 0};
    // Empty by default, so the adapter sees a window whose borders are not known until a test
    // fills this in.
    std::optional<portlatch::Borders> window_borders;
    std::optional<portlatch::IntRect> display{portlatch::IntRect{0, 0, 1920, 1080}};
    std::string window_title = "MoodQuilt";
    bool is_minimized = false;
    bool is_maximized = false;
    bool is_fullscreen = false;
    bool is_focused = true;
    // When false, set_size is still recorded but size() keeps the old value, like a window system
    // that delays or refuses the request.
    bool applies_size = true;  // set_size takes effect at once

    // Every command, as a line such as "set_size 2x400" or "set_cursor 2".
    std::vector<std::string> calls;
    // Counts by prefix, so "set_cursor" also matches "set_cursor_visible 1". A trailing space, as
    // in "set_cursor ", restricts it to the one command. An empty prefix counts all the lines.
    int count(const std::string& prefix) const {
        int n = 0;
        // Searching backwards from position 0 can match at the start alone, and the comparison
        // adds 1 or 0.
        for (const auto& call : calls) n += call.rfind(prefix, 0) == 0;
        return n;
    }

    portlatch::IntSize size() const override { return window_size; }
    portlatch::IntSize drawable_size() const override { return drawable; }
    std::optional<portlatch::IntPoint> position() const override { return window_position; }
    std::optional<portlatch::Borders> borders() const override { return window_borders; }
    std::optional<portlatch::IntRect> display_bounds() const override { return display; }
    std::string title() const override { return window_title; }
    bool minimized() const override { return is_minimized; }
    bool maximized() const override { return is_maximized; }
    bool fullscreen() const override { return is_fullscreen; }
    bool focused() const override { return is_focused; }

    // Recorded without touching window_title, so title() goes on returning the old text.
    void set_title(const std::string& title) override { record("set_title " + title); }
    void set_size(portlatch::IntSize size) override {
        // The line is written before the size is applied, whether or not it takes effect.
        record("set_size " + text(size));
        if (applies_size) window_size = size;
    }
    void set_minimum_size(std::optional<portlatch::IntSize> size) override {
        // Removing the limit is recorded as "none", which keeps it distinct from a limit of 0x0.
        record("set_minimum_size " + (size ? text(*size) : "none"));
    }
    void set_maximum_size(std::optional<portlatch::IntSize> size) override {
        record("set_maximum_size " + (size ? text(*size) : "none"));
    }
    void set_position(portlatch::IntPoint p) override { record("set_position " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    void set_minimized(bool on) override {
        record(std::string("set_minimized ") + (on ? "1" : "0"));
        // Unlike the maximized and fullscreen commands, this one shows in the matching query right
        // away.
        is_minimized = on;
    }
    // is_maximized stays as it was, so a test that needs the window to obey sets the field itself.
    void set_maximized(bool on) override { record(std::string("set_maximized ") + (on ? "1" : "0")); }
    void set_fullscreen(bool on) override { record(std::string("set_fullscreen ") + (on ? "1" : "0")); }
    void set_always_on_top(bool on) override { record(std::string("set_always_on_top ") + (on ? "1" : "0")); }
    void set_visible(bool on) override { record(std::string("set_visible ") + (on ? "1" : "0")); }
    void set_resizable(bool on) override { record(std::string("set_resizable ") + (on ? "1" : "0")); }
    void set_decorated(bool on) override { record(std::string("set_decorated ") + (on ? "1" : "0")); }
    // The width is the one part of the icon that is kept, enough to tell icons of different sizes
    // apart.
    void set_icon(const portlatch::IconData& icon) override { record("set_icon " + std::to_string(icon.width)); }
    void raise() override { record("raise"); }
    void request_attention(portlatch::UserAttention a) override {
        // The enum is written as its number, so reordering UserAttention would change the recorded
        // lines.
        record("request_attention " + std::to_string(static_cast<int>(a)));
    }
    void warp_pointer(portlatch::IntPoint p) override { record("warp_pointer " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    void set_grab(bool on) override { record(std::string("set_grab ") + (on ? "1" : "0")); }
    void set_cursor(portlatch::SystemCursor cursor) override {
        // Also the enum's number: the text depends on the order in which SystemCursor declares its
        // values.
        record("set_cursor " + std::to_string(static_cast<int>(cursor)));
    }
    void set_cursor_visible(bool on) override { record(std::string("set_cursor_visible ") + (on ? "1" : "0")); }
    void set_text_input(bool on) override { record(std::string("set_text_input ") + (on ? "1" : "0")); }
    void set_text_input_rect(portlatch::IntRect r) override {
        // Order is x, y, width, height: a rectangle at (10, 20) of 1 by 16 gives
        // "set_text_input_rect 10,20,1,16".
        record("set_text_input_rect " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
               "," + std::to_string(r.height));
    }
    // The address is noted and nothing is opened.
    void open_url(const std::string& url) override { record("open_url " + url); }

private:
    static std::string text(portlatch::IntSize size) {
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    }
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    void record(std::string call) { calls.push_back(std::move(call)); }
#pragma GCC diagnostic pop
};

}  // namespace gui_support
