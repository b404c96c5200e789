/*
 * Checks how validation rules are named, quoted, written to JSON and read back, and which rule
 * governs a cell. The JSON tests mostly start from one small list rule, change a member and decode
 * again, so a failure points at that member. The written form is also compared with a literal
 * string, because a mistake made alike in writing and reading would survive a round trip.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/DataValidation.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

using namespace DiduzCore;
using Json = nlohmann::ordered_json;

namespace {

// Passes only the constructor's arguments, so the other members keep the defaults that the tests
// below check. The range covers rows 1 to 9 of column 1.
DataValidation listRule() {
    return DataValidation({RangeRef(1, 1, 9, 1)}, DataValidation::Kind::list, "between",
                          DataValidation::literalList({"Yes", "No"}));
}

}  // namespace

TEST(DataValidationTests, KindTextsInEditorOrder) {
    std::vector<std::string> texts;
    for (auto k : DataValidation::allKinds()) texts.emplace_back(DataValidation::toString(k));
    EXPECT_EQ(texts, (std::vector<std::string>{"any", "whole", "decimal", "list", "date", "time",
                                               "textLength", "custom"}));
    // Mapping each text back to its own kind also rules out two kinds sharing a text.
    for (auto k : DataValidation::allKinds())
        EXPECT_EQ(DataValidation::kindFromString(DataValidation::toString(k)), k);
    // Matching is case-sensitive, and an unknown word gives nullopt rather than a fallback kind.
    EXPECT_EQ(DataValidation::kindFromString("textlength"), std::nullopt);
    EXPECT_EQ(DataValidation::kindFromString("List"), std::nullopt);
    EXPECT_EQ(DataValidation::comparisonWords().front(), "between");
    EXPECT_EQ(DataValidation::comparisonWords().size(), 8u);
    EXPECT_EQ(DataValidation::errorStyles().size(), 3u);
}

TEST(DataValidationTests, LiteralListDoublesQuotes) {
    EXPECT_EQ(DataValidation::literalList({"Yes", "No"}), "\"Yes,No\"");
    EXPECT_EQ(DataValidation::literalList({"5\" disk", "x"}), "\"5\"\" disk,x\"");
    EXPECT_EQ(DataValidation::literalList({}), "\"\"");
    using Items = std::vector<std::string>;
    // Splitting must undo joining. The leading empty item has to survive, and the last case, one
    // item of two quotes, is written as six: each quote doubled, plus the enclosing pair.
    for (const Items& items : {Items{"Yes", "No"}, Items{"5\" disk", "x"}, Items{"", "a"}, Items{"\"\""}})
        EXPECT_EQ(DataValidation::literalListItems(DataValidation::literalList(items)), items);
    EXPECT_EQ(DataValidation::literalListItems("A1:A9"), std::nullopt);
    // The quote after a is not doubled, so the text is not one string literal; below, a lone quote
    // cannot both open and close one.
    EXPECT_EQ(DataValidation::literalListItems("\"a\"b\""), std::nullopt);
    EXPECT_EQ(DataValidation::literalListItems("\""), std::nullopt);
}

TEST(DataValidationTests, DefaultsAndWrittenForm) {
    DataValidation v = listRule();
    EXPECT_TRUE(v.allowBlank);
    EXPECT_TRUE(v.showDropdown);
    EXPECT_EQ(v.errorStyle, "stop");
    // The comparison is on text, so member order counts: ordered_json dumps members as inserted.
    // Unset optionals such as formula2 are left out, not written as null.
    Json j = v.toJSON();
    EXPECT_EQ(
        j.dump(),
        R"({"ranges":[{"r0":1,"c0":1,"r1":9,"c1":1}],"kind":"list","op":"between","formula1":"\"Yes,No\"",)"
        R"("allowBlank":true,"showDropdown":true,"errorStyle":"stop"})");
    EXPECT_EQ(DataValidation::fromJSON(Json::parse(j.dump())), v);
}

// Members are moved away from their defaults, so one lost in either direction shows as an
// inequality instead of being masked by its default.
TEST(DataValidationTests, FullRoundTrip) {
    DataValidation v({RangeRef(0, 0, 0, 0), RangeRef(4, 4, 8, 8)}, DataValidation::Kind::textLength,
                     "notBetween", "2", "10");
    v.allowBlank = false;
    v.showDropdown = false;
    v.errorTitle = "Too long";
    v.errorMessage = "Two to ten characters";
    v.promptTitle = "Code";
    v.promptMessage = "Type a code";
    v.errorStyle = "warning";
    v.showInputMessage = false;
    v.showErrorMessage = false;
    const Json j = v.toJSON();
    // The alert flags are named only when off, after the members every reader requires.
    EXPECT_EQ(j.dump().substr(j.dump().find("\"errorStyle\"")),
              R"("errorStyle":"warning","showInputMessage":false,"showErrorMessage":false})");
    DataValidation back = DataValidation::fromJSON(j);
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::hash<DataValidation>{}(back), std::hash<DataValidation>{}(v));
    // Flipping a single flag must break equality. Unequal hashes are more than std::hash demands;
    // they show that this flag enters the hash.
    back.showErrorMessage = true;
    EXPECT_NE(back, v);
    EXPECT_NE(std::hash<DataValidation>{}(back), std::hash<DataValidation>{}(v));
}

TEST(DataValidationTests, NullOptionalReadsAsAbsent) {
    Json j = listRule().toJSON();
    j["promptTitle"] = nullptr;
    j["formula2"] = nullptr;
    DataValidation v = DataValidation::fromJSON(j);
    EXPECT_EQ(v.promptTitle, std::nullopt);
    // Null is not kept: after a read and a write the member is gone.
    EXPECT_FALSE(v.toJSON().contains("promptTitle"));
}

TEST(DataValidationTests, StrictReading) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        DecodingError::Kind kind;
    };
    // A missing member gives keyNotFound, a wrong JSON type typeMismatch, and a string that names
    // no kind dataCorrupted. The number 1 is not accepted as a boolean.
    const std::vector<Case> cases = {
        {"no op", [](Json& j) { j.erase("op"); }, DecodingError::Kind::keyNotFound},
        {"no errorStyle", [](Json& j) { j.erase("errorStyle"); }, DecodingError::Kind::keyNotFound},
        {"no allowBlank", [](Json& j) { j.erase("allowBlank"); }, DecodingError::Kind::keyNotFound},
        {"no ranges", [](Json& j) { j.erase("ranges"); }, DecodingError::Kind::keyNotFound},
        {"lower-case kind", [](Json& j) { j["kind"] = "textlength"; }, DecodingError::Kind::dataCorrupted},
        {"kind as number", [](Json& j) { j["kind"] = 3; }, DecodingError::Kind::typeMismatch},
        {"showDropdown as 1", [](Json& j) { j["showDropdown"] = 1; }, DecodingError::Kind::typeMismatch},
        {"formula1 as number", [](Json& j) { j["formula1"] = 5; }, DecodingError::Kind::typeMismatch},
        {"ranges not an array", [](Json& j) { j["ranges"] = Json::object(); },
         DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        Json j = listRule().toJSON();
        c.edit(j);
        try {
            DataValidation::fromJSON(j);
            // Reached only if decoding did not throw; the failure is recorded and the remaining
            // cases still run.
            ADD_FAILURE() << c.what << " was read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
        }
    }
    // Counterpart to the lower-case case: the exact spelling decodes, so letter case alone caused
    // that rejection.
    Json j = listRule().toJSON();
    j["kind"] = "textLength";
    EXPECT_EQ(DataValidation::fromJSON(j).kind, DataValidation::Kind::textLength);
}

TEST(DataValidationTests, FirstCoveringValidationApplies) {
    std::vector<DataValidation> list = {
        DataValidation({RangeRef(0, 0, 4, 4)}, DataValidation::Kind::whole, "between", "1", "9"),
        DataValidation({RangeRef(2, 2, 9, 9)}, DataValidation::Kind::decimal, "greaterThan", "0"),
    };
    // Cell (3, 3) lies in both rules, so list order decides; (6, 6) lies only in the second. The
    // result points into the caller's vector and is valid only while that vector keeps its
    // elements in place.
    EXPECT_EQ(DataValidation::applying(list, 3, 3), &list[0]);
    EXPECT_EQ(DataValidation::applying(list, 6, 6), &list[1]);
    EXPECT_EQ(DataValidation::applying(list, 20, 0), nullptr);
}
