// Annotation colours and font sizes, text box layout and its cache key, text areas and pointer regions.
#include "canvas/render_textbox.hpp"

#include <bit>
#include <cstdint>

#include "canvas/canvas.hpp"
#include "canvas/interaction.hpp"
#include "canvas/textbox_geometry.hpp"
#include "util/siphash.hpp"

namespace canvas::render {

using data::annotation::CanvasAnnotationColor;
using data::annotation::CanvasAnnotationTextSize;
using geometry::Point;
using geometry::Rect;

Rgb annotation_color_rgb(CanvasAnnotationColor color) {
    switch (color) {
        case CanvasAnnotationColor::Default: return {0xF0, 0xF0, 0xF0};
        case CanvasAnnotationColor::Coral: return {0xE8, 0x89, 0x73};
        case CanvasAnnotationColor::Gold: return {0xE0, 0xB4, 0x56};
        case CanvasAnnotationColor::Mint: return {0x7A, 0xC6, 0xA5};
        case CanvasAnnotationColor::Sky: return {0x7E, 0xB8, 0xE8};
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it gets
    // the same grey as Default.
    return {0xF0, 0xF0, 0xF0};
}

float text_size_factor(CanvasAnnotationTextSize size) {
    switch (size) {
        case CanvasAnnotationTextSize::Small: return 16.0f;
        case CanvasAnnotationTextSize::Medium: return 20.000002f;
        case CanvasAnnotationTextSize::Large: return 40.000004f;
        case CanvasAnnotationTextSize::ExtraLarge: return 64.0f;
    }
    return 20.000002f;
}

// The zoom is held at kMinZoom or above before it scales the factor, so text stops shrinking
// there. Large at zoom 0.5 gives about 20 points, if kMinZoom is no higher than that.
float textbox_font_size(CanvasAnnotationTextSize size, float zoom) {
    return text_size_factor(size) * geometry::maximum(zoom, CanvasState::kMinZoom);
}

// Floats are compared by their bits, so a key holding a NaN still equals itself, while 0.0 and
// -0.0 differ. The text is compared by its hash alone.
bool TextboxLayoutCacheKey::operator==(const TextboxLayoutCacheKey& other) const {
    return text_hash == other.text_hash &&
           std::bit_cast<std::uint32_t>(wrap_width) == std::bit_cast<std::uint32_t>(other.wrap_width) &&
           std::bit_cast<std::uint32_t>(zoom) == std::bit_cast<std::uint32_t>(other.zoom) && color == other.color &&
           text_size == other.text_size;
}

// The wrap width is raised to kMinWrapWidth just as layout_textbox_galley does, so all narrower
// boxes share one key. Keep the two in step, or equal keys could stand for different layouts. The
// zoom goes in as given, without the kMinZoom limit of the font size.
TextboxLayoutCacheKey textbox_layout_cache_key(std::string_view text, CanvasAnnotationTextSize size,
                                               CanvasAnnotationColor color, float wrap_width, float zoom) {
    return {util::text_key_hash(text), geometry::maximum(wrap_width, kMinWrapWidth), zoom,
            static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(size)};
}

std::shared_ptr<const TextLayout> layout_textbox_galley(TextLayouter& layouter, std::string_view text,
                                                        CanvasAnnotationTextSize size, CanvasAnnotationColor,
                                                        float wrap_width, float zoom) {
    // An empty text is laid out as one space, so its rows may cover a byte that the text itself
    // does not have.
    const std::string_view laid_out = text.empty() ? std::string_view(" ") : text;
    return std::make_shared<const TextLayout>(
        layouter.layout(laid_out, textbox_font_size(size, zoom), geometry::maximum(wrap_width, kMinWrapWidth)));
}

// Insets the box by 8 points a side without leaving it or turning inside out. A box from (0,0) to
// (100,50) gives (8,8) to (92,42); one only 10 wide gives zero width at x = 8, and one 6 wide
// starts at its own right edge, x = 6.
Rect textbox_text_area(const Rect& box) {
    constexpr float kInset = 8.0f;
    const Point origin = geometry::min_each(box.min + Point{kInset, kInset}, box.max);
    const Point room = geometry::max_each(box.max - origin, {0.0f, 0.0f});
    const Point inset_size = geometry::max_each(box.size() - Point{2 * kInset, 2 * kInset}, {0.0f, 0.0f});
    return {origin, origin + geometry::min_each(inset_size, room)};
}

// Filled text takes pointer input only over its laid-out extent, cut off at the text area's far
// corner, so the blank rest of the box is left to count as body.
Rect textbox_text_interactive_rect_from_galley(const TextLayouter& layouter, const Rect& text_area,
                                               const TextLayout& layout, CanvasAnnotationTextSize size,
                                               bool text_is_empty, float zoom) {
    const Point origin = text_area.min;
    if (!text_is_empty) {
        return {origin, geometry::min_each(origin + Point{layout.width, layout.height}, text_area.max)};
    }
    // With no glyphs to hit, an empty box offers a strip one row high: an area 200 wide gives 120,
    // one 100 wide gives 100, and one 50 wide is first raised to 80, then cut back to 50.
    const float width = geometry::minimum(geometry::clamp(text_area.width(), 80.0f, 120.0f), text_area.width());
    const float height =
        geometry::minimum(layouter.row_height(textbox_font_size(size, zoom)), text_area.height());
    return {origin, origin + Point{width, height}};
}

TextboxPointerRegion textbox_pointer_region(TextLayouter& layouter, const Rect& canvas_rect, CanvasState& state,
                                            const data::annotation::CanvasAnnotation& annotation, Point point) {
    const Rect world = textbox_world_rect(annotation);
    const Rect box{state.world_to_screen(canvas_rect, world.min), state.world_to_screen(canvas_rect, world.max)};
    // A resize handle can still be hit from outside the box, so that test runs before the point is
    // given up as Outside.
    if (!box.contains(point)) {
        return interaction::hit_test_textbox_resize_handle(canvas_rect, state, annotation, point)
            .value_or(TextboxPointerRegion::Outside);
    }
    // Text is a region only in the box being edited, and it is tested before the handles, so it
    // wins where the two overlap. Any other box goes straight to the handles, then Body.
    if (state.interaction.editing_textbox_id == annotation.id) {
        const Rect area = textbox_text_area(box);
        const auto entry = state.cached_textbox_layout(layouter, annotation.id, annotation.text, annotation.text_size,
                                                       annotation.color, area.width(), state.zoom);
        const Rect text_rect = textbox_text_interactive_rect_from_galley(
            layouter, area, *entry.layout, annotation.text_size, annotation.text.empty(), state.zoom);
        if (text_rect.contains(point)) return TextboxPointerRegion::Text;
    }
    return interaction::hit_test_textbox_resize_handle(canvas_rect, state, annotation, point)
        .value_or(TextboxPointerRegion::Body);
}

}  // namespace canvas::render
