#include "StatsModels/Regression/RegressionOutput.hpp"

#include <cmath>
#include <functional>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Regression/RegressionDiagnostics.hpp"
#include "StatsModels/Support.hpp"

namespace StatsModels::RegressionOutput {

using namespace AnalysisKit;
using Statistics::LinearModelResult;
using DiduzCore::Value;

std::string levelText(double level, std::string_view locale) {
    const double pct = level * 100;
    return Fmt::percent(level, std::round(pct) == pct ? 0 : 1, locale);
}

ReportTable coefficientTable(const std::string& title, const Estimates& e, std::string_view locale) {
    const std::string level = levelText(e.confidenceLevel, locale);
    std::vector<std::vector<Value>> rows{{Value::text(T("Term")), Value::text(T("Estimate")), Value::text(T("Std. error")),
                                          Value::text(e.usesT ? "t" : "z"), Value::text(T("p-value")),
                                          Value::text(T("%@ CI lower", {level})), Value::text(T("%@ CI upper", {level}))}};
    auto at = [](const std::vector<double>& list, std::size_t i) {
        return finiteValue(i < list.size() ? std::optional<double>(list[i]) : std::nullopt);
    };
    for (std::size_t i = 0; i < e.names.size(); ++i)
        rows.push_back({Value::text(e.names[i] == "const" ? T("Intercept") : e.names[i]), at(e.coefficients, i),
                        at(e.standardErrors, i), at(e.statistics, i), at(e.pValues, i), at(e.ciLower, i), at(e.ciUpper, i)});
    return ReportTable(title, std::move(rows), 1, true,
                       {{1, CellFormat::fixed(4)}, {2, CellFormat::fixed(4)}, {3, CellFormat::fixed(3)},
                        {4, CellFormat::pValue()}, {5, CellFormat::fixed(4)}, {6, CellFormat::fixed(4)}});
}

std::int64_t lagsUsed(const LinearModelResult& m, std::int64_t requested) {
    std::int64_t cap = m.nobs - static_cast<std::int64_t>(m.names.size()) - 2;
    if (cap < 2) cap = 1;
    return requested <= 0 ? 1 : std::min(requested, cap);
}

Diagnostics diagnostics(const LinearModelResult& m, std::int64_t requestedLags, double alpha, std::string_view locale) {
    namespace RD = Statistics::RegressionDiagnostics;
    const std::int64_t lags = lagsUsed(m, requestedLags);
    struct Test {
        std::string name;
        std::function<Statistics::RegressionDiagnostic()> run;
        std::string null;  // empty: no line (Durbin–Watson)
    };
    const std::string homoskedastic = T("the error variance is constant (homoskedasticity)");
    const std::vector<Test> tests = {
        {T("Breusch–Pagan (studentized)"), [&] { return RD::breuschPagan(m, true); }, homoskedastic},
        {T("White"), [&] { return RD::white(m); }, homoskedastic},
        {T("Durbin–Watson"), [&] { return RD::durbinWatson(m); }, {}},
        {T("Breusch–Godfrey (%d lags)", {}, {lags}), [&] { return RD::breuschGodfrey(m, lags); },
         T("no serial correlation of the errors up to the chosen lag")},
        {T("Ljung–Box on residuals (%d lags)", {}, {lags}), [&] { return RD::ljungBox(m.residuals, lags, 0, false); },
         T("the residuals are not autocorrelated up to the chosen lag")},
        {T("Jarque–Bera on residuals"), [&] { return RD::jarqueBera(m); },
         T("the errors are normally distributed (skewness 0, excess kurtosis 0)")},
        {T("Ramsey RESET (powers 2–3)"), [&] { return RD::reset(m, 3); }, T("the linear functional form is adequate")},
    };
    Diagnostics out;
    std::vector<std::vector<Value>> rows{{Value::text(T("Test")), Value::text(T("Statistic")),
                                          Value::text(T("Reference distribution")), Value::text(T("p-value")),
                                          Value::text(T("Decision at α = %@", {Fmt::fixed(alpha, alpha < 0.01 ? 4 : 2, true, locale)}))}};
    for (const auto& t : tests) {
        try {
            const auto r = t.run();
            std::string dist = r.distribution;
            for (std::size_t at = dist.find("chi2"); at != std::string::npos; at = dist.find("chi2", at))
                dist.replace(at, 4, "χ²");
            rows.push_back({Value::text(t.name), finiteValue(r.statistic), Value::text(dist), finiteValue(r.pValue),
                            Sup::decision(r.pValue, alpha)});
        } catch (const std::exception& e) {
            rows.push_back({Value::text(t.name), Value::text("—"), Value(), Value(), Value()});
            out.notes.push_back(T("%@ could not be computed: %@", {t.name, ToolError::describe(e)}));
        }
        if (!t.null.empty()) out.nulls.push_back(t.name + " — " + t.null);
    }
    out.table = ReportTable(T("Diagnostics"), std::move(rows), 1, true, {{1, CellFormat::fixed(4)}, {3, CellFormat::pValue()}},
                            {}, T("Durbin–Watson has no p-value: values near 2 indicate no first-order autocorrelation."));
    return out;
}

std::optional<ReportTable> vifTable(const LinearModelResult& m) {
    std::vector<std::vector<Value>> rows{{Value::text(T("Regressor")), Value::text("VIF")}};
    for (std::size_t i = 0; i < m.names.size() && i < m.vif.size(); ++i)
        if (m.vif[i]) rows.push_back({Value::text(m.names[i]), finiteValue(m.vif[i])});
    if (rows.size() == 1) return std::nullopt;
    return ReportTable(T("Variance inflation factors"), std::move(rows), 1, true, {{1, CellFormat::fixed(3)}}, {},
                       T("VIF = 1/(1 − R²) of each regressor on the others; values above 10 are a common sign of strong collinearity."));
}

std::vector<ChartBlock> residualCharts(const LinearModelResult& m, std::string_view locale) {
    const double s = Statistics::Descriptive::standardDeviation(m.residuals, true);
    const auto n = static_cast<std::int64_t>(m.residuals.size());
    std::vector<ChartBlock> out;
    out.push_back({T("Residuals vs fitted values"),
                   ChartKit::scatter({{T("Residuals"), m.fitted, m.residuals}}, T("Fitted value"), T("Residual"), {0}, {}, false),
                   T("Scatter of %d residuals against fitted values; residual standard deviation %@.", {Fmt::number(s, locale)}, {n}),
                   220});
    const auto qq = ChartKit::normalQQ(m.studentizedResiduals);
    auto qqSpec = ChartKit::scatter({{T("Studentized residuals"), qq.theoretical, qq.ordered}},
                                    T("Theoretical normal quantile"), T("Studentized residual"), {}, {}, false);
    if (!qq.theoretical.empty()) {
        // The 45-degree line through the theoretical quantiles.
        const double a = qq.theoretical.front(), b = qq.theoretical.back();
        qqSpec.annotations.push_back(DiduzCharts::Annotation::arrow(a, a, b, b, "", std::nullopt));
    }
    out.push_back({T("Normal Q–Q plot of studentized residuals"), std::move(qqSpec),
                   T("Ordered studentized residuals against normal quantiles; smallest %@, largest %@.",
                     {Fmt::number(qq.ordered.empty() ? NAN : qq.ordered.front(), locale),
                      Fmt::number(qq.ordered.empty() ? NAN : qq.ordered.back(), locale)}),
                   220});
    out.push_back({T("Histogram of residuals"),
                   ChartKit::histogram(m.residuals, T("Residual"), T("Frequency"), DiduzCharts::BinRule::auto_, 10),
                   T("Histogram of %d residuals centred on zero with standard deviation %@.", {Fmt::number(s, locale)}, {n}),
                   220});
    double largest = 0;
    std::int64_t at = 0;
    for (std::size_t i = 0; i < m.cooksDistance.size(); ++i)
        if (std::isfinite(m.cooksDistance[i]) && (at == 0 || m.cooksDistance[i] > largest)) {
            largest = m.cooksDistance[i];
            at = static_cast<std::int64_t>(i + 1);
        }
    out.push_back({T("Leverage and Cook's distance"),
                   ChartKit::scatter({{T("Observations"), m.leverage, m.cooksDistance}}, T("Leverage"), T("Cook's distance"), {}, {}, false),
                   T("Cook's distance against leverage; the largest Cook's distance is %@ (observation %d).",
                     {Fmt::number(largest, locale)}, {at}),
                   220});
    return out;
}

}  // namespace StatsModels::RegressionOutput
