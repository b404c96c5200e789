/*
 * Answers assistive technologies for AccessibleElement widgets by asking the widget's virtual
 * functions at each query, so a change in the widget shows at the next question. install()
 * registers a factory with Qt, which then makes an ElementAccessible when such a widget's
 * interface is first requested. Child widgets are numbered first and an open menu last, and
 * childCount, child and indexOfChild must agree on that.
 */
#include "DiduzUI/Views/AccessibleElement.hpp"

#include <QAccessibleWidget>

namespace DiduzUI {

namespace {

class ElementAccessible : public QAccessibleWidget {
  public:
    explicit ElementAccessible(AccessibleElement* w) : QAccessibleWidget(w, w->accessibleRole()) {}
    // The cast holds because the constructor takes nothing but an AccessibleElement.
    AccessibleElement* element() const { return static_cast<AccessibleElement*>(widget()); }
    QMenu* shownMenu() const {
        QMenu* menu = element()->accessibleMenu();
        return menu && menu->isVisible() ? menu : nullptr;
    }
    int ownChildren() const { return element()->accessibleContainer() ? QAccessibleWidget::childCount() : 0; }

    QAccessible::Role role() const override { return element()->accessibleRole(); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Value: return element()->accessibleValue();
        // The desktop's accessibility bus carries no value text, so the description says the value
        // first and then the hint (a sheet tab: "Sheet 2 of 3, Tab colour: Red. Shows this sheet. …").
        case QAccessible::Description: {
            const QString hint = element()->accessibleHint();
            const QString value = element()->accessibleValue();
            if (value.isEmpty() || value == hint) return hint;
            if (hint.isEmpty()) return value;
            return value + QStringLiteral(". ") + hint;
        }
        case QAccessible::Help: return element()->accessibleHint();
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = element()->accessibleSelectable();
        // An element that cannot be selected never reads as selected, whatever
        // accessibleSelected() says.
        s.selected = s.selectable && element()->accessibleSelected();
        if (shownMenu()) s.expanded = true;
        return s;
    }
    int childCount() const override { return ownChildren() + (shownMenu() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        // With two child widgets and an open menu, childCount is 3 and the menu is index 2;
        // without child widgets the menu is index 0.
        const int own = ownChildren();
        if (index < own) return QAccessibleWidget::child(index);
        QMenu* menu = shownMenu();
        return index == own && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (QMenu* menu = shownMenu(); c && menu && c->object() == menu) return ownChildren();
        return element()->accessibleContainer() ? QAccessibleWidget::indexOfChild(c) : -1;
    }
    QStringList actionNames() const override { return element()->accessibleActions(); }
    void doAction(const QString& name) override { element()->accessibleAction(name); }
};

}  // namespace

QStringList AccessibleElement::accessibleActions() const { return {QAccessibleActionInterface::pressAction()}; }

void AccessibleElement::install() {
    // The static's initialiser runs once, so later calls add no second factory.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            // Qt asks with the object's own class name, then with each base class's, so subclasses
            // arrive here without being registered themselves.
            if (key == QLatin1String("DiduzUI::AccessibleElement"))
                if (auto* w = qobject_cast<AccessibleElement*>(object)) return new ElementAccessible(w);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace DiduzUI
