// The usage tab under Qt's offscreen platform over reports the tests build: the empty state, the tiles,
// the tables with their 40-line cap and cells, and the chart's columns, mode and day labels.

#include <QLabel>
#include <QPushButton>

#include <unicode/locid.h>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Views/UsageTab.hpp"
#include "DiduzAI/UsageLedger.hpp"
#include "ManagerFixture.hpp"

using namespace AIModelsUI;
using namespace AIModelsUITest;

namespace {

UsageRow day(const std::string& key, std::int64_t requests, double reported = 0, double estimated = 0) {
    UsageRow r{key, key, std::nullopt};
    r.requests = requests;
    r.reportedUSD = reported;
    r.estimatedUSD = estimated;
    return r;
}

struct Usage : ManagerFixture {};

TEST_F(Usage, EmptyPeriodShowsTheEmptyStateAndTheNoteOnly) {
    UsageTab tab(model);
    EXPECT_TRUE(showsText(&tab, "No request in this period"));
    EXPECT_FALSE(named(&tab, "models-usage-tiles"));
    EXPECT_FALSE(named(&tab, "models-usage-chart-card"));
    bool note = false;
    for (const auto& t : texts(&tab)) note |= t.startsWith("“Reported” is what the provider itself billed");
    EXPECT_TRUE(note);
    EXPECT_TRUE(named<QPushButton>(&tab, "models-period-week")->isChecked());
}

TEST_F(Usage, TilesTablesAndTheirCells) {
    UsageReport report;
    report.total.requests = 10;
    report.total.failed = 2;
    report.total.estimatedUSD = 0.004;
    UsageRow provider{"openAI", "OpenAI", HalyxCore::ProviderKind::openAI};
    provider.requests = 10;
    provider.failed = 2;
    provider.estimatedUSD = 0.004;
    report.byProvider = {provider};
    for (int i = 0; i < 45; ++i) {
        UsageRow m{"m" + std::to_string(i), "model-" + std::to_string(i), HalyxCore::ProviderKind::openAI};
        m.requests = 1;
        report.byModel.push_back(m);
    }
    report.byDay = {day("2025-01-01", 4), day("2024-12-31", 6)};
    model->usage.set(report);
    UsageTab tab(model);
    tab.resize(1100, 900);
    EXPECT_TRUE(showsText(&tab, "2 failed"));
    EXPECT_TRUE(showsText(&tab, "10 (2 failed)"));
    EXPECT_TRUE(showsText(&tab, QString::fromStdString("≈ " + AIFormat::usd(0.004))));
    EXPECT_TRUE(showsText(&tab, QString::fromStdString(AIFormat::usd(0.004)))) << "the tile shows the estimate bare";
    EXPECT_TRUE(showsText(&tab, "—"));
    EXPECT_TRUE(showsText(&tab, "model-39"));
    EXPECT_FALSE(showsText(&tab, "model-40")) << "at most 40 lines a table";
    EXPECT_TRUE(named(&tab, "models-usage-chart-card"));
    EXPECT_TRUE(showsText(&tab, "Cost per day (US dollars)"));
}

// The "Tokens in / out" tile gives both counts in the locale's compact notation, as read on the bus.
TEST_F(Usage, TheTokensTileGivesBothCountsInCompactNotation) {
    const struct {
        const char* locale;
        std::int64_t in, out;
        const char* shown;
    } cases[] = {
        {"en_US", 3'400'000, 2'123, "3.4M / 2.1K"},
        {"en_US", 12'345, 999, "12K / 999"},
        {"fr_FR", 3'400'000, 2'123, "3,4\u00a0M / 2,1\u00a0k"},
    };
    const icu::Locale before = icu::Locale::getDefault();
    for (const auto& c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        UsageReport report;
        report.total.requests = 1;
        report.total.inputTokens = c.in;
        report.total.outputTokens = c.out;
        model->usage.set(report);
        UsageTab tab(model);
        settle();
        QString value;
        for (auto* tile : tab.findChildren<QWidget*>("stat-tile"))
            if (tile->accessibleName() == "Tokens in / out") value = tile->accessibleDescription();
        EXPECT_EQ(value.toStdString(), c.shown) << c.locale;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

// The lines of one table as read on the accessibility bus: each row is one element naming its cells.
QStringList tableLines(QWidget* tab, const QString& title) {
    settle();
    for (auto* box : tab->findChildren<QWidget*>("models-usage-table")) {
        const auto labels = box->findChildren<QLabel*>();
        if (labels.isEmpty() || labels.front()->text() != title) continue;
        QStringList out;
        for (auto* w : box->findChildren<QWidget*>())
            if (w->accessibleName().contains(", Requests ")) out << w->accessibleName();
        return out;
    }
    return {};
}

// Requests to two custom endpoints, read from the ledger as the page reads it: one "Custom endpoint"
// line by provider, and one line per endpoint by model.
TEST_F(Usage, EveryCustomEndpointCountsOnTheOneLineOfItsProviderKind) {
    for (const char* endpoint : {"EP-A", "EP-B"}) {
        DiduzAI::UsageRecord r;
        r.id = Platform::Uuid::random();
        r.startedAt = std::chrono::system_clock::now() - std::chrono::minutes(5);
        r.provider = HalyxCore::ProviderKind::custom;
        r.endpointID = endpoint;
        r.modelID = "llama-local";
        r.inputTokens = 100;
        r.outputTokens = 10;
        ai->ledger->append(r);
    }
    model->period.set(UsagePeriod::all);
    model->refreshUsage();
    ASSERT_TRUE(
        queue.runUntil([&] { return model->usage.get().total.requests == 2; }, std::chrono::seconds(60)));
    UsageTab tab(model);
    tab.resize(1100, 900);
    const QStringList providers = tableLines(&tab, "By provider");
    ASSERT_EQ(providers.size(), 1) << providers.join(" | ").toStdString();
    EXPECT_TRUE(providers[0].startsWith("Custom endpoint, Requests 2,")) << providers[0].toStdString();
    const QStringList models = tableLines(&tab, "By model");
    ASSERT_EQ(models.size(), 2) << models.join(" | ").toStdString();
    for (const auto& line : models)
        EXPECT_TRUE(line.startsWith("llama-local, Requests 1,")) << line.toStdString();
}

TEST(UsageChart, DaysModesAndLabels) {
    EXPECT_EQ(UsageChart::parseDay("2025-01-31"), (UsageChart::Day{2025, 1, 31}));
    for (const char* bad : {"2025-02-30", "2025-1-31", "25-01-31x", "", "2025-01-3a"}) EXPECT_FALSE(UsageChart::parseDay(bad)) << bad;

    UsageReport one;
    one.total.requests = 3;
    one.byDay = {day("2025-01-02", 3)};
    EXPECT_FALSE(UsageChart::applies(one)) << "one day without cost is not charted";
    one.byDay.push_back(day("not a day", 1));
    EXPECT_TRUE(UsageChart::applies(one));
    auto spec = UsageChart::spec(one);
    ASSERT_EQ(spec.series.size(), 1u);
    EXPECT_EQ(spec.series[0].name, "Requests");
    EXPECT_EQ(spec.legend.position, DiduzCharts::LegendPosition::none);
    EXPECT_EQ(spec.series[0].values->asLiteral()->values, std::vector<double>{3}) << "the bad key gives no column";

    UsageReport costs;
    costs.total.reportedUSD = 1;
    for (int d = 30; d >= 1; --d) {
        char key[11];
        std::snprintf(key, sizeof key, "2025-04-%02d", d);
        costs.byDay.push_back(day(key, 1, 0.5, 0.25));
    }
    spec = UsageChart::spec(costs);
    ASSERT_EQ(spec.series.size(), 2u);
    EXPECT_EQ(spec.series[0].name, "Reported");
    EXPECT_EQ(spec.options.stacking, DiduzCharts::StackMode::stacked);
    EXPECT_EQ(spec.legend.position, DiduzCharts::LegendPosition::top);
    const auto& labels = spec.categories->asLabels()->texts;
    ASSERT_EQ(labels.size(), 30u);
    EXPECT_EQ(labels[0], "Apr 1");
    EXPECT_EQ(labels[1], "");
    EXPECT_EQ(labels[3], "Apr 4") << "30 days: every third day is labelled";
}

// Days without requests keep their place on the x axis: one slot per calendar day from the first bar's
// day to the last one's. A span beyond the axis's days keeps the most recent ones.
TEST(UsageChart, EveryCalendarDayHasItsSlotAndEveryBarItsDay) {
    UsageReport gap;
    gap.total.requests = 9;
    gap.byDay = {day("2025-03-02", 4), day("2025-02-26", 5)};  // newest first, as the report holds them
    auto spec = UsageChart::spec(gap);
    ASSERT_EQ(spec.series.size(), 1u);
    EXPECT_EQ(spec.series[0].values->asLiteral()->values, (std::vector<double>{5, 0, 0, 0, 4}))
        << "26 February to 2 March 2025: five days";
    EXPECT_EQ(spec.categories->asLabels()->texts,
              (std::vector<std::string>{"Feb 26", "Feb 27", "Feb 28", "Mar 1", "Mar 2"}))
        << "two day lines: every day is labelled";
    const auto bars = UsageChart::bars(gap);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].id, "2025-02-26");
    EXPECT_EQ(bars[0].slot, 0u);
    EXPECT_EQ(bars[1].id, "2025-03-02");
    EXPECT_EQ(bars[1].slot, 4u);
    EXPECT_EQ(bars[1].kind, "Requests");

    // 16 day lines spread over 31 days: a label every second day, counted from the first day.
    UsageReport spread;
    spread.total.requests = 16;
    for (int d = 31; d >= 1; d -= 2) {
        char key[11];
        std::snprintf(key, sizeof key, "2025-01-%02d", d);
        spread.byDay.push_back(day(key, 1));
    }
    spec = UsageChart::spec(spread);
    const auto& labels = spec.categories->asLabels()->texts;
    ASSERT_EQ(labels.size(), 31u);
    EXPECT_EQ(labels[0], "Jan 1");
    EXPECT_EQ(labels[1], "");
    EXPECT_EQ(labels[2], "Jan 3");

    // Cost mode: a day's reported then estimated bar, sharing the day's slot.
    UsageReport costs;
    costs.total.reportedUSD = 0.5;
    costs.byDay = {day("2025-01-03", 1, 0.5, 0.25), day("2025-01-01", 1, 0, 0.125)};
    const auto costBars = UsageChart::bars(costs);
    ASSERT_EQ(costBars.size(), 4u);
    EXPECT_EQ(costBars[0], (UsageChart::Bar{"2025-01-01r", {2025, 1, 1}, "Reported", 0, 0, 0}));
    EXPECT_EQ(costBars[1], (UsageChart::Bar{"2025-01-01e", {2025, 1, 1}, "Estimate", 0.125, 1, 0}));
    EXPECT_EQ(costBars[3], (UsageChart::Bar{"2025-01-03e", {2025, 1, 3}, "Estimate", 0.25, 1, 2}));

    // A clock once set decades back: the axis keeps the most recent days.
    UsageReport decades;
    decades.total.requests = 2;
    decades.byDay = {day("2025-01-01", 1), day("1990-01-01", 1)};
    spec = UsageChart::spec(decades);
    EXPECT_EQ(spec.categories->asLabels()->texts.size(), UsageChart::maxDays);
    ASSERT_EQ(UsageChart::bars(decades).size(), 1u);
    EXPECT_EQ(UsageChart::bars(decades)[0].id, "2025-01-01");
}

}  // namespace
