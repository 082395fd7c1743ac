// How stored values are read back: strictly for every column kind, leniently only where the library's
// contract says so (a board's background, an annotation's background flag; the session's active board is
// covered with the active-board resolution).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "storage/db.hpp"
#include "support/test_library.hpp"

namespace {

using support::TestLibrary;

using Read = std::function<util::Result<std::string>(const storage::db::Library&)>;

// The value, or the message of the failure.
std::string outcome(const util::Result<std::string>& result) { return result ? *result : result.error(); }

// Reduces a list read to the text of one field from its first row. A failed read passes its
// message on unchanged, and an empty list becomes a failure of its own, so field is never called
// without a row.
template <class T>
util::Result<std::string> first(const util::Result<std::vector<T>>& rows, auto field) {
    if (!rows) return util::fail(rows.error());
    if (rows->empty()) return util::fail(std::string("(no rows)"));
    return util::format("{}", field(rows->front()));
}

// Reads x and z_index from the placement and height from the joined asset, so one reader covers
// columns of both tables. An untouched row gives "0 0 300".
const Read kItem = [](const storage::db::Library& lib) {
    return first(lib.load_board_items(), [](const auto& row) {
        return util::format("{} {} {}", row.item.x, row.item.z_index, row.asset.height);
    });
};
// The return type is written out because the two return statements have different types, so the
// lambda could not deduce one. Asset 1 is the row the test inserts with a fixed id.
const Read kAsset = [](const storage::db::Library& lib) -> util::Result<std::string> {
    auto asset = lib.load_asset(1);
    if (!asset) return util::fail(asset.error());
    return util::format("{} {} {} {} {}", asset->original_path, asset->mime_type, asset->width, asset->file_size,
                        asset->imported_at);
};
// The text is empty unless a case sets it, which is why most expected values have two blanks in a
// row, as in "0  true": start_x, no text, then the flag.
const Read kAnnotation = [](const storage::db::Library& lib) {
    return first(lib.load_canvas_annotations(), [](const auto& row) {
        return util::format("{} {} {}", row.start_x, row.text, row.background_enabled);
    });
};
// Shows the name on its own, since the one case that uses it expects a failure and never gets as
// far as a value.
const Read kBoardName = [](const storage::db::Library& lib) {
    return first(lib.list_boards(), [](const auto& row) { return row.name; });
};
// Puts a strict column and a lenient one in the same line: a bad zoom fails the whole read, while
// a bad background still gives a value.
const Read kViewport = [](const storage::db::Library& lib) -> util::Result<std::string> {
    auto viewport = lib.load_session_viewport();
    if (!viewport) return util::fail(viewport.error());
    return util::format("{} {}", viewport->viewport.zoom, data::board_item::as_str(viewport->viewport.background));
};

// One stored value and what reading it must give. The label is used only to name the case when it
// fails.
struct Case {
    const char* column_kind;
    // The statements have no WHERE clause, so they change every row of the table. That is enough
    // because the readers look only at the first row or at asset 1.
    const char* update;  // SQL run on the arranged rows
    Read read;
    // Holds either the formatted value or the full error message, as outcome returns both as plain
    // text.
    std::string expected;
};


// The table copies the readers above, so they must stay defined before it: objects in one source
// file are initialised in order of definition. Column numbers in the messages count from 0 in the
// query's own column order, so width, the fifth value of an asset, is column 4. The range cases
// come in pairs around a limit: 4294967295 is read, 4294967296 is refused. Setting the annotation
// text to the number 12 works because the column stores it as TEXT.
const std::vector<Case> kCases = {
    // 32-bit floats: REAL or INTEGER; beyond the float range is infinity, not undefined behaviour.
    {"f32 from INTEGER", "UPDATE board_items SET x = 3", kItem, "3 0 300"},
    {"f32 from REAL", "UPDATE board_items SET x = -2.5", kItem, "-2.5 0 300"},
    {"f32 beyond float range", "UPDATE board_items SET x = 1e300", kItem, "inf 0 300"},
    {"f32 from TEXT", "UPDATE board_items SET x = 'left'", kItem,
     "failed to collect board-items: column 2: expected REAL, found TEXT"},
    {"f32 from BLOB", "UPDATE canvas_annotations SET start_x = x'00'", kAnnotation,
     "failed to collect canvas annotations: column 2: expected REAL, found BLOB"},
    // z_index: a signed 32-bit INTEGER.
    {"z_index at INT32_MIN", "UPDATE board_items SET z_index = -2147483648", kItem, "0 -2147483648 300"},
    {"z_index above INT32_MAX", "UPDATE board_items SET z_index = 2147483648", kItem,
     "failed to collect board-items: column 6: 2147483648 out of range"},
    {"z_index from REAL", "UPDATE board_items SET z_index = 1.5", kItem,
     "failed to collect board-items: column 6: expected INTEGER, found REAL"},
    {"z_index from TEXT", "UPDATE board_items SET z_index = '7x'", kItem,
     "failed to collect board-items: column 6: expected INTEGER, found TEXT"},
    // width and height: INTEGER in 0..4294967295.
    {"width at UINT32_MAX", "UPDATE assets SET width = 4294967295", kAsset,
     "/originals/a.png image/png 4294967295 1001 1700000001"},
    {"width above UINT32_MAX", "UPDATE assets SET width = 4294967296", kAsset,
     "failed to load asset 1: column 4: 4294967296 out of range"},
    {"negative width", "UPDATE assets SET width = -1", kAsset, "failed to load asset 1: column 4: -1 out of range"},
    {"height above UINT32_MAX", "UPDATE assets SET height = 4294967296", kItem,
     "failed to collect board-items: column 12: 4294967296 out of range"},
    // file_size: a non-negative INTEGER; imported_at and ids: INTEGER.
    {"file_size at INT64_MAX", "UPDATE assets SET file_size = 9223372036854775807", kAsset,
     "/originals/a.png image/png 400 9223372036854775807 1700000001"},
    {"negative file_size", "UPDATE assets SET file_size = -1", kAsset,
     "failed to load asset 1: column 6: -1 out of range"},
    {"imported_at from TEXT", "UPDATE assets SET imported_at = 'yesterday'", kAsset,
     "failed to load asset 1: column 7: expected INTEGER, found TEXT"},
    // Text: TEXT holding valid UTF-8; original_path is its text as a path.
    {"text from BLOB", "UPDATE assets SET mime_type = x'696d616765'", kAsset,
     "failed to load asset 1: column 3: expected TEXT, found BLOB"},
    {"text with invalid UTF-8", "UPDATE boards SET name = CAST(x'4dff' AS TEXT)", kBoardName,
     "failed to collect boards: column 1: TEXT is not valid UTF-8"},
    {"path from BLOB", "UPDATE assets SET original_path = x'2f61'", kAsset,
     "failed to load asset 1: column 1: expected TEXT, found BLOB"},
    {"annotation text from INTEGER-looking text", "UPDATE canvas_annotations SET text = 12", kAnnotation,
     "0 12 false"},
    {"annotation text from BLOB", "UPDATE canvas_annotations SET text = x'00'", kAnnotation,
     "failed to collect canvas annotations: column 6: expected TEXT, found BLOB"},
    // Lenient: an annotation's background flag is true only for a non-zero INTEGER, and never fails.
    {"background flag 2", "UPDATE canvas_annotations SET background_enabled = 2", kAnnotation, "0  true"},
    {"background flag -1", "UPDATE canvas_annotations SET background_enabled = -1", kAnnotation, "0  true"},
    {"background flag 0", "UPDATE canvas_annotations SET background_enabled = 0", kAnnotation, "0  false"},
    {"background flag 'yes'", "UPDATE canvas_annotations SET background_enabled = 'yes'", kAnnotation, "0  false"},
    {"background flag 1.5", "UPDATE canvas_annotations SET background_enabled = 1.5", kAnnotation, "0  false"},
    {"background flag BLOB", "UPDATE canvas_annotations SET background_enabled = x'01'", kAnnotation, "0  false"},
    // Lenient: a board's background is exactly "dots", "grid" or "none"; anything else is none.
    {"background 'dots'", "UPDATE boards SET canvas_background = 'dots'", kViewport, "1 dots"},
    {"background 'grid'", "UPDATE boards SET canvas_background = 'grid'", kViewport, "1 grid"},
    {"background in capitals", "UPDATE boards SET canvas_background = 'GRID'", kViewport, "1 none"},
    {"background with a blank", "UPDATE boards SET canvas_background = 'grid '", kViewport, "1 none"},
    {"background as INTEGER 5", "UPDATE boards SET canvas_background = 5", kViewport, "1 none"},
    {"background as BLOB", "UPDATE boards SET canvas_background = x'67726964'", kViewport, "1 none"},
    {"background with invalid UTF-8", "UPDATE boards SET canvas_background = CAST(x'ff' AS TEXT)", kViewport,
     "1 none"},
    // The camera itself is strict.
    {"zoom from INTEGER", "UPDATE boards SET camera_zoom = 2", kViewport, "2 none"},
    {"zoom from TEXT", "UPDATE boards SET camera_zoom = 'near'", kViewport,
     "failed to load active board viewport: column 2: expected REAL, found TEXT"},
};

// Each case gets a new library, so a value spoiled by one update cannot reach the next case.
TEST(StoredValues, EachColumnKindIsReadStrictlyOrByItsLenientRule) {
    for (const auto& c : kCases) {
        TestLibrary lib;
        // Inserted by hand instead of through add_asset, because the fixture's path depends on the
        // library's folder. With a fixed path and id the expected strings can be constants.
        lib.exec("INSERT INTO assets (id, original_path, filename, mime_type, width, height, file_size, imported_at) "
                 "VALUES (1, '/originals/a.png', 'a.png', 'image/png', 400, 300, 1001, 1700000001)");
        // The first argument is the board and the second the asset, so this places the row
        // inserted above on board 1. The fixture's defaults leave x and z_index at 0, which the
        // expected strings rely on.
        lib.add_item(1, 1);
        // Gives the annotation reader its row; without it those cases would end in "(no rows)".
        lib.add_annotation(1);
        // Runs after all rows exist, since an update on an empty table would change nothing. It
        // writes plain SQL and so can store values that the library refuses to read.
        lib.exec(c.update);
        // Successes and failures go through the same comparison, so a read that wrongly succeeds
        // shows its value next to the expected message.
        EXPECT_EQ(outcome(c.read(lib.library())), c.expected) << c.column_kind;
    }
}

}  // namespace
