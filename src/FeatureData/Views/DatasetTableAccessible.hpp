#pragma once

// The dataset table as a screen reader finds it: a table element whose children are the column headers
// and the cells of the rows the view shows, so that walking it costs what is on the screen however many
// rows the dataset has (Qt's own table offers every cell of every row as a child and keeps an element for
// each one it hands out). Every cell stays reachable by its position through the table interface. Main
// thread only.

#include <cstddef>
#include <map>
#include <utility>

#include <QAccessibleWidget>

namespace FeatureData {

class DatasetTableView;

class DatasetTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    // The most rows whose cells are children at once, and the most cell elements kept: beyond it the
    // elements of the rows out of sight are let go.
    static constexpr int maxShownRows = 200;
    static constexpr std::size_t maxKeptCells = 4096;

    explicit DatasetTableAccessible(DatasetTableView* view);
    ~DatasetTableAccessible() override;

    void* interface_cast(QAccessible::InterfaceType t) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { dropCells(); }

    // The cell and header elements handed out and still kept.
    std::size_t keptCells() const { return cells_.size(); }
    // The element of a column header (row -1) or a cell.
    QAccessibleInterface* element(int row, int column) const;

  private:
    DatasetTableView* view() const;
    // The first and one past the last row shown, at most maxShownRows.
    std::pair<int, int> shownRows() const;
    void dropCells();
    // Lets go of the elements of rows out of sight.
    void trim() const;

    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

// Makes the dataset tables read through DatasetTableAccessible (installed once).
void installDatasetTableAccessible();

}  // namespace FeatureData
