#include "DiduzUI/Views/AccessibleElement.hpp"

#include <QAccessibleWidget>

namespace DiduzUI {

namespace {

class ElementAccessible : public QAccessibleWidget {
  public:
    explicit ElementAccessible(AccessibleElement* w) : QAccessibleWidget(w, w->accessibleRole()) {}
    AccessibleElement* element() const { return static_cast<AccessibleElement*>(widget()); }

    QAccessible::Role role() const override { return element()->accessibleRole(); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Value: return element()->accessibleValue();
        // The desktop's accessibility bus reads no value text of a button: an element without a hint
        // says its value there.
        case QAccessible::Description: {
            const QString hint = element()->accessibleHint();
            return hint.isEmpty() ? element()->accessibleValue() : hint;
        }
        case QAccessible::Help: return element()->accessibleHint();
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = element()->accessibleSelected();
        return s;
    }
    int childCount() const override { return element()->accessibleContainer() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        return element()->accessibleContainer() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return element()->accessibleContainer() ? QAccessibleWidget::indexOfChild(c) : -1;
    }
    QStringList actionNames() const override { return element()->accessibleActions(); }
    void doAction(const QString& name) override { element()->accessibleAction(name); }
};

}  // namespace

QStringList AccessibleElement::accessibleActions() const { return {QAccessibleActionInterface::pressAction()}; }

void AccessibleElement::install() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::AccessibleElement"))
                if (auto* w = qobject_cast<AccessibleElement*>(object)) return new ElementAccessible(w);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace DiduzUI
