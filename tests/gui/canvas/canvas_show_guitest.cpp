// canvas::show in a headless ImGui context, read from ImDrawData: the layers' commands with the image pass callback
// and the reset after it, strokes, rounded shapes and grid lines at exact coordinates, text rows and the shimmer
// clipped, and blocked input ending the gestures in progress.
#include "canvas/canvas_show.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "canvas/canvas.hpp"
#include "canvas/image_pass_gl.hpp"
#include "canvas/render_draw_list.hpp"
#include "canvas/render_svg.hpp"
#include "gui_support/headless.hpp"
#include "portlatch/src/frame_input.hpp"
#include "support/canvas_fixtures.hpp"
#include "support/fake_text_layouter.hpp"
#include "support/fake_texture_factory.hpp"
#include "support/recording_input_effects.hpp"

namespace {

using canvas::geometry::Point;
using canvas::geometry::Rect;

// Starts inside out, so the first vertex sets all four sides. A box that no vertex reached stays
// inverted and equals no real rectangle.
struct Box {
    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
    // ImGui normalises stroke directions with an approximate inverse square root: a few ulps off.
    bool operator==(const Box& o) const {
        auto close = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
        return close(min_x, o.min_x) && close(min_y, o.min_y) && close(max_x, o.max_x) && close(max_y, o.max_y);
    }
};

// GoogleTest prints both boxes with this when a comparison fails; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.min_x << ", " << b.min_y << ")-(" << b.max_x << ", " << b.max_y << ")";
}

// The vertices that a command's indices use.
Box command_box(const ImDrawList& list, const ImDrawCmd& command) {
    Box box;
    // ElemCount counts indices, three to a triangle. Vertices shared by triangles are visited more
    // than once, which does not change a minimum or maximum.
    for (unsigned i = 0; i < command.ElemCount; ++i) {
        // An index is relative to the command's VtxOffset, and the command's own indices start at
        // IdxOffset; leaving out either would read another command's shape.
        const ImDrawVert& v = list.VtxBuffer[static_cast<int>(command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + i)])];
        box.min_x = std::min(box.min_x, v.pos.x);
        box.min_y = std::min(box.min_y, v.pos.y);
        box.max_x = std::max(box.max_x, v.pos.x);
        box.max_y = std::max(box.max_y, v.pos.y);
    }
    return box;
}

class CanvasShow : public ::testing::Test {
protected:
    // Declared first, so the ImGui context exists before the members below are built and is
    // destroyed after them.
    gui_support::HeadlessContext imgui;
    support::FakeTextLayouter layouter;
    support::FakeTextureFactory textures;
    canvas::render::SvgRasterCache svg_rasters;
    support::RecordingInputEffects effects;
    portlatch::FrameInput input;
    canvas::ImagePassResources pass;  // makes no GL object until a pass is drawn
    canvas::CanvasState state;
    Rect canvas_rect{{0, 0}, {960, 640}};

    // The pan is minus half the canvas size, 960 / 2 and 640 / 2. World and screen coordinates
    // then agree, and tests can use one set of numbers for both. A change to canvas_rect needs a
    // matching change here.
    CanvasShow() { state.pan = {-480, -320}; }  // world origin at the canvas's top-left corner

    // One frame with `body` inside a full-window ImGui window; returns that window's draw list.
    const ImDrawList& frame(const std::function<void(canvas::Ui&)>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        // No padding and no border, so the window's clip rectangle is the whole display.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        // The list has to be fetched between Begin and End, while this window is the current one.
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Plain geometry: without anti-aliasing a stroke's vertices are exactly its outline.
        list->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                         ImDrawListFlags_AntiAliasedFill);
        // The last two values are one pixel per point and the largest texture side.
        canvas::Ui ui{ImGui::GetCurrentContext(), list, input, layouter, textures, svg_rasters, effects, 1.0f, 4096};
        body(ui);
        ImGui::End();
        ImGui::PopStyleVar(2);
        // Render closes the frame and fills the draw data that draw_list searches. The returned
        // list belongs to ImGui and is overwritten by the next frame, so a test must read it
        // before drawing again.
        ImGui::Render();
        return *list;
    }
    canvas::render::CanvasPaintStats show(bool blocked = false) {
        canvas::render::CanvasPaintStats stats;
        // The canvas rectangle is passed for both rectangle arguments, so nothing covers part of
        // the canvas.
        frame([&](canvas::Ui& ui) { stats = canvas::show(ui, canvas_rect, canvas_rect, state, &pass, blocked); });
        return stats;
    }
    const ImDrawList& draw_list() const {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i) {
            // The window is found by the name given to Begin. The null check comes first because a
            // std::string must not be built from a null pointer.
            if (data->CmdLists[i]->_OwnerName && std::string(data->CmdLists[i]->_OwnerName) == "canvas") {
                return *data->CmdLists[i];
            }
        }
        throw std::runtime_error("no canvas window");
    }
};

TEST_F(CanvasShow, LayersWithThePassCallbackOnceThenTheResetThenTheMeshes) {
    auto& native = support::push_image(state, {.id = 1, .x = 100, .y = 100});
    // The handle carries a made-up texture number, 42. That is enough here, as the test looks at
    // where the pass callback sits in the list and does not call it.
    native.texture = {canvas::CanvasTexture::Native{
        canvas::render::NativeTextureHandle::from_registered_texture(42, 8, 8, 42, {})}};
    auto& mesh = support::push_image(state, {.id = 2, .x = 300, .y = 100});
    mesh.texture = {canvas::CanvasTexture::Gui{*textures.upload("m", 1, 1, std::vector<std::uint8_t>(4, 1))}};
    // The mesh command is recognised by this texture id; every other drawn command counts as
    // shapes.
    const std::uint64_t mesh_texture = std::get<canvas::CanvasTexture::Gui>(mesh.texture.value).texture.id();
    const auto stats = show();
    EXPECT_EQ(stats.groups, 1u);

    const ImDrawList& list = draw_list();
    std::vector<std::string> kinds;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        // ImGui's reset is a special non-null callback value, so it has to be tested before the
        // general callback case or it would be counted as a pass.
        if (command.UserCallback == ImDrawCallback_ResetRenderState) {
            kinds.push_back("reset");
        } else if (command.UserCallback) {
            kinds.push_back("pass");
        } else if (command.ElemCount > 0) {
            // Commands without a callback and without elements draw nothing and are left out of
            // the sequence.
            kinds.push_back(reinterpret_cast<std::uintptr_t>(command.TextureId) == mesh_texture ? "mesh" : "shapes");
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"shapes", "pass", "reset", "mesh"}));
    const ImDrawCmd& first = list.CmdBuffer[0];
    // The first index leads to the first vertex drawn, whose colour is that of the bottommost
    // shape.
    EXPECT_EQ(list.VtxBuffer[static_cast<int>(list.IdxBuffer[static_cast<int>(first.IdxOffset)])].col,
              IM_COL32(0x0A, 0x0A, 0x0A, 255))
        << "the canvas fill comes first";
    for (const ImDrawCmd& command : list.CmdBuffer) {
        if (command.UserCallback && command.UserCallback != ImDrawCallback_ResetRenderState) {
            // ClipRect holds left, top, right and bottom in x, y, z and w, so x and z are the
            // canvas's left and right edges.
            EXPECT_EQ(command.ClipRect.x, 0.0f);
            EXPECT_EQ(command.ClipRect.z, 960.0f) << "the pass is clipped to the canvas";
        }
    }
}

TEST_F(CanvasShow, StrokesAndGridLinesLieExactlyWhereThePaintingPutsThem) {
    const Rect r{{10, 10}, {30, 20}};
    const ImDrawList& list = frame([&](canvas::Ui& ui) {
        canvas::render::DrawListPainter painter(*ui.draw_list, nullptr);
        canvas::render::stroke_rect_outside(painter, r, 2.0f, canvas::render::kOutline);
        // ImGui merges neighbouring shapes with the same texture and clip into one command.
        // Starting a new command after each shape keeps their boxes apart.
        ui.draw_list->AddDrawCmd();
        canvas::render::stroke_rect_inside(painter, r, 2.0f, canvas::render::kOutline);
        ui.draw_list->AddDrawCmd();
        const std::array<Point, 4> quad{{{50, 50}, {70, 50}, {70, 60}, {50, 60}}};
        painter.stroke_closed_path(quad, 1.0f, canvas::render::kOutline);
        ui.draw_list->AddDrawCmd();
        painter.stroke_segment({100.5f, 0}, {100.5f, 40}, 0.45f, canvas::render::kOutline);
    });
    std::vector<Box> boxes;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        if (command.ElemCount > 0) boxes.push_back(command_box(list, command));
    }
    ASSERT_EQ(boxes.size(), 4u);
    // The 2-point stroke grows the rectangle on each side: 10 - 2 = 8, 30 + 2 = 32 and 20 + 2 =
    // 22.
    EXPECT_EQ(boxes[0], (Box{8, 8, 32, 22})) << "outside: the stroke's inner edge is the rectangle";
    EXPECT_EQ(boxes[1], (Box{10, 10, 30, 20})) << "inside: its outer edge is the rectangle";
    // Half of the 1-point width lies on either side of the path: 50 - 0.5 = 49.5 and 70 + 0.5 =
    // 70.5.
    EXPECT_EQ(boxes[2], (Box{49.5f, 49.5f, 70.5f, 60.5f})) << "centred on the outline";
    // Half of 0.45 is 0.225, so the line spans 100.5 - 0.225 to 100.5 + 0.225. ImGui's own AddLine
    // would shift both ends by half a point.
    EXPECT_EQ(boxes[3], (Box{100.275f, 0, 100.725f, 40})) << "no half-point offset added to a grid line";
}

TEST_F(CanvasShow, RoundedShapesLieOnTheirRectangleAndTextRowsAreClippedWithinTheCanvasClip) {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const ImDrawList& list = frame([&](canvas::Ui& ui) {
        canvas::render::DrawListPainter painter(*ui.draw_list, nullptr, font);
        painter.fill_rounded_rect({{10, 10}, {50, 40}}, 8.0f, canvas::render::kOutline);
        ui.draw_list->AddDrawCmd();
        // A width of 4 reaches 2 points beyond the rectangle, hence 8 to 52 across and 8 to 42
        // down in the check below.
        painter.stroke_rounded_rect_path({{10, 10}, {50, 40}}, 8.0f, 4.0f, canvas::render::kOutline);
        ui.draw_list->AddDrawCmd();
        const std::array<canvas::render::TextRun, 2> runs{{{{100, 200}, "Hello"}, {{100, 226}, "world"}}};
        // The clip sticks out of the window at the left and the bottom on purpose, to show that it
        // is intersected with the window's clip and does not replace it.
        painter.text_runs(runs, 26.0f, canvas::render::kOutline, {{-20, 210}, {130, 700}});
    });
    std::vector<const ImDrawCmd*> commands;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        if (command.ElemCount > 0) commands.push_back(&command);
    }
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(command_box(list, *commands[0]), (Box{10, 10, 50, 40})) << "the fill covers its rectangle";
    EXPECT_EQ(command_box(list, *commands[1]), (Box{8, 8, 52, 42})) << "the stroke is centred on it";

    const ImDrawCmd& text = *commands[2];
    EXPECT_EQ(text.ClipRect.x, 0.0f) << "the canvas window's clip still holds";
    // The intersection side by side: left max(-20, 0) = 0, top max(210, 0) = 210, right min(130,
    // 960) = 130, bottom min(700, 640) = 640.
    EXPECT_EQ(text.ClipRect.y, 210.0f);
    EXPECT_EQ(text.ClipRect.z, 130.0f);
    EXPECT_EQ(text.ClipRect.w, 640.0f);
    EXPECT_EQ(text.TextureId, font->ContainerAtlas->TexID);
    // This box comes from the glyph vertices, which the clip rectangle does not move, so the first
    // row may still start above 210.
    const Box glyphs = command_box(list, text);
    EXPECT_GE(glyphs.min_x, 100.0f);
    // The 4 points of slack leave room for the gap between a glyph's origin and its ink.
    EXPECT_LT(glyphs.min_x, 104.0f) << "rows start at their origin";
    EXPECT_GE(glyphs.min_y, 200.0f);
    // The rows start at 200 and 226, so the second ends at 226 + 26 = 252, and only its glyphs can
    // reach below 226.
    EXPECT_LE(glyphs.max_y, 252.0f) << "two rows of 26 points";
    EXPECT_GT(glyphs.max_y, 226.0f) << "the second row is there";
}

TEST_F(CanvasShow, TheShimmerIsClippedToItsCard) {
    // The card is centred on (100, 80) and measures 60 × 40, so it covers 100 ± 30 by 80 ± 20,
    // which is the clip (70, 60)-(130, 100) looked for below.
    state.interaction.import_placeholders.push_back({"", 1, {100, 80}, {60, 40}});
    show();
    const ImDrawList& list = draw_list();
    int shimmer_commands = 0;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        if (command.ClipRect.x == 70 && command.ClipRect.y == 60 && command.ClipRect.z == 130 &&
            command.ClipRect.w == 100) {
            ++shimmer_commands;
            // 12 indices at three to a triangle.
            EXPECT_EQ(command.ElemCount, 12u) << "four triangles";
        }
    }
    EXPECT_EQ(shimmer_commands, 1);
    // The shimmer moves, so drawing it asks for another frame, once and with no delay.
    EXPECT_EQ(effects.repaints, (std::vector<double>{0.0}));
}

TEST_F(CanvasShow, BlockedInputEndsTheGesturesAndRunsNoInput) {
    support::push_image(state, {.id = 1, .x = 100, .y = 100});
    // The gestures are planted straight into the state, as if input had been blocked halfway
    // through them; no pointer events are needed.
    state.interaction.marquee = canvas::Marquee{{10, 10}, {50, 50}};
    state.interaction.move_drag = canvas::MoveDragState{};
    state.interaction.crop_drag = canvas::CropDragState{1, {60, 60}, {70, 70}};
    state.interaction.draft_kind = data::annotation::CanvasAnnotationKind::Line;
    // Unblocked, this wheel movement could pan the canvas, so an unchanged pan shows that input
    // handling was skipped.
    input.events.push_back(portlatch::event::Wheel{portlatch::WheelUnit::point, {0, 30}, {}});
    show(true);
    EXPECT_FALSE(state.interaction.marquee);
    EXPECT_FALSE(state.interaction.move_drag);
    EXPECT_FALSE(state.interaction.crop_drag);
    EXPECT_FALSE(state.interaction.draft_kind);
    // The wheel event stays in input for the next show as well, so the pan has to be checked
    // before that call.
    EXPECT_EQ(state.pan, (Point{-480, -320})) << "the wheel did not pan";
    // An unblocked frame tells a gesture that has ended from one that was merely paused while
    // input was blocked.
    show(false);
    EXPECT_FALSE(state.interaction.marquee) << "and the marquee does not come back";
}

}  // namespace
