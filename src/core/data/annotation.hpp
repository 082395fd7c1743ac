// Annotations (lines, arrows, text boxes) and their style enumerations with the texts they are stored as.
// Plain values; the canvas keeps the same records in memory that the storage layer reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace data::annotation {

// Member order is each member's number; the painting code indexes its style tables by it.
enum class CanvasAnnotationKind { Line, Arrow, Textbox };
enum class CanvasAnnotationTextSize { Small, Medium, Large, ExtraLarge };
enum class CanvasAnnotationStrokeWidth { Small, Medium, Large };  // no extra-large stroke
enum class CanvasAnnotationColor { Default, Coral, Gold, Mint, Sky };

std::string_view as_str(CanvasAnnotationKind kind);
std::string_view as_str(CanvasAnnotationTextSize size);
std::string_view as_str(CanvasAnnotationStrokeWidth width);
std::string_view as_str(CanvasAnnotationColor color);

// Exact, case-sensitive matches of the stored texts, with no fallback: each caller decides what none means.
std::optional<CanvasAnnotationKind> canvas_annotation_kind_from_str(std::string_view text);
std::optional<CanvasAnnotationTextSize> canvas_annotation_text_size_from_str(std::string_view text);
std::optional<CanvasAnnotationStrokeWidth> canvas_annotation_stroke_width_from_str(std::string_view text);
std::optional<CanvasAnnotationColor> canvas_annotation_color_from_str(std::string_view text);

struct CanvasAnnotation {
    std::int64_t id = 0;
    CanvasAnnotationKind kind = CanvasAnnotationKind::Line;
    float start_x = 0.0f;  // world coordinates; a text box spans the rectangle of its two points
    float start_y = 0.0f;
    float end_x = 0.0f;
    float end_y = 0.0f;
    std::string text;
    CanvasAnnotationTextSize text_size = CanvasAnnotationTextSize::Medium;
    CanvasAnnotationStrokeWidth stroke_width = CanvasAnnotationStrokeWidth::Medium;
    CanvasAnnotationColor color = CanvasAnnotationColor::Default;
    bool background_enabled = false;
    bool archived = false;

    bool operator==(const CanvasAnnotation&) const = default;
};

}  // namespace data::annotation
