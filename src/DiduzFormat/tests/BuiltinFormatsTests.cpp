/*
 * Checks the table of built-in formats: the lookup from id to code, the two lookups back from code
 * to id, and the display catalogue. The wider reverse lookup also accepts listed alternative
 * spellings, while the canonical one accepts just the exact code that an id maps to. The catalogue
 * is checked for size, order and agreement with the id table.
 */
#include <gtest/gtest.h>

#include <set>

#include "DiduzFormat/BuiltinFormats.hpp"

using namespace DiduzFormat;

TEST(BuiltinFormats, IdsAndCodes) {
    EXPECT_EQ(BuiltinFormats::code(14), "m/d/yyyy");
    EXPECT_EQ(BuiltinFormats::code(0), "General");
    EXPECT_EQ(BuiltinFormats::code(44), R"(_($* #,##0.00_);_($* \(#,##0.00\);_($* "-"??_);_(@_))");
    // An id in a gap (23), past the end (50) or below zero gives no code, not a default one.
    EXPECT_EQ(BuiltinFormats::code(23), std::nullopt);
    EXPECT_EQ(BuiltinFormats::code(50), std::nullopt);
    EXPECT_EQ(BuiltinFormats::code(-1), std::nullopt);

    const auto& ids = BuiltinFormats::definedIDs();
    ASSERT_EQ(ids.size(), 36u);
    EXPECT_EQ((std::vector<int>(ids.begin(), ids.begin() + 3)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((std::vector<int>(ids.end() - 2, ids.end())), (std::vector<int>{48, 49}));
    // Each code must lead back to its own id, so no two ids may share a code.
    for (int id : ids) EXPECT_EQ(BuiltinFormats::canonicalID(*BuiltinFormats::code(id)), id) << id;
}

TEST(BuiltinFormats, ReverseAndCanonicalLookups) {
    struct Case {
        const char* code;
        std::optional<int> id;
        std::optional<int> canonical;
    };
    // Matching is not simply case-insensitive: three spellings of General are known, but gENERAL
    // is not. A trailing space is not trimmed either.
    const Case cases[] = {
        {"m/d/yyyy", 14, 14},
        {"m/d/yy", 14, std::nullopt},
        {"mm-dd-yy", 14, std::nullopt},
        {"m/d/yy h:mm", 22, std::nullopt},
        {"general", 0, std::nullopt},
        {"GENERAL", 0, std::nullopt},
        {"General", 0, 0},
        {"gENERAL", std::nullopt, std::nullopt},
        {"0.00 ", std::nullopt, std::nullopt},
        {"@", 49, 49},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuiltinFormats::id(c.code), c.id) << c.code;
        EXPECT_EQ(BuiltinFormats::canonicalID(c.code), c.canonical) << c.code;
    }
}

TEST(BuiltinFormats, Catalogue) {
    const auto& rows = BuiltinFormats::catalog();
    ASSERT_EQ(rows.size(), 57u);
    EXPECT_EQ(rows.front(), (BuiltinFormats::CatalogEntry{"General", "General", "General"}));
    EXPECT_EQ(rows.back().code, "000 000 000");
    // Categories appear in one run each, in display order.
    std::vector<std::string> order;
    // A category that came back after another one would be pushed twice and fail the comparison.
    for (const auto& r : rows) {
        if (order.empty() || order.back() != r.category) order.push_back(r.category);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"General", "Number", "Currency", "Accounting", "Percent",
                                               "Scientific", "Fraction", "Date", "Time", "Text", "Special"}));
    auto find = [&](const std::string& name) {
        for (const auto& r : rows) {
            if (r.name == name) return r.code;
        }
        return std::string();
    };
    EXPECT_EQ(find("$ 1,234"), *BuiltinFormats::code(42));
    EXPECT_EQ(find("Thousands (1 K)"), "#,##0, \"K\"");
    EXPECT_EQ(find("Up to three digits (312/943)"), "# ?\?\?/?\?\?");
}
