#include "DiduzUI/Views/AccessibleRoles.hpp"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace DiduzUI {

namespace {

constexpr const char* hiddenKey = "zelkAccessibleHidden";
constexpr const char* leafRoleKey = "zelkAccessibleLeafRole";
constexpr const char* labelNameKey = "zelkAccessibleNameByLabel";

class HiddenAccessible : public QAccessibleWidget {
  public:
    explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

class LeafAccessible : public QAccessibleWidget {
  public:
    LeafAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A combo box as Qt offers it (its open list as its one child, expanding and pressing), named by its
// label rather than by the item it shows.
class LabelledComboAccessible : public QAccessibleWidget {
  public:
    explicit LabelledComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    QComboBox& box() const { return *static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !box().accessibleName().isEmpty()) return box().accessibleName();
        if (t == QAccessible::Name || t == QAccessible::Value) return box().currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box().view() && box().view()->isVisible();
        s.editable = box().isEditable();
        return s;
    }
    int childCount() const override { return box().view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box().view() ? QAccessible::queryAccessibleInterface(box().view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && box().view() && child->object() == box().view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& name) override {
        if (name != QAccessibleActionInterface::showMenuAction() &&
            name != QAccessibleActionInterface::pressAction())
            return;
        if (box().view() && box().view()->isVisible())
            box().hidePopup();
        else
            box().showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

bool decorativePicture(const QWidget& w) {
    const auto* label = qobject_cast<const QLabel*>(&w);
    return label && label->text().isEmpty() && !label->pixmap().isNull() && label->accessibleName().isEmpty();
}

QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Answer at the object's own class only, so the factories of its base classes are not bypassed
    // for widgets these rules leave alone.
    if (key != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (w->property(hiddenKey).toBool() || decorativePicture(*w)) return new HiddenAccessible(w);
    if (const QVariant role = w->property(leafRoleKey); role.isValid())
        return new LeafAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
    if (w->property(labelNameKey).toBool())
        if (auto* box = qobject_cast<QComboBox*>(w)) return new LabelledComboAccessible(box);
    return nullptr;
}

// An interface made before the rule was set (a name given first announces itself) is dropped, so that
// the next request is answered by the rule.
void forgetInterface(QWidget& widget) {
    if (auto* made = QAccessible::queryAccessibleInterface(&widget)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace

void installAccessibleRoles() {
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

void hideFromAccessibility(QWidget& widget) {
    installAccessibleRoles();
    widget.setProperty(hiddenKey, true);
    forgetInterface(widget);
}

void setAccessibleLeaf(QWidget& widget, QAccessible::Role role) {
    installAccessibleRoles();
    widget.setProperty(leafRoleKey, static_cast<int>(role));
    forgetInterface(widget);
}

void nameByLabel(QComboBox& box) {
    installAccessibleRoles();
    box.setProperty(labelNameKey, true);
    forgetInterface(box);
}

}  // namespace DiduzUI
