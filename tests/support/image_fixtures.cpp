// Image fixtures for the decoding tests; see image_fixtures.hpp.
#include "support/image_fixtures.hpp"

#include <stdio.h>  // jpeglib.h needs FILE declared first

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfTiledOutputFile.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <stb/stb_image_write.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <qoi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fixtures {

namespace {

// Builds the image files that the decoding tests read, together with pixel patterns to fill them
// and helpers to compare the results. Some formats go through their usual encoder library; others
// are put together byte by byte with the append helpers, which fix the byte order, so that a
// header can declare what the data does not hold. The TIFF and EXR writers that need a path write
// into the caller's TempFolder and read the file back once the library has closed it. Where an
// encoder's failure is checked, it throws, so that a broken fixture stops the test.
std::filesystem::path make_temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "moodquilt-image-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

// High byte first, as PNG, Exif and farbfeld store numbers: 0x0112 becomes 01 12.
void append_be16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void append_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The write callback for stb: `context` is the Bytes to fill. It appends because stb may hand over
// one file in many pieces.
void append_to_vector(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Samples per pixel for a PNG colour type. A palette image (3) has one, its index; a value not
// listed counts as RGBA.
std::size_t png_channels(std::uint8_t color_type) {
    switch (color_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
    }
}

}  // namespace

TempFolder::TempFolder() : path_(make_temp_folder()) {}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, since an exception leaving
    // a destructor would end the test program.
    std::filesystem::remove_all(path_, ignored);
}

// The stream closes as the function returns, so the caller finds the complete file under the
// returned path.
std::filesystem::path TempFolder::write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes to_bytes(const jobs::image_formats::PixelBytes& pixels) { return Bytes(pixels.begin(), pixels.end()); }

// The same size gives the same bytes each time, so a test can build the expected pixels again
// instead of storing them. Pixel (0, 0) is 0, 7, 100, 255 and pixel (1, 0) is 37, 7, 129, with
// alpha 238 unless opaque.
Bytes pattern_rgba(std::uint32_t width, std::uint32_t height, bool opaque) {
    Bytes out(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = out.data() + (std::size_t{y} * width + x) * 4;
            // The casts keep the low eight bits, so the values wrap round on larger images. The
            // channels depend on x and y in different ways, which makes swapped channels or axes
            // show up.
            p[0] = static_cast<std::uint8_t>(x * 37 + y * 11);
            p[1] = static_cast<std::uint8_t>(y * 53 + 7);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 29 + 100);
            p[3] = opaque ? 255 : static_cast<std::uint8_t>(255 - (x * 17 + y * 23) % 256);
        }
    }
    return out;
}

// Drops alpha without blending. A trailing group of fewer than four bytes is left out: seven bytes
// give one pixel.
Bytes rgb_from_rgba(std::span<const std::uint8_t> rgba) {
    Bytes out;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) out.insert(out.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return out;
}

// The counterpart of rgb_from_rgba for opaque pixels: each whole triple gets alpha 255, and one or
// two bytes left over are dropped.
Bytes rgba_from_rgb(std::span<const std::uint8_t> rgb) {
    Bytes out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.insert(out.end(), rgb.begin() + i, rgb.begin() + i + 3);
        out.push_back(255);
    }
    return out;
}

// Gentle gradients, which lossy codecs reproduce closely, so that a comparison can use a small
// tolerance; pattern_rgba changes too sharply for that.
Bytes smooth_rgb(std::uint32_t width, std::uint32_t height) {
    Bytes out(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = out.data() + (std::size_t{y} * width + x) * 3;
            // Red runs from 40 at the left edge to 200 at the right. The max keeps a one-pixel
            // side from dividing by zero.
            p[0] = static_cast<std::uint8_t>(40 + 160 * x / std::max(1u, width - 1));
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / std::max(1u, height - 1));
            // The arithmetic is unsigned, but the part taken away is at most 100, so the value
            // stays between 80 and 180.
            p[2] = static_cast<std::uint8_t>(180 - 100 * (x + y) / std::max(1u, width + height - 2));
        }
    }
    return out;
}

std::size_t max_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Different sizes give the largest possible result, so a check against any smaller tolerance
    // fails instead of comparing a common prefix.
    if (a.size() != b.size()) return SIZE_MAX;
    std::size_t worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Subtracting as int lets the difference go negative before abs: 10 and 250 give 240.
        worst = std::max<std::size_t>(worst, static_cast<std::size_t>(std::abs(int{a[i]} - int{b[i]})));
    }
    return worst;
}

// Most significant byte first: 13 becomes 00 00 00 0d.
void append_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_le16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Least significant byte first: 40 becomes 28 00 00 00.
void append_le32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Lays a chunk out as length, type, data and checksum, so empty data still gives 12 bytes. `type`
// must have four characters, since its length is not checked.
Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data) {
    Bytes out;
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    // Type and data are joined first because the checksum covers both, while the length counts the
    // data alone.
    Bytes body;
    append_text(body, type);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    append_be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

// Takes rows that are already packed to the bit depth and does not compare them with the declared
// size when the image is not interlaced; png_with_declared_size relies on that.
Bytes png_file(const PngLayout& layout) {
    Bytes raw;
    if (!layout.interlaced) {
        for (const auto& row : layout.rows) {
            // Every PNG scanline starts with its filter type; 0 means that the bytes follow
            // unfiltered.
            raw.push_back(0);
            raw.insert(raw.end(), row.begin(), row.end());
        }
    } else {
        // Adam7, for sample sizes of whole bytes.
        const std::size_t pixel_bytes = png_channels(layout.color_type) * layout.bit_depth / 8;
        // Each pass is first column, first row, column step, row step. The second, {4, 0, 8, 8},
        // takes columns 4, 12, 20 and so on from rows 0, 8, 16 and so on.
        constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : kPasses) {
            for (std::uint32_t y = pass[1]; y < layout.height; y += pass[3]) {
                Bytes row;
                for (std::uint32_t x = pass[0]; x < layout.width; x += pass[2]) {
                    const auto* pixel = layout.rows[y].data() + x * pixel_bytes;
                    row.insert(row.end(), pixel, pixel + pixel_bytes);
                }
                // A pass without pixels has no scanlines, so not even a filter byte may be
                // written: at width 4 the second pass, which starts at column 4, is empty.
                if (row.empty()) continue;
                raw.push_back(0);
                raw.insert(raw.end(), row.begin(), row.end());
            }
        }
    }
    // compressBound gives the worst case, so the buffer is large enough for any input; compress
    // then replaces packed_size with the length it used, and the buffer is cut to that.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);

    Bytes ihdr;
    append_be32(ihdr, layout.width);
    append_be32(ihdr, layout.height);
    // After depth and colour type come the compression and filter methods, for which PNG defines
    // just 0, and the interlace flag.
    ihdr.insert(ihdr.end(),
                {layout.bit_depth, layout.color_type, 0, 0, static_cast<std::uint8_t>(layout.interlaced ? 1 : 0)});

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto add = [&](std::string_view type, std::span<const std::uint8_t> data) {
        const Bytes chunk = png_chunk(type, data);
        out.insert(out.end(), chunk.begin(), chunk.end());
    };
    add("IHDR", ihdr);
    // The first four bytes name the chunk and the rest is its data, which may be empty. With fewer
    // than four bytes no chunk is written.
    if (layout.extra_chunk_type_and_data.size() >= 4) {
        const std::string type(layout.extra_chunk_type_and_data.begin(), layout.extra_chunk_type_and_data.begin() + 4);
        add(type, std::span(layout.extra_chunk_type_and_data).subspan(4));
    }
    // PNG requires the palette before the transparency, and both before the image data.
    if (!layout.palette.empty()) add("PLTE", layout.palette);
    if (!layout.transparency.empty()) add("tRNS", layout.transparency);
    add("IDAT", packed);
    add("IEND", {});
    return out;
}

// The header declares the given size while the image data holds one row of four zero bytes, so a
// huge size costs no memory here.
Bytes png_with_declared_size(std::uint32_t width, std::uint32_t height) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.rows = {Bytes(4, 0)};
    return png_file(layout);
}

// Makes the selector work grow with rules times rects while the file grows with their sum: 1000 of
// each make about a million pairs to test.
std::string svg_with_costly_stylesheet(int rules, int rects) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><style>)";
    // nth-child counts from 1, so rule i matches the i-th rect, and rects beyond the last rule
    // match none.
    for (int i = 1; i <= rules; ++i) svg += "g>g>g>g>g>g>rect:nth-child(" + std::to_string(i) + "){fill:red}\n";
    // Six nested groups for the six `g>` steps of each selector, so its ancestor part holds for
    // every rect.
    svg += "</style><g><g><g><g><g><g>";
    for (int i = 0; i < rects; ++i) svg += R"(<rect width="8" height="8"/>)";
    svg += "</g></g></g></g></g></g></svg>";
    return svg;
}

// Compresses the zeros once and inserts the same chunk `chunks` times, so a small file inflates to
// chunks * inflated_bytes bytes of text.
Bytes png_with_inflating_text(const PngLayout& layout, int chunks, std::size_t inflated_bytes) {
    // Keyword, compression flag and method, empty language and translated keyword, then the zlib stream.
    Bytes text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0};
    z_stream zip{};
    deflateInit(&zip, Z_BEST_COMPRESSION);
    // One MiB of zeros is fed again and again, so the full inflated size is never held in memory.
    const Bytes zeros(1u << 20, 0);
    std::array<std::uint8_t, 1u << 16> out{};
    // For 2.5 MiB the passes take 1, 1 and 0.5 MiB. For zero bytes the first pass already finishes
    // the stream.
    for (std::size_t left = inflated_bytes;;) {
        const std::size_t take = std::min(left, zeros.size());
        left -= take;
        zip.next_in = const_cast<Bytes::value_type*>(zeros.data());
        zip.avail_in = static_cast<uInt>(take);
        // Z_FINISH goes with the last block and makes deflate write the end of the stream; the
        // outer loop ends on the status that this gives.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            // A completely filled buffer means that deflate may have more to give, so it is called
            // again with an empty buffer until it leaves room.
            zip.next_out = out.data();
            zip.avail_out = static_cast<uInt>(out.size());
            status = deflate(&zip, flush);
            text.insert(text.end(), out.data(), out.data() + (out.size() - zip.avail_out));
        } while (zip.avail_out == 0);
        if (status == Z_STREAM_END) break;
    }
    deflateEnd(&zip);
    const Bytes chunk = png_chunk("iTXt", text);
    Bytes file = png_file(layout);
    constexpr std::size_t kAfterHeader = 8 + 12 + 13;  // signature and IHDR
    // Placing the chunks straight after IHDR makes a reader meet them before any pixels.
    // file.begin() is taken anew each time because an insertion may move the buffer.
    for (int i = 0; i < chunks; ++i) file.insert(file.begin() + kAfterHeader, chunk.begin(), chunk.end());
    return file;
}

Bytes gif_file(int screen_width, int screen_height, const std::vector<std::uint8_t>& global_palette,
               const std::vector<GifFrame>& frames) {
    const auto make_map = [](const std::vector<std::uint8_t>& rgb) -> ColorMapObject* {
        // Without colours there is no map, and giflib takes a null pointer to mean that the
        // palette is absent.
        if (rgb.empty()) return nullptr;
        // giflib accepts colour counts that are powers of two, so the count is rounded up and the
        // added entries stay black: five colours, 15 bytes, take count from 2 through 4 to 8.
        int count = 2;
        while (count * 3 < static_cast<int>(rgb.size())) count *= 2;
        std::vector<GifColorType> colors(static_cast<std::size_t>(count), GifColorType{0, 0, 0});
        for (std::size_t i = 0; i * 3 + 2 < rgb.size(); ++i) colors[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
        return GifMakeMapObject(count, colors.data());
    };
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* file, const GifByteType* data, int length) {
            // giflib passes the Bytes given to EGifOpen on as UserData. Returning the full length
            // reports success; a smaller number would count as a write error.
            auto* target = static_cast<Bytes*>(file->UserData);
            target->insert(target->end(), data, data + length);
            return length;
        },
        &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    // Selects GIF89a, the version that defines the graphics control extension written below.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = make_map(global_palette);
    EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, global);
    for (const auto& frame : frames) {
        // The extension applies to the image that follows it, so it has to be written before the
        // image descriptor.
        if (frame.control_block) {
            GraphicsControlBlock control{frame.disposal, false, frame.delay_hundredths, frame.transparent};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }
        ColorMapObject* local = make_map(frame.local_palette);
        if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local) ==
            GIF_ERROR) {
            throw std::runtime_error("EGifPutImageDesc failed");
        }
        std::vector<int> order;
        if (frame.interlaced) {
            // The four passes of GIF interlacing: rows 0, 8, 16, then 4, 12, then 2, 6, 10, then
            // the odd ones. A frame of eight rows is written as 0, 4, 2, 6, 1, 3, 5, 7. giflib
            // stores lines in the order they arrive, so the reordering has to happen here.
            for (int start : {0, 4, 2, 1}) {
                const int step = start == 0 || start == 4 ? 8 : (start == 2 ? 4 : 2);
                for (int y = start; y < frame.height; y += step) order.push_back(y);
            }
        } else {
            for (int y = 0; y < frame.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            // A copy, because EGifPutLine takes a pointer it may write through. `indices` must
            // hold width * height entries.
            std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                           frame.indices.begin() + (y + 1) * frame.width);
            EGifPutLine(gif, line.data(), frame.width);
        }
        // giflib made its own copy of the map for the descriptor, so this one can go; a null map
        // is accepted.
        GifFreeMapObject(local);
    }
    // Closing writes the trailer through the callback, so `out` is complete from here on.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    return out;
}

// Every frame covers the whole canvas and is encoded losslessly, so its `rgba` must hold width *
// height pixels.
Bytes webp_animation(int width, int height, const std::vector<WebPFrame>& frames) {
    WebPMux* mux = WebPMuxNew();
    for (const auto& frame : frames) {
        std::uint8_t* encoded = nullptr;
        const std::size_t size = WebPEncodeLosslessRGBA(frame.rgba.data(), width, height, width * 4, &encoded);
        WebPMuxFrameInfo info{};
        info.bitstream.bytes = encoded;
        info.bitstream.size = size;
        info.duration = frame.duration_ms;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        // Without blending or disposal a frame replaces the previous one outright, transparent
        // pixels included, so a decoder should show exactly the pixels that went in.
        info.blend_method = WEBP_MUX_NO_BLEND;
        // The last argument asks for a copy of the bitstream, which is why `encoded` can be freed
        // straight after.
        WebPMuxPushFrame(mux, &info, 1);
        WebPFree(encoded);
    }
    WebPMuxAnimParams params{};
    // Zero means that the animation repeats without end.
    params.loop_count = 0;
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, width, height);
    WebPData assembled{};
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) throw std::runtime_error("WebPMuxAssemble failed");
    // The bytes are copied out first, since WebPDataClear frees the assembled file.
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

// Many one-pixel frames on a canvas of any size: the file stays tiny, while a decoder that expands
// each frame to the full canvas needs canvas size times frame count.
Bytes webp_sparse_animation(int canvas_width, int canvas_height, int frame_count) {
    WebPMux* mux = WebPMuxNew();
    const std::uint8_t pixel[4] = {200, 10, 10, 255};
    std::uint8_t* encoded = nullptr;
    // One pixel is encoded once and shared by all frames. Each push copies it, so it is freed
    // after the loop.
    const std::size_t size = WebPEncodeLosslessRGBA(pixel, 1, 1, 4, &encoded);
    for (int i = 0; i < frame_count; ++i) {
        WebPMuxFrameInfo info{};
        info.bitstream.bytes = encoded;
        info.bitstream.size = size;
        info.duration = 10;
        info.id = WEBP_CHUNK_ANMF;
        // WebP stores frame offsets halved, so they must be even. They cycle through 0, 2, up to
        // 14; with eight or more frames the canvas must therefore be at least 15 wide.
        info.x_offset = (i % 8) * 2;
        WebPMuxPushFrame(mux, &info, 1);
    }
    WebPFree(encoded);
    WebPMuxAnimParams params{};
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, canvas_width, canvas_height);
    WebPData assembled{};
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) throw std::runtime_error("WebPMuxAssemble failed");
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

Bytes jpeg_turbo(std::span<const std::uint8_t> pixels, int width, int height, int pixel_format, int subsampling,
                 int quality, int flags) {
    tjhandle handle = tjInitCompress();
    // A null buffer makes TurboJPEG allocate the output itself, so it has to be released with
    // tjFree.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The 0 after the width is the row pitch and means that the rows are tightly packed.
    if (tjCompress2(handle, pixels.data(), width, 0, height, pixel_format, &buffer, &size, subsampling, quality,
                    flags) != 0) {
        tjDestroy(handle);
        throw std::runtime_error("tjCompress2 failed");
    }
    Bytes out(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

Bytes jpeg_cmyk(std::span<const std::uint8_t> cmyk, int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard handler ends the process on a fatal error, so a failure here does not arrive as
    // an exception.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer with malloc and may replace it as it grows; pointer and size
    // are final after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so this has to follow the fields above; for
    // CMYK input the file stays CMYK.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 98, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // next_scanline moves forward with each written row, so it both picks the row and ends the
        // loop. The cast is needed because the interface takes non-const rows.
        JSAMPROW row = const_cast<JSAMPROW>(cmyk.data() + std::size_t{info.next_scanline} * width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Inserts an Exif segment whose single entry is the orientation. The value is not checked, so a
// test can also pass one outside the defined 1 to 8.
Bytes jpeg_with_exif_orientation(std::span<const std::uint8_t> jpeg, std::uint16_t orientation) {
    Bytes exif;
    // The explicit length keeps the two zero bytes, at which a plain literal would end.
    append_text(exif, std::string_view("Exif\0\0", 6));
    // Declares big-endian order, which is why the fields below use the big-endian helpers.
    append_text(exif, "MM");
    append_be16(exif, 42);
    // Offsets count from the "MM", and the directory follows this eight-byte header directly.
    append_be32(exif, 8);
    append_be16(exif, 1);  // one directory entry
    append_be16(exif, 0x0112);
    append_be16(exif, 3);  // SHORT
    append_be32(exif, 1);
    // A SHORT fills the first two bytes of the four-byte value field; the two zero bytes after it
    // pad the rest.
    append_be16(exif, orientation);
    append_be16(exif, 0);
    append_be32(exif, 0);  // no next directory
    // The first two bytes are the start-of-image marker, and the new segment goes right behind it,
    // ahead of everything else in the file.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.push_back(0xff);
    out.push_back(0xe1);
    // The segment length counts its own two bytes but not the marker: 32 bytes of Exif data give
    // 34.
    append_be16(out, static_cast<std::uint16_t>(exif.size() + 2));
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Changes the declared size and leaves the compressed data alone, so the header and the picture
// disagree.
Bytes jpeg_with_declared_size(std::span<const std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height) {
    Bytes out(jpeg.begin(), jpeg.end());
    // Starts behind the start-of-image marker and takes the first match; the bound keeps all nine
    // bytes from the marker to the width inside the buffer.
    for (std::size_t i = 2; i + 8 < out.size(); ++i) {
        // Covers the baseline, extended and progressive frame headers.
        if (out[i] == 0xff && out[i + 1] >= 0xc0 && out[i + 1] <= 0xc2) {
            // The marker is followed by a two-byte length and a one-byte precision, so the height
            // is at offset 5 and the width, which comes second, at 7.
            out[i + 5] = static_cast<std::uint8_t>(height >> 8);
            out[i + 6] = static_cast<std::uint8_t>(height);
            out[i + 7] = static_cast<std::uint8_t>(width >> 8);
            out[i + 8] = static_cast<std::uint8_t>(width);
            return out;
        }
    }
    throw std::runtime_error("no frame header");
}

Bytes tiff_rgba_unassociated(const TempFolder& folder, std::span<const std::uint8_t> rgba, std::uint32_t width,
                             std::uint32_t height) {
    // The name is fixed, so a second call with the same folder replaces the first file.
    const auto path = folder.path() / "written.tiff";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) throw std::runtime_error("TIFFOpen failed");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Declares the fourth sample as straight alpha, so a reader must not treat the colours as
    // premultiplied.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    // Two rows per strip make the reader join strips: a height of 5 gives three, the last with one
    // row.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    for (std::uint32_t y = 0; y < height; ++y) {
        TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(rgba.data() + std::size_t{y} * width * 4), y, 0);
    }
    TIFFClose(tiff);
    // The directory is written when the file closes, so reading has to wait for TIFFClose.
    return read_file(path);
}

// Takes interleaved samples in the machine's byte order and rearranges them into the strips or
// tiles, joint or separate planes, that the layout asks for.
Bytes tiff_file(const TempFolder& folder, const TiffLayout& layout) {
    constexpr std::uint32_t kTileSide = 16;
    const auto path = folder.path() / "layout.tiff";
    // libtiff swaps the machine's samples into the file's byte order as it writes them.
    TIFF* tiff = TIFFOpen(path.c_str(), layout.big_endian ? "wb" : "wl");
    if (!tiff) throw std::runtime_error("TIFFOpen failed");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sample_format);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compressed ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    // libtiff knows the predictor tag once a codec that uses it is set, so this has to come after
    // the compression.
    if (layout.compressed) {
        TIFFSetField(tiff, TIFFTAG_PREDICTOR,
                     layout.sample_format == SAMPLEFORMAT_IEEEFP ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    }
    if (!layout.extra_samples.empty()) {
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(layout.extra_samples.size()),
                     layout.extra_samples.data());
    }
    if (layout.tiled) {
        // TIFF requires tile sides to be multiples of 16, so this is the smallest tile.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTileSide);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTileSide);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    }

    // Each plane is one sample of every pixel (separate planes) or all of them; its blocks are strips or tiles.
    const std::size_t sample_bytes = layout.bits / 8u;
    const std::size_t spp = layout.samples_per_pixel;
    // RGB in separate planes makes three planes of one sample per pixel; otherwise one plane
    // carries all three.
    const std::size_t planes = layout.separate_planes ? spp : 1;
    const std::size_t per_pixel = layout.separate_planes ? 1 : spp;
    const std::uint32_t block_width = layout.tiled ? kTileSide : layout.width;
    const std::uint32_t block_height = layout.tiled ? kTileSide : 1;
    // Counts blocks left to right, top to bottom and then plane by plane, which is how libtiff
    // numbers strips and tiles, so the loops must keep this order.
    std::uint32_t index = 0;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t top = 0; top < layout.height; top += block_height) {
            for (std::uint32_t left = 0; left < layout.width; left += block_width) {
                // A block has its full size even at the image's edge, and the part outside stays
                // zero. At width 20 the second tile holds 4 columns of pixels and 12 of padding.
                Bytes block(std::size_t{block_width} * block_height * per_pixel * sample_bytes, 0);
                for (std::uint32_t y = top; y < std::min(layout.height, top + block_height); ++y) {
                    for (std::uint32_t x = left; x < std::min(layout.width, left + block_width); ++x) {
                        for (std::size_t s = 0; s < per_pixel; ++s) {
                            const std::size_t sample = layout.separate_planes ? plane : s;
                            // The source is interleaved whatever the planes. For 16-bit RGB of
                            // width 4, plane 1 of pixel (1, 2) is read from byte ((2 * 4 + 1) * 3
                            // + 1) * 2 = 56 and, in a one-row strip, goes to byte 2.
                            const std::size_t from = ((std::size_t{y} * layout.width + x) * spp + sample) * sample_bytes;
                            const std::size_t to =
                                ((std::size_t{y - top} * block_width + (x - left)) * per_pixel + s) * sample_bytes;
                            std::copy_n(layout.samples.begin() + static_cast<std::ptrdiff_t>(from), sample_bytes,
                                        block.begin() + static_cast<std::ptrdiff_t>(to));
                        }
                    }
                }
                const auto size = static_cast<tmsize_t>(block.size());
                const tmsize_t written = layout.tiled ? TIFFWriteEncodedTile(tiff, index, block.data(), size)
                                                    : TIFFWriteEncodedStrip(tiff, index, block.data(), size);
                if (written < 0) throw std::runtime_error("TIFF block write failed");
                ++index;
            }
        }
    }
    TIFFClose(tiff);
    return read_file(path);
}

// Writes the TIFF by hand, because the declared size need not match the pixels: `rgb` is appended
// as it is, however short.
Bytes tiff_minimal_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
    constexpr std::uint32_t kEntries = 10;
    constexpr std::uint32_t kIfdAt = 8;
    // The header, the entry count, ten entries of 12 bytes and the link to the next directory put
    // this at 134, and the pixels six bytes later at 140. Adding an entry means raising kEntries,
    // or these offsets go wrong.
    constexpr std::uint32_t kBitsAt = kIfdAt + 2 + kEntries * 12 + 4;
    constexpr std::uint32_t kPixelsAt = kBitsAt + 6;
    // Kept in 64 bits because the declared size may exceed what 32 bits hold.
    const std::uint64_t strip_bytes = std::uint64_t{width} * height * 3;
    Bytes out = {'I', 'I', 42, 0};
    append_le32(out, kIfdAt);
    append_le16(out, kEntries);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        append_le16(out, tag);
        append_le16(out, type);
        append_le32(out, count);
        // A single SHORT sits in the first two bytes of the value field; other entries use all
        // four, for a LONG or for an offset.
        if (type == 3 && count == 1) {
            append_le16(out, static_cast<std::uint16_t>(value));
            append_le16(out, 0);
        } else {
            append_le32(out, value);
        }
    };
    // The entries are in ascending tag order, as TIFF requires.
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    // Three SHORTs take six bytes and do not fit the value field, so the entry points to where
    // they are written after the directory.
    entry(258, 3, 3, kBitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, kPixelsAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, height);
    // Limited to the largest 32-bit number, so an enormous size does not wrap round to a small
    // byte count.
    entry(279, 4, 1, static_cast<std::uint32_t>(std::min<std::uint64_t>(strip_bytes, UINT32_MAX)));
    entry(284, 3, 1, 1);
    append_le32(out, 0);
    for (int i = 0; i < 3; ++i) append_le16(out, 8);
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

Bytes bmp_file(std::span<const std::uint8_t> pixels, int width, int height, int channels) {
    Bytes out;
    stbi_write_bmp_to_func(append_to_vector, &out, width, height, channels, pixels.data());
    return out;
}

Bytes tga_file(std::span<const std::uint8_t> pixels, int width, int height, int channels) {
    Bytes out;
    stbi_write_tga_to_func(append_to_vector, &out, width, height, channels, pixels.data());
    return out;
}

// Radiance files store a pixel's three values with one shared exponent, so decoded values come
// close to the input but need not equal it.
Bytes hdr_file(std::span<const float> rgb, int width, int height) {
    Bytes out;
    stbi_write_hdr_to_func(append_to_vector, &out, width, height, 3, rgb.data());
    return out;
}

// The stream goes in as given, so a test can also pass broken run-length data.
Bytes bmp_rle(int bits, std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& palette_rgb,
              std::span<const std::uint8_t> stream) {
    const auto colors = static_cast<std::uint32_t>(palette_rgb.size() / 3);
    // File header, info header and four bytes per colour: with two colours the data starts at 14 +
    // 40 + 8 = 62.
    const std::uint32_t data_at = 14 + 40 + colors * 4;
    Bytes out = {'B', 'M'};
    append_le32(out, data_at + static_cast<std::uint32_t>(stream.size()));
    append_le32(out, 0);
    append_le32(out, data_at);
    append_le32(out, 40);
    append_le32(out, static_cast<std::uint32_t>(width));
    append_le32(out, static_cast<std::uint32_t>(height));
    append_le16(out, 1);
    append_le16(out, static_cast<std::uint16_t>(bits));
    // 1 stands for RLE8 and 2 for RLE4, so `bits` should be 8 or 4.
    append_le32(out, bits == 8 ? 1 : 2);
    append_le32(out, static_cast<std::uint32_t>(stream.size()));
    append_le32(out, 2835);
    append_le32(out, 2835);
    append_le32(out, colors);
    append_le32(out, 0);
    for (std::uint32_t i = 0; i < colors; ++i) {
        // BMP palettes store blue, green, red and a zero byte.
        out.insert(out.end(), {palette_rgb[i * 3 + 2], palette_rgb[i * 3 + 1], palette_rgb[i * 3], 0});
    }
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Builds the header, palette and gap first, since the pixel offset in the file header depends on
// their length. Rows are written in the given order, so the caller has to list them bottom up when
// the height is positive.
Bytes bmp_file(const BmpLayout& layout) {
    // The 12-byte header has 16-bit sides and palette entries of three bytes instead of four.
    const bool core = layout.header_size == 12;
    Bytes header;
    append_le32(header, layout.header_size);
    if (core) {
        append_le16(header, static_cast<std::uint16_t>(layout.width));
        append_le16(header, static_cast<std::uint16_t>(layout.height));
        append_le16(header, 1);
        append_le16(header, layout.bits);
    } else {
        append_le32(header, static_cast<std::uint32_t>(layout.width));
        append_le32(header, static_cast<std::uint32_t>(layout.height));
        append_le16(header, 1);
        append_le16(header, layout.bits);
        append_le32(header, layout.compression);
        append_le32(header, 0);  // image size, which readers need not trust
        append_le32(header, 2835);
        append_le32(header, 2835);
        append_le32(header, layout.colors_used);
        append_le32(header, 0);
        // Headers of 52 bytes or more hold the colour masks themselves; the 64-byte OS/2 header
        // has other fields in that place.
        const bool masks_inside = layout.header_size >= 52 && layout.header_size != 64;
        for (std::size_t i = 0; masks_inside && i < layout.masks.size(); ++i) append_le32(header, layout.masks[i]);
        // Fills a longer header with zeros and cuts a shorter one: size 16 keeps the fields up to
        // the bit count.
        header.resize(layout.header_size, 0);  // an OS/2 2.x header may end after any field
    }
    // With a 40-byte header the masks come after it, ahead of the palette, and are not part of the
    // declared header size.
    if (layout.header_size == 40) {
        for (const std::uint32_t mask : layout.masks) append_le32(header, mask);
    }
    for (std::size_t i = 0; i + 2 < layout.palette_rgb.size(); i += 3) {
        header.insert(header.end(), {layout.palette_rgb[i + 2], layout.palette_rgb[i + 1], layout.palette_rgb[i]});
        if (!core) header.push_back(0);
    }
    // Filler that is not zero shows up in the picture if a reader ignores the pixel offset and
    // starts right after the palette.
    header.resize(header.size() + layout.gap, 0xee);

    const auto pixels_at = static_cast<std::uint32_t>(14 + header.size());
    Bytes out = {'B', 'M'};
    append_le32(out, 0);
    append_le32(out, 0);
    append_le32(out, pixels_at);
    out.insert(out.end(), header.begin(), header.end());
    for (const Bytes& row : layout.rows) {
        out.insert(out.end(), row.begin(), row.end());
        // Rows are padded to a multiple of four bytes: seven bytes get one more. The outer
        // remainder keeps a row of eight from getting four.
        out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
    }
    const auto size = static_cast<std::uint32_t>(out.size());
    // The file size is known once all rows are in, so it replaces the zero written at offset 2.
    for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return out;
}

// The directory fields come from the entry and not from its data, so the two can disagree.
Bytes ico_file(const std::vector<IcoEntry>& entries) {
    Bytes out;
    append_le16(out, 0);
    append_le16(out, 1);
    append_le16(out, static_cast<std::uint16_t>(entries.size()));
    // The first image follows the header and the 16-byte directory entries: with two entries it
    // starts at 6 + 32 = 38. Each entry then moves the offset on by its own data.
    auto offset = static_cast<std::uint32_t>(6 + entries.size() * 16);
    for (const auto& entry : entries) {
        // The format gives each side one byte, in which 0 stands for 256.
        out.insert(out.end(), {entry.directory_width, entry.directory_height, 0, 0});
        append_le16(out, 1);
        append_le16(out, entry.bit_count);
        append_le32(out, static_cast<std::uint32_t>(entry.data.size()));
        append_le32(out, offset);
        offset += static_cast<std::uint32_t>(entry.data.size());
    }
    // The same order as in the directory, which the offsets above depend on.
    for (const auto& entry : entries) out.insert(out.end(), entry.data.begin(), entry.data.end());
    return out;
}

// A bitmap as it is stored inside an icon: no file header, and a one-bit mask after the colours.
// Rows are passed top down and written bottom up.
Bytes ico_dib(int width, int height, int bits, const std::vector<std::uint8_t>& palette_rgb,
              const std::vector<Bytes>& packed_rows_top_down, const std::vector<std::vector<bool>>& mask_top_down) {
    const auto colors = static_cast<std::uint32_t>(palette_rgb.size() / 3);
    Bytes out;
    append_le32(out, 40);
    append_le32(out, static_cast<std::uint32_t>(width));
    // The header counts the colour rows and the mask rows together, so a 16-pixel icon declares
    // 32.
    append_le32(out, static_cast<std::uint32_t>(height * 2));
    append_le16(out, 1);
    append_le16(out, static_cast<std::uint16_t>(bits));
    // Of the six remaining fields, the fifth is the number of palette colours; the others can stay
    // zero.
    for (int i = 0; i < 6; ++i) append_le32(out, i == 4 ? colors : 0);
    for (std::uint32_t i = 0; i < colors; ++i) {
        out.insert(out.end(), {palette_rgb[i * 3 + 2], palette_rgb[i * 3 + 1], palette_rgb[i * 3], 0});
    }
    // Rounds a row up to whole 32-bit words: 9 pixels of 8 bits are 72 bits, so three words or 12
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        Bytes row = packed_rows_top_down[static_cast<std::size_t>(y)];
        row.resize(stride, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    const std::size_t mask_stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(mask_stride, 0);
        for (int x = 0; x < width; ++x) {
            // A set bit means transparent. Without a mask all bits stay clear, so the mask hides
            // nothing.
            if (!mask_top_down.empty() && mask_top_down[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) {
                // The leftmost pixel is the highest bit: pixel 10 sets 0x20 in byte 1.
                row[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Writes the four-byte signature and the 124-byte header, then the blocks as given. `four_cc` must
// have four characters, or the fields after it shift.
Bytes dds_file(std::uint32_t width, std::uint32_t height, std::string_view four_cc,
               std::span<const std::uint8_t> blocks) {
    Bytes out = {'D', 'D', 'S', ' '};
    append_le32(out, 124);
    // Says that the caps, height, width and pixel format fields are valid.
    append_le32(out, 0x1007);
    // The height comes before the width in this format.
    append_le32(out, height);
    append_le32(out, width);
    for (int i = 0; i < 3; ++i) append_le32(out, 0);  // pitch, depth, mipmap count
    for (int i = 0; i < 11; ++i) append_le32(out, 0);
    append_le32(out, 32);
    // Says that the four-character code names the format, so the bit count and masks after it can
    // stay zero.
    append_le32(out, 0x4);
    append_text(out, four_cc);
    for (int i = 0; i < 5; ++i) append_le32(out, 0);
    append_le32(out, 0x1000);
    for (int i = 0; i < 4; ++i) append_le32(out, 0);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// Samples are 16-bit RGBA, so there should be four per pixel; the count is not checked against the
// size.
Bytes farbfeld_file(std::uint32_t width, std::uint32_t height, std::span<const std::uint16_t> samples) {
    Bytes out = to_bytes("farbfeld");
    append_be32(out, width);
    append_be32(out, height);
    for (std::uint16_t sample : samples) append_be16(out, sample);
    return out;
}

Bytes qoi_file(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, int channels) {
    Bytes pixels;
    // The encoder reads tightly packed pixels of exactly `channels` bytes, so alpha has to be
    // removed from the buffer first.
    if (channels == 3) {
        pixels = rgb_from_rgba(rgba);
    } else {
        pixels.assign(rgba.begin(), rgba.end());
    }
    qoi_desc description{width, height, static_cast<unsigned char>(channels), QOI_SRGB};
    int length = 0;
    void* encoded = qoi_encode(pixels.data(), &description, &length);
    if (!encoded) throw std::runtime_error("qoi_encode failed");
    const auto* first = static_cast<const std::uint8_t*>(encoded);
    Bytes out(first, first + length);
    // qoi_encode returns memory from malloc, which is released once the bytes are copied.
    std::free(encoded);
    return out;
}

Bytes exr_file(const TempFolder& folder, int width, int height, const std::vector<ExrChannel>& channels, int origin_x,
               int origin_y, bool tiled) {
    // The window's corners are inclusive: origin 3 and width 4 give columns 3 to 6.
    const Imath::Box2i window(Imath::V2i(origin_x, origin_y), Imath::V2i(origin_x + width - 1, origin_y + height - 1));
    Imf::Header header(window, window);
    // Sized up front and kept until the file is written, because the frame buffer's slices point
    // into these vectors and copy nothing.
    std::vector<std::vector<half>> halves(channels.size());
    Imf::FrameBuffer frame;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto& channel = channels[i];
        header.channels().insert(channel.name, Imf::Channel(channel.half ? Imf::HALF : Imf::FLOAT));
        if (channel.half) {
            halves[i].assign(channel.values.begin(), channel.values.end());
            // Slice::Make takes the address of the window's first pixel and allows for the origin
            // itself, so a window that does not start at (0, 0) needs no pointer arithmetic here.
            frame.insert(channel.name, Imf::Slice::Make(Imf::HALF, halves[i].data(), window, sizeof(half),
                                                        sizeof(half) * static_cast<std::size_t>(width)));
        } else {
            frame.insert(channel.name, Imf::Slice::Make(Imf::FLOAT, channel.values.data(), window, sizeof(float),
                                                        sizeof(float) * static_cast<std::size_t>(width)));
        }
    }
    const auto path = folder.path() / "written.exr";
    if (tiled) {
        // Tiles of 2 by 2 split even small test images into several, with partial tiles at odd
        // edges.
        header.setTileDescription(Imf::TileDescription(2, 2, Imf::ONE_LEVEL));
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    }
    // The output file object is destroyed at the end of its block, which completes the file before
    // it is read back.
    return read_file(path);
}

// Changes the declared window and leaves the pixel data as it was, so the two no longer agree.
Bytes exr_with_data_window(std::span<const std::uint8_t> exr, int min_x, int min_y, int max_x, int max_y) {
    // The attribute's name and type, each with its closing zero: 11 + 6 = 17 bytes. The explicit
    // length keeps the zeros in the search.
    static constexpr std::string_view kName("dataWindow\0box2i\0", 17);
    Bytes out(exr.begin(), exr.end());
    const auto found = std::search(out.begin(), out.end(), kName.begin(), kName.end());
    if (found == out.end()) throw std::runtime_error("no dataWindow attribute");
    // Skips the name, the type and the four-byte attribute size, to reach the first coordinate.
    const auto at = static_cast<std::size_t>(found - out.begin()) + kName.size() + 4;
    const int values[] = {min_x, min_y, max_x, max_y};
    for (int i = 0; i < 4; ++i) {
        const auto value = static_cast<std::uint32_t>(values[i]);
        // EXR stores integers low byte first; a negative coordinate keeps its two's complement
        // bits through the cast.
        for (int b = 0; b < 4; ++b) out[at + i * 4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    return out;
}

Bytes jxl_lossless(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = width;
    info.ysize = height;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Alpha is an extra channel in JPEG XL, so it has to be counted as well as given a depth.
    info.alpha_bits = 8;
    info.num_extra_channels = 1;
    // Keeps the original colour space; the internal one used otherwise would rule out lossless
    // coding.
    info.uses_original_profile = JXL_TRUE;
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS) throw std::runtime_error("basic info");
    JxlColorEncoding color;
    JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder.get(), &color);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, rgba.data(), rgba.size()) != JXL_ENC_SUCCESS) {
        throw std::runtime_error("add frame");
    }
    // Tells the encoder that no more frames will come; without it the output loop would not reach
    // the end of the file.
    JxlEncoderCloseInput(encoder.get());
    Bytes out(64);
    std::uint8_t* next = out.data();
    std::size_t available = out.size();
    for (;;) {
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &available);
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) throw std::runtime_error("encode");
        // The resize may move the buffer, so the write position is kept as an offset and rebuilt.
        // With 60 of 64 bytes used, the new size is 128 and 68 are available.
        const std::size_t used = static_cast<std::size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        available = out.size() - used;
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
    return out;
}

// Writes a signature and a header for a square image and no coded picture, so a huge size can be
// declared in a few bytes. `side` must be between 1 and 2^30.
Bytes jxl_declared_size(std::uint32_t side) {
    // Bits are packed from the least significant end of each byte.
    Bytes out = {0xff, 0x0a};
    std::uint64_t bits = 0;
    int count = 0;
    const auto put = [&](std::uint64_t value, int width) {
        // Each field goes above the bits already there. The fields below add up to 37 bits, so the
        // 64-bit buffer has room.
        bits |= value << count;
        count += width;
    };
    put(0, 1);  // not small
    put(3, 2);  // 30-bit height
    // Sizes are stored less one, so 1 becomes 0.
    put(side - 1, 30);
    put(1, 3);  // ratio 1:1, so the width equals the height
    put(1, 1);  // default image metadata
    // Rounds up to whole bytes: 37 bits take five, with the unused high bits zero.
    for (int i = 0; i < (count + 7) / 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    // Zero bytes follow, so the data does not end right at the header.
    out.resize(out.size() + 16, 0);
    return out;
}

}  // namespace fixtures
