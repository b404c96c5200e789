/*
 * Runs a data workspace through a workbook's life: importing files, rebuilding datasets from
 * recipes stored in the workbook, cancelling queued work, writing query rows into sheets and
 * browsing a dataset. Work is started by calls that return before the outcome is known; it lands
 * in an Awaited, or in a flag captured by reference, and the fixture's wait or until holds the
 * test until then. Recipes live in the workbook's attachments, so a test that needs stored
 * datasets has to save its catalog there before it opens the workspace. Failures are checked
 * through their messages and through the state they leave in statuses, catalog and attachments.
 */
#include <gtest/gtest.h>

#include "DataFixture.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureData/Core/DatasetBrowser.hpp"
#include "FeatureData/Core/SheetWriter.hpp"
#include "FeatureData/DataAutomation.hpp"

using namespace FeatureData;
using FeatureDataTest::Awaited;
using FeatureDataTest::DataFixture;
using FeatureDataTest::message;

namespace {

// Uses at(), which throws for a name that has no status, so callers that cannot be sure of the
// entry test contains() first.
DatasetStatus::Kind statusOf(DataWorkspace& ws, const std::string& name) { return ws.statuses.at(name).kind; }

TEST(DataWorkspace, ImportRecordsARecipeAndAReceivedWorkbookWaitsForApproval) {
    std::shared_ptr<DiduzCore::Workbook> saved;
    std::filesystem::path csv;
    {
        DataFixture f;
        csv = f.file("sales.csv", "region,amount\nNorth,10\nSouth,20\n");
        auto ws = f.workspace();
        Awaited<DiduzData::DatasetInfo> a;
        ws->importFile({csv, "sales", DiduzData::DataFileFormat::csv, {}, false}, a.done());
        // The streamed message is evaluated only when the assertion fails, so error() is not asked
        // of a successful result. The same pattern is used throughout.
        ASSERT_TRUE(f.wait(a)) << message(a.result->error());
        // The header line is not a row: three lines in the file give 2.
        EXPECT_EQ(ws->rowCount("sales"), 2);
        EXPECT_TRUE(f.session->workbook().attachments.contains("data/datasets.json"));
        saved = f.session->workbook().clone();
        // The same workbook reopened on another computer: nothing approved there (once this one's record
        // of its own approval is written).
        LinkedDataTrust::flush();
        std::filesystem::remove_all(f.support.path / "Data");
        DataFixture g(saved);
        std::filesystem::copy(csv, g.files.path / "sales.csv");
        auto other = g.workspace();
        EXPECT_FALSE(other->linkedDataApproved);
        EXPECT_EQ(statusOf(*other, "sales"), DatasetStatus::Kind::needsApproval);
        ASSERT_EQ(other->pendingLinkedData().size(), 1u);
        // Without this wait the next check could pass merely because a read was still queued.
        other->waitUntilIdle(std::chrono::seconds(5));
        EXPECT_FALSE(other->engineIfOpen());  // the file was not read: no engine even opened
        // An unapproved dataset has a status but no info, so code that lists datasets must cope
        // with null here.
        EXPECT_EQ(other->info("sales"), nullptr);
        bool approved = false;
        other->approveLinkedData([&] { approved = true; });
        // The callback comes after the import, not just after the approval is noted: the status is
        // expected to be ready, with its rows counted, as soon as the flag is set.
        g.until([&] { return approved; });
        EXPECT_EQ(statusOf(*other, "sales"), DatasetStatus::Kind::ready);
        EXPECT_EQ(other->rowCount("sales"), 2);
        EXPECT_TRUE(other->pendingLinkedData().empty());

        // Another file imported after the approval: the workbook, saved with both recipes, opens approved
        // on this computer again.
        const auto costs = g.file("costs.csv", "item,cost\nA,1\n");
        Awaited<DiduzData::DatasetInfo> b;
        other->importFile({costs, "costs", DiduzData::DataFileFormat::csv, {}, false}, b.done());
        ASSERT_TRUE(g.wait(b)) << message(b.result->error());
        LinkedDataTrust::flush();
        // The clone carries both recipes. The support folder is switched back to g's before
        // workspace() is called, because the approval is looked up when the workspace opens.
        DataFixture h(g.session->workbook().clone());
        ::setenv("ZELK_DIDUZ_SUPPORT_DIR", g.support.path.c_str(), 1);  // this computer's approvals
        auto reopened = h.workspace();
        EXPECT_TRUE(reopened->linkedDataApproved);
        EXPECT_TRUE(reopened->pendingLinkedData().empty());
        // An approved recipe goes straight to loading on opening, where the unapproved one above
        // stopped at needsApproval.
        EXPECT_EQ(statusOf(*reopened, "costs"), DatasetStatus::Kind::loading);
        h.until([&] { return statusOf(*reopened, "costs") != DatasetStatus::Kind::loading; });
        EXPECT_EQ(statusOf(*reopened, "costs"), DatasetStatus::Kind::ready);
        EXPECT_EQ(reopened->rowCount("costs"), 1);
    }
}

TEST(DataWorkspace, StoredRangesAreCheckedBeforeTheyDriveAnImport) {
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
    const auto id = wb->sheets[0]->id();
    DataFixture f(wb);
    f.put("A1", "name");
    f.put("B1", "n");
    f.put("A2", "x");
    f.put("B2", "1");
    // One stored range with the status its rebuild must end in. The dates are column indexes, and
    // one beyond the range's columns must fail the dataset.
    struct Case {
        std::string name;
        DiduzCore::RangeRef range;
        std::vector<std::int64_t> dates;
        DatasetStatus::Kind expected;
    };
    const std::vector<Case> cases = {
        // The whole sheet is cut back to the two used rows: 4 cells, not 1.7e10.
        {"whole", DiduzCore::RangeRef(0, 0, 1'048'575, 16'383), {}, DatasetStatus::Kind::ready},
        {"dates outside", DiduzCore::RangeRef(0, 0, 1, 1), {5}, DatasetStatus::Kind::failed},
        {"negative", DiduzCore::RangeRef::raw(-1, 0, 1, 1), {}, DatasetStatus::Kind::failed},
    };
    DatasetCatalog catalog;
    for (const auto& c : cases) {
        DatasetDescriptor d;
        d.name = c.name;
        d.origin = DatasetDescriptor::Range{id, c.range, true, c.dates};
        catalog.datasets.push_back(d);
    }
    // Saved before the workspace opens, since opening is what turns the stored recipes into
    // datasets.
    catalog.save(f.session->workbook());
    auto ws = f.workspace();
    f.until([&] { return std::all_of(cases.begin(), cases.end(), [&](const Case& c) {
        // The contains() check has to come first, as statusOf throws for a dataset that has no
        // status yet.
        return ws->statuses.contains(c.name) && statusOf(*ws, c.name) != DatasetStatus::Kind::loading; }); });
    ws->waitUntilIdle(std::chrono::seconds(5));
    for (const auto& c : cases) EXPECT_EQ(statusOf(*ws, c.name), c.expected) << c.name;
    // Two used rows, the first taken as the header, leave 1 data row.
    EXPECT_EQ(ws->rowCount("whole"), 1);
}

// A workbook's stored ranges are rebuilt when its data side first opens; an item the engine's queue is
// busy with then (here one asked for right away) delays the rebuild, and fails none of them.
TEST(DataWorkspace, StoredRangesWaitForTheQueueToEmpty) {
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"});
    const auto id = wb->sheets[0]->id();
    DataFixture f(wb);
    f.put("A1", "name");
    f.put("A2", "x");
    f.put("A3", "y");
    DatasetCatalog catalog;
    for (const std::string name : {"first", "second"}) {
        DatasetDescriptor d;
        d.name = name;
        // Rows 0 to 2 of column 0 are A1:A3; with A1 as the header, each dataset ends up with 2
        // rows.
        d.origin = DatasetDescriptor::Range{id, DiduzCore::RangeRef(0, 0, 2, 0), true, {}};
        catalog.datasets.push_back(d);
    }
    catalog.save(f.session->workbook());
    auto ws = f.workspace();
    Awaited<int> busy;
    ws->run<int>("busy", [](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
        return static_cast<int>(e.query("SELECT count(*) FROM range(1000)").value(0, 0).intValue());
    }, busy.done());
    f.until([&] { return statusOf(*ws, "first") != DatasetStatus::Kind::loading && statusOf(*ws, "second") != DatasetStatus::Kind::loading; });
    ws->waitUntilIdle(std::chrono::seconds(5));
    // Two levels are checked: the outer one says the item finished, the inner one that it finished
    // without an error. The count itself is not compared.
    ASSERT_TRUE(busy.result && *busy.result);
    for (const std::string name : {"first", "second"}) {
        EXPECT_EQ(statusOf(*ws, name), DatasetStatus::Kind::ready) << name;
        EXPECT_EQ(ws->rowCount(name), 2) << name;
    }
}

TEST(DataWorkspace, CancelStopsItsOwnItemOnly) {
    DataFixture f;
    auto ws = f.workspace();
    Awaited<int> slow, queued, next;
    // Atomic because the item sets it while the test polls it.
    std::atomic<bool> started{false};
    const auto slowID = ws->run<int>("slow", [&](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
        started = true;
        // Counting five billion rows keeps the item running long enough to be cancelled in the
        // middle of its query.
        e.query("SELECT count(*) FROM range(5000000000) a");
        return 1;
    }, slow.done());
    const auto queuedID = ws->run<int>("queued", [](DiduzData::DataEngine&, const Platform::CancellationToken&) { return 2; },
                                       queued.done());
    ws->run<int>("next", [](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
        return static_cast<int>(e.query("SELECT 3").value(0, 0).intValue());
    }, next.done());
    // Waiting items count as activities too, not just the running one.
    EXPECT_EQ(ws->activities.size(), 3u);
    ws->cancel(queuedID);  // dropped when its turn comes; the running one goes on
    f.until([&] { return started.load(); });
    // Gives a cancel that hit the wrong item time to show: the slow query would have ended by the
    // next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(slow.result.has_value());
    ws->cancel(slowID);
    // The last item in the queue is awaited, so the results of the two before it are in place when
    // they are dereferenced below.
    f.until([&] { return next.result.has_value(); });
    // A cancelled item still reports back, with an error in place of a value, so its caller is not
    // left waiting.
    EXPECT_FALSE(*slow.result);
    EXPECT_FALSE(*queued.result);
    ASSERT_TRUE(*next.result);  // the item after them was not hit by either cancel
    EXPECT_EQ(**next.result, 3);
    EXPECT_TRUE(ws->activities.empty());
}

TEST(DataWorkspace, InsertsRespectTheGridAndTheBudgetAndTheirSheet) {
    // 1,048,575 data rows plus the header fill the sheet's 1,048,576 rows exactly, so one more no
    // longer fits. The 2,097,152 cells are above the 2,000,000 budget, yet fits() holds: it judges
    // the grid alone.
    MaterializePlan plan{1'048'575, 2, true, {0, 0}, 2'000'000};
    EXPECT_TRUE(plan.fits());
    plan.dataRows += 1;
    EXPECT_FALSE(plan.fits());
    plan = {300'000, 7, true, {0, 0}, 2'000'000};
    // 2,000,000 cells over 7 columns give 285,714 whole rows, and the header takes one of them.
    EXPECT_EQ(plan.affordableDataRows(), 285'713);
    // From zero-based row 1,048,570 only 6 rows are left for 10. The refusal names the anchor as
    // the user sees it: column 2 is C and the row number is one higher.
    plan = {10, 20, false, {1'048'570, 2}, 2'000'000};
    EXPECT_NE(plan.refusal()->find("C1048571"), std::string::npos);

    DataFixture f(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"One", "Two"}));
    auto ws = f.workspace();
    const auto one = f.session->workbook().sheets[0]->id();
    Awaited<SheetWriter::Written> a;
    // The destination is tied to a sheet id rather than to the active sheet, which is why the
    // switch below must not redirect the rows.
    ws->materialize("SELECT * FROM range(3) r(n)", MaterializeDestination::cell({0, 0}, one), true, "Insert Data", std::nullopt,
                    a.done());
    f.session->activateSheet(1);  // the user moves on while the rows are fetched
    ASSERT_TRUE(f.wait(a)) << message(a.result->error());
    EXPECT_EQ((*a.result)->sheet, 0);
    EXPECT_EQ(f.shown("A1", 0), "n");
    // The header n is in A1 and the values 0, 1 and 2 follow in A2 to A4.
    EXPECT_EQ(f.shown("A4", 0), "2");
    EXPECT_EQ(f.shown("A1", 1), "");
    // More rows than fit below the anchor: refused with the full size, nothing written.
    Awaited<SheetWriter::Written> b;
    ws->materialize("SELECT * FROM range(20) r(n)", MaterializeDestination::cell({1'048'570, 0}, one), true, "Insert Data",
                    std::nullopt, b.done());
    ASSERT_FALSE(f.wait(b));
    // 21 is the 20 rows plus their header, against the 6 rows left from the anchor down.
    EXPECT_NE(message(b.result->error()).find("21"), std::string::npos) << message(b.result->error());
    // The target sheet was deleted while the rows were fetched.
    Awaited<SheetWriter::Written> c;
    const auto two = f.session->workbook().sheets[1]->id();
    ws->materialize("SELECT 1 AS x", MaterializeDestination::cell({0, 0}, two), true, "Insert Data", std::nullopt, c.done());
    // Removed before the wait, so the rows come back to an id that no longer matches a sheet.
    f.session->removeSheet(1);
    ASSERT_FALSE(f.wait(c));
    EXPECT_EQ(message(c.result->error()), "The worksheet the rows were meant for no longer exists.");
}

TEST(DataWorkspace, EntriesSortNaturallyAndShowStatuses) {
    DataFixture f;
    auto ws = f.workspace();
    for (const std::string name : {"Sales 10", "beta", "Sales 2", "Alpha"}) {
        Awaited<DiduzData::DatasetInfo> a;
        ws->createDataset(name, "SELECT 1 AS x", std::nullopt, a.done());
        ASSERT_TRUE(f.wait(a));
    }
    ws->waitUntilIdle(std::chrono::seconds(5));
    std::vector<std::string> names;
    for (const auto& e : ws->entries()) names.push_back(e.name);
    // Case is ignored, which puts beta between Alpha and Sales, and digits compare as numbers,
    // which puts 2 before 10.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Sales 2", "Sales 10"}));
    Awaited<void> r;
    // Names clash regardless of case: BETA is refused because beta exists, and the message quotes
    // the name as it was typed.
    ws->rename("Alpha", "BETA", r.done());
    ASSERT_FALSE(f.wait(r));
    EXPECT_EQ(message(r.result->error()), "A dataset named \u201CBETA\u201D already exists.");
}

TEST(DataAutomation, ShowsADatasetFilteredAndSaysWhenItSettled) {
    DataFixture f;
    auto ws = f.workspace();
    Awaited<DiduzData::DatasetInfo> a;
    ws->createDataset("n", "SELECT range AS x FROM range(5000)", std::nullopt, a.done());
    ASSERT_TRUE(f.wait(a));
    // Sorted descending and filtered to at most 999, the values 0 to 4999 shrink to 1000 rows that
    // begin with 999.
    DataAutomation::showDataset("n", *f.session, {{"x", false, std::nullopt}}, {ColumnFilter("x", ColumnFilter::Kind::range, "", "999")});
    EXPECT_EQ(f.session->studioPane.get(), std::optional<std::string>("data"));
    EXPECT_FALSE(DataAutomation::isSettled(*f.session));
    f.until([&] {
        // The cell is read on every poll, as a view drawing the grid would do, so that the first
        // page is asked for.
        DatasetBrowser::of(*f.session)->grid()->value(0, 0);
        return DataAutomation::isSettled(*f.session);
    });
    EXPECT_EQ(DatasetBrowser::of(*f.session)->grid()->totalRows(), 1000);
    EXPECT_EQ(DatasetBrowser::of(*f.session)->grid()->value(0, 0), DiduzData::DataValue::integer(999));
    EXPECT_FALSE(DataAutomation::fetchPage(0, *f.session).has_value());  // cached: no fetch
    EXPECT_TRUE(DataAutomation::fetchPage(900, *f.session).has_value());
    // Two fetches were timed, the grid's first page and the one for 900; the cached request adds
    // no entry.
    EXPECT_EQ(DataAutomation::pageLatencies(*f.session).size(), 2u);
}

TEST(DataWorkspace, BadInputGetsAMessageAndLeavesNothingBehind) {
    DataFixture f;
    auto ws = f.workspace();
    Awaited<DiduzData::DatasetInfo> sql, notData, missing;
    ws->createDataset("broken", "SELEC 1", std::nullopt, sql.done());
    ws->importFile({f.file("notes.parquet", "this is not a parquet file"), "notes", DiduzData::DataFileFormat::parquet, {}, false},
                   notData.done());
    ws->importFile({f.files.path / "gone.csv", "gone", DiduzData::DataFileFormat::csv, {}, false}, missing.done());
    // All three were started before the first wait, so each must fail by itself without holding up
    // those behind it.
    for (auto* a : {&sql, &notData, &missing}) {
        ASSERT_FALSE(f.wait(*a));
        EXPECT_FALSE(message(a->result->error()).empty());
    }
    EXPECT_NE(message(missing.result->error()).find("gone.csv"), std::string::npos) << message(missing.result->error());
    ws->waitUntilIdle(std::chrono::seconds(5));
    // A failed dataset must leave no recipe either, or the next opening of the workbook would try
    // to rebuild it.
    EXPECT_TRUE(ws->catalog.datasets.empty());
    EXPECT_TRUE(ws->statuses.empty());
    EXPECT_TRUE(ws->datasets.empty());
    EXPECT_FALSE(f.session->workbook().attachments.contains("data/datasets.json"));
}

}  // namespace
