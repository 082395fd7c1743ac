// SVG rasters from librsvg: the asked size, drawings stretched onto it with or without a viewBox, straight
// colours from cairo's premultiplied pixels, the refusals and the bounds, and the raster made by the helper tool in
// a child process that is given up when asked.
#include "platform/svg_raster.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "platform/tool_runner.hpp"
#include "support/files.hpp"
#include "support/image_fixtures.hpp"
#include "support/poll.hpp"
#include "support/temp_dir.hpp"

#include <string>
#include <string_view>

namespace {

using platform::svg_raster::rasterize;

// Success becomes the empty string, so a single comparison can expect either a pass or an exact
// refusal.
std::string support_error(const util::Status& status) { return status ? std::string() : status.error(); }

// The span only borrows the text, which must outlive its use; a temporary string lasts until the
// end of the full expression that makes the call.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Rows follow each other without padding, four bytes a pixel: in a raster 40 wide, (37, 5) starts
// at (5 * 40 + 37) * 4 = 948. Widening y first keeps the product out of 32-bit arithmetic. The
// coordinates are not checked against the raster.
std::array<std::uint8_t, 4> pixel(const platform::svg_raster::RgbaRaster& raster, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * raster.width + x) * 4;
    return {raster.rgba[at], raster.rgba[at + 1], raster.rgba[at + 2], raster.rgba[at + 3]};
}

TEST(SvgRaster, HalfTransparentFillReadsBackAsStraightColourOverTheWholeAskedSize) {
    // A 10 × 5 drawing: left half opaque red, right half blue at alpha 0.5.
    constexpr std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="5">
        <rect x="0" y="0" width="5" height="5" fill="#ff0000"/>
        <rect x="5" y="0" width="5" height="5" fill="#2040c0" fill-opacity="0.5"/></svg>)";
    // The drawing is 2:1 and the asked size 4:1, so x scales by 4 and y by 2. Had the proportions
    // been kept, it would cover only 20 of the 40 columns, and centred it would leave (2, 5)
    // transparent.
    const auto raster = rasterize(bytes(svg), 40, 10);
    ASSERT_TRUE(raster) << raster.error();
    EXPECT_EQ(raster->width, 40u);
    EXPECT_EQ(raster->height, 10u);
    ASSERT_EQ(raster->rgba.size(), 40u * 10 * 4);
    EXPECT_EQ(pixel(*raster, 2, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "stretched, not letterboxed";
    // Column 37 is 9.25 in drawing units, inside the blue half. Premultiplied, its blue of 192 is
    // stored as about 96 and has to be divided by the alpha again; rounding in both steps is why a
    // small difference is allowed.
    const auto blue = pixel(*raster, 37, 5);
    EXPECT_NEAR(blue[0], 0x20, 2);
    EXPECT_NEAR(blue[1], 0x40, 2);
    EXPECT_NEAR(blue[2], 0xC0, 2) << "not darkened by premultiplied alpha";
    EXPECT_NEAR(blue[3], 128, 1);
}

TEST(SvgRaster, ADrawingWithOnlyAViewBoxFillsTheBox) {
    constexpr std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4">
        <rect x="2" y="2" width="2" height="2" fill="#00ff00"/></svg>)";
    // Without width and height the scale comes from the viewBox: 16 / 4 = 4. Pixel (12, 12) then
    // lies at 3, 3 inside the square, and (4, 4) at 1, 1 where nothing is drawn.
    const auto raster = rasterize(bytes(svg), 16, 16);
    ASSERT_TRUE(raster) << raster.error();
    EXPECT_EQ(pixel(*raster, 12, 12), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*raster, 4, 4)[3], 0);
}

TEST(SvgRaster, RefusesBytesThatDoNotParseAndSizesWithoutArea) {
    // Only the prefix is compared, since the rest of the message depends on the parser.
    const auto broken = rasterize(bytes("<svg this is not"), 8, 8);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("cannot rasterize SVG: ", 0), 0u) << broken.error();

    constexpr std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
    // One side of zero is enough for a refusal, and the message repeats both sides as asked.
    const auto empty = rasterize(bytes(svg), 0, 8);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "cannot rasterize SVG: 0x8 pixels is no surface size");
}

// Six levels of ten `use` references each: 1.6 KB that stands for a million elements.
std::string nested_use_bomb(int levels) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                      R"(width="8" height="8"><defs><rect id="l0" width="1" height="1"/>)";
    // Each group refers ten times to the one below it, so group n stands for 10^n copies of the
    // rect, while each further level adds only ten short references to the text.
    for (int level = 1; level <= levels; ++level) {
        svg += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
        svg += "</g>";
    }
    // The groups sit in defs, which draws nothing by itself; this last reference puts the top one
    // into the drawing. It uses plain href where the inner ones use xlink:href, so both spellings
    // have to be followed to see the full size.
    svg += "</defs><use href=\"#l" + std::to_string(levels) + "\"/></svg>";
    return svg;
}

TEST(SvgRaster, ADrawingThatExpandsPastTheBoundIsRefusedBeforeLibrsvgSeesIt) {
    const std::string bomb = nested_use_bomb(6);
    const std::string refusal =
        "SVG is too complex: more than 100000 elements once its references are expanded";
    // The bare check gives the refusal as it is; rasterize, below, puts its own prefix before the
    // same text.
    EXPECT_EQ(support_error(platform::svg_raster::check_svg_complexity(bytes(bomb))), refusal);
    const auto raster = rasterize(bytes(bomb), 8, 8);
    ASSERT_FALSE(raster);
    EXPECT_EQ(raster.error(), "cannot rasterize SVG: " + refusal);

    // Four levels (11,111 elements), a reference cycle and bytes that are not XML are all left to librsvg.
    EXPECT_TRUE(platform::svg_raster::check_svg_complexity(bytes(nested_use_bomb(4))));
    // a refers to b and b back to a, so following the references without noticing the cycle would
    // never end. The check has to return, and it passes the drawing.
    constexpr std::string_view cycle = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                                       R"(<g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g></svg>)";
    EXPECT_TRUE(platform::svg_raster::check_svg_complexity(bytes(cycle)));
    EXPECT_TRUE(platform::svg_raster::check_svg_complexity(bytes("<svg this is not")));
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The CSS goes in unescaped, so it must not contain < or &, which would break the XML. The > of a
// child combinator is allowed in XML text.
std::string with_stylesheet(const std::string& css, const std::string& body) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><style>)" + css + "</style>" + body +
           "</svg>";
}

TEST(SvgRaster, CostlyStylesheetsAreRefusedNamingTheBoundAndOrdinaryOnesPass) {
    const std::string steps = "SVG is too complex: more than 50000000 selector steps to match its stylesheets";
    // The bound itself is allowed: 31 times "g>" plus the rect makes 32 compound selectors and
    // passes, one more makes 33 and is refused. Nested :not() and unclosed @media blocks end in
    // the same refusal.
    const std::string deep = "SVG is too complex: a selector deeper than 32 compound selectors";
    const std::string rects_in_g = "<g>" + repeated("<rect width=\"1\" height=\"1\"/>", 2000) + "</g>";
    // 1,000 rects below 200 nested groups: a descendant selector whose left side matches nothing
    // may be tried on all 200 ancestors of each. With 300 such rules that is 300 * 1,000 * 200 =
    // 60 million tries, over the bound of 50 million.
    const std::string deep_tree = repeated("<g>", 200) + repeated("<rect/>", 1000) + repeated("</g>", 200);
    std::string classes;  // an exported drawing's palette: one rule per class
    // Together with the 20,000 paths below this makes 400 * 20,000 = 8 million pairs of rule and
    // element, which stays under the bound, so an ordinary large export passes.
    for (int i = 0; i < 400; ++i) classes += ".st" + std::to_string(i) + "{fill:#123456}";
    std::string classed_body;
    for (int i = 0; i < 20000; ++i) classed_body += "<path class=\"st" + std::to_string(i % 400) + "\" d=\"M0 0h1\"/>";
    struct Case {
        const char* what;
        std::string svg;
        std::string refusal;  // empty: passes
    };
    // Counting pairs alone would not do: 3,200 nth-child rules over 2,000 siblings are 6.4 million
    // pairs, fewer than the 8 million of the class palette that passes, yet they are refused,
    // because finding an element's place among its siblings costs steps too. One such rule, at
    // most about 2,000 * 2,000 = 4 million, passes. In the last case the 1,048,576 letters alone
    // reach the limit on bytes and the four comment marks go past it.
    const Case cases[] = {
        // The two files that held an import thread for minutes on librsvg 2.54 (905 KB and 195 KB).
        {"20,000 nth-child rules over 2,000 siblings", fixtures::svg_with_costly_stylesheet(20000, 2000), steps},
        {"3,200 nth-child rules over 2,000 siblings", fixtures::svg_with_costly_stylesheet(3200, 2000), steps},
        {"a few nth-child rules over a few siblings", fixtures::svg_with_costly_stylesheet(10, 20), ""},
        {"400 class rules over 20,000 paths", with_stylesheet(classes, classed_body), ""},
        {"2,000 class rules over ten elements with class lists of 100 KB",
         with_stylesheet(classes + classes + classes + classes + classes,
                         repeated("<rect class=\"" + repeated("x ", 50000) + "\"/>", 10)),
         steps},
        {"general sibling combinators over 2,000 siblings",
         with_stylesheet(repeated("circle~rect{fill:red}", 20), rects_in_g), steps},
        {"descendant combinators 200 levels deep", with_stylesheet(repeated("x rect{fill:red}", 300), deep_tree),
         steps},
        {"the same rules behind a stray brace and inside @media",
         with_stylesheet("}@media screen{" + repeated("circle~rect{fill:red}", 20) + "}", rects_in_g), steps},
        {"the same rules inside :not()", with_stylesheet(repeated("rect:not(a~b){fill:red}", 20), rects_in_g), steps},
        {"a selector list counts each selector",
         with_stylesheet("a" + repeated(",circle~rect", 20) + "{fill:red}", rects_in_g), steps},
        {"one nth-child rule over 2,000 siblings", with_stylesheet("rect:nth-child(2n + 1){fill:red}", rects_in_g), ""},
        {"33 compound selectors", with_stylesheet(repeated("g>", 32) + "rect{fill:red}", "<rect/>"), deep},
        {"32 compound selectors", with_stylesheet(repeated("g>", 31) + "rect{fill:red}", "<rect/>"), ""},
        {"nested :not() past the bound",
         with_stylesheet("rect" + repeated(":not(", 40) + "a" + repeated(")", 40) + "{fill:red}", "<rect/>"), deep},
        {"at-rules nested deep enough to overflow a recursive reader",
         with_stylesheet(repeated("@media{", 100000), "<rect/>"), deep},
        {"pseudo-classes nested deep enough to overflow a recursive reader",
         with_stylesheet("rect" + repeated(":not(", 100000) + "a" + repeated(")", 100000) + "{fill:red}", "<rect/>"),
         deep},
        {"over a mebibyte of stylesheet",
         with_stylesheet("/*" + std::string(1u << 20, 'x') + "*/", "<rect/>"),
         "SVG is too complex: more than 1048576 bytes of stylesheets"},
    };
    // The whole message is compared, so a costly file refused for the wrong bound fails as well.
    for (const auto& c : cases) {
        EXPECT_EQ(support_error(platform::svg_raster::check_svg_complexity(bytes(c.svg))), c.refusal) << c.what;
    }
    // The rasteriser checks first too, so the refusal costs no librsvg time.
    const std::string costly = fixtures::svg_with_costly_stylesheet(20000, 2000);
    const auto raster = rasterize(bytes(costly), 8, 8);
    ASSERT_FALSE(raster);
    EXPECT_EQ(raster.error(), "cannot rasterize SVG: " + steps);
}

TEST(SvgRasterChild, TheHelperToolGivesTheSamePixelsAndMessages) {
    // Sends the lookup of the helper to the folder named by the build, for as long as this object
    // lives.
    const platform::tool_runner::ScopedToolFolders tools({MOODQUILT_TOOL_FOLDER});
    constexpr std::string_view svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="5">
        <rect width="5" height="5" fill="#ff0000"/><circle cx="7" cy="2" r="2" fill="#2040c0" opacity="0.5"/></svg>)";
    // 31 x 17 is no whole multiple of 10 x 5 (3.1 across, 3.4 down), so shape edges fall inside
    // pixels and are blended. The two rasters are still compared byte for byte, with no tolerance.
    const auto here = rasterize(bytes(svg), 31, 17);
    const auto there = platform::svg_raster::rasterize_in_child(bytes(svg), 31, 17);
    ASSERT_TRUE(here) << here.error();
    ASSERT_TRUE(there) << there.error();
    EXPECT_EQ(there->width, 31u);
    EXPECT_EQ(there->height, 17u);
    EXPECT_EQ(fixtures::to_bytes(there->rgba), fixtures::to_bytes(here->rgba));

    // A refusal from the child has to read as it does in this process, with the prefix there once
    // and not added again on the way back.
    const auto refused = platform::svg_raster::rasterize_in_child(bytes(nested_use_bomb(6)), 8, 8);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "cannot rasterize SVG: SVG is too complex: more than 100000 elements once its references are expanded");

    const support::TempDir empty;
    // Declared while the first override is still alive, so the newer one has to win. Its folder is
    // empty, and the missing tool is reported with its name instead of the raster being made in
    // this process.
    const platform::tool_runner::ScopedToolFolders none({empty.path()});
    const auto missing = platform::svg_raster::rasterize_in_child(bytes(svg), 8, 8);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "cannot rasterize SVG: failed to run moodquilt-rasterize-svg: No such file or directory");
}

// A raster nobody will wait for (the program is closing) is given up at once, its child killed: here a stand-in
// that would take ten minutes without using the processor, so no limit but the stop could end it in time.
TEST(SvgRasterChild, AStopRequestAbandonsTheRasterAndKillsItsChild) {
    const support::TempDir dir;
    // Both the sign that the child runs and the record of its process id, which the test needs
    // after the raster has been given up.
    const auto started = dir / "started";
    // The id is written under another name and then renamed, so whoever sees the file finds the
    // whole number in it. exec turns the shell into sleep under the same id; without it the sleep
    // would be a second process that the recorded id does not name.
    support::write_file(dir / platform::svg_raster::kRasterTool,
                        "#!/bin/sh\necho $$ > '" + started.string() + ".tmp'; mv '" + started.string() + ".tmp' '" +
                            started.string() + "'\nexec sleep 600\n",
                        true);
    const platform::tool_runner::ScopedToolFolders tools({dir.path()});
    std::stop_source stop;
    // Starts as a failure so that a thread that never assigned it cannot pass for success. Only
    // the thread writes it, and the test reads it after the join, so it needs no lock.
    util::Result<platform::svg_raster::RgbaRaster> result = util::fail(std::string("not run"));
    std::thread raster([&] {
        result = platform::svg_raster::rasterize_in_child(bytes("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), 8,
                                                          8, stop.get_token());
    });
    // The stop must come after the child has started; sooner, the call could give up without a
    // child and the test would prove nothing about killing it.
    ASSERT_TRUE(support::eventually([&] { return std::filesystem::exists(started); }, std::chrono::milliseconds(10)))
        << "the stand-in never started";
    stop.request_stop();
    raster.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "cannot rasterize SVG: abandoned");
    // stoi stops at the newline that echo wrote after the number.
    const pid_t child = std::stoi(support::read_file(started));
    // Signal 0 delivers nothing and only asks whether the process exists. A killed process that
    // has not been reaped still exists, so state Z (zombie) in /proc counts as dead too; the state
    // follows the command name's closing parenthesis.
    EXPECT_TRUE(::kill(child, 0) != 0 || support::read_file("/proc/" + std::to_string(child) + "/stat").find(") Z") !=
                                             std::string::npos)
        << "the child still runs";
}

}  // namespace
