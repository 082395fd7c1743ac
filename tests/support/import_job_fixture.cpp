// Sources and requests for the import job tests.
#include "support/import_job_fixture.hpp"

#include <turbojpeg.h>

#include <stdexcept>

#include "jobs/import_file.hpp"
#include "storage/image_encode.hpp"

namespace support {

// Supplies import job tests with source files on disk and with requests aimed at one board. The
// constructor adds that board to the temporary library, which works because `library_` is declared
// before `board_id_` and so is built first. The write methods put files into `sources_` and return
// the path, which `file_request` wraps with fixed placement values. `import_file` runs the whole
// path from request to loaded item, and `failed_of` and `loaded_of` unwrap results by throwing on
// the wrong kind.
ImportJobFixture::ImportJobFixture() : board_id_(library_.add_board("Imports")) {}

std::filesystem::path ImportJobFixture::write_png(const std::string& name, std::uint32_t width,
                                                  std::uint32_t height) const {
    const auto rgba = fixtures::rgba_from_rgb(fixtures::smooth_rgb(width, height));
    auto png = storage::image_encode::encode_png(rgba, width, height);
    // An encoder failure ends the test here with the encoder's own text, before the missing image
    // is dereferenced.
    if (!png) throw std::runtime_error(png.error());
    return sources_.write(name, *png);
}

std::filesystem::path ImportJobFixture::write_jpeg(const std::string& name, std::uint32_t width,
                                                   std::uint32_t height) const {
    const auto rgb = fixtures::smooth_rgb(width, height);
    // JPEG is lossy and 4:2:0 halves the colour resolution both ways, so decoded pixels only come
    // close to the gradient.
    return sources_.write(name, fixtures::jpeg_turbo(rgb, static_cast<int>(width), static_cast<int>(height), TJPF_RGB,
                                                     TJSAMP_420, 90, 0));
}

std::filesystem::path ImportJobFixture::write_animated_gif(const std::string& name) const {
    // Two RGB triples: index 0 is red, index 1 is blue.
    const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 0, 255};
    fixtures::GifFrame red;
    red.width = 8;
    red.height = 6;
    // One index per pixel, 8 × 6 = 48.
    red.indices.assign(48, 0);
    red.delay_hundredths = 10;
    // The copy keeps the size and the 0.1 s delay, so only the indices need replacing.
    fixtures::GifFrame blue = red;
    blue.indices.assign(48, 1);
    return sources_.write(name, fixtures::gif_file(8, 6, palette, {red, blue}));
}

std::filesystem::path ImportJobFixture::write_text(const std::string& name, std::string_view text) const {
    return sources_.write(name, fixtures::to_bytes(text));
}

jobs::import::FileImportRequest ImportJobFixture::file_request(const std::filesystem::path& path) const {
    jobs::import::FileImportRequest request;
    request.path = path;
    request.placement.board_id = board_id_;
    request.placement.request_id = 7;
    request.placement.preferred_center = {100.0f, 50.0f};
    // 960 × 640 around the origin, so the preferred centre (100, 50) lies inside it.
    request.placement.viewport = {{-480.0f, -320.0f}, {480.0f, 320.0f}};
    request.placement.max_texture_side = 4096;
    return request;
}

jobs::import::LoadedCanvasItem ImportJobFixture::import_file(const std::filesystem::path& path) const {
    // `loaded_of` returns a reference into the temporary result. Returning by value copies the
    // item before that temporary is destroyed.
    return loaded_of(jobs::import::import_path(library(), file_request(path), nullptr));
}

jobs::import::LoadExistingRequest ImportJobFixture::load_request(const data::board_item::BoardItemWithAsset& record,
                                                                 std::uint8_t tier,
                                                                 std::uint32_t canvas_image_max_side) const {
    jobs::import::LoadExistingRequest request;
    request.request_id = 11;
    request.record = record;
    // The board is the fixture's own and is not taken from the record, so pass records placed on
    // that board.
    request.board_id = board_id_;
    request.max_texture_side = 4096;
    request.canvas_image_max_side = canvas_image_max_side;
    request.tier = tier;
    return request;
}

// The reference points into `result`, so the result must outlive it.
const jobs::import::ImportResult::Failed& failed_of(const jobs::import::ImportResult& result) {
    const auto* failed = std::get_if<jobs::import::ImportResult::Failed>(&result.value);
    if (failed == nullptr) throw std::runtime_error("expected a Failed result");
    return *failed;
}

const jobs::import::LoadedCanvasItem& loaded_of(const jobs::import::ImportResult& result) {
    // Failures are looked at first so that a failed import reports its label and message, not just
    // the wrong kind.
    if (const auto* failed = std::get_if<jobs::import::ImportResult::Failed>(&result.value)) {
        throw std::runtime_error(failed->label + ": " + failed->message);
    }
    const auto* loaded = std::get_if<jobs::import::ImportResult::Loaded>(&result.value);
    if (loaded == nullptr) throw std::runtime_error("expected a Loaded result");
    return loaded->item;
}

}  // namespace support
