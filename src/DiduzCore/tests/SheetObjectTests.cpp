/*
 * Checks that a SheetObject survives the trip to JSON text and back, and that damaged JSON is
 * refused with the right kind of error. The tests start from one sample chart or a deliberately
 * odd object, and the refusal cases spoil one member of the sample at a time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/SheetObject.hpp"

using namespace DiduzCore;
using Json = nlohmann::ordered_json;

namespace {

SheetObject chart() {
    return SheetObject(*Platform::Uuid::fromString("0f8fad5b-d9cb-469f-a165-70867728950e"), "chart",
                       "Sales by month", 120.5, 40, 360, 216,
                       SheetObject::bytes(R"({"type":"bar","series":[1,2,3]})"));
}

}  // namespace

TEST(SheetObjectTests, JSONFormAndRoundTrip) {
    SheetObject o = chart();
    Json j = o.toJSON();
    EXPECT_EQ(j["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The ordered JSON type keeps insertion order, so "id" coming first is a property of the
    // writer.
    EXPECT_EQ(j.size(), 8u);
    EXPECT_EQ(j.begin().key(), "id");
    EXPECT_TRUE(j["payload"].is_string());
    SheetObject back = SheetObject::fromJSON(Json::parse(j.dump()));
    EXPECT_EQ(back, o);
    EXPECT_EQ(back.payloadText(), R"({"type":"bar","series":[1,2,3]})");
    EXPECT_EQ(std::hash<SheetObject>{}(back), std::hash<SheetObject>{}(o));
}

TEST(SheetObjectTests, UnregisteredKindSurvivesUnchanged) {
    // These bytes are not valid UTF-8 and include a zero, so they survive only if the payload is
    // encoded as text. The odd sizes must pass unchanged too.
    std::vector<std::uint8_t> blob = {0, 255, 1, 254, 0x80, 0x0A};
    SheetObject o(Platform::Uuid::random(), "sparkline-3d", "", -10, 1e6, 0, -1, blob);
    EXPECT_EQ(SheetObject::fromJSON(Json::parse(o.toJSON().dump())), o);
}

TEST(SheetObjectTests, PayloadBytesTakePartInEquality) {
    SheetObject a = chart(), b = chart();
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
    // A wrong JSON type is a typeMismatch; a string that cannot be decoded, such as a UUID without
    // hyphens, is dataCorrupted.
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
        // Caught by hand because the error's kind is checked, not just its type.
        try {
            SheetObject::fromJSON(j);
            ADD_FAILURE() << c.key << " was read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.key << ": " << e.what();
        }
    }
}
