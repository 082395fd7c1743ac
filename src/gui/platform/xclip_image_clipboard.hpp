// The xclip image clipboard plugged into the window-event adapter's clipboard interface, so the adapter itself
// needs none of the application's code.
#pragma once

#include "portlatch/src/clipboard.hpp"

namespace platform {

class XclipImageClipboard final : public portlatch::clipboard::ImageClipboard {
public:
    portlatch::clipboard::ImageReadResult read_image() override;
    std::expected<void, std::string> write_image(const portlatch::RgbaImage& image) override;
};

}  // namespace platform
