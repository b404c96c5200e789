#pragma once

// The grid widget as a table for assistive technologies: its name, value (the active cell and the
// selection) and help come from the Qt-free GridAccessibility model; pressing it edits the active cell.
// Its children are one element per cell worth reading out (made on demand and kept until the sheet
// changes), then the in-cell editor while it shows and the scroll bars. Each cell element has the cell's
// label, value (its shown text as the element's text, and with the formula, note, link and merge state as
// its description), rectangle and selection and focus state, and the press and select actions; the table
// and cell interfaces give rows and columns (the used range's size) and each cell's row and column, and
// "show menu" opens the cell's context menu. After every change of the session the widget posts the
// notifications that GridAccessibilityChanges asks for.

#include <functional>
#include <map>
#include <vector>

#include <QAccessibleWidget>
#include <QList>
#include <QPointer>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzUI {

class GridWidget;

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit GridAccessible(GridWidget* grid);
    ~GridAccessible() override;
    void* interface_cast(QAccessible::InterfaceType t) override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The table: the used range's rows and columns, any cell's element, the selected cells (the active
    // cell first).
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // The element of a cell, made on first use.
    QAccessibleInterface* cellElement(DiduzCore::CellRef cell) const;
    bool hasCellElements() const { return !cells_.empty(); }
    void dropCellElements();

    // Installs the factory that makes one for every GridWidget (once per process).
    static void install();

  private:
    GridWidget* grid() const;
    std::vector<QWidget*> widgetChildren() const;
    mutable std::map<std::pair<std::int64_t, std::int64_t>, QAccessible::Id> cells_;
};

// Posts what changed since the last call (the first call posts nothing), to the platform while an
// assistive technology listens, or to the sink when one is set (tests, where no platform listens).
void postGridAccessibilityChanges(GridWidget& grid);
void setGridAccessibilitySink(std::function<void(QAccessibleEvent*)> sink);

}  // namespace DiduzUI
