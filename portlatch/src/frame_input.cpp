// Queries over one frame's ordered events, and the click tracker that reports clicks on the release.
#include "portlatch/src/frame_input.hpp"

#include <cmath>

namespace portlatch {

namespace {

// Answers questions about one frame by scanning its events in order, and pairs presses with
// releases to make clicks. The queries keep no state: each call walks `events` or `clicks` again,
// so asking twice gives the same answer. ClickTracker does carry state per button across calls:
// press records place and time, move and release mark drags, and release decides whether a Click
// results. Moves must be fed in between the two, or a drag that returns to its start would count
// as a click.
template <class T>
const T* as(const Event& event) {
    return std::get_if<T>(&event);
}

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

float wheel_points(const event::Wheel& wheel, float amount) {
    return wheel.unit == WheelUnit::line ? amount * kPointsPerWheelLine : amount;
}

}  // namespace

bool FrameInput::key_pressed(Key key, Modifiers wanted, bool include_repeats) const {
    for (const auto& e : events) {
        const auto* k = as<event::Key>(e);
        // The event's own modifiers are compared, so Ctrl+T still matches when Ctrl comes up later
        // in the same batch.
        if (k && k->key == key && k->pressed && (include_repeats || !k->repeat) && k->modifiers.matches(wanted)) {
            return true;
        }
    }
    return false;
}

bool FrameInput::key_pressed_any_modifiers(Key key) const {
    for (const auto& e : events) {
        const auto* k = as<event::Key>(e);
        if (k && k->key == key && k->pressed && !k->repeat) return true;
    }
    return false;
}

std::optional<Vec2> FrameInput::interaction_position() const {
    if (pointer_position) return pointer_position;
    std::optional<Vec2> last;
    // Later events overwrite earlier ones: a move to (10, 10) and then a release at (12, 10) give
    // (12, 10). PointerGone is ignored, so it does not erase the result.
    for (const auto& e : events) {
        if (const auto* moved = as<event::PointerMoved>(e)) last = moved->position;
        if (const auto* button = as<event::PointerButton>(e)) last = button->position;
    }
    return last;
}

bool FrameInput::any_press() const {
    for (const auto& e : events) {
        const auto* b = as<event::PointerButton>(e);
        if (b && b->pressed) return true;
    }
    return false;
}

bool FrameInput::pressed(PointerButton button) const {
    for (const auto& e : events) {
        const auto* b = as<event::PointerButton>(e);
        if (b && b->pressed && b->button == button) return true;
    }
    return false;
}

bool FrameInput::released(PointerButton button) const {
    for (const auto& e : events) {
        const auto* b = as<event::PointerButton>(e);
        if (b && !b->pressed && b->button == button) return true;
    }
    return false;
}

bool FrameInput::clicked(PointerButton button) const {
    for (const auto& click : clicks) {
        if (click.button == button) return true;
    }
    return false;
}

bool FrameInput::double_clicked(PointerButton button) const {
    for (const auto& click : clicks) {
        if (click.button == button && click.double_click) return true;
    }
    return false;
}

std::string FrameInput::typed_text() const {
    std::string text;
    for (const auto& e : events) {
        if (const auto* t = as<event::Text>(e)) text += t->text;
    }
    return text;
}

float FrameInput::zoom_delta() const {
    float factor = 1;
    for (const auto& e : events) {
        if (const auto* zoom = as<event::Zoom>(e)) factor *= zoom->factor;
        const auto* wheel = as<event::Wheel>(e);
        if (wheel && (wheel->modifiers.ctrl || wheel->modifiers.command)) {
            // Amounts add up inside the exponent: one line up gives exp(40 / 200), about 1.22, and
            // one line back down returns the product to about 1.
            factor *= std::exp(wheel_points(*wheel, wheel->delta.y) / kWheelZoomPointsPerE);
        }
    }
    return factor;
}

Vec2 FrameInput::translation_delta() const {
    Vec2 total;
    for (const auto& e : events) {
        const auto* wheel = as<event::Wheel>(e);
        // The same test as in zoom_delta, inverted, so that one wheel event never both zooms and
        // pans.
        if (!wheel || wheel->modifiers.ctrl || wheel->modifiers.command) continue;
        const float x = wheel_points(*wheel, wheel->delta.x);
        const float y = wheel_points(*wheel, wheel->delta.y);
        // Page-like: the content follows the wheel. With Shift the vertical amount scrolls sideways.
        if (wheel->modifiers.shift) {
            // One line up with Shift adds 40 to x and leaves y alone.
            total.x += -x + y;
        } else {
            total.x += -x;
            total.y += y;
        }
    }
    return total;
}

const event::Screenshot* FrameInput::screenshot() const {
    for (const auto& e : events) {
        // The pointer leads into `events` and dangles once that vector is changed or destroyed.
        if (const auto* shot = as<event::Screenshot>(e)) return shot;
    }
    return nullptr;
}

void ClickTracker::press(PointerButton button, Vec2 position, double time) {
    auto& state = buttons_[static_cast<std::size_t>(button)];
    state.down = true;
    state.dragged = false;
    state.press_position = position;
    state.press_time = time;
    // Decided at the press and measured from press to press, limits included: with 0.30 s, presses
    // at 1.00 and 1.25 pair up, while 1.00 and 1.35 do not.
    state.second_press = state.last_click_press_time &&
                         time - *state.last_click_press_time <= settings_.double_click_time &&
                         distance(position, state.last_click_press_position) <= settings_.double_click_max_distance;
}

void ClickTracker::move(Vec2 position) {
    for (auto& state : buttons_) {
        // Once set, the mark lasts until the next press, even if the pointer comes back. A
        // distance exactly at the threshold is still no drag.
        if (state.down && distance(position, state.press_position) > settings_.drag_threshold) state.dragged = true;
    }
}

std::optional<Click> ClickTracker::release(PointerButton button, Vec2 position) {
    auto& state = buttons_[static_cast<std::size_t>(button)];
    // A release with no press on record, such as one after cancel(), makes no click.
    if (!state.down) return std::nullopt;
    state.down = false;
    // The release may lie farther out than the last reported move, so its position is tested too.
    if (distance(position, state.press_position) > settings_.drag_threshold) state.dragged = true;
    if (state.dragged) {
        // A drag breaks the pair: click, drag, click gives two single clicks.
        state.last_click_press_time.reset();
        return std::nullopt;
    }
    const bool double_click = state.second_press;
    if (double_click) {
        state.last_click_press_time.reset();  // a third click starts a new pair
    } else {
        state.last_click_press_time = state.press_time;
        state.last_click_press_position = state.press_position;
    }
    return Click{button, position, double_click};
}

void ClickTracker::cancel() {
    for (auto& state : buttons_) {
        // `dragged` and `second_press` can stay as they are, since the next press overwrites both.
        state.down = false;
        state.last_click_press_time.reset();
    }
}

}  // namespace portlatch
