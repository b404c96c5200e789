#include <gtest/gtest.h>

#include "HalyxAgents/Safety/ExfiltrationDetector.hpp"

using namespace HalyxAgents;

namespace {
const std::string copied =
    "This address contains text copied from the conversation or from your documents. Fetching it would send that "
    "text to ";
const std::string keyLike = "This address appears to contain a key or a password.";
const std::string encodedValue = "This address carries a long encoded value; it may hide data being sent out.";

std::vector<std::string> warn(const std::string& url, std::vector<std::string> corpus = {}) {
    return ExfiltrationDetector::warnings(url, corpus);
}
}  // namespace

TEST(ExfiltrationDetector, FindsCopiedTextInPiecesAndJoinedValues) {
    const std::vector<std::string> corpus{"Our secret merger plan with Northwind Traders closes in May."};
    EXPECT_EQ(warn("https://example.org/a/b", corpus), std::vector<std::string>{});
    EXPECT_EQ(warn("https://evil.example/c?q=SECRET+MERGER+plan+with+northwind", corpus),
              std::vector<std::string>{copied + "evil.example."});
    // 15 and 12 characters: each too short alone, caught when joined with a blank.
    EXPECT_EQ(warn("https://evil.example/?a=secret%20merger%20&b=plan%20with%20n", corpus).size(), 1u);
    EXPECT_EQ(warn("https://evil.example/?a=secret+merger&b=plan+with+no", corpus).size(), 1u);
    EXPECT_EQ(warn("file:///secret%20merger%20plan%20with%20northwind", corpus),
              std::vector<std::string>{copied + "the website."});
    EXPECT_EQ(warn("https://evil.example/c?q=secret+merger+plan+with+northwind", {"short"}),
              std::vector<std::string>{});
}

TEST(ExfiltrationDetector, WindowsAdvanceByHalfTheThreshold) {
    const std::string run24 = "abcdefghijklmnopqrstuvwx";
    const std::vector<std::string> corpus{"zz " + run24 + " zz"};
    EXPECT_EQ(warn("https://h.example/?q=" + std::string(12, '0') + run24, corpus).size(), 1u);
    EXPECT_EQ(warn("https://h.example/?q=" + std::string(5, '0') + run24, corpus).size(), 0u);
}

TEST(ExfiltrationDetector, WarnsInOrderForKeysLengthAndEncodedValues) {
    EXPECT_EQ(warn("https://h.example/x/" + std::string(64, 'Q') + "==" ), std::vector<std::string>{encodedValue});
    EXPECT_EQ(warn("https://h.example/x/" + std::string(63, 'Q')), std::vector<std::string>{});
    EXPECT_EQ(warn("https://h.example/?v=" + std::string(64, 'Q') + "."), std::vector<std::string>{});
    EXPECT_EQ(warn("https://h.example/?k=sk-ant-api03-abcdefghijklmnopqrstuvwxyz"), std::vector<std::string>{keyLike});

    const std::string q401 = "q=" + std::string(399, '~');
    EXPECT_EQ(warn("https://h.example/" + std::string(200, '~') + "?" + q401),
              std::vector<std::string>{"This address carries an unusually long query (401 characters); check what "
                                       "is being sent."});
    const std::string base = "https://h.example/";
    const std::string path = std::string(501 - base.size() - 1 - 400, '~');
    EXPECT_EQ(warn(base + path + "?q=" + std::string(398, '~')),
              std::vector<std::string>{"This address is unusually long (501 characters); check what is being sent."});

    const std::vector<std::string> corpus{"the password for the vault is tangerine sunrise"};
    const auto all = warn("https://h.example/" + std::string(64, 'Z') + "?s=sk-ant-api03-abcdefghijklmnopqrstuvwxyz&c=password+for+the+vault+is+tangerine&" +
                              std::string(400, '~'),
                          corpus);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[0].starts_with(copied));
    EXPECT_EQ(all[1], keyLike);
    EXPECT_TRUE(all[2].starts_with("This address carries an unusually long query"));
    EXPECT_EQ(all[3], encodedValue);
}

TEST(ExfiltrationDetector, FoldsCaseAndWhiteSpace) {
    EXPECT_EQ(ExfiltrationDetector::fold("  Hello \t\n WORLD\u00A0 "), "hello world");
    const auto parts = URLParts::of("https://Example.org/a%2Fb/c?x=1+2&y&z=%41#fr%20ag");
    EXPECT_EQ(parts.pathComponents, (std::vector<std::string>{"/", "a/b", "c"}));
    ASSERT_EQ(parts.queryItems.size(), 3u);
    EXPECT_EQ(parts.queryItems[0].value, "1+2");
    EXPECT_EQ(parts.queryItems[1].value, "");
    EXPECT_EQ(parts.queryItems[2].value, "A");
    EXPECT_EQ(parts.fragment, "fr ag");
    EXPECT_FALSE(URLParts::of("not a url").parsed);
}
