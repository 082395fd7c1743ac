// Load order: viewport distances, the comparison and the stable sort, with the worked values of the load order
// rules and the float corners (signed zeros, NaN from infinite arithmetic).
#include "jobs/import_load_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using canvas::geometry::Rect;
using data::board_item::BoardItemWithAsset;
using jobs::import::record_load_order;
using jobs::import::record_viewport_distance_sq;
using jobs::import::sort_records_by_load_order;
using jobs::import::viewport_distance_order;

constexpr float kInf = std::numeric_limits<float>::infinity();
const Rect kViewport{{-480.0f, -320.0f}, {480.0f, 320.0f}};  // the nominal 960 × 640 view at the origin

BoardItemWithAsset placement(std::int64_t id, float x, float y, std::int32_t z_index = 0, float scale = 1.0f,
                             std::uint32_t width = 100, std::uint32_t height = 100) {
    BoardItemWithAsset record;
    record.item.id = id;
    record.item.x = x;
    record.item.y = y;
    record.item.z_index = z_index;
    record.item.scale = scale;
    record.asset.id = id + 100;
    record.asset.width = width;
    record.asset.height = height;
    return record;
}

std::vector<std::int64_t> ids(const std::vector<BoardItemWithAsset>& records) {
    std::vector<std::int64_t> out;
    for (const auto& record : records) out.push_back(record.item.id);
    return out;
}

TEST(RecordViewportDistance, WorkedValues) {
    struct Case {
        const char* what;
        BoardItemWithAsset record;
        float expected;
    };
    const Case cases[] = {
        {"inside", placement(1, 0, 0), 0.0f},
        {"left edge at 475 touches the viewport", placement(1, 525, 0), 0.0f},
        {"left edge exactly on the viewport's right edge", placement(1, 530, 0), 0.0f},
        {"left edge at 550: from the centre, (600 − 480)²", placement(1, 600, 0), 14400.0f},
        {"above: (−420 + 320)²", placement(1, 0, -420), 10000.0f},
        {"diagonal: both axes add up", placement(1, 600, 420), 14400.0f + 10000.0f},
        // 10000 px at scale 0 measures as 0.01: 100 wide, its left edge at 475 touches (at scale 0 it would not).
        {"scale 0 counts as 0.01", placement(1, 525, 0, 0, 0.0f, 10000, 10000), 0.0f},
        {"negative scale counts as 0.01", placement(1, 525, 0, 0, -2.0f, 10000, 10000), 0.0f},
        {"NaN scale counts as 0.01", placement(1, 525, 0, 0, std::nanf(""), 10000, 10000), 0.0f},
        {"a wide image just outside ranks by its middle", placement(1, 2000, 0, 0, 1.0f, 3000, 10),
         1520.0f * 1520.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_viewport_distance_sq(c.record, kViewport), c.expected) << c.what;
    }
}

TEST(RecordViewportDistance, BrokenViewportsStillGiveAValue) {
    const Rect inverted{{480.0f, 320.0f}, {-480.0f, -320.0f}};
    const float nan = std::nanf("");
    const Rect nan_bounds{{nan, nan}, {nan, nan}};
    for (const Rect& viewport : {inverted, nan_bounds}) {
        for (const auto& record : {placement(1, 0, 0), placement(2, 600, 0), placement(3, -5000, 7000)}) {
            (void)record_viewport_distance_sq(record, viewport);  // must neither stop nor trip the sanitizer
        }
    }
}

TEST(ViewportDistanceOrder, TotalOrderWithNaNLast) {
    const float nan = std::nanf("");
    struct Case {
        float a, b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {-0.0f, 0.0f, std::strong_ordering::less},
        {0.0f, -0.0f, std::strong_ordering::greater},
        {0.0f, 0.0f, std::strong_ordering::equal},
        {1.0f, 2.0f, std::strong_ordering::less},
        {kInf, nan, std::strong_ordering::less},
        {-nan, kInf, std::strong_ordering::greater},  // a NaN with the sign bit, as x86 arithmetic makes it
        {-nan, 0.0f, std::strong_ordering::greater},
        {nan, -nan, std::strong_ordering::equal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewport_distance_order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(SortRecordsByLoadOrder, DistanceThenZIndexThenId) {
    std::vector<BoardItemWithAsset> records{
        placement(10, 600, 0),          // 14400
        placement(11, 0, 0, 5),         // visible, z 5
        placement(12, 10, 10, 2),       // visible, z 2
        placement(13, 580, 0, 3),       // right of the view: 100² = 10000, z 3
        placement(14, 0, -420, 1),      // above the view: 100² = 10000, z 1, so before 13
        placement(9, 20, 20, 2),        // visible, z 2, lower id than 12
    };
    sort_records_by_load_order(records, kViewport);
    EXPECT_EQ(ids(records), (std::vector<std::int64_t>{9, 12, 11, 14, 13, 10}));
    EXPECT_EQ(record_load_order(records[0], records[0], kViewport), std::strong_ordering::equal);
}

TEST(SortRecordsByLoadOrder, ANaNDistanceFromInfiniteArithmeticSortsLast) {
    // x = +∞ with scale +∞: the left edge is ∞ − ∞, a NaN that spreads into the distance.
    const BoardItemWithAsset broken = placement(1, kInf, 0, 0, kInf);
    ASSERT_TRUE(std::isnan(record_viewport_distance_sq(broken, kViewport)));
    std::vector<BoardItemWithAsset> records{broken, placement(2, 1.0e18f, 0), placement(3, 0, 0, 9),
                                            placement(4, -kInf, 0)};
    sort_records_by_load_order(records, kViewport);
    EXPECT_EQ(ids(records), (std::vector<std::int64_t>{3, 2, 4, 1}));
}

}  // namespace
