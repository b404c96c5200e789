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
// The chart of the report's days, oldest first; every k-th day labelled, k = max(n, 8) / 8.
DiduzCharts::ChartSpec spec(const UsageReport& report);
}  // namespace UsageChart

// The chart drawn by the chart renderer into the widget's image.
class UsageChartView : public QWidget {
    Q_OBJECT
  public:
    explicit UsageChartView(DiduzCharts::ChartSpec spec, QWidget* parent = nullptr);
    const DiduzCharts::ChartSpec& spec() const { return spec_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    DiduzCharts::ChartSpec spec_;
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
