#include <algorithm>
#include <cmath>
#include <numeric>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "FinanceModels/CapitalBudgeting.hpp"
#include "FinanceStudio/CashFlows/CashFlowSupport.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "Statistics/Core/Scaling.hpp"

namespace FinanceStudio::CashFlowTool {

using namespace AnalysisKit;
namespace CF = FinanceModels::CashFlowAnalysis;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.cashflows";
    d.title = T("Cash-Flow Analysis");
    d.group = T("Cash flows");
    d.systemImage = "arrow.left.arrow.right.square";
    d.summary = T("Net present value, internal rate of return (every root), XIRR on dated flows, MIRR, payback and profitability index of a series of cash flows.");
    d.fields = {FormField::range("data", T("Cash-flow range")),
                FormField::column("flows", T("Cash flows"), "data", true, false, std::nullopt, T("One flow per period, starting with the initial outlay (t = 0)."))
                    .preferring(FieldKind::Prefer::values),
                FormField::column("dates", T("Dates (optional)"), "data", true, true, std::nullopt, T("Choose a date column to compute XNPV and XIRR."))
                    .preferring(FieldKind::Prefer::dates),
                FormField::percent("rate", T("Discount rate"), 0.1, -0.99, std::nullopt, T("Per period (per year for dated flows).")),
                FormField::percent("finance", T("Finance rate (MIRR)"), 0.1, -0.99),
                FormField::percent("reinvest", T("Reinvestment rate (MIRR)"), 0.1, -0.99)};
    d.conventions = conventions();
    d.runTitle = T("Analyze");
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "CashFlows!I1:I4", true);
        v.setColumn("flows", 0);
    };
    return d;
}

std::string pct(double x, int d, std::string_view locale) { return Fmt::percent(x, d, locale); }

Value pctOrText(std::optional<double> x, const std::string& none) {
    return x && std::isfinite(*x) ? Value::num(*x) : Value::text(none);
}

}  // namespace

const std::vector<std::string>& conventions() {
    static const std::vector<std::string> c{
        T("NPV: flows at t = 0, 1, 2, …; the first flow is not discounted (Excel's NPV() discounts it one period — add the initial flow separately there)."),
        T("IRR: all real roots of NPV(r) = 0 between −99 % and 1 000 % are searched on a grid and polished by Brent's method; two roots closer than about 0.07 % in rate can be merged."),
        T("The number of sign changes of the flows is an upper bound on the number of IRRs above −100 % (Descartes' rule)."),
        T("XNPV / XIRR: flows dated d_k are discounted by (1+r)^((d_k − d_0)/365), actual days over 365, annual compounding (as Excel)."),
        T("MIRR = (FV of positive flows at the reinvestment rate / −PV of negative flows at the finance rate)^(1/(n−1)) − 1."),
        T("Payback: first time the cumulative flow reaches zero, interpolated linearly inside the period; discounted payback uses flows discounted to t = 0."),
        T("Profitability index = PV of the flows after t = 0 divided by the absolute initial outlay (requires a negative first flow).")};
    return c;
}

ChartBlock profileChart(const std::vector<std::pair<std::string, std::vector<double>>>& series,
                        const std::vector<double>& roots, double rate, std::string_view locale, int shift) {
    double hi = std::max(0.5, 2 * rate);
    double lo = -0.05;
    if (!roots.empty()) {
        const double maxRoot = *std::max_element(roots.begin(), roots.end()), minRoot = *std::min_element(roots.begin(), roots.end());
        if (std::isfinite(1.2 * maxRoot)) hi = std::max(hi, 1.2 * maxRoot);
        lo = std::max(-0.9, std::min(0.0, minRoot - 0.05));
    }
    if (!std::isfinite(hi)) hi = 0.5;
    hi = std::min(10.0, hi);
    std::vector<double> x(81), xs(81);
    for (int k = 0; k <= 80; ++k) {
        x[static_cast<std::size_t>(k)] = lo + k * (hi - lo) / 80;
        xs[static_cast<std::size_t>(k)] = 100 * x[static_cast<std::size_t>(k)];
    }
    std::vector<ChartKit::Line> lines;
    for (const auto& [name, flows] : series) {
        std::vector<double> y;
        for (double r : x) y.push_back(Statistics::Scaling::back(CF::npv(r, flows), shift));
        lines.push_back(line(name, y, xs));
    }
    auto spec = ChartKit::lines(lines, T("Discount rate (%)"), T("Net present value"), "#,##0", false);
    using DiduzCharts::Annotation;
    using DiduzCharts::AnnotationOrientation;
    spec.annotations.push_back(Annotation::referenceLine(AnnotationOrientation::horizontal, 0, "", std::nullopt, DiduzCharts::SeriesAxis::primary));
    for (double r : roots)
        if (r >= lo && r <= hi && std::isfinite(100 * r))
            spec.annotations.push_back(Annotation::referenceLine(AnnotationOrientation::vertical, 100 * r, "", std::nullopt, DiduzCharts::SeriesAxis::primary));
    std::string list;
    for (double r : roots) list += (list.empty() ? "" : ", ") + pct(r, 2, locale);
    if (roots.empty()) list = T("no root in the plotted interval");
    return ChartBlock{T("NPV profile"), std::move(spec),
                      T("Net present value against the discount rate from %@ to %@; it crosses zero at: %@.", {pct(lo, 0, locale), pct(hi, 0, locale), list}),
                      240};
}

std::pair<std::string, bool> message(const FinanceModels::IRRResult& irr, std::string_view locale) {
    const auto n = static_cast<std::int64_t>(irr.allRoots.size());
    const std::int64_t changes = irr.signChanges;
    if (n == 1 && changes < 2) return {T("The cash flows change sign once: the internal rate of return is unique."), false};
    if (n == 1)
        return {T("The cash flows change sign %d times; one internal rate of return was found in the search interval, but others may exist outside it.", {}, {changes}),
                true};
    if (n >= 2) {
        std::string list;
        for (double r : irr.allRoots) list += (list.empty() ? "" : "; ") + pct(r, 4, locale);
        return {T("The cash flows change sign %d times and have %d internal rates of return (%@). The IRR is not unique: rank the project by NPV or MIRR instead.",
                  {list}, {changes, n}),
                true};
    }
    if (changes == 0) return {T("The cash flows never change sign: no internal rate of return exists."), true};
    return {T("No internal rate of return was found between %@ and %@.", {pct(irr.searchLower, 0, locale), pct(irr.searchUpper, 0, locale)}), true};
}

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& frame = input.frame("data");
    const auto& flowColumn = input.column("flows", "data");
    const auto* dateColumn = input.optionalColumn("dates", "data");
    const double rate = input.values.number("rate");
    if (dateColumn && dateColumn->index == flowColumn.index) dateColumn = nullptr;
    std::vector<double> flows = flowColumn.present();
    std::vector<FinanceModels::CalendarDate> dates;
    if (dateColumn) {
        const auto both = DataFrame::listwise({flowColumn.numbers, dateColumn->numbers});
        flows = both.columns[0];
        for (double serial : both.columns[1]) {
            const auto c = DiduzCore::DateSerial::components(serial, input.date1904);
            dates.push_back({c.year, c.month, c.day});
        }
    }
    if (flows.size() < 2) throw ToolError(T("At least two cash flows are needed."));
    // The measures are linear in the flows (the NPVs, the sum) or do not depend on their scale (the rates,
    // paybacks and the index): flows far from 1 are measured brought near it by a power of two, where sums of
    // flows near 1e308 do not overflow, and the linear measures scaled back.
    const Statistics::Scaling::NearOne unit(flows);
    bool above = false, below = false;
    const auto back = [&](double v) {
        const double held = unit.back(v);
        if (std::isfinite(v) && !std::isfinite(held)) (std::ilogb(v) + unit.shift > 0 ? above : below) = true;
        return held;
    };
    const std::vector<double>& near = unit.data;
    const double npv = back(CF::npv(rate, near));
    const auto irr = CF::irr(near, 0.1, -0.99, 10, input.context());
    std::optional<double> mirr;
    try {
        mirr = CF::mirr(near, input.values.number("finance"), input.values.number("reinvest"));
    } catch (const Statistics::StatError&) {
    }
    const auto payback = FinanceModels::CapitalBudgeting::payback(near);
    const auto discounted = FinanceModels::CapitalBudgeting::discountedPayback(near, rate);
    const auto pi = FinanceModels::CapitalBudgeting::profitabilityIndex(near, rate);
    const auto n = static_cast<std::int64_t>(irr.allRoots.size());

    ResultBlock::Metrics metrics{Metric::number(T("NPV at %@", {pct(rate, 2, input.locale)}), npv, CellFormat::money())};
    if (n == 1) metrics.push_back(Metric::number(T("IRR"), irr.allRoots.front(), CellFormat::percent(4)));
    else metrics.push_back(Metric::text(T("IRR"), n > 1 ? T("%d roots", {}, {n}) : T("none")));
    if (mirr) metrics.push_back(Metric::number(T("MIRR"), *mirr, CellFormat::percent(4)));
    if (payback) metrics.push_back(Metric::number(T("Payback"), *payback, CellFormat::fixed(2), T("periods")));

    std::vector<ReportTable::Entry> rows{
        {T("Number of cash flows"), Value::num(double(flows.size())), CellFormat::integerFormat()},
        {T("Sum of the cash flows"), finiteValue(back(std::accumulate(near.begin(), near.end(), 0.0))),
         CellFormat::money()},
        {T("Discount rate"), finiteValue(rate), CellFormat::percent(4)},
        {T("Net present value (NPV)"), finiteValue(npv), CellFormat::money()},
        {T("Sign changes of the flows"), Value::num(double(irr.signChanges)), CellFormat::integerFormat()}};
    if (n == 0) rows.push_back({T("Internal rate of return (IRR)"), Value::text(T("none")), CellFormat::autoFormat()});
    else if (n == 1) rows.push_back({T("Internal rate of return (IRR)"), Value::num(irr.allRoots.front()), CellFormat::percent(4)});
    else
        for (std::int64_t k = 0; k < n; ++k)
            rows.push_back({T("IRR, root %d of %d", {}, {k + 1, n}), Value::num(irr.allRoots[static_cast<std::size_t>(k)]), CellFormat::percent(4)});
    rows.push_back({T("Modified IRR (MIRR)"), finiteValue(mirr), CellFormat::percent(4)});
    rows.push_back({T("Payback (periods)"), pctOrText(payback, T("never recovered")), CellFormat::fixed(2)});
    rows.push_back({T("Discounted payback (periods)"), pctOrText(discounted, T("never recovered")), CellFormat::fixed(2)});
    rows.push_back({T("Profitability index"), pctOrText(pi, T("not defined (first flow is not negative)")), CellFormat::fixed(4)});

    std::vector<ResultBlock> blocks{{std::move(metrics)}, {ReportTable::keyValue(T("Cash-flow measures"), std::make_pair(T("Measure"), T("Value")), rows)}};
    if (!dates.empty()) {
        const double xnpv = back(CF::xnpv(rate, near, dates));
        const auto xirr = CF::xirr(near, dates, 0.1, -0.99, 10, input.context());
        const auto [first, last] = std::minmax_element(dates.begin(), dates.end());
        auto serial = [&](const FinanceModels::CalendarDate& d) { return DiduzCore::DateSerial::serial(d.year, d.month, d.day, input.date1904); };
        std::vector<ReportTable::Entry> dated{{T("First date"), Value::num(serial(*first)), CellFormat::date()},
                                             {T("Last date"), Value::num(serial(*last)), CellFormat::date()},
                                             {T("XNPV at %@ a year", {pct(rate, 2, input.locale)}), finiteValue(xnpv), CellFormat::money()}};
        const auto xn = static_cast<std::int64_t>(xirr.allRoots.size());
        if (xn >= 2)
            for (std::int64_t k = 0; k < xn; ++k)
                dated.push_back({T("XIRR, root %d of %d", {}, {k + 1, xn}), Value::num(xirr.allRoots[static_cast<std::size_t>(k)]), CellFormat::percent(4)});
        else
            dated.push_back({T("XIRR (annual)"), xirr.irr ? Value::num(*xirr.irr) : Value::text(T("none")), CellFormat::percent(4)});
        blocks.push_back({ReportTable::keyValue(T("Dated cash flows (actual/365)"), std::nullopt, dated)});
        if (xirr.irr && xn == 1) std::get<ResultBlock::Metrics>(blocks.front().v).push_back(Metric::number(T("XIRR"), *xirr.irr, CellFormat::percent(4)));
    }
    if (above)
        blocks.push_back(ResultBlock::note({T("Sums and present values beyond the largest number a cell holds (about 1.8E+308) are left blank; they are computed on the flows brought near 1.")}));
    if (below)
        blocks.push_back(ResultBlock::note({T("Sums and present values below the smallest number a cell holds (about 4.9E-324) are left blank; they are computed on the flows brought near 1.")}));
    const auto [text, warning] = message(irr, input.locale);
    blocks.push_back(warning ? ResultBlock::warning(text) : ResultBlock::note({text}));
    blocks.push_back({profileChart({{flowColumn.name, near}}, irr.allRoots, rate, input.locale, unit.shift)});
    if (!dates.empty())
        blocks.push_back(ResultBlock::note({T("NPV, IRR, MIRR and payback above treat the flows as equally spaced periods; XNPV and XIRR use the actual dates.")}));
    return ToolResult(T("Cash-Flow Analysis"), T("%@ — %d cash flows", {frame.label()}, {static_cast<std::int64_t>(flows.size())}), std::move(blocks), {},
                      T("Cash flows"));
}

}  // namespace FinanceStudio::CashFlowTool
