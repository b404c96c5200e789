#pragma once

// The grid widget as a table for assistive technologies: its name, value (the active cell and the
// selection) and help come from the Qt-free GridAccessibility model; pressing it edits the active cell.
// Its children are one element per cell worth reading out (made on demand and kept until the sheet
// changes), each with the cell's label, value, rectangle and selection and focus state, and the press
// and select actions. After every change of the session the widget posts the notifications that
// GridAccessibilityChanges asks for.

#include <functional>
#include <map>

#include <QAccessibleWidget>
#include <QPointer>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzUI {

class GridWidget;

class GridAccessible : public QAccessibleWidget {
  public:
    explicit GridAccessible(GridWidget* grid);
    ~GridAccessible() override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The element of a cell, made on first use.
    QAccessibleInterface* cellElement(DiduzCore::CellRef cell) const;
    bool hasCellElements() const { return !cells_.empty(); }
    void dropCellElements();

    // Installs the factory that makes one for every GridWidget (once per process).
    static void install();

  private:
    GridWidget* grid() const;
    mutable std::map<std::pair<std::int64_t, std::int64_t>, QAccessible::Id> cells_;
};

// Posts what changed since the last call (the first call posts nothing), to the platform while an
// assistive technology listens, or to the sink when one is set (tests, where no platform listens).
void postGridAccessibilityChanges(GridWidget& grid);
void setGridAccessibilitySink(std::function<void(QAccessibleEvent*)> sink);

}  // namespace DiduzUI
