// SDL's text clipboard with the in-process fallback, and reads of the whole clipboard on a thread of their own.
#include "portlatch/src/clipboard.hpp"

#include <SDL.h>

namespace portlatch::clipboard {

SystemClipboard::SystemClipboard(std::shared_ptr<PlatformClipboard> platform)
    : system_(SDL_WasInit(SDL_INIT_VIDEO) != 0), platform_(std::move(platform)) {}

SystemClipboard::~SystemClipboard() {
    cancelled_ = true;
    if (reader_.joinable()) reader_.join();
}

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
    if (platform_ && platform_->write_text(text)) return;
    SDL_SetClipboardText(text.c_str());
}

void SystemClipboard::set_image(const RgbaImage& image) {
    if (!system_ || !platform_) return;
    (void)platform_->write_image(image);
}

void SystemClipboard::start_read(std::function<void()> done) {
    if (reading_) return;
    reading_ = true;
    if (!system_ || !platform_) {
        finished_ = Contents{get(), std::unexpected(ImageReadError{ImageReadError::Kind::unavailable,
                                                                   "no system clipboard"})};
        if (done) done();
        return;
    }
    if (reader_.joinable()) reader_.join();  // its result was taken: it has ended or is about to
    reader_ = std::thread([this, done = std::move(done)] {
        auto contents = platform_->read_contents(cancelled_);
        {
            std::lock_guard lock(mutex_);
            finished_ = std::move(contents);
        }
        if (done) done();
    });
}

std::optional<Contents> SystemClipboard::take_read() {
    if (!reading_) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!finished_) return std::nullopt;
    reading_ = false;
    return std::exchange(finished_, std::nullopt);
}

}  // namespace portlatch::clipboard
