// Damage reports with XDamageReportRawRectangles: one notification per drawing request (a few when a request
// covers several rectangles, the last of them without `more`). The program puts each frame on the window with
// one image request, so a notification without `more` is a frame. (With XDamageReportNonEmpty the server stays
// quiet until the damage is subtracted, and a frame drawn before the subtraction would go uncounted.)
#include "gui_support/frame_watch.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <stdexcept>

namespace gui_support {

struct FrameWatch::Connection {
    Display* display = nullptr;
    Damage damage = 0;
    int damage_event_base = 0;
    int draws = 0;

    // Closing the connection frees the damage object; destroying it first would be an error once the program's
    // window is gone, and Xlib's default handler ends the process on errors.
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }

    // Counts the draws whose notifications have arrived.
    void take_events() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != damage_event_base + XDamageNotify) continue;
            if (!reinterpret_cast<const XDamageNotifyEvent&>(event).more) ++draws;
        }
    }
};

FrameWatch::FrameWatch(const std::string& display, const std::string& window)
    : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) throw std::runtime_error("cannot open display " + display);
    int error_base = 0;
    if (!XDamageQueryExtension(connection_->display, &connection_->damage_event_base, &error_base)) {
        throw std::runtime_error("display " + display + " has no DAMAGE extension");
    }
    const auto id = static_cast<Drawable>(std::stoul(window));
    connection_->damage = XDamageCreate(connection_->display, id, XDamageReportRawRectangles);
    XSync(connection_->display, False);
}

FrameWatch::~FrameWatch() = default;

void FrameWatch::mark() {
    // A round trip first: every damage the server reported before this point is in our queue, and is dropped.
    XSync(connection_->display, False);
    connection_->take_events();
    connection_->draws = 0;
}

bool FrameWatch::wait_for_frames(int frames, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        connection_->take_events();
        if (connection_->draws >= frames) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd polled{ConnectionNumber(connection_->display), POLLIN, 0};
        ::poll(&polled, 1, static_cast<int>(std::min<long long>(left, 200)));
    }
}

}  // namespace gui_support
