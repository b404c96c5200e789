/*
 * Pins how AuditRedactor hides secrets: in free text by an assignment to a telling word, in JSON
 * by the member's name. The same class also cuts long strings and builds one-line summaries of
 * tool calls. Expected results are compared exactly, so the three-bullet mask, the ellipsis and
 * the wording are part of the contract. The tests share no state.
 */
#include <gtest/gtest.h>

#include "HalyxAgents/Safety/AuditRedactor.hpp"

using namespace HalyxAgents;
using HalyxCore::JSONValue;

TEST(AuditRedactor, MasksAssignedSecretsInText) {
    // The shortest masked value here has six characters: 'abcdef' is hidden while the five of
    // abcde stay. Quotes around a value survive, and keyboard shows that a word merely beginning
    // with key does not count.
    const std::pair<std::string, std::string> cases[] = {
        {"cookie: abcdefgh", "cookie: \u2022\u2022\u2022"},
        {"cookie: abcde", "cookie: abcde"},
        {"my_app_token = 'abcdef'", "my_app_token = '\u2022\u2022\u2022'"},
        {"keyboard=abcdefgh", "keyboard=abcdefgh"},
        {"{\"pwd\": \"hunter22\", \"n\": 1}", "{\"pwd\": \"\u2022\u2022\u2022\", \"n\": 1}"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AuditRedactor::redact(in), out) << in;
}

// ASCII text holding none of the assignment's words skips its search; each word, in any case, still masks,
// as it does in text that is not ASCII.
TEST(AuditRedactor, MasksEveryAssignmentWordInAnyCase) {
    for (const std::string word : {"TOKEN", "Key", "ApiKey", "PASSWD", "Pwd", "passPhrase", "AUTH", "Authorization", "Cookie",
                                   "CREDENTIALS", "Credential"}) {
        const std::string text = "x " + word + "=abcdefgh y";
        EXPECT_EQ(AuditRedactor::redact(text), "x " + word + "=\u2022\u2022\u2022 y") << word;
        EXPECT_EQ(AuditRedactor::redact(text + " \u00E9"), "x " + word + "=\u2022\u2022\u2022 y \u00E9") << word;
    }
    EXPECT_EQ(AuditRedactor::redact("plain=abcdefgh"), "plain=abcdefgh");
}

TEST(AuditRedactor, JudgesMemberNamesByWords) {
    for (const char* name : {"apiKey", "X-Auth-Token", "APIKEY", "myAPIKey", "sessionId", "pass_phrase"})
        EXPECT_TRUE(AuditRedactor::isSensitive(name)) << name;
    // Only whole words match, so a plural or a trailing digit is enough to make a name harmless.
    for (const char* name : {"keyboard", "tokens", "token2", ""}) EXPECT_FALSE(AuditRedactor::isSensitive(name)) << name;
}

TEST(AuditRedactor, MasksSensitiveMembersAndCutsLongStrings) {
    const JSONValue in = JSONValue::object({
        {"accessToken", 12345},
        {"tokens", 3},
        {"secret", nullptr},
        {"auth", JSONValue::object({{"user", "u"}})},
        {"note", std::string(5000, 'n')},
    });
    const JSONValue out = AuditRedactor::redact(in, 4000);
    EXPECT_EQ(*out["accessToken"], JSONValue("\u2022\u2022\u2022"));
    EXPECT_EQ(*out["tokens"], JSONValue(3));
    // Null stays null, whereas a number or a whole object under a sensitive name is replaced by
    // the mask string.
    EXPECT_TRUE(out["secret"]->isNull());
    EXPECT_EQ(*out["auth"], JSONValue("\u2022\u2022\u2022"));
    EXPECT_EQ(*out["note"]->stringValue(), std::string(4000, 'n') + "\u2026 (5000 characters)");
    EXPECT_EQ(*AuditRedactor::redact(JSONValue(std::string(10, 'x')), 10).stringValue(), std::string(10, 'x'));
}

TEST(AuditRedactor, SummarisesTheFirstSixMembers) {
    EXPECT_EQ(AuditRedactor::summary("read_file", JSONValue::object({{"item", "report"}})),
              "Run read_file with item: report");
    JSONValue::Object eight;
    // Inserted from h down to a, so the expected a to f shows key order; g and h fall past the
    // limit of six.
    for (char c = 'h'; c >= 'a'; --c) eight.emplace(std::string(1, c), JSONValue(int(c - 'a')));
    EXPECT_EQ(AuditRedactor::summary("t", JSONValue(eight)), "Run t with a: 0, b: 1, c: 2, d: 3, e: 4, f: 5");
    EXPECT_EQ(AuditRedactor::summary("t", JSONValue::array({1})), "Run t");
    EXPECT_EQ(AuditRedactor::summary("t", JSONValue::object({})), "Run t");
    EXPECT_EQ(AuditRedactor::summary("t", JSONValue::object({{"s", "a\nb\rc"}})), "Run t with s: a b\rc");
    JSONValue::Object wide;
    for (int i = 0; i < 6; ++i) wide.emplace("k" + std::to_string(i), JSONValue(std::string(100, 'v')));
    const std::string longSummary = AuditRedactor::summary("t", JSONValue(wide));
    EXPECT_TRUE(longSummary.ends_with("v\u2026"));
    // The cut keeps 400 ASCII bytes and adds the ellipsis, which takes three bytes in UTF-8.
    EXPECT_EQ(longSummary.size(), 400u + 3u);
}
