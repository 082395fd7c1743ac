// The import intake: request ids, the sizing rule, reservations and placeholders per board, source labels and
// the URL form of outside text.
#include "import_intake/import_intake.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using canvas::geometry::Point;
using data::board_item::BoardLayoutItem;
using import_intake::CanvasImportPlaceholder;
using import_intake::ExternalImportSource;
using import_intake::ImportIntake;
using import_intake::ImportPlacementSettings;
using jobs::image_formats::ImageDimensions;

// The 90000 is the target area in world units, the same figure the sizing cases below use. The 24
// and 32 match the gap and snap radius passed in the placement tests.
constexpr ImportPlacementSettings kSettings{90000.0f, 24.0f, 32.0f};

// A missing pixel size still uses up an id, but gives no anchor and no placeholder and leaves the
// layout untouched.
TEST(ImportIntake, RequestIdsStartAtOneAndAReservationWithoutSizeStillUsesOne) {
    ImportIntake intake;
    std::vector<BoardLayoutItem> layout;
    const auto first = intake.reserve_import(layout, 3, "a.png", std::nullopt, kSettings, {0.0f, 0.0f});
    EXPECT_EQ(first.request_id, 1u);
    EXPECT_EQ(first.board_id, 3);
    EXPECT_FALSE(first.anchor);
    EXPECT_FALSE(first.placeholder);
    EXPECT_TRUE(layout.empty());
    EXPECT_TRUE(intake.placeholders_for_board(3).empty());

    // Id 2 here shows that the sizeless reservation was counted, although nothing was stored for
    // it.
    const auto second = intake.reserve_import(layout, 3, "b.png", ImageDimensions{10, 10}, kSettings, {0.0f, 0.0f});
    EXPECT_EQ(second.request_id, 2u);
    EXPECT_EQ(intake.next_request_id(), 3u);
}

// Ids stop at the top of the 64-bit range instead of wrapping round to 0. Starting one below it,
// three reservations get max - 1, max and max.
TEST(ImportIntake, TheLargestIdIsHandedOutAgainAndReplacesItsPlaceholder) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    ImportIntake intake(kMax - 1);
    std::vector<BoardLayoutItem> layout;
    EXPECT_EQ(intake.reserve_import(layout, 1, "a", ImageDimensions{10, 10}, kSettings, {}).request_id, kMax - 1);
    EXPECT_EQ(intake.reserve_import(layout, 1, "b", ImageDimensions{10, 10}, kSettings, {}).request_id, kMax);
    // This call shares its id with "b", and a board keeps one placeholder per id, so "c" takes the
    // place of "b" while "a" stays.
    EXPECT_EQ(intake.reserve_import(layout, 1, "c", ImageDimensions{10, 10}, kSettings, {}).request_id, kMax);

    const auto stored = intake.placeholders_for_board(1);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].label, "a");
    EXPECT_EQ(stored[1].label, "c");
}

// Both sides are multiplied by s = sqrt(target / (width * height)), capped at 1, so the aspect
// ratio is kept. With the target raised from 0 to 1, a 100 x 100 picture gets s = sqrt(1 / 10000)
// = 0.01 and ends as 1 x 1. A zero side would make the divisor zero, so that size comes back
// unscaled.
TEST(ImportIntake, SizingCoversTheTargetAreaAndNeverEnlarges) {
    struct Case {
        ImageDimensions pixels;
        float target_area;
        Point expected;
    };
    const Case cases[] = {
        {{4000, 3000}, 90000.0f, {346.41016f, 259.80762f}},  // s = sqrt(90000 / 12e6) = 0.0866 by hand
        {{100, 100}, 90000.0f, {100.0f, 100.0f}},            // s would be 3: never enlarged
        {{100, 100}, 0.0f, {1.0f, 1.0f}},   // a target of 0 counts as 1
        {{100, 100}, -5.0f, {1.0f, 1.0f}},
        {{0, 500}, 90000.0f, {0.0f, 500.0f}},  // a zero side keeps the size
    };
    for (const auto& c : cases) {
        const Point size = import_intake::import_world_size(c.pixels, c.target_area);
        EXPECT_NEAR(size.x, c.expected.x, 1e-2f) << c.pixels.width << "x" << c.pixels.height << " @" << c.target_area;
        EXPECT_NEAR(size.y, c.expected.y, 1e-2f) << c.pixels.width << "x" << c.pixels.height << " @" << c.target_area;
    }
}

TEST(ImportIntake, AReservationStoresItsPlaceholderAndExtendsTheLayout) {
    ImportIntake intake;
    // Positions are centres, so this item spans -50 to 50 on both axes and covers the drop point
    // at the origin.
    std::vector<BoardLayoutItem> layout{{5, 0.0f, 0.0f, 100.0f, 100.0f}};
    const auto reservation =
        intake.reserve_import(layout, 2, "cat.png", ImageDimensions{4000, 3000}, kSettings, {0.0f, 0.0f});

    // These assertions must stop the test on failure, because both optionals are dereferenced
    // below.
    ASSERT_TRUE(reservation.anchor);
    ASSERT_TRUE(reservation.placeholder);
    ASSERT_EQ(layout.size(), 2u);
    // The new entry is the second in the list, hence -2. The minus sign sets it apart from the
    // positive id of the placement already there.
    EXPECT_EQ(layout[1].id, -2);
    EXPECT_EQ((Point{layout[1].x, layout[1].y}), *reservation.anchor);
    EXPECT_NE(*reservation.anchor, (Point{0.0f, 0.0f}));  // the drop point was taken

    // Built from the returned anchor and the layout entry, so the comparisons show that
    // reservation, layout and stored placeholder agree. Only the width check at the end ties them
    // to a computed number.
    const CanvasImportPlaceholder expected{"cat.png", 1, *reservation.anchor, {layout[1].width, layout[1].height}};
    EXPECT_EQ(*reservation.placeholder, expected);
    ASSERT_EQ(intake.placeholders_for_board(2).size(), 1u);
    EXPECT_EQ(intake.placeholders_for_board(2)[0], expected);
    EXPECT_NEAR(expected.size.x, 346.41f, 1e-2f);
}

TEST(ImportIntake, RemovalsTakeOnlyTheirRequestAndIgnoreWhatTheIntakeNeverSaw) {
    ImportIntake intake;
    std::vector<BoardLayoutItem> layout;
    const auto a = intake.reserve_import(layout, 1, "a", ImageDimensions{10, 10}, kSettings, {});
    const auto b = intake.reserve_import(layout, 1, "b", ImageDimensions{10, 10}, kSettings, {});
    const auto c = intake.reserve_import(layout, 1, "c", ImageDimensions{10, 10}, kSettings, {});

    // Neither call may change anything: 99 was never handed out, and the id of "a" is real but
    // belongs to board 1, so board and id must both match.
    intake.remove_placeholder_for_board(1, 99);
    intake.remove_placeholder_for_board(42, a.request_id);
    EXPECT_EQ(intake.placeholders_for_board(1).size(), 3u);
    EXPECT_TRUE(intake.placeholders_for_board(42).empty());

    // The reservation carries its own board and request id, so nothing else is needed to find the
    // placeholder. The others keep their order.
    intake.remove_import_reservation(b);
    const auto left = intake.placeholders_for_board(1);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].request_id, a.request_id);
    EXPECT_EQ(left[1].request_id, c.request_id);

    intake.remove_placeholder_for_board(1, a.request_id);
    intake.remove_placeholder_for_board(1, c.request_id);
    EXPECT_TRUE(intake.placeholders_for_board(1).empty());
}

// A path is labelled by its last real component, skipping a trailing slash or dot, and falls back
// to "image" when there is none or the text is not valid UTF-8. A URL loses its query but keeps
// its percent escapes. With no file name after the last slash the host is used, and text that does
// not parse gives "image-url".
TEST(ImportIntake, SourceLabels) {
    struct Case {
        ExternalImportSource source;
        std::string expected;
    };
    const Case cases[] = {
        {ExternalImportSource::path("/home/me/Pictures/cat.png"), "cat.png"},
        {ExternalImportSource::path("relative/dog.jpg"), "dog.jpg"},
        {ExternalImportSource::path("/home/me/folder/"), "folder"},
        {ExternalImportSource::path("/home/me/folder/."), "folder"},
        {ExternalImportSource::path("/home/me/.."), "image"},
        {ExternalImportSource::path("/"), "image"},
        {ExternalImportSource::path(""), "image"},
        {ExternalImportSource::path(std::string("/tmp/bad\xff name.png")), "image"},
        {ExternalImportSource::url("https://example.com/a/b.jpg?size=large"), "b.jpg"},
        {ExternalImportSource::url("https://example.com/a/caf%C3%A9.png"), "caf%C3%A9.png"},
        {ExternalImportSource::url("https://example.com/"), "example.com"},
        {ExternalImportSource::url("https://example.com/gallery/"), "example.com"},
        {ExternalImportSource::url("no url at all"), "image-url"},
    };
    for (const auto& c : cases) EXPECT_EQ(import_intake::import_source_label(c.source), c.expected) << c.expected;
}

// Surrounding whitespace is trimmed, scheme and host are lowercased, and an empty path becomes
// "/". Only http and https are accepted, and the scheme must be written out, so file paths and
// bare host names give no value.
TEST(ImportIntake, NormalizedUrls) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"  HTTPS://Example.COM  ", "https://example.com/"},
        {"\thttp://example.com/a/b.png?x=1\n", "http://example.com/a/b.png?x=1"},
        {"ftp://example.com/a.png", std::nullopt},
        {"/home/me/cat.png", std::nullopt},
        {"", std::nullopt},
        {"example.com/cat.png", std::nullopt},
    };
    // Comparing optionals keeps a refusal distinct from an empty string, which would not equal
    // nullopt.
    for (const auto& c : cases) EXPECT_EQ(import_intake::normalize_import_url(c.text), c.expected) << c.text;
}

}  // namespace
