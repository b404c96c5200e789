#pragma once

// The dataset table: a QTableView over a table model that reads the cells of a DatasetGridModel, drawn
// by the data feature's cairo painter. Rows are served virtually: the view has as many rows as the model
// counts (at most INT_MAX, with a notice beyond), scrolls by whole rows (a pixel offset would overflow
// Qt's int near 97 million rows), and asks for the pages around the visible rows whenever it scrolls.
// Header clicks sort (Shift adds a key); the header menu sorts, filters and copies the column name; Copy
// puts the selected rows on the clipboard as tab-separated text. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

#include "FeatureData/Core/DatasetGridModel.hpp"
#include "FeatureData/Grid/GridCellPainter.hpp"

namespace FeatureData {

class DatasetTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int nullRole = Qt::UserRole + 1;
    static constexpr int numericRole = Qt::UserRole + 2;

    explicit DatasetTableModel(std::shared_ptr<DatasetGridModel> model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const std::shared_ptr<DatasetGridModel>& grid() const { return model_; }
    // Whether the row count was cut to what the view can hold.
    bool clamped() const;
    // Rebuilds everything (new columns or no data) or only the rows (a new count).
    void resetAll();
    void rowsArrived(std::int64_t lo, std::int64_t hi);

  private:
    std::shared_ptr<DatasetGridModel> model_;
    int shownRows_ = 0;
};

class DatasetTableView : public QTableView {
    Q_OBJECT
  public:
    explicit DatasetTableView(std::shared_ptr<DatasetGridModel> model, QWidget* parent = nullptr);
    ~DatasetTableView() override;

    DatasetTableModel& tableModel() { return *model_; }
    GridCellPainter& painter() { return painter_; }
    // Copies the selected rows (all columns) as tab-separated text to the clipboard's plain text; more
    // than copyLimit rows are refused with a notice and a beep.
    void copySelection(bool includeHeader);
    static constexpr std::int64_t copyLimit = 200000;
    // Shows a short message to the user (the host sets it).
    std::function<void(const std::string&)> onNotice;
    // The user asked to filter a column (the host opens the filter editor).
    std::function<void(const std::string& column)> onFilterColumn;
    // The header of a column in global coordinates; null when no column has the name.
    QRect headerRect(const std::string& column) const;
    // Asks for the pages around the visible rows.
    void prefetchVisible();
    // Sizes the row-number column to the widest number it shows.
    void fitRowNumbers();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A right click changes the selection only through the row menu's rule (contextMenuEvent).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void headerMenu(const QPoint& at);
    void notice(const std::string& text) {
        if (onNotice) onNotice(text);
    }
    std::shared_ptr<DatasetGridModel> grid_;
    std::int64_t shownGeneration_ = -1;
    DatasetTableModel* model_;
    GridCellPainter painter_;
};

}  // namespace FeatureData
