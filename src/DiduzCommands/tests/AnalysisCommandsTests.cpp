/*
 * Runs the statistics and finance commands by name against a fresh workbook fixture in each test
 * and compares their JSON answers, warnings and errors with figures that can be worked out by
 * hand. Data goes in through range.write; run and result give a command's answer, error gives its
 * refusal. Trace snapshots taken before and after show whether the workbook changed, which
 * read-only runs, previews and refusals must not cause. The fixture starts with Sheet1 active and
 * Data at index 1, so a sheet that a command creates appears at index 2.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCommands/Commands/AnalysisCommands.hpp"
#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

namespace {

// Column A: 2 4 4 4 5 5 7 9 under "Score"; B: text only under "Note"; C: 1..8 under an empty header.
void fillScores(Standard& s) {
    // The block covers A1:C9, 27 cells with the header row. The refusal test relies on that size
    // to exceed its limit of 20, and the null in the first row is what leaves column C without a
    // header.
    s.run("range.write", json(R"({"range": "A1", "values": [
        ["Score", "Note", null], [2, "a", 1], [4, "b", 2], [4, "c", 3], [4, "d", 4],
        [5, "e", 5], [5, "f", 6], [7, "g", 7], [9, "h", 8]]})"));
}

// x = 1..5 and y = 2 4 5 4 5: least squares gives y = 2.2 + 0.6 x with R² = 0.6.
void fillLine(Standard& s) {
    // The last row has x and z but no y, which gives the regression one row to drop. The z values
    // are irregular, so x and z can be fitted together without one being a multiple of the other.
    s.run("range.write", json(R"({"range": "A1", "values": [
        ["y", "x", "z"], [2, 1, 3], [4, 2, 1], [5, 3, 4], [4, 4, 1], [5, 5, 5], [null, 6, 9]]})"));
}

// A missing or non-numeric member becomes NaN, which fails every near or equal comparison. The
// test then reports a failure instead of dereferencing an empty optional.
double number(const JSONValue& v) { return v.doubleValue().value_or(NAN); }

}  // namespace

TEST(AnalysisCommands, DescribeSummarisesNumericColumnsAndSkipsTextOnes) {
    Standard s;
    fillScores(s);
    const auto r = s.result("statistics.describe", json(R"({"range": "A1:C9"})"));
    const auto& vars = r.output["variables"];
    // Fatal on a mismatch, because the checks below index both entries. Two of the three columns
    // remain since the text column is left out.
    ASSERT_EQ(vars.arrayValue()->size(), 2u);
    EXPECT_EQ(vars[0]["name"], JSONValue("Score"));
    EXPECT_EQ(vars[1]["name"], JSONValue("C"));  // an empty header falls back to the letters
    EXPECT_DOUBLE_EQ(number(vars[0]["mean"]), 5.0);
    // The squared distances from the mean of 5 are 9, 1, 1, 1, 0, 0, 4 and 16, which sum to 32.
    // Dividing by 7 rather than 8 makes this the sample variance.
    EXPECT_NEAR(number(vars[0]["variance"]), 32.0 / 7.0, 1e-12);
    EXPECT_NEAR(number(vars[0]["standardDeviation"]), std::sqrt(32.0 / 7.0), 1e-12);
    EXPECT_DOUBLE_EQ(number(vars[0]["mode"]), 4.0);
    // The first quartile sits at position 0.25 × 7 = 1.75 of the sorted values, between two fours.
    // The third sits at 5.25, a quarter of the way from 5 to 7, hence 5.5.
    EXPECT_DOUBLE_EQ(number(vars[0]["q1"]), 4.0);  // linear quantiles of eight values
    EXPECT_DOUBLE_EQ(number(vars[0]["q3"]), 5.5);
    EXPECT_FALSE(vars[1].contains("mode"));  // 1..8 has no repeated value
    EXPECT_EQ(vars[0]["count"], JSONValue(8));
    // The source starts at row 2 because the header row is not data. It still spans the skipped
    // text column.
    EXPECT_EQ(r.output["source"], JSONValue("Sheet1!A2:C9"));
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "Column \u201CNote\u201D holds no numbers and was skipped.");

    const auto& table = r.output["table"];
    // One heading row and nineteen statistics. The written ranges in the later tests, such as
    // B2:C21, follow from this count.
    ASSERT_EQ(table.arrayValue()->size(), 20u);
    EXPECT_EQ(table[0], json(R"(["Statistic", "Score", "C"])"));
    // Column C has no mode. Its entry among the variables simply lacks the key, but the grid is
    // rectangular and has to put something in that place.
    EXPECT_EQ(table[4][2], json(R"({"error": "#N/A"})"));
    EXPECT_EQ(table[19][0], JSONValue("Confidence Level (95%)"));
    EXPECT_FALSE(r.output.contains("written"));
}

// Row 3 of the sheet has a value for a and none for b. Listwise drops that row for both columns,
// so each counts 3 with 1 missing; pairwise judges each column alone, so a keeps all 4 values and
// only b loses one.
TEST(AnalysisCommands, DescribeMissingPoliciesAndLevels) {
    Standard s;
    s.run("range.write", json(R"({"range": "A1", "values": [["a", "b"], [1, 2], [2, null], [3, 4], [4, 8]]})"));
    const struct {
        const char* missing;
        std::int64_t countA, missingA, countB, missingB;
    } cases[] = {{"listwise", 3, 1, 3, 1}, {"pairwise", 4, 0, 3, 1}};
    for (const auto& c : cases) {
        JSONValue input = json(R"({"range": "A1:B5"})");
        // The parsed input has no such member yet, so emplace adds it; on an existing key emplace
        // would leave the old value in place.
        input.mutableObject()->emplace("missing", JSONValue(c.missing));
        const auto out = s.run("statistics.describe", input);
        EXPECT_EQ(out["variables"][0]["count"], JSONValue(c.countA)) << c.missing;
        EXPECT_EQ(out["variables"][0]["missing"], JSONValue(c.missingA)) << c.missing;
        EXPECT_EQ(out["variables"][1]["count"], JSONValue(c.countB)) << c.missing;
        EXPECT_EQ(out["variables"][1]["missing"], JSONValue(c.missingB)) << c.missing;
    }
    // Without a header the first cell counts as data and the column letter serves as the name. The
    // level of 0.999 shows that the label keeps its decimal.
    const auto noHeader = s.run("statistics.describe", json(R"({"range": "A2:A5", "hasHeader": false, "confidenceLevel": 0.999})"));
    EXPECT_EQ(noHeader["variables"][0]["name"], JSONValue("A"));
    EXPECT_EQ(noHeader["table"][19][0], JSONValue("Confidence Level (99.9%)"));
    // One value: the undefined figures keep their keys as null; the absent mode has no key.
    const auto one = s.run("statistics.describe", json(R"({"range": "A2", "hasHeader": false})"))["variables"][0];
    for (const char* key : {"standardError", "variance", "kurtosis", "confidenceHalfWidth"}) {
        EXPECT_TRUE(one.contains(key)) << key;
        EXPECT_TRUE(one[key].isNull()) << key;
    }
    EXPECT_FALSE(one.contains("mode"));
}

// Scopes and the side effect follow "output"; a writing run is one undo step under the title, a preview
// leaves no trace, and the answer's grid is cut to the row limit while the written block is whole.
TEST(AnalysisCommands, OutputDecidesScopesAndWritesOneUndoStep) {
    // The command object is asked directly, without running anything. An empty object already
    // counts as a wish to write, while null is treated like an absent member.
    const auto& describe = AnalysisCommands::describe();
    const struct {
        const char* input;
        bool writes;
    } cases[] = {{R"({"range": "A1"})", false}, {R"({"range": "A1", "output": null})", false}, {R"({"range": "A1", "output": {}})", true}};
    for (const auto& c : cases) {
        const auto in = json(c.input);
        EXPECT_EQ(describe->requiredScopes(in).contains(CommandScope::workbookWrite), c.writes) << c.input;
        EXPECT_EQ(describe->sideEffect(in), c.writes ? CommandSideEffect::mutatesWorkbook : CommandSideEffect::readOnly);
    }

    CommandLimits limits;
    // Far below the 20 rows of the grid, so that the cut in the answer can be told apart from the
    // full block on the sheet.
    limits.maxResultRows = 5;
    Standard s(limits);
    fillScores(s);
    const auto input = json(R"({"range": "A1:A9", "output": {"diduz": "Data", "cell": "B2"}})");
    // Taken after the fixture data is written, so that only the effects of the command itself show
    // in the comparisons.
    const Trace before = s.trace();
    const auto preview = s.run("statistics.describe", input, ExecutionMode::preview);
    // The preview names the block a real run would fill: 20 rows and 2 columns starting at B2 end
    // at C21.
    EXPECT_EQ(preview["written"], JSONValue("Data!B2:C21"));
    EXPECT_EQ(s.trace(), before);
    // The second argument is the sheet index, here Data. The cell has to be still blank after the
    // preview.
    EXPECT_EQ(s.value("B2", 1), Value::blank());

    const auto out = s.run("statistics.describe", input);
    EXPECT_EQ(out["table"].arrayValue()->size(), 5u);
    EXPECT_EQ(out["written"], JSONValue("Data!B2:C21"));
    EXPECT_EQ(s.value("B2", 1), Value::text("Statistic"));
    // The heading row sits in row 2, so the first statistic, the mean of 5, lands in row 3.
    EXPECT_EQ(s.value("C3", 1), Value::num(5));
    // The last row of the grid reached the sheet although the answer was cut to five rows.
    EXPECT_EQ(s.value("B21", 1), Value::text("Confidence Level (95%)"));
    EXPECT_EQ(s.trace().undoDepth, before.undoDepth + 1);
    EXPECT_EQ(s.run("history.list", JSONValue::object())["undoLabel"], JSONValue("Descriptive statistics"));
    s.run("edit.undo", JSONValue::object());
    EXPECT_EQ(s.value("B2", 1), Value::blank());

    // No cell is given, so the block starts at A1 of the new sheet and ends at B20.
    const auto created = s.run("statistics.describe", json(R"({"range": "A1:A9", "output": {"diduz": "Results", "createDiduz": true}})"));
    EXPECT_EQ(created["written"], JSONValue("Results!A1:B20"));
    EXPECT_EQ(s.run("diduz.list", JSONValue::object())["sheets"][2]["diduz"], JSONValue("Results"));
}

// Each case must fail with its code and leave no trace. The set covers bad input, ranges without
// usable data, a size limit, a block that does not fit, and output sheets that are unknown or
// protected.
TEST(AnalysisCommands, RefusalsLeaveTheWorkbookUntouched) {
    CommandLimits limits;
    limits.maxAnalysisCells = 20;
    Standard s(limits);
    fillScores(s);
    // Protecting Data is an edit of its own, so it comes before the snapshot; afterwards it would
    // be counted as a change made by the commands.
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[1]->meta().isProtected = true; });
    const Trace before = s.trace();
    // A null message means that only the code is checked. The column B case reports B2:B9 because
    // the header is split off first, and A1:A1 has nothing left once its only row is the header.
    // The mismatched regression ranges start on different rows, which is refused, whereas
    // different lengths from the same row are accepted in the next test.
    const struct {
        const char* command;
        const char* input;
        Code code;
        const char* message;
    } cases[] = {
        {"statistics.describe", R"({})", Code::invalidInput, "$.range: is required"},
        {"statistics.describe", R"({"range": "A1", "confidenceLevel": 2})", Code::invalidInput, nullptr},
        {"statistics.describe", R"({"range": "A1", "bins": 3})", Code::invalidInput, nullptr},
        {"statistics.describe", R"({"range": "E:F"})", Code::analysisError, "Sheet1!E:F holds no data."},
        {"statistics.describe", R"({"range": "E1:F9"})", Code::analysisError, "Sheet1!E1:F9 holds no data."},
        {"statistics.describe", R"({"range": "B1:B9"})", Code::analysisError,
         "Sheet1!B2:B9 holds no numbers."},
        {"statistics.describe", R"({"range": "A1:C9"})", Code::limitExceeded,
         "Sheet1!A1:C9 has 27 cells; an analysis reads at most 20."},
        {"statistics.describe", R"({"range": "A1:A1"})", Code::analysisError, "Sheet1!A1 has no data rows."},
        {"statistics.describe", R"({"range": "A1:A9", "output": {"cell": "XFD1048576"}})",
         Code::limitExceeded, "20 rows \u00D7 2 columns do not fit in the sheet at XFD1048576."},
        {"statistics.describe", R"({"range": "A1:A9", "output": {"diduz": "Nope"}})", Code::sheetNotFound,
         nullptr},
        {"statistics.describe", R"({"range": "A1:A9", "output": {"diduz": "Data"}})", Code::protectedSheet,
         nullptr},
        {"statistics.regression", R"({"y": "A1:B9", "x": "C1:C9"})", Code::invalidInput,
         "$.y: the dependent variable must be a single column (2 given)"},
        {"statistics.regression", R"({"y": "A2:A5", "x": "C3:C9", "hasHeader": false})", Code::invalidInput,
         "$.x: y and x must cover the same rows"},
        {"statistics.regression", R"({"y": "A1:A2", "x": "C1:C2"})", Code::analysisError, nullptr},
        {"statistics.regression", R"({"y": "E1:E5", "x": "A1:A5"})", Code::analysisError,
         "Sheet1!E1:E5 holds no data."},
        {"statistics.forecast", R"({"range": "E1:E5"})", Code::analysisError, "Sheet1!E1:E5 holds no data."},
    };
    for (const auto& c : cases) {
        const auto e = s.error(c.command, json(c.input));
        EXPECT_EQ(e.code(), c.code) << c.input << ": " << e.message();
        if (c.message) {
            EXPECT_EQ(e.message(), c.message) << c.input;
        }
    }
    // One comparison after the loop is enough, since a change made by any of the cases would still
    // show here.
    EXPECT_EQ(s.trace(), before);
    // A library refusal reaches the caller as the library's own description.
    const auto few = s.error("statistics.regression", json(R"({"y": "A1:A2", "x": "C1:C2"})"));
    // Finding the prefix at position 0 is a starts-with test. The rest of the wording is left
    // open.
    EXPECT_EQ(few.message().rfind("Insufficient data: ", 0), 0u) << few.message();
}

TEST(AnalysisCommands, RegressionFitsAlignedCompleteRows) {
    Standard s;
    fillLine(s);
    // Both ranges have a header and six data rows. The names y and x in the answer come from those
    // headers.
    const auto out = s.run("statistics.regression", json(R"({"y": "A1:A7", "x": "B1:B7"})"));
    EXPECT_EQ(out["observations"], JSONValue(5));
    EXPECT_EQ(out["droppedRows"], JSONValue(1));  // the last row has no y
    EXPECT_EQ(out["coefficients"][0]["name"], JSONValue("const"));
    EXPECT_EQ(out["coefficients"][1]["name"], JSONValue("x"));
    // The means are 4 for y and 3 for x. The products of the deviations sum to 6 and the squared x
    // deviations to 10, so the slope is 0.6 and the intercept is 4 − 0.6 × 3 = 2.2.
    EXPECT_NEAR(number(out["coefficients"][0]["coefficient"]), 2.2, 1e-12);
    EXPECT_NEAR(number(out["coefficients"][1]["coefficient"]), 0.6, 1e-12);
    // The squared y deviations sum to 6 and the residuals leave 2.4 of that, so 1 − 2.4 / 6 = 0.6.
    EXPECT_NEAR(number(out["rSquared"]), 0.6, 1e-12);
    // SSR 2.4 over 3 residual degrees of freedom; the slope's standard error is sqrt(0.8 / 10).
    EXPECT_NEAR(number(out["residualStandardError"]), std::sqrt(0.8), 1e-12);
    EXPECT_NEAR(number(out["coefficients"][1]["standardError"]), std::sqrt(0.08), 1e-12);
    // Five observations less the two fitted coefficients.
    EXPECT_EQ(out["dfResidual"], JSONValue(3));
    EXPECT_EQ(out["dependent"], JSONValue("y"));
    EXPECT_EQ(out["method"], JSONValue("OLS"));
    EXPECT_EQ(out["covariance"], JSONValue("nonrobust"));
    EXPECT_EQ(out["table"][0][0], JSONValue("OLS regression"));

    // A shorter x starting on the same row pairs by position; robust errors and no intercept are honoured.
    const auto robust = s.run("statistics.regression",
                              json(R"({"y": "A1:A7", "x": "B1:C4", "intercept": false, "covariance": "hc3"})"));
    // B1:C4 holds three data rows, so only the first three y values are paired. The y rows beyond
    // them lie outside the pairing and do not count as dropped.
    EXPECT_EQ(robust["observations"], JSONValue(3));
    EXPECT_EQ(robust["droppedRows"], JSONValue(0));
    EXPECT_EQ(robust["covariance"], JSONValue("HC3"));
    // One coefficient for each of x and z. Without an intercept there is no const entry, so x
    // moves to the front.
    EXPECT_EQ(robust["coefficients"].arrayValue()->size(), 2u);
    EXPECT_EQ(robust["coefficients"][0]["name"], JSONValue("x"));
}

TEST(AnalysisCommands, ForecastReadsASeriesAndChoosesTheModel) {
    Standard s;
    // 3, 5, 7, ... in A1:A10: an exact line, so the trend continues it and the drift is 2 a period.
    JSONValue::Array rows;
    // Every value is wrapped in an array of its own, which makes ten rows of one cell: 3 up to 21.
    for (int i = 0; i < 10; ++i) rows.push_back(JSONValue::array({JSONValue(3 + 2 * i)}));
    s.run("range.write", JSONValue::object({{"range", JSONValue("A1")}, {"values", JSONValue(std::move(rows))}}));
    const auto trend = s.run("statistics.forecast", json(R"({"range": "A1:A40", "horizon": 3})"));
    EXPECT_EQ(trend["observations"], JSONValue(10));  // trailing blanks are not observations
    // The tenth value is 21 and the step is 2, so periods 11 to 13 are 23, 25 and 27.
    EXPECT_NEAR(number(trend["forecast"][0]), 23.0, 1e-9);
    EXPECT_NEAR(number(trend["forecast"][2]), 27.0, 1e-9);
    EXPECT_NEAR(number(trend["fit"]["slope"]), 2.0, 1e-12);
    EXPECT_EQ(trend["table"][0], json(R"(["Period", "Forecast", "Lower 95%", "Upper 95%"])"));
    // Periods are numbered on from the ten observations instead of starting again at 1.
    EXPECT_EQ(trend["table"][1][0], JSONValue(11));
    EXPECT_EQ(trend["table"].arrayValue()->size(), 4u);
    // Only column A holds data, so A1:B10 is read as that column.
    const auto clippedToData = s.run("statistics.forecast", json(R"({"range": "A1:B10", "horizon": 3})"));
    EXPECT_EQ(clippedToData["observations"], JSONValue(10));
    EXPECT_EQ(clippedToData["forecast"], trend["forecast"]);

    const auto drift = s.run("statistics.forecast", json(R"({"range": "A1:A10", "method": "drift", "horizon": 2, "confidence": 0.975})"));
    // Drift gives no bounds even though a confidence is passed. The grid then leaves out both
    // bound columns.
    EXPECT_TRUE(drift["lower"].isNull());
    // From the first to the last value, (21 − 3) / 9 = 2 a period.
    EXPECT_DOUBLE_EQ(number(drift["fit"]["driftPerPeriod"]), 2.0);
    EXPECT_EQ(drift["forecast"], json("[23, 25]"));
    EXPECT_EQ(drift["table"][0], json(R"(["Period", "Forecast"])"));

    const auto naive = s.run("statistics.forecast", json(R"({"range": "A1:A10", "method": "seasonalNaive", "seasonLength": 2, "horizon": 3})"));
    // With a season of two, the last two observations, 19 and 21, repeat in turn, and the third
    // period starts the cycle again.
    EXPECT_EQ(naive["forecast"], json("[19, 21, 19]"));
    const auto holt = s.run("statistics.forecast", json(R"({"range": "A1:A10", "method": "holt", "horizon": 2})"));
    EXPECT_EQ(holt["fit"]["trend"], JSONValue("additive"));
    // An exact line continues at 23 under Holt as well, though the tolerance is wider here than
    // for the trend.
    EXPECT_NEAR(number(holt["forecast"][0]), 23.0, 1e-3);

    // This write has to follow the A1:B10 check and precede the refusals. It puts a gap inside a
    // series, which is refused unlike trailing blanks, and it gives A1:C10 a second column of
    // data, so that range is no longer read as column A alone.
    s.run("range.write", json(R"({"range": "C1", "values": [["Sales"], [1], [null], [3], [4]]})"));
    const struct {
        const char* input;
        Code code;
        const char* message;
    } refusals[] = {
        {R"({"range": "A1", "method": "holtWinters"})", Code::invalidInput, "$.seasonLength: is required for holtWinters"},
        {R"({"range": "A1:C10"})", Code::invalidInput, "$.range: a series is one column or one row (10 \u00D7 3 given)"},
        {R"({"range": "C1:C5", "hasHeader": true})", Code::analysisError, "Observation 2 of the series is not a number (empty)."},
        {R"({"range": "C1:C5"})", Code::analysisError, "Observation 1 of the series is not a number (Sales)."},
        {R"({"range": "E:E"})", Code::analysisError, "Sheet1!E:E holds no data."},
        {R"({"range": "A1", "method": "drift"})", Code::analysisError, "Insufficient data: drift needs at least two observations"},
        {R"({"range": "A1", "horizon": 1.5})", Code::invalidInput, nullptr},
    };
    // The two runs over C1:C5 differ only in the header flag. With it, observation 1 is the number
    // 1 and the gap is observation 2; without it, the text "Sales" is itself observation 1.
    for (const auto& c : refusals) {
        const auto e = s.error("statistics.forecast", json(c.input));
        EXPECT_EQ(e.code(), c.code) << c.input << ": " << e.message();
        if (c.message) {
            EXPECT_EQ(e.message(), c.message) << c.input;
        }
    }
}

namespace {

// One year: revenue 110, EBIT 22, taxes 5.5, free cash flow 16.5 discounted at 10 % to 15; a Gordon terminal
// value of 16.5 × 1.02 / 0.08 = 210.375, worth 191.25 today: enterprise value 206.25, 20.625 a share.
constexpr const char* kOneYear = R"({"baseRevenue": 100, "years": 1, "revenueGrowth": 0.1, "ebitMargin": 0.2,
    "depreciationPercentOfRevenue": 0, "capexPercentOfRevenue": 0, "nwcPercentOfRevenue": 0, "taxRate": 0.25,
    "discountRate": 0.1, "terminal": {"method": "gordonGrowth", "value": 0.02}, "dilutedShares": 10})";

// The value is JSON text, not a plain string, so a cell reference needs its own double quotes
// inside the raw literal. An existing member is replaced and a new one is added.
JSONValue with(const char* base, const std::string& member, const std::string& value) {
    auto j = json(base);
    j.mutableObject()->insert_or_assign(member, json(value));
    return j;
}

}  // namespace

// Every analysis command takes "output": null as no output at all: it runs read-only and changes nothing,
// while an empty object writes the grid at A1 of the active sheet.
TEST(AnalysisCommands, NullOutputIsNoOutputForEveryCommand) {
    Standard s;
    fillLine(s);
    // The sensitivity case needs a formula cell that depends on A2. E1 lies outside the block that
    // fillLine writes.
    s.run("range.write", json(R"({"range": "E1", "values": [[{"formula": "=A2*2"}]]})"));
    // Scenario is marked as unable to write a grid, so its round with an empty output object is
    // skipped.
    const struct {
        const char* command;
        const DiduzCommandPtr& value;
        const char* input;
        bool canWrite;
    } commands[] = {
        {"statistics.describe", AnalysisCommands::describe(), R"({"range": "A1:A6"})", true},
        {"statistics.regression", AnalysisCommands::regression(), R"({"y": "A1:A6", "x": "B1:B6"})", true},
        {"statistics.forecast", AnalysisCommands::forecast(), R"({"range": "A2:A6"})", true},
        {"finance.dcf", AnalysisCommands::dcf(), kOneYear, true},
        {"finance.scenario", AnalysisCommands::scenario(), "{}", false},
        {"finance.sensitivity", AnalysisCommands::sensitivity(), R"({"inputs": ["A2"], "outputCell": "E1"})",
         true},
    };
    for (const auto& c : commands) {
        for (const std::string_view output : {"absent", "null", "{}"}) {
            if (output == "{}" && !c.canWrite) continue;
            // Parsed afresh in each round, so an output member from the round before cannot
            // linger.
            auto input = json(c.input);
            if (output != "absent")
                input.mutableObject()->insert_or_assign("output", json(std::string(output)));
            const bool writes = output == "{}";
            EXPECT_EQ(c.value->sideEffect(input),
                      writes ? CommandSideEffect::mutatesWorkbook : CommandSideEffect::readOnly)
                << c.command << " " << output;
            EXPECT_EQ(c.value->requiredScopes(input).contains(CommandScope::workbookWrite), writes)
                << c.command << " " << output;
            // The snapshot belongs inside the loop: an undo counts as a change of its own, so one
            // taken before all the rounds would no longer match after the first writing round.
            const Trace before = s.trace();
            const auto r = s.run(c.command, input);
            // A missing member reads as null, so this one test covers both an absent key and an
            // explicit null.
            EXPECT_EQ(!r["written"].isNull(), writes) << c.command << " " << output;
            if (writes) {
                // The compared prefix is ten characters long. The end of the block differs from
                // command to command and is left open.
                EXPECT_EQ(r["written"].stringValue()->substr(0, 10), "Sheet1!A1:") << c.command;
                // The grid was written over A1 and the cells around it, which hold the data the
                // following commands read, so it has to be taken back at once.
                s.run("edit.undo", JSONValue::object());
            } else {
                EXPECT_EQ(s.trace(), before) << c.command << " " << output;
            }
        }
    }
}

TEST(AnalysisCommands, DCFValuesDriversGivenAsNumbersOrCells) {
    Standard s;
    const auto r = s.result("finance.dcf", json(kOneYear));
    EXPECT_NEAR(number(r.output["enterpriseValue"]), 206.25, 1e-9);
    EXPECT_NEAR(number(r.output["valuePerShare"]), 20.625, 1e-9);
    EXPECT_NEAR(number(r.output["terminalValue"]), 210.375, 1e-9);
    // The discount rate is given directly here, so there is no cost of equity to report; the WACC
    // case at the end fills it in.
    EXPECT_TRUE(r.output["costOfEquity"].isNull());
    EXPECT_NEAR(number(r.output["projection"]["revenue"][0]), 110, 1e-9);
    EXPECT_FALSE(r.output.contains("written"));

    // Five margins in a row of cells make five years; the base revenue comes from a formula's result.
    s.run("range.write", json(R"({"range": "Data!A1", "values": [[0.2, 0.2, 0.2, 0.2, 0.2], [{"formula": "=50*2"}, "12", null, null, null]]})"));
    auto fromCells = with(kOneYear, "ebitMargin", R"("Data!A1:E1")");
    // With the years removed, the five margin cells alone set the length of the projection. The
    // single growth rate then applies to each year.
    fromCells.mutableObject()->erase("years");
    fromCells.mutableObject()->insert_or_assign("baseRevenue", json(R"("Data!A2")"));
    const auto five = s.run("finance.dcf", fromCells);
    EXPECT_EQ(five["projection"]["revenue"].arrayValue()->size(), 5u);
    // The formula gives 100, and one year of 10 % growth makes 110, the same as with the literal
    // base revenue.
    EXPECT_NEAR(number(five["projection"]["revenue"][0]), 110, 1e-9);

    // From a WACC: equity at 12 % (4 % + 1.6 × 5 %), debt at 6 % × 75 %, weights 3:1.
    auto wacc = json(kOneYear);
    // The direct rate has to go, because a request with both a rate and a WACC is refused.
    wacc.mutableObject()->erase("discountRate");
    wacc.mutableObject()->insert_or_assign("wacc", json(R"({"riskFreeRate": 0.04, "beta": 1.6, "equityRiskPremium": 0.05,
        "preTaxCostOfDebt": 0.06, "taxRate": 0.25, "equityValue": 300, "debtValue": 100})"));
    const auto w = s.run("finance.dcf", wacc);
    // 0.75 × 0.12 is 0.09 and 0.25 × 0.045 is 0.01125, which makes 10.125 %.
    EXPECT_NEAR(number(w["discountRate"]), 0.75 * 0.12 + 0.25 * 0.045, 1e-12);
    EXPECT_NEAR(number(w["costOfEquity"]), 0.12, 1e-12);
}

TEST(AnalysisCommands, DCFRefusesInputsItCannotValue) {
    Standard s;
    // A1 holds the text "12", A2 is blank, and B1:C2 is a two-by-two block of numbers. These serve
    // the cases of text that looks like a number, an empty driver and a driver that is neither a
    // row nor a column.
    s.run("range.write", json(R"({"range": "Data!A1", "values": [["12", 1, 2], [null, 3, 4]]})"));
    auto neither = json(kOneYear);
    neither.mutableObject()->erase("discountRate");
    auto noYears = json(kOneYear);
    noYears.mutableObject()->erase("years");
    // A terminal growth of 0.1 equals the discount rate, which shows that growth has to be
    // strictly lower. Giving both a rate and a WACC and giving neither end in the same message.
    const struct {
        JSONValue input;
        Code code;
        std::string message;
    } cases[] = {
        {with(kOneYear, "wacc", R"({"riskFreeRate": 0, "beta": 1, "equityRiskPremium": 0.05, "preTaxCostOfDebt": 0,
             "taxRate": 0, "equityValue": 1, "debtValue": 0})"),
         Code::invalidInput, "$: give exactly one of \u201CdiscountRate\u201D and \u201Cwacc\u201D"},
        {neither, Code::invalidInput, "$: give exactly one of \u201CdiscountRate\u201D and \u201Cwacc\u201D"},
        {noYears, Code::invalidInput, "$.years: is required when the per-year drivers are single values"},
        {with(kOneYear, "ebitMargin", R"("Data!B1:C2")"), Code::invalidInput,
         "$.ebitMargin: must be one row or one column of at most 100 cells"},
        {with(kOneYear, "baseRevenue", R"("Data!A1")"), Code::analysisError, "Data!A1 (baseRevenue) does not hold a number."},
        {with(kOneYear, "baseRevenue", R"("Data!A2")"), Code::analysisError, "Data!A2 (baseRevenue) does not hold a number."},
        {with(kOneYear, "taxRate", R"("Data!B1:C1")"), Code::invalidRange, "\u201CData!B1:C1\u201D must be a single cell."},
        {with(kOneYear, "terminal", R"({"method": "gordonGrowth", "value": 0.1})"), Code::analysisError,
         "Invalid input: terminal growth must be below the discount rate"},
        {with(kOneYear, "dilutedShares", "0"), Code::analysisError, "Invalid input: diluted shares must be positive"},
        {with(kOneYear, "revenueGrowth", "[0.1, 0.1, 0.1]"), Code::analysisError,
         "Invalid input: every per-year driver needs one value per projection year (3)"},
    };
    const auto before = s.trace();
    for (const auto& c : cases) {
        const auto e = s.error("finance.dcf", c.input);
        EXPECT_EQ(e.code(), c.code) << c.message << ": " << e.message();
        EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_EQ(s.trace(), before);  // nothing was written by any of them
    // The same rate as a multiple is fine.
    EXPECT_NO_THROW(s.run("finance.dcf", with(kOneYear, "terminal", R"({"method": "exitMultiple", "value": 0.1})")));
}

TEST(AnalysisCommands, DCFSensitivityGridAndTheLiveModel) {
    Standard s;
    // Rows of the grid follow the discount rates and columns the terminal parameters. The first
    // pair repeats the base case, so its value must be the 20.625 of the plain run.
    auto grid = with(kOneYear, "sensitivity", R"({"discountRates": [0.1, 0.02], "terminalParameters": [0.02, 0.0]})");
    const auto g = s.run("finance.dcf", grid);
    EXPECT_NEAR(number(g["sensitivity"]["valuePerShare"][0][0]), 20.625, 1e-9);
    // Rate and growth are both 0.02 here, which leaves no finite terminal value. Beside it, growth
    // of 0 is below the same rate and gives a figure.
    EXPECT_TRUE(g["sensitivity"]["valuePerShare"][1][0].isNull());  // growth not below the rate
    EXPECT_FALSE(g["sensitivity"]["valuePerShare"][1][1].isNull());
    const auto& table = *g["table"].arrayValue();
    // The last row of the table belongs to the rate 0.02. Its first column is the row label, so
    // index 1 is the pair without a value, null in the JSON and an error in the grid.
    EXPECT_EQ(table.back()[1], json(R"({"error": "#N/A"})"));

    // The model: formulas on a new sheet whose value per share is the command's, undone in one step.
    auto model = with(kOneYear, "layout", R"("model")");
    model.mutableObject()->insert_or_assign("output", json(R"({"diduz": "Model", "createDiduz": true, "cell": "B2"})"));
    const auto before = s.trace();
    const auto m = s.run("finance.dcf", model);
    const std::string cell = *m["modelCells"]["valuePerShare"].stringValue();
    // Fatal on a mismatch, because the next check cuts off exactly the six characters of "Model!"
    // to get the address.
    ASSERT_EQ(cell.rfind("Model!", 0), 0u) << cell;
    // Read from the cell on the new sheet, so the formulas of the model themselves have to arrive
    // at the command's figure.
    EXPECT_NEAR(s.value(cell.substr(6), 2).asNumber(), 20.625, 1e-9);
    EXPECT_EQ(m["written"].stringValue()->rfind("Model!B2:", 0), 0u);
    s.run("edit.undo", json("{}"));
    // The change count does not go back on undo; it rises once for the run and once for the undo.
    // The sheet count below is what shows that the new sheet is gone too.
    EXPECT_EQ(s.trace().changeCount, before.changeCount + 2);  // the run and its undo
    EXPECT_EQ(s.book->read([](const WorkbookAccess& a) { return a.workbook.sheets.size(); }), 2u);
}

// B1 price, B2 units, B3 = B1*B2: two scenarios compared on a copy, then one applied as one undo step.
TEST(AnalysisCommands, ScenariosCompareOnACopyAndApplyAsOneStep) {
    Standard s;
    s.run("range.write", json(R"({"range": "A1", "values": [["price", 10], ["units", 5], ["revenue", {"formula": "=B1*B2"}]]})"));
    // An empty request lists what the workbook stores, which is nothing yet, and compares nothing.
    const auto listed = s.run("finance.scenario", json("{}"));
    EXPECT_EQ(listed["stored"], json("[]"));
    EXPECT_EQ(listed["table"], json("[]"));
    // A fragment without outer braces, so both requests below can share it and add their own
    // members.
    const char* scenarios = R"("scenarios": [{"name": "High", "values": [{"cell": "B1", "value": 12}, {"cell": "B2", "value": 6}]},
        {"name": "Low", "values": [{"cell": "B1", "value": 8}]}])";
    const auto before = s.trace();
    const auto compared = s.run("finance.scenario", json(std::string("{") + scenarios + R"(, "resultCells": ["B3"]})"));
    EXPECT_EQ(compared["columns"], json(R"(["Current Values", "High", "Low"])"));
    EXPECT_EQ(compared["resultCells"][0]["cell"], JSONValue("Sheet1!B3"));
    // 10 × 5 = 50 for the current values, 12 × 6 = 72 for High and 8 × 5 = 40 for Low. Low starts
    // again from the workbook's own values, not from those of High.
    EXPECT_EQ(compared["resultCells"][0]["values"], json("[50, 72, 40]"));
    EXPECT_EQ(compared["changingCells"][1]["values"], json("[5, 6, 5]"));  // Low leaves B2 as it is
    EXPECT_EQ(s.trace(), before);  // the comparison ran on a copy
    EXPECT_EQ(s.value("B3").asNumber(), 50);

    // The lower-case "high" finds the scenario "High", and the answer carries the spelling of the
    // definition.
    const auto applied = s.run("finance.scenario", json(std::string("{") + scenarios + R"(, "apply": "high"})"));
    EXPECT_EQ(applied["applied"], JSONValue("High"));
    EXPECT_EQ(applied["restorePoint"]["name"], JSONValue("Before High"));
    // The restore point records what the cells held before the scenario went in, here the price of
    // 10.
    EXPECT_EQ(applied["restorePoint"]["values"][0], json(R"({"cell": "Sheet1!B1", "value": 10})"));
    EXPECT_EQ(s.value("B3").asNumber(), 72);
    // Undoing once takes back both changed cells: the revenue returns to 50, which needs the old
    // price and the old units together.
    s.run("edit.undo", json("{}"));
    EXPECT_EQ(s.value("B1").asNumber(), 10);
    EXPECT_EQ(s.value("B3").asNumber(), 50);

    const struct {
        const char* input;
        Code code;
        const char* message;
    } refusals[] = {
        {R"({"stored": ["Budget"]})", Code::notFound, "The workbook has no scenario named \u201CBudget\u201D."},
        {R"({"apply": "Nope"})", Code::notFound, "There is no scenario named \u201CNope\u201D in the request or in the workbook."},
        {R"({"scenarios": [{"name": "X", "values": [{"cell": "B1", "value": 1}]}], "resultCells": []})", Code::invalidInput,
         "$.resultCells: give the cells to compare (the workbook stores none)"},
        {R"({"scenarios": [{"name": "X", "values": [{"cell": "B1:B2", "value": 1}]}], "resultCells": ["B3"]})",
         Code::invalidRange, "\u201CB1:B2\u201D must be a single cell."},
    };
    for (const auto& c : refusals) {
        const auto e = s.error("finance.scenario", json(c.input));
        EXPECT_EQ(e.code(), c.code) << c.input << ": " << e.message();
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(AnalysisCommands, SensitivityMovesEachInputAloneOnACopy) {
    Standard s;
    // A1 is 100, B1 is 0, C1 = 2 × 100 + 0 = 200, D1 is a formula and E1 is text. Each cell serves
    // one of the cases below.
    s.run("range.write", json(R"({"range": "A1", "values": [[100, 0, {"formula": "=A1*2+B1"}, {"formula": "=A1"}, "text"]]})"));
    const auto before = s.trace();
    const auto r = s.run("finance.sensitivity", json(R"({"inputs": ["A1", "B1"], "outputCell": "C1", "zeroBaseStep": 5})"));
    EXPECT_EQ(r["baseOutput"], JSONValue(200));
    EXPECT_EQ(r["output"], JSONValue("Sheet1!C1"));
    // With no step given, A1 moves by a tenth to 90 and 110. The output then runs from 180 to 220,
    // a swing of 40.
    const auto& first = r["bars"][0];
    EXPECT_EQ(first["input"], JSONValue("Sheet1!A1"));
    EXPECT_EQ(first["lowInput"], JSONValue(90));
    EXPECT_EQ(first["outputAtHigh"], JSONValue(220));
    EXPECT_EQ(first["swing"], JSONValue(40));
    // The output swings by 40 / 200 and the input by 20 / 100, both 0.2, so their ratio is 1.
    EXPECT_NEAR(number(first["elasticity"]), 1, 1e-12);
    // A tenth of zero would not move the input at all, so a zero base moves by the absolute
    // zeroBaseStep instead: from 0 down to −5.
    EXPECT_EQ(r["bars"][1]["lowInput"], JSONValue(-5));
    EXPECT_TRUE(r["bars"][1]["elasticity"].isNull());  // a zero base has none
    EXPECT_EQ(s.trace(), before);
    EXPECT_FALSE(r.contains("written"));

    // A text cell as output is not refused; the base output is just null. A formula cell as input
    // is refused, as the next case shows.
    const auto text = s.run("finance.sensitivity", json(R"({"inputs": ["A1"], "outputCell": "E1"})"));
    EXPECT_TRUE(text["baseOutput"].isNull());
    const auto formula = s.error("finance.sensitivity", json(R"({"inputs": ["D1"], "outputCell": "C1"})"));
    EXPECT_EQ(formula.code(), Code::analysisError);
    EXPECT_EQ(formula.message(), "Invalid cell: Sheet1!D1 must contain a number, not a formula or text");
    const auto names = s.error("finance.sensitivity", json(R"({"inputs": ["A1", "B1"], "names": ["a"], "outputCell": "C1"})"));
    EXPECT_EQ(names.message(), "$.names: give one name per input");
    const auto written = s.run("finance.sensitivity", json(R"({"inputs": ["A1"], "outputCell": "C1", "output": {"cell": "A5"}})"));
    // One input fills five rows and ten columns from A5, well below the model in row 1.
    EXPECT_EQ(written["written"], JSONValue("Sheet1!A5:J9"));
    EXPECT_EQ(s.value("A5"), Value::text("Sensitivity of"));
}
