/*
 * Pins down how problems in loading and saving are reported: the thrown error, the list of
 * compatibility issues, and the JSON form of one issue. Errors are built through named factories
 * and compared by their exact sentence, so a change of wording fails here. The collector tests
 * feed issues in with add() or absorb() and read the folded list with result(). Folding goes by
 * severity, feature and detail together, and the folded list keeps the order in which the issues
 * first appeared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"

using namespace DiduzIO;
using Sev = CompatibilityIssue::Severity;

// Some cases show the given text as it is, others put a fixed sentence before it.
// errorDescription() and what() must give the same sentence, so a handler that knows only
// std::exception loses nothing.
TEST(DiduzIOErrorTest, SentencesOfEveryCase) {
    struct Case {
        DiduzIOError error;
        const char* sentence;
    };
    const Case cases[] = {
        {DiduzIOError::unsupported("Nope."), "Nope."},
        {DiduzIOError::corrupted("text", "bad bytes"), "The file is damaged (text): bad bytes"},
        {DiduzIOError::tooLarge("Big."), "Big."},
        {DiduzIOError::unsafeArchive("too many entries"),
         "The archive was rejected for safety: too many entries"},
        {DiduzIOError::invalidWorkbook("No sheets."), "No sheets."},
        {DiduzIOError::unsupportedVersion(12000, 3),
         "This document uses format version 12000; this version of Zelk Vedur reads up to version 3. "
         "Update the application to open it."},
        {DiduzIOError::fileNotFound("/tmp/x.csv"), "File not found: /tmp/x.csv"},
        {DiduzIOError::writeFailed("disk full"), "The file could not be written: disk full"},
        {DiduzIOError::internalError("oops"), "Internal error: oops"},
        {DiduzIOError::limitExceeded(LoadLimit::memory, "Too much."), "Too much."},
        {DiduzIOError::cancelled(), "Loading was cancelled."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.sentence);
        EXPECT_STREQ(c.error.what(), c.sentence);
    }
}

// The case counts as well as the text: unsupported("a") and tooLarge("a") carry the same words and
// still differ.
TEST(DiduzIOErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(DiduzIOError::corrupted("zip", "x"), DiduzIOError::corrupted("zip", "x"));
    EXPECT_NE(DiduzIOError::corrupted("zip", "x"), DiduzIOError::corrupted("JSON", "x"));
    EXPECT_NE(DiduzIOError::unsupported("a"), DiduzIOError::tooLarge("a"));
    EXPECT_NE(DiduzIOError::limitExceeded(LoadLimit::cells, "m"),
              DiduzIOError::limitExceeded(LoadLimit::memory, "m"));
    // limit() is optional: an exceeded limit names itself, while a cancellation has none to name.
    EXPECT_EQ(DiduzIOError::limitExceeded(LoadLimit::cellText, "m").limit(), LoadLimit::cellText);
    EXPECT_FALSE(DiduzIOError::cancelled().limit().has_value());
    // Each limit in the list must have a name that reads back to the same limit, so one added to
    // the list needs both directions.
    for (LoadLimit l : allLoadLimits) EXPECT_EQ(loadLimitFromString(toString(l)), l);
}

TEST(IssueCollectorTest, FoldsRepeatsWithCountAndFiveLocations) {
    IssueCollector c;
    for (int i = 1; i <= 7; ++i) c.add(Sev::loss, "Formulas", "Dropped.", "A" + std::to_string(i));
    auto r = c.result();
    ASSERT_EQ(r.size(), 1u);
    // The count is appended to the detail behind a multiplication sign.
    EXPECT_EQ(r[0].detail, "Dropped. (\u00D77)");
    // Five locations are kept; the ellipsis stands for A6 and A7.
    EXPECT_EQ(r[0].location, "A1, A2, A3, A4, A5, \u2026");
    // reading the result does not change the collector
    EXPECT_EQ(c.result(), r);
}

// The ellipsis means that there were more occurrences than locations shown, even below the five:
// three adds with two locations give "A1, B2, …". With no location at all, the field stays empty.
TEST(IssueCollectorTest, LocationsFewerThanCountAndNoLocations) {
    IssueCollector c;
    c.add(Sev::warning, "F", "D", "A1");
    c.add(Sev::warning, "F", "D", "B2");
    c.add(Sev::warning, "F", "D");
    c.add(Sev::info, "G", "E");
    c.add(Sev::info, "G", "E");
    c.add(Sev::loss, "F", "D");  // other severity: another issue
    c.add(Sev::loss, "H", "once");
    auto r = c.result();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].location, "A1, B2, \u2026");
    EXPECT_EQ(r[0].detail, "D (\u00D73)");
    EXPECT_EQ(r[1].detail, "E (\u00D72)");
    EXPECT_FALSE(r[1].location.has_value());
    EXPECT_EQ(r[2].severity, Sev::loss);
    // A single occurrence gets no count after its detail.
    EXPECT_EQ(r[2].detail, "D");
    EXPECT_EQ(r[3], (CompatibilityIssue{Sev::loss, "H", "once", std::nullopt}));
}

TEST(IssueCollectorTest, AddContentsOfKeepsOwnLocations) {
    IssueCollector c;
    c.add(std::vector<CompatibilityIssue>{{Sev::info, "F", "D", "S1"}, {Sev::info, "F", "D", "S2"}});
    auto r = c.result();
    ASSERT_EQ(r.size(), 1u);
    // Two occurrences with two locations leave nothing unsaid, so no ellipsis follows.
    EXPECT_EQ(r[0].location, "S1, S2");
}

// Checks gathered in pieces are joined by absorb(): the result must be the one of adding everything to
// one collector, wherever the adds are cut.
TEST(IssueCollectorTest, AbsorbEqualsAddingInOrderAtEveryCut) {
    struct Add {
        Sev severity;
        const char* feature;
        const char* detail;
        std::optional<std::string> at;
    };
    std::vector<Add> adds;
    // Eight repeats exceed the five kept locations, so the cuts fall before, at and after the
    // point where the list is full.
    for (int i = 1; i <= 8; ++i) adds.push_back({Sev::loss, "Numbers", "NaN.", "A" + std::to_string(i)});
    // Each insertion shifts the later ones. The final order is A1, A2, Long without a location,
    // A3, A4, Long at C3, the info at D4, A5 to A8, then E5: twelve adds.
    adds.insert(adds.begin() + 2, {Sev::warning, "Formulas", "Long.", std::nullopt});
    adds.insert(adds.begin() + 5, {Sev::warning, "Formulas", "Long.", "C3"});
    adds.insert(adds.begin() + 6, {Sev::info, "Numbers", "NaN.", "D4"});  // another severity: another issue
    adds.push_back({Sev::loss, "Text length", "Cut.", "E5"});
    IssueCollector whole;
    for (const Add& a : adds) whole.add(a.severity, a.feature, a.detail, a.at);
    // Both cuts may lie at the ends or coincide, so empty parts are absorbed too.
    for (std::size_t cut = 0; cut <= adds.size(); ++cut)
        for (std::size_t cut2 = cut; cut2 <= adds.size(); ++cut2) {
            IssueCollector parts[3];
            for (std::size_t i = 0; i < adds.size(); ++i)
                parts[i < cut ? 0 : i < cut2 ? 1 : 2].add(adds[i].severity, adds[i].feature, adds[i].detail, adds[i].at);
            // The parts must be absorbed in the order of their adds, since the order of issues and
            // the choice of the first five locations depend on it.
            parts[0].absorb(parts[1]);
            parts[0].absorb(parts[2]);
            EXPECT_EQ(parts[0].result(), whole.result()) << cut << " " << cut2;
            EXPECT_EQ(parts[0].counts(), whole.counts()) << cut << " " << cut2;
        }
}

TEST(CompatibilityIssueTest, JSONForm) {
    CompatibilityIssue a{Sev::warning, "Encoding", "Lost.", std::nullopt};
    auto j = a.toJSON();
    // A missing location is left out, not written as null.
    EXPECT_EQ(j.size(), 3u);
    // The keys keep this order, where a plain nlohmann::json object would sort them by name.
    EXPECT_EQ(j.dump(), R"({"severity":"warning","feature":"Encoding","detail":"Lost."})");
    EXPECT_EQ(CompatibilityIssue::fromJSON(nlohmann::json::parse(j.dump())), a);
    CompatibilityIssue b{Sev::loss, "X", "Y", "Sheet1!C7"};
    EXPECT_EQ(CompatibilityIssue::fromJSON(nlohmann::json::parse(b.toJSON().dump())), b);
    // A missing detail and an unknown severity both throw; neither gets a default.
    EXPECT_ANY_THROW(
        CompatibilityIssue::fromJSON(nlohmann::json::parse(R"({"severity":"info","feature":"F"})")));
    EXPECT_ANY_THROW(CompatibilityIssue::fromJSON(
        nlohmann::json::parse(R"({"severity":"fatal","feature":"F","detail":"D"})")));
    EXPECT_EQ(std::hash<CompatibilityIssue>{}(b), std::hash<CompatibilityIssue>{}(b));
}
