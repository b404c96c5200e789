#include <gtest/gtest.h>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/tests/IOTestSupport.hpp"

using namespace DiduzIO;
using DiduzIO::Testing::caught;

TEST(LoadMeterTest, CellLimit) {
    LoadBudget b;
    b.maxCells = 10;
    LoadMeter m(b, 0);
    for (int i = 0; i < 10; ++i) m.addCells(1, LoadBudget::bytesPerValueCell);
    auto e = caught([&] { m.addCells(1, LoadBudget::bytesPerValueCell); });
    EXPECT_EQ(e.limit(), LoadLimit::cells);
    EXPECT_EQ(e.message(),
              "The file has more than 10 cells, which is more than a spreadsheet can hold in memory. Import "
              "it with "
              "the data engine (as a data table) instead of opening it as a spreadsheet.");
    EXPECT_EQ(m.cells(), 10);
    EXPECT_EQ(m.estimatedBytes(), 2000);
    // an overflowing count is refused, never wrapped
    EXPECT_THROW(m.addCells(INT64_MAX, 1), DiduzIOError);
    EXPECT_EQ(m.cells(), 10);
}

TEST(LoadMeterTest, MemoryBeforeExpansionAndTheAllowance) {
    LoadBudget b = LoadBudget::unlimited();
    b.maxEstimatedBytes = 4'294'967'296;
    b.expansionAllowanceBytes = 1'073'741'824;
    b.maxExpansionRatio = 1000;
    {
        LoadMeter m(b, 0);  // no size: no expansion test
        m.addBytes(3'000'000'000);
        EXPECT_EQ(m.estimatedBytes(), 3'000'000'000);
    }
    {
        LoadMeter m(b, 2000);
        m.addBytes(1'073'741'824);  // at the allowance: accepted
        auto e = caught([&] { m.addBytes(1); });
        EXPECT_EQ(e.limit(), LoadLimit::expansion);
        EXPECT_EQ(
            e.message(),
            "The file is only 1 KB on disk but unfolds into more than 1.0 GB of cells (repeated or highly "
            "compressed content). It was not opened.");
    }
    {
        LoadMeter m(b, 2000);
        auto e = caught([&] { m.addBytes(5'000'000'000); });
        EXPECT_EQ(e.limit(), LoadLimit::memory);
        EXPECT_EQ(e.message(),
                  "The file needs more than 4.0 GB of memory once opened. Import it with the data engine (as "
                  "a data "
                  "table) instead of opening it as a spreadsheet.");
    }
    {
        LoadMeter m(LoadBudget::unlimited(), 0);
        m.addBytes(INT64_MAX);
        m.addBytes(INT64_MAX);  // saturates
        EXPECT_EQ(m.estimatedBytes(), INT64_MAX);
    }
}

// The charges below every limit skip the tests; each limit still fires at exactly the byte where
// the full tests say so, whichever of the allowance and the ratio is the larger.
TEST(LoadMeterTest, LimitsFireAtTheirExactBoundary) {
    struct Case {
        std::int64_t maxBytes, allowance;
        double ratio;
        std::int64_t sourceBytes, lastAccepted;
        LoadLimit limit;
    };
    const Case cases[] = {
        {1'000'000, 0, 1000, 500, 500'000, LoadLimit::expansion},        // ratio over the allowance
        {1'000'000, 700'000, 1000, 500, 700'000, LoadLimit::expansion},  // allowance over the ratio
        {1'000'000, 0, 100.5, 3, 301, LoadLimit::expansion},             // a fractional product
        {1'000'000, 0, 1000, 5'000, 1'000'000, LoadLimit::memory},       // memory first
        {1'000'000, 0, 1000, 0, 1'000'000, LoadLimit::memory},           // no size, no ratio
        {1'000'000, -5, 1000, 1, 1'000, LoadLimit::expansion},           // a negative allowance
    };
    for (const Case& c : cases) {
        LoadBudget b = LoadBudget::unlimited();
        b.maxEstimatedBytes = c.maxBytes;
        b.expansionAllowanceBytes = c.allowance;
        b.maxExpansionRatio = c.ratio;
        LoadMeter m(b, c.sourceBytes);
        m.addBytes(c.lastAccepted - 200);
        m.addCells(1, LoadBudget::bytesPerValueCell);
        EXPECT_EQ(m.estimatedBytes(), c.lastAccepted);
        EXPECT_EQ(caught([&] { m.addCellText(16); }).limit(), c.limit) << c.lastAccepted;
    }
}

TEST(LoadMeterTest, CellTextAndRepeatedText) {
    LoadMeter m(LoadBudget(), 0);
    m.addCellText(15);
    EXPECT_EQ(m.estimatedBytes(), 0);
    m.addCellText(16);
    EXPECT_EQ(m.estimatedBytes(), 16);
    m.addCellText(33'554'432);
    auto e = caught([&] { m.addCellText(33'554'433); });
    EXPECT_EQ(e.limit(), LoadLimit::cellText);
    EXPECT_EQ(e.message(), "A cell holds more than 32 MB of text.");
    m.addRepeatedText(67'108'864);
    auto r = caught([&] { m.addRepeatedText(1); });
    EXPECT_EQ(r.message(), "The file declares more than 64 MB of repeated spaces. It was not opened.");
}

TEST(LoadMeterTest, TickPollsEvery256) {
    auto token = std::make_shared<LoadCancellation>();
    LoadMeter m(LoadBudget(), 0, token);
    for (int i = 0; i < 256; ++i) m.tick();
    token->cancel();
    for (int i = 0; i < 255; ++i) m.tick();
    EXPECT_EQ(m.ticks(), 511);
    EXPECT_EQ(caught([&] { m.tick(); }), DiduzIOError::cancelled());
    EXPECT_THROW(m.checkCancelled(), DiduzIOError);
}

TEST(LoadMeterTest, Megabytes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1 MB"},
        {1'500'000, "1 MB"},
        {33'554'432, "32 MB"},
        {1'073'741'824, "1.0 GB"},
        {1'610'612'736, "1.5 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(LoadMeter::megabytes(bytes), text);
    EXPECT_EQ(LoadMeter::fileSize("/nonexistent/file"), 0);
}

// Meters of parts read at once take their charges from one pool, which stops them together short of the
// load's limits, and the load's meter takes over a part's totals only when they pass its own checks.
TEST(LoadMeterTest, PartsShareWhatTheLoadLeavesAndAreTakenOverWhole) {
    LoadBudget b = LoadBudget::unlimited();
    b.maxCells = 20'000;
    LoadMeter load(b, 0);
    load.addCells(2'000, 10);
    LoadMeter::Pool pool;
    load.open(pool);
    LoadMeter first = load.part(pool), second = load.part(pool);
    first.addCells(9'000, 10);
    // The pool holds what the first part took, and a step more: the second gets what is left.
    EXPECT_EQ(caught([&] { second.addCells(9'000, 10); }), DiduzIOError::cancelled());
    LoadMeter third = load.part(pool);
    third.addCells(4'000, 10);
    EXPECT_TRUE(load.absorb(first));
    EXPECT_EQ(load.cells(), 11'000);
    EXPECT_EQ(load.estimatedBytes(), 110'000);
    // Totals past the load's limit leave it as it was.
    LoadMeter alone(b, 0);
    alone.addCells(9'500, 10);
    EXPECT_FALSE(load.absorb(alone));
    EXPECT_EQ(load.cells(), 11'000);
    EXPECT_EQ(load.estimatedBytes(), 110'000);
    // An abandoned pool stops its parts when they next poll.
    pool.abandoned = true;
    EXPECT_EQ(caught([&] { third.checkCancelled(); }), DiduzIOError::cancelled());
    EXPECT_NO_THROW(load.checkCancelled());
}
