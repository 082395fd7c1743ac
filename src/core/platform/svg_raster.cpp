// librsvg and cairo behind one call: parse, render into an ARGB32 surface of the wanted size, convert to RGBA.
#include "platform/svg_raster.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <memory>

#include "util/format.hpp"
#include "util/premultiplied.hpp"

namespace platform::svg_raster {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// The prefix is a contract with svg_raster_child.cpp: `child_message` passes the child's text on
// only when it starts with these exact words, so both must change together.
std::unexpected<std::string> refused(const std::string& why) {
    return util::fail(util::format("cannot rasterize SVG: {}", why));
}

// Takes ownership of `error`: the text is copied out before the free, so the caller must not touch
// the pointer afterwards. A null error, or one without a message, gives "unknown error".
std::string take_message(GError* error) {
    std::string message = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

}  // namespace

util::Result<SvgSize> intrinsic_size(std::span<const std::uint8_t> svg) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_data(svg.data(), svg.size(), &error));
    if (!handle) return util::fail(take_message(error));
    // Must come before the size query, which uses the DPI to turn physical units into pixels: a
    // width of 1in comes out as 96.
    rsvg_handle_set_dpi(handle.get(), 96.0);
    SvgSize size;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &size.width, &size.height)) return size;
    gboolean has_viewbox = FALSE;
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), nullptr, nullptr, nullptr, nullptr, &has_viewbox, &viewbox);
    // Reached when width and height do not both convert to pixels, as with percentages: a drawing
    // with only viewBox="0 0 24 12" reports 24 × 12.
    if (has_viewbox) return SvgSize{viewbox.width, viewbox.height};
    return SvgSize{100.0, 100.0};
}

util::Result<RgbaRaster> rasterize(std::span<const std::uint8_t> svg, std::uint32_t width, std::uint32_t height) {
    // Cairo's image surfaces take at most 32767 pixels a side.
    constexpr std::uint32_t kMaxSurfaceSide = 32767;
    // Also keeps the casts to int below in range.
    if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
        return refused(util::format("{}x{} pixels is no surface size", width, height));
    }
    // Has to stay ahead of the parse: librsvg already matches selectors while it loads the bytes,
    // so a later check would come after the cost.
    if (auto bounded = check_svg_complexity(svg); !bounded) return refused(bounded.error());
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_data(svg.data(), svg.size(), &error));
    if (!handle) return refused(take_message(error));

    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    // Cairo reports failure through an error surface, not a null pointer, so only the status tells
    // whether there are pixels to draw on.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return refused(cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));

    // A drawing with its own size is scaled from that size onto the box, so it fills it even without a viewBox;
    // one without (only a viewBox, or relative lengths) is fitted into the box by librsvg.
    double own_width = 0.0;
    double own_height = 0.0;
    RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &own_width, &own_height) && own_width > 0.0 &&
        own_height > 0.0) {
        // A 200 × 100 drawing in a 400 × 400 box is scaled by 2 and 4; the viewport is then given
        // in the drawing's own units, 200 × 100, because the scale already carries it to the box's
        // edges. Keeping the box as viewport would apply the enlargement twice.
        cairo_scale(cr.get(), width / own_width, height / own_height);
        viewport = {0.0, 0.0, own_width, own_height};
    }
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
        return refused(take_message(error));
    }
    // Cairo requires a flush before the pixel memory is read directly, so that pending drawing has
    // reached it.
    cairo_surface_flush(surface.get());

    // Native-endian premultiplied ARGB words, `stride` bytes a row, into straight RGBA bytes.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
    RgbaRaster raster{width, height, util::ByteBuffer(std::size_t{width} * height * 4)};
    std::uint8_t* out = raster.rgba.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        // Source rows are located by stride, which cairo chooses, while `out` runs on without gaps
        // between rows.
        const unsigned char* row = data + stride * y;
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            std::uint32_t argb = 0;
            // Reading a whole word makes the shifts independent of byte order: 0x80400000 yields
            // alpha 0x80 and premultiplied red 0x40 on any machine.
            std::memcpy(&argb, row + std::size_t{x} * 4, sizeof argb);
            const auto a = static_cast<std::uint8_t>(argb >> 24);
            const util::premultiplied::Rgba8 straight = util::premultiplied::to_straight(
                {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                 static_cast<std::uint8_t>(argb), a});
            out[0] = straight.r;
            out[1] = straight.g;
            out[2] = straight.b;
            out[3] = a;
        }
    }
    return raster;
}

}  // namespace platform::svg_raster
