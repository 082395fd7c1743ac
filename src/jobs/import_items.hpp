// What an import job hands the frame loop for the canvas: a loaded image ready to join the board, and the
// outcome of a crop. Built on an import thread, moved through the result channel, taken over on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "data/board_item.hpp"
#include "jobs/image_formats.hpp"
#include "jobs/import_texture.hpp"

namespace jobs::import {

struct LoadedCanvasItem {
    std::optional<std::uint64_t> request_id;  // the import intake's id; absent for most loads
    data::board_item::BoardItemWithAsset record;
    image_formats::PixelBytes pixels;  // width × height × 4, unpremultiplied; empty for an SVG
    std::optional<image_formats::AnimatedPreview> animation;
    ImportedPreviewTexture content;
    std::int64_t board_id = 0;  // the item joins the canvas only while this board is active
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t tier = 1;  // cache tier the pixels stand for: 0 overview, 1 working, 2 detail
};

struct CroppedCanvasItem {
    std::filesystem::path stored_path;  // the cropped PNG in the originals folder
    image_formats::PixelBytes preview_pixels;
    ImportedPreviewTexture content;
    std::int64_t item_id = 0;  // the placement that was cropped
    std::uint64_t file_size = 0;
    float center_offset_x = 0.0f;  // carried unchanged from the crop request
    float center_offset_y = 0.0f;
    std::uint32_t cropped_width = 0;
    std::uint32_t cropped_height = 0;
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    std::uint8_t tier = 0;
};

}  // namespace jobs::import
