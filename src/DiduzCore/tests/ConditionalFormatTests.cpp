/*
 * Covers conditional formatting rules: their JSON form, strict reading, order of application and
 * comparison words. One helper lists a sample of each rule kind, which feeds both the case-order
 * test and the round trips. Reading rejects missing or wrongly typed fields but keeps unknown
 * operator words, which satisfiesComparison later answers with no result. The rule tests ask which
 * list indices apply to a cell, so they also pin down how priority, list order and stopIfTrue
 * interact.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

using namespace DiduzCore;
using Json = nlohmann::ordered_json;
using Kind = ConditionalRuleKind;

namespace {

RGBA color(std::uint32_t v) {
    RGBA c;
    c.rgba = v;
    return c;
}

// The order matters: the index of an entry is compared with its discriminator and with the list of
// case names, so a new kind has to be inserted at its matching place.
std::vector<Kind> everyKind() {
    return {
        Kind::cellIs("between", {"1", "10"}),
        Kind::formula("MOD(ROW(),2)=0"),
        Kind::colorScale({ScalePoint("min", std::nullopt, color(0xFF0000FF)),
                          ScalePoint("percentile", "50", color(0xFFFF00FF)),
                          ScalePoint("max", std::nullopt, color(0x00FF00FF))}),
        Kind::dataBar(ScalePoint("automin"), ScalePoint("formula", "$B$1"), color(0x638EC6FF)),
        Kind::iconSet("3TrafficLights1", {ScalePoint("percent", "33"), ScalePoint("percent", "67")}, true),
        Kind::duplicates(true),
        Kind::top(10, true, true),
        Kind::aboveAverage(false, true),
        Kind::containsText("urgent"),
        Kind::blanks(false),
        Kind::errors(true),
    };
}

}  // namespace

TEST(ConditionalFormatTests, CaseOrderAndNames) {
    auto kinds = everyKind();
    ASSERT_EQ(kinds.size(), 11u);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i].discriminator(), i);
        // A kind is written as an object whose first key is the case name.
        EXPECT_EQ(kinds[i].toJSON().begin().key(), Kind::caseNames()[i]);
    }
    EXPECT_TRUE(kinds[2].paintsOwnEffect());
    EXPECT_FALSE(kinds[0].paintsOwnEffect());
}

TEST(ConditionalFormatTests, EveryKindRoundTrips) {
    std::int64_t priority = 1;
    for (const auto& k : everyKind()) {
        ConditionalFormat f({RangeRef(0, 0, 9, 2), RangeRef(20, 0, 20, 0)}, k,
                            DiffStyle(true, std::nullopt, color(0x112233FF), std::nullopt), priority++);
        f.style.numberFormat = "0.00%";
        // priority was already raised by the line that built f, so the first format has priority 1
        // and stopIfTrue set, the second has it clear, and so on in turn.
        f.stopIfTrue = priority % 2 == 0;
        // Going through dump and parse tests the text form and not just the in-memory JSON tree.
        ConditionalFormat back = ConditionalFormat::fromJSON(Json::parse(f.toJSON().dump()));
        EXPECT_EQ(back, f) << k.caseName();
        EXPECT_EQ(std::hash<ConditionalFormat>{}(back), std::hash<ConditionalFormat>{}(f)) << k.caseName();
    }
}

TEST(ConditionalFormatTests, WrittenForms) {
    EXPECT_EQ(Kind::cellIs("between", {"1", "10"}).toJSON().dump(),
              R"({"cellIs":{"op":"between","formulas":["1","10"]}})");
    // A kind's unnamed single argument is written under the key "_0", while named arguments keep
    // their names.
    EXPECT_EQ(Kind::blanks(false).toJSON().dump(), R"({"blanks":{"_0":false}})");
    EXPECT_EQ(Kind::top(3, false, true).toJSON().dump(),
              R"({"top":{"rank":3,"percent":false,"bottom":true}})");
    DiffStyle fillOnly;
    fillOnly.fill = color(0xFFC7CEFF);
    // The color is written as one unsigned decimal, 0xFFC7CEFF being 4291284735, and the unset
    // style fields are left out.
    EXPECT_EQ(fillOnly.toJSON().dump(), R"({"fill":{"rgba":4291284735}})");
    EXPECT_TRUE(DiffStyle::fromJSON(Json::object()).isEmpty());
    ScalePoint min("min");
    EXPECT_EQ(min.toJSON().dump(), R"({"kind":"min"})");
    EXPECT_EQ(ScalePoint::fromJSON(min.toJSON()), min);
    ConditionalFormat f({RangeRef(0, 0, 0, 0)}, Kind::errors(true), DiffStyle(), 1);
    // Pins the whole record including key order. An empty style is still written as an empty
    // object, which matters because reading requires the style key.
    EXPECT_EQ(
        f.toJSON().dump(),
        R"({"ranges":[{"r0":0,"c0":0,"r1":0,"c1":0}],"kind":{"errors":{"_0":true}},"style":{},"priority":1,"stopIfTrue":false})");
}

TEST(ConditionalFormatTests, RuleKindReading) {
    EXPECT_EQ(Kind::fromJSON(Json::parse(R"({"blanks":{"_0":true}})")), Kind::blanks(true));
    // A member that names no case is ignored.
    EXPECT_EQ(Kind::fromJSON(Json::parse(R"({"blanks":{"_0":true},"note":1})")), Kind::blanks(true));
    // keyCountMessage marks the inputs that must fail for not naming exactly one known case, as
    // opposed to those with a bad payload.
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        bool keyCountMessage;
    };
    // No known key or two of them gives the key-count error. With one known key the payload
    // decides: a missing part is keyNotFound, a wrong type is typeMismatch, and an rgba of -1 is a
    // number that does not fit, so dataCorrupted.
    const Case bad[] = {
        {R"({})", DecodingError::Kind::typeMismatch, true},
        {R"({"note":{"_0":true}})", DecodingError::Kind::typeMismatch, true},
        {R"({"blanks":{"_0":true},"errors":{"_0":true}})", DecodingError::Kind::typeMismatch, true},
        {R"({"blanks":true})", DecodingError::Kind::typeMismatch, false},
        {R"({"blanks":{}})", DecodingError::Kind::keyNotFound, false},
        {R"({"cellIs":{"op":"equal"}})", DecodingError::Kind::keyNotFound, false},
        {R"({"cellIs":{"op":"equal","formulas":[1]}})", DecodingError::Kind::typeMismatch, false},
        {R"({"top":{"rank":1,"percent":false}})", DecodingError::Kind::keyNotFound, false},
        {R"({"dataBar":{"min":{"kind":"min"},"max":{"kind":"max"},"color":{"rgba":-1}}})",
         DecodingError::Kind::dataCorrupted, false},
        {R"(["blanks"])", DecodingError::Kind::typeMismatch, false},
    };
    for (const auto& c : bad) {
        try {
            Kind::fromJSON(Json::parse(c.json));
            // ADD_FAILURE records the problem and lets the loop go on to the remaining inputs.
            ADD_FAILURE() << c.json << " was read";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json << ": " << e.what();
            if (c.keyCountMessage) {
                EXPECT_EQ(e.message(), "Invalid number of keys found, expected one.") << c.json;
            }
        }
    }
}

TEST(ConditionalFormatTests, StrictRecordReading) {
    Json base = ConditionalFormat({RangeRef(1, 1, 5, 5)}, Kind::containsText("x"), DiffStyle(), 2).toJSON();
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> bad = {
        {"no stopIfTrue", [](Json& j) { j.erase("stopIfTrue"); }},
        {"no style", [](Json& j) { j.erase("style"); }},
        {"no priority", [](Json& j) { j.erase("priority"); }},
        {"priority as text", [](Json& j) { j["priority"] = "2"; }},
        {"bold as text", [](Json& j) { j["style"]["bold"] = "yes"; }},
        {"point without kind",
         [](Json& j) { j["kind"] = Json::parse(R"({"colorScale":{"points":[{"value":"1"}]}})"); }},
        {"color without rgba", [](Json& j) { j["style"]["fill"] = Json::object(); }},
    };
    for (const auto& [what, edit] : bad) {
        // Each case edits its own copy, so the damage does not build up from one case to the next.
        Json j = base;
        edit(j);
        EXPECT_THROW(ConditionalFormat::fromJSON(j), DecodingError) << what;
    }
    // Unvalidated vocabulary and empty ranges are kept as they are.
    Json j = base;
    j["ranges"] = Json::array();
    j["kind"] = Json::parse(R"({"cellIs":{"op":"roughly","formulas":[]}})");
    // A null fill reads as no fill, the same as leaving the key out.
    j["style"]["fill"] = nullptr;
    ConditionalFormat f = ConditionalFormat::fromJSON(j);
    EXPECT_TRUE(f.ranges.empty());
    EXPECT_EQ(f.kind.get<Kind::CellIs>()->op, "roughly");
    EXPECT_EQ(f.style.fill, std::nullopt);
}

TEST(ConditionalFormatTests, PrecedenceAndStopIfTrue) {
    std::vector<ConditionalFormat> list = {
        ConditionalFormat({RangeRef(0, 0, 9, 9)}, Kind::blanks(true), DiffStyle(), 2),
        ConditionalFormat({RangeRef(0, 0, 9, 9)}, Kind::errors(true), DiffStyle(), 1),
        ConditionalFormat({RangeRef(0, 0, 4, 4)}, Kind::containsText("a"), DiffStyle(), 2),
        ConditionalFormat({RangeRef(50, 0, 60, 0)}, Kind::duplicates(false), DiffStyle(), 0),
    };
    // Lower priority numbers come first and ties keep list order: rule 1 has priority 1, then
    // rules 0 and 2 share 2. Rule 3 has the lowest number but covers rows 50 to 60, so it is left
    // out.
    EXPECT_EQ(ConditionalFormat::precedence(list, 1, 1), (std::vector<std::size_t>{1, 0, 2}));
    // Cell (7,7) lies outside rule 2's range, which ends at row 4 and column 4.
    EXPECT_EQ(ConditionalFormat::precedence(list, 7, 7), (std::vector<std::size_t>{1, 0}));
    auto all = [](const ConditionalFormat&) { return true; };
    list[0].stopIfTrue = true;
    // The stopping rule 0 is itself applied and cuts off what follows it, here rule 2.
    EXPECT_EQ(ConditionalFormat::applied(list, 1, 1, all), (std::vector<std::size_t>{1, 0}));
    // A stopping rule that does not match stops nothing.
    auto notFirst = [&](const ConditionalFormat& f) { return &f != &list[0]; };
    // The predicate recognises rule 0 by its address, which works because applied passes the
    // list's own elements and not copies.
    EXPECT_EQ(ConditionalFormat::applied(list, 1, 1, notFirst), (std::vector<std::size_t>{1, 2}));
}

TEST(ConditionalFormatTests, ScalePointKindsUseValueIgnoringCase) {
    EXPECT_TRUE(ScalePoint("Percentile", "90").usesValue());
    EXPECT_TRUE(ScalePoint("NUM", "1").usesValue());
    EXPECT_FALSE(ScalePoint("automax").usesValue());
    // An unknown word counts as a kind without a value and is not an error.
    EXPECT_FALSE(ScalePoint("lowest").usesValue());
}

TEST(ConditionalFormatTests, ComparisonWords) {
    auto n = [](double x) { return Value::num(x); };
    const std::vector<Value> band = {n(10), n(1)};  // the band is 1 ... 10 whichever operand is smaller
    struct Case {
        const char* op;
        double value;
        std::optional<bool> expected;
    };
    // Words with a single operand use the first entry of the band, which is 10: 11 is greater, 10
    // is not. An unknown word gives nullopt, which is different from a false result.
    const Case cases[] = {
        {"between", 1, true},          {"between", 10, true},
        {"between", 10.5, false},      {"notBetween", 0, true},
        {"notBetween", 5, false},      {"greaterThan", 11, true},
        {"greaterThan", 10, false},    {"greaterThanOrEqual", 10, true},
        {"lessThan", 9, true},         {"lessThanOrEqual", 10, true},
        {"equal", 10, true},           {"notEqual", 10, false},
        {"roughly", 10, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(satisfiesComparison(c.op, n(c.value), band), c.expected) << c.op << " " << c.value;
    // Texts sort after numbers; "between" needs two operands.
    EXPECT_EQ(satisfiesComparison("greaterThan", Value::text("a"), band), true);
    EXPECT_EQ(satisfiesComparison("between", n(1), std::vector<Value>{n(1)}), std::nullopt);
    // With no operand to compare against there is no answer, so the result is nullopt and not
    // false.
    EXPECT_EQ(satisfiesComparison("equal", n(1), std::vector<Value>{}), std::nullopt);
}
