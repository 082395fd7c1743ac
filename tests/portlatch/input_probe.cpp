// Test-only program on the window shell: one ImGui button filling most of the window, and one line on standard
// output per input event, click, dropped file and button click, so window tests can drive it with xdotool and
// read what arrived. Its first line is "ready X Y" with the button's centre in window coordinates.
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "portlatch/src/shell.hpp"

namespace {

// Prints what a frame's input holds, then draws the button, so a line for an event comes before
// the "button-clicked" that the same frame may cause. The "ready" line follows the first drawing
// of the button, and ready_ keeps it from being repeated. Standard output is the whole interface
// to the tests, which match these lines by prefix, so a change of wording or order changes what
// they see.
class Probe final : public portlatch::App {
public:
    void ui(portlatch::Frame& frame) override {
        for (const auto& e : frame.input.events) print(e);
        for (const auto& click : frame.input.clicks) {
            std::printf("click %d double=%d\n", static_cast<int>(click.button), click.double_click ? 1 : 0);
        }
        for (const auto& dropped : frame.input.dropped_files) {
            // A drop without a path is dropped text, and its content is in name.
            if (dropped.path) {
                std::printf("dropped-file %s\n", dropped.path->c_str());
            } else {
                std::printf("dropped-text %s\n", dropped.name.c_str());
            }
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // The ImGui window starts at (0, 0) and fills the display, so positions inside it are also
        // window coordinates.
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorPos(ImVec2(100, 100));
        if (ImGui::Button("Probe", ImVec2(300, 200))) std::printf("button-clicked\n");
        ImGui::End();
        if (!ready_) {
            ready_ = true;
            // The button's corner (100, 100) plus half its size (300, 200) gives 250 and 200.
            // These numbers must change with the layout above.
            std::printf("ready %d %d\n", 250, 200);
        }
        // Output to a pipe is block buffered, so without a flush a waiting test would not see the
        // line in time.
        std::fflush(stdout);
    }

private:
    static int flag(bool value) { return value ? 1 : 0; }

    // Event types without a branch here print nothing.
    void print(const portlatch::Event& e) {
        namespace ev = portlatch::event;
        if (const auto* key = std::get_if<ev::Key>(&e)) {
            std::printf("key %d %s repeat=%d ctrl=%d shift=%d alt=%d\n", static_cast<int>(key->key),
                        key->pressed ? "down" : "up", flag(key->repeat), flag(key->modifiers.ctrl),
                        flag(key->modifiers.shift), flag(key->modifiers.alt));
        } else if (const auto* text = std::get_if<ev::Text>(&e)) {
            std::printf("text %s\n", text->text.c_str());
        } else if (const auto* paste = std::get_if<ev::Paste>(&e)) {
            // The length comes first, so an empty paste still gives a recognisable line, "paste 0
            // " with its trailing space.
            std::printf("paste %zu %s\n", paste->text.size(), paste->text.c_str());
        } else if (std::holds_alternative<ev::Copy>(e)) {
            std::printf("copy\n");
        } else if (std::holds_alternative<ev::Cut>(e)) {
            std::printf("cut\n");
        } else if (const auto* button = std::get_if<ev::PointerButton>(&e)) {
            std::printf("pointer-button %d %s\n", static_cast<int>(button->button), button->pressed ? "down" : "up");
        } else if (const auto* focus = std::get_if<ev::WindowFocused>(&e)) {
            std::printf("focus %d\n", flag(focus->focused));
        }
    }

    bool ready_ = false;
};

}  // namespace

int main() {
    portlatch::NativeOptions options;
    options.viewport.title = "portlatch probe";
    options.viewport.inner_size = portlatch::Vec2{640, 480};
    auto outcome = portlatch::run_native("portlatch probe", std::move(options), [](portlatch::CreationContext&) {
        return std::expected<std::unique_ptr<portlatch::App>, std::string>(std::make_unique<Probe>());
    });
    if (!outcome) {
        // Errors go to standard error, which keeps standard output for the lines the tests read.
        std::fprintf(stderr, "Error: %s\n", outcome.error().c_str());
        return 1;
    }
    return 0;
}
