// Annotations and the stacking order on a real library, including the all-or-nothing of every multi-row write.
#include <gtest/gtest.h>

#include <vector>

#include "storage/db.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"

namespace {

using namespace data::annotation;
using data::board_item::CanvasStackItem;
using support::error_of;
using support::TestLibrary;

// Creates a textbox on the active board, which is board 1 in these tests as they set no other. The
// four coordinates differ, so a mix-up of columns would show, and each is exact in binary, so it
// can be compared for equality after a round trip. The Result is returned unopened for tests that
// expect an error.
util::Result<CanvasAnnotation> create_textbox(const TestLibrary& lib, std::string_view text = "note") {
    return lib->create_canvas_annotation(CanvasAnnotationKind::Textbox, text, CanvasAnnotationTextSize::Large,
                                         CanvasAnnotationStrokeWidth::Small, CanvasAnnotationColor::Coral, true, 1.5f,
                                         2.0f, 300.0f, -40.25f);
}

TEST(Annotations, CreateLoadAndUpdateRoundTrip) {
    TestLibrary lib;
    const auto second = lib.add_board("Other");
    lib.add_annotation(second);  // another board's annotation never loads here
    const auto placement = lib.add_item(1, lib.add_asset());
    // The seeded index 4 makes the appended positions predictable: the textbox must get 5 and the
    // arrow 6.
    lib.add_stack_entry(1, "placement", placement, 4);

    auto textbox = create_textbox(lib, "caf\u00e9 \u2603");
    ASSERT_TRUE(textbox) << textbox.error();
    auto arrow = lib->create_canvas_annotation(CanvasAnnotationKind::Arrow, "", CanvasAnnotationTextSize::Medium,
                                               CanvasAnnotationStrokeWidth::Large, CanvasAnnotationColor::Sky, false,
                                               0.0f, 0.0f, 10.0f, 10.0f);
    ASSERT_TRUE(arrow) << arrow.error();
    EXPECT_EQ(*textbox, (CanvasAnnotation{.id = textbox->id,
                                          .kind = CanvasAnnotationKind::Textbox,
                                          .start_x = 1.5f,
                                          .start_y = 2.0f,
                                          .end_x = 300.0f,
                                          .end_y = -40.25f,
                                          .text = "caf\u00e9 \u2603",
                                          .text_size = CanvasAnnotationTextSize::Large,
                                          .stroke_width = CanvasAnnotationStrokeWidth::Small,
                                          .color = CanvasAnnotationColor::Coral,
                                          .background_enabled = true,
                                          .archived = false}));
    EXPECT_GT(arrow->id, textbox->id);
    // Comparing the Result directly with a vector also fails when the load returns an error. The
    // annotation on the other board must be absent although it is not archived.
    EXPECT_EQ(lib->load_canvas_annotations(), (std::vector<CanvasAnnotation>{*textbox, *arrow}));
    // Each new annotation goes on top of the board's order.
    EXPECT_EQ(lib->load_canvas_stack_order(),
              (std::vector<CanvasStackItem>{CanvasStackItem::placement(placement),
                                            CanvasStackItem::annotation(textbox->id),
                                            CanvasStackItem::annotation(arrow->id)}));
    EXPECT_EQ(lib.stack_rows(1), util::format("placement {}@4, annotation {}@5, annotation {}@6", placement,
                                              textbox->id, arrow->id));

    // An update writes every mutable field; kind and board never change.
    CanvasAnnotation changed = *textbox;
    // The update is expected to ignore this one change and still succeed, while the fields set
    // below must all be stored.
    changed.kind = CanvasAnnotationKind::Line;
    changed.start_x = -8.0f;
    changed.end_y = 99.5f;
    changed.text = "edited";
    changed.text_size = CanvasAnnotationTextSize::ExtraLarge;
    changed.stroke_width = CanvasAnnotationStrokeWidth::Medium;
    changed.color = CanvasAnnotationColor::Gold;
    changed.background_enabled = false;
    ASSERT_EQ(error_of(lib->update_canvas_annotation(changed)), "");
    // The stored row is still a textbox, so the expected value has to return to that kind before
    // it is compared with what was loaded.
    changed.kind = CanvasAnnotationKind::Textbox;
    EXPECT_EQ(lib->load_canvas_annotations(), (std::vector<CanvasAnnotation>{changed, *arrow}));

    // Archiving through an update hides it and leaves its stacking entry; a missing id is no error.
    changed.archived = true;
    ASSERT_EQ(error_of(lib->update_canvas_annotation(changed)), "");
    EXPECT_EQ(lib->load_canvas_annotations(), (std::vector<CanvasAnnotation>{*arrow}));
    EXPECT_EQ(lib.scalar(util::format("SELECT archived FROM canvas_annotations WHERE id = {}", changed.id)), 1);
    // This differs from archive_canvas_annotations, which removes the stacking entry as well. Here
    // the entry keeps index 5, and the load has to skip it.
    EXPECT_NE(lib.stack_rows(1).find(util::format("annotation {}@5", changed.id)), std::string::npos);
    changed.id = 999;
    EXPECT_EQ(error_of(lib->update_canvas_annotation(changed)), "");
}

// Archiving and deleting both remove the stacking entries of the given ids on every board; they
// differ in whether the annotation row survives.
TEST(Annotations, ArchiveKeepsRowsAndDeleteRemovesThem) {
    TestLibrary lib;
    const auto a = create_textbox(lib)->id;
    const auto b = create_textbox(lib)->id;
    const auto c = create_textbox(lib)->id;
    const auto second = lib.add_board("Other");
    lib.add_stack_entry(second, "annotation", a, 0);  // stack entries go on every board

    // 777 names no annotation. An unknown id in the list is passed over and does not stop the
    // others from being archived.
    const std::vector<std::int64_t> archive_ids{a, 777};
    ASSERT_EQ(error_of(lib->archive_canvas_annotations(archive_ids)), "");
    EXPECT_EQ(lib.rows("SELECT id, archived FROM canvas_annotations ORDER BY id"),
              util::format("{}|1\n{}|0\n{}|0\n", a, b, c));
    // The remaining entries are not renumbered: index 0 is left free, and b and c keep 1 and 2.
    EXPECT_EQ(lib.stack_rows(1), util::format("annotation {}@1, annotation {}@2", b, c));
    EXPECT_EQ(lib.stack_rows(second), "");

    // a is already archived at this point, and deleting must still remove its row. The ids are
    // also out of order, which must not matter.
    const std::vector<std::int64_t> delete_ids{c, a};
    ASSERT_EQ(error_of(lib->delete_canvas_annotations(delete_ids)), "");
    EXPECT_EQ(lib.rows("SELECT id FROM canvas_annotations ORDER BY id"), util::format("{}\n", b));
    EXPECT_EQ(lib.stack_rows(1), util::format("annotation {}@1", b));
}

// A single unreadable row makes the load return an error instead of the rows that could be read.
// The comparison is case-sensitive: 'xl' is the stored form of ExtraLarge, while 'XL' is unknown.
TEST(Annotations, StoredTextsAreExactAndAnUnknownOneFailsTheWholeLoad) {
    struct Case {
        // The SET part of an UPDATE, applied to the second annotation while the first stays valid.
        const char* assignment;
        const char* error;  // "" when the load succeeds
    };
    const Case cases[] = {
        {"kind = 'Arrow'", "failed to collect canvas annotations: column 1: unknown canvas annotation kind: Arrow"},
        {"kind = 'circle'", "failed to collect canvas annotations: column 1: unknown canvas annotation kind: circle"},
        {"text_size = 'xl'", ""},
        {"text_size = 'XL'", "failed to collect canvas annotations: column 7: unknown canvas text size"},
        {"stroke_width = 'xl'", "failed to collect canvas annotations: column 8: unknown canvas stroke width"},
        {"color = 'Sky'", "failed to collect canvas annotations: column 9: unknown canvas annotation color"},
        {"color = ''", "failed to collect canvas annotations: column 9: unknown canvas annotation color"},
    };
    for (const auto& c : cases) {
        // A new library for each case, so that a bad value from one case cannot cause the error
        // expected in the next.
        TestLibrary lib;
        const auto good = lib.add_annotation(1);
        const auto bad = lib.add_annotation(1);
        lib.exec(util::format("UPDATE canvas_annotations SET {} WHERE id = {}", c.assignment, bad));
        auto loaded = lib->load_canvas_annotations();
        EXPECT_EQ(error_of(loaded), c.error) << c.assignment;
        // Reached just by the 'xl' case, the one with an empty expected error.
        if (loaded) {
            ASSERT_EQ(loaded->size(), 2u);
            EXPECT_EQ(loaded->front().id, good);
            EXPECT_EQ(loaded->back().text_size, CanvasAnnotationTextSize::ExtraLarge);
        }
    }
}

// Being listed in the stacking table is not enough to be loaded: the item must exist, belong to
// the active board and not be archived. The entries at indexes 0 to 6 each break one of these
// conditions, and the three at index 7 meet them all.
TEST(StackOrder, LoadSkipsItemsThatAreNotLiveOnTheBoard) {
    TestLibrary lib;
    const auto other = lib.add_board("Other");
    const auto asset = lib.add_asset();
    const auto archived_asset = lib.add_asset();
    const auto live = lib.add_item(1, asset);
    const auto archived = lib.add_item(1, asset);
    // This placement is live by its own flag, but its asset is archived, which is enough to leave
    // it out of the order. The count in list_board_summaries goes by the placement's own flag
    // alone, so the two rules differ.
    const auto hidden_asset = lib.add_item(1, archived_asset);
    const auto elsewhere = lib.add_item(other, asset);
    const auto note = lib.add_annotation(1);
    const auto archived_note = lib.add_annotation(1);
    const auto elsewhere_note = lib.add_annotation(other);
    lib.exec(util::format("UPDATE board_items SET archived = 1 WHERE id = {}", archived));
    lib.exec(util::format("UPDATE assets SET archived = 1 WHERE id = {}", archived_asset));
    lib.exec(util::format("UPDATE canvas_annotations SET archived = 1 WHERE id = {}", archived_note));

    lib.add_stack_entry(1, "placement", archived, 0);
    lib.add_stack_entry(1, "placement", hidden_asset, 1);
    lib.add_stack_entry(1, "placement", elsewhere, 2);
    lib.add_stack_entry(1, "annotation", archived_note, 3);
    lib.add_stack_entry(1, "annotation", elsewhere_note, 4);
    lib.add_stack_entry(1, "placement", 999, 5);
    lib.add_stack_entry(1, "annotation", 999, 6);
    // Equal indexes: annotations before placements, then ascending ids.
    const auto note2 = lib.add_annotation(1);
    // The three ties are inserted in the reverse of the expected order, so a load that returned
    // them as inserted would fail.
    lib.add_stack_entry(1, "placement", live, 7);
    lib.add_stack_entry(1, "annotation", note2, 7);
    lib.add_stack_entry(1, "annotation", note, 7);
    lib.add_stack_entry(other, "placement", elsewhere, 0);

    EXPECT_EQ(lib->load_canvas_stack_order(),
              (std::vector<CanvasStackItem>{CanvasStackItem::annotation(note), CanvasStackItem::annotation(note2),
                                            CanvasStackItem::placement(live)}));
}

// A save clears the board's entries and then inserts the new ones, with the position in the vector
// as the index. Both steps must stand or fall together, or an error halfway would lose the old
// order.
TEST(StackOrder, SaveReplacesTheWholeOrderOrNothing) {
    TestLibrary lib;
    const auto asset = lib.add_asset();
    const auto p1 = lib.add_item(1, asset);
    const auto p2 = lib.add_item(1, asset);
    const auto note = lib.add_annotation(1);
    const auto other = lib.add_board("Other");
    lib.add_stack_entry(1, "placement", 555, 9);  // a stale row: the save removes it
    // The same placement id is listed under another board. It must survive, which shows that the
    // clear is limited to the active board.
    lib.add_stack_entry(other, "placement", p1, 3);

    const std::vector<CanvasStackItem> order{CanvasStackItem::annotation(note), CanvasStackItem::placement(p2),
                                             CanvasStackItem::placement(p1)};
    ASSERT_EQ(error_of(lib->save_canvas_stack_order(order)), "");
    EXPECT_EQ(lib.stack_rows(1), util::format("annotation {}@0, placement {}@1, placement {}@2", note, p2, p1));
    EXPECT_EQ(lib->load_canvas_stack_order(), order);
    EXPECT_EQ(lib.stack_rows(other), util::format("placement {}@3", p1));

    const auto before = lib.snapshot();
    // The repeated p1 violates the unique key at the third insert, when the old order has been
    // cleared and two new rows written. The unchanged snapshot shows that all of that was rolled
    // back.
    const std::vector<CanvasStackItem> twice{CanvasStackItem::placement(p1), CanvasStackItem::annotation(note),
                                             CanvasStackItem::placement(p1)};
    EXPECT_EQ(error_of(lib->save_canvas_stack_order(twice)),
              "failed to save canvas stack order: UNIQUE constraint failed: canvas_stack_items.board_id, "
              "canvas_stack_items.item_kind, canvas_stack_items.item_id");
    EXPECT_EQ(lib.snapshot(), before);

    lib.inject_failure("fail_clear", "BEFORE DELETE ON canvas_stack_items");
    EXPECT_EQ(error_of(lib->save_canvas_stack_order(order)), "failed to clear canvas stack order: injected");
    EXPECT_EQ(lib.snapshot(), before);
    // The first trigger has to go, or the next save would stop at the clear and never reach an
    // insert.
    lib.exec("DROP TRIGGER fail_clear");
    // Index 2 is the last of the three items, so the failure comes after the clear and two
    // successful inserts.
    lib.inject_failure("fail_insert", "BEFORE INSERT ON canvas_stack_items", "NEW.stack_index = 2");
    EXPECT_EQ(error_of(lib->save_canvas_stack_order(order)), "failed to save canvas stack order: injected");
    EXPECT_EQ(lib.snapshot(), before);

    // An empty order clears the board's order.
    lib.exec("DROP TRIGGER fail_insert");
    ASSERT_EQ(error_of(lib->save_canvas_stack_order({})), "");
    EXPECT_EQ(lib.stack_rows(1), "");
}

// The new index is the highest stored one plus one, or 0 on a board without entries. The function
// works on the caller's connection and takes the board as an argument, so the board need not be
// the active one.
TEST(StackOrder, AppendGoesAboveTheHighestStoredIndex) {
    TestLibrary lib;
    auto connection = lib->connection();
    ASSERT_TRUE(connection) << connection.error();
    const auto other = lib.add_board("Other");

    // No placement 4 was created; the append records the item without checking that it exists.
    ASSERT_EQ(error_of(storage::db::append_canvas_stack_item(*connection, other, CanvasStackItem::placement(4))), "");
    EXPECT_EQ(lib.stack_rows(other), "placement 4@0");

    // Gaps, and rows of items that are gone, still count.
    lib.add_stack_entry(1, "annotation", 900, 5);
    lib.add_stack_entry(1, "placement", 1, 2);
    // The highest index is 5, held by an annotation that does not exist, so the new entry gets 6.
    // The free places below it are not filled.
    ASSERT_EQ(error_of(storage::db::append_canvas_stack_item(*connection, 1, CanvasStackItem::annotation(3))), "");
    EXPECT_EQ(lib.stack_rows(1), "placement 1@2, annotation 900@5, annotation 3@6");

    // An item already present moves to the top.
    ASSERT_EQ(error_of(storage::db::append_canvas_stack_item(*connection, 1, CanvasStackItem::placement(1))), "");
    // The old entry at index 2 is gone, not duplicated, since an item may appear once per board.
    // The highest index was 6, so it moves to 7.
    EXPECT_EQ(lib.stack_rows(1), "annotation 900@5, annotation 3@6, placement 1@7");
    EXPECT_EQ(lib.stack_rows(other), "placement 4@0");
}

// Creating writes the annotation first and its stacking entry second. The second case matters
// most: the annotation row is already inserted when the append fails, and it must be undone.
TEST(Annotations, CreateLeavesNeitherRowNorEntryWhenAStepFails) {
    struct Case {
        const char* trigger;
        const char* message;
    };
    const Case cases[] = {
        {"BEFORE INSERT ON canvas_annotations", "failed to create canvas annotation: injected"},
        {"BEFORE INSERT ON canvas_stack_items", "failed to append canvas stack item: injected"},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        lib.add_annotation(1);
        lib.inject_failure("fail_step", c.trigger);
        // Taken once the trigger is in place, so any difference afterwards comes from the create
        // call alone.
        const auto before = lib.snapshot();
        EXPECT_EQ(error_of(create_textbox(lib)), c.message) << c.trigger;
        EXPECT_EQ(lib.snapshot(), before) << c.trigger;
    }
}

// Each operation makes two kinds of write, one to the annotation and one to the stacking table,
// and the cases fail each of them in turn.
TEST(Annotations, ArchiveAndDeleteAreAllOrNothing) {
    struct Case {
        bool remove;  // delete instead of archive
        const char* trigger;
        // The trigger's condition; its "{}" is filled with the second id too.
        const char* when;
        const char* message;  // "{}" is the second id
    };
    const Case cases[] = {
        {false, "BEFORE UPDATE ON canvas_annotations", "OLD.id = {}",
         "failed to archive canvas annotation {}: injected"},
        {false, "BEFORE DELETE ON canvas_stack_items", "OLD.item_id = {}",
         "failed to remove canvas annotation {} from stack: injected"},
        {true, "BEFORE DELETE ON canvas_annotations", "OLD.id = {}", "failed to delete canvas annotation {}: injected"},
        {true, "BEFORE DELETE ON canvas_stack_items", "OLD.item_id = {}",
         "failed to remove deleted canvas annotation {} from stack: injected"},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        const auto first = create_textbox(lib)->id;
        const auto second = create_textbox(lib)->id;
        // Failing at the second id lets the first one be processed completely, so an unchanged
        // snapshot proves that finished work is rolled back as well.
        lib.inject_failure("fail_step", c.trigger, util::format(c.when, second));
        const auto before = lib.snapshot();
        const std::vector<std::int64_t> ids{first, second};
        auto result = c.remove ? lib->delete_canvas_annotations(ids) : lib->archive_canvas_annotations(ids);
        EXPECT_EQ(error_of(result), util::format(c.message, second)) << c.message;
        EXPECT_EQ(lib.snapshot(), before) << c.message;
    }
}

// With the library folder removed, opening a connection fails, so success for an empty list means
// that none was opened.
TEST(Annotations, EmptyListsOpenNoConnection) {
    TestLibrary lib;
    lib.remove_root();
    EXPECT_EQ(error_of(lib->archive_canvas_annotations({})), "");
    EXPECT_EQ(error_of(lib->delete_canvas_annotations({})), "");
    // The counter-check: without it, the two successes above could also mean that a missing folder
    // goes unnoticed.
    const std::vector<std::int64_t> one{1};
    EXPECT_NE(error_of(lib->archive_canvas_annotations(one)), "");  // the removed folder does fail an open
}

}  // namespace
