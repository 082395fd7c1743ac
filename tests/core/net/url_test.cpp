// The URL module: accepted texts and their normalised form, and the texts it refuses.
#include "net/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Url, NormalisesAcceptedUrls) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"HTTPS://EXAMPLE.COM", "https://example.com/"},                        // case and empty path
        {"http://Example.com/A/B.png", "http://example.com/A/B.png"},           // path case kept
        {"https://h.test/a/./b/../c.png", "https://h.test/a/c.png"},            // dot segments removed
        {"https://h.test:8443/x?q=1#frag", "https://h.test:8443/x?q=1#frag"},  // port, query, fragment kept
        {"https://h.test/a%20b.png", "https://h.test/a%20b.png"},               // escapes kept as written
        {"http://[::1]:8080/p", "http://[::1]:8080/p"},                         // IPv6 literal
    };
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(url::serialize(*parsed), c.expected) << c.text;
    }
}

TEST(Url, KeepsThePartsApart) {
    const auto parsed = url::parse("HTTP://Img.Example.ORG:81/dir/cat%201.png?size=2#top");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->scheme, "http");
    EXPECT_EQ(parsed->host, "img.example.org");
    EXPECT_EQ(parsed->port, "81");
    EXPECT_EQ(parsed->path, "/dir/cat%201.png");
    EXPECT_EQ(parsed->query, "size=2");
    EXPECT_EQ(parsed->fragment, "top");
}

TEST(Url, RefusesTextThatIsNoHttpUrl) {
    struct Case {
        std::string text;
        std::string error_prefix;
    };
    const Case cases[] = {
        {"ftp://example.com/a.png", "unsupported URL scheme: ftp"},
        {"file:///home/me/a.png", "unsupported URL scheme: file"},
        {"/home/me/a.png", "cannot parse URL: "},                      // a plain path has no scheme
        {"example.com/a.png", "cannot parse URL: "},                   // no scheme guessed
        {"https://exa mple.com/", "cannot parse URL: "},               // white space inside
        {"", "cannot parse URL: "},
        {std::string("https://a.test/x\0.evil.test/", 29), "cannot parse URL: "},  // NUL would cut it short
    };
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().rfind(c.error_prefix, 0), 0u) << c.text << " -> " << parsed.error();
    }
}

}  // namespace
