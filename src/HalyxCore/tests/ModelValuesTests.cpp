#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"
#include "Platform/Json.hpp"

using HalyxCore::JSONValue;

TEST(JSONValue, SerialisesNumbersAndSortsMembers) {
    struct Case {
        JSONValue value;
        const char* text;
    };
    const Case cases[] = {
        {3.0, "3"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9.007199254740992e+15"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {JSONValue::object({{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})"},
        {JSONValue::object({{"k", 1}, {"k", 2}}), R"({"k":2})"},
        {JSONValue("a/b"), R"("a/b")"},
        {JSONValue::array({true, nullptr, "x"}), R"([true,null,"x"])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.serialized(), c.text);
    }
    EXPECT_EQ(JSONValue::object({{"a", 1}}).data(), R"({"a":1})");
    EXPECT_NE(JSONValue::object({{"a", 1}}).serialized(true).find('\n'), std::string::npos);
}

// Strings are written as the JSON library writes them (its escapes, UTF-8 kept, ill-formed UTF-8 replaced).
TEST(JSONValue, StringsAreWrittenAsTheLibraryWritesThem) {
    const std::string cases[] = {
        "", "plain", "a\"b\\c/d", std::string("\0\x01\x1f\x7f", 4), "\b\f\n\r\t", "caf\u00e9 \u20ac \U0001F600",
        "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x9f\x98", "x\xff\n\xe2\x82\xac",
        "\xe2\x82\xac\xe2\x82", "tab\there \x1b[0m",
    };
    for (const auto& c : cases) {
        const std::string library = nlohmann::json(c).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(JSONValue(c).serialized(), library) << library;
        EXPECT_EQ(JSONValue::object({{c, c}}).serialized(), "{" + library + ":" + library + "}");
    }
}

TEST(JSONValue, ParsesAndRefusesBadOrTooDeepInput) {
    EXPECT_FALSE(JSONValue::parse(""));
    EXPECT_EQ(JSONValue::parse(" 5 "), JSONValue(5));
    EXPECT_EQ(JSONValue::parse("true"), JSONValue(true));
    EXPECT_FALSE(JSONValue::parse("[1,"));
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(JSONValue::parse(deep));
    std::string fine(500, '[');
    fine += std::string(500, ']');
    EXPECT_TRUE(JSONValue::parse(fine));
}

TEST(JSONValue, ConvertsOnlyWhereTheRulesAllow) {
    EXPECT_EQ(JSONValue(2.9).intValue(), 2);
    EXPECT_EQ(JSONValue(-2.9).intValue(), -2);
    EXPECT_EQ(JSONValue("42").intValue(), 42);
    EXPECT_EQ(JSONValue("1e3").intValue(), 1000);
    EXPECT_EQ(JSONValue("0x10").doubleValue(), 16);
    EXPECT_FALSE(JSONValue(" 42").intValue());
    EXPECT_FALSE(JSONValue("42x").intValue());
    EXPECT_FALSE(JSONValue(1e19).intValue());
    EXPECT_FALSE(JSONValue(true).intValue());
    EXPECT_FALSE(JSONValue("abc").doubleValue());
    EXPECT_FALSE(JSONValue("1e999").doubleValue());
    EXPECT_FALSE(JSONValue("true").boolValue());
    EXPECT_EQ(JSONValue(1).stringValue(), nullptr);
    const auto a = JSONValue::array({1, 2});
    EXPECT_EQ(a.at(-1), nullptr);
    EXPECT_EQ(a.at(2), nullptr);
    EXPECT_EQ(*a.at(1), JSONValue(2));
    EXPECT_EQ(a["x"], nullptr);
}

TEST(JSONValue, ComparesByContent) {
    EXPECT_EQ(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hash(), JSONValue(-0.0).hash());
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_EQ(JSONValue::object({{"a", 1}, {"b", 2}}), JSONValue::object({{"b", 2}, {"a", 1}}));
    EXPECT_EQ(JSONValue("\u00e9"), JSONValue("e\u0301"));  // canonically equivalent
    EXPECT_EQ(JSONValue("\u00e9").hash(), JSONValue("e\u0301").hash());
    EXPECT_NE(JSONValue(1), JSONValue("1"));
}

// sameText holds exactly where both values are written as the same text.
TEST(JSONValue, SameTextComparesTextsByteForByte) {
    const JSONValue nfc = JSONValue::object({{"a", JSONValue::array({"\u00e9", 1})}});
    const JSONValue nfd = JSONValue::object({{"a", JSONValue::array({"e\u0301", 1})}});
    const std::pair<JSONValue, JSONValue> pairs[] = {
        {nfc, nfc}, {nfc, nfd}, {JSONValue(0.0), JSONValue(-0.0)}, {JSONValue(1), JSONValue(1.0)},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"b", 1}})}, {JSONValue::array({1}), JSONValue::array({1, 1})},
        {JSONValue(), JSONValue(false)},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(sameText(a, b), a.serialized() == b.serialized()) << a.serialized() << " " << b.serialized();
        EXPECT_TRUE(!sameText(a, b) || a == b);
    }
    EXPECT_EQ(nfc, nfd);
    EXPECT_FALSE(sameText(JSONValue(std::nan("")), JSONValue(std::nan(""))));  // as NaN equals nothing
}

using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;

TEST(ModelRef, TextFormRoundTripsAndRefusesMalformedText) {
    const ModelRef gpt(ProviderKind::openAI, "gpt-4o");
    EXPECT_EQ(gpt.id(), "openAI||gpt-4o");
    EXPECT_EQ(ModelRef::fromID("openAI||gpt-4o"), gpt);
    EXPECT_EQ(ModelRef::fromID("openRouter||a|b")->modelID, "a|b");
    EXPECT_EQ(ModelRef::fromID("custom|ep|m")->endpointID, "ep");
    for (const char* bad : {"openAI|gpt-4o", "OpenAI||gpt-4o", "openAI|x|", ""}) EXPECT_FALSE(ModelRef::fromID(bad)) << bad;
    const ModelRef empty(ProviderKind::custom, "m", std::string());
    EXPECT_NE(ModelRef::fromID(empty.id()), empty);
    EXPECT_FALSE(HalyxCore::providerKindFromRaw("xai"));
    const auto keyed = HalyxCore::cloudKeyedProviderKinds();
    ASSERT_EQ(keyed.size(), 10u);
    EXPECT_EQ(keyed.front(), ProviderKind::openAI);
    EXPECT_EQ(keyed.back(), ProviderKind::openRouter);
    EXPECT_EQ(HalyxCore::displayName(ProviderKind::moonshot), "Kimi (Moonshot AI)");
}

TEST(ModelInfo, DocumentsReadAndRefuseAsDescribed) {
    using HalyxCore::MetadataSource;
    MetadataSource docs{MetadataSource::Documentation{"2026-11-21", "https://example.com"}};
    EXPECT_EQ(docs.label(), "Docs, 2026-11-21");
    EXPECT_EQ(HalyxCore::decodeMetadataSource(nlohmann::json::parse(R"({"runtime":{},"other":1})")).value.index(), 2u);
    for (const char* bad : {R"({"runtime":{},"user":{}})", R"({})"}) {
        try {
            HalyxCore::decodeMetadataSource(nlohmann::json::parse(bad));
            ADD_FAILURE() << bad;
        } catch (const Platform::JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    HalyxCore::ModelInfo info;
    info.ref = ModelRef(ProviderKind::anthropic, "claude");
    info.displayName = "Claude";
    info.capabilities = {HalyxCore::Capability::tools, HalyxCore::Capability::vision};
    info.source = docs;
    info.pricing = HalyxCore::Pricing{0, 0, 1.5, std::nullopt, "2026-01-01", std::nullopt};
    info.supportedParameters = std::set<std::string>{"temperature"};
    EXPECT_TRUE(info.pricing->isFree());
    auto j = HalyxCore::toJSON(info);
    EXPECT_FALSE(j.contains("summary"));
    EXPECT_EQ(HalyxCore::decodeModelInfo(j), info);
    j.erase("pricing");
    EXPECT_FALSE(HalyxCore::decodeModelInfo(j).pricing);
    j.erase("capabilities");
    EXPECT_THROW(HalyxCore::decodeModelInfo(j), Platform::JsonDecodeError);
}
