// The text of `app read` built page by page: pages that continue the text, pages of rows wider than a page,
// and pages that land elsewhere must give the text that placing every cell by its page's range gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppPages.hpp"

namespace {

using namespace CLI;

std::string envelope(const std::string& range, const std::string& values, const std::string& whole = "A1:D3") {
    return R"({"requestId":"req_1","ok":true,"result":{"output":{"range":")" + range + R"(","fullRange":")" + whole +
           R"(","hasMore":true,"nextCursor":"c","values":)" + values + "}}}";
}

std::string readOf(const std::vector<std::string>& bodies) {
    TextGrid grid;
    bool first = true;
    for (const auto& body : bodies) {
        auto page = textPage(body, "values");
        EXPECT_TRUE(page.has_value()) << body;
        if (!page) return "";
        if (first && page->fullRange) grid.whole = DiduzCore::RangeRef::fromA1(*page->fullRange);
        first = false;
        if (page->cells) grid.add(page->range, *page->cells);
    }
    return grid.take();
}

TEST(AppReadText, PagesInOrderWideRowsAndPagesElsewhereGiveTheGridsText) {
    struct Case {
        const char* name;
        std::vector<std::string> bodies;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"rows in order", {envelope("A1:D1", "[[1,2,3,4]]"), envelope("A2:D3", "[[5,6,7,8],[9,10,11,12]]")},
         "1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t12"},
        {"rows wider than a page", {envelope("A1:B2", "[[1,2],[3,4]]"), envelope("C1:D2", "[[5,6],[7,8]]")},
         "1\t2\t5\t6\n3\t4\t7\t8"},
        {"a page above the one before", {envelope("A2:D2", "[[5,6,7,8]]"), envelope("A1:D1", "[[1,2,3,4]]")},
         "1\t2\t3\t4\n5\t6\t7\t8"},
        {"a gap and a page that overwrites",
         {envelope("A1:B1", "[[1,2]]"), envelope("A3:B3", "[[5,6]]"), envelope("B1:B1", "[[\"x\"]]")},
         "1\tx\n\n5\t6"},
        {"an empty row, then cells placed right of it",
         {envelope("A1:D2", "[[],[1]]"), envelope("C1:D1", "[[\"\",2]]")}, "\t\t\t2\n1"},
        {"every kind of cell",
         {envelope("A1:D1", R"([[null,true,false,-3,18446744073709551615,2.5,1e3,"a\tb\nc\\d",{"error":"#N/A"},[1,2]]])")},
         "\tTRUE\tFALSE\t-3\t18446744073709551615\t2.5\t1000\ta\\tb\\nc\\\\d\t#N/A\t[1,2]"},
    };
    for (const auto& c : cases) EXPECT_EQ(readOf(c.bodies), c.text) << c.name;
}

TEST(AppReadText, AnswersTheFastDecoderLeavesAloneGoTheGeneralWay) {
    // Not a success envelope, no output object, a number past 64 bits: the caller reads these in full.
    for (const std::string& body : {std::string(R"({"ok":false,"error":{"code":"x"}})"), std::string(R"({"ok":true})"),
                                   envelope("A1:A1", "[[123456789012345678901234567890]]"), std::string("not json")})
        EXPECT_FALSE(textPage(body, "values").has_value()) << body;
    // A page whose member is not a matrix has no cells, and the read goes on.
    const auto page = textPage(envelope("A1:A1", "[1,2]"), "values");
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(page->cells.has_value());
    EXPECT_TRUE(page->hasMore);
    EXPECT_EQ(page->nextCursor, "c");
}

}  // namespace
