// Preview textures and the buffer check in front of every texture upload, against the recording factory.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "canvas/render_preview.hpp"
#include "canvas/render_texture.hpp"
#include "support/fake_texture_factory.hpp"

namespace {

using canvas::CanvasTexture;
using canvas::render::canvas_texture_from_preview;
using canvas::render::ImportedPreviewTexture;
using canvas::render::NativeTextureHandle;
using support::FakeTextureFactory;

// Each byte is its own index modulo 256, so a buffer that arrives shifted or reordered no longer
// compares equal. A count of 24 gives 0 to 23.
std::vector<std::uint8_t> pixels(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i);
    return out;
}

TEST(CanvasTextureFromPreview, PixelsBecomeALinearClampedGuiTexture) {
    FakeTextureFactory textures;
    // Two by three pixels at four bytes each is 24 bytes, exactly what the upload check asks for.
    // The unequal sides would show a swapped width and height.
    const auto rgba = pixels(2 * 3 * 4);
    auto texture = canvas_texture_from_preview(textures, "asset-4-item-9", rgba, 2, 3, {});
    ASSERT_TRUE(texture) << texture.error();
    // std::get throws when the variant holds another alternative, so this line also checks that
    // the empty last argument led to the Gui kind.
    const auto& gui = std::get<CanvasTexture::Gui>(texture->value).texture;
    EXPECT_EQ(gui.name(), "asset-4-item-9");
    EXPECT_EQ(gui.width(), 2u);
    EXPECT_EQ(gui.height(), 3u);
    ASSERT_EQ(textures.uploads.size(), 1u);
    const auto& upload = textures.uploads[0];
    EXPECT_EQ(upload.name, "asset-4-item-9");
    EXPECT_EQ(upload.rgba, rgba);
    EXPECT_EQ(upload.options.magnification, canvas::render::TextureFilter::Linear);
    EXPECT_EQ(upload.options.minification, canvas::render::TextureFilter::Linear);
    EXPECT_EQ(upload.options.wrap, canvas::render::TextureWrap::ClampToEdge);
    EXPECT_FALSE(upload.options.mipmaps);
}

TEST(CanvasTextureFromPreview, NativeAndSvgPreviewsAreTakenOverWithoutUploading) {
    FakeTextureFactory textures;
    // Declared before the handle because the release callback writes into it by reference. Locals
    // are destroyed in reverse order, so the vector outlives the handle.
    std::vector<std::uint64_t> freed;
    auto handle = NativeTextureHandle::from_registered_texture(
        77, 640, 480, 5, [&](std::uint64_t id) { freed.push_back(id); });
    {
        // The pixel argument is empty although the size is 640x480, which the upload check would
        // refuse. Success shows that a native preview does not go through that check.
        auto native = canvas_texture_from_preview(textures, "asset-1-item-2", {}, 640, 480,
                                                  {ImportedPreviewTexture::Native{handle}});
        ASSERT_TRUE(native);
        EXPECT_EQ(std::get<CanvasTexture::Native>(native->value).handle, handle);
        // Comes after the comparison, which still needs the test's own reference. From here the
        // canvas texture is the last holder, and the end of the block releases it.
        handle.reset();
        EXPECT_TRUE(freed.empty()) << "the canvas texture still holds it";
    }
    EXPECT_EQ(freed, std::vector<std::uint64_t>{77}) << "freed once, by the last holder";

    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'<', 's', 'v', 'g'});
    // The size arguments are zero here; the 300x150 expected below can only come from the Svg
    // value itself.
    auto svg = canvas_texture_from_preview(textures, "asset-3-item-4", {}, 0, 0,
                                           {ImportedPreviewTexture::Svg{"bytes://asset-svg-3.svg", bytes, 300, 150}});
    ASSERT_TRUE(svg);
    const auto& drawn = std::get<CanvasTexture::Svg>(svg->value);
    EXPECT_EQ(drawn.uri, "bytes://asset-svg-3.svg");
    // Comparing shared pointers compares addresses, so this asks for the same buffer and not for
    // an equal copy.
    EXPECT_EQ(drawn.bytes, bytes);
    EXPECT_EQ(drawn.width, 300u);
    EXPECT_EQ(drawn.height, 150u);
    EXPECT_TRUE(textures.uploads.empty());
}

// The factory reads width × height × 4 bytes from the pointer, like GL: under the sanitizer any of these
// buffers reaching it would be an out-of-bounds read.
TEST(TextureFactory, RefusesBuffersThatDoNotFitTheirSize) {
    FakeTextureFactory textures;
    struct Case {
        std::uint32_t width, height;
        std::size_t length;
        const char* message;
    };
    // A 4x4 texture needs 4 × 4 × 4 = 64 bytes, so 63 and 65 sit on either side of the one
    // accepted length. The zero sides have a matching length of 0 and are refused all the same.
    const Case cases[] = {
        {4, 4, 63, "cannot upload texture t: 63 bytes for 4x4 pixels"},
        {4, 4, 65, "cannot upload texture t: 65 bytes for 4x4 pixels"},
        {0, 4, 0, "cannot upload texture t: 0 bytes for 0x4 pixels"},
        {4, 0, 0, "cannot upload texture t: 0 bytes for 4x0 pixels"},
        // 2^31 × 2^31 × 4 wraps to 0 in 64 bits; the check does not.
        {0x80000000u, 0x80000000u, 0, "cannot upload texture t: 0 bytes for 2147483648x2147483648 pixels"},
    };
    for (const auto& c : cases) {
        // A zero-length array from new still has a non-null address, so the cases of length 0 are
        // not refused because of a null pointer.
        auto buffer = std::make_unique<std::uint8_t[]>(c.length);  // exactly the given length
        auto texture = textures.upload("t", c.width, c.height, {buffer.get(), c.length});
        ASSERT_FALSE(texture);
        EXPECT_EQ(texture.error(), c.message);
    }
    EXPECT_TRUE(textures.uploads.empty());

    auto made = textures.upload("frame", 2, 2, pixels(16));
    ASSERT_TRUE(made);
    const auto short_frame = pixels(15);
    // The message carries the name given at upload, since update is not passed one. The refusal
    // leaves the texture usable: the 16-byte update after it succeeds and is the only one
    // recorded.
    auto refused = textures.update(*made, 2, 2, short_frame);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "cannot upload texture frame: 15 bytes for 2x2 pixels");
    ASSERT_TRUE(textures.update(*made, 2, 2, pixels(16)));
    EXPECT_EQ(textures.updates.size(), 1u);
    // Four bytes are right for 1x1, so the refusal comes from the texture, which no upload made,
    // and not from the length.
    EXPECT_FALSE(textures.update(canvas::render::GuiTexture{}, 1, 1, pixels(4)));
}

// Reaches the same check through the preview function, which hands the factory's error on
// unchanged. A 2x2 preview needs 16 bytes and gets 15.
TEST(TextureFactory, PreviewOfTheWrongSizeMakesNoTexture) {
    FakeTextureFactory textures;
    auto texture = canvas_texture_from_preview(textures, "asset-1-item-2", pixels(15), 2, 2, {});
    ASSERT_FALSE(texture);
    EXPECT_EQ(texture.error(), "cannot upload texture asset-1-item-2: 15 bytes for 2x2 pixels");
    EXPECT_TRUE(textures.uploads.empty());
}

}  // namespace
