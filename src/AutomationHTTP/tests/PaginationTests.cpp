/*
 * Checks how a list request's limit and cursor are parsed, and how a list is then cut into pages.
 * A page starts at the offset its cursor encodes and, while items remain behind it, carries the
 * cursor of the next page, so a client walks the list by sending each cursor back.
 */
#include <gtest/gtest.h>

#include "AutomationHTTP/Pagination.hpp"

using namespace AutomationHTTP;

TEST(Pagination, LimitsAndCursors) {
    auto parse = [](std::vector<QueryItems::Item> items) { return Pagination::parse(QueryItems{items}, 100, 1000); };
    for (const char* bad : {"0", "-5", "abc", "1.5", "", "99999999999999999999"}) {
        try {
            parse({{"limit", bad}});
            ADD_FAILURE() << bad;
        } catch (const APIError& e) {
            EXPECT_EQ(e.code, "invalid_limit") << bad;
        }
    }
    EXPECT_EQ(parse({{"limit", "+20"}}).limit, 20);
    // A limit above the maximum is lowered to it, 5000 to 1000, whereas text that is not a
    // positive integer is refused.
    EXPECT_EQ(parse({{"limit", "5000"}}).limit, 1000);
    EXPECT_EQ(parse({}).limit, 100);
    EXPECT_THROW(parse({{"cursor", ""}}), APIError);
    EXPECT_THROW(parse({{"cursor", std::string(513, 'a')}}), APIError);

    EXPECT_EQ(Pagination::cursor(100), "bzoxMDA");
    EXPECT_EQ(Pagination::offset("bzoxMDA"), 100);
    EXPECT_FALSE(Pagination::offset("bzotMQ"));  // o:-1
    EXPECT_FALSE(Pagination::offset("eDoxMA"));  // x:10
    EXPECT_FALSE(Pagination::offset("%%%"));
}

TEST(Pagination, CutsPagesWithNextCursors) {
    std::vector<int> all(250);
    for (int i = 0; i < 250; ++i) all[static_cast<std::size_t>(i)] = i;
    auto first = Pagination::page(all, PageRequest{100, std::nullopt});
    EXPECT_EQ(first.items.size(), 100u);
    EXPECT_EQ(first.nextCursor, Pagination::cursor(100));
    auto third = Pagination::page(all, PageRequest{100, Pagination::cursor(200)});
    EXPECT_EQ(third.items.size(), 50u);
    EXPECT_FALSE(third.nextCursor);
    // Offset 250 equals the list's size and gives a valid empty page; 251 lies past it and throws.
    EXPECT_TRUE(Pagination::page(all, PageRequest{100, Pagination::cursor(250)}).items.empty());
    EXPECT_THROW(Pagination::page(all, PageRequest{100, Pagination::cursor(251)}), APIError);
    // Offset 10 plus this limit would overflow a signed 64-bit sum, so the page's end must be
    // found without that addition.
    EXPECT_NO_THROW(Pagination::page(all, PageRequest{INT64_MAX, Pagination::cursor(10)}));
    auto json = Pagination::page(std::vector<int>{1, 2}, PageRequest{5, std::nullopt}).json([](const int& i) { return JSONValue(i); });
    EXPECT_EQ(json.text(), R"({"items":[1,2],"limit":5,"nextCursor":null})");
}
