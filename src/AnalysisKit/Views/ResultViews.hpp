#pragma once

// A tool result on screen: its blocks one under another (metric chips, a table of at most 61 rows formatted
// only for the rows shown, tinted text boxes, chart cards and grids of them). The views only display; the
// one action they offer, inserting a chart, is handed back to the caller. Main thread only.

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "AnalysisKit/Model/Report.hpp"

class QTableWidget;

namespace AnalysisKit {

class ChartHostView;

inline constexpr int shownTableRows = 61;

class ReportTableView : public QWidget {
    Q_OBJECT
  public:
    ReportTableView(const ReportTable& table, std::string locale, QWidget* parent = nullptr);
    QTableWidget* grid() const { return grid_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    // Column widths for the width the table has: its natural widths where they fit; else, while every
    // column still has room for its longest word (a heading's, a text's) and its widest number, the
    // columns share the width and wrap their lines; else the rows as records, one under the other.
    void fit(int width);
    void buildRecords(const ReportTable& table, const std::vector<std::vector<std::string>>& rows);
    QTableWidget* grid_;
    QTableWidget* records_ = nullptr;
    std::vector<int> natural_, least_, rowHeights_, shownWidths_, recordHeights_;
    std::array<int, 2> recordLeast_{0, 0};
    bool shownStacked_ = false;
};

class ChartBlockView : public QWidget {
    Q_OBJECT
  public:
    ChartBlockView(const ChartBlock& chart, std::function<void()> insert, QWidget* parent = nullptr);
    ChartHostView* host() const { return host_; }

  private:
    ChartHostView* host_;
};

class ResultBlocksView : public QWidget {
    Q_OBJECT
  public:
    ResultBlocksView(std::shared_ptr<const ToolResult> result, std::function<void(const ChartBlock&)> insertChart,
                     bool compact, std::string locale, QWidget* parent = nullptr);

  private:
    std::shared_ptr<const ToolResult> result_;  // the blocks the views show live as long as they do
};

}  // namespace AnalysisKit
