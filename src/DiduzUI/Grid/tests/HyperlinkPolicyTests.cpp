/*
 * Pins down which link targets open at once, which ask first, which jump inside the workbook and
 * which are refused. One test runs a table of targets through decide and compares each outcome
 * with the expected decision; the other calls the helpers for hosts and reasons directly.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Grid/HyperlinkPolicy.hpp"

using namespace DiduzUI::HyperlinkPolicy;

namespace {

TEST(HyperlinkPolicyTest, Decisions) {
    struct Case {
        const char* target;
        // The text shown for the link; nullopt leaves decide nothing to compare the host with.
        std::optional<const char*> text;
        Decision expected;
    };
    const Case cases[] = {
        {"#Data!B2", std::nullopt, GoTo{"Data!B2"}},
        {"#", std::nullopt, GoTo{""}},
        {"https://example.com ", std::nullopt, Refuse{Reason::malformed}},
        {"https://exa\tmple.com", std::nullopt, Refuse{Reason::malformed}},
        {"https://example\xE2\x80\x8D.com", std::nullopt, Refuse{Reason::malformed}},  // zero-width joiner
        {"https://\xE2\x80\xAE" "moc.example", std::nullopt, Refuse{Reason::malformed}},  // right-to-left override
        {"ftp://example.com/file", std::nullopt, Refuse{Reason::scheme}},
        {"javascript:alert(1)", std::nullopt, Refuse{Reason::scheme}},
        {"no scheme here", std::nullopt, Refuse{Reason::malformed}},
        {"HTTPS://EXAMPLE.COM/PATH", std::nullopt, Open{"HTTPS://EXAMPLE.COM/PATH"}},
        {"https:example.com", std::nullopt, Refuse{Reason::malformed}},
        {"https://user@example.com/", std::nullopt, Refuse{Reason::userinfo}},
        {"https://user:pw@example.com/", std::nullopt, Refuse{Reason::userinfo}},
        {"https://example.com/?mail=a@b.c", std::nullopt, Open{"https://example.com/?mail=a@b.c"}},
        {"http://localhost:8080/admin?x=1#f", std::nullopt,
         Confirm{"http://localhost:8080/admin?x=1#f", "http://localhost:8080/admin", {Reason::localHost, Reason::port}}},
        {"http://192.168.1.1/", std::nullopt, Confirm{"http://192.168.1.1/", "http://192.168.1.1/", {Reason::ipAddress}}},
        {"http://[::1]/", std::nullopt, Confirm{"http://[::1]/", "http://[::1]/", {Reason::ipAddress}}},
        // A whole address written as one number is shown as the dotted address it stands for.
        {"http://3232235777/", std::nullopt, Confirm{"http://3232235777/", "http://192.168.1.1/", {Reason::ipAddress}}},
        {"https://xn--pple-43d.com/", std::nullopt,
         Confirm{"https://xn--pple-43d.com/", "https://xn--pple-43d.com/", {Reason::punycode}}},
        {"https://example.com:443/a?b#c", std::nullopt, Open{"https://example.com:443/a?b#c"}},
        {"http://example.com:443/", std::nullopt, Confirm{"http://example.com:443/", "http://example.com:443/", {Reason::port}}},
        {"https://example.com/", "www.example.com", Open{"https://example.com/"}},
        {"https://evil.test/", "www.example.com", Confirm{"https://evil.test/", "https://evil.test/", {Reason::textMismatch}}},
        {"https://evil.test/", "see the example.com site", Open{"https://evil.test/"}},
        {"mailto:a@example.com?subject=Hi", std::nullopt, Open{"mailto:a@example.com?subject=Hi"}},
        {"mailto:a@example.com?BODY=x", std::nullopt,
         Confirm{"mailto:a@example.com?BODY=x", "mailto:a@example.com?BODY=x", {Reason::mailExtras}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide(c.target, c.text ? std::optional<std::string_view>(*c.text) : std::nullopt), c.expected) << c.target;
}

TEST(HyperlinkPolicyTest, Helpers) {
    EXPECT_TRUE(isIPLiteral("10.0.0.1"));
    // Hexadecimal and shortened spellings count too, since 0x7f.1 is another way to write
    // 127.0.0.1.
    EXPECT_TRUE(isIPLiteral("0x7f.1"));
    EXPECT_FALSE(isIPLiteral("10.0.0.1."));
    EXPECT_FALSE(isIPLiteral("example.com"));
    // Blanks, scheme and path are dropped and the host is lowercased, so hosts can be compared as
    // plain strings. Text with a space inside or an ending such as c0m names no host.
    EXPECT_EQ(hostMentioned("  Example.COM/path "), std::optional<std::string>("example.com"));
    EXPECT_EQ(hostMentioned("https://Shop.Example.org/x"), std::optional<std::string>("shop.example.org"));
    EXPECT_EQ(hostMentioned("example.c0m"), std::nullopt);
    EXPECT_EQ(hostMentioned("two words"), std::nullopt);
    EXPECT_EQ(reasonFromString("port"), Reason::port);
    // Names match by exact case, and an unknown one gives nullopt instead of some default reason.
    EXPECT_EQ(reasonFromString("Port"), std::nullopt);
    EXPECT_EQ(describe(Reason::scheme), "only web and e-mail links can be opened");
}

}  // namespace
