// The X11 drag layer: drags from other programs (file managers, browsers) reach the window through an XDND proxy
// of our own, so that hovering and dropping files, links and browser images all work. Main thread only.
// Not for Wayland: there SDL's own file drops stay.
#pragma once

#include <memory>

#include "portlatch/src/native_hook.hpp"

namespace platform {

// Installs the layer on the window when SDL runs on X11; none otherwise.
std::unique_ptr<portlatch::NativeEventHook> install_xdnd_drag_layer(SDL_Window* window, portlatch::DragFeed& feed,
                                                                    const portlatch::RepaintRequester& repaint);

}  // namespace platform
