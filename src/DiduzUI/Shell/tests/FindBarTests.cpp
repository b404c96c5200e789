/*
 * Runs the find bar against a session and checks where a search starts, how it moves over matches
 * and sheets, what the status and the announcements say, and what replacing and closing leave
 * behind. Each test starts from the same four cells on two sheets, with the find text set but
 * nothing searched yet. Positions are compared as sheet index and cell, so "1!A1" is the first
 * cell of the second sheet.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Shell/FindBar.hpp"
#include "ShellTestSupport.hpp"

using namespace DiduzUI;
using DiduzUITest::ShellFixture;

namespace {

// Matches at B2 and D2 of the first sheet and A1 of the second.
struct FindFixture : ShellFixture {
    // The base class is constructed before this member, so the session already exists here.
    FindBar bar{*session};
    FindFixture() : ShellFixture({"One", "Two"}) {
        put("B2", "apple");
        put("D2", "pineapple");
        // The last argument is the sheet index. The capital A makes this a match only for a search
        // that ignores case.
        put("A1", "Apple pie", 1);
        put("C3", "pear");
        bar.findText = "apple";
    }
};

TEST(FindBar, ReturnSearchesOnwardFromTheActiveCellAcrossSheetsAndWraps) {
    FindFixture f;
    f.bar.options.allSheets = true;
    // C2 lies between the two matches of the first sheet, so the first search lands on D2. The
    // numbers follow the order of the matches, not of the visits: D2 is 2 of 3 although it is
    // reached first.
    f.session->select(DiduzCore::RangeRef(ShellFixture::cell("C2")));
    std::vector<std::string> visited;
    for (int i = 0; i < 4; ++i) {
        f.bar.runFind(true);
        visited.push_back(f.where() + " " + f.bar.status().text);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"0!D2 2 of 3", "1!A1 3 of 3", "0!B2 1 of 3", "0!D2 2 of 3"}));
    EXPECT_EQ(f.session->scrollTarget, ShellFixture::cell("D2"));
    EXPECT_EQ(f.bar.status().accessibilityLabel, "Result 2 of 3");
}

TEST(FindBar, AMatchInTheActiveCellIsSkippedAndOtherSheetsStayOutUnlessAsked) {
    FindFixture f;
    // The search starts after the active cell, so B2 itself is reached only by wrapping round, in
    // the second search.
    f.session->select(DiduzCore::RangeRef(ShellFixture::cell("B2")));
    f.bar.runFind(true);
    EXPECT_EQ(f.where(), "0!D2");
    ASSERT_EQ(f.bar.hits().size(), 2u);  // the second sheet's "Apple pie" is not searched
    f.bar.runFind(true);
    EXPECT_EQ(f.where(), "0!B2");
}

TEST(FindBar, PreviousAndNextWrapAndStepThroughTheLastSearch) {
    FindFixture f;
    // Matches are ordered row by row: B2, D2, A5, A6, A7. One step back from the first therefore
    // wraps to the fifth, A7.
    for (const char* a1 : {"A5", "A6", "A7"}) f.put(a1, "apple");
    f.bar.runFind(true);  // from A1: B2 is the first of five
    ASSERT_EQ(f.bar.status().text, "1 of 5");
    f.bar.step(-1);
    EXPECT_EQ(f.bar.status().text, "5 of 5");
    EXPECT_EQ(f.where(), "0!A7");
    f.bar.step(1);
    EXPECT_EQ(f.bar.status().text, "1 of 5");
    // Editing the text does not search: the old matches stay until Return.
    f.bar.findText = "pear";
    EXPECT_EQ(f.bar.status().text, "1 of 5");
    // Moves from B2 to D2 in the old list, although D2 does not contain "pear".
    f.bar.step(1);
    EXPECT_EQ(f.where(), "0!D2");
    f.bar.runFind(true);
    EXPECT_EQ(f.bar.status().text, "1 of 1");
    EXPECT_EQ(f.where(), "0!C3");
}

TEST(FindBar, NoMatchAnnouncesEachSearchAndLeavesTheSelection) {
    FindFixture f;
    f.session->select(DiduzCore::RangeRef(ShellFixture::cell("C5")));
    f.bar.findText = "x";
    EXPECT_EQ(f.bar.status(), (FindBar::Status{"No results", "No results"}));  // typed: nothing to step through yet
    f.bar.runFind(true);
    EXPECT_EQ(f.bar.status(), (FindBar::Status{"No results", "No results"}));
    EXPECT_EQ(f.where(), "0!C5");
    // With the earlier search this makes two announcements, while the selection stays at C5.
    f.bar.step(1);  // no matches: Next searches again
    ASSERT_EQ(f.announcer->posted.size(), 2u);
    EXPECT_EQ(f.announcer->posted[0], (std::pair<std::string, int>{"No results", 50}));
    f.bar.findText = "xy";
    EXPECT_EQ(f.bar.status(), (FindBar::Status{"No results", "No results"}));  // another text, not searched yet
    f.bar.findText.clear();
    EXPECT_EQ(f.bar.status(), FindBar::Status{});  // emptying the field clears the status
    EXPECT_FALSE(f.bar.canReplace());
    // The count must still be 2 from before.
    f.bar.runFind(true);
    EXPECT_EQ(f.announcer->posted.size(), 2u);  // an empty find text announces nothing
}

TEST(FindBar, ReplaceAllReportsTheCountAndSearchesAgain) {
    struct Case {
        const char* find;
        const char* replacement;
        const char* message;
        // Hits count cells, not occurrences: "pineapple" becomes "pineaapple", which holds "a"
        // twice but is one of the three hits.
        std::size_t hitsAfter;
    } cases[] = {
        {"apple", "plum", "2 replaced", 0},
        {"a", "aa", "3 replaced", 3},  // the replacement still holds the find text
    };
    for (const auto& c : cases) {
        FindFixture f;
        f.bar.findText = c.find;
        f.bar.replaceText = c.replacement;
        f.bar.runFind(true);
        // With only two matches, as for "apple", the second step wraps back to the first.
        f.bar.step(1);
        f.bar.step(1);  // the third match: the index is kept (clamped) by the search after replacing
        f.bar.replaceAll();
        EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>(c.message)) << c.find;
        EXPECT_EQ(f.bar.hits().size(), c.hitsAfter) << c.find;
        if (c.hitsAfter) EXPECT_EQ(f.bar.status().text, "3 of 3") << c.find;
        else EXPECT_EQ(f.bar.status().text, "No results") << c.find;
    }
    // Here no search comes before replacing, and only the matching part of a cell changes, so
    // "pineapple" turns into "pineplum".
    FindFixture f;
    f.bar.replaceText = "plum";
    f.bar.replaceAll();
    EXPECT_EQ(f.input("B2"), "plum");
    EXPECT_EQ(f.input("D2"), "pineplum");
    // One name in the result means that both cells were replaced in a single undo step.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Replace All"});
    EXPECT_EQ(f.input("D2"), "pineapple");
}

TEST(FindBar, OpensOnlyForItsOwnSessionAndKeepsItsStateAcrossClosing) {
    FindFixture f;
    auto other = f.newSession();
    FindRequests::post(other.get());
    FindRequests::post(nullptr);
    EXPECT_FALSE(f.bar.shown.get());
    FindRequests::post(f.session.get());
    EXPECT_TRUE(f.bar.shown.get());
    f.bar.runFind(true);
    // Closing must hand the keyboard back to the grid exactly once.
    const int focusBefore = f.gridFocus;
    f.bar.close();
    EXPECT_FALSE(f.bar.shown.get());
    EXPECT_EQ(f.gridFocus, focusBefore + 1);
    FindRequests::post(f.session.get());
    EXPECT_TRUE(f.bar.shown.get());
    EXPECT_EQ(f.bar.findText, "apple");
    // No search ran after reopening; the matches and the position come from before the close.
    EXPECT_EQ(f.bar.status().text, "1 of 2");
}

}  // namespace
