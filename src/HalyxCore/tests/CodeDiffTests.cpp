#include <gtest/gtest.h>

#include "HalyxCore/CodeDiff/CodeDiff.hpp"

namespace D = HalyxCore::CodeDiff;
using K = D::Kind;

namespace {

std::string kinds(const std::vector<D::Line>& rows) {
    std::string out;
    for (const auto& r : rows) out += std::string(D::rawValue(r.kind)).substr(0, 1) + r.text + " ";
    return out;
}

std::string numbered(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += std::to_string(i) + "\n";
    return out;
}

}  // namespace

TEST(CodeDiff, ComparesLinesAsDescribed) {
    struct Case {
        const char *old, *now, *rows;
    };
    const Case cases[] = {
        {"a\nb\n", "a\nb", "sa sb "},
        {"", "x\ny\n", "ax ay "},
        {"a\r\nb\r\n", "a\nb\n", "sa sb "},
        {"a  \t\n", "a\n", "sa "},
        {"a\n", "a \n", "sa  "},
        {"a\n", "  a\n", "ra a  a "},
        {"a", "b", "ra ab "},
        {"x\ny\n", "y\nx\n", "rx sy ax "},
        {"k\nx\nk\n", "k\ny\nk\n", "sk rx ay sk "},
        {"a\n\n\n", "a\n\n", "sa s r "},
    };
    for (const auto& c : cases) EXPECT_EQ(kinds(D::lines(c.old, c.now)), c.rows) << c.old << " | " << c.now;
    const auto rows = D::lines("k\nx\nk\n", "k\ny\nk\n");
    EXPECT_EQ(rows[3], (D::Line{3, K::same, "k", 3, 3}));
    EXPECT_EQ(rows[1].oldNumber, 2);
    EXPECT_FALSE(rows[1].newNumber);
    EXPECT_EQ(D::summary(D::lines("a\nb\n", "a\nb\n")).label(), "No differences");
    EXPECT_EQ(D::summary(D::lines("", "x\ny\n")).label(), "+2 \u22120 \u00B7 0 unchanged");
}

TEST(CodeDiff, StopsMatchingBeyondTheLineLimit) {
    const auto limit = numbered(D::lineLimit);
    EXPECT_TRUE(D::summary(D::lines(limit, limit)).isIdentical());
    const auto over = numbered(D::lineLimit + 1);
    const auto s = D::summary(D::lines(over, over));
    EXPECT_EQ(s.removed, static_cast<std::int64_t>(D::lineLimit + 1));
    EXPECT_EQ(s.added, static_cast<std::int64_t>(D::lineLimit + 1));
}
