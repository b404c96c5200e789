/*
 * Checks the rules that decide which web addresses may be fetched, how HTML is reduced to plain
 * text, and how the fetch tool joins the two. The URL and HTML tests are tables of input and exact
 * expected text, so a changed message or space shows up as a failure. The tool test swaps the
 * network for a scripted fetcher: a test sets the answer, calls the tool through its JSON
 * arguments and compares the returned text. The same fetcher is shared by two tools with different
 * limits, so its answer must be set again before a call that expects something else.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "HalyxAgents/Builtin/HTMLText.hpp"
#include "HalyxAgents/Builtin/WebFetch.hpp"
#include "HalyxAgents/tests/support/ToolCall.hpp"

using namespace HalyxAgents;

namespace {

// Folds the outcomes into one string so a table can list them side by side: a URL that does not
// parse, the refusal text, or "allowed" when refusal returns nothing. The ports are those
// permitted besides the default one.
std::string verdict(std::string_view url, std::set<int> ports = {}) {
    const auto parsed = WebURL::parse(url);
    if (!parsed) return "(unparsable)";
    return WebHostPolicy{std::move(ports)}.refusal(*parsed).value_or("allowed");
}

// Answers from a script; every redirect target the tool is asked about is recorded.
class ScriptedFetcher final : public WebFetching {
  public:
    // Must be set before the tool fetches, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<WebFetchResponse(const WebFetchRequest&)> answer;
    int calls = 0;
    WebFetchResponse fetch(const WebFetchRequest& request) override {
        ++calls;
        return answer(request);
    }
};

// Goes through JSONValue rather than joining strings, so quotes or backslashes in a URL are
// escaped properly.
std::string urlArgs(std::string_view url) {
    return HalyxCore::JSONValue::object({{"url", std::string(url)}}).serialized();
}

}  // namespace

TEST(WebHostPolicy, JudgesTheURLText) {
    const char* privateRefusal = "Private, loopback and link-local addresses cannot be fetched.";
    const char* ambiguous = "Ambiguous numeric hosts cannot be fetched.";
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/a", "allowed"},
        {"https://8.8.8.8/", "allowed"},
        {"https://192.1.0.1/", "allowed"},
        {"https://www.example.com:443/", "allowed"},
        {"http://10.0.0.1/", "Only https URLs can be fetched."},
        {"ftp://example.com/", "Only https URLs can be fetched."},
        {"https://user@example.com/", "URLs that carry credentials are not allowed."},
        {"https://user:pw@example.com/", "URLs that carry credentials are not allowed."},
        {"https://example.com:8443/", "Port 8443 is not allowed; only the default https port is."},
        {"https://LOCALHOST./", "Local hosts cannot be fetched."},
        {"https://printer.home.arpa/", "Local hosts cannot be fetched."},
        {"https://files.corp/", "Local hosts cannot be fetched."},
        {"https://[::1]/", privateRefusal},
        {"https://[::ffff:192.168.1.1]/", privateRefusal},
        {"https://[2002:c0a8:0101::1]/", privateRefusal},
        {"https://[2002:0808:0808::1]/", "allowed"},
        {"https://[fe80::1]/", privateRefusal},
        {"https://224.0.0.1/", privateRefusal},
        {"https://255.255.255.255/", privateRefusal},
        {"https://192.0.5.1/", privateRefusal},
        {"https://169.254.169.254/", privateRefusal},
        {"https://100.64.0.1/", privateRefusal},
        {"https://intranet/", "Single-label hosts cannot be fetched; use a full public domain name."},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(verdict(url), expected) << url;
    // The same URL is refused in the table above; listing its port is what lets it through.
    EXPECT_EQ(verdict("https://example.com:8443/", {8443}), "allowed");
    // The URL parser that later makes the request rewrites some numeric forms; each one is refused,
    // whether as ambiguous or, once rewritten, as the private address it stands for.
    // A leading zero is read as octal by some parsers (libcurl makes 010.0.0.1 into 8.0.0.1): ambiguous.
    for (const char* url : {"https://010.0.0.1/", "https://08.8.8.8/", "https://127.1/", "https://2130706433/", "https://0x7f.0.0.1/"})
        EXPECT_EQ(verdict(url), ambiguous) << url;
    // A zone suffix must not hide a link-local address, and text that is no address at all counts
    // as blocked.
    EXPECT_TRUE(WebHostPolicy::isBlockedAddress("fe80::1%eth0"));
    EXPECT_TRUE(WebHostPolicy::isBlockedAddress("not an address"));
    EXPECT_FALSE(WebHostPolicy::isBlockedAddress("2606:4700::1111"));
}

TEST(HTMLText, ReducesPagesToReadableText) {
    // A "<" followed by a space stays text, while "<3 y>" is dropped like a tag. A script leaves a
    // space behind but a comment leaves nothing, hence "a b" against "ab". An unclosed script, and
    // even a self-closed svg, swallows the rest of the page. Entities are decoded once, so
    // "&amp;nbsp;" ends as the text "&nbsp;", and unknown names or the surrogate D800 stay as
    // written.
    const std::pair<const char*, const char*> cases[] = {
        {"a < b", "a < b"},
        {"x <3 y> z", "x z"},
        {"<a title=\"1 > 0\">link</a>", "link"},
        {"a<script>if (x < 1 && y) {}</script>b", "a b"},
        {"a<SCRIPT>x</SCRIPT>b", "a b"},
        {"a<script>never closed", "a"},
        {"a<svg/>rest", "a"},
        {"a<!-- note -->b<!-- open", "ab"},
        {"<ul><li>one<li>two<li>three</ul>", "\u2022 one\n\u2022 two\n\u2022 three"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b"},
        {"&AMP; &#x41;&#65; &#xD800; &amp;nbsp; x&nbsp;&nbsp;y &averyverylongname;", "&AMP; AA &#xD800; &nbsp; x y &averyverylongname;"},
        {"<p>one</p>\n\n\n\n<p>two</p>\n\n", "one\n\ntwo"},
        {"", ""},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(HTMLText::extract(html), expected) << html;
    EXPECT_EQ(HTMLText::title("<head><TITLE>A &amp; B</TITLE></head>"), "A & B");
    // A title of blanks counts as no title, not as an empty one.
    EXPECT_EQ(HTMLText::title("<title>   </title>"), std::nullopt);
    EXPECT_EQ(HTMLText::title("<title>" + std::string(400, 'x') + "</title>")->size(), 300u);
}

TEST(WebFetchTool, ChecksTheAddressBeforeApprovalAndAfterRedirects) {
    auto fetcher = std::make_shared<ScriptedFetcher>();
    // The third argument limits bytes and the fourth characters, so here a page is cut at 12
    // characters long before it reaches 100 bytes.
    const WebFetchTool tool(fetcher, WebHostPolicy{}, 100, 12, 5);
    const auto args = [](std::string_view url) { return *HalyxCore::JSONValue::parse(urlArgs(url)); };
    // The scope is the normalised host, in lower case and without the trailing dot, so spelling
    // variants share one approval.
    EXPECT_EQ(tool.approvalScope(args("https://WWW.Example.com./x")), "www.example.com");
    EXPECT_EQ(tool.approvalSummary(args("https://example.com/p")),
              "Fetch https://example.com/p \u2014 the address is sent to example.com");
    // Turns the outcome into a string: a refusal arrives as a thrown ToolError, and a plain return
    // means the address passed.
    const auto preflight = [&](std::string_view url) {
        try {
            tool.preflight(args(url));
            return std::string("passed");
        } catch (const ToolError& e) {
            return e.message();
        }
    };
    // Blanks around the URL are tolerated; a blank inside the host, as in the next case, is not.
    EXPECT_EQ(preflight("  https://example.com/  "), "passed");
    EXPECT_EQ(preflight("https://exa mple.com/"),
              "\u201Chttps://exa mple.com/\u201D is not a valid URL. Give a full address such as https://www.example.com/page.");
    // A number in place of the URL is handled as empty text, so the message quotes nothing.
    EXPECT_EQ(HalyxTest::call(tool, R"({"url":7})"),
              "error: \u201C\u201D is not a valid URL. Give a full address such as https://www.example.com/page.");
    EXPECT_EQ(preflight("https://127.0.0.1/"), "Private, loopback and link-local addresses cannot be fetched.");
    // The refusals above, including the one that went through run, must come before any request is
    // made.
    EXPECT_EQ(fetcher->calls, 0);

    // Runs the tool on a fixed start address while the fetcher claims to have ended at finalURL,
    // which imitates a redirect. The answer copies its values because the fetcher keeps it after
    // this lambda returns.
    const auto page = [&](std::string finalURL, int status, std::string type, std::string body, bool truncated = false) {
        fetcher->answer = [=](const WebFetchRequest&) {
            return WebFetchResponse{status, type, body, *WebURL::parse(finalURL), truncated};
        };
        return HalyxTest::call(tool, urlArgs("https://example.com/start"));
    };
    // An approval for example.com also covers its www form, but not another subdomain, as the next
    // case shows.
    EXPECT_EQ(page("https://www.example.com/x", 200, "text/plain", "hello"), "URL: https://www.example.com/x\n\nhello");
    EXPECT_EQ(page("https://sub.example.com/x", 200, "text/plain", "hello"),
              "error: The page redirects to another website (sub.example.com), which is not covered by the approval "
              "for example.com. Call web_fetch on that address if it is needed.");
    EXPECT_EQ(page("https://10.1.2.3/x", 200, "text/plain", "hello"),
              "error: The page redirected to an address that is not allowed. Private, loopback and link-local "
              "addresses cannot be fetched.");
    EXPECT_EQ(page("https://example.com/", 404, "text/html", "gone"), "error: The server answered HTTP 404.");
    EXPECT_EQ(page("https://example.com/", 200, "image/png", "\x89PNG"),
              "error: This address serves \u201Cimage/png\u201D, which is not text.");
    // The charset parameter must not stop the type from being recognised as text.
    EXPECT_EQ(page("https://example.com/", 200, "application/json; charset=utf-8", "{\"a\":1}"),
              "URL: https://example.com/\n\n{\"a\":1}");
    // With no content type the body itself is recognised as HTML. The title appears both in the
    // heading and in the text.
    EXPECT_EQ(page("https://example.com/", 200, "", "<!doctype html><html><title>T</title><p>Hi</p></html>"),
              "URL: https://example.com/\nTitle: T\n\nT\n\nHi");
    // The byte E9 is é in the declared charset. Without a declaration, as in the next case, it is
    // malformed UTF-8 and becomes the replacement character.
    EXPECT_EQ(page("https://example.com/", 200, "text/html; charset=iso-8859-1", "caf\xE9"),
              "URL: https://example.com/\n\ncaf\u00E9");
    EXPECT_EQ(page("https://example.com/", 200, "text/html", "caf\xE9"), "URL: https://example.com/\n\ncaf\uFFFD");
    // Limits: 20 bytes and 12 characters.
    EXPECT_EQ(page("https://example.com/", 200, "text/plain", std::string(12, 'a')), "URL: https://example.com/\n\naaaaaaaaaaaa");
    // One character over the limit: 12 are kept and the marker is added, whereas exactly 12 came
    // back unmarked.
    EXPECT_EQ(page("https://example.com/", 200, "text/plain", std::string(13, 'a')),
              "URL: https://example.com/\n\naaaaaaaaaaaa\n[\u2026 page truncated]");
    // The character limit is raised to 1000 so that the limit of 20 bytes is the one that takes
    // effect.
    const WebFetchTool byteLimited(fetcher, WebHostPolicy{}, 20, 1000, 5);
    const auto bytes = [&](std::size_t n) {
        fetcher->answer = [=](const WebFetchRequest& r) {
            return WebFetchResponse{200, "text/plain", std::string(n, 'b'), r.url, false};
        };
        return HalyxTest::call(byteLimited, urlArgs("https://example.com/"));
    };
    EXPECT_EQ(bytes(20), "URL: https://example.com/\n\n" + std::string(20, 'b'));
    EXPECT_EQ(bytes(21), "URL: https://example.com/\n\n" + std::string(20, 'b') + "\n[\u2026 page truncated]");

    // The redirect check the fetcher receives refuses private and cross-site hops.
    WebFetchRequest seen;
    // Keeps the request itself, so the check it carries can be called directly below.
    fetcher->answer = [&](const WebFetchRequest& r) {
        seen = r;
        return WebFetchResponse{200, "text/plain", "x", r.url, false};
    };
    HalyxTest::call(tool, urlArgs("https://example.com/start"));
    // Stops the test here if no check was supplied, since calling an empty one would throw.
    ASSERT_TRUE(seen.validate);
    EXPECT_EQ(seen.validate(*WebURL::parse("https://192.168.0.9/")), "Private, loopback and link-local addresses cannot be fetched.");
    EXPECT_TRUE(seen.validate(*WebURL::parse("https://other.org/"))->starts_with("The page redirects to another website"));
    // No value means the hop may be followed.
    EXPECT_EQ(seen.validate(*WebURL::parse("https://www.example.com/next")), std::nullopt);
}
