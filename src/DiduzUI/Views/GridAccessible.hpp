#pragma once

// The grid widget as a table for assistive technologies: its name, value (the active cell and the
// selection) and help come from the Qt-free GridAccessibility model; pressing it edits the active cell.

#include <QAccessibleWidget>

namespace DiduzUI {

class GridWidget;

class GridAccessible : public QAccessibleWidget {
  public:
    explicit GridAccessible(GridWidget* grid);
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

    // Installs the factory that makes one for every GridWidget (once per process).
    static void install();

  private:
    GridWidget* grid() const;
};

}  // namespace DiduzUI
