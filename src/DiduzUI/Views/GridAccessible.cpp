#include "DiduzUI/Views/GridAccessible.hpp"

#include "DiduzUI/Grid/GridAccessibility.hpp"
#include "DiduzUI/Views/GridWidget.hpp"

namespace DiduzUI {

GridAccessible::GridAccessible(GridWidget* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

GridWidget* GridAccessible::grid() const { return static_cast<GridWidget*>(widget()); }

QString GridAccessible::text(QAccessible::Text t) const {
    GridAccessibility ax(grid()->model());
    switch (t) {
    case QAccessible::Name: return QString::fromStdString(ax.label());
    case QAccessible::Value: return QString::fromStdString(ax.value());
    case QAccessible::Help: return QString::fromStdString(ax.help());
    default: return QAccessibleWidget::text(t);
    }
}

QStringList GridAccessible::actionNames() const { return {QAccessibleActionInterface::pressAction()}; }

void GridAccessible::doAction(const QString& action) {
    if (action != QAccessibleActionInterface::pressAction()) return QAccessibleWidget::doAction(action);
    WorkbookSession& s = grid()->model().session();
    if (!s.isEditing.get()) s.beginEdit(std::nullopt, false, false);
}

void GridAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::GridWidget"))
                if (auto* grid = qobject_cast<GridWidget*>(object)) return new GridAccessible(grid);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace DiduzUI
