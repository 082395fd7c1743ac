// The dual encoder on the fixture model: embeddings of texts and images, the image input tensor, the load's
// messages for broken files, the packaged-file rules and the runtime's own load errors.
#include "semantic_search/model/model.hpp"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "image_formats/image_formats.hpp"
#include "support/dual_encoder_fixture.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace semantic_search::model {
namespace {

// How far indexing's scaled JPEG decode may stray from the full decode, in levels of 0..255: measured 0.55 on
// average and 27 at most (at the sharp edges), where a resize without the filter's averaging strays far more.
constexpr double kMeanLevels = 1.5;
constexpr double kLargestLevels = 40;

// Sums over the shorter of the two lengths, so a size mismatch is not reported here; tests that
// care check the size first. For unit vectors the result is the cosine of their angle, and a
// vector against itself gives its squared length.
float dot(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// A PNG file of RGBA8 pixels.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               const std::vector<std::uint8_t>& rgba) {
    fixtures::PngLayout png_layout{.width = width, .height = height};
    for (std::uint32_t y = 0; y < height; ++y) {
        // The offset is widened to size_t before multiplying, so large images do not wrap in 32
        // bits. In a 4000-pixel-wide image each row takes 16000 bytes and row 99 starts at byte
        // 1584000. The buffer must hold width * height * 4 bytes, as nothing here checks it.
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * 4);
        png_layout.rows.emplace_back(row, row + static_cast<std::ptrdiff_t>(std::size_t{width} * 4));
    }
    const auto png = fixtures::png_file(png_layout);
    support::write_file(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Only builds the three paths, in the order tokenizer, text model, vision model; it does not look
// whether the files exist.
ResolvedModelAssets assets_in(const std::filesystem::path& folder) {
    return {folder / "tokenizer.json", folder / "onnx/text_model_int8.onnx", folder / "onnx/vision_model_int8.onnx"};
}

// Generates the fixture and loads the model once for the whole suite, and the tests share both.
// They also write their pictures into the same folder, so each picture needs a file name of its
// own.
class DualEncoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new support::TempDir();
        ASSERT_TRUE(support::make_dual_encoder_fixture(folder_->path() / "model")) << "the fixture generator failed";
        auto loaded = OrtDualEncoderModel::open(kModelSpec, assets_in(folder_->path() / "model"), {});
        ASSERT_TRUE(loaded) << loaded.error();
        // The shared_ptr itself lives on the heap so that the model is released in
        // TearDownTestSuite, at a known point, and not during static destruction at process exit.
        model_ = new std::shared_ptr<OrtDualEncoderModel>(std::move(*loaded));
    }
    static void TearDownTestSuite() {
        // The model goes before the folder that holds the files it was loaded from. Resetting both
        // pointers to null afterwards leaves a clean start if the suite is set up again in the
        // same process, as with gtest's repeat option.
        delete model_;
        delete folder_;
        model_ = nullptr;
        folder_ = nullptr;
    }

    // A PNG of one colour written into the suite's folder.
    static std::filesystem::path solid_png(const std::string& name, std::uint32_t width, std::uint32_t height,
                                           std::array<std::uint8_t, 4> rgba) {
        std::vector<std::uint8_t> pixels;
        pixels.reserve(std::size_t{width} * height * 4);
        // Appends the four channel bytes once per pixel: an 8 x 8 picture becomes 256 bytes.
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        const auto path = folder_->path() / name;
        write_png(path, width, height, pixels);
        return path;
    }

    // Goes through the raw pointer and then the shared_ptr, so it is valid only between a
    // successful SetUpTestSuite and TearDownTestSuite.
    const OrtDualEncoderModel& model() const { return **model_; }

    static support::TempDir* folder_;
    static std::shared_ptr<OrtDualEncoderModel>* model_;
};

support::TempDir* DualEncoderTest::folder_ = nullptr;
std::shared_ptr<OrtDualEncoderModel>* DualEncoderTest::model_ = nullptr;

TEST_F(DualEncoderTest, RedCarTextIsNearestTheRedPicture) {
    const auto text = model().embed_text("a red car");
    ASSERT_TRUE(text) << text.error();
    ASSERT_EQ(text->size(), 768u);
    const auto red = model().embed_image_path(solid_png("red.png", 8, 8, {255, 0, 0, 255}));
    const auto blue = model().embed_image_path(solid_png("blue.png", 8, 8, {0, 0, 255, 255}));
    ASSERT_TRUE(red) << red.error();
    ASSERT_TRUE(blue) << blue.error();
    // "red" weighs 1 and "car" 0.3 on their axes; the red picture lies on the red axis alone: 1 / sqrt(1.09).
    EXPECT_NEAR(dot(*text, *red), 1.0f / std::sqrt(1.09f), 1e-4f);
    // The text has no weight on the blue axis, so the two vectors share no non-zero component.
    EXPECT_NEAR(dot(*text, *blue), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(*red, *red), 1.0f, 1e-5f);
}

// The colour words that the search tests type must each reach the model as their own token: a word split into
// letters embeds to zero and ties with everything, so a ranking test on it would assert nothing.
TEST_F(DualEncoderTest, EachColourWordIsANonZeroQueryOfItsOwn) {
    struct Query {
        std::string text;
        std::vector<float> embedding;
    };
    std::vector<Query> queries;
    for (const std::string word : {"red", "green", "blue"}) {
        // The second form puts a space before the word. The leading "a" must add nothing to the
        // embedding, or the two forms would not come out equal below.
        for (const std::string& text : {word, "a " + word}) {  // alone, and with its word marker
            auto embedding = model().embed_text(text);
            ASSERT_TRUE(embedding) << embedding.error();
            EXPECT_NEAR(dot(*embedding, *embedding), 1.0f, 1e-4f) << '"' << text << "\" is not a unit vector";
            queries.push_back({text, std::move(*embedding)});
        }
    }
    for (std::size_t i = 0; i < queries.size(); ++i) {
        for (std::size_t j = i + 1; j < queries.size(); ++j) {
            // Queries were pushed in pairs, so the index halved is the word: 0 and 1 are red, 2
            // and 3 green, 4 and 5 blue. Of the 15 pairs compared, three are the same word and
            // must give 1; the other twelve must give 0.
            const bool same_word = i / 2 == j / 2;
            EXPECT_NEAR(dot(queries[i].embedding, queries[j].embedding), same_word ? 1.0f : 0.0f, 1e-4f)
                << '"' << queries[i].text << "\" against \"" << queries[j].text << '"';
        }
    }
}

TEST_F(DualEncoderTest, TextOfOnlyUnweightedTokensIsTheZeroVector) {
    for (std::string_view text : {"xyz qq", ""}) {
        const auto embedding = model().embed_text(text);
        ASSERT_TRUE(embedding) << embedding.error();
        ASSERT_EQ(embedding->size(), 768u);
        // The comparison is exact on purpose. Dividing by a zero length would give NaN, which is
        // unequal to 0 and so fails here too.
        EXPECT_TRUE(std::all_of(embedding->begin(), embedding->end(), [](float v) { return v == 0.0f; })) << text;
    }
}

TEST_F(DualEncoderTest, ExtremeShapesAndTransparentPixelsEmbedTheirColours) {
    // 4000 x 100 is squashed to the square, not cropped: the green right quarter still counts, and against the
    // mid-grey rest only the green mean stays above zero (a centre crop would see grey alone: equal axes).
    std::vector<std::uint8_t> wide(4000 * 100 * 4, 0);
    for (std::size_t y = 0; y < 100; ++y) {
        for (std::size_t x = 0; x < 4000; ++x) {
            // The last 1000 of 4000 columns are the green quarter. Over the whole width red and
            // blue average 0.75 * 128 = 96, and green 0.75 * 128 + 0.25 * 255 = 159.75. Around the
            // midpoint 127.5 that is about -0.25 for red and blue and +0.25 for green.
            const bool right_end = x >= 3000;
            std::uint8_t* p = &wide[(y * 4000 + x) * 4];
            p[0] = right_end ? 0 : 128;
            p[1] = right_end ? 255 : 128;
            p[2] = right_end ? 0 : 128;
            p[3] = 255;
        }
    }
    const auto wide_path = folder_->path() / "wide.png";
    write_png(wide_path, 4000, 100, wide);

    const auto tiny = model().embed_image_path(solid_png("tiny.png", 1, 1, {0, 0, 255, 255}));
    const auto squashed = model().embed_image_path(wide_path);
    const auto clear_red = model().embed_image_path(solid_png("clear.png", 4, 4, {255, 0, 0, 0}));
    ASSERT_TRUE(tiny) << tiny.error();
    ASSERT_TRUE(squashed) << squashed.error();
    ASSERT_TRUE(clear_red) << clear_red.error();
    // The axes are not in RGB order: red is 0, blue 1 and green 2. In a unit vector a component of
    // 1 leaves nothing for the others, so one element is enough to check.
    EXPECT_NEAR((*tiny)[1], 1.0f, 1e-5f);       // blue axis
    EXPECT_NEAR((*squashed)[2], 1.0f, 1e-5f);   // green axis alone
    EXPECT_NEAR((*clear_red)[0], 1.0f, 1e-5f);  // alpha dropped, not composited
}

// Indexing decodes a JPEG at the smallest scale that covers the model's input: this 2400 x 1800 photo at 1/8,
// 300 x 225. Its input stays within a few levels of the full decode's everywhere, and so does its embedding.
TEST_F(DualEncoderTest, AJpegDecodedAtTheInputsScaleEmbedsAsItsFullDecode) {
    constexpr int kWidth = 2400;
    // An eighth of 1800 is 225, just one row more than the 224 the model takes, so the scaled
    // decode has almost no spare detail in this direction.
    constexpr int kHeight = 1800;
    // Photo-like: smooth shading with sensor grain, and a patch of sharp-edged squares.
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    // A fixed seed gives the same grain on every run of a build, so the differences held against
    // the two limits do not vary by chance.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grain(-12, 12);
    // Converting a double outside 0..255 to a byte would be undefined, hence the clamp. With the
    // constants below the shaded values stay within 38..242, so it only matters if someone raises
    // the amplitudes.
    const auto level = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * kWidth + x) * 4];
            // Integer division by 40 numbers the tiles, and the parity of the sum picks every
            // other one, as on a chessboard, in the upper right part. A tile ends up roughly 4 x 5
            // pixels in the 224 x 224 input, so its edges survive the resize and test the filter.
            const bool square = x > 1600 && y < 900 && (x / 40 + y / 40) % 2 == 0;
            p[0] = level(140 + 90 * std::sin(x / 150.0) * std::cos(y / 90.0) + grain(random));
            p[1] = level(110 + 60 * std::sin((x + y) / 210.0) + grain(random));
            p[2] = square ? 230 : level(90 + 40 * std::cos(y / 50.0) + grain(random));
            p[3] = 255;
        }
    }
    const auto jpeg = fixtures::jpeg_turbo(pixels, kWidth, kHeight, TJPF_RGBA, TJSAMP_420, 90, 0);
    const auto path = folder_->path() / "photo.jpg";
    support::write_file(path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));

    auto scaled = image_tensor_from_path(path, kModelSpec);
    ASSERT_TRUE(scaled) << scaled.error();
    const auto full = jobs::image_formats::decode_image_bytes_with_path_hint(jpeg, "photo.jpg", std::nullopt,
                                                                             std::nullopt);
    ASSERT_TRUE(full) << full.error();
    // Were the reference decoded at a reduced scale as well, the test would compare the shortcut
    // with itself and pass without proving anything.
    ASSERT_EQ(full->width, static_cast<std::uint32_t>(kWidth)) << "the reference is the full decode";
    auto reference = pixel_tensor_from_rgba(
        jobs::image_formats::resize_rgba_triangle(full->rgba, full->width, full->height, 224, 224), kModelSpec);

    ASSERT_EQ(scaled->size(), reference.size());
    double total = 0;
    double largest = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // The tensor's range of -1 to 1 spans 255 levels, so a difference of 0.01 counts as 1.275
        // levels.
        const double levels = std::abs((*scaled)[i] - reference[i]) * 127.5;  // a tensor unit is 2 / 255
        total += levels;
        largest = std::max(largest, levels);
    }
    // The mean runs over 3 * 224 * 224 = 150528 values and would hide a fault confined to a small
    // area; the largest difference catches that.
    EXPECT_LT(total / static_cast<double>(reference.size()), kMeanLevels);
    EXPECT_LT(largest, kLargestLevels);

    const auto from_file = model().embed_pixel_tensor(*scaled);
    const auto from_full = model().embed_pixel_tensor(reference);
    ASSERT_TRUE(from_file) << from_file.error();
    ASSERT_TRUE(from_full) << from_full.error();
    // A cosine of 0.9999 allows an angle of about 0.8 degrees between the two embeddings.
    EXPECT_GT(dot(*from_file, *from_full), 0.9999f);
}

TEST(ImageTensorTest, ChannelsArePlanarAndMappedOntoMinusOneToOne) {
    support::TempDir folder;
    write_png(folder / "p.png", 1, 1, {255, 0, 128, 255});
    const auto tensor = image_tensor_from_path(folder / "p.png", kModelSpec);
    ASSERT_TRUE(tensor) << tensor.error();
    // One plane is 50176 values: red starts at 0, green at 50176 and blue at 100352.
    const std::size_t plane = 224 * 224;
    ASSERT_EQ(tensor->size(), 3 * plane);
    EXPECT_FLOAT_EQ((*tensor)[0], 1.0f);
    EXPECT_FLOAT_EQ((*tensor)[plane - 1], 1.0f);
    EXPECT_FLOAT_EQ((*tensor)[plane], -1.0f);
    // This is the check that rules out interleaved channels. With those, index 100357 would be a
    // green value, -1, while the three checks above would still pass. Here blue 128 maps to about
    // 0.0039.
    EXPECT_NEAR((*tensor)[2 * plane + 5], (128.0f / 255.0f - 0.5f) / 0.5f, 1e-6f);
}

TEST(ImageTensorTest, FilesThatCannotBeOpenedByExtensionFailWithThePath) {
    support::TempDir folder;
    write_png(folder / "picture.unknownext", 1, 1, {1, 2, 3, 255});  // a PNG, but the extension names no decoder
    support::write_file(folder / "picture.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    support::write_file(folder / "broken.png", "not a png");
    // A header that declares 40000 x 40000 pixels: over the import's decode memory limit before any allocation.
    const auto huge = fixtures::png_with_declared_size(40000, 40000);
    // At four bytes a pixel the declared size comes to 6.4 GB, which a reader that allocated
    // straight from the header would ask for.
    support::write_file(folder / "huge.png", std::string_view(reinterpret_cast<const char*>(huge.data()), huge.size()));
    for (const auto& name : {"picture.unknownext", "picture.svg", "broken.png", "missing.png", "huge.png"}) {
        const auto tensor = image_tensor_from_path(folder / name, kModelSpec);
        ASSERT_FALSE(tensor) << name;
        // Only the prefix with the full path is fixed; the reason after the colon differs from
        // case to case.
        EXPECT_TRUE(tensor.error().starts_with("failed to open image " + (folder / name).string() + ": "))
            << tensor.error();
    }
}

TEST(NormalizeTest, ScalesToUnitLengthButLeavesTinyVectorsAlone) {
    std::vector<float> v{3.0f, 4.0f};
    // The length is 5, so 3 and 4 become 0.6 and 0.8.
    normalize(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
    std::vector<float> zeros{0.0f, 0.0f, 0.0f};
    normalize(zeros);
    EXPECT_EQ(zeros, (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // Scaled, this single element would become 1. It must come back bit for bit, which is why the
    // check below is exact and not a tolerance.
    std::vector<float> tiny{1e-8f};
    normalize(tiny);
    EXPECT_EQ(tiny[0], 1e-8f);
}

TEST(ModelOpenTest, BrokenFilesGiveTheirMessages) {
    support::TempDir folder;
    ASSERT_TRUE(support::make_dual_encoder_fixture(folder / "good"));
    const auto good = assets_in(folder / "good");
    support::write_file(folder / "corrupt.onnx", "this is not a model");
    support::write_file(folder / "empty.onnx", "");
    support::write_file(folder / "bad.json", "{\"model\": ");
    const struct {
        ResolvedModelAssets assets;
        std::string prefix;
    } cases[] = {
        {{folder / "missing.json", good.text_model, good.vision_model}, "failed to load tokenizer: "},
        {{folder / "bad.json", good.text_model, good.vision_model}, "failed to load tokenizer: invalid JSON"},
        {{good.tokenizer, folder / "missing.onnx", good.vision_model}, "failed to load text model: "},
        {{good.tokenizer, folder / "empty.onnx", good.vision_model}, "failed to load text model: "},
        {{good.tokenizer, good.text_model, folder / "corrupt.onnx"}, "failed to load vision model: "},
    };
    // Each case breaks one file and keeps the other two good, so the prefix shows which of the
    // three loads failed.
    for (const auto& c : cases) {
        const auto model = OrtDualEncoderModel::open(kModelSpec, c.assets, {});
        ASSERT_FALSE(model) << c.prefix;
        EXPECT_TRUE(model.error().starts_with(c.prefix)) << model.error();
    }
}

TEST(ModelOpenTest, AMissingOutputIsAnExtractionFailure) {
    support::TempDir folder;
    ASSERT_TRUE(support::make_dual_encoder_fixture(folder.path()));
    ModelSpec broken_model = kModelSpec;
    // The spec is a copy, so the shared kModelSpec stays as it was. A wrong output name does not
    // stop open, which succeeds below; it shows only when an image is embedded.
    broken_model.image_output = "no_such_output";
    const auto model = OrtDualEncoderModel::open(broken_model, assets_in(folder.path()), {});
    ASSERT_TRUE(model) << model.error();
    write_png(folder / "p.png", 1, 1, {1, 2, 3, 255});
    const auto embedding = (*model)->embed_image_path(folder / "p.png");
    ASSERT_FALSE(embedding);
    EXPECT_EQ(embedding.error(), "failed to extract image embedding: the model has no output \"no_such_output\"") << embedding.error();
}

TEST(CandidateFoldersTest, BundleResourcesComeBeforeTheExecutablesFolder) {
    using Folders = std::vector<std::filesystem::path>;
    EXPECT_EQ(candidate_folders_for("/Applications/X.app/Contents/MacOS/X"),
              (Folders{"/Applications/X.app/Contents/Resources", "/Applications/X.app/Contents/MacOS"}));
    EXPECT_EQ(candidate_folders_for("/opt/moodquilt/moodquilt"), (Folders{"/opt/moodquilt"}));
    // The same folder layout without an .app folder above Contents is not taken for a bundle, so
    // no Resources folder is offered.
    EXPECT_EQ(candidate_folders_for("/opt/Contents/MacOS/X"), (Folders{"/opt/Contents/MacOS"}));
    // A bare name has no parent folder, and the list is empty instead of holding an empty path.
    EXPECT_EQ(candidate_folders_for("moodquilt"), Folders{});
}

TEST(CandidateFoldersTest, AnEmptyPackagedFileSkipsTheFolder) {
    support::TempDir folder;
    const auto packaged = [&](const std::string& name) { return folder / name / "models" / "siglip2_base_patch16_224_int8"; };
    for (const auto& name : {"first", "second"}) {
        std::filesystem::create_directories(packaged(name) / "onnx");
        support::write_file(packaged(name) / "tokenizer.json", "{}");
        // One byte is enough: the search accepts files that are not real models, so the content is
        // left for the load to judge.
        support::write_file(packaged(name) / "onnx/text_model_int8.onnx", "x");
        support::write_file(packaged(name) / "onnx/vision_model_int8.onnx", "x");
    }
    // Overwrites one of the first folder's three files with nothing. Its other two are still in
    // place, yet the search must move on to the second folder, and find nothing when the first is
    // the only candidate.
    support::write_file(packaged("first") / "onnx/vision_model_int8.onnx", "");
    const auto found = find_packaged_assets({folder / "first", folder / "second"}, kModelSpec);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->vision_model, packaged("second") / "onnx/vision_model_int8.onnx");
    EXPECT_FALSE(find_packaged_assets({folder / "first"}, kModelSpec));
}

TEST(RuntimeLoadTest, AMissingOrForeignLibraryIsAClearError) {
    support::TempDir folder;
    // The file has the library's name but not its format, so it is found and then fails to load,
    // unlike nothing.so, which does not exist.
    support::write_file(folder / "libonnxruntime.so.1", "not a library");
    const std::vector<std::filesystem::path> missing{folder / "nothing.so"};
    const auto none = ort::Runtime::load_from(missing);
    ASSERT_FALSE(none);
    // The message gives the library's usual name, not the path that was tried; for a file that
    // exists but does not load, the path itself must appear.
    EXPECT_NE(none.error().find("libonnxruntime.so.1 not found"), std::string::npos) << none.error();
    const std::vector<std::filesystem::path> broken{folder / "libonnxruntime.so.1"};
    const auto garbage = ort::Runtime::load_from(broken);
    ASSERT_FALSE(garbage);
    EXPECT_NE(garbage.error().find((folder / "libonnxruntime.so.1").string()), std::string::npos) << garbage.error();
    // Asked after the two failed loads, so it also shows that they do not keep the real library
    // from being used.
    EXPECT_TRUE(ort::Runtime::instance()) << "the build's copy of the library should load";
}

}  // namespace
}  // namespace semantic_search::model
