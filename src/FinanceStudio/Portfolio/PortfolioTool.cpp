/*
 * Analyses a set of assets from a range of prices or returns: performance and risk per asset,
 * correlations, comparison with a benchmark, and the mean-variance frontier. run sets date-like
 * columns aside, appends the benchmark after the assets and has returnsOf turn them together into
 * aligned return series. Later steps rely on that order, taking the benchmark from the end and
 * cutting it off before the frontier is built. Means, covariances and the risk-free rate stay per
 * period throughout; annual figures are made by scaling with the periods per year when a measure
 * or row is produced.
 */
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "FinanceModels/Portfolio/MeanVariance.hpp"
#include "FinanceModels/Portfolio/PortfolioAnalytics.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "Statistics/Descriptive/Basic.hpp"

namespace FinanceStudio::PortfolioTool {

using namespace AnalysisKit;
namespace PA = FinanceModels::PortfolioAnalytics;
namespace MV = FinanceModels::MeanVariance;
using FinanceModels::ReturnKind;
using FinanceModels::VaRMethod;

// The covariance matrix and the active-set programme grow with the square of the assets.
inline constexpr std::int64_t maxAssets = 200;

namespace {

// One named return series. Those made by the same returnsOf call have equal length and match row
// by row, which the correlation, benchmark and covariance steps need.
struct Asset {
    std::string name;
    std::vector<double> returns;
};

// The field ids and choice keys are what run looks up. run tests for "log", "returns" and
// "unconstrained", so another value in those fields counts as simple returns, prices and a
// long-only frontier.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.portfolio";
    d.title = T("Portfolio Analytics");
    d.group = T("Portfolio");
    d.systemImage = "chart.pie";
    d.summary = T("Annualized return and volatility, Sharpe and Sortino ratios, drawdown, value at risk, correlations, benchmark statistics and the efficient frontier of a set of assets.");
    d.fields = {FormField::range("data", T("Prices or returns range")),
                FormField::choice("input", T("The range contains"), {{"prices", T("Prices")}, {"returns", T("Returns")}}),
                FormField::choice("kind", T("Return type"), {{"simple", T("Simple")}, {"log", T("Logarithmic")}}),
                FormField::columns("assets", T("Assets"), "data", true, true),
                FormField::column("benchmark", T("Benchmark (optional)"), "data", true, true),
                FormField::number("ppy", T("Periods per year"), 252, 1, 366, std::nullopt, T("252 for daily, 52 for weekly, 12 for monthly data.")),
                FormField::percent("rf", T("Risk-free rate (per year)"), 0.03),
                FormField::percent("confidence", T("VaR confidence level"), 0.95, 0.5, 0.9999),
                FormField::choice("frontier", T("Efficient frontier"), {{"longOnly", T("Long-only (no short sales)")}, {"unconstrained", T("Short sales allowed")}})};
    d.conventions = {
        T("Returns: simple P_t/P_(t−1) − 1 or logarithmic ln(P_t/P_(t−1)). Rows with a missing value in any chosen column are dropped."),
        T("Annualized return is geometric: (Π(1+r))^(periods per year / n) − 1; annualized volatility = sample standard deviation (n − 1) × √(periods per year)."),
        T("The risk-free rate per period is the annual rate divided by the periods per year; it is also the minimum acceptable return of the Sortino ratio."),
        T("Sharpe = mean(r − r_f)/sd(r − r_f) × √(periods per year). Sortino uses the downside deviation √(Σ min(r − MAR, 0)² / n) over all n observations."),
        T("Maximum drawdown: largest (peak − value)/peak of the wealth index, reported as a positive fraction."),
        T("Historical VaR = −(1 − c) quantile of the returns (linear interpolation, Excel PERCENTILE.INC); CVaR = −mean of the returns at or below it. Parametric VaR and CVaR assume normal returns. Positive numbers are losses over one period."),
        T("Beta = cov(r − r_f, m − r_f)/var(m − r_f); Jensen's alpha per period is annualized by × periods per year; tracking error = sd(r − m)·√(periods per year)."),
        T("Mean–variance frontier: fully invested portfolios (weights sum to 1) from sample means and the sample covariance matrix. The long-only maximum-Sharpe portfolio is not provided (no validated solver).")};
    d.runTitle = T("Analyze");
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Prices!A1:F253", true);
        // Column indices start at 0 within the range: 1 to 4 are the assets, 5 is column F, the
        // benchmark, and column 0 is not selected.
        v.setColumns("assets", {1, 2, 3, 4});
        v.setColumn("benchmark", 5);
    };
    return d;
}

// Recognises a column of date serials by its values, so that a date column included in the
// selection is not analysed as an asset. It needs at least three values, all whole, strictly
// inside the bounds and strictly rising. 45000, 45001, 45004 passes; 45000, 45000, 45001 fails on
// the repeat.
bool dateLike(const DataColumn& c) {
    const auto xs = c.present();
    if (xs.size() < 3) return false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i] != std::floor(xs[i]) || !(xs[i] > 20000 && xs[i] < 73100)) return false;
        if (i > 0 && !(xs[i] > xs[i - 1])) return false;
    }
    return true;
}

// Returns one series per input column, in the same order, which run uses to find the benchmark
// again. Throws ToolError when too few complete rows remain or a price is not positive.
std::vector<Asset> returnsOf(const std::vector<const DataColumn*>& columns, bool prices, ReturnKind kind) {
    std::vector<std::vector<double>> numbers;
    for (const auto* c : columns) numbers.push_back(c->numbers);
    // Rows are dropped across the columns together, so a gap in the benchmark also removes that
    // row from the assets. With prices, losing row 5 makes the next return run from row 4 to row
    // 6.
    const auto kept = DataFrame::listwise(numbers);
    std::vector<Asset> out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& v = kept.columns[i];
        if (prices) {
            // Three prices give two returns, the fewest for which a sample standard deviation with
            // n − 1 is defined.
            if (v.size() < 3) throw ToolError(T("At least three complete rows of prices are needed."));
            // Ratios and logarithms of prices need positive values. Writing the test as a negation
            // also rejects NaN, for which p > 0 is false.
            for (double p : v)
                if (!(p > 0)) throw ToolError(T("Prices must be positive (column “%@”).", {columns[i]->name}));
            out.push_back({columns[i]->name, PA::returns(v, kind)});
        } else {
            if (v.size() < 3) throw ToolError(T("At least three complete rows of returns are needed."));
            // Entered returns are taken as they are. The return type does not convert them here,
            // but it still decides how run annualizes them and computes the drawdown.
            out.push_back({columns[i]->name, v});
        }
    }
    return out;
}

// Builds the chart, table and notes of the frontier. P is the number of periods per year and rf
// the rate per period, in the same unit as the means and covariances computed here. Solver
// failures that derive from std::exception become a warning or a shorter report, so the other
// results of run are kept.
std::vector<ResultBlock> frontierBlocks(const std::vector<Asset>& assets, double P, double rf, bool longOnly, std::string_view locale) {
    std::vector<double> mu;
    std::vector<std::vector<double>> series;
    std::vector<std::string> names;
    for (const auto& a : assets) {
        mu.push_back(Statistics::Descriptive::mean(a.returns));
        series.push_back(a.returns);
        names.push_back(a.name);
    }
    const auto cov = PA::covarianceMatrix(series);
    std::vector<Value> head{Value::text(T("Portfolio")), Value::text(T("Expected return (annualized)")), Value::text(T("Volatility (annualized)"))};
    for (const auto& n : names) head.push_back(Value::text(T("Weight %@", {n})));
    std::map<std::int64_t, CellFormat> formats;
    // Keys are columns. Column 0 holds the portfolio label; the return, the volatility and one
    // weight per asset are percentages, so two assets give keys 1 to 4.
    for (std::int64_t c = 1; c < static_cast<std::int64_t>(head.size()); ++c) formats[c] = CellFormat::percent(2);
    // Annualizes one point: the return grows with P and the volatility with √P, while the weights
    // stay as they are. With P = 252, a return of 0.0004 becomes 0.1008 and a volatility of 0.01
    // becomes about 0.1587.
    auto row = [&](const std::string& label, const FinanceModels::FrontierPoint& p) {
        std::vector<Value> r{Value::text(label), finiteValue(P * p.expectedReturn), finiteValue(std::sqrt(P) * p.volatility)};
        for (double w : p.weights) r.push_back(finiteValue(w));
        return r;
    };
    FinanceModels::EfficientFrontier frontier;
    // If the frontier cannot be built, the minimum-variance portfolio alone is tried under the
    // same short-sale rule and shown as a single row.
    try {
        frontier = longOnly ? MV::longOnlyFrontier(mu, cov, 25, names) : MV::frontier(mu, cov, 25, std::nullopt, names);
    } catch (const std::exception& e) {
        try {
            const auto mvp = longOnly ? MV::longOnlyMinimumVariance(mu, cov) : MV::minimumVariancePortfolio(mu, cov);
            return {{ReportTable(T("Frontier portfolios"), {head, row(T("Minimum variance"), mvp)}, 1, true, formats)},
                    ResultBlock::warning(T("The efficient frontier reduces to the minimum-variance portfolio: no asset has an expected return above it in this sample."))};
        } catch (const std::exception&) {
            // e is still the error of the frontier itself, not the one from the fallback, so the
            // message names the first cause.
            return {ResultBlock::warning(T("The efficient frontier could not be computed: %@", {ToolError::describe(e)}))};
        }
    }
    // Stays empty in the long-only case and when the solver throws. The chart, the table and the
    // notes below each test it, so a missing tangency portfolio does not stop the report.
    std::optional<FinanceModels::FrontierPoint> tangency;
    if (!longOnly) {
        try {
            tangency = MV::tangencyPortfolio(mu, cov, rf);
        } catch (const std::exception&) {
        }
    }
    // The chart is drawn in percentage points, hence the factor 100, while the table keeps
    // fractions with a percent format. For P = 252, sp is about 1587.5, so a volatility of 0.01 is
    // plotted at about 15.87.
    const double sp = 100 * std::sqrt(P), ep = 100 * P;
    ChartKit::PointSet line{T("Efficient frontier"), {}, {}}, points{T("Assets"), {}, {}};
    for (const auto& p : frontier.points) {
        line.x.push_back(sp * p.volatility);
        line.y.push_back(ep * p.expectedReturn);
    }
    for (std::size_t i = 0; i < assets.size(); ++i) {
        // The diagonal of the covariance matrix holds each asset's variance; its root is the
        // volatility per period.
        points.x.push_back(sp * std::sqrt(cov(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i))));
        points.y.push_back(ep * mu[i]);
    }
    const auto& m = frontier.minimumVariance;
    // The special portfolios are sets of one point each, which gives them their own name in the
    // chart.
    std::vector<ChartKit::PointSet> sets{line, points, {T("Minimum variance"), {sp * m.volatility}, {ep * m.expectedReturn}}};
    if (tangency) sets.push_back({T("Tangency portfolio"), {sp * tangency->volatility}, {ep * tangency->expectedReturn}});
    auto spec = ChartKit::scatter(sets, T("Annualized volatility (%)"), T("Annualized expected return (%)"), {}, {}, false);
    std::vector<std::vector<Value>> rows{head, row(T("Minimum variance"), m)};
    if (tangency) rows.push_back(row(T("Tangency portfolio"), *tangency));
    for (std::size_t i = 0; i < frontier.points.size(); ++i)
        rows.push_back(row(T("Frontier %d", {}, {static_cast<std::int64_t>(i + 1)}), frontier.points[i]));
    std::vector<std::string> notes{longOnly ? T("Long-only frontier: weights are between 0 and 1 and sum to 1 (active-set quadratic programme).")
                                            : T("Unconstrained frontier: short sales are allowed; weights sum to 1 (closed form)."),
                                   T("Expected returns are the sample means × periods per year (arithmetic annualization); volatilities are × √(periods per year).")};
    // At most one of these two notes appears: long-only never tries a tangency portfolio, and the
    // second explains an attempt that gave none.
    if (longOnly) notes.push_back(T("The long-only maximum-Sharpe (tangency) portfolio is not provided; scan the frontier points instead."));
    else if (!tangency) notes.push_back(T("No tangency portfolio: the risk-free rate is not below the return of the minimum-variance portfolio."));
    return {{ChartBlock{T("Efficient frontier"), std::move(spec),
                        T("Efficient frontier of %d portfolios; the minimum-variance portfolio has an annualized volatility of %@ %% and an expected return of %@ %%.",
                          {Fmt::fixed(sp * m.volatility, 2, true, locale), Fmt::fixed(ep * m.expectedReturn, 2, true, locale)},
                          {static_cast<std::int64_t>(frontier.points.size())}),
                        260}},
            {ReportTable(T("Frontier portfolios"), std::move(rows), 1, true, formats)},
            ResultBlock::note(std::move(notes))};
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Validates the selection, computes the aligned returns once and builds the result blocks from
// them in display order. An unusable selection throws ToolError before any block is made.
ToolResult run(const ToolInput& input) {
    const auto& frame = input.frame("data");
    // The limit is tested on the selected indices before the columns are fetched, so date columns
    // count towards it too.
    if (static_cast<std::int64_t>(input.values.columnIndices("assets").size()) > maxAssets)
        throw ToolError(T("At most %d assets can be analysed at once.", {}, {maxAssets}));
    std::vector<const DataColumn*> assets;
    std::vector<std::string> dates;
    for (const auto* c : input.columns("assets", "data", 1)) {
        if (dateLike(*c)) dates.push_back(c->name);
        else assets.push_back(c);
    }
    if (assets.empty()) throw ToolError(T("Choose at least one asset column."));
    const auto* benchmark = input.optionalColumn("benchmark", "data");
    // A benchmark that is also an asset is dropped, otherwise the same series would appear twice
    // and be compared with itself. The pointer is tested on each pass because an earlier one may
    // have cleared it.
    for (const auto* a : assets)
        if (benchmark && a->index == benchmark->index) benchmark = nullptr;
    const FormValues& v = input.values;
    const ReturnKind kind = v.choice("kind") == "log" ? ReturnKind::log : ReturnKind::simple;
    // NaN, infinity and values below 1 all give 1, so dividing by P and taking its root stay
    // defined.
    const double P = std::isfinite(v.number("ppy")) ? std::max(1.0, v.number("ppy")) : 1.0;
    // The annual rate is divided evenly, not compounded: 0.03 over 252 periods is about 0.000119
    // per period.
    const double rf = v.number("rf") / P, c = v.number("confidence");
    const bool longOnly = v.choice("frontier") != "unconstrained";
    // The benchmark goes last, so the first assets.size() entries of the result are the assets and
    // the last one is the benchmark.
    auto columns = assets;
    if (benchmark) columns.push_back(benchmark);
    const auto all = returnsOf(columns, v.choice("input") != "returns", kind);
    const std::string& loc = input.locale;
    using Measure = std::function<std::optional<double>(const Asset&)>;
    // Each entry gives a row label, the function applied to each series and the row's format, so a
    // new measure needs just one more entry. The lambdas capture P, rf, c and kind by reference,
    // which works because they are called before run returns.
    const std::vector<std::tuple<std::string, Measure, CellFormat>> measures{
        {T("Observations (returns)"), [](const Asset& a) { return double(a.returns.size()); }, CellFormat::integerFormat()},
        {T("Mean return per period"), [](const Asset& a) { return Statistics::Descriptive::mean(a.returns); }, CellFormat::percent(4)},
        {T("Annualized return (%@ periods/year)", {Fmt::number(P, loc)}), [&](const Asset& a) { return PA::annualizedReturn(a.returns, P, kind); },
         CellFormat::percent(2)},
        {T("Annualized volatility (%@ periods/year)", {Fmt::number(P, loc)}), [&](const Asset& a) { return PA::annualizedVolatility(a.returns, P); },
         CellFormat::percent(2)},
        {T("Sharpe ratio (annualized)"), [&](const Asset& a) { return PA::sharpeRatio(a.returns, rf, P); }, CellFormat::fixed(3)},
        {T("Sortino ratio (annualized)"), [&](const Asset& a) { return PA::sortinoRatio(a.returns, rf, P); }, CellFormat::fixed(3)},
        {T("Maximum drawdown"),
         [&](const Asset& a) {
             std::vector<double> simple = a.returns;
             // The drawdown is taken from simple returns, so logarithmic ones are converted first
             // with e^r − 1: −0.10 becomes about −0.0952. The work is done on a copy, leaving the
             // series intact for the other measures. expm1 keeps its precision when r is close to
             // zero.
             if (kind == ReturnKind::log)
                 for (double& r : simple) r = std::expm1(r);
             return PA::maxDrawdownOfReturns(simple).maxDrawdown;
         },
         CellFormat::percent(2)},
        {T("Historical VaR (%@, one period)", {Fmt::percent(c, 1, loc)}), [&](const Asset& a) { return PA::valueAtRisk(a.returns, c, VaRMethod::historical).valueAtRisk; },
         CellFormat::percent(3)},
        {T("Historical CVaR (%@, one period)", {Fmt::percent(c, 1, loc)}),
         [&](const Asset& a) { return PA::valueAtRisk(a.returns, c, VaRMethod::historical).conditionalVaR; }, CellFormat::percent(3)},
        {T("Parametric VaR (normal)"), [&](const Asset& a) { return PA::valueAtRisk(a.returns, c, VaRMethod::parametricNormal).valueAtRisk; },
         CellFormat::percent(3)},
        {T("Parametric CVaR (normal)"), [&](const Asset& a) { return PA::valueAtRisk(a.returns, c, VaRMethod::parametricNormal).conditionalVaR; },
         CellFormat::percent(3)}};
    std::vector<std::vector<Value>> perf{{Value::text(T("Measure"))}};
    for (const auto& a : all) perf[0].push_back(Value::text(a.name));
    std::map<std::int64_t, CellFormat> formats;
    for (const auto& [label, f, format] : measures) {
        std::vector<Value> line{Value::text(label)};
        for (const auto& a : all) line.push_back(finiteValue(f(a)));
        // Taken before the push, the size is the index of the new row. The header is row 0, so the
        // first measure gets key 1.
        formats[static_cast<std::int64_t>(perf.size())] = format;
        perf.push_back(std::move(line));
    }
    std::vector<ResultBlock> blocks{{ReportTable(T("Performance and risk"), std::move(perf), 1, true, {}, std::move(formats),
                                                 T("VaR and CVaR are positive losses over one period. Risk-free rate per period: %@.", {Fmt::percent(rf, 4, loc)}))}};
    if (!dates.empty()) blocks.push_back(ResultBlock::note({T("Left out because it contains dates, not prices: %@.", {join(dates, ", ")})}));
    // The benchmark counts as a series here, so one asset with a benchmark already gives a
    // correlation table.
    if (all.size() >= 2) {
        std::vector<std::vector<double>> series;
        std::vector<std::string> names;
        for (const auto& a : all) {
            series.push_back(a.returns);
            names.push_back(a.name);
        }
        const auto corr = PA::correlationMatrix(series);
        std::vector<std::vector<Value>> rows{{Value::text("")}};
        for (const auto& n : names) rows[0].push_back(Value::text(n));
        std::map<std::int64_t, CellFormat> f;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::vector<Value> line{Value::text(names[i])};
            for (std::size_t j = 0; j < names.size(); ++j) line.push_back(finiteValue(corr(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j))));
            rows.push_back(std::move(line));
            // These keys are columns, not rows. The matrix is square, so index i + 1 is also the
            // column of series i, after the label column.
            f[static_cast<std::int64_t>(i + 1)] = CellFormat::fixed(3);
        }
        blocks.push_back({ReportTable(T("Correlation of returns"), std::move(rows), 1, true, std::move(f))});
    }
    // Cuts the benchmark off the end, so that it is neither compared with itself nor given a
    // weight in the frontier.
    const std::vector<Asset> only(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(assets.size()));
    if (benchmark) {
        const Asset& m = all.back();
        std::vector<std::vector<Value>> rows{{Value::text(T("Measure"))}};
        for (const auto& a : only) rows[0].push_back(Value::text(a.name));
        std::vector<FinanceModels::BenchmarkStatistics> stats;
        // One result per asset, in the order of the header cells, with the risk-free rate per
        // period and the benchmark's returns from the same rows.
        for (const auto& a : only) stats.push_back(PA::benchmarkStatistics(a.returns, m.returns, rf, P));
        using Field = double FinanceModels::BenchmarkStatistics::*;
        // Pointers to members let one loop build the rows: each entry picks a field, which is then
        // read from the statistics of each asset. The labels are translation keys and pass through
        // T when the row is made.
        const std::tuple<const char*, Field, CellFormat> fields[] = {
            {"Beta", &FinanceModels::BenchmarkStatistics::beta, CellFormat::fixed(4)},
            {"Alpha (annualized)", &FinanceModels::BenchmarkStatistics::alphaAnnualized, CellFormat::percent(2)},
            {"Correlation", &FinanceModels::BenchmarkStatistics::correlation, CellFormat::fixed(4)},
            {"R²", &FinanceModels::BenchmarkStatistics::rSquared, CellFormat::fixed(4)},
            {"Tracking error (annualized)", &FinanceModels::BenchmarkStatistics::trackingError, CellFormat::percent(2)},
            {"Information ratio", &FinanceModels::BenchmarkStatistics::informationRatio, CellFormat::fixed(3)}};
        std::map<std::int64_t, CellFormat> f;
        for (const auto& [label, field, format] : fields) {
            std::vector<Value> line{Value::text(T(label))};
            for (const auto& s : stats) line.push_back(finiteValue(s.*field));
            f[static_cast<std::int64_t>(rows.size())] = format;
            rows.push_back(std::move(line));
        }
        blocks.push_back({ReportTable(T("Against the benchmark (%@)", {m.name}), std::move(rows), 1, true, {}, std::move(f))});
    }
    // The benchmark does not count here: one asset with a benchmark gets this note instead of a
    // frontier.
    if (only.size() < 2) {
        blocks.push_back(ResultBlock::note({T("Choose at least two assets to compute the efficient frontier.")}));
    } else {
        // Cancellation is checked just before the frontier, whose covariance matrix and solver
        // grow with the square of the number of assets.
        input.checkCancelled();
        for (auto& b : frontierBlocks(only, P, rf, longOnly, loc)) blocks.push_back(std::move(b));
    }
    // The text and integer arguments are separate lists, each used in its own order: %@ takes the
    // range label and then the periods, %d the asset count and then the number of returns. The
    // benchmark is not counted as an asset, and the first series can stand for the length of them
    // all.
    return ToolResult(T("Portfolio Analytics"),
                      T("%@ — %d assets, %d returns, %@ periods per year", {frame.label(), Fmt::number(P, loc)},
                        {static_cast<std::int64_t>(only.size()), static_cast<std::int64_t>(all.front().returns.size())}),
                      std::move(blocks), {}, T("Portfolio"));
}

}  // namespace FinanceStudio::PortfolioTool
