/*
 * Checks how cell comments and hyperlinks are written to JSON and read back. Round trips compare
 * the rebuilt record with the original, while the strict cases break one field of a valid record
 * and expect DecodingError. Optional fields are left out when unset, and a null is read as unset.
 * Json is the ordered variant, so keys keep their insertion order and dumps can be compared as
 * exact strings.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Comment.hpp"
#include "DiduzCore/Model/Hyperlink.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

using namespace DiduzCore;
using Json = nlohmann::ordered_json;

TEST(CommentTests, DefaultNoteWithoutDate) {
    CellComment c("Ada", "Check this");
    EXPECT_TRUE(c.isNote);
    EXPECT_EQ(c.date, std::nullopt);
    EXPECT_EQ(c.toJSON().dump(), R"({"author":"Ada","text":"Check this","isNote":true})");
    EXPECT_EQ(CellComment::fromJSON(c.toJSON()), c);
}

TEST(CommentTests, ThreadedCommentWithDateRoundTrips) {
    // The quarter second is exact in a double, so the value can be compared for equality after
    // passing through text.
    CellComment c("", "Reply", false, 788918400.25);
    Json j = c.toJSON();
    EXPECT_EQ(j["date"], 788918400.25);
    CellComment back = CellComment::fromJSON(Json::parse(j.dump()));
    EXPECT_EQ(back, c);
    EXPECT_EQ(std::hash<CellComment>{}(back), std::hash<CellComment>{}(c));
}

TEST(CommentTests, DatesAndInstants) {
    // A date counts seconds from 978307200 on the instant's own scale, so 978307200 + 86400 gives
    // 86400.
    Platform::Instant t(
        std::chrono::duration_cast<Platform::Instant::duration>(std::chrono::seconds(978307200 + 86400)));
    EXPECT_DOUBLE_EQ(CellComment::dateFromInstant(t), 86400);
    CellComment c("a", "b", true, 86400.5);
    ASSERT_TRUE(c.instant());
    EXPECT_DOUBLE_EQ(CellComment::dateFromInstant(*c.instant()), 86400.5);
    EXPECT_EQ(CellComment("a", "b").instant(), std::nullopt);
    // A date too large for an Instant yields nothing instead of an overflowed time.
    EXPECT_EQ(CellComment("a", "b", true, 1e300).instant(), std::nullopt);
}

TEST(CommentTests, StrictReading) {
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> bad = {
        {"no isNote", [](Json& j) { j.erase("isNote"); }},
        {"no author", [](Json& j) { j.erase("author"); }},
        {"text as number", [](Json& j) { j["text"] = 1; }},
        {"date as text", [](Json& j) { j["date"] = "2001-01-01"; }},
    };
    for (const auto& [what, edit] : bad) {
        // A new valid record is built for each case, so the one edit is the sole reason for the
        // throw.
        Json j = CellComment("a", "b", true, 5.0).toJSON();
        edit(j);
        EXPECT_THROW(CellComment::fromJSON(j), DecodingError) << what;
    }
    Json j = CellComment("a", "b").toJSON();
    // A null date reads as no date and an unknown key is ignored, so strictness covers required
    // fields and wrong types.
    j["date"] = nullptr;
    j["color"] = "red";
    EXPECT_EQ(CellComment::fromJSON(j), CellComment("a", "b"));
}

TEST(HyperlinkTests, InternalTargetAndMinimalForm) {
    Hyperlink h("#'Q1 Diduz'!B4");
    EXPECT_TRUE(h.isInternal());
    // A '#' further along in the target does not make it internal; the internal one above begins
    // with it.
    EXPECT_FALSE(Hyperlink("https://example.com/a#part").isInternal());
    EXPECT_EQ(h.toJSON().dump(), R"({"target":"#'Q1 Diduz'!B4"})");
    EXPECT_EQ(Hyperlink::fromJSON(h.toJSON()), h);
}

TEST(HyperlinkTests, RoundTripAndStrictReading) {
    Hyperlink h("mailto:a@b.c", "Write to us", "Contact");
    EXPECT_EQ(Hyperlink::fromJSON(Json::parse(h.toJSON().dump())), h);
    // Three failures follow: the required target is missing, an optional field has the wrong type,
    // and the top level is an array instead of an object.
    EXPECT_THROW(Hyperlink::fromJSON(Json::parse(R"({"tooltip":"x"})")), DecodingError);
    EXPECT_THROW(Hyperlink::fromJSON(Json::parse(R"({"target":"x","display":false})")), DecodingError);
    EXPECT_THROW(Hyperlink::fromJSON(Json::parse(R"(["target"])")), DecodingError);
    EXPECT_EQ(Hyperlink::fromJSON(Json::parse(R"({"target":"x","display":null})")), Hyperlink("x"));
}
