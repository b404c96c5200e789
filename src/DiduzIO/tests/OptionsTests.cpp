/*
 * Pins the default values and small decision rules of the load and save option types, so a changed
 * default or string spelling fails here. The load side covers limits, the memory-based budget
 * estimate and a cancellation token shared between threads. The result tests reuse one LoadResult,
 * changing its format and hazard step by step, so the order of those assignments matters. The save
 * side checks defaults and the conversion between enum values and their strings.
 */
#include <gtest/gtest.h>

#include <thread>

#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/SaveOptions.hpp"

using namespace DiduzIO;

TEST(LoadOptionsTest, Defaults) {
    LoadOptions o;
    EXPECT_EQ(o.zipLimits.maxEntries, 100'000);
    EXPECT_EQ(o.zipLimits.maxEntrySize, 1'073'741'824);
    // This limit is 2^32, one more than an unsigned 32-bit integer can hold, so the field needs a
    // wider type. It equals four entries at the per-entry limit of 1 GiB.
    EXPECT_EQ(o.zipLimits.maxTotalSize, 4'294'967'296);
    EXPECT_EQ(o.zipLimits.maxCompressionRatio, 500.0);
    EXPECT_EQ(o.budget, LoadBudget());
    EXPECT_EQ(o.budget.maxCells, 25'000'000);
    EXPECT_EQ(o.budget.maxCellTextBytes, 33'554'432);
    EXPECT_FALSE(o.cancellation);
    EXPECT_TRUE(o.functionRegistry);
    EXPECT_FALSE(o.strictIntegrity);
    EXPECT_TRUE(o.preserveUnmodeledParts);
    EXPECT_TRUE(o.csv.inferTypes && o.csv.keepLeadingZeros);
    EXPECT_FALSE(o.csv.delimiter || o.csv.encoding || o.csv.decimalComma);
    EXPECT_EQ(o.csv.maxRows, 1'048'576);
    EXPECT_EQ(o.csv.maxColumns, 16'384);
    EXPECT_TRUE(o.json.headerRow);

    LoadOptions changed;
    // The setter must write through to the budget and leave its other fields at their defaults,
    // which is why the whole budget is compared.
    changed.setMaxCells(1000);
    LoadBudget expected;
    expected.maxCells = 1000;
    EXPECT_EQ(changed.budget, expected);
    EXPECT_EQ(changed.maxCells(), 1000);
}

TEST(LoadBudgetTest, DefaultEstimateFromPhysicalMemory) {
    constexpr std::int64_t GiB = 1'073'741'824;
    // The expected values fit a quarter of physical memory, held between 2 and 4 GiB: 12 gives 3,
    // 4 would give 1 but is raised to 2, and 64 would give 16 but is cut to 4.
    EXPECT_EQ(LoadBudget::estimatedBytes(12 * GiB), 3 * GiB);
    EXPECT_EQ(LoadBudget::estimatedBytes(8 * GiB), 2 * GiB);
    EXPECT_EQ(LoadBudget::estimatedBytes(4 * GiB), 2 * GiB);
    EXPECT_EQ(LoadBudget::estimatedBytes(16 * GiB), 4 * GiB);
    EXPECT_EQ(LoadBudget::estimatedBytes(64 * GiB), 4 * GiB);
    // The result depends on the machine running the test, so only the range can be checked.
    std::int64_t d = LoadBudget::defaultEstimatedBytes();
    EXPECT_TRUE(d >= 2 * GiB && d <= 4 * GiB);
    EXPECT_EQ(LoadBudget::unlimited().maxCells, INT64_MAX);
    EXPECT_TRUE(std::isinf(LoadBudget::unlimited().maxExpansionRatio));
}

TEST(LoadCancellationTest, StaysCancelledAcrossThreads) {
    auto token = std::make_shared<LoadCancellation>();
    EXPECT_FALSE(token->isCancelled());
    // Capturing the shared pointer by value makes the thread a co-owner of the token. The second
    // cancel shows that repeating the call does not toggle the state back.
    std::thread t([token] {
        token->cancel();
        token->cancel();
    });
    // Joining first guarantees that both cancel calls have finished before the state is read.
    t.join();
    EXPECT_TRUE(token->isCancelled());
}

TEST(LoadResultTest, OpenReportAndSaveInPlace) {
    LoadResult r(std::make_shared<DiduzCore::Workbook>(), {});
    r.format = FileFormat::csv;
    EXPECT_FALSE(r.canSaveInPlace());
    EXPECT_EQ(r.openReport("a.csv").title, "Imported from a.csv");
    EXPECT_EQ(r.openReport("a.csv").message,
              "The file was converted into a Zelk Vedur workbook. The original file is untouched.");
    r.format = FileFormat::zelksheet;
    EXPECT_TRUE(r.canSaveInPlace());
    EXPECT_EQ(r.openReport("b").title, "Opened b");
    // The format is still zelksheet, so this shows that a hazard alone is enough to block saving
    // in place.
    r.saveInPlaceHazard = SaveInPlaceHazard::damaged({});
    EXPECT_FALSE(r.canSaveInPlace());
    EXPECT_EQ(r.openReport("b").title, "Recovered copy of b");
    // The first number is the file's format and the second the newest one readable here, as the
    // message below spells out.
    r.saveInPlaceHazard = SaveInPlaceHazard::newerVersion(7, 3);
    auto report = r.openReport("b");
    EXPECT_EQ(report.title, "Copy of b");
    EXPECT_NE(report.message.find("(format 7; this version reads format 3)"), std::string::npos);
    // With no format assigned, the report falls back to the import wording.
    LoadResult none(std::make_shared<DiduzCore::Workbook>(), {});
    EXPECT_EQ(none.openReport("x").title, "Imported from x");
    EXPECT_EQ(LoadResult::maxListedCells, 10'000);
}

TEST(SaveOptionsTest, DefaultsAndRawValues) {
    SaveOptions o;
    EXPECT_EQ(o.csv.delimiter, ",");
    EXPECT_EQ(o.csv.lineEnding, CSVWriteOptions::LineEnding::crlf);
    EXPECT_EQ(o.csv.encoding, TextEncoding::utf8);
    EXPECT_FALSE(o.csv.sheetIndex);
    EXPECT_EQ(o.csv.values, CSVWriteOptions::Values::raw);
    EXPECT_EQ(o.csv.formulaText, CSVWriteOptions::FormulaText::keep);
    EXPECT_EQ(o.csv.quoting, CSVWriteOptions::Quoting::minimal);
    EXPECT_EQ(o.json.shape, JSONWriteOptions::Shape::objects);
    EXPECT_TRUE(o.json.datesAsISO8601);
    EXPECT_FALSE(o.json.prettyPrinted);
    EXPECT_EQ(o.native.appVersion, "1.0");
    EXPECT_EQ(o.native.compressionLevel, 6);
    EXPECT_FALSE(o.native.preview);
    EXPECT_FALSE(o.native.allowReplacingNewerVersion);
    EXPECT_EQ(o.applicationName, "Zelk Vedur");

    EXPECT_EQ(fromString<CSVWriteOptions::LineEnding>("crlf"), CSVWriteOptions::LineEnding::crlf);
    // Matching is case-sensitive, and an unknown string gives an empty result instead of a default
    // value.
    EXPECT_FALSE(fromString<CSVWriteOptions::LineEnding>("CRLF"));
    EXPECT_EQ(fromString<CSVWriteOptions::Quoting>("nonNumeric"), CSVWriteOptions::Quoting::nonNumeric);
    EXPECT_EQ(fromString<CSVWriteOptions::Values>("asDisplayed"), CSVWriteOptions::Values::asDisplayed);
    EXPECT_EQ(fromString<CSVWriteOptions::FormulaText>("neutralize"),
              CSVWriteOptions::FormulaText::neutralize);
    EXPECT_EQ(fromString<JSONWriteOptions::Shape>("arrays"), JSONWriteOptions::Shape::arrays);
    // A quoting value is covered by this round trip only if it is listed in allQuotings.
    for (auto q : allQuotings) EXPECT_EQ(fromString<CSVWriteOptions::Quoting>(toString(q)), q);
}
