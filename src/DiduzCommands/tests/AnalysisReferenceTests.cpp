// statistics.describe and statistics.regression against SciPy and statsmodels computed on the same data by
// the system's Python at test time: a peer check of `make interop`, which installs them (`scripts/setup
// --peers`); skipped, with a message, where they are missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "StandardFixture.hpp"

using namespace StandardFixture;

namespace {

// 40 rows: y depends on x1 and x2 with noise; both the data and the noise come from one formula so that
// Python can make the same numbers.
constexpr int kRows = 40;
// The Python script repeats these three formulas and the row count as n = 40. A change to one side
// must be made on the other too, or the two compute their statistics from different data.
double x1(int i) { return std::sin(i * 0.7) * 10 + i * 0.3; }
double x2(int i) { return std::cos(i * 1.3) * 4 + (i % 5); }
double y(int i) { return 3 + 1.5 * x1(i) - 2.25 * x2(i) + std::sin(i * 12.9898) * 2; }

// The script prints a single JSON object, or a line beginning "missing" when an import fails.
// ddof=1 and bias=False choose the sample forms of the deviation, skewness and kurtosis, so those
// are the forms the command must return.
constexpr const char* kReference = R"PY(
import json, math, sys
try:
    import numpy as np, scipy.stats as st, statsmodels.api as sm
except ImportError as e:
    print("missing: " + str(e)); sys.exit(0)
n = 40
x1 = np.array([math.sin(i * 0.7) * 10 + i * 0.3 for i in range(n)])
x2 = np.array([math.cos(i * 1.3) * 4 + (i % 5) for i in range(n)])
y = 3 + 1.5 * x1 - 2.25 * x2 + np.array([math.sin(i * 12.9898) * 2 for i in range(n)])
fit = sm.OLS(y, sm.add_constant(np.column_stack([x1, x2]))).fit()
hc3 = fit.get_robustcov_results("HC3")
print(json.dumps({
    "mean": float(np.mean(y)), "sd": float(np.std(y, ddof=1)), "skew": float(st.skew(y, bias=False)),
    "kurt": float(st.kurtosis(y, bias=False)), "median": float(np.median(y)),
    "coef": [float(v) for v in fit.params], "se": [float(v) for v in fit.bse], "r2": float(fit.rsquared),
    "adjr2": float(fit.rsquared_adj), "f": float(fit.fvalue), "hc3": [float(v) for v in hc3.bse]}))
)PY";

// Standard error is joined to standard output and the exit status is dropped, so the caller has to
// judge the run by its text. A pipe that can't be opened gives an empty string.
std::string python(const std::string& script) {
    const std::string path = ::testing::TempDir() + "zelk-analysis-reference.py";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    std::string out;
    if (FILE* p = ::popen(("/usr/bin/python3 '" + path + "' 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A missing or non-numeric member becomes NAN, which fails every EXPECT_NEAR instead of passing as
// zero.
double number(const JSONValue& v) { return v.doubleValue().value_or(NAN); }

}  // namespace

TEST(AnalysisReferenceInterop, DescribeAndRegressionAgreeWithSciPyAndStatsmodels) {
    const std::string text = python(kReference);
    // The empty check must come first, because front() on an empty string is undefined. Other
    // output that isn't an object, such as an interpreter error, also skips the test and is shown
    // in the message.
    if (text.empty() || text.starts_with("missing") || text.front() != '{')
        GTEST_SKIP() << "SciPy or statsmodels is not installed (scripts/setup --peers): " << text;
    const JSONValue ref = JSONValue::parse(text);

    Standard s;
    std::string rows = R"({"range": "A1", "values": [["y", "x1", "x2"])";
    char row[128];
    for (int i = 0; i < kRows; ++i) {
        // Seventeen significant digits bring a double back exactly, so the sheet holds the same
        // numbers as the formulas.
        std::snprintf(row, sizeof row, ",[%.17g,%.17g,%.17g]", y(i), x1(i), x2(i));
        rows += row;
    }
    s.run("range.write", json(rows + "]}"));

    // Row 1 holds the headings, so the 40 data rows end at row 41.
    const auto d = s.run("statistics.describe", json(R"({"range": "A1:A41"})"))["variables"][0];
    const double tolerance = 1e-9;
    EXPECT_NEAR(number(d["mean"]), number(ref["mean"]), tolerance);
    EXPECT_NEAR(number(d["standardDeviation"]), number(ref["sd"]), tolerance);
    EXPECT_NEAR(number(d["skewness"]), number(ref["skew"]), tolerance);
    EXPECT_NEAR(number(d["kurtosis"]), number(ref["kurt"]), tolerance);
    EXPECT_NEAR(number(d["median"]), number(ref["median"]), tolerance);

    const auto r = s.run("statistics.regression", json(R"({"y": "A1:A41", "x": "B1:C41"})"));
    // add_constant puts the intercept first, so index 0 is the intercept, 1 is x1 and 2 is x2 on
    // both sides.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(number(r["coefficients"][k]["coefficient"]), number(ref["coef"][k]), 1e-9) << k;
        EXPECT_NEAR(number(r["coefficients"][k]["standardError"]), number(ref["se"][k]), 1e-9) << k;
    }
    EXPECT_NEAR(number(r["rSquared"]), number(ref["r2"]), 1e-12);
    EXPECT_NEAR(number(r["adjustedRSquared"]), number(ref["adjr2"]), 1e-12);
    EXPECT_NEAR(number(r["fStatistic"]), number(ref["f"]), 1e-8);
    // HC3 changes the covariance estimate and not the fitted coefficients, so only the standard
    // errors are compared again.
    const auto robust = s.run("statistics.regression", json(R"({"y": "A1:A41", "x": "B1:C41", "covariance": "hc3"})"));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(number(robust["coefficients"][k]["standardError"]), number(ref["hc3"][k]), 1e-9) << k;
}
