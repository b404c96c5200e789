#include "AnalysisKit/Model/SampleSheets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AnalysisKit::SampleSheets {

using DiduzCore::CellStyle;
using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace {

// A small generator of its own (splitmix64 with Box–Muller), so the samples are the same with every
// standard library.
class Draw {
  public:
    explicit Draw(std::uint64_t seed) : state_(seed) {}
    double uniform() {  // in (0, 1)
        return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal(double mean = 0, double sd = 1) {
        const double u = uniform(), v = uniform();
        return mean + sd * std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

  private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

double round(double x, int places) {
    const double f = std::pow(10.0, places);
    return std::round(x * f) / f;
}

void header(SheetPlan& p, std::int64_t col, std::initializer_list<const char*> titles) {
    std::int64_t c = col;
    for (const char* t : titles) p.write(0, c++, Value::text(t));
    p.style(RangeRef(0, col, 0, c - 1), [](CellStyle& s) { s.bold = true; });
}

void dates(SheetPlan& p, std::int64_t col, std::int64_t rows) {
    p.style(RangeRef(1, col, rows, col), [](CellStyle& s) { s.numberFormat = "yyyy-mm-dd"; });
}

// Three groups of 30 for the tests of means and variances; before/after pairs beside them; a table of
// counts by region for the two-way and chi-square demonstrations.
SheetPlan groups(bool) {
    SheetPlan p;
    Draw d(0x6701);
    header(p, 0, {"Method A", "Method B", "Method C", "Before", "After", "Site"});
    for (std::int64_t r = 1; r <= 30; ++r) {
        p.write(r, 0, Value::num(round(d.normal(50, 8), 1)));
        p.write(r, 1, Value::num(round(d.normal(54, 8), 1)));
        p.write(r, 2, Value::num(round(d.normal(57, 9), 1)));
        const double before = d.normal(70, 10);
        p.write(r, 3, Value::num(round(before, 1)));
        p.write(r, 4, Value::num(round(before + d.normal(3, 4), 1)));
        p.write(r, 5, Value::num(static_cast<double>(1 + (r - 1) % 3)));
    }
    header(p, 7, {"Region", "Yes", "No", "Undecided"});
    const std::array<const char*, 3> regions = {"North", "Centre", "South"};
    const std::array<std::array<double, 3>, 3> counts = {{{48, 32, 20}, {35, 40, 25}, {30, 45, 25}}};
    for (std::int64_t r = 0; r < 3; ++r) {
        p.write(r + 1, 7, Value::text(regions[static_cast<std::size_t>(r)]));
        for (std::int64_t c = 0; c < 3; ++c) p.write(r + 1, 8 + c, Value::num(counts[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
    }
    return p;
}

// 120 shops: sales explained by advertising, price and floor space, a region, a month, and whether a
// customer survey found them recommended (a 0/1 outcome that depends on advertising and price).
SheetPlan regression(bool) {
    SheetPlan p;
    Draw d(0x6702);
    header(p, 0, {"Sales", "Advertising", "Price", "Space", "Region", "Month", "Recommended"});
    const std::array<const char*, 4> regions = {"East", "North", "South", "West"};
    const std::array<double, 4> effect = {0, 4, -3, 2};
    for (std::int64_t r = 1; r <= 120; ++r) {
        const double ad = round(d.normal(20, 5), 1), price = round(d.normal(10, 1.5), 2), space = round(d.normal(120, 25), 0);
        const auto region = static_cast<std::size_t>(d.uniform() * 4);
        const double sales = 40 + 2.5 * ad - 3 * price + 0.15 * space + effect[region] + d.normal(0, 6);
        const double odds = -2 + 0.15 * ad - 0.12 * price;
        const bool yes = d.uniform() < 1 / (1 + std::exp(-odds));
        p.write(r, 0, Value::num(round(sales, 1)));
        p.write(r, 1, Value::num(ad));
        p.write(r, 2, Value::num(price));
        p.write(r, 3, Value::num(space));
        p.write(r, 4, Value::text(regions[region]));
        p.write(r, 5, Value::num(static_cast<double>(1 + (r - 1) % 12)));
        p.write(r, 6, Value::num(yes ? 1 : 0));
    }
    return p;
}

// Six firms over ten years: investment against market value and capital stock, with a level per firm.
SheetPlan panel(bool) {
    SheetPlan p;
    Draw d(0x6703);
    header(p, 0, {"Firm", "Year", "Investment", "Value", "Capital"});
    const std::array<const char*, 6> firms = {"Alder", "Birch", "Cedar", "Elm", "Maple", "Oak"};
    std::int64_t r = 1;
    for (std::size_t f = 0; f < firms.size(); ++f) {
        const double level = d.normal(0, 20);
        double value = d.normal(800, 200), capital = d.normal(300, 80);
        for (std::int64_t y = 0; y < 10; ++y, ++r) {
            value *= 1 + d.normal(0.04, 0.08);
            capital *= 1 + d.normal(0.03, 0.03);
            p.write(r, 0, Value::text(firms[f]));
            p.write(r, 1, Value::num(static_cast<double>(2015 + y)));
            p.write(r, 2, Value::num(round(level + 0.1 * value + 0.3 * capital + d.normal(0, 12), 1)));
            p.write(r, 3, Value::num(round(value, 1)));
            p.write(r, 4, Value::num(round(capital, 1)));
        }
    }
    return p;
}

// 252 trading days of five assets: correlated daily moves through one market factor.
SheetPlan prices(bool date1904) {
    SheetPlan p;
    Draw d(0x6704);
    header(p, 0, {"Date", "Alpha", "Beacon", "Cobalt", "Delta", "Ember"});
    std::array<double, 5> level = {100, 50, 75, 120, 30};
    const std::array<double, 5> beta = {1.0, 0.8, 1.2, 0.6, 1.4};
    std::int64_t day = DiduzCore::DateSerial::daysFromCivil(2025, 1, 2), r = 1;
    while (r <= 252) {
        const std::int64_t weekday = (day + 4) % 7;  // 0 = Sunday
        if (weekday != 0 && weekday != 6) {
            const auto c = DiduzCore::DateSerial::civilFromDays(day);
            p.write(r, 0, Value::num(DiduzCore::DateSerial::serial(c.year, c.month, c.day, date1904)));
            const double market = d.normal(0.0004, 0.01);
            for (std::size_t a = 0; a < level.size(); ++a) {
                level[a] *= std::exp(beta[a] * market + d.normal(0, 0.008));
                p.write(r, static_cast<std::int64_t>(a) + 1, Value::num(round(level[a], 2)));
            }
            ++r;
        }
        ++day;
    }
    dates(p, 0, 252);
    return p;
}

// 500 daily returns whose volatility comes in spells, for the volatility models.
SheetPlan returns(bool) {
    SheetPlan p;
    Draw d(0x6705);
    header(p, 0, {"Day", "Return"});
    double variance = 0.0001, last = 0;
    for (std::int64_t r = 1; r <= 500; ++r) {
        variance = 0.000004 + 0.08 * last * last + 0.9 * variance;
        last = std::sqrt(variance) * d.normal();
        p.write(r, 0, Value::num(static_cast<double>(r)));
        p.write(r, 1, Value::num(round(last, 6)));
    }
    return p;
}

// Seven years of monthly sales with a trend and a yearly season.
SheetPlan series(bool date1904) {
    SheetPlan p;
    Draw d(0x6706);
    header(p, 0, {"Month", "Sales"});
    for (std::int64_t r = 1; r <= 84; ++r) {
        const std::int64_t m = r - 1;
        p.write(r, 0, Value::num(DiduzCore::DateSerial::serial(2019 + m / 12, 1 + m % 12, 1, date1904)));
        const double season = 12 * std::sin(6.283185307179586 * static_cast<double>(m % 12) / 12.0);
        p.write(r, 1, Value::num(round(200 + 1.5 * static_cast<double>(m) + season + d.normal(0, 5), 1)));
    }
    dates(p, 0, 84);
    return p;
}

// An income statement and a balance sheet, this year beside last, for the ratio analysis: one line per
// item its mapping recognises.
SheetPlan statements(bool) {
    SheetPlan p;
    header(p, 0, {"Line item", "Current year", "Prior year"});
    const struct {
        const char* label;
        double current, prior;
    } lines[] = {{"Revenue", 1250000, 1100000},
                 {"Cost of goods sold", 750000, 680000},
                 {"Operating income (EBIT)", 210000, 175000},
                 {"Depreciation & amortization", 45000, 42000},
                 {"Interest expense", 18000, 20000},
                 {"Pre-tax income", 192000, 155000},
                 {"Net income", 144000, 116250},
                 {"Cash and cash equivalents", 120000, 95000},
                 {"Marketable securities", 40000, 35000},
                 {"Accounts receivable", 160000, 150000},
                 {"Inventory", 130000, 125000},
                 {"Total current assets", 450000, 405000},
                 {"Total assets", 1100000, 1020000},
                 {"Accounts payable", 90000, 85000},
                 {"Total current liabilities", 210000, 200000},
                 {"Total liabilities", 520000, 500000},
                 {"Total debt", 300000, 310000},
                 {"Shareholders' equity", 580000, 520000}};
    std::int64_t r = 1;
    for (const auto& line : lines) {
        p.write(r, 0, Value::text(line.label));
        p.write(r, 1, Value::num(line.current));
        p.write(r, 2, Value::num(line.prior));
        ++r;
    }
    p.style(RangeRef(1, 1, r - 1, 2), [](CellStyle& s) { s.numberFormat = "#,##0"; });
    return p;
}

// Three projects' flows over seven periods (an outlay at t = 0) for the comparison of projects, and one
// series of three flows in column I for the analysis of a single investment.
SheetPlan cashFlows(bool) {
    SheetPlan p;
    header(p, 0, {"Period", "Project A", "Project B", "Project C"});
    const std::array<std::array<double, 3>, 7> flows = {{{-100000, -80000, -120000},
                                                         {25000, 30000, 20000},
                                                         {30000, 28000, 30000},
                                                         {32000, 25000, 40000},
                                                         {28000, 20000, 45000},
                                                         {20000, 15000, 40000},
                                                         {15000, 10000, 30000}}};
    for (std::int64_t r = 1; r <= 7; ++r) {
        p.write(r, 0, Value::num(static_cast<double>(r - 1)));
        for (std::int64_t c = 0; c < 3; ++c)
            p.write(r, c + 1, Value::num(flows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)]));
    }
    header(p, 8, {"Flow"});
    const std::array<double, 3> single = {-1000, 550, 700};
    for (std::int64_t r = 1; r <= 3; ++r) p.write(r, 8, Value::num(single[static_cast<std::size_t>(r - 1)]));
    p.style(RangeRef(1, 1, 7, 3), [](CellStyle& s) { s.numberFormat = "#,##0"; });
    p.style(RangeRef(1, 8, 3, 8), [](CellStyle& s) { s.numberFormat = "#,##0"; });
    return p;
}

struct Sample {
    const char* name;
    SheetPlan (*make)(bool);
};
constexpr Sample samples[] = {{"Groups", groups}, {"Regression", regression}, {"Panel", panel},         {"Prices", prices},
                              {"Returns", returns}, {"Series", series},        {"Statements", statements}, {"CashFlows", cashFlows}};

const Sample* find(std::string_view name) {
    const std::string folded = Platform::toLower(name);
    for (const auto& s : samples)
        if (Platform::toLower(s.name) == folded) return &s;
    return nullptr;
}

bool hasSheet(const DiduzCore::Workbook& wb, std::string_view name) {
    const std::string folded = Platform::toLower(name);
    return std::ranges::any_of(wb.sheets, [&](const auto& s) { return Platform::toLower(s->name()) == folded; });
}

}  // namespace

const std::vector<std::string>& names() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const auto& s : samples) out.emplace_back(s.name);
        return out;
    }();
    return all;
}

std::optional<SheetPlan> plan(std::string_view name, bool date1904) {
    const Sample* s = find(name);
    if (!s) return std::nullopt;
    return s->make(date1904);
}

std::vector<std::string> ensure(const std::vector<std::string>& wanted, DiduzUI::WorkbookSession& session) {
    std::vector<const Sample*> missing;
    for (const auto& name : wanted)
        if (const Sample* s = find(name); s && !hasSheet(session.workbook(), s->name) && std::ranges::find(missing, s) == missing.end())
            missing.push_back(s);
    if (missing.empty()) return {};
    std::vector<std::string> added;
    session.perform(L("Add Sample Data"), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        for (const Sample* s : missing) {
            const std::int64_t at = engine.addSheet(std::string(s->name), std::nullopt, DiduzCore::CalcEngine::Activation::keepActive);
            s->make(engine.workbook().date1904).apply(engine, at);
            engine.editMeta(at, [](DiduzCore::SheetMeta& meta) {
                for (std::int64_t c = 0; c < 11; ++c) meta.colWidths[c] = 96;
            });
            added.emplace_back(s->name);
        }
    });
    return added;
}

std::optional<std::string> sheetOf(std::string_view text) {
    const std::size_t bang = text.rfind('!');
    if (bang == std::string_view::npos || bang == 0) return std::nullopt;
    std::string_view sheet = text.substr(0, bang);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
        std::string out;
        for (std::size_t i = 1; i + 1 < sheet.size(); ++i) {
            out += sheet[i];
            if (sheet[i] == '\'' && i + 2 < sheet.size() && sheet[i + 1] == '\'') ++i;
        }
        return out;
    }
    return std::string(sheet);
}

}  // namespace AnalysisKit::SampleSheets
