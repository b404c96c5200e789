#include "DiduzUI/Views/AccessibleToolButton.hpp"

#include <cmath>

#include <QAccessibleWidget>

#include "DiduzUI/Views/ChromeQt.hpp"

namespace DiduzUI {

namespace {

class ToolButtonAccessible : public QAccessibleWidget {
  public:
    explicit ToolButtonAccessible(AccessibleToolButton* b) : QAccessibleWidget(b, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    AccessibleToolButton* button() const { return static_cast<AccessibleToolButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return button()->accessibleValue();
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selected = button()->accessibleSelected();
        s.disabled = !button()->isEnabled();
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction() && button()->isEnabled()) button()->click();
    }
};

void installOnce() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::AccessibleToolButton"))
                if (auto* b = qobject_cast<AccessibleToolButton*>(object)) return new ToolButtonAccessible(b);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

AccessibleToolButton::AccessibleToolButton(QWidget* parent) : QToolButton(parent) {
    installOnce();
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
}

AccessibleToolButton::AccessibleToolButton(const ToolButton& model, const QString& identifier, double scale, QWidget* parent)
    : AccessibleToolButton(parent) {
    setObjectName(identifier);
    setAccessibleName(qtext(model.label));
    setToolTip(qtext(model.label));
    if (model.isToggle) {
        setCheckable(true);
        setChecked(model.isOn);
    }
    setAccessibleValue(qtext(model.accessibilityValue()));
    setAccessibleSelected(model.accessibilitySelected());
    // The fallback text is the label's first letter: the theme may not carry every symbol.
    setSymbol(*this, model.systemImage, qtext(model.label).left(1), 13 * scale);
    setFixedSize(static_cast<int>(std::lround(ZELK::Layout::iconButton.width)),
                 static_cast<int>(std::lround(ZELK::Layout::iconButton.height * scale)));
    if (model.action) connect(this, &QToolButton::clicked, this, [action = model.action] { action(); });
}

}  // namespace DiduzUI
