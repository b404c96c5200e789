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
constexpr const char* valueLabelKey = "zelkAccessibleValueLabel";
constexpr const char* pickerNameKey = "zelkAccessiblePickerName";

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

class ValueLabelAccessible : public LeafAccessible {
  public:
    explicit ValueLabelAccessible(QLabel* label) : LeafAccessible(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || t == QAccessible::Description)
            return static_cast<QLabel*>(widget())->text();
        return LeafAccessible::text(t);
    }
};

// A picker as Qt offers it (its list of choices as its child, the actions that open and close the
// list), with its own name.
class NamedPickerAccessible : public QAccessibleWidget {
  public:
    explicit NamedPickerAccessible(QComboBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}
    QComboBox* picker() const { return static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || t == QAccessible::Description) return picker()->currentText();
        if (t == QAccessible::Name) {
            const QString name = picker()->accessibleName();
            return name.isEmpty() ? picker()->currentText() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.hasPopup = true;
        s.expanded = picker()->view() && picker()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
    int childCount() const override { return picker()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && picker()->view() ? QAccessible::queryAccessibleInterface(picker()->view())
                                              : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return c && picker()->view() && c->object() == picker()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
        if (picker()->view() && picker()->view()->isVisible())
            picker()->hidePopup();
        else
            picker()->showPopup();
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
    if (w->property(pickerNameKey).toBool())
        if (auto* picker = qobject_cast<QComboBox*>(w)) return new NamedPickerAccessible(picker);
    if (w->property(valueLabelKey).toBool())
        if (auto* label = qobject_cast<QLabel*>(w)) return new ValueLabelAccessible(label);
    if (const QVariant role = w->property(leafRoleKey); role.isValid())
        return new LeafAccessible(w, static_cast<QAccessible::Role>(role.toInt()));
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

void setAccessibleValueLabel(QLabel& label) {
    installAccessibleRoles();
    label.setProperty(valueLabelKey, true);
    forgetInterface(label);
}

void setAccessiblePickerName(QComboBox& picker) {
    installAccessibleRoles();
    picker.setProperty(pickerNameKey, true);
    forgetInterface(picker);
}

}  // namespace DiduzUI
