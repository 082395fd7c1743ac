// SDL's text clipboard with the in-process fallback, and the plugged-in image clipboard.
#include "portlatch/src/clipboard.hpp"

#include <SDL.h>

namespace portlatch::clipboard {

SystemClipboard::SystemClipboard(std::shared_ptr<ImageClipboard> images)
    : system_(SDL_WasInit(SDL_INIT_VIDEO) != 0), images_(std::move(images)) {}

std::optional<std::string> SystemClipboard::get() {
    if (!system_) return fallback_text_;
    // An image-only clipboard reads as "" with no text flag; that is no text, not an empty text.
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return std::nullopt;
    std::string result(text);
    SDL_free(text);
    return result;
}

void SystemClipboard::set_text(std::string text) {
    if (!system_) {
        fallback_text_ = std::move(text);
        return;
    }
    SDL_SetClipboardText(text.c_str());
}

void SystemClipboard::set_image(const RgbaImage& image) {
    if (!system_ || !images_) return;
    (void)images_->write_image(image);
}

ImageReadResult SystemClipboard::read_image() {
    if (!system_ || !images_) {
        return std::unexpected(ImageReadError{ImageReadError::Kind::unavailable, "no system clipboard"});
    }
    return images_->read_image();
}

}  // namespace portlatch::clipboard
