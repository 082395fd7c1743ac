// Stored texts of the annotation style enumerations.
#include "data/annotation.hpp"

#include "data/enum_text.hpp"

namespace data::annotation {

namespace {

// The row count is part of the type: an extra row fails to compile, but a missing one is filled
// with the first member and an empty text, which would make "" read back as Line. Raise the count
// and add the row together.
constexpr enum_text::Table<CanvasAnnotationKind, 3> kKinds{{
    {CanvasAnnotationKind::Line, "line"},
    {CanvasAnnotationKind::Arrow, "arrow"},
    {CanvasAnnotationKind::Textbox, "textbox"},
}};

constexpr enum_text::Table<CanvasAnnotationTextSize, 4> kTextSizes{{
    {CanvasAnnotationTextSize::Small, "s"},
    {CanvasAnnotationTextSize::Medium, "m"},
    {CanvasAnnotationTextSize::Large, "l"},
    {CanvasAnnotationTextSize::ExtraLarge, "xl"},
}};

// These texts repeat those of the text sizes, so a stored "m" does not tell which enumeration it
// belongs to; the caller must pick the matching reader.
constexpr enum_text::Table<CanvasAnnotationStrokeWidth, 3> kStrokeWidths{{
    {CanvasAnnotationStrokeWidth::Small, "s"},
    {CanvasAnnotationStrokeWidth::Medium, "m"},
    {CanvasAnnotationStrokeWidth::Large, "l"},
}};

constexpr enum_text::Table<CanvasAnnotationColor, 5> kColors{{
    {CanvasAnnotationColor::Default, "default"},
    {CanvasAnnotationColor::Coral, "coral"},
    {CanvasAnnotationColor::Gold, "gold"},
    {CanvasAnnotationColor::Mint, "mint"},
    {CanvasAnnotationColor::Sky, "sky"},
}};

}  // namespace

// The views point at string literals, so they stay valid for the whole run. A value without a row
// gives an empty view, which reads back as none.
std::string_view as_str(CanvasAnnotationKind kind) { return enum_text::text_of(kKinds, kind); }
std::string_view as_str(CanvasAnnotationTextSize size) { return enum_text::text_of(kTextSizes, size); }
std::string_view as_str(CanvasAnnotationStrokeWidth width) { return enum_text::text_of(kStrokeWidths, width); }
std::string_view as_str(CanvasAnnotationColor color) { return enum_text::text_of(kColors, color); }

std::optional<CanvasAnnotationKind> canvas_annotation_kind_from_str(std::string_view text) {
    return enum_text::member_of(kKinds, text);
}

std::optional<CanvasAnnotationTextSize> canvas_annotation_text_size_from_str(std::string_view text) {
    return enum_text::member_of(kTextSizes, text);
}

// "l" gives Large, but "xl" gives none, as only the text sizes have that row.
std::optional<CanvasAnnotationStrokeWidth> canvas_annotation_stroke_width_from_str(std::string_view text) {
    return enum_text::member_of(kStrokeWidths, text);
}

// "default" is an ordinary row; an unknown text such as "Coral" gives none, not Default.
std::optional<CanvasAnnotationColor> canvas_annotation_color_from_str(std::string_view text) {
    return enum_text::member_of(kColors, text);
}

}  // namespace data::annotation
