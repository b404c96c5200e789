#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/SheetObject.hpp"

using namespace DiduzCore;
using Json = nlohmann::ordered_json;

namespace {

DiduzObject chart() {
    return DiduzObject(*UUID::fromString("0f8fad5b-d9cb-469f-a165-70867728950e"), "chart", "Sales by month", 120.5,
                       40, 360, 216, DiduzObject::bytes(R"({"type":"bar","series":[1,2,3]})"));
}

}  // namespace

TEST(SheetObjectTests, UUIDText) {
    auto u = UUID::fromString("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->uuidString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(UUID::fromString(u->uuidString()), u);
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb-469f-a165-70867728950e0",
                            "0f8fad5b-d9cb-469f-a165-70867728950g", "{0f8fad5b-d9cb-469f-a165-70867728950e}"})
        EXPECT_EQ(UUID::fromString(bad), std::nullopt) << bad;
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string s = UUID::random().uuidString();
        EXPECT_EQ(s[14], '4');
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(SheetObjectTests, Base64) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(DiduzObject::bytes(c.text)), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), DiduzObject::bytes(c.text));
    }
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zh=="})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(SheetObjectTests, JSONFormAndRoundTrip) {
    DiduzObject o = chart();
    Json j = o.toJSON();
    EXPECT_EQ(j["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(j.size(), 8u);
    EXPECT_EQ(j.begin().key(), "id");
    EXPECT_TRUE(j["payload"].is_string());
    DiduzObject back = DiduzObject::fromJSON(Json::parse(j.dump()));
    EXPECT_EQ(back, o);
    EXPECT_EQ(back.payloadText(), R"({"type":"bar","series":[1,2,3]})");
    EXPECT_EQ(std::hash<DiduzObject>{}(back), std::hash<DiduzObject>{}(o));
}

TEST(SheetObjectTests, UnregisteredKindSurvivesUnchanged) {
    std::vector<std::uint8_t> blob = {0, 255, 1, 254, 0x80, 0x0A};
    DiduzObject o(UUID::random(), "sparkline-3d", "", -10, 1e6, 0, -1, blob);
    EXPECT_EQ(DiduzObject::fromJSON(Json::parse(o.toJSON().dump())), o);
}

TEST(SheetObjectTests, PayloadBytesTakePartInEquality) {
    DiduzObject a = chart(), b = chart();
    EXPECT_EQ(a, b);
    b.payload.back() ^= 1;
    EXPECT_NE(a, b);
}

TEST(SheetObjectTests, StrictReading) {
    struct Case {
        const char* key;
        Json value;  // null: remove the member
        DecodingError::Kind kind;
    };
    const Case cases[] = {
        {"height", nullptr, DecodingError::Kind::keyNotFound},
        {"payload", nullptr, DecodingError::Kind::keyNotFound},
        {"id", "not-a-uuid", DecodingError::Kind::dataCorrupted},
        {"id", "0F8FAD5BD9CB469FA16570867728950E", DecodingError::Kind::dataCorrupted},
        {"payload", "***", DecodingError::Kind::dataCorrupted},
        {"x", "1", DecodingError::Kind::typeMismatch},
        {"kind", 3, DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        Json j = chart().toJSON();
        if (c.value.is_null())
            j.erase(c.key);
        else
            j[c.key] = c.value;
        try {
            DiduzObject::fromJSON(j);
            ADD_FAILURE() << c.key << " was read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.key << ": " << e.what();
        }
    }
}
