// The crop job's steps: refuse SVG, decode, clip, copy the rows, store the PNG, preview by nearest neighbour.
#include "jobs/import_crop.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "image_formats/image_formats.hpp"
#include "image_formats/import_guard.hpp"
#include "jobs/import_file.hpp"
#include "jobs/import_texture.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::import {

namespace {

namespace fs = std::filesystem;
using RenderState = std::shared_ptr<platform::texture_queue::TextureQueue>;

// A rectangle that lies inside the decoded image: x + width and y + height do not pass its sides.
// copy_rows relies on this and does no checks of its own.
struct ClippedRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The corner is clamped first, so the unsigned subtractions below cannot wrap. In an image 1000
// wide, x 900 with width 200 gives width 100, while x 1200 becomes 1000 with width 0, which the
// caller refuses as empty.
ClippedRect clip(const canvas::CropRequest& crop, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t x = std::min(crop.x, width);
    const std::uint32_t y = std::min(crop.y, height);
    return {x, y, std::min(crop.width, width - x), std::min(crop.height, height - y)};
}

// Cuts the rectangle into a new, tightly packed RGBA buffer. It needs a rectangle from clip and a
// source of at least width × height × 4 bytes.
image_formats::PixelBytes copy_rows(const image_formats::PixelBytes& source, std::uint32_t source_width,
                                    const ClippedRect& rect) {
    image_formats::PixelBytes out(static_cast<std::size_t>(rect.width) * rect.height * 4);
    const std::size_t row_bytes = static_cast<std::size_t>(rect.width) * 4;
    for (std::uint32_t row = 0; row < rect.height; ++row) {
        // The widening to size_t comes before the multiplication, so large images do not overflow
        // 32 bits. With a source 100 wide and a rectangle at x 10, y 5, row 2 starts at (7 × 100 +
        // 10) × 4 = 2840.
        const std::size_t from = ((static_cast<std::size_t>(rect.y) + row) * source_width + rect.x) * 4;
        std::memcpy(out.data() + row * row_bytes, source.data() + from, row_bytes);
    }
    return out;
}

// Nearest-neighbour: a crop's preview keeps hard pixel edges, and this is far cheaper than the triangle filter.
image_formats::PixelBytes nearest_resize(const image_formats::PixelBytes& source, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t to_width, std::uint32_t to_height) {
    image_formats::PixelBytes out(static_cast<std::size_t>(to_width) * to_height * 4);
    for (std::uint32_t y = 0; y < to_height; ++y) {
        // Multiplying before dividing keeps the precision, and the result stays below height
        // because y is below to_height. Going from 3000 rows to 1024, the last row 1023 reads
        // source row 2997. With a zero target side the loops do not run, so nothing is divided by
        // zero.
        const std::size_t source_y = static_cast<std::size_t>(y) * height / to_height;
        for (std::uint32_t x = 0; x < to_width; ++x) {
            const std::size_t source_x = static_cast<std::size_t>(x) * width / to_width;
            std::memcpy(out.data() + (static_cast<std::size_t>(y) * to_width + x) * 4,
                        source.data() + (source_y * width + source_x) * 4, 4);
        }
    }
    return out;
}

// Only the last extension is dropped: "photo.png" gives "photo-crop" and "a.tar.gz" gives
// "a.tar-crop". An empty stem or one that is not valid UTF-8 gives "image-crop".
std::string crop_stem(const fs::path& file_name) {
    const std::string stem = file_name.stem().native();
    return util::format("{}-crop", !stem.empty() && util::is_valid_utf8(stem) ? stem : std::string("image"));
}

// Deletes the stored PNG on every return but a success; a failed delete is ignored.
class StoredCropGuard {
public:
    // The guard owns its path, so the caller may move its own path away, but it only refers to the
    // library and must not outlive it.
    StoredCropGuard(const storage::db::Library& library, fs::path path) : library_(library), path_(std::move(path)) {}
    // Runs on early returns and also when an exception unwinds the stack, so both ways out remove
    // the file.
    ~StoredCropGuard() {
        if (!kept_) (void)library_.remove_stored_original(path_);
    }
    // A copy would carry its own kept_ flag and could delete a file that the first guard was told
    // to keep.
    StoredCropGuard(const StoredCropGuard&) = delete;
    StoredCropGuard& operator=(const StoredCropGuard&) = delete;
    void keep() { kept_ = true; }

private:
    const storage::db::Library& library_;
    fs::path path_;
    bool kept_ = false;
};

// The order matters: whatever can be refused from the request or the decoded pixels is refused
// before the PNG is stored, and from then on the guard removes the file unless keep() is reached.
util::Result<CroppedCanvasItem> crop(const storage::db::Library& library, const CropImportRequest& request,
                                     const RenderState& render_state, const PreviewTextureBuilder& build_texture) {
    // This name hides the function crop inside its own body.
    const canvas::CropRequest& crop = request.crop;
    if (original_mime_type_is_svg(crop.asset.mime_type)) return util::fail("SVG cropping is not supported yet");
    auto decoded = image_formats::decode_image_file(crop.asset.original_path);
    if (!decoded) return util::fail(decoded.error());
    // copy_rows trusts the stated size, so a shorter buffer has to stop here or its rows would be
    // read past the end.
    if (decoded->rgba.size() < static_cast<std::size_t>(decoded->width) * decoded->height * 4) {
        return util::fail("failed to rebuild source image pixels for crop");
    }
    const ClippedRect rect = clip(crop, decoded->width, decoded->height);
    // Nothing to store: a zero-side PNG cannot be written or shown.
    if (rect.width == 0 || rect.height == 0) return util::fail("crop rectangle is empty");
    image_formats::PixelBytes pixels = copy_rows(decoded->rgba, decoded->width, rect);
    decoded->rgba = {};  // the full original is not needed past this point

    // The asset's recorded name is preferred; the name on disk is used only when none is recorded.
    const fs::path file_name = crop.asset.filename.empty() ? crop.asset.original_path.filename()
                                                           : fs::path(crop.asset.filename);
    auto stored = library.store_cropped_rgba_image(crop_stem(file_name), pixels, rect.width, rect.height);
    if (!stored) return util::fail(stored.error());
    // Set up directly after the store, so that even a failed size query below removes the new
    // file.
    StoredCropGuard guard(library, *stored);
    std::error_code size_error;
    const std::uintmax_t file_size = fs::file_size(*stored, size_error);
    if (size_error) return util::fail(util::format("failed to read cropped image metadata: {}", util::error_text(size_error)));

    // The settings may lower the preview's side further, but never raise it above 1024. The stored
    // PNG keeps the full cropped size.
    const std::size_t bound = std::min<std::size_t>(
        texture_side_bound(request.max_texture_side, request.canvas_image_max_side), kCropPreviewSideLimit);
    const auto fitted = image_formats::fitted_texture_size(rect.width, rect.height, bound);
    const auto preview_width = static_cast<std::uint32_t>(fitted.width);
    const auto preview_height = static_cast<std::uint32_t>(fitted.height);
    // The PNG is already stored, so the pixels can be given away without a copy when no scaling is
    // needed. After this, use rect for the size and leave pixels alone.
    auto preview = (preview_width == rect.width && preview_height == rect.height)
                       ? std::move(pixels)
                       : nearest_resize(pixels, rect.width, rect.height, preview_width, preview_height);
    // One read-only buffer is shared by the texture step and the returned item.
    auto shared = std::make_shared<const image_formats::PixelBytes>(std::move(preview));
    auto content = build_texture(render_state, shared, preview_width, preview_height);
    if (!content) return util::fail(content.error());

    // Must stay after the last step that can return a failure. From here on the file belongs to
    // the result, which carries its path.
    guard.keep();
    CroppedCanvasItem item;
    item.stored_path = std::move(*stored);
    item.preview_pixels = std::move(shared);
    item.content = std::move(*content);
    item.item_id = crop.item_id;
    item.file_size = file_size;
    item.center_offset_x = crop.center_offset_x;
    item.center_offset_y = crop.center_offset_y;
    item.cropped_width = rect.width;
    item.cropped_height = rect.height;
    item.preview_width = preview_width;
    item.preview_height = preview_height;
    return item;
}

}  // namespace

ImportResult crop_item(const storage::db::Library& library, const CropImportRequest& request,
                       const RenderState& render_state) {
    return crop_item(library, request, render_state, build_preview_texture);
}

// Errors returned by crop and messages passed on by guard_job end up in the same result type, so
// one check below turns both into a failed import.
ImportResult crop_item(const storage::db::Library& library, const CropImportRequest& request,
                       const RenderState& render_state, const PreviewTextureBuilder& build_texture) {
    auto item = guard_job([&] { return crop(library, request, render_state, build_texture); },
                          [](std::string message) -> util::Result<CroppedCanvasItem> {
                              return util::fail(std::move(message));
                          });
    if (!item) return failure_result(ImportRequest{request}, std::move(item.error()));
    return {ImportResult::Cropped{std::move(*item)}};
}

}  // namespace jobs::import
