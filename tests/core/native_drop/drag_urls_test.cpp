// URLs found in drag texts: cutting and trimming, nested wrapper values, de-duplication, scores and the best URL.
#include "native_drop/drag_urls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Urls = std::vector<std::string>;

Urls urls_in(const std::string& text) {
    Urls candidates;
    native_drop::append_http_urls_from_text(text, candidates);
    return candidates;
}

TEST(DragUrls, FindsUnwrapsAndTrimsUrlsInText) {
    struct Case {
        std::string text;
        Urls expected;
    };
    const Case cases[] = {
        {"look at https://a.test/cat.png, it is nice", {"https://a.test/cat.png"}},
        {R"(<img src="https://a.test/i.jpg?w=1&amp;h=2" alt="x">)", {"https://a.test/i.jpg?w=1&h=2"}},
        {"https://a.test/one then http://b.test/two", {"https://a.test/one", "http://b.test/two"}},
        {"(see 'https://a.test/q';) [https://a.test/r]", {"https://a.test/q", "https://a.test/r"}},
        {"https://a.test/x\u00a0trailing", {"https://a.test/x"}},  // no-break space ends a URL
        {"https://HOST.test/p\nhttps://host.test/p", {"https://host.test/p"}},  // listed once
        {"no links, ftp://a.test/x.png or www.a.test", {}},
        {"https://", {}},  // does not parse
        // a search result link: the nested image first, then the link that carries it
        {"https://www.google.com/imgres?imgurl=https%3A%2F%2Fi.test%2Fp.JPG&tbnid=1",
         {"https://i.test/p.JPG", "https://www.google.com/imgres?imgurl=https%3A%2F%2Fi.test%2Fp.JPG&tbnid=1"}},
        // nesting followed to any depth, every matching pair followed, keys in any case
        {"https://p.test/?SRC=https%3A%2F%2Fq.test%2F%3Fmediaurl%3Dhttps%253A%252F%252Fr.test%252Fa.gif"
         "&imageUrl=https://s.test/b.png",
         {"https://r.test/a.gif", "https://q.test/?mediaurl=https%3A%2F%2Fr.test%2Fa.gif", "https://s.test/b.png",
          "https://p.test/?SRC=https%3A%2F%2Fq.test%2F%3Fmediaurl%3Dhttps%253A%252F%252Fr.test%252Fa.gif"
          "&imageUrl=https://s.test/b.png"}},
        // a wrapper value that is no http URL adds nothing; its carrier stays
        {"https://p.test/v?src=/rel/a.png&imgurl=ftp%3A%2F%2Fx.test%2Fa.png",
         {"https://p.test/v?src=/rel/a.png&imgurl=ftp%3A%2F%2Fx.test%2Fa.png"}},
    };
    for (const auto& c : cases) EXPECT_EQ(urls_in(c.text), c.expected) << c.text;
}

TEST(DragUrls, ScoresImagePathsWrappersAndSearchHosts) {
    struct Case {
        std::string url;
        int score;
    };
    const Case cases[] = {
        {"https://a.test/p/cat.png", 100},
        {"https://a.test/p/cat.Webp", 100},
        {"https://a.test/p/cat.jpeg/", 0},        // the suffix is "jpeg/"
        {"https://a.test/p/cat?f=a.png", 0},      // the query is not the path
        {"https://a.test/png", 0},                // no dot
        {"https://a.test/v.jpg?IMGURL=x&src=y", 75},
        {"https://img.bing.com/th.jpg", 90},
        {"https://www.google.com/imgres?imgurl=x", -35},
        {"https://www.google.com/search", -10},
        {"https://a.test/page?src=x", -25},
        {"not a url", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(native_drop::drag_image_url_score(c.url), c.score) << c.url;
}

TEST(DragUrls, BestUrlPrefersTheLaterOfEqualScores) {
    struct Case {
        Urls candidates;
        Urls expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"https://a.test/page"}, {"https://a.test/page"}},
        {{"https://a.test/1.jpg", "https://a.test/2.jpg"}, {"https://a.test/2.jpg"}},
        {{"https://a.test/1.jpg", "https://a.test/page"}, {"https://a.test/1.jpg"}},
        {{"https://i.test/p.JPG", "https://www.google.com/imgres?imgurl=https%3A%2F%2Fi.test%2Fp.JPG"},
         {"https://i.test/p.JPG"}},
        // a wrapper link whose own path is an image loses to the image it carries only by its 25 points
        {{"https://i.test/page", "https://p.test/a.png?src=https%3A%2F%2Fi.test%2Fpage"},
         {"https://p.test/a.png?src=https%3A%2F%2Fi.test%2Fpage"}},
    };
    for (const auto& c : cases) EXPECT_EQ(native_drop::best_drag_image_urls(c.candidates), c.expected);
}

}  // namespace
