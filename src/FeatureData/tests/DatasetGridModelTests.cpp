/*
 * Checks how pages of a large table are cached, fetched in the background, dropped and turned into
 * text, first with a fake provider and then against a real engine. The model tests load a source,
 * wait until the model settles, and then set a gate on the provider, so that the next fetch blocks
 * and the model can be inspected or changed while it is pending. Fulfilling the promise lets the
 * fetch go on. The engine tests need no gate: they call the provider directly and compare its
 * pages with known rows or with a direct engine query.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "DataFixture.hpp"
#include "FeatureData/Core/DatasetGridModel.hpp"

using namespace FeatureData;
using DiduzData::DataTable;
using DiduzData::DataValue;
using FeatureDataTest::Awaited;
using FeatureDataTest::message;

namespace {

// Row r holds from + r, so a cell tells which row of the whole source it came from: numbers(20,
// 10) is page 2 at ten rows a page, with the values 20 to 29.
DataTable numbers(std::int64_t from, std::int64_t count) {
    DiduzData::DataColumn c;
    c.name = "n";
    c.declaredType = "BIGINT";
    c.storage.type = DiduzData::DataType::integer;
    for (std::int64_t i = 0; i < count; ++i) c.storage.ints.push_back(from + i);
    return DataTable({c}, static_cast<std::size_t>(count));
}

// Serves pages of numbers and records which pages were asked for; the first call can be held back.
struct RecordingProvider : PageProvider {
    std::mutex lock;
    std::vector<std::int64_t> offsets;
    // An empty shared_future means no gate. Tests set it between fetches, because page() reads it
    // without taking the lock.
    std::shared_future<void> gate;
    std::vector<DiduzData::ColumnInfo> schema(const GridSource&) override { return {{"n", DiduzData::DataType::integer, "BIGINT", true}}; }
    DataTable page(const GridQuery&, const std::vector<DiduzData::ColumnInfo>&, std::int64_t offset, std::int64_t limit) override {
        // The wait comes before the offset is noted, so a held page is missing from offsets until
        // the gate opens.
        if (gate.valid()) gate.wait();
        std::lock_guard g(lock);
        offsets.push_back(offset);
        return numbers(offset, limit);
    }
    std::int64_t count(const GridQuery&, const std::vector<DiduzData::ColumnInfo>&) override { return 1'000'000; }
};

TEST(PageCache, EvictsTheLeastRecentlyUsedPage) {
    // Ten rows a page and room for two pages, so the third insert must push one out.
    PageCache cache(10, 2);
    cache.insert(0, numbers(0, 10));
    cache.insert(1, numbers(10, 10));
    EXPECT_EQ(cache.value(3, 0), DataValue::integer(3));  // page 0 is now the most recent
    // insert returns the numbers of the pages it evicted. That is page 1, since reading row 3
    // touched page 0; without that read page 0 would be the oldest.
    EXPECT_EQ(cache.insert(2, numbers(20, 10)), std::vector<std::int64_t>{1});
    EXPECT_FALSE(cache.value(12, 0));
    // A short last page: below its end a value, past it nothing.
    cache.insert(3, numbers(30, 4));
    EXPECT_EQ(cache.value(33, 0), DataValue::integer(33));
    EXPECT_FALSE(cache.value(34, 0));
}

TEST(DatasetGridModel, LoadsTheNewestWantedPagesFirstAndDropsOldGenerations) {
    Platform::MainQueue main;
    auto model = DatasetGridModel::make(main, 10, 24);
    auto provider = std::make_shared<RecordingProvider>();
    std::promise<void> release;
    model->load(GridSource::dataset("t"), provider);
    // The load itself fetches no page: the offsets checked further down start at 100.
    model->waitUntilSettled(std::chrono::seconds(5));
    EXPECT_EQ(model->totalRows(), 1'000'000);
    provider->gate = release.get_future().share();
    model->prefetch(100, 210);  // pages 10 ... 20
    // Page 10 is held at the gate. Of the ten others only the last four remain wanted; pages 11 to
    // 16 have been given up.
    EXPECT_EQ(model->inFlight(), 10);
    EXPECT_EQ(model->wanted(), (std::vector<std::int64_t>{17, 18, 19, 20}));
    release.set_value();
    model->waitUntilSettled(std::chrono::seconds(5));
    // Offsets are page numbers times ten. Page 10 was already under way and ends first, then the
    // waiting pages go from the highest down.
    EXPECT_EQ(provider->offsets, (std::vector<std::int64_t>{100, 200, 190, 180, 170}));
    EXPECT_EQ(model->pagesFetched(), 5);
    // A page that arrives after a sort change is dropped.
    std::promise<void> hold;
    provider->gate = hold.get_future().share();
    // Reading a row that is not cached asks for its page, here page 50, which then waits at the
    // gate while the sort changes.
    model->value(500, 0);
    model->setSort({{"n", false, {}}});
    hold.set_value();
    model->waitUntilSettled(std::chrono::seconds(5));
    EXPECT_EQ(model->cachedPageCount(), 0u);
    // A dropped page does not count as fetched, so the number stays at five.
    EXPECT_EQ(model->pagesFetched(), 5);
}

TEST(DatasetGridModel, TextOfRowsTakesItsQueryAtTheStartAndStopsWhenTheGridChanges) {
    DataTable t = numbers(1, 2);
    DiduzData::DataColumn b;
    b.name = "b";
    b.storage.type = DiduzData::DataType::string;
    b.storage.texts.push_back("x\ty");
    b.storage.texts.push_back("");
    b.valid = std::vector<std::uint8_t>{1, 0};
    t.columns.push_back(b);
    // The list picks columns by index and sets their order: b (1), then n (0), while 5 names no
    // column and is skipped. The tab inside the first text becomes a space, since it would
    // otherwise start a new cell, and the null is written as nothing.
    EXPECT_EQ(DatasetGridModel::tsv(t, std::vector<std::int64_t>{1, 5, 0}, true), "b\tn\nx y\t1\n\t2");

    Platform::MainQueue main;
    auto model = DatasetGridModel::make(main, 10, 24);
    auto provider = std::make_shared<RecordingProvider>();
    model->load(GridSource::dataset("t"), provider);
    model->waitUntilSettled(std::chrono::seconds(5));
    Awaited<std::string> alternate;
    // Row ranges are half-open, so {2, 3} is row 2 alone.
    model->copyText({{0, 1}, {2, 3}, {4, 5}}, std::nullopt, false, alternate.done());
    main.runUntil([&] { return alternate.result.has_value(); }, std::chrono::seconds(5));
    ASSERT_TRUE(*alternate.result);
    EXPECT_EQ(**alternate.result, "0\n2\n4");
    std::promise<void> hold;
    provider->gate = hold.get_future().share();
    Awaited<std::string> changed;
    model->copyText({{0, 100}}, std::nullopt, true, changed.done());
    // The copy is still held when the sort changes. Going on could mix rows of two orders, so the
    // whole copy fails instead.
    model->toggleSort("n", false);
    hold.set_value();
    main.runUntil([&] { return changed.result.has_value(); }, std::chrono::seconds(5));
    ASSERT_FALSE(*changed.result);
    EXPECT_EQ(message(changed.result->error()), "The grid changed while the rows were being copied. Nothing was copied.");
}

// DuckDB gives a GROUP BY, DISTINCT or JOIN result in another order on every run; the pages of such a
// source must still cover every row once.
TEST(EnginePageProvider, PagesOfUnorderedResultsNeitherRepeatNorMissRows) {
    auto engine = DiduzData::DataEngine::open();
    // n is unique and runs from 0 to 999,999, so each source gives one row per n, and n can index
    // the seen table.
    engine->execute("CREATE TABLE t AS SELECT range AS n, range % 1000 AS g FROM range(1000000)");
    const std::vector<std::string> sources = {
        "SELECT n, count(*) AS c FROM t GROUP BY n",
        "SELECT DISTINCT n FROM t",
        "SELECT a.n FROM t a JOIN t b ON a.n = b.n",
    };
    for (const auto& sql : sources) {
        SCOPED_TRACE(sql);
        EnginePageProvider provider(engine);
        GridQuery q{GridSource::sql(sql), {}, {}};
        const auto schema = provider.schema(q.source);
        ASSERT_EQ(provider.count(q, schema), 1'000'000);
        std::vector<std::uint8_t> seen(1'000'000, 0);
        std::int64_t rows = 0;
        for (std::int64_t offset = 0; offset < 1'000'000; offset += 125'000) {
            const DataTable page = provider.page(q, schema, offset, 125'000);
            for (std::size_t r = 0; r < page.rowCount; ++r) {
                const auto n = page.value(r, 0).intValue();
                // A repeat stops the test here. Without repeats, the full million counted after
                // the loop proves that no row is missing.
                ASSERT_EQ(seen[static_cast<std::size_t>(n)], 0) << "row " << n << " came twice";
                seen[static_cast<std::size_t>(n)] = 1;
                ++rows;
            }
        }
        EXPECT_EQ(rows, 1'000'000);
        provider.release();
        EXPECT_TRUE(engine->datasets(false, true).size() == 1u);  // only t: the relation is gone
    }
}

TEST(EnginePageProvider, SortedAndFilteredDatasetsPageInTheirOrder) {
    auto engine = DiduzData::DataEngine::open();
    engine->execute("CREATE TABLE t AS SELECT range AS n, CASE WHEN range % 7 = 0 THEN NULL ELSE 'v' || range END AS s "
                    "FROM range(10000)");
    EnginePageProvider provider(engine);
    GridQuery q{GridSource::dataset("t"), {{"n", false, {}}}, {ColumnFilter("s", ColumnFilter::Kind::isNotNull)}};
    const auto schema = provider.schema(q.source);
    // The multiples of 7 below 10,000 run from 0 to 9996, which makes 1428 + 1 = 1429 nulls for
    // the filter to take out and leaves 8571 rows.
    EXPECT_EQ(provider.count(q, schema), 10000 - 1429);
    // 9999 % 7 is 3, so the highest n passes the filter and leads the descending order.
    EXPECT_EQ(provider.page(q, schema, 0, 1).value(0, 0), DataValue::integer(9999));
    // Past the first pages the rows come from the relation made for this query, in the same order.
    const auto far = provider.page(q, schema, 5000, 2);
    // n is unique, so the order has no ties and both ways must give the same two rows at offset
    // 5000.
    const auto direct = engine->preview("t", 5000, 2, q.sort, q.filterGroup(schema));
    EXPECT_EQ(far.value(0, 0), direct.value(0, 0));
    EXPECT_EQ(far.value(1, 0), direct.value(1, 0));
}

}  // namespace
