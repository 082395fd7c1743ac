// An input effects sink that records every cursor and repaint request, for scripted input frames.
#pragma once

#include <vector>

#include "canvas/interaction_input.hpp"

namespace support {

class RecordingInputEffects : public canvas::interaction::InputEffects {
public:
    void set_cursor(canvas::interaction::CursorIcon cursor) override { cursors.push_back(cursor); }
    void request_repaint_after(double seconds) override { repaints.push_back(seconds); }

    void clear() {
        cursors.clear();
        repaints.clear();
    }

    std::vector<canvas::interaction::CursorIcon> cursors;
    std::vector<double> repaints;
};

}  // namespace support
