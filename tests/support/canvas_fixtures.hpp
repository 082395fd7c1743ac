// Small builders for canvas tests: placement records, annotations and images placed straight into a state.
#pragma once

#include <cstdint>
#include <string>

#include "canvas/canvas.hpp"
#include "data/annotation.hpp"
#include "data/board_item.hpp"

namespace support {

// Every field has a default, so a test names only the ones it cares about. Records that must be
// told apart need their own id, as the default is always 1.
struct RecordFields {
    std::int64_t id = 1;
    std::int64_t asset_id = 100;
    std::uint32_t width = 100;
    std::uint32_t height = 50;
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;
    float rotation = 0.0f;
    std::int32_t z_index = 0;
    std::string mime_type = "image/png";
};

inline data::board_item::BoardItemWithAsset make_record(const RecordFields& fields) {
    data::board_item::BoardItemWithAsset record;
    // Filled by position, so the values must follow the order of the item's fields.
    record.item = {fields.id, fields.asset_id, fields.x, fields.y, fields.scale, fields.rotation, fields.z_index, false};
    record.asset.id = fields.asset_id;
    record.asset.original_path = "/library/originals/asset-" + std::to_string(fields.asset_id) + ".png";
    record.asset.filename = "asset-" + std::to_string(fields.asset_id) + ".png";
    record.asset.mime_type = fields.mime_type;
    record.asset.width = fields.width;
    record.asset.height = fields.height;
    return record;
}

// An image with an empty GUI texture, appended as it is (no sorting, no stack entry).
inline canvas::CanvasImage& push_image(canvas::CanvasState& state, const RecordFields& fields, std::uint8_t tier = 1) {
    state.document.images.push_back({make_record(fields), std::nullopt, {canvas::CanvasTexture::Gui{}}, tier});
    return state.document.images.back();
}

// The two points are stored as given, without sorting them or checking their order. A caller that
// wants start to be the upper left corner has to pass it first.
inline data::annotation::CanvasAnnotation make_annotation(std::int64_t id, data::annotation::CanvasAnnotationKind kind,
                                                          float start_x, float start_y, float end_x, float end_y,
                                                          std::string text = {}) {
    data::annotation::CanvasAnnotation annotation;
    annotation.id = id;
    annotation.kind = kind;
    annotation.start_x = start_x;
    annotation.start_y = start_y;
    annotation.end_x = end_x;
    annotation.end_y = end_y;
    annotation.text = std::move(text);
    return annotation;
}

// The start and end points are two opposite corners of the box. The default text keeps it from
// being empty.
inline data::annotation::CanvasAnnotation make_textbox(std::int64_t id, float x0, float y0, float x1, float y1,
                                                       std::string text = "note") {
    return make_annotation(id, data::annotation::CanvasAnnotationKind::Textbox, x0, y0, x1, y1, std::move(text));
}

// Leaves the text empty, as does make_arrow.
inline data::annotation::CanvasAnnotation make_line(std::int64_t id, float x0, float y0, float x1, float y1) {
    return make_annotation(id, data::annotation::CanvasAnnotationKind::Line, x0, y0, x1, y1);
}

// Runs from the first point to the second, so swapping them reverses it.
inline data::annotation::CanvasAnnotation make_arrow(std::int64_t id, float x0, float y0, float x1, float y1) {
    return make_annotation(id, data::annotation::CanvasAnnotationKind::Arrow, x0, y0, x1, y1);
}

}  // namespace support
