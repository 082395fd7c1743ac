// GIF through giflib, read record by record so that the frame budget is checked before each frame is kept; the
// composition of frames onto the full canvas (transparency, disposal) is ours.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

// The decoder's own buffers (the canvas and one frame) stay under this many bytes.
constexpr std::uint64_t kGifBufferLimit = 50'000'000;

// Decodes a GIF held in memory into full-canvas RGBA frames. decode_gif runs decode_gif_unguarded,
// which pulls records from giflib, while read_gif_bytes feeds giflib from the MemoryInput reached
// through UserData. A graphics control extension sets the pending control state; the next image is
// drawn onto the shared Canvas with it, copied into the FrameCollector and then disposed of. That
// order matters, because a frame is drawn over whatever the one before left on the canvas.
struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// giflib's read callback. It gives fewer bytes than asked near the end of the input and 0 once
// nothing is left, which giflib takes as a read error.
int read_gif_bytes(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0) return 0;
    // The count never passes what remains, so offset stays at or below the size and this
    // subtraction cannot wrap.
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(length), input->bytes.size() - input->offset);
    if (count == 0) return 0;
    std::memcpy(out, input->bytes.data() + input->offset, count);
    input->offset += count;
    return static_cast<int>(count);
}

struct CloseGif {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// GifErrorString gives null for a code it does not know, and a std::string must not be built from
// null.
std::string gif_error_text(int code) {
    const char* text = GifErrorString(code);
    return text ? std::string(text) : util::format("giflib error {}", code);
}

// Rows of an interlaced frame arrive in four passes; this gives the frame row of each line read, in order.
std::vector<int> frame_row_order(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    // For a height of 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each
    // row once.
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    }
    return order;
}

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive, clipped to the canvas
    int bottom = 0;  // exclusive, clipped to the canvas

    bool empty() const { return left >= right || top >= bottom; }
};

class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        // All zero bytes is transparent black, so areas that no frame has drawn stay transparent.
        pixels_.assign(static_cast<std::size_t>(width) * height * 4, 0);
    }

    // Left and top must not be negative, as only the upper bounds are clipped; the decoder refuses
    // negative values first. On a canvas 100 wide, left 90 and width 20 give columns 90 to 100,
    // and left 120 gives 100 to 100, which is empty.
    Rect clip(int left, int top, int width, int height) const {
        Rect rect;
        rect.left = std::min(left, width_);
        rect.top = std::min(top, height_);
        rect.right = std::min(left + width, width_);
        rect.bottom = std::min(top + height, height_);
        return rect;
    }

    // Copies the rectangle out, for the "restore previous" disposal.
    std::vector<std::uint8_t> save(const Rect& rect) const {
        std::vector<std::uint8_t> saved;
        if (rect.empty()) return saved;
        for (int y = rect.top; y < rect.bottom; ++y) {
            // Byte offset of the rectangle's first pixel in this row: with a canvas 10 wide, row 2
            // and left 3 give (20 + 3) * 4 = 92.
            const auto* row = pixels_.data() + (static_cast<std::size_t>(y) * width_ + rect.left) * 4;
            saved.insert(saved.end(), row, row + static_cast<std::size_t>(rect.right - rect.left) * 4);
        }
        return saved;
    }

    // Takes the tightly packed rows that save made, so `rect` must be the same rectangle that was
    // saved; a larger one would read past the end of `saved`.
    void restore(const Rect& rect, const std::vector<std::uint8_t>& saved) {
        if (rect.empty()) return;
        const std::size_t span = static_cast<std::size_t>(rect.right - rect.left) * 4;
        std::size_t offset = 0;
        for (int y = rect.top; y < rect.bottom; ++y, offset += span) {
            std::memcpy(pixels_.data() + (static_cast<std::size_t>(y) * width_ + rect.left) * 4, saved.data() + offset,
                        span);
        }
    }

    // Disposal to background makes the area transparent; the background colour named in the GIF's
    // screen descriptor is not used.
    void clear(const Rect& rect) {
        if (rect.empty()) return;
        for (int y = rect.top; y < rect.bottom; ++y) {
            std::memset(pixels_.data() + (static_cast<std::size_t>(y) * width_ + rect.left) * 4, 0,
                        static_cast<std::size_t>(rect.right - rect.left) * 4);
        }
    }

    // Draws one line of palette indices at canvas row `y` from column `left`, skipping the transparent index
    // and indices outside the colour map.
    void draw_line(int y, int left, std::span<const GifPixelType> line, const ColorMapObject& colors, int transparent) {
        if (y < 0 || y >= height_) return;
        auto* row = pixels_.data() + static_cast<std::size_t>(y) * width_ * 4;
        // Cuts the line at the canvas edge: 10 indices from column 95 of a canvas 100 wide draw 5
        // pixels. With `left` at or past the edge the loop does not run.
        const int end = std::min<int>(left + static_cast<int>(line.size()), width_);
        for (int x = left; x < end; ++x) {
            const int index = line[static_cast<std::size_t>(x - left)];
            // A skipped pixel keeps what earlier frames left there, which is how a partial frame
            // shows the picture beneath it.
            if (index == transparent || index >= colors.ColorCount) continue;
            const GifColorType& color = colors.Colors[index];
            auto* pixel = row + static_cast<std::size_t>(x) * 4;
            pixel[0] = color.Red;
            pixel[1] = color.Green;
            pixel[2] = color.Blue;
            pixel[3] = 255;
        }
    }

    std::span<const std::uint8_t> pixels() const { return pixels_; }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// The state of a frame that has no graphics control block. NO_TRANSPARENT_COLOR is -1, which no
// palette index equals, so draw_line treats no index as transparent.
GraphicsControlBlock default_control() {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = 0;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    return control;
}

util::Result<DecodedImage> decode_gif_unguarded(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                                bool first_frame_only) {
    const auto decode_failure = [](const std::string& cause) {
        return util::fail(util::format("failed to decode GIF: {}", cause));
    };
    const auto frames_failure = [](const std::string& cause) {
        return util::fail(util::format("failed to read GIF frames: {}", cause));
    };

    // Declared before the giflib handle, which holds a pointer to it, so that it is destroyed
    // after the handle is closed.
    MemoryInput input{bytes, 0};
    int error = 0;
    std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&input, read_gif_bytes, &error));
    if (!gif) return decode_failure(gif_error_text(error));

    const int screen_width = gif->SWidth;
    const int screen_height = gif->SHeight;
    if (screen_width < 0 || screen_height < 0) return decode_failure("invalid screen size");
    // The canvas (4 bytes a pixel) and one frame of palette indices (1 byte a pixel).
    if (auto fits = check_decode_limit(screen_width, screen_height, 5, kGifBufferLimit); !fits) {
        return decode_failure(fits.error());
    }

    // At 5 bytes a pixel the limit above lets through at most 10,000,000 pixels, so this
    // allocation stays within 40,000,000 bytes.
    Canvas canvas(screen_width, screen_height);
    FrameCollector frames(static_cast<std::uint32_t>(screen_width), static_cast<std::uint32_t>(screen_height),
                          saturating_size(screen_width, screen_height, 4));
    GraphicsControlBlock control = default_control();
    std::vector<GifPixelType> line;
    // Damage after a good frame ends the animation there, as other readers show it; damage before any frame
    // fails the decode.
    const auto end_at_damage = [&](const std::string& cause) -> util::Result<DecodedImage> {
        if (frames.size() == 0) return frames_failure(cause);
        return std::move(frames).finish(source_bytes, RasterFormat::Gif);
    };

    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return end_at_damage(gif_error_text(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) break;

        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                return end_at_damage(gif_error_text(gif->Error));
            }
            // giflib puts the block's length in its first byte and the data after it. The values
            // wait in `control` until the next image record uses them.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                DGifExtensionToGCB(block[0], block + 1, &control);
            }
            // The extension's remaining sub-blocks must be read up to the null that ends them, or
            // the next record read would start in the middle of this one.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    return end_at_damage(gif_error_text(gif->Error));
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return end_at_damage(gif_error_text(gif->Error));
        const GifImageDesc& desc = gif->Image;
        // A frame's own colour map goes before the global one.
        const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colors || !colors->Colors) return end_at_damage("frame has no color map");
        if (desc.Width < 0 || desc.Height < 0 || desc.Left < 0 || desc.Top < 0) {
            return end_at_damage("invalid frame rectangle");
        }

        const Rect rect = canvas.clip(desc.Left, desc.Top, desc.Width, desc.Height);
        std::vector<std::uint8_t> saved;
        // The copy has to be taken before drawing, since the frame's lines overwrite these pixels.
        if (control.DisposalMode == DISPOSE_PREVIOUS) saved = canvas.save(rect);

        if (desc.Width == 0 || desc.Height == 0) {
            // No pixels to read; the frame's compressed blocks are skipped so the next record lines up.
            int code_size = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif.get(), &code_size, &block) == GIF_ERROR) {
                return end_at_damage(gif_error_text(gif->Error));
            }
            while (block) {
                if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return end_at_damage(gif_error_text(gif->Error));
            }
        } else {
            // giflib writes a full frame line, so the buffer follows the frame's width even where
            // the frame reaches past the canvas.
            line.resize(static_cast<std::size_t>(desc.Width));
            for (const int row : frame_row_order(desc.Height, desc.Interlace)) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                    return end_at_damage(gif_error_text(gif->Error));
                }
                // Lines below the canvas are still read, to keep the compressed stream in step,
                // and draw_line drops them.
                canvas.draw_line(desc.Top + row, desc.Left, line, *colors, control.TransparentColor);
            }
        }

        // GIF delays count hundredths of a second, so a DelayTime of 5 is passed as 50 ms over 1.
        const float delay = frame_delay_seconds(static_cast<float>(control.DelayTime) * 10.0f, 1.0f);
        // Going over the frame budget fails the whole decode, even with frames already kept,
        // unlike damaged data, which ends the animation at the last good frame.
        if (auto kept = frames.add(canvas.pixels(), delay); !kept) return frames_failure(kept.error());
        if (first_frame_only) break;

        // Disposal comes after the frame is kept, so it changes only what the next frame is drawn
        // onto.
        if (control.DisposalMode == DISPOSE_BACKGROUND) canvas.clear(rect);
        if (control.DisposalMode == DISPOSE_PREVIOUS) canvas.restore(rect, saved);
        // A control block applies to one image; without this reset a following frame that has none
        // would inherit the old delay, transparency and disposal.
        control = default_control();
    }

    // Reached with no frames when the terminator comes before any image record.
    if (frames.size() == 0) return util::fail(std::string("GIF did not contain any frames"));
    return std::move(frames).finish(source_bytes, RasterFormat::Gif);
}

}  // namespace

util::Result<DecodedImage> decode_gif(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                      bool first_frame_only) {
    return import::guard_decode("failed to decode GIF",
                                [&] { return decode_gif_unguarded(bytes, source_bytes, first_frame_only); });
}

}  // namespace jobs::image_formats::detail
