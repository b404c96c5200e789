// Every statistics and finance tool run on tables that defeat naive arithmetic: a constant column, one row,
// the header alone, numbers written as text, blank cells, values near the largest and the smallest double and
// huge values of both signs. Each run ends with the tool's own message or with a result whose every number is
// finite and shown as a readable figure, never one computed from values that overflowed; where a statistic
// does not depend on the unit, the figure is the one of the data brought to a normal scale.

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <set>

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
        {"one huge", table(12,
                           [&](std::int64_t r, std::int64_t c) {
                               return num(r == 5 && c == 0 ? 1e308 : double((r * 7 + c * 3) % 11 + 1));
                           })},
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

// A sentence with no empty place where a figure was to stand ("from  to  covers", "interval:  to .") and no
// infinity standing for a figure.
bool whole(const std::string& line) {
    static const std::regex hole("  |\\s[.,;:)]|\\(\\s| to$|∞");
    return !std::regex_search(line, hole);
}

// Whether a result says that a figure is left blank, and why.
bool saysBlank(const ToolResult& r) {
    for (const auto& block : r.blocks) {
        if (auto* t = std::get_if<TextBlock>(&block.v)) {
            for (const auto& line : t->lines)
                if (line.find("left blank") != std::string::npos) return true;
        } else if (auto* table = std::get_if<ReportTable>(&block.v)) {
            if (table->note && table->note->find("left blank") != std::string::npos) return true;
        }
    }
    return false;
}

// The tools whose every figure is held by a double or left blank with its reason, in each of their forms: no
// figure of theirs is shown as ∞, and none of the second degree as a zero or a number below the normal
// doubles where the data's figure is another.
// Portfolio Analytics and the independence test from two columns are held to the looser property for now:
// the portfolio's frontier and correlations of returns far from 1, and the cross table's headings, which are
// the data's own values, are not yet compared this way.
bool everyChoice(std::string_view id) {
    return id != "finance.portfolio" && id != "compare.chisq-independence";
}

// Every number of the result: finite, and shown readably; with `strict`, never as ∞.
void expectHonest(const ToolResult& r, const std::string& where, bool strict = false) {
    auto number = [&](const Value& v, const std::string& what) {
        if (v.isNumber()) {
            EXPECT_TRUE(std::isfinite(v.asNumber())) << where << ": " << what;
        }
    };
    auto text = [&](const std::string& shown, const std::string& what) {
        EXPECT_TRUE(readable(shown)) << where << ": " << what << " shows “" << shown << "”";
        EXPECT_FALSE(strict && shown.find("∞") != std::string::npos)
            << where << ": " << what << " shows “" << shown << "”";
    };
    auto sentence = [&](const std::string& line, const std::string& what) {
        text(line, what);
        EXPECT_TRUE(whole(line)) << where << ": " << what << " has an empty place: “" << line << "”";
    };
    // A figure of data near the smallest double (below 1e-100, no rounding residue of figures near 1) shown
    // as a zero ("0.0000", "-0.00") is a figure the data do not have.
    static const std::regex zero("^[-−]?0([.,]0*)?%?$");
    auto shownAsZero = [&](const Value& v, const std::string& shown, const std::string& what) {
        if (v.isNumber() && v.asNumber() != 0 && std::fabs(v.asNumber()) < 1e-100) {
            EXPECT_FALSE(std::regex_match(shown, zero)) << where << ": " << what << " " << v.asNumber() << " shows “" << shown << "”";
        }
    };
    for (const auto& block : r.blocks) {
        if (auto* metrics = std::get_if<ResultBlock::Metrics>(&block.v)) {
            for (const auto& m : *metrics) {
                number(m.value, m.label);
                text(m.display("en_US"), m.label);
                shownAsZero(m.value, m.display("en_US"), m.label);
            }
        } else if (auto* t = std::get_if<ReportTable>(&block.v)) {
            for (const auto& row : t->rows)
                for (const auto& v : row) number(v, t->title.value_or("table"));
            const ResolvedFormats formats(*t);
            const auto shown = formats.displayRows("en_US", 0, t->rowCount());
            for (std::size_t i = 0; i < shown.size(); ++i)
                for (std::size_t j = 0; j < shown[i].size(); ++j) {
                    text(shown[i][j], t->title.value_or("table"));
                    if (i < t->rows.size() && j < t->rows[i].size())
                        shownAsZero(t->rows[i][j], shown[i][j], t->title.value_or("table"));
                }
            if (t->note) sentence(*t->note, "note");
        } else if (auto* lines = std::get_if<TextBlock>(&block.v)) {
            for (const auto& line : lines->lines) sentence(line, "text");
        } else if (auto* chart = std::get_if<ChartBlock>(&block.v)) {
            sentence(chart->summary, chart->title);
        } else if (auto* charts = std::get_if<ResultBlock::Charts>(&block.v)) {
            for (const auto& c : *charts) sentence(c.summary, c.title);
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

// The form of a tool as formOn gives it, then once for each other option of each of its choices (the others
// left at their defaults), so that every kind of result a tool gives is run: the variance interval beside the
// mean interval, each test of Variance Tests.
std::vector<std::pair<std::string, FormValues>> everyForm(const ToolDescriptor& tool,
                                                          const std::string& range) {
    std::vector<std::pair<std::string, FormValues>> out{{"", formOn(tool, range)}};
    if (!everyChoice(tool.id)) return out;
    for (const auto& f : tool.fields)
        if (const auto* choice = f.as<FieldKind::Choice>())
            for (const auto& option : choice->options) {
                if (option.id == out.front().second.choice(f.id)) continue;
                FormValues v = formOn(tool, range);
                v.setChoice(f.id, option.id);
                out.emplace_back(" (" + f.id + " " + option.id + ")", std::move(v));
            }
    return out;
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
            for (const auto& [form, values] : everyForm(tool, range)) {
                const std::string where = tool.id + form + " on " + hostile.name;
                const RunState s = b.run(tool, values);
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
                expectHonest(*s.result, where, everyChoice(tool.id));
            }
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
    // One-way ANOVA: the pairwise q and p-values, and so the decisions, are those of the data scaled by
    // 1e-308 (±1 and 0 or 1), though the error variance overflows.
    {
        const auto& anova = named(tools, "compare.anova-oneway");
        const RunState s = b.run(anova, formOn(anova, range));
        Book unit({"Data"});
        Rows ones{rows[0]};
        for (int r = 0; r < 20; ++r)
            ones.push_back({rows[r + 1][0], Value::num(r % 2 ? 1 : -1), Value::num(r % 3 == 0 ? 1 : 0)});
        unit.fill(ones);
        const RunState u = unit.run(anova, formOn(anova, range));
        ASSERT_TRUE(s.is(RunState::Kind::done) && u.is(RunState::Kind::done)) << s.message << u.message;
        const ReportTable* huge = s.result->table("Tukey HSD pairwise comparisons");
        const ReportTable* near = u.result->table("Tukey HSD pairwise comparisons");
        ASSERT_TRUE(huge && near) << allText(*s.result);
        for (std::int64_t column : {2, 3, 6}) {
            ASSERT_EQ(huge->rows.size(), near->rows.size());
            for (std::size_t r = 1; r < huge->rows.size(); ++r) {
                const Value &a = huge->rows[r][static_cast<std::size_t>(column)],
                            &e = near->rows[r][static_cast<std::size_t>(column)];
                if (e.isNumber()) {
                    ASSERT_TRUE(a.isNumber());
                    EXPECT_NEAR(a.asNumber(), e.asNumber(), 1e-12);
                } else {
                    EXPECT_EQ(a, e);
                }
            }
        }
        expectHonest(*s.result, "ANOVA");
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

namespace {

// Every number a result shows, keyed by where it stands: a metric by its label, a table cell by the table's
// title, the cell's row label and its column heading (or their indices); texts without digits (a decision,
// a method) under the same keys.
struct Figures {
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> words;
};

Figures figuresOf(const ToolResult& r) {
    Figures out;
    static const std::regex digit("[0-9]");
    auto word = [&](const std::string& key, const std::string& text) {
        if (!std::regex_search(text, digit)) out.words[key] = text;
    };
    for (std::size_t b = 0; b < r.blocks.size(); ++b) {
        const auto& block = r.blocks[b];
        if (auto* metrics = std::get_if<ResultBlock::Metrics>(&block.v)) {
            for (const auto& m : *metrics) {
                const std::string key = "metric " + m.label;
                if (m.value.isNumber())
                    out.numbers[key] = m.value.asNumber();
                else if (m.value.isText())
                    word(key, std::string(m.value.textView()));
            }
        } else if (auto* t = std::get_if<ReportTable>(&block.v)) {
            const auto& rows = t->rows;
            for (std::size_t i = 0; i < rows.size(); ++i)
                for (std::size_t j = 0; j < rows[i].size(); ++j) {
                    auto label = [](const Value& v, std::size_t at) {
                        return v.isText() ? std::string(v.textView()) : "#" + std::to_string(at);
                    };
                    const std::string rowKey = rows[i].empty() ? "" : label(rows[i][0], i);
                    const std::string colKey =
                        rows.empty() || j >= rows[0].size() ? "" : label(rows[0][j], j);
                    const std::string key = t->title.value_or("table") + " | " + rowKey + " #" +
                                            std::to_string(i) + " | " + colKey;
                    const Value& v = rows[i][j];
                    if (v.isNumber())
                        out.numbers[key] = v.asNumber();
                    else if (v.isText() && i > 0 && j > 0)
                        word(key, std::string(v.textView()));
                }
        } else if (auto* lines = std::get_if<TextBlock>(&block.v)) {
            if (lines->kind == TextBlock::Kind::interpretation)
                for (const auto& line : lines->lines) {
                    // The decision, not its figures.
                    const bool fails = line.find("fail to reject") != std::string::npos,
                               rejects = !fails && line.find("reject") != std::string::npos;
                    if (fails || rejects)
                        out.words["decision " + std::to_string(b)] = fails ? "fail to reject" : "reject";
                }
        }
    }
    return out;
}

// Whether `scaled` is `base` times scale^p for a power p from −2 to 4 in halves: the figure of the data
// scaled, as a mean (p = 1), a variance (2), a ratio (0), a precision (−1) or a residual of counts (½) is.
bool scalesWith(double base, double scaled, double scale) {
    for (int twice = -4; twice <= 8; ++twice) {
        const double expected = base * std::pow(scale, twice / 2.0);
        if (!std::isfinite(expected) || expected == 0) continue;
        if (std::fabs(scaled - expected) <= 1e-6 * std::fabs(expected)) return true;
    }
    return false;
}

bool secondDegree(const std::string& key) {
    static const std::regex squares(
        "Variance|Residual variance|Pooled variance|[Ss]um of squares|[Ss]um of squared|Mean "
        "square|Covariance");
    return std::regex_search(key, squares);
}

// Whether a second-degree figure (a variance, a sum of squares) of the data times `scale` lies below the
// normal doubles and `scaled` is the double it rounds to there (zero or subnormal): `base` times scale², the
// scale being 2^e.
bool roundsBelowTheNormalDoubles(const std::string& key, double base, double scaled, int e) {
    if (!secondDegree(key)) return false;
    const double expected = std::ldexp(base, 2 * e);
    const double least = std::numeric_limits<double>::min();
    return std::fabs(expected) < least && std::fabs(scaled) < least &&
           std::fabs(scaled - expected) <= 1e-6 * std::fabs(expected) + std::ldexp(1.0, -1073);
}

// Whether a figure `v` that one run shows and the other, at 2^k times the data, leaves blank lies beyond
// the doubles there: a first-degree figure overflows or underflows to zero, a second-degree one (a variance,
// a sum of squares) leaves the normal doubles.
// A metric named for what it estimates ("Estimate", "Margin of error") may be of the second degree when the
// result it heads holds one (`beside`: the variance interval's metrics).
bool beyondTheDoubles(const std::string& key, double v, int k,
                      const std::map<std::string, double>& beside = {}) {
    bool square = secondDegree(key);
    if (key.starts_with("metric "))
        for (const auto& entry : beside) square = square || secondDegree(entry.first);
    const double there = std::ldexp(std::fabs(v), square ? 2 * k : k);
    return !std::isfinite(there) || there == 0 || (square && there < std::numeric_limits<double>::min());
}

const double tiny = std::ldexp(1.0, -1022), huge = std::ldexp(1.0, 1023);

// One table of 36 rows: a group column and three columns of numbers between 0.1 and 1.7 in magnitude (the
// third of both signs), all times `scale`.
// The numbers are whole multiples of 2^-10, so that times a power of two they are the same numbers exactly,
// even where they become subnormal (2^-1022 makes them 2e-309 to 4e-308).
RunState runScaled(const ToolDescriptor& tool, double scale, const std::string& range = "Data!A1:D37",
                   std::size_t form = 0) {
    static const std::vector<std::array<double, 3>> draws = [] {
        std::mt19937 engine(2027);
        std::vector<std::array<double, 3>> out;
        auto at = [](double x) { return std::round(x * 1024) / 1024; };
        for (int r = 0; r < 36; ++r)
            out.push_back({at(0.2 + double(engine() % 1000) / 1000),
                           at(0.5 + double(engine() % 1000) / 1000 + 0.01 * r),
                           (r % 2 ? -1 : 1) * at(0.1 + double(engine() % 1000) / 800)});
        return out;
    }();
    Book b({"Data"});
    Rows rows{{Value::text("g"), Value::text("x"), Value::text("y"), Value::text("z")}};
    for (std::size_t r = 0; r < draws.size(); ++r)
        rows.push_back({Value::text(r % 3 == 0   ? "a"
                                    : r % 3 == 1 ? "b"
                                                 : "c"),
                        Value::num(scale * draws[r][0]), Value::num(scale * draws[r][1]),
                        Value::num(scale * draws[r][2])});
    b.fill(rows);
    return b.run(tool, everyForm(tool, range).at(form).second);
}

}  // namespace

// Every statistics and finance tool on one table at its own scale and multiplied by 2^-1022 (the numbers then
// lie between 2e-309 and 4e-308) and by 2^1023 (1e307 to 1.5e308):
// each figure of the scaled run is the figure of the data (the unscaled figure times a power of the scale) or
// no figure (blank), each decision and each word is the same, or the run ends with the tool's own message.
// No figure is a zero or a number that the scaled data do not have.
TEST(HostileData, EveryFigureIsTheFigureOfTheDataAtAnyScale) {
    const auto tools = everyTool();
    // Figures that move by a logarithm of the scale rather than by a power of it, and the condition number of
    // a design, whose constant column keeps its unit while the others take the data's.
    static const std::regex logarithmic(
        "[Ll]og-likelihood|AIC|BIC|[Ii]nformation criterion|log\\(|Log |Condition number");
    int compared = 0;
    for (const auto& tool : tools) {
        if (tool.customPanel) continue;
        const auto forms = everyForm(tool, "Data!A1:D37");
        for (std::size_t form = 0; form < forms.size(); ++form) {
            const RunState base = runScaled(tool, 1, "Data!A1:D37", form);
            if (!base.is(RunState::Kind::done)) continue;
            Figures unit = figuresOf(*base.result);
            // Counts are not measured in a unit: χ² grows with them, and its p-value and decision change.
            if (tool.id.starts_with("compare.chisq")) {
                std::erase_if(unit.numbers,
                              [](const auto& e) { return e.first.find("p-value") != std::string::npos; });
                unit.words.clear();
            }
            for (const double scale : {tiny, huge}) {
                const std::string where =
                    tool.id + forms[form].first + " ×" + (scale < 1 ? "2^-1022" : "2^1023");
                const RunState s = runScaled(tool, scale, "Data!A1:D37", form);
                ASSERT_TRUE(s.is(RunState::Kind::done) || s.is(RunState::Kind::failed)) << where;
                // A regression fits its data at any scale: what it fits near 1 it fits here.
                if (tool.id.starts_with("regression.")) {
                    EXPECT_TRUE(s.is(RunState::Kind::done)) << where << ": " << s.message;
                }
                if (s.is(RunState::Kind::failed)) {
                    EXPECT_FALSE(s.message.empty()) << where;
                    EXPECT_TRUE(readable(s.message)) << where << ": " << s.message;
                    continue;
                }
                expectHonest(*s.result, where, everyChoice(tool.id));
                if (forms[form].first.find("meanZ") != std::string::npos)
                    continue;  // σ is the form's, in no unit
                const Figures at = figuresOf(*s.result);
                for (const auto& [key, v] : unit.numbers) {
                    if (std::regex_search(key, logarithmic)) continue;
                    auto it = at.numbers.find(key);
                    if (it == at.numbers.end()) {
                        // A blank says why, and stands only for a figure beyond the doubles.
                        EXPECT_TRUE(!everyChoice(tool.id) || saysBlank(*s.result))
                            << where << ": " << key << " is blank with no note";
                        EXPECT_TRUE(std::fabs(v) < 1e-10 ||
                                    beyondTheDoubles(key, v, std::ilogb(scale), unit.numbers))
                            << where << ": " << key << " is blank where the data at scale 1 give " << v;
                        continue;
                    }
                    ++compared;
                    if (std::fabs(v) < 1e-10) continue;  // a zero of rounding noise has no scale
                    EXPECT_FALSE(everyChoice(tool.id) && secondDegree(key) &&
                                 std::fabs(it->second) < std::numeric_limits<double>::min())
                        << where << ": " << key << " shows " << it->second
                        << ", a figure below the normal doubles, where the data at scale 1 give " << v;
                    if (roundsBelowTheNormalDoubles(key, v, it->second, std::ilogb(scale))) continue;
                    EXPECT_TRUE(scalesWith(v, it->second, scale))
                        << where << ": " << key << " is " << it->second << " where the data at scale 1 give "
                        << v;
                }
                for (const auto& [key, w] : unit.words) {
                    auto it = at.words.find(key);
                    if (it != at.words.end()) {
                        EXPECT_EQ(it->second, w) << where << ": " << key;
                    }
                    if (key.starts_with("decision")) {
                        EXPECT_TRUE(it != at.words.end())
                            << where << ": no decision where the data at scale 1 give one";
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 500);
}

// The figures that once were zeros or decisions from figures that overflowed, on the columns x, y and z at
// their scale and times 2^-1022 and 2^1023: each is present and is the figure of the data.
TEST(HostileData, ResamplingAndGroupFiguresOfTinyAndHugeData) {
    const auto tools = everyTool();
    struct Case {
        const char* tool;
        const char* key;
        int power;  // how the figure scales with the data
    } cases[] = {
        {"resampling.permutation", "metric p-value", 0},
        {"resampling.permutation", "Permutation test | p-value #2 | Value", 0},
        {"resampling.permutation", "Permutation test | Difference of means #1 | Value", 1},
        {"resampling.bootstrap", "metric Bootstrap standard error", 1},
        {"resampling.bootstrap", "Confidence intervals | BCa (bias-corrected and accelerated) #2 | 95% lower",
         1},
        {"resampling.bootstrap", "Confidence intervals | BCa (bias-corrected and accelerated) #2 | 95% upper",
         1},
        {"compare.anova-oneway", "Groups | x #1 | Standard deviation", 1},
        {"compare.anova-oneway", "Groups | z #3 | Mean", 1},
        {"compare.anova-oneway", "Tukey HSD pairwise comparisons | x − y #1 | Mean difference", 1},
        {"compare.anova-oneway", "Tukey HSD pairwise comparisons | x − z #2 | Upper bound", 1},
        {"compare.anova-oneway", "Tukey HSD pairwise comparisons | y − z #3 | Adjusted p-value", 0},
    };
    for (const auto& c : cases) {
        const auto& tool = named(tools, c.tool);
        const RunState base = runScaled(tool, 1, "Data!B1:D37");
        ASSERT_TRUE(base.is(RunState::Kind::done)) << c.tool << ": " << base.message;
        const Figures unit = figuresOf(*base.result);
        ASSERT_TRUE(unit.numbers.contains(c.key)) << c.tool << ": " << c.key;
        const double v = unit.numbers.at(c.key);
        for (const double scale : {tiny, huge}) {
            const std::string where =
                std::string(c.tool) + " ×" + (scale < 1 ? "2^-1022" : "2^1023") + ": " + c.key;
            const RunState s = runScaled(tool, scale, "Data!B1:D37");
            ASSERT_TRUE(s.is(RunState::Kind::done)) << where << ": " << s.message;
            const Figures at = figuresOf(*s.result);
            ASSERT_TRUE(at.numbers.contains(c.key)) << where << " has no figure";
            const double expected = v * std::pow(scale, c.power);
            EXPECT_NEAR(at.numbers.at(c.key), expected, 1e-9 * std::fabs(expected)) << where;
            EXPECT_EQ(at.words, unit.words) << where;
        }
    }
    // The differences of 1e-308 data are shown as the numbers they are, not as 0.0000.
    const RunState small = runScaled(named(tools, "compare.anova-oneway"), tiny, "Data!B1:D37");
    ASSERT_TRUE(small.is(RunState::Kind::done)) << small.message;
    const ReportTable* tukey = small.result->table("Tukey HSD pairwise comparisons");
    ASSERT_TRUE(tukey);
    for (const auto& row : ResolvedFormats(*tukey).displayRows("en_US", 1, tukey->rowCount()))
        for (std::size_t c : {1u, 4u, 5u}) EXPECT_NE(row.at(c).find("E-30"), std::string::npos) << row.at(c);
}

namespace {

// Whether `b` is `a` times 2^(p·k) for a power p from −2 to 4 in halves (see scalesWith), with k given as an
// exponent so that factors beyond the doubles (2^2042) can be compared.
bool scalesByPowerOfTwo(double a, double b, int k) {
    for (int twice = -4; twice <= 8; ++twice) {
        if (twice * k % 2) continue;
        const double expected = std::ldexp(a, twice * k / 2);
        if (!std::isfinite(expected) || expected == 0) continue;
        if (std::fabs(b - expected) <= 1e-6 * std::fabs(expected)) return true;
    }
    return false;
}

// Whether, of a second-degree figure `v` and the figure `w` of the data times 2^k, the one at the smaller
// scale lies below the normal doubles and is the double the other rounds to there.
bool belowTheNormalDoubles(const std::string& key, double v, double w, int k) {
    return k < 0 ? roundsBelowTheNormalDoubles(key, v, w, k) : roundsBelowTheNormalDoubles(key, w, v, -k);
}

Rows times(const Rows& rows, int k) {
    Rows out = rows;
    for (std::size_t r = 1; r < out.size(); ++r)
        for (auto& v : out[r])
            if (v.isNumber()) v = Value::num(std::ldexp(v.asNumber(), k));
    return out;
}

}  // namespace

// Each hostile table against the same table times the power of two that brings its largest magnitude near 1;
// a table near 1 is taken to 2^-1022 and compared with itself at 2^1020. Every figure of either run is the
// figure of the other scaled back, or lies beyond the doubles where it is blank; every word and decision is
// the same; or a run ends with the tool's own message. Counts are not measured in a unit, so the chi-square
// tests are left out.
TEST(HostileData, EveryFigureOfEveryHostileTableIsTheFigureOfItsRescaledData) {
    const auto tools = everyTool();
    static const std::regex logarithmic(
        "[Ll]og-likelihood|AIC|BIC|[Ii]nformation criterion|log\\(|Log |Condition number");
    int compared = 0;
    for (const auto& hostile : hostileTables()) {
        double largest = 0;
        for (std::size_t r = 1; r < hostile.rows.size(); ++r)
            for (const auto& v : hostile.rows[r])
                if (v.isNumber()) largest = std::max(largest, std::fabs(v.asNumber()));
        const int e = largest > 0 ? std::ilogb(largest) : 0;
        const bool far = e > 100 || e < -100;
        const Rows first = far ? hostile.rows : times(hostile.rows, -1022);
        const int k = far ? -e : 2042;  // the second table is the first times 2^k
        const Rows second = far ? times(hostile.rows, -e) : times(hostile.rows, 1020);
        const std::string range = "Data!A1:D" + std::to_string(std::max<std::size_t>(hostile.rows.size(), 2));
        for (const auto& tool : tools) {
            if (tool.customPanel || tool.id.starts_with("compare.chisq")) continue;
            Book a({"Data"}), b({"Data"});
            a.fill(first);
            b.fill(second);
            for (const auto& [form, values] : everyForm(tool, range)) {
                const std::string where = tool.id + form + " on " + hostile.name + (far ? "" : " ×2^-1022") +
                                          " and ×2^" + std::to_string(k) + " more";
                const RunState sa = a.run(tool, values);
                const RunState sb = b.run(tool, values);
                ASSERT_TRUE(sa.is(RunState::Kind::done) || sa.is(RunState::Kind::failed)) << where;
                ASSERT_TRUE(sb.is(RunState::Kind::done) || sb.is(RunState::Kind::failed)) << where;
                // A regression gives the same outcome at either scale: both fit, or both end with one
                // message.
                if (tool.id.starts_with("regression.")) {
                    EXPECT_EQ(sa.is(RunState::Kind::done), sb.is(RunState::Kind::done))
                        << where << ": " << sa.message << sb.message;
                    if (!sa.is(RunState::Kind::done) && !sb.is(RunState::Kind::done)) {
                        EXPECT_EQ(sa.message, sb.message) << where;
                    }
                }
                if (!sa.is(RunState::Kind::done) || !sb.is(RunState::Kind::done)) {
                    for (const RunState* s : {&sa, &sb})
                        if (s->is(RunState::Kind::failed)) {
                            EXPECT_FALSE(s->message.empty()) << where;
                            EXPECT_TRUE(readable(s->message)) << where << ": " << s->message;
                        }
                    continue;
                }
                expectHonest(*sa.result, where, everyChoice(tool.id));
                expectHonest(*sb.result, where + " (second)", everyChoice(tool.id));
                if (form.find("meanZ") != std::string::npos) continue;  // σ is the form's, in no unit
                const Figures fa = figuresOf(*sa.result), fb = figuresOf(*sb.result);
                for (const auto& [key, v] : fa.numbers) {
                    if (std::regex_search(key, logarithmic)) continue;
                    auto it = fb.numbers.find(key);
                    if (it == fb.numbers.end()) {
                        EXPECT_TRUE(beyondTheDoubles(key, v, k, fa.numbers))
                            << where << ": " << key << " is " << v << " but blank on the data scaled";
                        EXPECT_TRUE(!everyChoice(tool.id) || saysBlank(*sb.result))
                            << where << ": " << key << " is blank with no note";
                        continue;
                    }
                    ++compared;
                    if (v == 0 && it->second == 0) continue;
                    // Neither run shows a variance or a sum of squares that the doubles cannot hold as a
                    // figure.
                    for (const double shown : {v, it->second})
                        EXPECT_FALSE(everyChoice(tool.id) && secondDegree(key) && shown != 0 &&
                                     std::fabs(shown) < std::numeric_limits<double>::min())
                            << where << ": " << key << " shows " << shown << " (" << v << " and "
                            << it->second << ")";
                    EXPECT_FALSE(everyChoice(tool.id) && secondDegree(key) && (v == 0) != (it->second == 0))
                        << where << ": " << key << " is " << v << " where the data scaled give "
                        << it->second;
                    if (belowTheNormalDoubles(key, v, it->second, k)) continue;
                    EXPECT_TRUE(scalesByPowerOfTwo(v, it->second, k))
                        << where << ": " << key << " is " << v << " where the data scaled give "
                        << it->second;
                }
                for (const auto& [key, v] : fb.numbers)
                    if (!fa.numbers.contains(key) && !std::regex_search(key, logarithmic)) {
                        EXPECT_TRUE(beyondTheDoubles(key, v, -k, fb.numbers))
                            << where << ": " << key << " is blank where the data scaled give " << v;
                        EXPECT_TRUE(!everyChoice(tool.id) || saysBlank(*sa.result))
                            << where << ": " << key << " is blank with no note";
                    }
                EXPECT_EQ(fa.words, fb.words) << where;
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

// The cases where a permutation test decided from a figure that overflowed, the bootstrap and ANOVA showed
// zeros for the spread of values near 1e-308: each figure is R's for the same data brought near 1, in the
// unit of the data (permutation p-values by full enumeration; R's sd, aov and TukeyHSD).
TEST(HostileData, PermutationBootstrapAndAnovaFiguresNearTheEdgesOfTheDoublesAreRs) {
    const auto tools = everyTool();
    const auto near = [](double a, double b, double relative) {
        return std::fabs(a - b) <= relative * std::fabs(b);
    };
    const auto run = [&](const char* id, const std::vector<std::string>& names,
                         const std::vector<std::vector<double>>& columns, double unit) {
        std::vector<std::vector<double>> scaled = columns;
        for (auto& c : scaled)
            for (double& v : c) v *= unit;
        Book b({"Data"});
        b.columns(names, scaled);
        const auto& tool = named(tools, id);
        const std::string last = std::string(1, char('A' + names.size() - 1));
        const RunState s =
            b.run(tool, formOn(tool, "Data!A1:" + last + std::to_string(columns[0].size() + 1)));
        EXPECT_TRUE(s.is(RunState::Kind::done)) << id << ": " << s.message;
        if (s.result) expectHonest(*s.result, id);
        return s.result ? figuresOf(*s.result) : Figures{};
    };
    struct Permutation {
        double unit;
        std::vector<double> x, y;
        double difference, p;
        const char* decision;
    } permutations[] = {
        {1e308,
         {1.2, -0.8, 1.5, 0.3, -1.1, 1.7, 0.9},
         {-0.6, 0.4, -0.9, 1.3, 0.2, -0.7, -1.5},
         0.7857142857,
         0.1818181818,
         "fail to reject"},
        {1e-308,
         {12, 11, 15, 13, 14, 16, 10},
         {10, 7, 13, 9, 6, 11, 8},
         3.857142857,
         0.01456876457,
         "reject"},
    };
    for (const auto& c : permutations) {
        const Figures f = run("resampling.permutation", {"x", "y"}, {c.x, c.y}, c.unit);
        ASSERT_TRUE(f.numbers.contains("metric Difference of means") && f.numbers.contains("metric p-value"));
        EXPECT_TRUE(near(f.numbers.at("metric Difference of means"), c.difference * c.unit, 1e-9))
            << f.numbers.at("metric Difference of means");
        EXPECT_NEAR(f.numbers.at("metric p-value"), c.p, 1e-9) << c.unit;
        ASSERT_TRUE(f.words.contains("decision 2")) << c.unit;
        EXPECT_EQ(f.words.at("decision 2"), c.decision) << c.unit;
    }

    // The bootstrap of a mean of values near 1e-308: the standard error and the BCa bounds are those of the
    // same data near 1 scaled back, and the standard error is close to the plug-in one, √((n−1)/n)·s/√n.
    {
        const std::vector<double> x{12, 11, 15, 13, 14, 16, 10, 9, 12, 13};
        const Figures tiny = run("resampling.bootstrap", {"x"}, {x}, 1e-308),
                      one = run("resampling.bootstrap", {"x"}, {x}, 1);
        for (const char* key :
             {"metric Bootstrap standard error",
              "Confidence intervals | BCa (bias-corrected and accelerated) #2 | 95% lower",
              "Confidence intervals | BCa (bias-corrected and accelerated) #2 | 95% upper"}) {
            ASSERT_TRUE(tiny.numbers.contains(key) && one.numbers.contains(key)) << key;
            EXPECT_TRUE(near(tiny.numbers.at(key), one.numbers.at(key) * 1e-308, 1e-9))
                << key << ": " << tiny.numbers.at(key) << " for " << one.numbers.at(key);
        }
        EXPECT_TRUE(near(tiny.numbers.at("metric Bootstrap standard error"), 0.6519202405e-308, 0.05))
            << tiny.numbers.at("metric Bootstrap standard error");
        EXPECT_EQ(tiny.words, one.words);
    }

    // One-way ANOVA on three groups near 1e-308: the groups' standard deviations, Tukey's differences and
    // adjusted p-values (R's b−a is the table's x − y with its sign turned), and the figures as shown.
    {
        const std::vector<std::vector<double>> groups{
            {5, 7, 6, 9, 8, 7}, {11, 9, 12, 10, 13, 8}, {6, 8, 7, 10, 5, 9}};
        const Figures f = run("compare.anova-oneway", {"x", "y", "z"}, groups, 1e-308);
        const std::pair<const char*, double> expected[] = {
            {"Groups | x #1 | Standard deviation", 1.414213562e-308},
            {"Groups | y #2 | Standard deviation", 1.870828693e-308},
            {"Groups | z #3 | Standard deviation", 1.870828693e-308},
            {"Tukey HSD pairwise comparisons | x − y #1 | Mean difference", -3.5e-308},
            {"Tukey HSD pairwise comparisons | x − z #2 | Mean difference", -0.5e-308},
            {"Tukey HSD pairwise comparisons | y − z #3 | Mean difference", 3.0e-308},
            {"Tukey HSD pairwise comparisons | x − y #1 | Adjusted p-value", 0.0085127288},
            {"Tukey HSD pairwise comparisons | x − z #2 | Adjusted p-value", 0.8724048010},
            {"Tukey HSD pairwise comparisons | y − z #3 | Adjusted p-value", 0.0229900942},
            {"metric p-value", 0.00653843502273},
        };
        for (const auto& [key, value] : expected) {
            ASSERT_TRUE(f.numbers.contains(key)) << key;
            EXPECT_TRUE(near(f.numbers.at(key), value, 1e-6)) << key << " is " << f.numbers.at(key);
        }
    }
}

// The histogram of values near 1e-308 and near 1e308 labels its bins by their middles as figures of their own
// magnitude, one label for each bin, where four decimals once showed every bin as 0.0000.
TEST(HostileData, HistogramBinsOfTinyAndHugeValuesHaveTheirOwnLabels) {
    const auto tools = everyTool();
    const auto& tool = named(tools, "describe.histogram");
    for (const double unit : {1e-308, 1e300}) {
        Book b({"Data"});
        b.columns({"x"}, {{12 * unit, 11 * unit, 15 * unit, 13 * unit, 14 * unit, 16 * unit, 10 * unit}});
        const RunState s = b.run(tool, formOn(tool, "Data!A1:A8"));
        ASSERT_TRUE(s.is(RunState::Kind::done)) << s.message;
        const ChartBlock* chart = nullptr;
        for (const auto& block : s.result->blocks)
            if (auto* c = std::get_if<ChartBlock>(&block.v)) chart = c;
        ASSERT_TRUE(chart && chart->spec.categories && chart->spec.categories->asLabels());
        const auto& labels = chart->spec.categories->asLabels()->texts;
        ASSERT_GE(labels.size(), 2u);
        EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size())
            << unit << ": " << labels.front() << " … " << labels.back();
        for (const auto& l : labels) EXPECT_TRUE(readable(l)) << l;
    }
}

// Variance Tests on a group of values near 1e-308 (or 1e-150) beside a group of 0 and 1: no group is
// constant. Bartlett's T is R's bartlett.test at 1e-150 and, at 1e-308, the same formula taken in logarithms;
// Levene's test either gives W or says why it cannot, never that the deviations do not vary.
TEST(HostileData, VarianceTestsOnGroupsOfVeryDifferentMagnitudes) {
    const auto tools = everyTool();
    const auto& tool = named(tools, "compare.variance");
    const struct {
        double unit;
        double bartlett;
    } cases[] = {{1e-150, 2470.28074514}, {1e-308, 5085.34310966}};
    for (const auto& c : cases) {
        FormValues v = formOn(tool, "Data!A1:B7");
        v.setChoice("test", "bartlett");
        Book book({"Data"});
        Rows rows{{Value::text("tiny"), Value::text("ones")}};
        const double tiny[] = {1, 2, 4, 3, 5}, ones[] = {0, 1, 0, 1, 1, 0};
        for (int r = 0; r < 6; ++r)
            rows.push_back({r < 5 ? Value::num(tiny[r] * c.unit) : Value(), Value::num(ones[r])});
        book.fill(rows);
        const RunState s = book.run(tool, v);
        ASSERT_TRUE(s.is(RunState::Kind::done)) << c.unit << ": " << s.message;
        const Figures f = figuresOf(*s.result);
        ASSERT_TRUE(f.numbers.contains("metric Statistic (T)")) << c.unit;
        EXPECT_NEAR(f.numbers.at("metric Statistic (T)"), c.bartlett, 1e-8 * c.bartlett) << c.unit;
        expectHonest(*s.result, "Bartlett", true);
        for (const char* test : {"levene", "brownForsythe"}) {
            v.setChoice("test", test);
            const RunState l = book.run(tool, v);
            if (l.is(RunState::Kind::failed)) {
                EXPECT_EQ(l.message.find("no variation"), std::string::npos) << test << ": " << l.message;
            } else {
                ASSERT_TRUE(l.is(RunState::Kind::done)) << test;
                expectHonest(*l.result, test, true);
            }
        }
    }
}
