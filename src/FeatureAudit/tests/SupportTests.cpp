// The feature's kit: range arithmetic, reading typed references, the session registry, texts of values and
// the string tables with a forced language.

#include <gtest/gtest.h>

#include <thread>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"

using namespace FeatureAudit;
using DiduzCore::RangeRef;
using DiduzUITest::SessionFixture;

namespace {

// Checks the helpers the rest of the feature leans on: range arithmetic, references as typed, the
// lookup from workbook to session, short texts of values and translated strings. Range tests turn
// results back into A1 text, so the order of the pieces is checked along with their extent. The
// registry and the string tables keep state between calls, so in their tests the order of the
// steps matters.
RangeRef R(const char* a1) { return RangeRef::fromA1(a1).value(); }
std::string texts(const std::vector<RangeRef>& list) { return RangeMath::text(list); }

TEST(RangeMath, AbsoluteTextByShape) {
    // Whole columns and whole rows keep their short form. The full grid is both at once and is
    // written with its two corners.
    const std::pair<const char*, const char*> cases[] = {
        {"B2", "$B$2"}, {"A1:C5", "$A$1:$C$5"}, {"C:C", "$C:$C"}, {"3:5", "$3:$5"}, {"A1:XFD1048576", "$A$1:$XFD$1048576"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(RangeMath::absoluteA1(R(in)), out) << in;
}

TEST(RangeMath, ParsesListsAndRefusesBadPieces) {
    EXPECT_EQ(texts(RangeMath::parseList("A1, B2:C3;D:D  4:4").value()), "A1, B2:C3, D:D, 4:4");
    EXPECT_EQ(texts(RangeMath::parseList("$A$1").value()), "A1");
    // One bad piece refuses the whole list: "A1, ZZZZ1" gives nothing, not A1 alone. Sheet names
    // are refused, and a tab does not separate pieces although a space does.
    for (const char* bad : {"", " ,; ", "Sheet1!A1", "A1, ZZZZ1", "A1\tB2"}) EXPECT_FALSE(RangeMath::parseList(bad)) << bad;
    EXPECT_EQ(texts(RangeMath::parseList(RangeMath::text({R("A1:B2"), R("C5")})).value()), "A1:B2, C5");
}

TEST(RangeMath, ClipsToTheUsedExtent) {
    DiduzCore::Sheet sheet(1, "S");
    sheet.data.cells.set(119, 2, DiduzCore::Cell(DiduzCore::Value::num(1)));  // C120
    EXPECT_EQ(RangeMath::clipped(R("A:A"), sheet).a1(), "A1:A120");
    EXPECT_EQ(RangeMath::clipped(R("A1:Z10"), sheet).a1(), "A1:C10");
    // The used extent is A1:C120. This range starts to the right of it and keeps its first column,
    // so the result is never empty; rows 5 and 6 lie inside and stay.
    EXPECT_EQ(RangeMath::clipped(R("D5:E6"), sheet).a1(), "D5:D6");
    DiduzCore::Sheet empty(2, "E");
    EXPECT_EQ(RangeMath::clipped(R("B2:C9"), empty).a1(), "B2");
}

TEST(RangeMath, SubtractsInBandOrderAndTestsOverlap) {
    // The full-width bands above and below the hole come first, then the pieces left and right of
    // it in the rows between.
    EXPECT_EQ(texts(RangeMath::subtract(R("A1:C3"), R("B2"))), "A1:C1, A3:C3, A2, C2");
    EXPECT_EQ(texts(RangeMath::subtract(R("A1:C3"), R("D4"))), "A1:C3");
    EXPECT_EQ(texts(RangeMath::subtract(R("A1:C3"), R("A1:C3"))), "");
    EXPECT_EQ(texts(RangeMath::subtract(R("A1:C3"), R("A1:A3"))), "B1:C3");
    // The holes are taken out one after the other. Removing B2 leaves A1:C1 as the first piece,
    // and B1 then splits it into A1 and C1 at the same place in the list.
    EXPECT_EQ(texts(RangeMath::subtract(std::vector{R("A1:C3")}, std::vector{R("B2"), R("B1")})), "A1, C1, A3:C3, A2, C2");
    EXPECT_TRUE(RangeMath::intersects({R("A1:B2")}, {R("B2:C3")}));
    EXPECT_FALSE(RangeMath::intersects({R("A1:B2")}, {R("C3")}));
    EXPECT_FALSE(RangeMath::intersects({}, {R("C3")}));
}

TEST(Navigator, ReadsReferencesAsTheyAreTyped) {
    DiduzEngine::bootstrap();
    SessionFixture f({"Sheet1", "Bob's", "Q&A!"});
    // An empty sheet means that the text must be refused. Without a sheet name the active sheet 0
    // is meant. The last exclamation mark divides name and range, so "Q&A!!B3" leads to the sheet
    // "Q&A!".
    struct Case {
        const char* text;
        std::optional<std::int64_t> sheet;
        const char* range;
    } cases[] = {
        {"b7", 0, "B7"},          {"'Bob''s'!A1:C3", 1, "A1:C3"}, {"bob's!A:B", 1, "A:B"},
        {"'Q&A!'!B3", 2, "B3"},   {"Q&A!!B3", 2, "B3"},           {"Missing!A1", std::nullopt, ""},
        {"Sheet1!", std::nullopt, ""}, {"A1:B2:C3", std::nullopt, ""}, {" A1", std::nullopt, ""},
        {"'!A1", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto t = Navigator::parse(c.text, *f.session);
        ASSERT_EQ(t.has_value(), c.sheet.has_value()) << c.text;
        if (t) {
            EXPECT_EQ(*t, (NavigatorTarget{*c.sheet, R(c.range)})) << c.text;
        }
    }
    EXPECT_EQ(shortAddress(*f.session, 1, R("A1:B2")), "'Bob''s'!A1:B2");
    // The sheet name is left out for the active sheet 0 and for indexes that have no sheet, such
    // as -1 and 3.
    for (std::int64_t sheet : {0, -1, 3}) EXPECT_EQ(shortAddress(*f.session, sheet, R("A1:B2")), "A1:B2");
    // A missing sheet gives an empty text, which keeps it apart from a blank cell on a sheet that
    // exists.
    EXPECT_EQ(displayText(*f.session, 99, {0, 0}), "");
    EXPECT_EQ(displayText(*f.session, 0, {0, 0}), "(blank)");
    EXPECT_FALSE(Navigator::reveal(*f.session, 5, R("A1")));
}

TEST(SessionRegistry, HoldsSessionsWeaklyAndPrunesOnTheNextNote) {
    DiduzEngine::bootstrap();
    SessionRegistry registry;
    // The first session sits behind a pointer so that it can end in the middle of the test while
    // the registry lives on.
    auto first = std::make_unique<SessionFixture>();
    SessionFixture second;
    const DiduzCore::Workbook* firstBook = &first->session->workbook();
    registry.note(*first->session);
    registry.note(*first->session);
    EXPECT_EQ(registry.entryCount(), 1u);
    EXPECT_EQ(registry.session(first->session->workbook()), first->session);
    DiduzCore::Workbook never;
    EXPECT_EQ(registry.session(never), nullptr);
    auto keep = first->session->workbookPtr();  // the workbook outlives its session
    first.reset();
    EXPECT_EQ(registry.session(*keep), nullptr);
    EXPECT_EQ(registry.entryCount(), 1u);  // a lookup never changes the map
    // Noting the second session clears out the dead entry and adds a new one, so the count stays
    // at 1.
    registry.note(*second.session);
    EXPECT_EQ(registry.entryCount(), 1u);
    (void)firstBook;
}

TEST(Previews, ValuesInAFewCharacters) {
    EXPECT_EQ(previewText(DiduzCore::Value::array(DiduzCore::ArrayValue::repeating(3, 2, DiduzCore::Value::num(1)))),
              "{3\u00D72}");
    EXPECT_EQ(previewText(DiduzCore::Value::blank()), "(blank)");
    EXPECT_EQ(previewText(DiduzCore::Value::boolean(true)), "TRUE");
}

TEST(AuditLocalization, ForcedLanguageFallsBackToTheKeyAndSwitchesSafely) {
    auto german = std::make_shared<const AuditLocalization::Table>(AuditLocalization::Table{"de", {{"Done", "Fertig"}}});
    // Only "de" has a table. Neither preferred language finds one, so lookups start out returning
    // the English key.
    AuditLocalization::install([german](std::string_view l) { return l == "de" ? german : nullptr; }, {"fr-CA", "en-US"});
    EXPECT_EQ(T("Done"), "Done");
    EXPECT_FALSE(AuditLocalization::use("fr"));
    // A region without a table of its own falls back to its language, here from de-CH to de.
    EXPECT_TRUE(AuditLocalization::use("de-CH"));
    EXPECT_EQ(T("Done"), "Fertig");
    EXPECT_EQ(T("Cancel"), "Cancel");  // no entry: the English key
    // The German table has no entry for this text, so the key itself serves as the format and
    // takes the arguments in order.
    EXPECT_EQ(T("%d formulas analysed in %@", {3LL, std::string("1 ms")}), "3 formulas analysed in 1 ms");
    // Lookups on another thread while the language flips see one table or the other, never a torn one.
    std::thread reader([] {
        for (int i = 0; i < 20000; ++i) {
            const std::string s = T("Done");
            ASSERT_TRUE(s == "Done" || s == "Fertig");
        }
    });
    for (int i = 0; i < 2000; ++i) AuditLocalization::use(i % 2 ? std::optional<std::string_view>("de") : std::nullopt);
    reader.join();
    // The loop ends on an odd number and so on German; the forced language has to be lifted before
    // the English key comes back.
    EXPECT_TRUE(AuditLocalization::use(std::nullopt));
    EXPECT_EQ(T("Done"), "Done");
    EXPECT_EQ(AuditRuleTitles::title("errorValue").has_value(), true);
    EXPECT_FALSE(AuditRuleTitles::title("noSuchRule"));
    // The installed tables are shared by the whole process, so they are cleared for the tests that
    // follow.
    AuditLocalization::install({}, {});
}

}  // namespace
