#pragma once

// The Usage & Costs page: the period picker and Refresh, then (when the period counts any request) six
// summary tiles, the daily chart and the tables by provider, model and day (40 lines each at most), and
// the note that tells reported from estimated costs. The chart is a column chart of the project's chart
// renderer drawn through the shared cairo painter: in cost mode (any reported or estimated dollar) a
// stacked column of reported and estimated dollars per day with a legend, otherwise one column of
// requests per day without one. Day keys are Gregorian "yyyy-MM-dd" dates; a key that does not read as
// one gives no column but keeps its table line. Main thread only (the chart's data on any thread).

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "AIModelsUI/UsageReport.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"

namespace AIModelsUI {

namespace UsageChart {
struct Day {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const Day&, const Day&) = default;
};
// A Gregorian day key ("2025-01-31"); nothing for any other text or an impossible date.
std::optional<Day> parseDay(const std::string& key);
// Whether the report is charted at all: more than one day line, or any dollar.
bool applies(const UsageReport& report);
bool costMode(const UsageReport& report);

// One bar of the chart: a day line in requests mode; in cost mode two per day line, its reported
// ("<day>r") then its estimated ("<day>e") dollars, which stack into one column.
struct Bar {
    std::string id;
    Day day;
    std::string kind;  // "Reported", "Estimate" or "Requests", looked up
    double value = 0;
    std::size_t series = 0;  // of the chart
    std::size_t slot = 0;    // the day's place on the x axis, from its first day
    friend bool operator==(const Bar&, const Bar&) = default;
};
// The bars of the report's day lines whose key reads as a day, in the order they are drawn: oldest
// day first, a day's reported bar before its estimated one. A ledger can span years: the x axis holds
// at most `maxDays` days, the most recent ones, and the bars of older days are left out (their lines
// stay in the table).
inline constexpr std::size_t maxDays = 4000;
std::vector<Bar> bars(const UsageReport& report);
// What a screen reader says of a bar: "<kind>, <day as an abbreviated date>" ("Reported, Jan 2,
// 2027"), and its value (US dollars in cost mode, the request count otherwise), in the user's locale.
std::string accessibleLabel(const Bar& bar);
std::string accessibleValue(const Bar& bar, bool costMode);

// The chart of the report's days: the x axis is one slot per calendar day from the first day with a
// bar to the last, so a day without requests keeps its empty place; every k-th day is labelled
// ("May 3"), k = max(n, 8) / 8 with n the number of day lines.
DiduzCharts::ChartSpec spec(const UsageReport& report);
}  // namespace UsageChart

// The chart drawn by the chart renderer into the widget's image. On the accessibility bus it is a chart
// whose children are its bars (UsageChart::bars), each named by its accessible label, with its value as
// value and description, and placed where it is drawn.
class UsageChartView : public QWidget {
    Q_OBJECT
  public:
    UsageChartView(const UsageReport& report, QWidget* parent = nullptr);
    const DiduzCharts::ChartSpec& spec() const { return spec_; }
    const std::vector<UsageChart::Bar>& bars() const { return bars_; }
    bool costMode() const { return cost_; }
    // Where the bar is drawn, in the widget's coordinates; empty before the first drawing, or for a bar
    // too thin to show.
    QRect barRect(std::size_t index) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    DiduzCharts::ChartSpec spec_;
    std::vector<UsageChart::Bar> bars_;
    bool cost_ = false;
    std::optional<DiduzCharts::ChartLayout> layout_;  // of the last drawing
};

class UsageTab : public TabPage {
    Q_OBJECT
  public:
    explicit UsageTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent = nullptr);
    static std::string periodTitle(UsagePeriod period);
    // The number of lines each table shows at most.
    static constexpr std::size_t tableLines = 40;

  protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static int tileColumns(int width);
    int tileColumns_ = 0;  // of the tiles shown; 0 without them
    QWidget* table(const std::string& title, const std::string& firstColumn, const std::vector<UsageRow>& rows);
    std::vector<QPushButton*> periods_;
};

}  // namespace AIModelsUI
