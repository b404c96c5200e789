// Every statistics and finance tool run on tables that defeat naive arithmetic: a constant column, one row,
// the header alone, numbers written as text, blank cells, values near the largest and the smallest double and
// huge values of both signs. Each run ends with the tool's own message or with a result whose every number is
// finite and shown as a readable figure, never one computed from values that overflowed; where a statistic
// does not depend on the unit, the figure is the one of the data brought to a normal scale.

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <regex>

#include <gtest/gtest.h>

#include "AnalysisKit/Model/ToolRunner.hpp"
#include "AnalysisKit/tests/AnalysisFixture.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsModels/StatsModelTools.hpp"

using namespace AnalysisKit;
using AnalysisTest::Book;
using AnalysisTest::Rows;
using DiduzCore::Value;

namespace {

std::vector<ToolDescriptor> everyTool() {
    std::vector<ToolDescriptor> all = StatsBasic::StatsBasicTools::all();
    for (auto& t : StatsModels::StatsModelTools::all()) all.push_back(std::move(t));
    for (auto& t : FinanceStudio::FinanceTools::all()) all.push_back(std::move(t));
    return all;
}

// A table of a group column and three number columns, `rows` data rows made by `at(row, column)`.
Rows table(std::int64_t rows, const std::function<Value(std::int64_t, std::int64_t)>& at) {
    Rows out{{Value::text("g"), Value::text("x"), Value::text("y"), Value::text("z")}};
    for (std::int64_t r = 0; r < rows; ++r) {
        std::vector<Value> row{Value::text(r % 3 == 0 ? "a" : r % 3 == 1 ? "b" : "c")};
        for (std::int64_t c = 0; c < 3; ++c) row.push_back(at(r, c));
        out.push_back(std::move(row));
    }
    return out;
}

struct Hostile {
    const char* name;
    Rows rows;
};

std::vector<Hostile> hostileTables() {
    const auto num = [](double x) { return Value::num(x); };
    return {
        {"constant", table(12, [&](std::int64_t, std::int64_t) { return num(5); })},
        {"one row", table(1, [&](std::int64_t, std::int64_t c) { return num(double(c + 1)); })},
        {"header only", table(0, [&](std::int64_t, std::int64_t) { return Value(); })},
        {"text",
         table(12, [](std::int64_t r, std::int64_t) { return Value::text(std::to_string(r).c_str()); })},
        {"blanks", table(12, [&](std::int64_t r, std::int64_t) { return r % 2 ? Value() : num(double(r)); })},
        {"±1e308", table(12,
                         [&](std::int64_t r, std::int64_t c) {
                             if (c == 0) return num(r % 2 ? 1e308 : -1e308);
                             if (c == 1) return num(r % 3 == 0 ? 1e308 : 0);
                             return num(r % 4 == 0 ? -1.7e308 : 1.7e308 / double(r + 1));
                         })},
        {"1e-308", table(12, [&](std::int64_t r,
                                 std::int64_t c) { return num(1e-308 * double((r * (c + 2)) % 7 + 1)); })},
        {"mixed huge", table(12,
                             [&](std::int64_t r, std::int64_t c) {
                                 const double signs[] = {1, -1, 1, 1, -1, -1};
                                 return num(signs[(r + c) % 6] * (1e300 * double(r + 1) * double(c + 3)));
                             })},
    };
}

// A figure cut from digits no double holds: a run of more than 17 digits, or the words for the values that
// are no number.
bool readable(const std::string& shown) {
    static const std::regex unreadable("[0-9][0-9,.  ]{20,}|\\b(inf|nan|NaN|Inf|infinity)\\b");
    return !std::regex_search(shown, unreadable);
}

// Every number of the result: finite, and shown readably.
void expectHonest(const ToolResult& r, const std::string& where) {
    auto number = [&](const Value& v, const std::string& what) {
        if (v.isNumber()) {
            EXPECT_TRUE(std::isfinite(v.asNumber())) << where << ": " << what;
        }
    };
    auto text = [&](const std::string& shown, const std::string& what) {
        EXPECT_TRUE(readable(shown)) << where << ": " << what << " shows “" << shown << "”";
    };
    for (const auto& block : r.blocks) {
        if (auto* metrics = std::get_if<ResultBlock::Metrics>(&block.v)) {
            for (const auto& m : *metrics) {
                number(m.value, m.label);
                text(m.display("en_US"), m.label);
            }
        } else if (auto* t = std::get_if<ReportTable>(&block.v)) {
            for (const auto& row : t->rows)
                for (const auto& v : row) number(v, t->title.value_or("table"));
            const ResolvedFormats formats(*t);
            for (const auto& row : formats.displayRows("en_US", 0, t->rowCount()))
                for (const auto& cell : row) text(cell, t->title.value_or("table"));
            if (t->note) text(*t->note, "note");
        } else if (auto* lines = std::get_if<TextBlock>(&block.v)) {
            for (const auto& line : lines->lines) text(line, "text");
        } else if (auto* chart = std::get_if<ChartBlock>(&block.v)) {
            text(chart->summary, chart->title);
        } else if (auto* charts = std::get_if<ResultBlock::Charts>(&block.v)) {
            for (const auto& c : *charts) text(c.summary, c.title);
        }
    }
}

// The form of a tool with every range on the table and the columns left for the form's defaults.
FormValues formOn(const ToolDescriptor& tool, const std::string& range) {
    FormValues v(tool.fields);
    for (const auto& f : tool.fields)
        if (f.as<FieldKind::Range>()) v.setRange(f.id, range, true);
    return v;
}

}  // namespace

TEST(HostileData, EveryToolGivesAFigureOrItsOwnMessage) {
    const auto tools = everyTool();
    ASSERT_GE(tools.size(), 27u);
    std::int64_t runs = 0, results = 0;
    for (const auto& hostile : hostileTables()) {
        for (const auto& tool : tools) {
            if (tool.customPanel) continue;  // a panel of its own, run from its own controls
            Book b({"Data"});
            b.fill(hostile.rows);
            const std::string range =
                "Data!A1:D" + std::to_string(std::max<std::size_t>(hostile.rows.size(), 2));
            const std::string where = tool.id + " on " + hostile.name;
            const RunState s = b.run(tool, formOn(tool, range));
            ++runs;
            ASSERT_TRUE(s.is(RunState::Kind::done) || s.is(RunState::Kind::failed))
                << where << ": the run ends";
            if (s.is(RunState::Kind::failed)) {
                EXPECT_FALSE(s.message.empty()) << where;
                EXPECT_TRUE(readable(s.message)) << where << ": " << s.message;
                continue;
            }
            ++results;
            ASSERT_TRUE(s.result) << where;
            expectHonest(*s.result, where);
        }
    }
    EXPECT_GT(results, 0) << runs << " runs";
}

namespace {

const ToolDescriptor& named(const std::vector<ToolDescriptor>& tools, std::string_view id) {
    for (const auto& t : tools)
        if (t.id == id) return t;
    throw std::runtime_error("no tool " + std::string(id));
}

std::vector<double> numbersOf(const ReportTable& t, std::int64_t column) {
    std::vector<double> out;
    for (const auto& row : t.rows)
        if (column < static_cast<std::int64_t>(row.size()) &&
            row[static_cast<std::size_t>(column)].isNumber())
            out.push_back(row[static_cast<std::size_t>(column)].asNumber());
    return out;
}

std::string allText(const ToolResult& r) {
    std::string out;
    for (const auto& block : r.blocks)
        if (auto* t = std::get_if<TextBlock>(&block.v))
            for (const auto& line : t->lines) out += line + "\n";
    return out;
}

}  // namespace

// The figures where the statistic does not depend on the unit, and the program's words where it cannot be
// computed, on 20 rows of x alternating −1e308 and 1e308 and y = 1e308 every third row.
TEST(HostileData, ScaleFreeFiguresAndMessagesOnValuesNearTheLargestDouble) {
    const auto tools = everyTool();
    Book b({"Data"});
    Rows rows{{Value::text("g"), Value::text("x"), Value::text("y")}};
    for (int r = 0; r < 20; ++r)
        rows.push_back({Value::text(r % 3 == 0   ? "a"
                                    : r % 3 == 1 ? "b"
                                                 : "c"),
                        Value::num(r % 2 ? 1e308 : -1e308), Value::num(r % 3 == 0 ? 1e308 : 0)});
    b.fill(rows);
    const std::string range = "Data!A1:C21";

    // Correlation PCA is the PCA of the data scaled by 1e-308 (R: eigenvalues 1.1048 and 0.8952).
    {
        const auto& pca = named(tools, "multivariate.pca");
        const RunState s = b.run(pca, formOn(pca, range));
        ASSERT_TRUE(s.is(RunState::Kind::done)) << s.message;
        const ReportTable* explained = s.result->table("Explained variance");
        ASSERT_TRUE(explained);
        const std::vector<double> eigen = numbersOf(*explained, 1);
        ASSERT_GE(eigen.size(), 2u);
        EXPECT_NEAR(eigen[0], 1.1048, 5e-5);
        EXPECT_NEAR(eigen[1], 0.8952, 5e-5);
        expectHonest(*s.result, "PCA");
    }
    // One-way ANOVA: no F, and no pairwise decision from an error variance that overflowed.
    {
        const auto& anova = named(tools, "compare.anova-oneway");
        FormValues v = formOn(anova, range);
        const RunState s = b.run(anova, v);
        ASSERT_TRUE(s.is(RunState::Kind::done) || s.is(RunState::Kind::failed)) << s.message;
        if (s.is(RunState::Kind::done)) {
            for (const auto& block : s.result->blocks) {
                if (auto* t = std::get_if<ReportTable>(&block.v)) {
                    EXPECT_NE(t->title, std::optional<std::string>("Tukey HSD pairwise comparisons"));
                }
            }
            EXPECT_NE(allText(*s.result).find("No Tukey HSD comparisons"), std::string::npos)
                << allText(*s.result);
            expectHonest(*s.result, "ANOVA");
        }
    }
    // k-means standardises x and y (they are not constant) and clusters them.
    {
        const auto& kmeans = named(tools, "multivariate.kmeans");
        const RunState s = b.run(kmeans, formOn(kmeans, range));
        EXPECT_EQ(s.message.find("is constant"), std::string::npos) << s.message;
        if (s.is(RunState::Kind::done)) expectHonest(*s.result, "k-means");
    }
}

// Values near the smallest double are data like any other: the tests whose figures do not depend on the unit
// show on them the figures they show on the same data near 1, where they once said the data were constant.
TEST(HostileData, ValuesNearTheSmallestDoubleGetTheFiguresOfTheirShape) {
    const auto tools = everyTool();
    std::mt19937 engine(1308);
    std::vector<std::array<double, 2>> draws;
    for (int r = 0; r < 30; ++r) draws.push_back({double(engine() % 1000) + 1, double(engine() % 1000) + 500});
    // The figures of the statistic and p-value metrics and the first table's cells, as shown.
    const auto shownAt = [&](double unit, const char* id) {
        Book b({"Data"});
        Rows rows{{Value::text("g"), Value::text("x"), Value::text("y")}};
        for (int r = 0; r < 30; ++r)
            rows.push_back({Value::text(r % 3 == 0   ? "a"
                                        : r % 3 == 1 ? "b"
                                                     : "c"),
                            Value::num(unit * draws[r][0]), Value::num(unit * draws[r][1])});
        b.fill(rows);
        const auto& tool = named(tools, id);
        const RunState s = b.run(tool, formOn(tool, "Data!A1:C31"));
        std::vector<std::string> shown;
        if (!s.is(RunState::Kind::done)) return std::vector<std::string>{"failed: " + s.message};
        for (const auto& block : s.result->blocks)
            if (auto* metrics = std::get_if<ResultBlock::Metrics>(&block.v)) {
                for (const auto& m : *metrics)
                    if (m.label.find("tatistic") != std::string::npos || m.label.find("p-value") != std::string::npos ||
                        m.label == "F")
                        shown.push_back(m.label + " = " + m.display("en_US"));
            }
        // And the scale-free columns of the tables (ANOVA's F and p, the ACF and PACF).
        const std::set<std::string> scaleFree{"F", "p-value", "ACF", "PACF", "q", "Adjusted p-value"};
        for (const auto& block : s.result->blocks)
            if (const auto* t = std::get_if<ReportTable>(&block.v)) {
                const auto rows = ResolvedFormats(*t).displayRows("en_US", 0, t->rowCount());
                for (std::size_t c = 0; !rows.empty() && c < rows[0].size(); ++c)
                    if (scaleFree.contains(rows[0][c]))
                        for (const auto& row : rows) shown.push_back(row[0] + " " + rows[0][c] + " " + row.at(c));
            }
        return shown;
    };
    for (const char* id : {"timeseries.adf", "timeseries.acf", "compare.ztest", "compare.anova-oneway",
                           "compare.anova-twoway", "compare.variance", "relate.correlation", "compare.ttest"}) {
        const std::vector<std::string> nearOne = shownAt(1, id);
        EXPECT_FALSE(nearOne.empty()) << id;
        EXPECT_EQ(shownAt(1e-308, id), nearOne) << id;
    }
}
